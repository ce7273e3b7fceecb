// The registration chains of the product object, the session classes, the
// operating system, paths, files, zip archives, timers and native libraries.
#include "client/api/classes/native_call_js.h"
#include "client/api/classes/runtime_js.h"
#include "client/api/registration/script_api_chains.h"
#include "client/api/registration/script_api_files.h"
#include "client/api/registration/script_api_scope.h"
#include "client/session/session.h"
#include "client/v8/js_object.h"
#include "common/environment.h"

namespace orv {

// Each AddChain call pairs the name a script class is registered under with a function that fills
// its chain. Short bodies are written in place, longer ones are named functions from other files.
// A name such as __path is part of what scripts and loaders rely on, so renaming one here breaks
// its callers.
void AddRuntimeChains(TScriptChains& chains) {
  // The module loader that every context runs first reads rootDir and calls
  // the three provisioning functions.
  AddChain<TOrvandelJS>(chains, "Orvandel", [](TScriptChain<TOrvandelJS>& chain) {
    using Descriptor = RefPtr<Tv8JsObject>;
    // Static members have no self parameter: the lambda gets the context and then the script
    // arguments in the order of the template list. The two lists must change together, or the
    // registration no longer matches the lambda.
    chain
        .StaticMethod<bool, std::string, std::string, std::string, std::string, Descriptor>(
            "downloadModule",
            [](Tv8Context& context, const std::string&, const std::string& scheme,
               const std::string& specifier, const std::string& parent,
               const Descriptor& descriptor) {
              // The first script argument is accepted but dropped. It must stay in the signature,
              // because removing it would shift the others: a call with a, b, c, d and a
              // descriptor passes on b, c, d and the descriptor.
              return TOrvandelJS::DownloadModule(context, scheme, specifier, parent,
                                                 descriptor.get());
            })
        .StaticMethod<bool, std::string, Descriptor>(
            "loadModule",
            [](Tv8Context& context, const std::string& path, const Descriptor& module) {
              // The raw pointer is borrowed: the module parameter keeps the object alive only for
              // the duration of this call.
              return TOrvandelJS::LoadModule(context, path, module.get());
            })
        .StaticMethod<bool, std::string, std::string, Descriptor>(
            "downloadDataClass",
            [](Tv8Context& context, const std::string& specifier, const std::string&,
               const Descriptor& descriptor) {
              // Here it is the second argument that is dropped, so the descriptor remains the
              // third one for callers.
              return TOrvandelJS::DownloadDataClass(context, specifier, descriptor.get());
            })
        .StaticProperty<std::string>(
            "rootDir", [](Tv8Context&) { return Environment().AppsRootDirNoTrailingDelimiter(); })
        .StaticMethod<void, Variant, Variant>(
            "logInfo", [](Tv8Context& context, const Variant& text,
                          const Variant& handler) { TOrvandelJS::Log(context, 0, text, handler); })
        .StaticMethod<void, Variant, Variant>(
            "logWarning",
            [](Tv8Context& context, const Variant& text, const Variant& handler) {
              // The three log members share one function and differ only in the level they pass: 0
              // for logInfo, 1 for logWarning and 2 for logError.
              TOrvandelJS::Log(context, 1, text, handler);
            })
        .StaticMethod<void, Variant, Variant>(
            "logError", [](Tv8Context& context, const Variant& text,
                           const Variant& handler) { TOrvandelJS::Log(context, 2, text, handler); })
        .StaticProperty<bool>(
            "jsHighPriority",
            [](Tv8Context& context) { return TOrvandelJS::JsHighPriority(context); },
            [](Tv8Context& context, const bool& value) {
              // The second lambda is what makes the property writable. rootDir above is given only
              // a getter.
              TOrvandelJS::SetJsHighPriority(context, value);
            })
        .StaticProperty<bool>(
            "safeMode", [](Tv8Context&) { return TOrvandelJS::SafeMode(); },
            [](Tv8Context&, const bool& value) { TOrvandelJS::SetSafeMode(value); })
        .StaticMethod<RefPtr<Tv8Promise>, std::string, RefPtr<Tv8JsObject>>(
            "openAI", [](Tv8Context& context, const std::string& model,
                         const RefPtr<Tv8JsObject>& messages) {
              // The script gets a promise, so the answer is awaited and not returned directly. The
              // messages object is passed on without being checked here.
              return TOrvandelJS::OpenAI(context, model, messages);
            });
  });
  AddChain<TSessionJS>(chains, "Session", [](TScriptChain<TSessionJS>& chain) {
    chain.New<std::string, std::string, std::string>(
        [](Tv8Context& context, const std::string&, V8Persistent, const std::string& system,
           const std::string& user, const std::string& password) {
          // The pointer form of dynamic_cast gives null both when the context has no session and
          // when its session is of another kind, so the single check below covers both cases
          // before the pointer is dereferenced.
          auto* current = dynamic_cast<TSession*>(context.Session());
          if (current == nullptr) throw EClientError("A Session needs a client session");
          // The new session is built from the current one plus the given system, user and
          // password, which is why a script cannot create one without a client session.
          return New<TSessionJS>(*current, system, user, password);
        });
    chain.Property<bool>("isValid", [](Tv8Context&, TSessionJS& session) {
      return session.IsValid();
    });
  });
  AddChain<TSessionContextJS>(
      chains, "SessionContext", [](TScriptChain<TSessionContextJS>& chain) {
        chain.New<RefPtr<TSessionJS>>([](Tv8Context& context, const std::string&, V8Persistent,
                                         const RefPtr<TSessionJS>& session) {
          // The argument can be an empty pointer, so it is refused before the holder is made, and
          // no SessionContext is built around a missing session.
          if (!session) throw EClientError("A SessionContext needs a Session");
          return New<TSessionContextJS>(context, session);
        });
        chain.Method<void>("close", [](Tv8Context&, TSessionContextJS& holder) { holder.Close(); });
      });
  // The next five classes take their members from named functions, which must accept a chain of
  // exactly the class given to AddChain.
  AddChain<TOSJS>(chains, "OS", AddOSBodies);
  AddChain<TPathJS>(chains, "__path", AddPathBodies);
  AddChain<TFileJS>(chains, "__file", AddFileBodies);
  AddChain<TZipJS>(chains, "Zip", AddZipBodies);
  AddChain<TTimerJS>(chains, "Timer", TimerBodies);
  AddChain<TLibraryJS>(chains, "Library", [](TScriptChain<TLibraryJS>& chain) {
    chain.New<std::string>(
        [](Tv8Context& context, const std::string&, V8Persistent, const std::string& libpath) {
          // The object comes from Load and not from New, so opening the library and reporting a
          // failure are both left to Load.
          return TLibraryJS::Load(context, libpath);
        });
    // An open array method collects all script arguments in one vector, whatever their number.
    // Nothing here looks at the count, so the helper has to deal with an empty or short list
    // itself.
    chain.MethodOpenArray<Variant, Variant>(
        "getMethod",
        [](Tv8Context& context, TLibraryJS& library, const std::vector<Variant>& rest) {
          return TLibraryJSHelper::_get_method(context, library, rest);
        });
  });
  // No constructor is registered for this class, so this chain gives scripts no way to make a
  // method object with new. Arguments of __call also arrive as one vector, since the number
  // depends on the native function.
  AddChain<TLibraryMethodJS>(chains, "LibraryMethod", [](TScriptChain<TLibraryMethodJS>& chain) {
    chain.MethodOpenArray<Variant, Variant>(
        "__call",
        [](Tv8Context& context, TLibraryMethodJS& method, const std::vector<Variant>& args) {
          return TLibraryMethodJSHelper::_call(context, method, args);
        });
  });
}

}  // namespace orv
