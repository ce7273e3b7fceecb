#include "client/api/classes/document_file_signing_js.h"

#include <utility>

#include "client/documents/files.h"
#include "client/records/data_record.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/type_helper.h"

namespace orv {

// ---------------------------------------------------------------------------
// TDocumentFilePromiseClosure

TDocumentFilePromiseClosure::TDocumentFilePromiseClosure(Tv8Context& context)
    : fResolver(context.NewPromiseResolver()), fPromise(fResolver->GetPromise()) {}

TSuccessCallback<void> TDocumentFilePromiseClosure::OnSuccess() {
  RefPtr<TDocumentFilePromiseClosure> self(this);
  return [self] {
    if (RefPtr<Tv8PromiseResolver> resolver = std::exchange(self->fResolver, {}))
      resolver->Resolve(Variant());
  };
}

TErrorCallback TDocumentFilePromiseClosure::OnError() {
  RefPtr<TDocumentFilePromiseClosure> self(this);
  return [self](TErrorData* error) {
    self->Reject(error != nullptr ? BridgeText(error->_error) : std::string());
  };
}

void TDocumentFilePromiseClosure::Reject(const std::string& message) {
  if (RefPtr<Tv8PromiseResolver> resolver = std::exchange(fResolver, {})) resolver->Reject(message);
}

// ---------------------------------------------------------------------------
// TDocumentFileSigningJS

RefPtr<Tv8Promise> TDocumentFileSigningJS::_sign(Tv8Context& context, TDocumentFile& file,
                                                 const Variant& certificate) {
  RefPtr<TDocumentFilePromiseClosure> closure = New<TDocumentFilePromiseClosure>(context);
  RefPtr<Tv8Promise> promise = closure->Promise();
  try {
    file.Sign(TTypeHelper::VariantAsObject<TDataRecord>(certificate), closure->OnSuccess(),
              closure->OnError());
  } catch (const Exception& e) {
    closure->Reject(e.what());
  }
  return promise;
}

void TDocumentFileSigningJS::_convert(Tv8Context& context, TDocumentFile& file,
                                      const std::string& toFormat, const std::string& outputPath) {
  // The script hears of nothing once the conversion runs; a failure then is
  // not lost but reported like any other error of the session.
  auto* session = dynamic_cast<TSession*>(context.Session());
  TErrorCallback report = [session](TErrorData* error) {
    if (session != nullptr) session->Error(error);
  };
  file.Convert(toFormat, outputPath, {}, std::move(report));
}

}  // namespace orv
