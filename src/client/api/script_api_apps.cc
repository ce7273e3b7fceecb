// The registration chains of applications, commands and object localization.
#include "client/api/pending_classes.h"
#include "client/api/script_api_chains.h"
#include "client/api/wrappers_runtime.h"

namespace orv {

void AddApplicationChains(TScriptChains& chains) {
  AddChain<pending::TApplication, pending::TDataRecord>(chains, "__app");
  AddChain<pending::TApplications, pending::TDataRecords>(chains, "__apps");
  AddChain<pending::TCommand>(chains, "Command");
  AddChain<pending::TApplicationArguments>(chains, "AppArguments");
  AddChain<TObjectLocalizationJS>(chains, "ObjectLocalization");
}

}  // namespace orv
