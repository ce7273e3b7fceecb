/*
 * Declares the callbacks by which the UI model pushes its state to a renderer and reads back what
 * only the renderer knows. Calls are split by subject: the window and its sessions, single views,
 * and the navigation tree. Setters carry a change outward, while the OnGet calls return the host's
 * answer directly or through pointers. Showing and closing a view also take a callback, so an
 * outcome can arrive after the call has returned. The destructors are protected, so code that
 * holds one of these interfaces cannot delete the object through it.
 */
#pragma once
// The three interfaces through which a UI host (a desktop shell outside this
// program) renders the UI model. A host hands them to TUIManager::Sync; this
// program attaches none, so every caller checks for the interface it needs
// and answers a fixed default without one. Arguments passed by pointer are
// the by-reference ones: the host may read and write them, and for the
// margin and font calls each may be null (the caller passes only those it
// asks about or changes).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/interfaced_object.h"
#include "rtl/variant.h"

namespace orv {

// Only pointers to these classes appear below, so declaring them is enough and the header stays
// free of the model's own headers.
class Tv8Object;
class TApplications;
class TUIFont;
class TUINavigation;
class TUINavigationNode;
class TUIView;

struct TPoint {
  std::int32_t X = 0, Y = 0;
};
struct TSize {
  std::int32_t cx = 0, cy = 0;
};
struct TRectF {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Called by the host when a view it closed or showed modally has finished.
using TViewCloseCallback = std::function<void(const Variant& result)>;
// Called when a script cancels a close.
using TViewDontCloseCallback = std::function<void()>;

// The base is virtual here and in the other two interfaces, so one host object can implement all
// three and still have a single IInterface part.
class IUISessionEvents : public virtual IInterface {
 public:
  // TUIManager::HWND turns this into a signed 64-bit number and uses -1 for a missing host.
  virtual std::uint64_t MainWindowHWND() = 0;
  // TUIManager::Sessions keeps the order of these ids and wraps each in a TUISession, which hands
  // its id back through OnSendMessage.
  virtual std::vector<std::uint64_t> OnEnumSessions() = 0;
  virtual void OnSendMessage(std::uint64_t session, const std::string& text) = 0;
  // The manager and the main view forward each lock and unlock without counting. Nested use
  // arrives as lock, lock, unlock, unlock, so the host must do any counting itself.
  virtual void OnUILock() = 0;
  virtual void OnUIUnlock() = 0;
  virtual void OnNavigationViewLock() = 0;
  virtual void OnNavigationViewUnlock() = 0;
  virtual void OnMainViewLock() = 0;
  virtual void OnMainViewUnlock() = 0;
  virtual void OnNavigationShow(bool visible) = 0;
  virtual void OnToolbarShow(bool visible) = 0;
  virtual void OnMainMenuShow(bool visible) = 0;
  virtual void OnMessagesShow(bool visible) = 0;
  // Serves two callers: a change of visibility, and a new text sent with the current visibility. A
  // text can therefore arrive together with false.
  virtual void OnStatusShow(bool visible, const std::string& status) = 0;

 protected:
  ~IUISessionEvents() = default;
};

// The first argument is the view concerned, or null for manager-level calls.
class IUIViewEvents : public virtual IInterface {
 public:
  // The pointers let the host fill in or change the values before it returns. OnDestroying and
  // OnDestroy take an implementation again, this time read-only; the other calls identify the view
  // by its pointer alone.
  virtual void OnCreate(TUIView* view, Variant* implementation, bool* visible, bool* topMost,
                        bool* border) = 0;
  virtual void OnDestroying(TUIView* view, const Variant& implementation) = 0;
  virtual void OnDestroy(TUIView* view, const Variant& implementation) = 0;
  virtual void OnSetParent(TUIView* view, TUIView* parent) = 0;
  virtual std::string OnGetName(TUIView* view) = 0;
  virtual void OnSetName(TUIView* view, const std::string& name) = 0;
  virtual void OnSetCaption(TUIView* view, const std::string& caption) = 0;
  virtual std::int32_t OnGetAlign(TUIView* view) = 0;
  virtual void OnSetAlign(TUIView* view, std::int32_t align) = 0;
  // TUIManager::Cursor passes a null view here and to OnSetCursor, so an implementation must test
  // the pointer before using it.
  virtual std::int32_t OnGetCursor(TUIView* view) = 0;
  virtual void OnSetCursor(TUIView* view, std::int32_t cursor) = 0;
  virtual void OnSetTabStop(TUIView* view, bool tabStop) = 0;
  virtual std::int32_t OnGetTabOrder(TUIView* view) = 0;
  virtual void OnSetTabOrder(TUIView* view, std::int32_t order) = 0;
  virtual void OnSetBounds(TUIView* view, float left, float top, float width, float height) = 0;
  // The result has Right and Bottom where OnSetBounds takes width and height, so the four numbers
  // cannot be passed from one call to the other unchanged.
  virtual TRectF OnGetBounds(TUIView* view) = 0;
  virtual std::int32_t OnGetLeft(TUIView* view) = 0;
  virtual void OnSetLeft(TUIView* view, std::int32_t value) = 0;
  virtual std::int32_t OnGetWidth(TUIView* view) = 0;
  virtual void OnSetWidth(TUIView* view, std::int32_t value) = 0;
  virtual std::int32_t OnGetHeight(TUIView* view) = 0;
  virtual void OnSetHeight(TUIView* view, std::int32_t value) = 0;
  virtual std::int32_t OnGetTop(TUIView* view) = 0;
  virtual void OnSetTop(TUIView* view, std::int32_t value) = 0;
  virtual void OnGetMargin(TUIView* view, std::int32_t* left, std::int32_t* top,
                           std::int32_t* right, std::int32_t* bottom) = 0;
  virtual void OnSetMargin(TUIView* view, std::int32_t* left, std::int32_t* top,
                           std::int32_t* right, std::int32_t* bottom) = 0;
  virtual void OnGetFont(TUIView* view, std::string* name, std::int32_t* size, bool* bold,
                         bool* italic, bool* underline, bool* strikeout) = 0;
  // A null pointer and a pointer to false mean different things: null for bold leaves the weight
  // alone, while false asks for it to be switched off.
  virtual void OnSetFont(TUIView* view, std::string* name, std::int32_t* size, bool* bold,
                         bool* italic, bool* underline, bool* strikeout) = 0;
  virtual std::string OnGetForeground(TUIView* view) = 0;
  virtual void OnSetForeground(TUIView* view, const std::string& color) = 0;
  virtual std::string OnGetBackground(TUIView* view) = 0;
  virtual void OnSetBackground(TUIView* view, const std::string& color) = 0;
  virtual void OnSetVisible(TUIView* view, bool visible) = 0;
  virtual void OnSetBorder(TUIView* view, bool border) = 0;
  virtual void OnSetEnabled(TUIView* view, bool enabled) = 0;
  virtual std::string OnGetHint(TUIView* view) = 0;
  virtual void OnSetHint(TUIView* view, const std::string& hint) = 0;
  virtual std::int32_t OnGetCharWidth(TUIView* view) = 0;
  virtual std::int32_t OnGetCharHeight(TUIView* view) = 0;
  virtual TSize OnGetTextExtent(TUIView* view, const std::string& text, TUIFont* font) = 0;
  virtual void OnInvalidate(TUIView* view) = 0;
  // The callback comes by value, so the host can keep its own copy and call it long after OnShow
  // has returned.
  virtual Variant OnShow(TUIView* view, const std::vector<std::string>& buttons,
                         TViewCloseCallback onClose) = 0;
  virtual void OnHide(TUIView* view) = 0;
  // The flag behind closeNow can be changed by the host before it returns, whereas onClose can
  // still be called later.
  virtual void OnClose(TUIView* view, const Variant& result, bool* closeNow,
                       TViewCloseCallback onClose) = 0;
  virtual void OnFocus(TUIView* view) = 0;
  // With a null view this carries the manager's requests by name, such as "confirm" with one text
  // or "toastNotify" with four values. A renamed method or a changed parameter order breaks the
  // host without any compile error.
  virtual Variant OnCall(TUIView* view, const std::string& method,
                         const std::vector<Variant>& params) = 0;
  virtual void OnEvent(TUIView* view, const std::string& name, Tv8Object* handler) = 0;
  virtual std::uint64_t OnGetHWND(TUIView* view) = 0;
  virtual TPoint OnClientToParent(TUIView* view, TUIView* parent, TPoint point) = 0;
  virtual Variant OnScreenshot(TUIView* view) = 0;

 protected:
  ~IUIViewEvents() = default;
};

class IUINavigationEvents : public virtual IInterface {
 public:
  virtual void OnNodeAdd(TUINavigationNode* parent, TUINavigationNode* node) = 0;
  virtual void OnNodeUpdate(TUINavigationNode* node) = 0;
  virtual void OnNodeDelete(TUINavigationNode* parent, TUINavigationNode* node) = 0;
  virtual void OnNodeExpand(TUINavigationNode* node, bool expand, bool recursive) = 0;
  virtual bool OnGetNodeExpanded(TUINavigationNode* node) = 0;
  virtual void OnShowSearchBox(TUINavigation* navigation, bool show) = 0;
  // A plain pointer passes no reference, so the caller must take its own if it keeps the node.
  virtual TUINavigationNode* OnGetFocused() = 0;
  virtual void OnSetFocused(TUINavigationNode* node) = 0;
  virtual void OnSetSource(TApplications* apps) = 0;

 protected:
  ~IUINavigationEvents() = default;
};

}  // namespace orv
