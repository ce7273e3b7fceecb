// The members of the application script classes that do more than forward.
#include "client/api/classes/apps_js.h"

#include "client/apps/icons.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

// AppIsSingleInstance and SetAppIsSingleInstance both go through this mask, so reading and writing
// cannot drift apart.
constexpr std::int32_t kSingleInstanceFlag = 0x10;

// A value that stands for "none": unassigned, null, undefined or "".
bool IsNone(const Variant& value) {
  // The test for a string comes before V2Str, so a number such as 0 is not taken for "none".
  return value.IsEmpty() || value.IsNull() || (value.IsString() && V2Str(value).empty());
}

// The name an application class declares: its "__desc.__name", else its
// own "name".
std::string AppClassDeclaredName(Tv8JsObject& cls) {
  // A "__desc" object decides the name alone: when its "__name" is empty, the class's own "name"
  // is not tried, and the caller gets an empty text.
  const Variant desc = cls.Get<Variant>("__desc");
  if (auto* descObject = TTypeHelper::VariantAsObject<Tv8JsObject>(desc))
    return V2Str(descObject->Get<Variant>("__name"));
  return V2Str(cls.Get<Variant>("name"));
}

// A dynamic_cast of a null pointer gives null, so a missing session raises the same error as a
// session of another kind. Callers can use the reference without a check.
TSession& ClientSessionOf(TSessionBase* session) {
  auto* client = dynamic_cast<TSession*>(session);
  if (client == nullptr) throw EClientError("The script context has no client session");
  return *client;
}

}  // namespace

const char* const kAppIconMessage =
    "App.Icon property accepts either icon name or Icon object. Icon object is obtained via "
    "\"await Icon.Where().SelectAsync()\" query, or created using \"new Icon()\".";
const char* const kAppBaseMessage =
    "App.Base property accepts base app name, base app class or base app object. App object is "
    "obtained via \"await App.Where().SelectAsync()\" query, or created using \"new App()\".";

void SetAppBase(TApplication& app, const Variant& value) {
  // This has to come before the string case: "" is a string too, and would otherwise reach SetBase
  // as a base name.
  if (IsNone(value)) {
    app.SetBaseApp({});
    return;
  }
  if (value.IsString()) {
    app.SetBase(V2Str(value));
    return;
  }
  // An application object is linked as the object itself, while a class further down is only
  // turned into a name for SetBase.
  if (auto* native = TTypeHelper::VariantAsObject<TApplication>(value)) {
    app.SetBaseApp(RefPtr<IApplication>(native));
    return;
  }
  if (auto* cls = TTypeHelper::VariantAsObject<Tv8JsObject>(value)) {
    const std::string name = AppClassDeclaredName(*cls);
    // A class without a name falls through to the error below, like a value of an unsuitable kind,
    // and the application keeps its base.
    if (!name.empty()) {
      app.SetBase(name);
      return;
    }
  }
  throw EClientError(kAppBaseMessage);
}

Variant AppIconName(TApplication& app) {
  RefPtr<IIcon> icon = app.GetIcon();
  return icon ? Variant(icon->Name()) : Variant();
}

void SetAppIcon(TApplication& app, const Variant& value) {
  RefPtr<IIcon> icon;
  std::string name;
  // Both results are collected in locals and the error is raised before SetIcon, so an unusable
  // value leaves the present icon in place.
  if (!IconFromScriptValue(app.ClientSession(), value, icon, name))
    throw EClientError(kAppIconMessage);
  app.SetIcon(std::move(icon), name);
}

bool AppIsSingleInstance(TApplication& app) {
  return (app.GetFlags() & kSingleInstanceFlag) != 0;
}

void SetAppIsSingleInstance(TApplication& app, bool value) {
  const std::int32_t flags = app.GetFlags();
  // Flags 0x13 become 0x03 when switched off (0x13 & ~0x10), and 0x03 becomes 0x13 when switched
  // on. Setting the state it already has writes the same flags again.
  app.SetFlags(value ? (flags | kSingleInstanceFlag) : (flags & ~kSingleInstanceFlag));
}

Variant SetAppHandler(TApplication& app, TAppEvent event, const Variant& handler) {
  // The conversion gives null for a value that is no function, and that null is passed on as the
  // handler. The counted reference is then moved into the one method the event selects.
  RefPtr<Tv8Callable> function(TTypeHelper::VariantAsObject<Tv8Callable>(handler));
  switch (event) {
    case TAppEvent::KeyDown:
      return app.KeyDown(std::move(function));
    case TAppEvent::Activate:
      return app.Activate(std::move(function));
    case TAppEvent::Close:
      return app.Close(std::move(function));
    case TAppEvent::Click:
      return app.Click(std::move(function));
    case TAppEvent::DoubleClick:
      return app.DblClick(std::move(function));
    case TAppEvent::ContextMenu:
      return app.ContextMenu(std::move(function));
  }
  // Reached only by an event value outside the cases above. With no default label, a compiler can
  // warn when a new TAppEvent member has no case here.
  return {};
}

// The resolver sits in a cell shared by both callbacks and the catch block below. Whoever comes
// first swaps it for an empty reference, and later comers find nothing to settle.
RefPtr<Tv8Promise> CloseAppAsPromise(Tv8Context& context, TApplication& app) {
  RefPtr<Tv8PromiseResolver> resolver = context.NewPromiseResolver();
  // Taken before closing starts, because a callback may settle and empty the cell while Close is
  // still running.
  RefPtr<Tv8Promise> promise = resolver->GetPromise();
  // Each callback settles once; the first to run releases the resolver.
  auto settle = std::make_shared<RefPtr<Tv8PromiseResolver>>(resolver);
  auto resolve = [settle](bool closed) {
    if (RefPtr<Tv8PromiseResolver> pending = std::exchange(*settle, {})) pending->Resolve(closed);
  };
  try {
    // The callbacks own the cell through their copies of the lambda, so they stay usable if they
    // run after this function has returned.
    app.Close([resolve] { resolve(true); }, [resolve] { resolve(false); });
  } catch (const std::exception& e) {
    // If a callback has already settled the promise and Close raises afterwards, the cell is empty
    // and the error does not override the result.
    if (RefPtr<Tv8PromiseResolver> pending = std::exchange(*settle, {})) pending->Reject(e.what());
  }
  return promise;
}

RefPtr<TApplications> NewScriptApplications(Tv8Context& context) {
  TSession& session = ClientSessionOf(context.Session());
  IDataClass* appClass = session.GetAppDataClass();
  // Checked before the list is built, since the list takes this class as its data class.
  Assert(appClass != nullptr,
         "Cannot create SYS$APP record object because Data Class cannot be found. Data Class "
         "index is incorect. Please, check JavaScript generation.!");
  return New<TApplications>(&session, appClass);
}

std::string RunAppOnServer(TSessionBase* session, const std::string& id, const std::string& name,
                           const std::string& appArgs, bool wait) {
  std::string result;
  // AppRun writes its text through the pointer. The result starts empty, so a run that writes
  // nothing answers an empty text.
  ClientSessionOf(session).op()->AppRun(id, name, appArgs, "", wait, &result, nullptr);
  return result;
}

void ResetServerAppRunners(TSessionBase* session) { ClientSessionOf(session).op()->ResetAppRunners(); }

}  // namespace orv
