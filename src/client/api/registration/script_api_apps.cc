// The registration chains of applications, commands and object localization.
#include "client/api/registration/script_api_chains.h"
#include "client/api/registration/script_api_scope.h"
#include "client/api/classes/apps_js.h"
#include "client/api/classes/runtime_js.h"
#include "client/api/classes/storages_js.h"
#include "client/apps/application.h"
#include "client/apps/application_arguments.h"
#include "client/apps/command.h"
#include "client/records/grantees.h"
#include "client/ui/ui_view.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "client/v8/value_slot.h"
#include "common/exceptions.h"
#include "rtl/format.h"

namespace orv {

namespace {

using App = RefPtr<TApplication>;
using Args = RefPtr<TApplicationArguments>;

// Null comes back both for a null interface and for an implementation that is not a TApplication,
// so a caller that uses the result must test it, as the base getter does. The result holds its own
// reference and does not depend on the argument staying alive.
App AsApplication(const RefPtr<IApplication>& app) {
  return App(dynamic_cast<TApplication*>(app.get()));
}

void AppBodies(TScriptChain<TApplication>& chain) {
  // The script class being constructed names the instance (new.target);
  // the arguments are the script class's business (this.args).
  chain.NewOpenArray<Variant>([](Tv8Context& context, const std::string& className, V8Persistent,
                                 const std::vector<Variant>&) {
    return TApplicationScriptNew(context.Session(), className);
  });
  // The native call answers an interface, so the new instance is cast back to the class that the
  // script wrapper is registered for. The asynchronous form below hands on the native promise as
  // it is.
  chain.Method<App, Args>("newInstance", [](Tv8Context&, TApplication& app, const Args& args) {
    return AsApplication(app.NewAppInstance(args.get()));
  });
  chain.Method<RefPtr<Tv8Promise>, Args>("newInstanceAsync",
                                        [](Tv8Context&, TApplication& app, const Args& args) {
                                          return app.NewAppInstanceAsync(args.get());
                                        });
  chain.Property<std::string>("id", [](Tv8Context&, TApplication& app) { return app.GetID(); });
  chain.Property<RefPtr<TGrantee>>("creator", [](Tv8Context&, TApplication& app) {
    return RefPtr<TGrantee>(app.Creator());
  });
  chain.Property<TDateTime>("createdOn",
                            [](Tv8Context&, TApplication& app) { return app.CreationDate(); });
  chain.Property<RefPtr<TGrantee>>("modifier", [](Tv8Context&, TApplication& app) {
    return RefPtr<TGrantee>(app.Modifier());
  });
  chain.Property<TDateTime>("modifiedOn",
                            [](Tv8Context&, TApplication& app) { return app.ModificationDate(); });
  chain.Property<RefPtr<TGrantee>>(
      "owner", [](Tv8Context&, TApplication& app) { return RefPtr<TGrantee>(app.Owner()); },
      [](Tv8Context&, TApplication& app, const RefPtr<TGrantee>& owner) {
        app.SetOwner(owner.get());
      });
  chain.Property<std::string>(
      "name", [](Tv8Context&, TApplication& app) { return app.GetName(); },
      [](Tv8Context&, TApplication& app, const std::string& name) { app.SetName(name); });
  chain.Property<std::string>("className",
                              [](Tv8Context&, TApplication& app) { return app.GetAppClassName(); });
  chain.Property<std::string>(
      "label", [](Tv8Context&, TApplication& app) { return app.GetLabel(); },
      [](Tv8Context&, TApplication& app, const std::string& label) { app.SetLabel(label); });
  chain.Property<Variant>(
      "icon", [](Tv8Context&, TApplication& app) { return AppIconName(app); },
      [](Tv8Context&, TApplication& app, const Variant& icon) { SetAppIcon(app, icon); });
  chain.Property<Variant>(
      "base",
      [](Tv8Context&, TApplication& app) {
        // An application without a base, or with one that is not a TApplication, gives the empty
        // variant. Otherwise the variant holds the application through its IInvokable interface;
        // the cast fixes which of its bases is used for that.
        App base = AsApplication(app.GetBaseApp());
        return base ? Variant::FromInterface(
                          RefPtr<IInterface>(static_cast<IInvokable*>(base.get())))
                    : Variant();
      },
      [](Tv8Context&, TApplication& app, const Variant& base) { SetAppBase(app, base); });
  chain.Property<bool>(
      "isSingleInstance", [](Tv8Context&, TApplication& app) { return AppIsSingleInstance(app); },
      [](Tv8Context&, TApplication& app, const bool& on) { SetAppIsSingleInstance(app, on); });
  chain.Property<RefPtr<TApplications>>("children", [](Tv8Context&, TApplication& app) {
    return RefPtr<TApplications>(app.Children());
  });
  chain.Property<std::string>("path", [](Tv8Context&, TApplication& app) { return app.CacheDir(); });
  chain.Property<std::vector<Variant>>("views", [](Tv8Context&, TApplication& app) {
    // The array is built anew on each read, so a script that changes it does not change the views
    // of the application.
    std::vector<Variant> views;
    for (const RefPtr<TUIView>& view : app.TopmostViews())
      views.push_back(Variant::FromObject(view.get()));
    return views;
  });
  chain.StaticProperty<RefPtr<TDataRecordsArray>>("__instances", [](Tv8Context& context) {
    // This is a new list on each read, filled with the instances the session has at that moment.
    // When the session of the context is not a TSession the list stays empty, and the script still
    // gets a list, not null.
    RefPtr<TDataRecordsArray> instances = New<TDataRecordsArray>();
    if (auto* session = dynamic_cast<TSession*>(context.Session()))
      for (const RefPtr<IApplication>& instance : session->ApplicationInstances())
        instances->Append(dynamic_cast<TApplication*>(instance.get()));
    return instances;
  });
  chain.StaticMethod<std::string, std::string, std::string, std::string, bool>(
      "__runOnServer", [](Tv8Context& context, const std::string& id, const std::string& name,
                          const std::string& appArgs, const bool& wait) {
        return RunAppOnServer(context.Session(), id, name, appArgs, wait);
      });
  // The session is the one current at the call; only the request waits on
  // a worker.
  chain.StaticMethod<TAsyncWork<std::string>, std::string, std::string, std::string, bool>(
      "__runOnServerAsync", [](Tv8Context& context, const std::string& id, const std::string& name,
                               const std::string& appArgs, const bool& wait) {
        // The parameters are references that hold only for this call, while the work runs later,
        // so the lambda copies the texts and the flag. The session is also taken here, since the
        // context must not be asked for it from the worker.
        return TAsyncWork<std::string>{[session = context.Session(), id, name, appArgs, wait] {
          return RunAppOnServer(session, id, name, appArgs, wait);
        }};
      });
  chain.StaticMethod<void>("resetServerAppRunners", [](Tv8Context& context) {
    ResetServerAppRunners(context.Session());
  });
  // The two message methods do nothing by themselves. They make the names callable on every
  // application, and a script class that extends this one can define its own method of the same
  // name, which the prototype chain then finds first.
  chain.Method<void, std::string>("onServerMessage",
                                  [](Tv8Context&, TApplication&, const std::string&) {});
  chain.Method<void, std::string>("onNotification",
                                  [](Tv8Context&, TApplication&, const std::string&) {});
  chain.Method<Variant, std::string, Variant>(
      "event", [](Tv8Context&, TApplication& app, const std::string& name, const Variant& handler) {
        // The handler is held by a reference of its own from here on, and that reference is moved
        // into the call, so the function cannot be released in between.
        RefPtr<Tv8Callable> function(TTypeHelper::VariantAsObject<Tv8Callable>(handler));
        return app.Event(name, std::move(function));
      });
  chain.Method<Variant, Variant>(
      "activate", [](Tv8Context&, TApplication& app, const Variant& handler) -> Variant {
        // One name serves two uses: app.activate(fn) sets the handler and answers what
        // SetAppHandler returns, while app.activate() activates the application and answers the
        // empty value. Only the empty variant counts as no handler.
        if (!handler.IsEmpty()) return SetAppHandler(app, TAppEvent::Activate, handler);
        app.Activate(static_cast<Tv8Object*>(&app), nullptr, nullptr);
        return {};
      });
  chain.Method<Variant, Variant>(
      "close", [](Tv8Context& context, TApplication& app, const Variant& handler) -> Variant {
        // The argument decides as in activate: with a handler nothing is closed, and the call only
        // sets it. Without one the application is closed and the script gets a promise.
        if (!handler.IsEmpty()) return SetAppHandler(app, TAppEvent::Close, handler);
        RefPtr<Tv8Promise> promise = CloseAppAsPromise(context, app);
        // The explicit varJsPromise type marks the interface as a promise; without it the variant
        // would hold just an interface.
        return Variant::FromInterface(RefPtr<IInterface>(static_cast<IInvokable*>(promise.get())),
                                      varJsPromise);
      });
  // Without a handler the mouse clicks remove theirs and answer nothing;
  // the others answer the handler removed.
  auto handler = [&chain](std::string_view name, TAppEvent event, bool answerRemoved) {
    // The event and the flag are copied into the method body, which outlives this helper. The
    // chain is captured by reference only in the helper itself, which is used while the chain
    // still exists.
    chain.Method<Variant, Variant>(name, [event, answerRemoved](Tv8Context&, TApplication& app,
                                                                const Variant& function) {
      // The call is made for an empty argument too, because that is how a handler gets removed. So
      // click() removes the handler and answers the empty value, contextMenu() removes it and
      // answers it, and click(fn) answers whatever SetAppHandler returned.
      Variant previous = SetAppHandler(app, event, function);
      return function.IsEmpty() && !answerRemoved ? Variant() : previous;
    });
  };
  handler("click", TAppEvent::Click, false);
  // Both names pass the same event, so they address the same handler: one set through dblClick is
  // the one that doubleClick() removes.
  handler("dblClick", TAppEvent::DoubleClick, false);
  handler("doubleClick", TAppEvent::DoubleClick, false);
  handler("contextMenu", TAppEvent::ContextMenu, true);
  handler("keyDown", TAppEvent::KeyDown, true);
  // Each read makes a new storage object from the name the application has at that moment. After
  // the name changes, later reads are made with the new name, while an object read earlier was
  // made with the old one. The session storage below works the same way.
  chain.Property<RefPtr<TLocalStorageJS>>("localStorage", [](Tv8Context&, TApplication& app) {
    return New<TLocalStorageJS>(app.GetName());
  });
  chain.Property<RefPtr<TSessionStorageJS>>("sessionStorage", [](Tv8Context&, TApplication& app) {
    return New<TSessionStorageJS>(app.GetName());
  });
}

void AppsBodies(TScriptChain<TApplications>& chain) {
  chain.New<>([](Tv8Context& context, const std::string&, V8Persistent) {
    return NewScriptApplications(context);
  });
  // The four functions read, assign, count and delete. The null ones leave the list without
  // assignment and deletion by index, so scripts can only read it this way.
  chain.Indexed<App>(
      [](Tv8Context&, TApplications& apps, std::int32_t index) {
        // With two applications the indexes 0 and 1 give one each, while -1 and 2 give a null
        // application and raise nothing.
        return index < 0 || index >= apps.Count() ? App() : App(apps.Get(index));
      },
      nullptr, [](Tv8Context&, TApplications& apps) { return apps.Count(); }, nullptr);
}

// An argument whose name or value would not arrive as the script gave it
// (a symbol as the empty text, a lone surrogate as U+FFFD, a BigInt beyond
// 64 bits as its low bits) is refused naming it, as the settings stores
// refuse such keys and values: kept, it would read back as another.
void RefuseLostArgument(Tv8Context& context, const std::string& name, const Variant& value) {
  // The name is checked before the value. The message quotes the text kept in the loss record,
  // because the name parameter may already be the altered form.
  if (const TScriptValueLoss* loss = context.AccessedNameLoss()) {
    throw EClientError(Format("AppArguments cannot take the argument name \"%s\": %s",
                              {loss->text, loss->why}));
  }
  // The date-time that stands for no date reads back as null, as it does
  // from the session's store.
  if (HoldsNoDateInstant(value)) {
    // The check above holds for a single date and for an array with such a date in it. Deref looks
    // through a reference variant, so a referenced date is still reported as a date and not as an
    // array.
    const bool date = value.Deref().VarType() == varDate;
    throw EClientError(Format("AppArguments cannot keep the %s value of the argument \"%s\": %s",
                              {std::string(date ? "Date" : "array"), name,
                               std::string(date ? kNoDateInstant : kNoDateInArray)}));
  }
  // The context holds the losses of the access in progress, so this function has to be called from
  // the setter itself, before another access can replace them. A null pointer means that the value
  // arrived whole.
  const TScriptValueLoss* loss = context.AssignedValueLoss();
  if (loss == nullptr) return;
  throw EClientError(Format("AppArguments cannot keep the %s value of the argument \"%s\": %s",
                            {loss->type, name,
                             loss->type == "symbol" ? "a symbol has no value an argument can keep"
                                                    : loss->why}));
}

}  // namespace

// The order of these calls does not set the order in which the chains run, as the export takes
// that from ScriptChainOrder. A second template argument names the parent class.
void AddApplicationChains(TScriptChains& chains) {
  AddChain<TApplication, TDataRecord>(chains, "__app", AppBodies);
  AddChain<TApplications, TDataRecords>(chains, "__apps", AppsBodies);
  AddChain<TCommand>(chains, "Command", CommandBodies);
  AddChain<TApplicationArguments>(
      chains, "AppArguments", [](TScriptChain<TApplicationArguments>& chain) {
        chain
            .New<>([](Tv8Context& ctx, const std::string&, V8Persistent) {
              return New<TApplicationArguments>(ctx.Session());
            })
            .Named<Variant>(
                [](Tv8Context&, TApplicationArguments& args, const std::string& name) {
                  return args.Value(name);
                },
                [](Tv8Context& context, TApplicationArguments& args, const std::string& name,
                   const Variant& value) {
                  // This must come before the store: it raises, and so a refused assignment leaves
                  // the argument as it was.
                  RefuseLostArgument(context, name, value);
                  args.Value(name, value);
                },
                [](Tv8Context&, TApplicationArguments& args) {
                  args.Names();  // merges a pending file first
                  return args.NameList();
                });
      });
  AddChain<TObjectLocalizationJS>(
      chains, "ObjectLocalization", [](TScriptChain<TObjectLocalizationJS>& chain) {
        chain
            .New<std::string>([](Tv8Context& ctx, const std::string&, V8Persistent,
                                 const std::string& name) {
              return New<TObjectLocalizationJS>(ctx, name);
            })
            .Method<std::string, std::string>(
                "__", [](Tv8Context&, TObjectLocalizationJS& texts, const std::string& id) {
                  return texts.Text(id);
                });
      });
}

}  // namespace orv
