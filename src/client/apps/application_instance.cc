// TApplication as a running instance: launch, run, the instance events and
// closing. Everything here evaluates or calls script on the main thread,
// which owns the session's script context.
#include "client/apps/application.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "client/apps/application_arguments.h"
#include "client/apps/application_cache.h"
#include "client/apps/application_texts.h"
#include "client/apps/command.h"
#include "client/session/session.h"
#include "client/ui/ui_view.h"
#include "client/ui/view_events.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/file_utils.h"

namespace orv {

namespace {

Tv8Context& SessionContext(TSessionBase* session) {
  Assert(session && session->_js_context, "Cannot evaluate script without JSContext!");
  return *session->_js_context;
}

// A script that runs from inside the event loop or a promise continuation
// cannot wait for a module import, which needs the loop and the microtasks
// that cannot run then: only a class loaded before can be used then, and
// anything else is refused rather than waited on for ever.
bool CanWait(const Tv8Context& context) { return !context.InEventLoop(); }

constexpr const char* kNoMainModule =
    "App %s either does not have index.mjs file, or user has insufficient rights to access it.";
constexpr const char* kNotLoadedInstance =
    "App %s cannot be loaded while a script waits: newInstance can only construct an "
    "application whose module is loaded already. Use newInstanceAsync to load it.";
constexpr const char* kNotLoadedCommands =
    "App %s cannot be loaded while a script waits: its commands can only be read from an "
    "application whose module is loaded already. Use newInstanceAsync to load it.";

Variant HandlerValue(const RefPtr<Tv8Callable>& handler) {
  return handler ? Variant::FromInterface(RefPtr<IInterface>(static_cast<IInvokable*>(handler.get())))
                 : Variant();
}

}  // namespace

TApplication::~TApplication() {
  // A listed view holds its application, so the list is empty by now
  // unless a view let go of it without leaving.
  std::vector<RefPtr<TUIView>> views = std::move(fTopmostViews);
  for (auto it = views.rbegin(); it != views.rend(); ++it) (*it)->ReleaseUI();
  views.clear();
  fChildren.reset();
  ClearEvents();
}

void TApplication::RegisterInCache() {
  if (auto* session = ClientSession())
    session->ApplicationCache(GetName()).Application = RefPtr<IApplication>(this);
}

RefPtr<Tv8Callable> TApplication::Launcher(bool loadedOnly) {
  TSession* session = ClientSession();
  TApplicationCacheEntry* entry = session ? &session->ApplicationCache(GetName()) : nullptr;
  RefPtr<Tv8Callable>* cached =
      entry == nullptr ? nullptr : (loadedOnly ? &entry->LoadedLauncher : &entry->Launcher);
  if (cached != nullptr && *cached) return *cached;
  TDocumentFile* main = Main();
  const std::string script =
      TPathHelper::SmartCombine(TDocumentFile::PathFolder(main->Path()), "__launch.js");
  const std::string text =
      loadedOnly ? AppLoadedLauncherText(GetName()) : AppLauncherText(GetName());
  RefPtr<Tv8Callable> launcher = SessionContext(Session()).Eval<RefPtr<Tv8Function>>(script, text);
  if (cached != nullptr) *cached = launcher;
  return launcher;
}

RefPtr<IApplication> TApplication::NewAppInstance(TApplicationArguments* args) {
  RegisterInCache();
  if (!Main()) throw EClientError(kNoMainModule, {GetName()});
  const bool canWait = CanWait(SessionContext(Session()));
  RefPtr<Tv8Callable> launcher = Launcher(!canWait);
  if (!launcher) return {};
  RefPtr<TApplication> instance =
      launcher->CallAsFunction<RefPtr<TApplication>>(nullptr, {}, {}, static_cast<Tv8Object*>(args));
  if (!instance && !canWait) throw EClientError(kNotLoadedInstance, {GetName()});
  return RefPtr<IApplication>(instance.get());
}

RefPtr<Tv8Promise> TApplication::NewAppInstanceAsync(TApplicationArguments* args) {
  RegisterInCache();
  if (!Main()) {
    // The launch fails as a launch that loads the module would: through
    // its promise, with the text newInstance raises.
    RefPtr<Tv8PromiseResolver> resolver = SessionContext(Session()).NewPromiseResolver();
    RefPtr<Tv8Promise> promise = resolver->GetPromise();
    resolver->Reject(Format(kNoMainModule, {GetName()}));
    return promise;
  }
  RefPtr<Tv8Callable> launcher = Launcher(false);
  if (!launcher) return {};
  // Asking for the promise itself: the call returns it without waiting.
  return launcher->CallAsFunction<RefPtr<Tv8Promise>>(nullptr, {}, {},
                                                      static_cast<Tv8Object*>(args));
}

// A running instance is a new record that carries its application's ID, and
// the creator of a new record holds every right: whether the user may run it
// is decided by the stored application record.
TDataRecord& TApplication::RightsSource() {
  if (IsNew() && !GetID().empty()) {
    if (TSession* session = ClientSession()) {
      fStoredApplication = session->Get<TApplication>(DataClass(), false, GetID());
      if (fStoredApplication) return *fStoredApplication;
    }
  }
  return *this;
}

void TApplication::RequireRunnable() {
  if (!fIsAppInstance)
    throw EClientError(
        "Cannot run a generic App instance (you normally get by querying App data class).\r\nTo "
        "obtain a runnable application object, call genericAppInstance.New() or simply crate a "
        "new object using new %s().",
        {GetName()});
}

RefPtr<IApplication> TApplication::IDE() {
  RequireRunnable();
  RefPtr<TApplication> ide = Tv8ObjectHelper::Get<RefPtr<TApplication>>(*this, "ide");
  return RefPtr<IApplication>(ide.get());
}

void TApplication::Run(TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  RequireRunnable();
  CheckRunRight();
  if (!on_success) on_success = [](const Variant&) {};
  Tv8ObjectHelper::Call<Variant>(*this, "run", std::move(on_success), std::move(on_error));
}

void TApplication::RunForResult(TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  RequireRunnable();
  CheckRunRight();
  if (!on_success) on_success = [](const Variant&) {};
  // The prelude's member of every application calls run() and boxes what
  // it gives.
  Tv8ObjectHelper::Call<Variant>(*this, "__runForResult", std::move(on_success),
                                 std::move(on_error));
}

void TApplication::Compile() {
  if (TDocumentFiles* files = Files())
    for (std::int32_t i = 0; i < files->Count(); ++i) files->Get(i)->Retrieve();
  // Asking for the promise itself: the evaluation does not wait for the
  // import, and nobody keeps what it settles with.
  const std::string script = TPathHelper::SmartCombine(FilesCacheDir(), "__compile.js");
  SessionContext(Session()).Eval<RefPtr<Tv8Promise>>(script, AppCompileText(GetName()));
}

Variant TApplication::Call(const std::string& method, std::span<const Variant> params) {
  return Tv8ObjectHelper::Call<Variant>(*this, method, params);
}

Variant TApplication::Get(const std::string& name) {
  return Tv8ObjectHelper::Get<Variant>(*this, name);
}

void TApplication::MakeStrong() { Tv8ObjectHelper::MakeStrong(*this); }
void TApplication::MakeWeak() { Tv8ObjectHelper::MakeWeak(*this); }

// --- Events

RefPtr<Tv8Callable> TApplication::Event(const std::string& name) const {
  if (!fEvents) return {};
  auto it = fEvents->find(name);
  return it == fEvents->end() ? RefPtr<Tv8Callable>() : it->second;
}

bool TApplication::EventExists(const std::string& name) const {
  return fEvents && fEvents->contains(name);
}

Variant TApplication::Event(const std::string& name, RefPtr<Tv8Callable> handler) {
  // A record object has no dictionary; it takes one on first use.
  if (!fEvents) fEvents = std::make_unique<std::map<std::string, RefPtr<Tv8Callable>>>();
  Variant previous;
  if (auto it = fEvents->find(name); it != fEvents->end()) {
    previous = HandlerValue(it->second);
    it->second->MakeWeak();
    fEvents->erase(it);
  }
  if (handler) {
    handler->MakeStrong();
    (*fEvents)[name] = std::move(handler);
  }
  return previous;
}

void TApplication::ClearEvents() {
  std::fill(std::begin(fBuiltinEventExists), std::end(fBuiltinEventExists), false);
  if (!fEvents) return;
  for (auto& [name, handler] : *fEvents) handler->MakeWeak();
  fEvents->clear();
}

Variant TApplication::SetBuiltin(TAppEvent event, RefPtr<Tv8Callable> handler) {
  fBuiltinEventExists[static_cast<std::size_t>(event)] = static_cast<bool>(handler);
  return Event(std::string(AppEventName(event)), std::move(handler));
}

Variant TApplication::FireEvent(const std::string& name, const std::vector<Variant>& params,
                                TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  RefPtr<Tv8Callable> handler = Event(name);
  if (!handler) return {};
  RefPtr<Tv8Eval<Variant>> eval = New<Tv8Eval<Variant>>(*handler->RequireContext());
  return eval->FunctionCallArray(this, *handler, std::span<const Variant>(params),
                                 std::move(on_success), std::move(on_error));
}

bool TApplication::KeyDown(const TKeyEventArg& arg, TSuccessCallback<bool> on_success,
                           TErrorCallback on_error) {
  if (!BuiltinEventExists(TAppEvent::KeyDown)) {
    if (on_success) on_success(false);
    return false;
  }
  RefPtr<Tv8JsViewKeyEvent> event = SessionContext(Session()).NewEvent<Tv8JsViewKeyEvent>();
  event->Init(this, arg);
  FireEvent(
      "keyDown", {EventValue(event.get())},
      [event, on_success](const Variant&) {
        const bool handled = event->Handled();
        event->Clear();
        if (on_success) on_success(handled);
      },
      ClearThenFail(event, on_error));
  return event->Handled();
}

bool TApplication::FireMouse(TAppEvent kind, const TMouseEventArg& arg,
                             TSuccessCallback<void> on_success, TErrorCallback on_error) {
  if (!BuiltinEventExists(kind)) {
    if (on_success) on_success();
    return false;
  }
  RefPtr<Tv8JsViewMouseEvent> event = SessionContext(Session()).NewEvent<Tv8JsViewMouseEvent>();
  event->Init(this, arg);
  FireEvent(
      std::string(AppEventName(kind)), {EventValue(event.get())},
      [event, on_success](const Variant&) {
        event->Clear();
        if (on_success) on_success();
      },
      ClearThenFail(event, on_error));
  return event->Handled();
}

bool TApplication::Click(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                         TErrorCallback on_error) {
  return FireMouse(TAppEvent::Click, arg, std::move(on_success), std::move(on_error));
}

bool TApplication::DblClick(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                            TErrorCallback on_error) {
  return FireMouse(TAppEvent::DoubleClick, arg, std::move(on_success), std::move(on_error));
}

bool TApplication::Activate(Tv8Object* origin, TSuccessCallback<void> on_success,
                            TErrorCallback on_error) {
  if (!BuiltinEventExists(TAppEvent::Activate)) {
    if (on_success) on_success();
    return false;
  }
  RefPtr<Tv8JsViewEvent> event = SessionContext(Session()).NewEvent<Tv8JsViewEvent>();
  event->OriginalTarget(origin);
  FireEvent(
      "activate", {EventValue(event.get())},
      [event, on_success](const Variant&) {
        event->Clear();
        if (on_success) on_success();
      },
      ClearThenFail(event, on_error));
  return false;
}

std::vector<RefPtr<TCommand>> TApplication::Commands() {
  RegisterInCache();
  TDocumentFile* main = Main();
  const std::string type = GetType();
  if (!main || (type != "A" && type != "C")) return {};
  const std::string script =
      TPathHelper::SmartCombine(TDocumentFile::PathFolder(main->Path()), "__app.commands.js");
  Tv8Context& context = SessionContext(Session());
  Variant value;
  if (CanWait(context))
    value = context.Eval<Variant>(script, AppCommandsText(GetName()));
  else if (context.Eval<bool>(script, AppIsLoadedText(GetName())))
    value = context.Eval<Variant>(script, AppLoadedCommandsText(GetName()));
  else
    throw EClientError(kNotLoadedCommands, {GetName()});
  if (value.VarType() == varJsPromise) throw EClientError(TUIView::kCommandsPromise);
  return TCommand::FromArray(Session(), nullptr, value);
}

std::vector<RefPtr<TCommand>> TApplication::InstanceCommands() {
  Assert(IsAppInstance(), "Assertion failure");
  const Variant value = Tv8ObjectHelper::Get<Variant>(*this, "commands");
  if (value.VarType() == varJsPromise) throw EClientError(TUIView::kCommandsPromise);
  return TCommand::FromArray(Session(), nullptr, value);
}

std::vector<RefPtr<TCommand>> TApplication::ContextMenu(const TMouseEventArg& arg) {
  RefPtr<Tv8Callable> handler = Event("contextMenu");
  if (!BuiltinEventExists(TAppEvent::ContextMenu) || !handler) return {};
  return TCommand::FromArray(Session(), nullptr, CallContextMenuHandler(*handler, this, arg));
}

// --- Closing

bool TApplication::Close(TApplicationCloseCallback onClose,
                         TApplicationDontCloseCallback onDontClose) {
  if (!EventExists("close")) {
    CloseInternal(false, std::move(onClose), std::move(onDontClose));
    return false;
  }
  RefPtr<Tv8JsViewCloseEvent> event = SessionContext(Session()).NewEvent<Tv8JsViewCloseEvent>();
  event->Target(this);
  event->OriginalTarget(this);
  event->Cancel(false);
  RefPtr<TApplication> self(this);
  return FireCloseEvent(
      *this, event,
      [self, onClose, onDontClose] { self->CloseInternal(false, onClose, onDontClose); },
      std::move(onDontClose));
}

void TApplication::CloseInternal(bool force, TApplicationCloseCallback callback,
                                 TApplicationDontCloseCallback onDontClose) {
  // Views leave the list as they close: walk a copy, last first.
  const std::vector<RefPtr<TUIView>> views = fTopmostViews;
  if (views.empty()) {
    ClearEvents();
    if (callback) callback();
    return;
  }
  if (force) {
    for (auto it = views.rbegin(); it != views.rend(); ++it) (*it)->ReleaseUI();
    // The handlers are pinned: one that refers to the instance would keep
    // it alive for good once nothing shows its views any more.
    ClearEvents();
    return;
  }
  // The instance has closed when every view has reported; one view that
  // refuses (or whose handler fails) is told to the caller once.
  struct Progress {
    std::size_t open;
    bool refused = false;
    TApplicationCloseCallback onClose;
    TApplicationDontCloseCallback onDontClose;
  };
  auto progress = std::make_shared<Progress>(
      Progress{views.size(), false, std::move(callback), std::move(onDontClose)});
  RefPtr<TApplication> self(this);
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    RefPtr<TUIView> view = *it;
    view->Close(
        Variant(),
        [self, view, progress](const Variant&) {
          self->RemoveTopmostView(view.get());
          view->ReleaseUI();
          if (--progress->open > 0) return;
          self->ClearEvents();
          if (progress->onClose) progress->onClose();
        },
        [progress] {
          if (std::exchange(progress->refused, true)) return;
          if (progress->onDontClose) progress->onDontClose();
        });
  }
}

void CloseWithoutHost(IApplication& instance) {
  RefPtr<IApplication> held(&instance);
  auto ended = std::make_shared<bool>(false);
  instance.Close([ended] { *ended = true; },
                 [held, ended] {
                   *ended = true;
                   held->ForceClose();
                 });
  // A handler that settles later (an async one, or one that returns a
  // promise) would finish the close only in a later pump, which the caller
  // does not wait for: its handlers would keep the instance and its views
  // for good. The close is given up and done by force now; what the handler
  // settles later changes nothing.
  if (!*ended) instance.ForceClose();
}

void TApplication::AddTopmostView(TUIView* view) { fTopmostViews.emplace_back(view); }

void TApplication::RemoveTopmostView(TUIView* view) {
  auto it = std::find_if(fTopmostViews.begin(), fTopmostViews.end(),
                         [view](const RefPtr<TUIView>& item) { return item.get() == view; });
  if (it == fTopmostViews.end()) return;
  RefPtr<TUIView> held = std::move(*it);
  fTopmostViews.erase(it);
}

bool TApplication::CheckVisibleTopMostViews() {
  if (fTopmostViews.empty()) return true;
  for (const RefPtr<TUIView>& view : fTopmostViews)
    if (view->GetVisible()) return true;
  Error("All application's top-most views are invisible! To make Page/Dialog view visible call "
        "Show() method.",
        1);
  return false;
}

}  // namespace orv
