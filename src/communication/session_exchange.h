#pragma once
// One exchange of a server operation, in its long form: a request with its
// code, transaction id, keys and attachments, posted with the request lock
// and with reconnect-and-retry, and the reply with its keys and attachments.
//
//   TSessionExchange exchange(session.Connection(), kRecordsRead, transaction);
//   exchange.Add("CLS", ClassNameOf(dataClass, "RecordsRead"));
//   exchange.Post();
//   IDataArray tables = exchange.Tables();
//
// Both messages live as long as the exchange, so replies kept in temporary
// files are deleted when it goes, on every path out.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/data/parameters.h"
#include "common/session_interface.h"
#include "communication/socket_client_connection.h"
#include "communication/socket_request.h"

namespace orv {

class TSessionExchange {
 public:
  // The transaction, when given, supplies the request's transaction id;
  // without one the request carries 0.
  TSessionExchange(TSocketClientConnection& connection, std::int32_t code,
                   ITransaction* transaction = nullptr);
  TSessionExchange(const TSessionExchange&) = delete;
  TSessionExchange& operator=(const TSessionExchange&) = delete;

  TSocketRequest& Request() { return request_; }
  TSocketResponse& Response() { return response_; }

  void Add(std::string_view name, const Variant& value) { request_.AddParam(name, value); }
  // An object of the model (a parameter list, condition, sorting, change
  // log, lock list or manifest) that the frame writer writes as a nested
  // object. EClientError when the object is not one of the model's.
  void AddObject(std::string_view name, IInterface* object);

  void Post();

  // A reply key that must be there ("Mandatory parameter %s is missing").
  Variant Result(std::string_view name) { return response_.Result(name); }
  Variant Result(std::string_view name, const Variant& default_) {
    return response_.Result(name, default_);
  }
  bool HasResult(std::string_view name) { return response_.Results().Exists(name); }

  // The number of attachments of the reply.
  std::int32_t AttachmentCount();
  // A new table, loaded from the attachment at the index when the reply has
  // it and it is not empty; otherwise the table stays empty.
  RefPtr<IData> Table(std::int32_t index = 0);
  // One table per attachment of the reply, in order.
  IDataArray Tables();

 private:
  TSocketClientConnection& connection_;
  TSocketRequest request_;
  TSocketResponse response_;
};

// The name a data class or storage travels under. Operations that need one
// report a missing one as the caller's error, before anything is sent.
std::string ClassNameOf(IDataClass* dataClass, const char* method);
std::string StorageNameOf(IStorage* storage, const char* method);

}  // namespace orv
