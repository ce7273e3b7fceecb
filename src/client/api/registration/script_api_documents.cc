// The registration chains of document files.
#include "client/api/registration/script_api_chains.h"
#include "client/documents/files.h"

namespace orv {

void AddDocumentChains(TScriptChains& chains) {
  AddChain<TDocumentFile>(chains, "DocumentFile");
  AddChain<TDocumentFiles>(chains, "DocumentFiles");
}

}  // namespace orv
