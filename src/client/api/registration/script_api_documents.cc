// The registration chains of document files.
#include "client/api/classes/document_file_signing_js.h"
#include "client/api/registration/script_api_chains.h"
#include "client/documents/files.h"

namespace orv {

namespace {

// Signing and conversion of a file.
void DocumentFileSigningBodies(TScriptChain<TDocumentFile>& chain) {
  using S = TDocumentFileSigningJS;
  chain.Method<RefPtr<Tv8Promise>, Variant>("signAsync", S::_sign)
      .Method<void, std::string, std::string>("convert", S::_convert);
}

}  // namespace

void AddDocumentChains(TScriptChains& chains) {
  AddChain<TDocumentFile>(chains, "DocumentFile", DocumentFileSigningBodies);
  AddChain<TDocumentFiles>(chains, "DocumentFiles");
}

}  // namespace orv
