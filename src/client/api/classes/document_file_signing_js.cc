/*
 * Starts signing and conversion of a document file for scripts and settles how their outcome gets
 * back. Signing hands the file two callbacks that share one closure holding the promise's
 * resolver; the callback that runs first takes the resolver out and settles the promise.
 * Conversion has no promise, so its later errors go to the session.
 */
#include "client/api/classes/document_file_signing_js.h"

#include <utility>

#include "client/documents/files.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/script_value_text.h"
#include "client/v8/type_helper.h"

namespace orv {

// ---------------------------------------------------------------------------
// TDocumentFilePromiseClosure

TDocumentFilePromiseClosure::TDocumentFilePromiseClosure(Tv8Context& context)
    : fResolver(context.NewPromiseResolver()), fPromise(fResolver->GetPromise()) {}

TSuccessCallback<void> TDocumentFilePromiseClosure::OnSuccess() {
  RefPtr<TDocumentFilePromiseClosure> self(this);
  // The captured reference keeps the closure and its resolver alive after `_sign` has returned,
  // for as long as the operation holds the callback.
  return [self] {
    // The exchange empties the shared field before resolving, so a second callback finds no
    // resolver and does nothing.
    if (RefPtr<Tv8PromiseResolver> resolver = std::exchange(self->fResolver, {}))
      resolver->Resolve(Variant());
  };
}

TErrorCallback TDocumentFilePromiseClosure::OnError() {
  RefPtr<TDocumentFilePromiseClosure> self(this);
  return [self](TErrorData* error) {
    // A null error still rejects, with an empty message, so the promise does not stay pending.
    self->Reject(error != nullptr ? BridgeText(error->_error) : std::string());
  };
}

void TDocumentFilePromiseClosure::Reject(const std::string& message) {
  if (RefPtr<Tv8PromiseResolver> resolver = std::exchange(fResolver, {})) resolver->Reject(message);
}

// ---------------------------------------------------------------------------
// TDocumentFileSigningJS

namespace {

constexpr const char* kCertificateClass = "SYS$CERT";

// The certificate record a script hands to signAsync; anything else would
// reach the signer as no certificate at all.
TDataRecord* CertificateOf(const Variant& certificate) {
  TDataRecord* record = TTypeHelper::VariantAsObject<TDataRecord>(certificate);
  if (record != nullptr && record->DataClass() != nullptr &&
      record->DataClass()->GetName() == kCertificateClass)
    return record;
  // A record of another class is described by that class's script name; a record without a class,
  // or a value that is no record, by the value's own text.
  const std::string given = record != nullptr && record->DataClass() != nullptr
                                ? "a record of " + record->DataClass()->GetJSName()
                                : ScriptValueText(certificate);
  throw EClientError("DocumentFile.signAsync needs a certificate record (of " +
                     std::string(kCertificateClass) + ") as its argument, not " + given);
}

}  // namespace

RefPtr<Tv8Promise> TDocumentFileSigningJS::_sign(Tv8Context& context, TDocumentFile& file,
                                                 const Variant& certificate) {
  RefPtr<TDocumentFilePromiseClosure> closure = New<TDocumentFilePromiseClosure>(context);
  RefPtr<Tv8Promise> promise = closure->Promise();
  try {
    // The certificate is checked inside the try, so an `Exception` from the check or from `Sign`
    // reaches the script as a rejected promise.
    file.Sign(CertificateOf(certificate), closure->OnSuccess(), closure->OnError());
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
  // Nothing is caught here: with no promise to reject, a start failure has to reach the caller.
  file.Convert(toFormat, outputPath, {}, std::move(report));
}

}  // namespace orv
