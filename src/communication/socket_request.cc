/*
 * Exchanges framed JSON messages and their attachments with a server over a TWireTransport. Send
 * opens and measures the attachments, serialises the JSON, applies the caps and only then writes;
 * Receive parses the JSON frame into the object, whose attachment list then decides how many
 * further frames are read. An attachment settles on memory or a file when its stream is first
 * asked for. The request table and the transfer limits are shared by the whole process. With a
 * diagnostics observer, a readable rendering of the message is made as well, which moves the
 * attachment streams, so both directions rewind them afterwards.
 */
#include "communication/socket_request.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/environment.h"
#include "common/json.h"
#include "common/variant_utils.h"
#include "rtl/debug_output.h"
#include "rtl/text.h"

namespace orv {

namespace {

// A server's error text that names the class is raised again as it.
const bool kTransferErrorRegistered = [] {
  // Runs during static initialisation; the constant exists for this side effect, and its value is
  // not read here.
  EBaseError::RegisterException<ETransferError>();
  return true;
}();

// Names whose values the readable text of a message never shows, at any
// depth: the platform's password parameters ("PWD", "OLD_PWD", "DSPWD",
// "FSPWD" end in "pwd") and anything named like a password, secret or token.
constexpr std::string_view kMaskedText = "***";
// Carries its own quotes because it is pasted straight into the output text, while kMaskedText
// becomes a JSON string node that is quoted when the document is written.
constexpr std::string_view kMaskedValue = "\"***\"";

// Compares in lower case. "DSPWD" matches by its ending and "AccessTokenId" by containing "token",
// but "PWD_HINT" matches neither rule and is shown.
bool IsSecretName(std::string_view name) {
  const std::string lower = LowerCase(name);
  if (lower.ends_with("pwd")) return true;
  for (std::string_view part : {"password", "passwd", "secret", "token"})
    if (lower.find(part) != std::string::npos) return true;
  return false;
}

// Whether a member of an object is secret: its name is, or the object is a
// parameter ({"name": ..., "value": ...}) whose name is and it is the value.
bool IsSecretMember(const TJSONValue& object, const TJSONValue& member) {
  if (IsSecretName(member.Name())) return true;
  // Covers parameters stored as name/value pairs: in {"name": "OLD_PWD", "value": "x"} neither key
  // is secret by itself, so the text under "name" decides whether "value" is masked. A "name" that
  // is missing or not a string leaves the value visible.
  if (!SameText(member.Name(), "value")) return false;
  const TJSONValue* name = object.Find("name");
  return name && name->IsString() && IsSecretName(name->Text());
}

// Lets MaskedJSON return the original text untouched when there is nothing to hide, instead of
// writing it anew from a parsed copy. The recursion goes as deep as the value is nested.
bool HoldsSecret(const TJSONValue& value) {
  for (const TJSONValue* child : value.Children())
    if ((value.IsObject() && IsSecretMember(value, *child)) || HoldsSecret(*child)) return true;
  return false;
}

// A copy of value in document with every secret member masked.
TJSONValue* MaskedCopy(TJSONDocument& document, const TJSONValue& value) {
  // A secret member is replaced whole, whatever its type: {"token": {"a": 1}} becomes {"token":
  // "***"}. Its content is not descended into.
  if (value.IsObject()) {
    TJSONValue* object = document.NewObject();
    for (const TJSONValue* member : value.Children())
      document.AddMember(object, member->Name(),
                         IsSecretMember(value, *member) ? document.NewString(kMaskedText)
                                                        : MaskedCopy(document, *member));
    return object;
  }
  // Array items have no names to test, but objects inside them may have, so each item goes through
  // the same copy.
  if (value.IsArray()) {
    TJSONValue* array = document.NewArray();
    for (const TJSONValue* item : value.Children())
      document.AddItem(array, MaskedCopy(document, *item));
    return array;
  }
  return document.Clone(value);
}

// The JSON text of a value with the values of secret names masked inside
// its objects, however deep.
std::string MaskedJSON(std::string text) {
  // Only objects and arrays are parsed. Text that starts with neither bracket, such as a number or
  // a quoted string, is returned as it came.
  if (text.empty() || (text.front() != '{' && text.front() != '[')) return text;
  TJSONDocument document;
  try {
    document.Parse(text);
  } catch (const std::exception&) {
    return std::string(kMaskedValue);  // text that cannot be checked is not shown
  }
  if (!document.Root() || !HoldsSecret(*document.Root())) return text;
  // The copy is built in a document of its own, which has to live until JSONText has produced the
  // string.
  TJSONDocument masked;
  return JSONText(*MaskedCopy(masked, *document.Root()));
}

// Takes the bytes of an attachment whose type says nowhere to keep them.
class TDiscardStream : public TStream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  // Reports every byte as written, so that the transport goes on to the end of the payload. After
  // a seek back the size does not shrink: with 10 bytes written, a seek to 0 and a write of 4
  // leave position 4 and size 10.
  std::int64_t Write(const void*, std::int64_t count) override {
    position_ += count;
    size_ = std::max(size_, position_);
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                              : origin == TSeekOrigin::soCurrent ? position_
                                                                 : size_;
    position_ = std::max<std::int64_t>(0, base + offset);
    return position_;
  }
  std::int64_t Size() override { return size_; }
  void SetSize(std::int64_t size) override { size_ = size; }

 private:
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
};

// Sets a flag for the life of the scope.
class TFlagScope {
 public:
  // The destructor sets the flag to false, not to its earlier value, so scopes on the same flag
  // must not be nested: the inner one would end the outer one's effect early.
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;
  ~TFlagScope() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The request table

TRequestMappings::TRequestMappings(std::span<const TRequestMapping> table) : table_(table) {
  // Both maps point into the table's rows, and byPath_ also uses the rows' own text as keys, so
  // the table must outlive this object. emplace refuses a key that is already there, which is how
  // a repeated code or path is noticed.
  for (const TRequestMapping& row : table_) {
    if (!byCode_.emplace(row.ID, &row).second || !byPath_.emplace(row.Name, &row).second)
      throw EListError("Duplicates not allowed");
  }
}

std::optional<std::string_view> TRequestMappings::PathOf(std::int32_t code) const {
  if (const TRequestMapping* row = RowOf(code)) return row->Name;
  return std::nullopt;
}

std::int32_t TRequestMappings::CodeOf(std::string_view path) const {
  const TRequestMapping* row = RowOf(path);
  return row ? row->ID : -1;
}

const TRequestMapping* TRequestMappings::RowOf(std::int32_t code) const {
  auto found = byCode_.find(code);
  return found == byCode_.end() ? nullptr : found->second;
}

const TRequestMapping* TRequestMappings::RowOf(std::string_view path) const {
  auto found = byPath_.find(path);
  return found == byPath_.end() ? nullptr : found->second;
}

// Initialisation of the local static is thread-safe. Should the constructor raise because of a
// duplicate, the object counts as not built and the next call tries again.
const TRequestMappings& RequestMappings() {
  static const TRequestMappings mappings(RequestTable());
  return mappings;
}

// Returned by reference and read at the moment of each check, so a changed cap applies from the
// next check on, without anything having to be rebuilt.
TTransferLimits& TransferLimits() {
  static TTransferLimits limits;
  return limits;
}

void UseTransferLimitsOf(ISettingsStorage& limitsNode) {
  const TLimitSetting limits[] = {
      FieldLimit("MaxJsonFrameBytes", TransferLimits().MaxJsonFrameBytes),
      FieldLimit("MaxAttachmentBytes", TransferLimits().MaxAttachmentBytes),
      FieldLimit("MaxAttachments", TransferLimits().MaxAttachments),
      FieldLimit("MaxRequestFrameBytes", TransferLimits().MaxRequestFrameBytes),
      FieldLimit("MaxRequestAttachmentBytes", TransferLimits().MaxRequestAttachmentBytes),
      FieldLimit("MaxRequestAttachments", TransferLimits().MaxRequestAttachments),
      FieldLimit("TlsHandshakeTimeoutMs", WireTimeLimits().TlsHandshakeTimeoutMs),
      FieldLimit("ReplyRateWindowMs", WireTimeLimits().ReplyRateWindowMs),
      FieldLimit("ReplyMinBytesPerWindow", WireTimeLimits().ReplyMinBytesPerWindow),
  };
  UseLimitsOf(limitsNode, limits);
}

// ---------------------------------------------------------------------------
// Attachments

void TLargeData::DeclareProperties(TPropertyTableBuilder<TLargeData>& p) {
  // "type" and "data" exclude each other through their Stored conditions: a message's list writes
  // the type and leaves the bytes to the frames, while a list that stores streams writes the bytes
  // inline and no type.
  p.Property("type", &TLargeData::fStreamType).Stored(&TLargeData::IsTypeStored);
  p.Property("size", &TLargeData::GetAnnouncedSize, &TLargeData::SetAnnouncedSize);
  p.Property("data", &TLargeData::GetInlineStream).Stored(&TLargeData::IsInlineStored);
  p.Property("encoded", &TLargeData::fEncoded);
}

TLargeData::~TLargeData() { ReleaseStream(); }

// An item without a collection, or in one of another class, counts as not storing streams, since
// the cast then gives null.
bool TLargeData::StoresStreams() const {
  auto* list = dynamic_cast<const TLargeDataList*>(Collection());
  return list && list->StoresStreams();
}

bool TLargeData::IsTypeStored() const { return !StoresStreams() && !fStreamType.empty(); }

bool TLargeData::IsInlineStored() const { return StoresStreams() && fStreamType != "none"; }

// Returns null for a message's items without calling GetStream, so that asking for this property
// does not create a stream or a file as a side effect.
TStream* TLargeData::GetInlineStream() { return StoresStreams() ? GetStream() : nullptr; }

std::int32_t TLargeData::GetAnnouncedSize() const {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(GetStreamSize(), 0, TWireTransport::kMaxFrameLength));
}

std::int64_t TLargeData::GetStreamSize() const { return fStream ? fStream->Size() : fStreamSize; }

// The choice is made once and kept: later calls return the same stream, even if the type or size
// has changed since. With no type, a size of 262144 still gives a memory stream and 262145 a file.
// In the memory case a path that happens to be set is not used.
TStream* TLargeData::GetStream() {
  if (fStream) return fStream;
  const bool inMemoryType = fStreamType.empty() || fStreamType == "memory";
  if (fStreamType == "file" || (inMemoryType && fStreamSize > TLargeDataList::SwitchSize))
    OpenFile();
  else if (inMemoryType)
    TakeStream(std::make_unique<TMemoryStream>());
  return fStream;
}

void TLargeData::OpenFile() {
  // Also reached by an item that made its temporary file earlier and then had CloseStream called:
  // the path is still set, so the same file is opened again, now for reading.
  if (!fFilePath.empty()) {
    TakeStream(std::make_unique<TBufferedFileStream>(fFilePath, fmOpenRead | fmShareDenyNone));
    return;
  }
  const TZREnvironment& environment = Environment();
  std::error_code ignored;  // a folder that cannot be made fails the file's creation below
  std::filesystem::create_directories(environment.TemporaryDir(), ignored);
  // The path and the delete flag are set only after the file has been created. If creating it
  // raises, the item is left without a path and does not try to delete a file it never made.
  std::string path = environment.TemporaryFile("");
  TakeStream(std::make_unique<TBufferedFileStream>(path, fmCreate | fmShareDenyNone));
  fFilePath = std::move(path);
  fFileDelete = true;
}

// Keeps the rule that ownedStream_ is either empty or the same object as fStream. A borrowed
// stream is held in fStream alone.
void TLargeData::TakeStream(std::unique_ptr<TStream> stream) {
  ownedStream_ = std::move(stream);
  fStream = ownedStream_.get();
}

// The old stream is freed first, so the argument must not be the one the item already owns. The
// new one is borrowed and must stay alive for as long as the item uses it.
void TLargeData::SetStream(TStream* stream) {
  ReleaseStream();
  fStream = stream;
}

std::unique_ptr<TStream> TLargeData::DetachStream() {
  fStream = nullptr;
  return std::move(ownedStream_);
}

// Leaves the file and its delete flag alone, so an item kept in a file can be opened again by
// GetStream. Bytes held in an owned memory stream are gone.
void TLargeData::CloseStream() {
  ownedStream_.reset();
  fStream = nullptr;
}

void TLargeData::ReleaseStream() {
  // The stream is closed before the file is removed, because Windows may refuse to delete a file
  // that is still open.
  CloseStream();
  if (!fFileDelete) return;
  // Cleared before the attempt, so a failed deletion is reported once and not tried again. A file
  // that is already gone makes remove return false without an error and is not reported. The path
  // of a file the item does not own is kept.
  fFileDelete = false;
  std::error_code error;
  if (!std::filesystem::remove(fFilePath, error) && error)
    OutputDebugString("Cannot delete the attachment file " + fFilePath + ": " + error.message());
  fFilePath.clear();
}

std::string TLargeData::GetFilePath() const {
  // The same test as in GetStream, so that the path is given only for an item that is kept in a
  // file. An item with a path whose bytes are in memory returns an empty string.
  const bool inMemoryType = fStreamType.empty() || fStreamType == "memory";
  if (fStreamType == "file" || (inMemoryType && fStreamSize > TLargeDataList::SwitchSize))
    return fFilePath;
  return {};
}

void TLargeData::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TLargeData*>(&source);
  if (!other) {
    TZRCollectionItem::Assign(source);
    return;
  }
  // Without this check ReleaseStream would free the very stream that is about to be copied.
  if (other == this) return;
  ReleaseStream();
  fStreamType = other->fStreamType;
  // Only the pointer is copied, so the source's stream must outlive its use here. fFileDelete is
  // false after ReleaseStream and is deliberately not copied, which leaves the deletion to the
  // source alone.
  fStream = other->fStream;
  fStreamSize = other->fStreamSize;
  fFilePath = other->fFilePath;
  fFileServe = other->fFileServe;
  fFileExt = other->fFileExt;
  fFileMime = other->fFileMime;
  fEncoded = other->fEncoded;
}

TLargeData* TLargeDataList::Add(TStream* stream, bool encoded, bool ownsStream,
                                std::string fileName, std::string fileExt, std::string fileMime,
                                bool fileServe, std::string streamType) {
  TLargeData* item = Add(encoded, std::move(streamType));
  if (stream) {
    // SetStream borrows the stream; ownership is added afterwards when asked for. The path is only
    // a detail here, and fFileDelete stays false, so this file is not deleted with the item.
    item->SetStream(stream);
    if (ownsStream) item->ownedStream_.reset(stream);
    item->fFilePath = std::move(fileName);
    item->fFileExt = std::move(fileExt);
    item->fFileMime = std::move(fileMime);
    item->fFileServe = fileServe;
  } else if (!fileName.empty()) {
    // Replaces the streamType that was passed in. The file is not opened yet: GetStream does that
    // later, so it must still exist by then. The extension, MIME type and serve flag are not taken
    // over in this case.
    item->fStreamType = "file";
    item->fFilePath = std::move(fileName);
    item->fFileDelete = ownsStream;
  }
  return item;
}

TLargeData* TLargeDataList::Add(bool encoded, std::string streamType) {
  TLargeData* item = TZRCollection<TLargeData>::Add();
  item->fEncoded = encoded;
  item->fStreamType = std::move(streamType);
  return item;
}

// Tested before adding: with a limit of 10000 the item that finds 9999 others is accepted and the
// next one raises. During Receive the error passes through its handler, which closes the
// connection.
TObject* TLargeDataList::AddItem() {
  // Items read from a peer's message: each will take a frame.
  const std::int32_t limit = TransferLimits().MaxAttachments;
  if (Count() >= limit)
    throw ETransferError("TLargeDataList", "AddItem", -1, TErrorSeverity::esError,
                         "A message announces more than %d attachments", {limit});
  return TZRCollection<TLargeData>::AddItem();
}

// An index far past the end does not fill the gap: Get(5) on a list of two appends one item and
// returns it, at index 2.
TLargeData* TLargeDataList::Get(std::int32_t index) {
  if (index >= Count()) return TZRCollection<TLargeData>::Add();
  return TZRCollection<TLargeData>::Get(index);
}

std::int64_t TLargeDataList::Size() const {
  std::int64_t size = 0;
  for (TLargeData* item : *this) size += item->GetStreamSize();
  return size;
}

// ---------------------------------------------------------------------------
// Messages

TTransferBase::TTransferBase(TWireTransport* connection, ISessionDiagnostics* diagnostics)
    : fTCPConnection(connection), fDiagnostics(diagnostics) {}

TTransferBase::~TTransferBase() = default;

// Asking for the list has an effect: once it exists, IsDataStored is true and the "data" key is
// written with the message.
TLargeDataList* TTransferBase::GetData() {
  if (!fDataList) fDataList = std::make_unique<TLargeDataList>(false);
  return fDataList.get();
}

void TTransferBase::CheckConnection() const {
  Assert(fTCPConnection != nullptr, "TCP Connection is not set");
}

void TTransferBase::Send() {
  CheckConnection();
  fSize = 0;
  // Every attachment is opened and measured before the first byte goes out:
  // the JSON announces the sizes, and one that cannot be sent must not leave
  // the server waiting for it.
  std::vector<TStream*> streams;
  if (fDataList) {
    // Comes before the loop, so that a request with too many attachments is refused without
    // opening a single file.
    CheckAttachmentCount(fDataList->Count());
    for (TLargeData* item : *fDataList) {
      // Opening comes before the JSON is written because the "size" key reports the stream's size
      // once there is one. A file item added by path has an announced size of 0 until then.
      TStream* stream = item->GetStream();
      if (stream && stream->Size() > TWireTransport::kMaxFrameLength)
        throw ETransferError(ClassName(), "Send", -1, TErrorSeverity::esError,
                             "An attachment of %d bytes is larger than a frame can carry",
                             {stream->Size()});
      // Null entries are kept, so that streams has one slot for each item and the frames stay in
      // step with the "data" array.
      streams.push_back(stream);
    }
  }
  // A request without a known code fails here, before anything is written.
  TMemoryStream json;
  ObjectToStream(*this, json, kWriteOptions);
  CheckSendable(json.Size(), streams);
  // Reported before the write, so the observer also hears of a message whose sending then fails.
  // Rendering the text reads the attachments to their end.
  if (fDiagnostics) {
    fDiagnostics->Sent(DiagnosticsLabel(),
                       TransferToPrettyJSON(fTransactionID, TextParams(), fDataList.get()));
  }
  try {
    json.SetPosition(0);
    fTCPConnection->WriteFrame(json);
    fSize = json.Size();
    for (TStream* stream : streams) {
      if (!stream) {
        fTCPConnection->WriteFrame(std::string_view());  // an item of an unknown type
        continue;
      }
      // The stream may stand anywhere: at its end after the diagnostics text, or wherever the
      // caller left it. The whole content is sent.
      stream->SetPosition(0);
      fTCPConnection->WriteFrame(*stream);
      fSize += stream->Size();
    }
  } catch (...) {
    // The server is left in the middle of a message.
    fTCPConnection->Disconnect();
    throw;
  }
}

void TTransferBase::Receive(int timeoutMs) {
  CheckConnection();
  fSize = 0;
  // The message and its attachments are one reply, whole within the time-out.
  fTCPConnection->BeginReply(timeoutMs);
  // Ends the reply in the transport on each way out, including when an exception is thrown again
  // below.
  struct TReplyEnd {
    TWireTransport& transport;
    ~TReplyEnd() { transport.EndReply(); }
  } replyEnd{*fTCPConnection};
  std::string payload;
  try {
    payload = fTCPConnection->ReadFrame(TransferLimits().MaxJsonFrameBytes);
    fSize = static_cast<std::int64_t>(payload.size());
    // The attachments are exactly those that this message names.
    if (fDataList) fDataList->Clear();
    {
      // The flag must be down again even when parsing raises. If it stayed up, a later Send of
      // this object would treat its header keys as not stored and leave them out.
      TFlagScope reading(reading_);
      StringToObject(payload, *this, kReadOptions);
    }
    // Tested again because parsing may have made the list: a response starts without one, and a
    // "data" key creates it through DataForSerializer.
    if (fDataList)
      for (TLargeData* item : *fDataList) ReadAttachment(*item);
  } catch (...) {
    // The rest of the message is still on its way: the connection is out of
    // step with the server.
    fTCPConnection->Disconnect();
    throw;
  }
  if (fDiagnostics) {
    // Rendering the text leaves the attachment streams at their end, so the loop below puts them
    // back to the start for whoever reads the reply. Items whose bytes were discarded have no
    // stream and are skipped, as GetStream is not to be called on them for nothing.
    fDiagnostics->Received(DiagnosticsLabel(),
                           TransferToPrettyJSON(fTransactionID, TextParams(), fDataList.get()));
    for (TLargeData* item : *GetData())
      if (item->IsStreamCreated()) item->GetStream()->SetPosition(0);
  }
}

void TTransferBase::ReadAttachment(TLargeData& item) {
  const std::int64_t length = fTCPConnection->ReadFrameLength(TransferLimits().MaxAttachmentBytes);
  // Where the bytes go follows from what actually comes, not from what the
  // message announced.
  item.fStreamSize = length;
  if (TStream* stream = item.GetStream()) {
    stream->SetPosition(0);
    fTCPConnection->ReadFramePayload(*stream, length);
    stream->SetPosition(0);
  } else {
    // The payload has to be read even when nobody wants it, or the next frame length would be
    // taken from the middle of these bytes.
    TDiscardStream discarded;
    fTCPConnection->ReadFramePayload(discarded, length);
  }
  fSize += length;
}

void TSocketRequest::DeclareProperties(TPropertyTableBuilder<TSocketRequest>& p) {
  p.Property("time", &TSocketRequest::fServerTime).Stored(&TSocketRequest::IsHeaderStored);
  p.Property("tid", &TSocketRequest::fTransactionID).Stored(&TSocketRequest::IsHeaderStored);
  p.Property("cid", &TSocketRequest::fClientConnectionID).Stored(&TSocketRequest::IsHeaderStored);
  p.Property("sid", &TSocketRequest::fServerConnectionID).Stored(&TSocketRequest::IsHeaderStored);
  p.Property("app", &TSocketRequest::fApp).Stored(&TSocketRequest::IsHeaderStored);
  p.Property("request", &TSocketRequest::GetRequest, &TSocketRequest::SetRequest)
      .Stored(&TSocketRequest::IsHeaderStored);
  p.Property("params", &TSocketRequest::ParamsForSerializer)
      .Stored(&TSocketRequest::IsHeaderStored);
  p.Property("data", &TSocketRequest::DataForSerializer).Stored(&TSocketRequest::IsDataKeyStored);
}

TSocketRequest::TSocketRequest(TWireTransport* connection, ISessionDiagnostics* diagnostics)
    : TTransferBase(connection, diagnostics), fParams(New<TParameters>()) {
  // Makes the list exist from the start, so a request has its "data" key stored even without
  // attachments. A response does not do this.
  GetData();
}

// Called by the serialiser for the "request" key, which is why Send fails on an unknown code while
// it is still building the JSON in memory.
std::string TSocketRequest::GetRequest() const {
  if (auto path = RequestMappings().PathOf(fRequest)) return std::string(*path);
  throw Exception("Unrecoginzed TSocketRequest.Request");
}

void TSocketRequest::SetRequest(const std::string& path) {
  // An unknown path is not reported here. It leaves -1, and the error appears when GetRequest
  // finds no row for it.
  fRequest = RequestMappings().CodeOf(path);
}

// Gives an empty label instead of raising, because CheckAttachmentCount may need it for its
// message before the code itself has been checked.
std::string TSocketRequest::DiagnosticsLabel() {
  return std::string(RequestMappings().PathOf(fRequest).value_or(""));
}

namespace {

[[noreturn]] void RefuseRequest(const std::string& className, const std::string& format,
                                std::initializer_list<FormatArg> args) {
  throw ETransferError(className, "Send", -1, TErrorSeverity::esError, format, args);
}

}  // namespace

void TSocketRequest::CheckAttachmentCount(std::int64_t count) {
  const std::int32_t limit = TransferLimits().MaxRequestAttachments;
  // The limit itself is allowed: with the default of 1024, a request with 1024 attachments passes
  // and one with 1025 is refused.
  if (count > limit)
    RefuseRequest(ClassName(),
                  "The request %s would carry %d files or other attachments, more than the %d "
                  "the server accepts in one request (setting Limits\\MaxRequestAttachments); "
                  "nothing was sent. Save fewer files at a time.",
                  {DiagnosticsLabel(), count, limit});
}

void TSocketRequest::CheckSendable(std::int64_t jsonBytes,
                                   const std::vector<TStream*>& attachments) {
  const TTransferLimits& limits = TransferLimits();
  // Needs the finished JSON, so it runs after serialising but before the first byte is written;
  // the connection stays usable after a refusal. By default exactly 67108864 bytes (64 << 20)
  // still pass.
  if (jsonBytes > limits.MaxRequestFrameBytes)
    RefuseRequest(ClassName(),
                  "The request %s would be %d bytes long, more than the %d bytes the server "
                  "accepts (setting Limits\\MaxRequestFrameBytes); nothing was sent.",
                  {DiagnosticsLabel(), jsonBytes, limits.MaxRequestFrameBytes});
  for (TStream* stream : attachments)
    if (stream && stream->Size() > limits.MaxRequestAttachmentBytes)
      RefuseRequest(ClassName(),
                    "The request %s would carry an attachment of %d bytes, more than the %d "
                    "bytes the server accepts (setting Limits\\MaxRequestAttachmentBytes); "
                    "nothing was sent.",
                    {DiagnosticsLabel(), stream->Size(), limits.MaxRequestAttachmentBytes});
}

void TSocketResponse::DeclareProperties(TPropertyTableBuilder<TSocketResponse>& p) {
  p.Property("tid", &TSocketResponse::fTransactionID).Stored(&TSocketResponse::IsHeaderStored);
  p.Property("cid", &TSocketResponse::fClientConnectionID).Stored(&TSocketResponse::IsHeaderStored);
  p.Property("sid", &TSocketResponse::fServerConnectionID).Stored(&TSocketResponse::IsHeaderStored);
  p.Property("app", &TSocketResponse::fApp).Stored(&TSocketResponse::IsHeaderStored);
  p.Property("time", &TSocketResponse::fServerTime).Stored(&TSocketResponse::IsHeaderStored);
  p.Property("results", &TSocketResponse::ResultsForSerializer)
      .Stored(&TSocketResponse::IsHeaderStored);
  p.Property("data", &TSocketResponse::DataForSerializer).Stored(&TSocketResponse::IsDataKeyStored);
}

TSocketResponse::TSocketResponse(TWireTransport* connection, ISessionDiagnostics* diagnostics)
    : TTransferBase(connection, diagnostics), fResults(New<TParameters>()) {}

// ---------------------------------------------------------------------------
// Readable text and file manifests

std::string TransferToPrettyJSON(std::int64_t transactionId, TParameters& params,
                                 TLargeDataList* data) {
  constexpr TSerializationOptions kTextOptions = kWriteOptions | soSimpleVariant;  // 295
  std::string text;
  // Puts the separator in front of an entry when something is already there, so neither the first
  // nor the last entry needs special treatment.
  auto entry = [&text](std::string_view name, std::string_view value) {
    if (!text.empty()) text += ",\n";
    text += "  \"";
    for (char c : name) text += c == '"' ? std::string_view("\"\"") : std::string_view(&c, 1);
    text += "\": ";
    text += value;
  };
  for (std::int32_t i = 0; i < params.Count(); ++i) {
    const TParameter* param = params.Parameter(i);
    // A parameter with a secret name is masked without converting its value at all. Any other
    // value is converted first and then searched for secret members inside it.
    entry(param->fName, IsSecretName(param->fName)
                            ? std::string(kMaskedValue)
                            : MaskedJSON(VariantToString(param->fValue, kTextOptions)));
  }
  if (transactionId != 0)
    entry("transactionId", VariantToString(Variant(transactionId), kTextOptions));
  if (data && data->Count() > 0) {
    if (!text.empty()) text += ",\n";
    text += "  \"data\": ";
    // A single attachment is shown bare after "data"; brackets appear only from two on.
    const bool several = data->Count() > 1;
    if (several) text += "[ ";
    bool first = true;
    for (TLargeData* item : *data) {
      if (!first) text += ",\n";
      first = false;
      std::string bytes;
      // Looks only at streams that already exist, so that producing the text does not open a file
      // or create a stream. An item without one is shown as empty.
      if (item->IsStreamCreated()) {
        TStream* stream = item->GetStream();
        stream->SetPosition(0);
        bytes = stream->ReadToEnd();
      }
      if (item->GetEncoded()) {
        text += '"';
        text += Base64Encode(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), false);
        text += '"';
      } else {
        text += bytes;
      }
    }
    while (!text.empty() && text.back() == ',') text.pop_back();
    if (several) text += " ]";
  }
  return "{\n" + text + "\n}";
}

void AttachFileTransfer(TSocketRequest& request, IFileTransfer& files) {
  TLargeDataList* attachments = request.GetData();
  for (std::int32_t i = 0; i < files.Count(); ++i) {
    TFileTransferItem* item = files.Get(i);
    if (item->fFilePath.empty() || (item->fAction != "insert" && item->fAction != "update"))
      continue;
    // The position is taken just before the attachment is appended, so it is that attachment's
    // index. If the request already holds two, the first file sent gets 2. Items that are skipped
    // keep the index they had.
    item->fLargeDataIndex = attachments->Count();
    // Sent from the caller's file, which stays where it is.
    attachments->Add(nullptr, true, false, item->fFilePath, {}, {}, false, "file");
  }
  // Added after the loop, when the indexes are set, so that the manifest goes out with the
  // positions the server needs to match files to frames.
  request.AddParam("files", AsVariant(dynamic_cast<IBaseInterface*>(&files)));
}

}  // namespace orv
