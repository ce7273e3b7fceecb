#pragma once
// The messages exchanged with the server after the handshake, their
// attachments, and the table that names every request on the wire.
//
// A message is one JSON frame (a signed 32-bit big-endian length, then the
// UTF-8 text) followed by one frame per element of the JSON's "data" array,
// in that order. The client sends requests and reads replies; the classes
// serve both directions.
//
//   TSocketRequest request(&transport);
//   request.SetRequest("/record/edit");
//   request.AddParam("ID", id);
//   request.GetData()->Add(&stream, false, false, {}, {}, {}, false, "");
//   request.Send();
//   TSocketResponse response(&transport);
//   response.Receive(300000);
//   Variant changed = response.Result("changed", false);
//
// A message that fails half-way (a frame that breaks off, a reply that is not
// JSON, a cap exceeded) leaves the connection out of step with the server:
// Send and Receive then close the transport, so that the next request
// reconnects instead of reading the rest of this one as its reply.
//
// Received attachments up to SwitchSize bytes are kept in memory, larger ones
// in a temporary file in the environment's TemporaryDir that is deleted with
// its item.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/exceptions.h"
#include "common/file_transfer.h"
#include "common/limit_settings.h"
#include "common/data/parameters.h"
#include "common/persistent.h"
#include "common/property_table.h"
#include "communication/wire_transport.h"
#include "rtl/object.h"
#include "rtl/stream.h"
#include "rtl/variant.h"

namespace orv {

// ---------------------------------------------------------------------------
// The request table

enum TRequestMappingOption : std::uint8_t { rmoDecodeBodyToParams };
ORV_ENUM_NAMES(TRequestMappingOption, rmoDecodeBodyToParams)
using TRequestMappingOptions = TEnumSet<TRequestMappingOption>;

// One request: its code inside the program and the path sent on the wire.
// ReadsOnly marks requests that change nothing on the server: only those may
// be sent again on a new connection after the old one broke while their
// reply was awaited (the server may already have carried out the others).
struct TRequestMapping {
  std::int32_t ID;
  std::string_view Name;
  TRequestMappingOptions Options;
  bool ReadsOnly = false;
};

// Every request this program knows, in a fixed order (socket_request_table.cc).
std::span<const TRequestMapping> RequestTable();

// Lookups over a request table, both ways. Paths compare exactly.
class TRequestMappings {
 public:
  // Raises EListError "Duplicates not allowed" when two rows share a code or
  // a path.
  explicit TRequestMappings(std::span<const TRequestMapping> table);

  std::span<const TRequestMapping> Table() const { return table_; }
  // The path of a code; empty when the table has no such row.
  std::optional<std::string_view> PathOf(std::int32_t code) const;
  // The code of a path, -1 when the table has no such row.
  std::int32_t CodeOf(std::string_view path) const;
  const TRequestMapping* RowOf(std::int32_t code) const;
  const TRequestMapping* RowOf(std::string_view path) const;

 private:
  std::span<const TRequestMapping> table_;
  std::unordered_map<std::int32_t, const TRequestMapping*> byCode_;
  std::unordered_map<std::string_view, const TRequestMapping*> byPath_;
};

// The mappings of RequestTable(), built on first use and kept until the
// program ends.
const TRequestMappings& RequestMappings();

// ---------------------------------------------------------------------------
// Errors, caps and the diagnostics hook

// Errors of the message layer; a server error text naming this class is
// raised again locally as it.
class ETransferError : public EBaseError {
 public:
  using EBaseError::EBaseError;
};

// What a peer's message may announce. Hitting a cap is an error that names
// it. Set them at start-up, before other threads exchange messages.
struct TTransferLimits {
  // Bytes of the JSON frame of one message.
  std::int64_t MaxJsonFrameBytes = std::int64_t{256} << 20;
  // Bytes of one attachment frame (the largest a frame can carry).
  std::int64_t MaxAttachmentBytes = TWireTransport::kMaxFrameLength;
  // Attachments of one message.
  std::int32_t MaxAttachments = 10000;

  // What the server accepts in one request. It announces none, so these are
  // settings whose defaults are the caps of the server this program is
  // tested against; a request beyond one is refused before it is sent, as
  // the server would refuse it.
  std::int64_t MaxRequestFrameBytes = std::int64_t{64} << 20;
  std::int64_t MaxRequestAttachmentBytes = std::int64_t{1} << 30;
  std::int32_t MaxRequestAttachments = 1024;
};

TTransferLimits& TransferLimits();

// Sets the transfer caps from the settings node of the caps
// (common/limit_settings.h): "MaxJsonFrameBytes", "MaxAttachmentBytes",
// "MaxAttachments", "MaxRequestFrameBytes", "MaxRequestAttachmentBytes" and
// "MaxRequestAttachments", and the transport's time limits (WireTimeLimits):
// "TlsHandshakeTimeoutMs", "ReplyRateWindowMs" and "ReplyMinBytesPerWindow".
void UseTransferLimitsOf(ISettingsStorage& limitsNode);

// Told of every message sent and received: a label (the request's path, or
// "response" for a reply) and the readable text of the message
// (TransferToPrettyJSON), whose secrets are masked. The frame itself is not
// handed out: it carries the password of a login in a form anyone can undo.
class ISessionDiagnostics : public virtual IInterface {
 public:
  virtual void Sent(std::string_view label, std::string_view text) = 0;
  virtual void Received(std::string_view label, std::string_view text) = 0;

 protected:
  ~ISessionDiagnostics() = default;
};

// ---------------------------------------------------------------------------
// Attachments

class TLargeDataList;

// One attachment: its bytes (a stream, owned or not), the file behind them
// and how the receiver is to keep them.
class TLargeData : public TZRCollectionItem {
 public:
  ORV_PERSISTENT(TLargeData, TZRCollectionItem)

  explicit TLargeData(TCollection* collection) : TZRCollectionItem(collection) {}
  // Frees an owned stream, then deletes an owned file.
  ~TLargeData() override;

  // The stream, made on first use: a file ("file", or no type or "memory"
  // with a size above SwitchSize) opened for reading when a path is set,
  // else a new temporary file that the item owns and deletes; a memory
  // stream for no type or "memory"; none (null) for any other type.
  TStream* GetStream();
  // Lets go of the current stream (freeing it and then deleting its file
  // when owned) and takes this one without owning it or any file.
  void SetStream(TStream* stream);
  // Forgets the stream and hands it over: the caller owns it from now on
  // when the item did (null otherwise). The item still deletes its file.
  std::unique_ptr<TStream> DetachStream();
  // Frees an owned stream and forgets the stream.
  void CloseStream();
  bool IsStreamCreated() const { return fStream != nullptr; }
  // The stream's size when there is one, else the announced size.
  std::int64_t GetStreamSize() const;
  // The file behind the item when it is kept in a file; else empty.
  std::string GetFilePath() const;

  // The key "size": the stream's size (capped to what a frame can carry),
  // and the size that a message announces for an item without a stream.
  std::int32_t GetAnnouncedSize() const;
  void SetAnnouncedSize(std::int32_t size) { fStreamSize = size; }

  const std::string& GetStreamType() const { return fStreamType; }
  void SetStreamType(std::string type) { fStreamType = std::move(type); }
  bool GetEncoded() const { return fEncoded; }
  void SetEncoded(bool encoded) { fEncoded = encoded; }
  const std::string& GetFileExt() const { return fFileExt; }
  const std::string& GetFileMime() const { return fFileMime; }
  bool GetFileServe() const { return fFileServe; }

  // Copies the type, sizes, flags and file details. The stream is shared:
  // the copy owns neither it nor the file.
  void Assign(const TPersistent& source) override;

 private:
  friend class TLargeDataList;
  friend class TTransferBase;

  bool IsTypeStored() const;
  // The bytes inline in the JSON, only for lists that store them so.
  TStream* GetInlineStream();
  bool IsInlineStored() const;
  bool StoresStreams() const;

  // Frees an owned stream, then deletes an owned file.
  void ReleaseStream();
  // Opens the file at fFilePath for reading, or makes a new temporary file.
  void OpenFile();
  void TakeStream(std::unique_ptr<TStream> stream);

  std::string fStreamType;
  TStream* fStream = nullptr;
  std::unique_ptr<TStream> ownedStream_;  // fStream, when the item owns it
  std::int64_t fStreamSize = 0;
  std::string fFilePath;
  bool fFileDelete = false;
  bool fFileServe = false;
  std::string fFileExt;
  std::string fFileMime;
  bool fEncoded = false;
};

// The attachments of a message, in frame order.
class TLargeDataList : public TZRCollection<TLargeData> {
 public:
  // Attachments up to this size are kept in memory, larger ones in a file.
  static constexpr std::int64_t SwitchSize = 262144;

  // With storeStream the bytes travel inline in the JSON ("data" of each
  // item); messages never do that, their bytes travel in frames.
  explicit TLargeDataList(bool storeStream = false) : fStoreStream(storeStream) {}

  bool StoresStreams() const { return fStoreStream; }

  // Appends an item of the type with the encoded flag. With a stream, the
  // item takes it (owning it when ownsStream) with the file details, and
  // never owns the file. Without a stream, a file name makes the item a
  // "file" item of that file, deleted with the item when ownsStream.
  TLargeData* Add(TStream* stream, bool encoded, bool ownsStream, std::string fileName,
                  std::string fileExt, std::string fileMime, bool fileServe,
                  std::string streamType);
  TLargeData* Add(bool encoded, std::string streamType);
  // Raises ETransferError once a message read from a peer names more
  // attachments than TransferLimits allows.
  TObject* AddItem() override;
  // The item at the index; an index past the end appends one new item and
  // returns that.
  TLargeData* Get(std::int32_t index);
  // The sum of the items' sizes.
  std::int64_t Size() const;

 private:
  bool fStoreStream;
};

// ---------------------------------------------------------------------------
// Messages

// The frame keys shared by requests and replies, the attachments and the
// writing and reading of a whole message. Not counted: the creator frees it.
class TTransferBase : public TObject, public IPersistentProperties {
 public:
  // The transport stays the caller's; the diagnostics observer is optional.
  explicit TTransferBase(TWireTransport* connection, ISessionDiagnostics* diagnostics = nullptr);
  TTransferBase(const TTransferBase&) = delete;
  TTransferBase& operator=(const TTransferBase&) = delete;
  ~TTransferBase() override;

  // Writes the message: the JSON frame, then one frame per attachment.
  // Raises EAssertionFailed "TCP Connection is not set" without a
  // transport; a request without a known code raises before anything is
  // written.
  virtual void Send();
  // Reads a message, which with its attachments must be whole within
  // timeoutMs (0: no deadline, but the least pace of WireTimeLimits once
  // it has begun). Keys the message leaves out keep their values.
  virtual void Receive(int timeoutMs);

  void SetServerTime(double value) { fServerTime = value; }
  double GetServerTime() const { return fServerTime; }
  std::int64_t GetTransactionID() const { return fTransactionID; }
  void SetTransactionID(std::int64_t id) { fTransactionID = id; }
  std::int64_t GetClientConnectionID() const { return fClientConnectionID; }
  void SetClientConnectionID(std::int64_t id) { fClientConnectionID = id; }
  std::int64_t GetServerConnectionID() const { return fServerConnectionID; }
  void SetServerConnectionID(std::int64_t id) { fServerConnectionID = id; }
  const std::string& GetApp() const { return fApp; }
  void SetApp(std::string app) { fApp = std::move(app); }

  // Whether the message has an attachment list (without one no "data" key
  // is written).
  bool IsDataStored() const { return fDataList != nullptr; }
  // The attachment list, made on first use.
  TLargeDataList* GetData();
  // Bytes moved by the last Send or Receive: the JSON payload and every
  // attachment, without the length prefixes.
  std::int64_t GetSize() const { return fSize; }

 protected:
  // What the readable text and the diagnostics label show.
  virtual TParameters& TextParams() = 0;
  // Called by Send before anything is written, with the number of
  // attachments before they are opened, then with the message's JSON size
  // and the opened attachments; raising leaves the connection as it was.
  virtual void CheckAttachmentCount(std::int64_t count) { (void)count; }
  virtual void CheckSendable(std::int64_t jsonBytes, const std::vector<TStream*>& attachments) {
    (void)jsonBytes, (void)attachments;
  }
  virtual std::string DiagnosticsLabel() = 0;
  // Property table helpers: the header keys are written when set and, while
  // a message is read, never reset when the message leaves them out.
  bool IsHeaderStored() const { return !reading_; }
  bool IsDataKeyStored() const { return !reading_ && IsDataStored(); }
  TLargeDataList* DataForSerializer() { return GetData(); }

  TWireTransport* fTCPConnection;
  std::unique_ptr<TLargeDataList> fDataList;
  std::int64_t fSize = 0;
  double fServerTime = 0;
  std::string fApp;
  std::int64_t fTransactionID = 0;
  std::int64_t fClientConnectionID = 0;
  std::int64_t fServerConnectionID = 0;
  RefPtr<ISessionDiagnostics> fDiagnostics;

 private:
  void WriteMessage();
  void ReadMessage();
  void ReadAttachment(TLargeData& item);
  void CheckConnection() const;

  bool reading_ = false;
};

// A request: its code and parameters.
class TSocketRequest : public TTransferBase {
 public:
  ORV_PERSISTENT(TSocketRequest, TObject)

  // Code 0 (none), no parameters, an empty attachment list.
  explicit TSocketRequest(TWireTransport* connection, ISessionDiagnostics* diagnostics = nullptr);

  IParameters* GetParams() { return fParams.get(); }
  TParameters& Params() { return *fParams; }
  void AddParam(std::string_view name, const Variant& value, bool asBinary = false) {
    fParams->Add(name, value, asBinary);
  }
  void AddParam(std::string_view name, TStream& stream) { fParams->Add(name, stream); }
  void Clear() { fParams->Clear(); }

  // The path of the code; raises Exception "Unrecoginzed TSocketRequest.Request"
  // for a code without a row in the table.
  std::string GetRequest() const;
  // The code of the path, -1 for a path that is not in the table.
  void SetRequest(const std::string& path);
  std::int32_t GetRequestID() const { return fRequest; }
  void SetRequestID(std::int32_t code) { fRequest = code; }
  bool IsEmpty() const { return fRequest == 0; }

 protected:
  TParameters& TextParams() override { return *fParams; }
  std::string DiagnosticsLabel() override;
  // Refuse, before anything is written, a request beyond what the server
  // accepts (TTransferLimits' MaxRequest caps), naming the cap.
  void CheckAttachmentCount(std::int64_t count) override;
  void CheckSendable(std::int64_t jsonBytes, const std::vector<TStream*>& attachments) override;

 private:
  TParameters* ParamsForSerializer() const { return fParams.get(); }

  std::int32_t fRequest = 0;
  RefPtr<TParameters> fParams;
};

// A reply: its results and attachments.
class TSocketResponse : public TTransferBase {
 public:
  ORV_PERSISTENT(TSocketResponse, TObject)

  // No results, no attachment list.
  explicit TSocketResponse(TWireTransport* connection, ISessionDiagnostics* diagnostics = nullptr);

  IParameters* GetResults() { return fResults.get(); }
  TParameters& Results() { return *fResults; }
  void AddResult(std::string_view name, const Variant& value) { fResults->Add(name, value); }
  void AddResult(std::string_view name, TStream& stream) { fResults->Add(name, stream); }
  bool IsEmpty() const { return fResults->Count() == 0; }

  // The named result; raises "Mandatory parameter %s is missing" when the
  // reply has none.
  Variant Result(std::string_view name) { return fResults->Value(name); }
  Variant Result(std::string_view name, const Variant& default_) {
    return fResults->Value(name, default_);
  }

 protected:
  TParameters& TextParams() override { return *fResults; }
  std::string DiagnosticsLabel() override { return "response"; }

 private:
  TParameters* ResultsForSerializer() const { return fResults.get(); }

  RefPtr<TParameters> fResults;
};

// The readable text of a message: its parameters (the values of
// password-like names masked, at any depth), the transaction id and the attachments (encoded ones in Base64,
// others as their text). Reads every attachment stream from its start and
// leaves it at its end.
std::string TransferToPrettyJSON(std::int64_t transactionId, TParameters& params,
                                 TLargeDataList* data);

// Adds the files of a manifest that carry bytes ("insert" and "update" items
// with a file path) to the request's attachments, each item noting the
// position of its attachment, and puts the manifest into the parameters as
// "files".
void AttachFileTransfer(TSocketRequest& request, IFileTransfer& files);

}  // namespace orv
