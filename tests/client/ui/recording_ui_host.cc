// The recording test host.
#include "client/ui/recording_ui_host.h"

#include <string>

#include "client/apps/application.h"
#include "client/ui/font.h"
#include "client/ui/ui_manager.h"
#include "client/ui/ui_navigation.h"
#include "common/variant_utils.h"
#include "rtl/number_text.h"

namespace orv::test {

namespace {

// Answers the UI model's host callbacks for tests and writes each call as one text line. A
// callback formats its arguments with the Text helpers, hands them to Record, which appends to
// `lines`, and answers from the public fields and tables or with a fixed value. For view callbacks
// Record also runs the test's `after` hook, so a test can call back into the model in the middle
// of a call. State per view is keyed by the tag's text and not by the pointer, so views with the
// same tag, and all untagged ones under "?", share geometry, alignment, margins and fonts.
std::string Text(bool value) { return value ? "true" : "false"; }
std::string Text(std::int32_t value) { return std::to_string(value); }
std::string Text(float value) { return FloatToStr(value); }
// Formats an optional by-reference argument by what it points to. The template also keeps a bool*
// away from Text(bool): that conversion ranks lower, and would print any non-null pointer as
// "true".
template <class T>
std::string Text(const T* value) {
  return value ? Text(*value) : "-";
}
// Strings need their own overload, since the template would look for a Text taking a std::string.
// As a non-template it wins when both fit equally well.
std::string Text(const std::string* value) { return value ? *value : "-"; }

// A null slot means the caller did not ask for that value, so nothing is written.
template <class T>
void Answer(T* slot, const T& value) {
  if (slot) *slot = value;
}
// The counterpart of Answer: a null argument leaves the kept value as it was, so a call that sets
// one property does not reset the others.
template <class T>
void Keep(T& field, const T* value) {
  if (value) field = *value;
}

}  // namespace

// The casts pick the interface that each Sync call attaches. All three lead to this one object, so
// calls from the three groups land in `lines` in the order they were made.
void TRecordingUIHost::AttachTo(TUIManager& manager) {
  manager.Sync(static_cast<IUISessionEvents*>(this));
  manager.Sync(static_cast<IUIViewEvents*>(this));
  manager.Sync(static_cast<IUINavigationEvents*>(this));
}

std::string TRecordingUIHost::TagOf(const TUIView* view) const {
  if (!view) return "-";
  auto it = tags_.find(view);
  return it == tags_.end() ? "?" : it->second;
}

// The comparison is on plain text, so "OnShow" also finds the lines of OnShowSearchBox; a trailing
// space in the prefix keeps them apart.
std::vector<std::string> TRecordingUIHost::Lines(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.starts_with(prefix)) found.push_back(line);
  return found;
}

// Arguments are joined by single spaces without quoting. An empty text therefore leaves only its
// space: setting an empty name on view "a" records "OnSetName a " with a blank at the end.
void TRecordingUIHost::Record(const std::string& method, const std::vector<std::string>& args) {
  std::string line = method;
  for (const std::string& arg : args) line += " " + arg;
  lines.push_back(line);
}

// The line is added before the hook runs, so calls that the hook causes appear after the call that
// triggered it. The hook also runs before the callback computes its answer, which lets it change
// what a getter returns. It is called inside the map entry, so a hook must not erase itself from
// `after`.
void TRecordingUIHost::Record(const std::string& method, TUIView* view,
                              const std::vector<std::string>& args) {
  std::vector<std::string> all{TagOf(view)};
  all.insert(all.end(), args.begin(), args.end());
  Record(method, all);
  if (auto it = after.find(method); it != after.end()) it->second(view);
}

// ---- IUISessionEvents ---------------------------------------------------------------------

std::uint64_t TRecordingUIHost::MainWindowHWND() {
  Record("MainWindowHWND", {});
  return mainWindow;
}
std::vector<std::uint64_t> TRecordingUIHost::OnEnumSessions() {
  Record("OnEnumSessions", {});
  return sessions;
}
void TRecordingUIHost::OnSendMessage(std::uint64_t session, const std::string& text) {
  Record("OnSendMessage", {std::to_string(session), text});
}
// Locks are only recorded, not counted, so a test checks their pairing and nesting from the order
// of the lines. Like the other session events they carry no view and run no hook.
void TRecordingUIHost::OnUILock() { Record("OnUILock", {}); }
void TRecordingUIHost::OnUIUnlock() { Record("OnUIUnlock", {}); }
void TRecordingUIHost::OnNavigationViewLock() { Record("OnNavigationViewLock", {}); }
void TRecordingUIHost::OnNavigationViewUnlock() { Record("OnNavigationViewUnlock", {}); }
void TRecordingUIHost::OnMainViewLock() { Record("OnMainViewLock", {}); }
void TRecordingUIHost::OnMainViewUnlock() { Record("OnMainViewUnlock", {}); }
void TRecordingUIHost::OnNavigationShow(bool visible) { Record("OnNavigationShow", {Text(visible)}); }
void TRecordingUIHost::OnToolbarShow(bool visible) { Record("OnToolbarShow", {Text(visible)}); }
void TRecordingUIHost::OnMainMenuShow(bool visible) { Record("OnMainMenuShow", {Text(visible)}); }
void TRecordingUIHost::OnMessagesShow(bool visible) { Record("OnMessagesShow", {Text(visible)}); }
void TRecordingUIHost::OnStatusShow(bool visible, const std::string& status) {
  Record("OnStatusShow", {Text(visible), status});
}

// ---- IUIViewEvents ------------------------------------------------------------------------

void TRecordingUIHost::OnCreate(TUIView* view, Variant* implementation, bool* visible,
                                bool* topMost, bool* border) {
  // The three flags are logged as they come in and never written, so the caller's values stand.
  // Only the implementation can be replaced, and only when the test has set one.
  Record("OnCreate", view, {Text(visible), Text(topMost), Text(border)});
  if (implementation && !createImplementation.IsEmpty()) *implementation = createImplementation;
}
void TRecordingUIHost::OnDestroying(TUIView* view, const Variant& object) {
  Record("OnDestroying", view, {V2Str(object, "-")});
}
void TRecordingUIHost::OnDestroy(TUIView* view, const Variant& object) {
  Record("OnDestroy", view, {V2Str(object, "-")});
}
void TRecordingUIHost::OnSetParent(TUIView* view, TUIView* parent) {
  Record("OnSetParent", view, {TagOf(parent)});
}
std::string TRecordingUIHost::OnGetName(TUIView* view) {
  Record("OnGetName", view, {});
  return "name of " + TagOf(view);
}
void TRecordingUIHost::OnSetName(TUIView* view, const std::string& name) {
  Record("OnSetName", view, {name});
}
void TRecordingUIHost::OnSetCaption(TUIView* view, const std::string& caption) {
  Record("OnSetCaption", view, {caption});
}
std::int32_t TRecordingUIHost::OnGetAlign(TUIView* view) {
  Record("OnGetAlign", view, {});
  // A lookup with find leaves the table as it is, whereas the margin and font callbacks add a
  // default entry for a tag they have not seen.
  auto it = align.find(TagOf(view));
  return it == align.end() ? 0 : it->second;
}
void TRecordingUIHost::OnSetAlign(TUIView* view, std::int32_t value) {
  Record("OnSetAlign", view, {Text(value)});
  // The value is stored after Record, so a hook on OnSetAlign still sees the old alignment. The
  // geometry, margin and font setters store first, and their hooks see the new state.
  align[TagOf(view)] = value;
}
// The answer is fixed and does not follow OnSetCursor. The tab order, colours, name and hint work
// the same way: their setters only leave a line.
std::int32_t TRecordingUIHost::OnGetCursor(TUIView* view) {
  Record("OnGetCursor", view, {});
  return 7;
}
void TRecordingUIHost::OnSetCursor(TUIView* view, std::int32_t cursor) {
  Record("OnSetCursor", view, {Text(cursor)});
}
void TRecordingUIHost::OnSetTabStop(TUIView* view, bool tabStop) {
  Record("OnSetTabStop", view, {Text(tabStop)});
}
std::int32_t TRecordingUIHost::OnGetTabOrder(TUIView* view) {
  Record("OnGetTabOrder", view, {});
  return 3;
}
void TRecordingUIHost::OnSetTabOrder(TUIView* view, std::int32_t order) {
  Record("OnSetTabOrder", view, {Text(order)});
}
// Bounds are recorded without touching the geometry table. That table changes through the four
// single setters below or directly by the test, and OnGetBounds answers from it.
void TRecordingUIHost::OnSetBounds(TUIView* view, float left, float top, float width,
                                   float height) {
  Record("OnSetBounds", view, {Text(left), Text(top), Text(width), Text(height)});
}
TRectF TRecordingUIHost::OnGetBounds(TUIView* view) {
  Record("OnGetBounds", view, {});
  const Geometry& g = GeometryOf(view);
  // The table keeps a position and a size while the rectangle holds edges: left 10, top 20, width
  // 100 and height 50 give 10, 20, 110, 70. A tag that is not in the table yet gets zeros.
  return TRectF{static_cast<float>(g.left), static_cast<float>(g.top),
                static_cast<float>(g.left + g.width), static_cast<float>(g.top + g.height)};
}
std::int32_t TRecordingUIHost::OnGetLeft(TUIView* view) {
  Record("OnGetLeft", view, {});
  return GeometryOf(view).left;
}
void TRecordingUIHost::OnSetLeft(TUIView* view, std::int32_t value) {
  // Stored before recording, so that a hook which asks for the position again gets the new one.
  GeometryOf(view).left = value;
  Record("OnSetLeft", view, {Text(value)});
}
std::int32_t TRecordingUIHost::OnGetWidth(TUIView* view) {
  Record("OnGetWidth", view, {});
  return GeometryOf(view).width;
}
void TRecordingUIHost::OnSetWidth(TUIView* view, std::int32_t value) {
  GeometryOf(view).width = value;
  Record("OnSetWidth", view, {Text(value)});
}
std::int32_t TRecordingUIHost::OnGetHeight(TUIView* view) {
  Record("OnGetHeight", view, {});
  return GeometryOf(view).height;
}
void TRecordingUIHost::OnSetHeight(TUIView* view, std::int32_t value) {
  GeometryOf(view).height = value;
  Record("OnSetHeight", view, {Text(value)});
}
std::int32_t TRecordingUIHost::OnGetTop(TUIView* view) {
  Record("OnGetTop", view, {});
  return GeometryOf(view).top;
}
void TRecordingUIHost::OnSetTop(TUIView* view, std::int32_t value) {
  GeometryOf(view).top = value;
  Record("OnSetTop", view, {Text(value)});
}
void TRecordingUIHost::OnGetMargin(TUIView* view, std::int32_t* left, std::int32_t* top,
                                   std::int32_t* right, std::int32_t* bottom) {
  // The line shows what the caller's variables held before they are filled in below, and "-" for
  // the sides it did not ask for.
  Record("OnGetMargin", view, {Text(left), Text(top), Text(right), Text(bottom)});
  const std::array<std::int32_t, 4>& m = margins[TagOf(view)];
  Answer(left, m[0]);
  Answer(top, m[1]);
  Answer(right, m[2]);
  Answer(bottom, m[3]);
}
void TRecordingUIHost::OnSetMargin(TUIView* view, std::int32_t* left, std::int32_t* top,
                                   std::int32_t* right, std::int32_t* bottom) {
  // Sides passed as null keep their value: with 1, 2, 3, 4 stored and only top given as 9, the
  // table holds 1, 9, 3, 4 and the line ends in "- 9 - -".
  std::array<std::int32_t, 4>& m = margins[TagOf(view)];
  Keep(m[0], left);
  Keep(m[1], top);
  Keep(m[2], right);
  Keep(m[3], bottom);
  Record("OnSetMargin", view, {Text(left), Text(top), Text(right), Text(bottom)});
}
void TRecordingUIHost::OnGetFont(TUIView* view, std::string* name, std::int32_t* size,
                                 bool* bold, bool* italic, bool* underline, bool* strikeout) {
  Record("OnGetFont", view,
         {Text(name), Text(size), Text(bold), Text(italic), Text(underline), Text(strikeout)});
  // The first request for a tag creates its entry with the defaults of Font, so a test needs to
  // fill the table only for views whose font matters.
  const Font& f = fonts[TagOf(view)];
  Answer(name, f.name);
  Answer(size, f.size);
  Answer(bold, f.bold);
  Answer(italic, f.italic);
  Answer(underline, f.underline);
  Answer(strikeout, f.strikeout);
}
void TRecordingUIHost::OnSetFont(TUIView* view, std::string* name, std::int32_t* size,
                                 bool* bold, bool* italic, bool* underline, bool* strikeout) {
  Font& f = fonts[TagOf(view)];
  Keep(f.name, name);
  Keep(f.size, size);
  Keep(f.bold, bold);
  Keep(f.italic, italic);
  Keep(f.underline, underline);
  Keep(f.strikeout, strikeout);
  Record("OnSetFont", view,
         {Text(name), Text(size), Text(bold), Text(italic), Text(underline), Text(strikeout)});
}
std::string TRecordingUIHost::OnGetForeground(TUIView* view) {
  Record("OnGetForeground", view, {});
  return "black";
}
void TRecordingUIHost::OnSetForeground(TUIView* view, const std::string& color) {
  Record("OnSetForeground", view, {color});
}
std::string TRecordingUIHost::OnGetBackground(TUIView* view) {
  Record("OnGetBackground", view, {});
  return "white";
}
void TRecordingUIHost::OnSetBackground(TUIView* view, const std::string& color) {
  Record("OnSetBackground", view, {color});
}
void TRecordingUIHost::OnSetVisible(TUIView* view, bool visible) {
  Record("OnSetVisible", view, {Text(visible)});
}
void TRecordingUIHost::OnSetBorder(TUIView* view, bool border) {
  Record("OnSetBorder", view, {Text(border)});
}
void TRecordingUIHost::OnSetEnabled(TUIView* view, bool enabled) {
  Record("OnSetEnabled", view, {Text(enabled)});
}
std::string TRecordingUIHost::OnGetHint(TUIView* view) {
  Record("OnGetHint", view, {});
  return "hint of " + TagOf(view);
}
void TRecordingUIHost::OnSetHint(TUIView* view, const std::string& hint) {
  Record("OnSetHint", view, {hint});
}
std::int32_t TRecordingUIHost::OnGetCharWidth(TUIView* view) {
  Record("OnGetCharWidth", view, {});
  return charWidth;
}
std::int32_t TRecordingUIHost::OnGetCharHeight(TUIView* view) {
  Record("OnGetCharHeight", view, {});
  return charHeight;
}
TSize TRecordingUIHost::OnGetTextExtent(TUIView* view, const std::string& text, TUIFont* font) {
  // The font appears as its name and size, or "-" when none is given. The returned extent is the
  // same for every text and font.
  Record("OnGetTextExtent", view,
         {text, font ? font->GetName() + " " + std::to_string(font->GetSize()) : "-"});
  return textExtent;
}
void TRecordingUIHost::OnInvalidate(TUIView* view) { Record("OnInvalidate", view, {}); }
Variant TRecordingUIHost::OnShow(TUIView* view, const std::vector<std::string>& buttons,
                                 TViewCloseCallback onClose) {
  std::string joined;
  // The comma goes in front of every button but the first: "ok" and "cancel" give "ok,cancel", and
  // an empty list is written as "-".
  for (const std::string& button : buttons) joined += (joined.empty() ? "" : ",") + button;
  Record("OnShow", view, {joined.empty() ? "-" : joined});
  // OnShow and OnClose share this one slot, so a later callback replaces one that was not called.
  // It is filled after Record, which means a hook still finds the previous callback there.
  pendingClose = std::move(onClose);
  return Variant("shown");
}
void TRecordingUIHost::OnHide(TUIView* view) { Record("OnHide", view, {}); }
void TRecordingUIHost::OnClose(TUIView* view, const Variant& result, bool* closeNow,
                               TViewCloseCallback onClose) {
  Record("OnClose", view, {V2Str(result, "-")});
  // Without takeOverClose the caller's *closeNow is left alone and onClose is dropped. With it the
  // close is held back, and the test completes it by calling pendingClose; closeNow must then not
  // be null.
  if (!takeOverClose) return;
  *closeNow = false;
  pendingClose = std::move(onClose);
}
void TRecordingUIHost::OnFocus(TUIView* view) { Record("OnFocus", view, {}); }
Variant TRecordingUIHost::OnCall(TUIView* view, const std::string& method,
                                 const std::vector<Variant>& params) {
  // The called method becomes the first argument, so a line reads "OnCall <tag> <method>
  // <params>". Hooks are found under "OnCall", not under that method, and a method without an
  // entry in callAnswers gets an empty Variant.
  std::vector<std::string> args{method};
  for (const Variant& param : params) args.push_back(V2Str(param, "-"));
  Record("OnCall", view, args);
  auto it = callAnswers.find(method);
  return it == callAnswers.end() ? Variant() : it->second;
}
void TRecordingUIHost::OnEvent(TUIView* view, const std::string& name, Tv8Object* handler) {
  Record("OnEvent", view, {name, handler ? "handler" : "-"});
}
std::uint64_t TRecordingUIHost::OnGetHWND(TUIView* view) {
  Record("OnGetHWND", view, {});
  return hwnd;
}
TPoint TRecordingUIHost::OnClientToParent(TUIView* view, TUIView* parent, TPoint point) {
  Record("OnClientToParent", view, {TagOf(parent), Text(point.X), Text(point.Y)});
  // The offset is added whatever the parent is: point 5, 6 with an offset of 10, 20 gives 15, 26.
  return TPoint{point.X + clientOffset.X, point.Y + clientOffset.Y};
}
Variant TRecordingUIHost::OnScreenshot(TUIView* view) {
  Record("OnScreenshot", view, {});
  return Variant("png");
}

// ---- IUINavigationEvents ------------------------------------------------------------------

namespace {

// A node by its text; "-" for none.
std::string NodeText(const TUINavigationNode* node) { return node ? node->Text() : "-"; }

}  // namespace

// Nodes are recorded by their text at the time of the call, so a later change of the text does not
// alter earlier lines. Navigation events have no view and run no hook.
void TRecordingUIHost::OnNodeAdd(TUINavigationNode* parent, TUINavigationNode* node) {
  Record("OnNodeAdd", {NodeText(parent), NodeText(node)});
}
void TRecordingUIHost::OnNodeUpdate(TUINavigationNode* node) {
  Record("OnNodeUpdate", {NodeText(node)});
}
void TRecordingUIHost::OnNodeDelete(TUINavigationNode* parent, TUINavigationNode* node) {
  Record("OnNodeDelete", {NodeText(parent), NodeText(node)});
}
void TRecordingUIHost::OnNodeExpand(TUINavigationNode* node, bool expand, bool recursive) {
  Record("OnNodeExpand", {NodeText(node), Text(expand), Text(recursive)});
}
bool TRecordingUIHost::OnGetNodeExpanded(TUINavigationNode* node) {
  Record("OnGetNodeExpanded", {NodeText(node)});
  return nodeExpanded;
}
void TRecordingUIHost::OnShowSearchBox(TUINavigation*, bool show) {
  Record("OnShowSearchBox", {Text(show)});
}
TUINavigationNode* TRecordingUIHost::OnGetFocused() {
  Record("OnGetFocused", {});
  return focused;
}
void TRecordingUIHost::OnSetFocused(TUINavigationNode* node) {
  // This is a plain pointer without ownership. The node has to outlive its use here, as
  // OnGetFocused returns it and OnNodeDelete does not reset it.
  focused = node;
  Record("OnSetFocused", {NodeText(node)});
}
void TRecordingUIHost::OnSetSource(TApplications* apps) {
  Record("OnSetSource", {apps ? Text(apps->Count()) : "-"});
}

}  // namespace orv::test
