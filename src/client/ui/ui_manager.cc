// The UI manager and the host sessions.
#include "client/ui/ui_manager.h"

#include "client/documents/files.h"
#include "client/session/session.h"
#include "client/ui/ui_bars.h"
#include "client/ui/ui_navigation.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/environment.h"
#include "common/variant_utils.h"

namespace orv {

void TUISession::SendMessage(const std::string& data) {
  // Without a manager or a host the message is dropped and the script gets no error.
  if (_UI)
    if (IUISessionEvents* events = _UI->SessionEvents()) events->OnSendMessage(_session, data);
}

TUIManager::TUIManager(TSession* ASession) : Tv8Object(*ASession), _Session(ASession) {}

TUIManager::~TUIManager() {
  // The reset below gives up only the manager's reference, and a script may still hold the
  // navigation. Detaching comes first so that a surviving navigation no longer relies on this
  // manager.
  if (_Navigation) _Navigation->DetachFromManager();
  _Navigation.reset();
  _MainView.reset();
  _Toolbar.reset();
  _MainMenu.reset();
  _Messages.reset();
  _StatusBar.reset();
}

namespace {

// Creates the element on first request and returns the same one afterwards. The slot keeps the
// reference; the caller gets a plain pointer that it must not release.
template <class T>
T* MadeOnce(RefPtr<T>& slot, TUIManager* manager) {
  if (!slot) slot = New<T>(manager);
  return slot.get();
}

}  // namespace

TUIMainView* TUIManager::MainView() { return MadeOnce(_MainView, this); }
TUIToolbar* TUIManager::Toolbar() { return MadeOnce(_Toolbar, this); }
TUIMainMenu* TUIManager::MainMenu() { return MadeOnce(_MainMenu, this); }
TUIMessages* TUIManager::Messages() { return MadeOnce(_Messages, this); }
TUIStatusBar* TUIManager::StatusBar() { return MadeOnce(_StatusBar, this); }

TUINavigation* TUIManager::Navigation() {
  if (!_Navigation) _Navigation = New<TUINavigation>(this);
  return _Navigation.get();
}

void TUIManager::Clear() {
  // Tests the slot instead of calling Navigation(), which would create a tree just to empty it.
  if (_Navigation) _Navigation->Clear();
}

std::int64_t TUIManager::HWND() {
  return _SessionEvents ? static_cast<std::int64_t>(_SessionEvents->MainWindowHWND()) : -1;
}

// The null view marks a call for the manager as a whole.
std::int32_t TUIManager::Cursor() { return _ViewEvents ? _ViewEvents->OnGetCursor(nullptr) : 0; }

void TUIManager::Cursor(std::int32_t value) {
  if (_ViewEvents) _ViewEvents->OnSetCursor(nullptr, value);
}

void TUIManager::LockUI() {
  if (_SessionEvents) _SessionEvents->OnUILock();
}

void TUIManager::UnlockUI() {
  if (_SessionEvents) _SessionEvents->OnUIUnlock();
}

Variant TUIManager::Sessions() {
  // No host gives an empty Variant, whereas a host without sessions gives an array of length 0.
  if (!_SessionEvents) return {};
  const std::vector<std::uint64_t> ids = _SessionEvents->OnEnumSessions();
  Variant items = Variant::Vector(varVariant, static_cast<std::int32_t>(ids.size()));
  // Ids 7 and 9 give a two-element array of sessions in that order. The temporary from New lasts
  // to the end of the statement, by which time the RefPtr has taken its own reference.
  for (std::size_t i = 0; i < ids.size(); ++i)
    items.PutElement(static_cast<std::int32_t>(i),
                     Variant::FromInterface(RefPtr<IInterface>(
                         static_cast<IInvokable*>(New<TUISession>(this, ids[i]).get()))));
  return items;
}

// The dialog and printer methods below all go through here, so without a host each request does
// nothing and yields an empty Variant.
Variant TUIManager::Call(const std::string& method, const std::vector<Variant>& params) {
  return _ViewEvents ? _ViewEvents->OnCall(nullptr, method, params) : Variant();
}

void TUIManager::Alert(const Variant& value) { Call("alert", {value}); }

bool TUIManager::Confirm(const std::string& text) {
  // No host counts as a refusal, and false is also the fallback given to V2Bool.
  if (!_ViewEvents) return false;
  return V2Bool(Call("confirm", {Variant(text)}), false);
}

Variant TUIManager::Prompt(const std::string& text, const std::string& defaultInput) {
  // The default input is only passed to the host; without one the result is an empty Variant, not
  // that default.
  return Call("prompt", {Variant(text), Variant(defaultInput)});
}

Variant TUIManager::Browse(const Variant& options) { return Call("browse", {options}); }

Variant TUIManager::ToastNotify(const Variant& caption, const Variant& text, const Variant& launch,
                                const Variant& imageUrl) {
  return Call("toastNotify", {caption, text, launch, imageUrl});
}

Variant TUIManager::Printers() { return Call("printers", {}); }

std::string TUIManager::SelectPrinter() {
  return _ViewEvents ? V2Str(Call("selectPrinter", {})) : std::string();
}

std::string TUIManager::GetDefaultPrinter() {
  return _ViewEvents ? V2Str(Call("getDefaultPrinter", {})) : std::string();
}

void TUIManager::SetDefaultPrinter(const std::string& name) {
  Call("setDefaultPrinter", {Variant(name)});
}

// Builds the source of an async function. For a document file the name goes in twice, giving the
// module System.Internals.FilePropertiesApp and the class module.FilePropertiesApp. Only these two
// fixed names are inserted, so no quoting is needed.
std::string TUIManager::PropertiesLauncherText(bool documentFile) {
  const char* app = documentFile ? "FilePropertiesApp" : "PropertiesApp";
  return std::string("async (obj)=> {  let module = await import(\"orvandel:System.Internals.") +
         app + "\");  let app = new module." + app + "(obj);  app.run();}";
}

void TUIManager::ShowObjectProperties(TRecord* obj) {
  if (!obj) return;
  Tv8Context* context = _Session->_js_context;
  Assert(context != nullptr, "Cannot evaluate script without JSContext!");
  // The cast also accepts classes derived from TDocumentFile; any other record gets the general
  // application.
  const bool file = dynamic_cast<TDocumentFile*>(obj) != nullptr;
  // Evaluating the text only yields the function; nothing opens until the call below passes the
  // record in. As the function is async, that call returns before the import has finished, and its
  // promise is not kept.
  RefPtr<Tv8Function> launcher = context->Eval<RefPtr<Tv8Function>>(
      Environment().AppsRootDir() + "_showProperties.js", PropertiesLauncherText(file));
  if (launcher) launcher->CallAsFunction<Variant>(nullptr, {}, {}, static_cast<Tv8Object*>(obj));
}

}  // namespace orv
