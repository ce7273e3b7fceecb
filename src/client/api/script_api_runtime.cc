// The registration chains of the product object, the session classes, the
// operating system, paths, files, zip archives, timers and native libraries.
#include "client/api/script_api_chains.h"
#include "client/api/wrappers_runtime.h"
#include "common/environment.h"

namespace orv {

void AddRuntimeChains(TScriptChains& chains) {
  // The module loader that every context runs first reads rootDir.
  AddChain<TOrvandelJS>(chains, "Orvandel", [](TScriptChain<TOrvandelJS>& chain) {
    chain.StaticProperty<std::string>(
        "rootDir", [](Tv8Context&) { return Environment().AppsRootDirNoTrailingDelimiter(); });
  });
  AddChain<TSessionJS>(chains, "Session");
  AddChain<TSessionContextJS>(chains, "SessionContext");
  AddChain<TOSJS>(chains, "OS");
  AddChain<TPathJS>(chains, "__path");
  AddChain<TFileJS>(chains, "__file");
  AddChain<TZipJS>(chains, "Zip");
  AddChain<TTimerJS>(chains, "Timer");
  AddChain<TLibraryJS>(chains, "Library");
  AddChain<TLibraryMethodJS>(chains, "LibraryMethod");
}

}  // namespace orv
