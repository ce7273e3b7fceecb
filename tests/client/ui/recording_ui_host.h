#pragma once
// TRecordingUIHost: a UI host for tests. It implements the three host
// interfaces, is attached with TUIManager::Sync from C++, records every call
// as one line ("<method> <view tag> <arguments>", "-" for an absent view or
// by-reference argument) and answers from the test's tables. What the model
// tells it (geometry, margins, font) it keeps and answers back, as a real
// host's controls would.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/ui/ui_host.h"
#include "common/interfaced_object.h"
#include "rtl/variant.h"

namespace orv {
class TUIManager;
}

namespace orv::test {

class TRecordingUIHost : public TInterfacedObject,
                         public IUISessionEvents,
                         public IUIViewEvents,
                         public IUINavigationEvents {
 public:
  struct Geometry {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
  };
  struct Font {
    std::string name = "Segoe UI";
    std::int32_t size = 10;
    bool bold = false, italic = false, underline = false, strikeout = false;
  };

  // Attaches the three interfaces to the manager.
  void AttachTo(TUIManager& manager);

  // Names a view in the lines; an unnamed view is "?" and no view "-".
  void Tag(const TUIView* view, std::string tag) { tags_[view] = std::move(tag); }
  std::string TagOf(const TUIView* view) const;

  // The lines recorded so far, and a reset.
  std::vector<std::string> lines;
  void Clear() { lines.clear(); }
  // The recorded lines that start with the prefix.
  std::vector<std::string> Lines(const std::string& prefix) const;

  // --- Answers
  std::map<std::string, Geometry> geometry;  // by tag; "-" is the top level
  std::map<std::string, std::int32_t> align;  // by tag; 0 when missing
  std::map<std::string, std::array<std::int32_t, 4>> margins;  // by tag: left, top, right, bottom
  std::map<std::string, Font> fonts;               // by tag
  std::int32_t charWidth = 8, charHeight = 16;
  TSize textExtent{};
  std::uint64_t hwnd = 0;
  std::uint64_t mainWindow = 0;
  std::vector<std::uint64_t> sessions;
  std::map<std::string, Variant> callAnswers;  // OnCall by method
  TPoint clientOffset{};                       // added by OnClientToParent
  Variant createImplementation;                // given by OnCreate when set
  bool takeOverClose = false;                  // OnClose defers the close
  TViewCloseCallback pendingClose;             // the callback OnClose took over
  TUINavigationNode* focused = nullptr;       // OnGetFocused; OnSetFocused stores
  bool nodeExpanded = false;                   // OnGetNodeExpanded
  // Runs after a call is recorded, by method name (for re-entering hosts).
  std::map<std::string, std::function<void(TUIView*)>> after;

  // --- IUISessionEvents
  std::uint64_t MainWindowHWND() override;
  std::vector<std::uint64_t> OnEnumSessions() override;
  void OnSendMessage(std::uint64_t session, const std::string& text) override;
  void OnUILock() override;
  void OnUIUnlock() override;
  void OnNavigationViewLock() override;
  void OnNavigationViewUnlock() override;
  void OnMainViewLock() override;
  void OnMainViewUnlock() override;
  void OnNavigationShow(bool visible) override;
  void OnToolbarShow(bool visible) override;
  void OnMainMenuShow(bool visible) override;
  void OnMessagesShow(bool visible) override;
  void OnStatusShow(bool visible, const std::string& status) override;

  // --- IUIViewEvents
  void OnCreate(TUIView* view, Variant* implementation, bool* visible, bool* topMost,
                bool* border) override;
  void OnDestroying(TUIView* view, const Variant& implementation) override;
  void OnDestroy(TUIView* view, const Variant& implementation) override;
  void OnSetParent(TUIView* view, TUIView* parent) override;
  std::string OnGetName(TUIView* view) override;
  void OnSetName(TUIView* view, const std::string& name) override;
  void OnSetCaption(TUIView* view, const std::string& caption) override;
  std::int32_t OnGetAlign(TUIView* view) override;
  void OnSetAlign(TUIView* view, std::int32_t value) override;
  std::int32_t OnGetCursor(TUIView* view) override;
  void OnSetCursor(TUIView* view, std::int32_t cursor) override;
  void OnSetTabStop(TUIView* view, bool tabStop) override;
  std::int32_t OnGetTabOrder(TUIView* view) override;
  void OnSetTabOrder(TUIView* view, std::int32_t order) override;
  void OnSetBounds(TUIView* view, float left, float top, float width, float height) override;
  TRectF OnGetBounds(TUIView* view) override;
  std::int32_t OnGetLeft(TUIView* view) override;
  void OnSetLeft(TUIView* view, std::int32_t value) override;
  std::int32_t OnGetWidth(TUIView* view) override;
  void OnSetWidth(TUIView* view, std::int32_t value) override;
  std::int32_t OnGetHeight(TUIView* view) override;
  void OnSetHeight(TUIView* view, std::int32_t value) override;
  std::int32_t OnGetTop(TUIView* view) override;
  void OnSetTop(TUIView* view, std::int32_t value) override;
  void OnGetMargin(TUIView* view, std::int32_t* left, std::int32_t* top, std::int32_t* right,
                   std::int32_t* bottom) override;
  void OnSetMargin(TUIView* view, std::int32_t* left, std::int32_t* top, std::int32_t* right,
                   std::int32_t* bottom) override;
  void OnGetFont(TUIView* view, std::string* name, std::int32_t* size, bool* bold, bool* italic,
                 bool* underline, bool* strikeout) override;
  void OnSetFont(TUIView* view, std::string* name, std::int32_t* size, bool* bold, bool* italic,
                 bool* underline, bool* strikeout) override;
  std::string OnGetForeground(TUIView* view) override;
  void OnSetForeground(TUIView* view, const std::string& color) override;
  std::string OnGetBackground(TUIView* view) override;
  void OnSetBackground(TUIView* view, const std::string& color) override;
  void OnSetVisible(TUIView* view, bool visible) override;
  void OnSetBorder(TUIView* view, bool border) override;
  void OnSetEnabled(TUIView* view, bool enabled) override;
  std::string OnGetHint(TUIView* view) override;
  void OnSetHint(TUIView* view, const std::string& hint) override;
  std::int32_t OnGetCharWidth(TUIView* view) override;
  std::int32_t OnGetCharHeight(TUIView* view) override;
  TSize OnGetTextExtent(TUIView* view, const std::string& text, TUIFont* font) override;
  void OnInvalidate(TUIView* view) override;
  Variant OnShow(TUIView* view, const std::vector<std::string>& buttons,
                 TViewCloseCallback onClose) override;
  void OnHide(TUIView* view) override;
  void OnClose(TUIView* view, const Variant& result, bool* closeNow,
               TViewCloseCallback onClose) override;
  void OnFocus(TUIView* view) override;
  Variant OnCall(TUIView* view, const std::string& method,
                 const std::vector<Variant>& params) override;
  void OnEvent(TUIView* view, const std::string& name, Tv8Object* handler) override;
  std::uint64_t OnGetHWND(TUIView* view) override;
  TPoint OnClientToParent(TUIView* view, TUIView* parent, TPoint point) override;
  Variant OnScreenshot(TUIView* view) override;

  // --- IUINavigationEvents
  void OnNodeAdd(TUINavigationNode* parent, TUINavigationNode* node) override;
  void OnNodeUpdate(TUINavigationNode* node) override;
  void OnNodeDelete(TUINavigationNode* parent, TUINavigationNode* node) override;
  void OnNodeExpand(TUINavigationNode* node, bool expand, bool recursive) override;
  bool OnGetNodeExpanded(TUINavigationNode* node) override;
  void OnShowSearchBox(TUINavigation* navigation, bool show) override;
  TUINavigationNode* OnGetFocused() override;
  void OnSetFocused(TUINavigationNode* node) override;
  void OnSetSource(TApplications* apps) override;

 private:
  // Records "<method> <tag> <arguments>" and runs the method's `after`.
  void Record(const std::string& method, TUIView* view, const std::vector<std::string>& args);
  void Record(const std::string& method, const std::vector<std::string>& args);
  Geometry& GeometryOf(TUIView* view) { return geometry[TagOf(view)]; }

  std::map<const TUIView*, std::string> tags_;
};

}  // namespace orv::test
