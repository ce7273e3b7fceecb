// The registration chains of applications, commands and object localization.
#include "client/api/pending_classes.h"
#include "client/api/script_api_chains.h"
#include "client/api/wrappers_runtime.h"
#include "client/apps/application.h"
#include "client/apps/application_arguments.h"
#include "client/v8/context.h"

namespace orv {

// Adds five chains. Those given just a name take no bodies here, while AppArguments and
// ObjectLocalization pass a function that attaches constructors and members to the chain it
// receives.
void AddApplicationChains(TScriptChains& chains) {
  // The constructor is still a placeholder (see TApplicationScriptNew for
  // the body it gets).
  AddChain<TApplication, TDataRecord>(chains, "__app");
  AddChain<TApplications, TDataRecords>(chains, "__apps");
  AddChain<pending::TCommand>(chains, "Command");
  AddChain<TApplicationArguments>(
      chains, "AppArguments", [](TScriptChain<TApplicationArguments>& chain) {
        // The script constructor takes no arguments; the object is tied to the session of the
        // calling context. Named members then make each argument readable and writable as a
        // property, with a third function listing the names.
        chain
            .New<>([](Tv8Context& ctx, const std::string&, V8Persistent) {
              return New<TApplicationArguments>(ctx.Session());
            })
            .Named<Variant>(
                [](Tv8Context&, TApplicationArguments& args, const std::string& name) {
                  return args.Value(name);
                },
                [](Tv8Context&, TApplicationArguments& args, const std::string& name,
                   const Variant& value) { args.Value(name, value); },
                [](Tv8Context&, TApplicationArguments& args) {
                  // The result is dropped on purpose: the call is made for its merging, and
                  // NameList() read without it could lack the names from that file.
                  args.Names();  // merges a pending file first
                  return args.NameList();
                });
      });
  AddChain<TObjectLocalizationJS>(
      chains, "ObjectLocalization", [](TScriptChain<TObjectLocalizationJS>& chain) {
        // The single string argument is passed on together with the context, and the `__` method
        // then looks up texts by id on that object.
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
