// The registration chains of document files.
#include "client/api/pending_classes.h"
#include "client/api/script_api_chains.h"

namespace orv {

void AddDocumentChains(TScriptChains& chains) {
  AddChain<pending::TDocumentFile>(chains, "DocumentFile");
  AddChain<pending::TDocumentFiles>(chains, "DocumentFiles");
}

}  // namespace orv
