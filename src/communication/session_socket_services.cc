// The server's smaller services: sequence generators, notes on records,
// server settings, and the saved searches of users with their definitions.
// Only the note operations run in a transaction.
#include "common/stream_utils.h"
#include "common/variant_utils.h"
#include "communication/session_exchange.h"
#include "communication/session_socket.h"
#include "rtl/stream.h"

namespace orv {
namespace {

// Carries out the calls for generators, notes, settings and saved searches, each as one request to
// the server. A method opens a TSessionExchange with its operation code, adds the arguments under
// fixed keys, posts, and then reads a table or value if the operation has one. Two helpers keep
// the keys of matching add and edit calls the same. Search definitions travel as a variant made
// from a stream, and reading one back takes an extra step of inflating it before the caller's
// stream is touched.
constexpr std::int32_t kRemarkAdd = 111;
constexpr std::int32_t kRemarkDelete = 112;
constexpr std::int32_t kRemarksRead = 113;
constexpr std::int32_t kSearchAdd = 1101;
constexpr std::int32_t kSearchEdit = 1102;
constexpr std::int32_t kSearchDelete = 1103;
constexpr std::int32_t kSearchesRead = 1104;
constexpr std::int32_t kSearchDefinition = 1105;
constexpr std::int32_t kSearchDefinitionSet = 1106;
constexpr std::int32_t kGeneratorAdd = 1701;
constexpr std::int32_t kGeneratorEdit = 1702;
constexpr std::int32_t kGeneratorDelete = 1703;
constexpr std::int32_t kGeneratorsRead = 1704;
constexpr std::int32_t kGeneratorNext = 1705;
constexpr std::int32_t kSettingsUpdate = 13001;
constexpr std::int32_t kSettingsDelete = 13002;
constexpr std::int32_t kSettingsRead = 13003;

// Fills in the five keys that adding and editing share but does not post, so GeneratorEdit can
// still append its FORCE key. A start of 1000 with an increment of 10 goes out as STARTWITH=1000
// and INCREMENTBY=10.
void AddGenerator(TSessionExchange& exchange, const std::string& id, const std::string& name,
                  const std::string& code, std::int32_t start, std::int32_t increment) {
  exchange.Add("ID", id);
  exchange.Add("NAME", name);
  exchange.Add("CODE", code);
  exchange.Add("STARTWITH", start);
  exchange.Add("INCREMENTBY", increment);
}

// Covers the whole exchange for SearchAdd and SearchEdit, which differ only in the code. Unlike
// AddGenerator it posts by itself, so a key needed by just one of them can't be added afterwards.
void PostSearch(TSocketClientConnection& connection, std::int32_t code, const std::string& id,
                IParameters* attributes, TStream* queries) {
  TSessionExchange exchange(connection, code);
  exchange.Add("ID", id);
  exchange.AddObject("fields", attributes);
  exchange.Add("DEFINITION", TVarUtils::StreamToVariant(queries));
  exchange.Post();
}

}  // namespace

// ---------------------------------------------------------------------------
// Generators

RefPtr<IData> TClientSession::GeneratorsRead() {
  TSessionExchange exchange(*fSocketConnection, kGeneratorsRead);
  exchange.Post();
  return exchange.Table();
}

void TClientSession::GeneratorAdd(const std::string& AID, const std::string& AName,
                                  const std::string& ACode, std::int32_t AStart,
                                  std::int32_t AIncrement) {
  TSessionExchange exchange(*fSocketConnection, kGeneratorAdd);
  AddGenerator(exchange, AID, AName, ACode, AStart, AIncrement);
  exchange.Post();
}

void TClientSession::GeneratorEdit(const std::string& AID, const std::string& AName,
                                   const std::string& ACode, std::int32_t AStart,
                                   std::int32_t AIncrement, bool AForceUpdate) {
  TSessionExchange exchange(*fSocketConnection, kGeneratorEdit);
  AddGenerator(exchange, AID, AName, ACode, AStart, AIncrement);
  // Must come before Post, as the request is sent there. The flag is sent for both true and false.
  exchange.Add("FORCE", AForceUpdate);
  exchange.Post();
}

void TClientSession::GeneratorDelete(const std::string& AID, const std::string& AName) {
  TSessionExchange exchange(*fSocketConnection, kGeneratorDelete);
  // Deleting sends both ID and name, whereas GeneratorNextValue identifies a generator by name
  // alone.
  exchange.Add("ID", AID);
  exchange.Add("NAME", AName);
  exchange.Post();
}

Variant TClientSession::GeneratorNextValue(const std::string& AName) {
  TSessionExchange exchange(*fSocketConnection, kGeneratorNext);
  exchange.Add("NAME", AName);
  exchange.Post();
  // The value as it came; the caller converts it.
  return exchange.Result("VALUE");
}

// ---------------------------------------------------------------------------
// Notes

void TClientSession::RemarkAdd(ITransaction* ATransaction, IDataClass* ADataClass,
                               const std::string& ARecordID, TDateTime ADate,
                               const std::string& ARemarkText) {
  TSessionExchange exchange(*fSocketConnection, kRemarkAdd, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "RemarkAdd"));
  exchange.Add("ID", ARecordID);
  // Record and date together are what RemarkDelete later sends, so keep the exact date used here
  // if the note may have to be deleted.
  exchange.Add("DAT", ADate);
  exchange.Add("NOTE", ARemarkText);
  exchange.Post();
}

void TClientSession::RemarkDelete(ITransaction* ATransaction, IDataClass* ADataClass,
                                  const std::string& ARecordID, TDateTime ADate) {
  TSessionExchange exchange(*fSocketConnection, kRemarkDelete, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "RemarkDelete"));
  exchange.Add("ID", ARecordID);
  // The note text is not part of the request. Class, record ID and date are all that pick the note
  // to delete.
  exchange.Add("DAT", ADate);
  exchange.Post();
}

RefPtr<IData> TClientSession::RemarksRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                          IStorage* AStorage, const std::string& ARecordID) {
  TSessionExchange exchange(*fSocketConnection, kRemarksRead, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "RemarksRead"));
  // The storage is optional here; with null the key is left out and the request names only class
  // and record.
  if (AStorage) exchange.Add("storage", AStorage->GetName());
  exchange.Add("ID", ARecordID);
  exchange.Post();
  return exchange.Table();
}

// ---------------------------------------------------------------------------
// Server settings

void TClientSession::SettingsUpdate(const std::string& AName, const std::string& AValue) {
  TSessionExchange exchange(*fSocketConnection, kSettingsUpdate);
  exchange.Add("NAME", AName);
  // The value travels as a string whatever it means, so converting numbers or flags is up to the
  // caller.
  exchange.Add("VAL", AValue);
  exchange.Post();
}

void TClientSession::SettingsDelete(const std::string& AName) {
  TSessionExchange exchange(*fSocketConnection, kSettingsDelete);
  exchange.Add("NAME", AName);
  exchange.Post();
}

RefPtr<IData> TClientSession::SettingsRead() {
  TSessionExchange exchange(*fSocketConnection, kSettingsRead);
  exchange.Post();
  return exchange.Table();
}

// ---------------------------------------------------------------------------
// Saved searches

RefPtr<IData> TClientSession::SearchesRead(const std::string& AGranteeID) {
  TSessionExchange exchange(*fSocketConnection, kSearchesRead);
  // The ID is sent as given, with no default filled in for an empty one.
  exchange.Add("GRANTEE", AGranteeID);
  exchange.Post();
  return exchange.Table();
}

void TClientSession::SearchAdd(const std::string& ASearchID, IParameters* AAttributes,
                               TStream* AQueries) {
  // Add and edit take identical arguments, so the operation code is the only thing that keeps a
  // new search from being sent as a change.
  PostSearch(*fSocketConnection, kSearchAdd, ASearchID, AAttributes, AQueries);
}

void TClientSession::SearchEdit(const std::string& ASearchID, IParameters* AAttributes,
                                TStream* AQueries) {
  PostSearch(*fSocketConnection, kSearchEdit, ASearchID, AAttributes, AQueries);
}

void TClientSession::SearchDelete(const std::string& ASearchID) {
  TSessionExchange exchange(*fSocketConnection, kSearchDelete);
  exchange.Add("ID", ASearchID);
  exchange.Post();
}

void TClientSession::SearchGetDefinition(const std::string& ASeacrhID, TStream* AQueries) {
  // Checked before the exchange is created, so a call that has nowhere to put the definition costs
  // no round trip.
  if (AQueries == nullptr)
    throw EClientError("TClientSession", "SearchGetDefinition", -1, TErrorSeverity::esError,
                       "No stream given for the search definition");
  TSessionExchange exchange(*fSocketConnection, kSearchDefinition);
  exchange.Add("ID", ASeacrhID);
  exchange.Post();
  // The server sends the definition compressed. It is inflated apart first,
  // so that data that is no zlib, or inflates past the cap, raises and
  // leaves the caller's stream as it was.
  TSmartPointer<TMemoryStream> compressed =
      TVarUtils::VariantToStream(exchange.Result("DEFINITION"), true);
  // An empty definition ends the call without touching AQueries: it is neither cleared nor
  // rewound. Pass an empty stream, or older content could be taken for the definition.
  if (compressed->Size() == 0) return;
  TSmartPointer<TMemoryStream> inflated = DecompressStream(compressed.get());
  // CopyFrom reads from the source's current position, so the inflated data is rewound first;
  // otherwise the copy could start at its end.
  inflated->SetPosition(0);
  // Writes at the current position of AQueries and removes nothing. With 500 old bytes and the
  // position at 0, a definition of 300 bytes would leave the last 200 old bytes behind it.
  AQueries->CopyFrom(*inflated, inflated->Size());
  // Lets the caller read from the start straight away. This is the beginning of the whole stream,
  // not of the part just written.
  AQueries->SetPosition(0);
}

void TClientSession::SearchSetDefinition(const std::string& ASeacrhID, TStream* AQueries) {
  TSessionExchange exchange(*fSocketConnection, kSearchDefinitionSet);
  exchange.Add("ID", ASeacrhID);
  // Sends the definition alone. Unlike SearchEdit there is no "fields" key, so the attributes of
  // the search are not part of this request.
  exchange.Add("DEFINITION", TVarUtils::StreamToVariant(AQueries));
  exchange.Post();
}

}  // namespace orv
