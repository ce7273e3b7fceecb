// The registration chains of management, storages and generators.
#include "client/api/pending_classes.h"
#include "client/api/script_api_chains.h"
#include "client/api/wrappers_runtime.h"

namespace orv {

void AddManagementChains(TScriptChains& chains) {
  AddChain<TManagementJS>(chains, "Management");
  AddChain<pending::TDataClassStorages>(chains, "Storages");
  AddChain<pending::TSystemGenerator>(chains, "Generator");
  AddChain<pending::TSystemGenerators>(chains, "Generators");
  AddChain<pending::TDataClassStorage>(chains, "Storage");
  AddChain<pending::TDataStorage>(chains, "DataStorage");
  AddChain<pending::TFileStorage>(chains, "FileStorage");
}

}  // namespace orv
