/*
 * Carries one server operation from its parameters to the tables of its reply. The constructor
 * ties a request and a response to the connection's socket; the caller adds parameters, calls Post
 * once they are complete, and only then reads results or attachments. Values the server could not
 * take raise EClientError while the request is still being built, so nothing has been sent at that
 * point. The exchange keeps a reference to the connection, which must outlive it.
 */
#include "communication/session_exchange.h"

#include <cmath>

#include "common/data/data.h"
#include "common/exceptions.h"
#include "common/interfaces.h"
#include "common/variant_utils.h"

namespace orv {
namespace {

// A record's values that the server would refuse or keep as something else
// are refused before the request goes, naming the field: NaN (the server
// keeps no such number and would store nothing), and a text that alone is
// larger than a request may be.
void CheckFieldsSendable(IParameters& fields, const std::string& className) {
  const std::string of = className.empty() ? std::string() : " of " + className;
  const std::int64_t frameLimit = TransferLimits().MaxRequestFrameBytes;
  for (std::int32_t i = 0; i < fields.Count(); ++i) {
    RefPtr<IParameter> field = fields.Get(i);
    const Variant& value = field->GetPValue();
    const TVarType type = value.VarType();
    // The type is tested first, so only floating-point values are converted; infinities pass this
    // check.
    if ((type == varDouble || type == varSingle) && std::isnan(value.ToDouble()))
      throw EClientError("TClientSession", "CheckFieldsSendable", -1, TErrorSeverity::esError,
                         "The field %s%s holds NaN (not a number), which the server cannot "
                         "store.",
                         {field->GetName(), of});
    // Each text is measured alone and may be exactly as long as the limit; fields that are too
    // large only in sum are not caught here.
    if (value.IsString() && std::ssize(value.StrRef()) > frameLimit)
      throw EClientError("TClientSession", "CheckFieldsSendable", -1, TErrorSeverity::esError,
                         "The field %s%s holds %d bytes, more than the %d bytes the server "
                         "accepts in one request (setting Limits\\MaxRequestFrameBytes); "
                         "nothing was sent.",
                         {field->GetName(), of, static_cast<std::int64_t>(value.StrRef().size()),
                          frameLimit});
  }
}

}  // namespace

TSessionExchange::TSessionExchange(TSocketClientConnection& connection, std::int32_t code,
                                   ITransaction* transaction)
    : connection_(connection),
      request_(&connection.GetTCPSocket(), connection.GetDiagnostics()),
      response_(&connection.GetTCPSocket(), connection.GetDiagnostics()) {
  request_.SetRequestID(code);
  request_.SetTransactionID(transaction ? transaction->ID() : 0);
}

void TSessionExchange::AddObject(std::string_view name, IInterface* object) {
  auto* model = dynamic_cast<IBaseInterface*>(object);
  // A null object also casts to null, so the two are told apart here: null is accepted and added
  // as a null reference, while a non-null object of a foreign type raises.
  if (object != nullptr && model == nullptr)
    throw EClientError("TClientSession", "AddObject", -1, TErrorSeverity::esError,
                       "The value of %s is not an object that can be sent", {std::string(name)});
  // The class name comes from the parameters added so far, so CLS has to be added before the
  // fields for an error to name the class; the check itself runs either way.
  if (auto* fields = dynamic_cast<IParameters*>(object); fields && name == "fields")
    CheckFieldsSendable(*fields, V2Str(request_.Params().Value("CLS", Variant())));
  request_.AddParam(name, AsVariant(model));
}

void TSessionExchange::Post() { connection_.PostRequest(request_, response_, true, true); }

std::int32_t TSessionExchange::AttachmentCount() {
  return response_.IsDataStored() ? response_.GetData()->Count() : 0;
}

// An index past the last attachment gives an empty table rather than an error, so callers need not
// test the count first. The index must not be negative.
RefPtr<IData> TSessionExchange::Table(std::int32_t index) {
  RefPtr<TData> table = New<TData>();
  if (index < AttachmentCount()) {
    TLargeData* item = response_.GetData()->Get(index);
    if (item->GetStreamSize() > 0) {
      TStream* stream = item->GetStream();
      // Rewinding lets the same attachment be loaded again by a later call, whatever position the
      // stream was left at.
      stream->SetPosition(0);
      table->LoadFromStream(*stream, dsfBinary);
    }
  }
  return RefPtr<IData>(table);
}

IDataArray TSessionExchange::Tables() {
  IDataArray tables;
  const std::int32_t count = AttachmentCount();
  tables.reserve(static_cast<std::size_t>(count));
  // An empty attachment still yields an empty table, so positions in the array match the
  // attachment indexes.
  for (std::int32_t i = 0; i < count; ++i) tables.push_back(Table(i));
  return tables;
}

// The method argument only names the calling operation in the error.
std::string ClassNameOf(IDataClass* dataClass, const char* method) {
  if (dataClass == nullptr)
    throw EClientError("TClientSession", method, -1, TErrorSeverity::esError,
                       "No data class given");
  return dataClass->GetName();
}

std::string StorageNameOf(IStorage* storage, const char* method) {
  if (storage == nullptr)
    throw EClientError("TClientSession", method, -1, TErrorSeverity::esError, "No storage given");
  return storage->GetName();
}

}  // namespace orv
