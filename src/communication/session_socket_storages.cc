// Storages and the tables of data classes in them: reading, adding, editing
// and deleting storages, testing their connections, backing them up into a
// local file; attaching classes to storages, creating, altering, dropping and
// rebuilding their tables, the DDL of such changes, verification, switching
// an attachment on or off and detaching. None of them runs in a transaction.
#include <vector>

#include "common/data/query_schema.h"
#include "common/variant_utils.h"
#include "communication/replacing_file.h"
#include "communication/session_exchange.h"
#include "communication/session_socket.h"
#include "rtl/stream.h"

namespace orv {
namespace {

// Request codes: each is handed to the constructor of a TSessionExchange and names the operation
// the server is to run, so a value may change only together with the server's. The methods below
// share one pattern: build the exchange, add the keys, call Post, then read results. A refused
// argument or a failed request leaves by exception, so code after Post may take it that the
// request went through.
constexpr std::int32_t kStorageAdd = 1001;
constexpr std::int32_t kStorageEdit = 1002;
constexpr std::int32_t kStorageDelete = 1003;
constexpr std::int32_t kStoragesRead = 1004;
constexpr std::int32_t kStorageBackupDB = 1006;
constexpr std::int32_t kStorageBackupFile = 1007;
constexpr std::int32_t kStorageTestDB = 1009;
constexpr std::int32_t kStorageTestFile = 1010;
constexpr std::int32_t kClassStorageAttach = 1011;
constexpr std::int32_t kClassStorageCreate = 1012;
constexpr std::int32_t kClassStorageCreateDDL = 1013;
constexpr std::int32_t kClassStorageAlterDDL = 1014;
constexpr std::int32_t kClassStorageUpdate = 1015;
constexpr std::int32_t kClassStorageDetach = 1016;
constexpr std::int32_t kClassStorageAlter = 1018;
constexpr std::int32_t kClassStorageDrop = 1020;
constexpr std::int32_t kClassStorageRebuild = 1022;
constexpr std::int32_t kClassStorageVerify = 1023;
constexpr std::int32_t kClassStorageDocumentSchema = 1024;
constexpr std::int32_t kClassStorageAccessSchema = 1025;

// The storage keys of adding and editing, every one sent, in this order.
struct TStorageSettings {
  // The string members and the type are references, so nothing is copied and the struct must not
  // outlive the arguments it was built from. StorageAdd and StorageEdit build it as a temporary
  // inside the call to AddStorageSettings, which ends before their parameters do. Keeping such a
  // struct in a field or a queue would leave dangling references.
  const std::string& id;
  const TStorageType& type;
  const std::string& name;
  const std::string& label;
  const std::string& description;
  bool replicateGrantees;
  bool readonly;
  const std::string& options;
  const std::string& dsName;
  const std::string& dsHost;
  const std::string& dsUser;
  const std::string& dsPassword;
  const std::string& dsCharset;
  bool dsUTC;
  const std::string& dsDriver;
  const std::string& fsName;
  const std::string& fsHost;
  const std::string& fsUser;
  const std::string& fsPassword;
  const std::string& fsDriver;
};

// Fills in the keys but does not post, so the caller chooses the request code and the moment of
// sending. StorageAdd and StorageEdit both go through here, which keeps their key sets identical:
// a setting added to one request reaches the other as well.
void AddStorageSettings(TSessionExchange& exchange, const TStorageSettings& s) {
  exchange.Add("ID", s.id);
  // Only the first character of the type travels: "W" goes as "W", and a longer text would be cut
  // to its first letter. An empty type is sent as an empty string, since substr accepts position 0
  // of an empty string.
  exchange.Add("TYP", s.type.substr(0, 1));
  exchange.Add("NAME", s.name);
  exchange.Add("LABEL", s.label);
  exchange.Add("DESCRIPTION", s.description);
  exchange.Add("REPLG", s.replicateGrantees);
  exchange.Add("READONLY", s.readonly);
  exchange.Add("OPT", s.options);
  // The DS and FS groups are sent whatever the type of the storage is. A group the caller has no
  // values for goes as empty strings, not as absent keys.
  exchange.Add("DSNAME", s.dsName);
  exchange.Add("DSHOST", s.dsHost);
  exchange.Add("DSUSER", s.dsUser);
  // Passwords go as the caller passes them; request dumps mask them.
  exchange.Add("DSPWD", s.dsPassword);
  exchange.Add("DSCHARSET", s.dsCharset);
  exchange.Add("DSUTC", s.dsUTC);
  exchange.Add("DSDRIVER", s.dsDriver);
  exchange.Add("FSNAME", s.fsName);
  exchange.Add("FSHOST", s.fsHost);
  exchange.Add("FSUSER", s.fsUser);
  exchange.Add("FSPWD", s.fsPassword);
  exchange.Add("FSDRIVER", s.fsDriver);
}

// The class and storage of a class-storage request, by name.
void AddClassStorage(TSessionExchange& exchange, IDataClass* dataClass, IStorage* storage,
                     const char* method) {
  // Both names are taken before anything is posted, so an exception from either helper means that
  // no request went out. The method name is passed along to tell the helpers which public call
  // they work for.
  exchange.Add("STORAGE", StorageNameOf(storage, method));
  exchange.Add("CLS", ClassNameOf(dataClass, method));
}

// Packs the texts into a one-dimensional variant array of OLE strings, in the order of the vector
// and with indexes from 0.
Variant TextArray(const std::vector<std::string>& texts) {
  // The bounds are inclusive, hence the minus one: three texts give 0 to 2. The size is cast to a
  // signed type before the subtraction, so an empty vector gives the bounds 0 to -1, an array
  // without elements, instead of wrapping to a huge unsigned number.
  Variant array = Variant::Array(varOleStr, 0, static_cast<std::int32_t>(texts.size()) - 1);
  for (std::size_t i = 0; i < texts.size(); ++i)
    array.PutElement(static_cast<std::int32_t>(i), Variant::OleStr(texts[i]));
  return array;
}

// The server's state messages, when the caller wants them; the reply must
// carry them then.
void TakeStateMessages(TSessionExchange& exchange, std::vector<std::string>* messages) {
  // A null pointer means that the caller does not want the messages, and the key is then not
  // looked up at all. Otherwise the assignment replaces what the vector held; nothing is appended
  // to earlier messages.
  if (messages) *messages = TVarUtils::VariantToStringArray(exchange.Result("STATEMSGS"));
}

// Turns the text of a VERIFY result into an object bound to this session, storage and class. Note
// the order of the arguments: the storage comes before the class here, while AddClassStorage takes
// the class first.
RefPtr<ISchemaVerifies> Findings(ISession* session, IStorage* storage, IDataClass* dataClass,
                                 const Variant& text) {
  RefPtr<TSchemaVerifies> findings = New<TSchemaVerifies>(session, storage, dataClass);
  findings->LoadFromString(V2Str(text));
  return RefPtr<ISchemaVerifies>(findings);
}

// After schema work: the state messages, then the findings when the reply
// has them.
RefPtr<ISchemaVerifies> TakeSchemaWork(TSessionExchange& exchange, ISession* session,
                                       IStorage* storage, IDataClass* dataClass,
                                       std::vector<std::string>* messages) {
  // The messages are taken before the check for findings, so the caller receives them also when
  // the reply has no findings and the result is an empty pointer.
  TakeStateMessages(exchange, messages);
  // Callers must be ready for an empty pointer: it says that the reply had no VERIFY result, which
  // is not the same as an object that holds no findings.
  if (!exchange.HasResult("VERIFY")) return {};
  return Findings(session, storage, dataClass, exchange.Result("VERIFY"));
}

// Common part of both storage backups, which differ only in the request code. The path serves
// twice: it names the local file that is written here, and it is sent to the server under PATH.
bool Backup(TSocketClientConnection& connection, std::int32_t code, const std::string& id,
            const std::string& path) {
  // Created ahead of the exchange, so a target that cannot be set up stops the backup before the
  // server is asked for it. If Post or the copying throws, Commit is never reached.
  TReplacingFile file(path);
  TSessionExchange exchange(connection, code);
  exchange.Add("ID", id);
  exchange.Add("PATH", path);
  exchange.Post();
  // The backup is expected as the first attachment; further ones are ignored. Without attachments
  // the stream is null, and the index 0 is not touched.
  TStream* content =
      exchange.AttachmentCount() > 0 ? exchange.Response().GetData()->Get(0)->GetStream() : nullptr;
  // The count is kept because it decides the result after Commit: 0 bytes copied gives false, 1
  // byte or more gives true. Commit itself does not depend on the count.
  const std::int64_t copied = file.CopyFrom(content);
  file.Commit();
  return copied > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Storages

RefPtr<IData> TClientSession::StoragesRead() {
  // No key is added, so the request does not narrow the list to a class. The overload below sends
  // the same code with CLS.
  TSessionExchange exchange(*fSocketConnection, kStoragesRead);
  exchange.Post();
  return exchange.Table();
}

// The class identifier goes under CLS as it is given, even when it is empty; an empty one is
// therefore a different request from the overload without arguments, which leaves the key out.
RefPtr<IData> TClientSession::StoragesRead(const std::string& ADataClassID) {
  TSessionExchange exchange(*fSocketConnection, kStoragesRead);
  exchange.Add("CLS", ADataClassID);
  exchange.Post();
  return exchange.Table();
}

void TClientSession::StorageAdd(
    const std::string& AID, const TStorageType& AStorageType, const std::string& AName,
    const std::string& ADisplayLabel, const std::string& ADescripiton, bool AReplicateGrantees,
    bool AReadonly, const std::string& AOptions, const std::string& ADataStorageName,
    const std::string& ADataStorageHostName, const std::string& ADataStorageUserName,
    const std::string& ADataStoragePassword, const std::string& ADataStorageCharset,
    bool ADataStorageUTC, const std::string& ADataStorageDriver,
    const std::string& AFileStorageName, const std::string& AFileStorageHostName,
    const std::string& AFileStorageUserName, const std::string& AFileStoragePassword,
    const std::string& AFileStorageDriver) {
  TSessionExchange exchange(*fSocketConnection, kStorageAdd);
  // The values are matched to the members of TStorageSettings by position. Most of them are
  // strings, so swapping two neighbours still compiles: with host and user exchanged, the host
  // name would go out as DSUSER. Keep this list, the struct and the parameter list in the same
  // order when adding a setting.
  AddStorageSettings(exchange, {AID,
                                AStorageType,
                                AName,
                                ADisplayLabel,
                                ADescripiton,
                                AReplicateGrantees,
                                AReadonly,
                                AOptions,
                                ADataStorageName,
                                ADataStorageHostName,
                                ADataStorageUserName,
                                ADataStoragePassword,
                                ADataStorageCharset,
                                ADataStorageUTC,
                                ADataStorageDriver,
                                AFileStorageName,
                                AFileStorageHostName,
                                AFileStorageUserName,
                                AFileStoragePassword,
                                AFileStorageDriver});
  exchange.Post();
}

// Sends the same twenty keys as StorageAdd under the edit code. Nothing marks which settings
// changed, so the caller must pass the full set, including those it wants to keep.
void TClientSession::StorageEdit(
    const std::string& AID, const TStorageType& AStorageType, const std::string& AName,
    const std::string& ADisplayLabel, const std::string& ADescripiton, bool AReplicateGrantees,
    bool AReadonly, const std::string& AOptions, const std::string& ADataStorageName,
    const std::string& ADataStorageHostName, const std::string& ADataStorageUserName,
    const std::string& ADataStoragePassword, const std::string& ADataStorageCharset,
    bool ADataStorageUTC, const std::string& ADataStorageDriver,
    const std::string& AFileStorageName, const std::string& AFileStorageHostName,
    const std::string& AFileStorageUserName, const std::string& AFileStoragePassword,
    const std::string& AFileStorageDriver) {
  TSessionExchange exchange(*fSocketConnection, kStorageEdit);
  // Positional like the list in StorageAdd; a new member of the struct has to be added at the same
  // place in both.
  AddStorageSettings(exchange, {AID,
                                AStorageType,
                                AName,
                                ADisplayLabel,
                                ADescripiton,
                                AReplicateGrantees,
                                AReadonly,
                                AOptions,
                                ADataStorageName,
                                ADataStorageHostName,
                                ADataStorageUserName,
                                ADataStoragePassword,
                                ADataStorageCharset,
                                ADataStorageUTC,
                                ADataStorageDriver,
                                AFileStorageName,
                                AFileStorageHostName,
                                AFileStorageUserName,
                                AFileStoragePassword,
                                AFileStorageDriver});
  exchange.Post();
}

// Only the identifier is sent and no result is read, so the caller learns of a refusal solely
// through an exception.
void TClientSession::StorageDelete(const std::string& AID) {
  TSessionExchange exchange(*fSocketConnection, kStorageDelete);
  exchange.Add("ID", AID);
  exchange.Post();
}

// The result is true whenever the call returns. A connection test that the server reports as a
// failed request surfaces as an exception from Post, so callers need a handler and not just a
// check of the result.
bool TClientSession::StorageTestDataStorageConnection(const std::string& AStorageID) {
  TSessionExchange exchange(*fSocketConnection, kStorageTestDB);
  exchange.Add("ID", AStorageID);
  exchange.Post();
  return true;
}

// Works like the data storage test, with its own request code, and likewise reports failure by
// exception rather than by returning false.
bool TClientSession::StorageTestFileStorageConnection(const std::string& AStorageID) {
  TSessionExchange exchange(*fSocketConnection, kStorageTestFile);
  exchange.Add("ID", AStorageID);
  exchange.Post();
  return true;
}

// False means that no bytes arrived, either because the reply had no attachment or because its
// stream was empty. Failures of the request or of the file come as exceptions.
bool TClientSession::StorageBackupDataStorage(const std::string& AID, const std::string& APath) {
  return Backup(*fSocketConnection, kStorageBackupDB, AID, APath);
}

bool TClientSession::StorageBackupFileStorage(const std::string& AID, const std::string& APath) {
  return Backup(*fSocketConnection, kStorageBackupFile, AID, APath);
}

// ---------------------------------------------------------------------------
// Data classes in storages

RefPtr<ISchemaVerifies> TClientSession::DataClassStorageAttach(
    IDataClass* ADataClass, IStorage* AStorage, bool ACreateSchema, bool AActive,
    std::vector<std::string>* AMessages) {
  TSessionExchange exchange(*fSocketConnection, kClassStorageAttach);
  AddClassStorage(exchange, ADataClass, AStorage, "DataClassStorageAttach");
  // Both flags are sent even when false, so the server need not assume a default for either.
  exchange.Add("CREATESCH", ACreateSchema);
  exchange.Add("ACTV", AActive);
  exchange.Post();
  // Reading the reply is left to the helper shared by the schema calls: messages first, then the
  // findings, or an empty pointer when the reply has none.
  return TakeSchemaWork(exchange, this, AStorage, ADataClass, AMessages);
}

RefPtr<ISchemaVerifies> TClientSession::DataClassStorageCreate(
    IDataClass* ADataClass, IStorage* AStorage, TSchemaKinds ACreateKinds,
    std::vector<std::string>* AMessages) {
  TSessionExchange exchange(*fSocketConnection, kClassStorageCreate);
  AddClassStorage(exchange, ADataClass, AStorage, "DataClassStorageCreate");
  // The set of kinds travels as a bit mask in one byte: with bits 0 and 2 set, the value sent is
  // 5. The cast keeps the low eight bits, so a kind placed at bit 8 or above would be lost without
  // an error.
  exchange.Add("SCHEMA", static_cast<std::uint8_t>(ACreateKinds.Bits()));
  exchange.Post();
  return TakeSchemaWork(exchange, this, AStorage, ADataClass, AMessages);
}

// Takes the same arguments as DataClassStorageCreate but gives back the text found under
// CREATEDDL; neither messages nor findings are read from this reply.
std::string TClientSession::DataClassStorageCreateDDL(IDataClass* ADataClass, IStorage* AStorage,
                                                      TSchemaKinds ACreateKinds) {
  TSessionExchange exchange(*fSocketConnection, kClassStorageCreateDDL);
  AddClassStorage(exchange, ADataClass, AStorage, "DataClassStorageCreateDDL");
  exchange.Add("SCHEMA", static_cast<std::uint8_t>(ACreateKinds.Bits()));
  exchange.Post();
  return V2Str(exchange.Result("CREATEDDL"));
}

// The counterpart for altering. Its text comes under a key of its own, ALTERDDL, so the two
// methods cannot share the line that reads the result.
std::string TClientSession::DataClassStorageAlterDDL(IDataClass* ADataClass, IStorage* AStorage,
                                                     TSchemaKinds AAlterKinds) {
  TSessionExchange exchange(*fSocketConnection, kClassStorageAlterDDL);
  AddClassStorage(exchange, ADataClass, AStorage, "DataClassStorageAlterDDL");
  exchange.Add("SCHEMA", static_cast<std::uint8_t>(AAlterKinds.Bits()));
  exchange.Post();
  return V2Str(exchange.Result("ALTERDDL"));
}

// The active flag is the one thing this request changes about an attachment; names of class and
// storage only select it.
void TClientSession::DataClassStorageUpdate(IDataClass* ADataClass, IStorage* AStorage,
                                            bool AActive) {
  TSessionExchange exchange(*fSocketConnection, kClassStorageUpdate);
  AddClassStorage(exchange, ADataClass, AStorage, "DataClassStorageUpdate");
  exchange.Add("ACTV", AActive);
  exchange.Post();
}

bool TClientSession::DataClassStorageDetach(IDataClass* ADataClass, IStorage* AStorage,
                                            bool ADeleteSchema,
                                            std::vector<std::string>* AMessages) {
  TSessionExchange exchange(*fSocketConnection, kClassStorageDetach);
  AddClassStorage(exchange, ADataClass, AStorage, "DataClassStorageDetach");
  exchange.Add("DELETESCH", ADeleteSchema);
  exchange.Post();
  // The messages are handed over before the state is read, so a caller that gets false can look in
  // them for the explanation.
  TakeStateMessages(exchange, AMessages);
  return V2Bool(exchange.Result("STATE"), false);
}

namespace {

// Shared by altering, dropping and rebuilding, which differ in the request code and in the method
// name given to the name helpers. Both must belong to the same public method, or an error would
// point to the wrong call.
RefPtr<ISchemaVerifies> SchemaChange(TSocketClientConnection& connection, std::int32_t code,
                                     ISession* session, IDataClass* dataClass, IStorage* storage,
                                     const std::vector<std::string>& fields,
                                     const std::vector<std::string>& indices,
                                     std::vector<std::string>* messages, const char* method) {
  TSessionExchange exchange(connection, code);
  AddClassStorage(exchange, dataClass, storage, method);
  // Both lists are sent even when empty, as arrays without elements, so the server can tell an
  // empty list from a missing key.
  exchange.Add("FIELDS", TextArray(fields));
  exchange.Add("INDICES", TextArray(indices));
  exchange.Post();
  return TakeSchemaWork(exchange, session, storage, dataClass, messages);
}

}  // namespace

// This method and the two after it add nothing of their own: fields and indices pass unchanged to
// SchemaChange, and the result follows the rules of TakeSchemaWork, including the empty pointer.
RefPtr<ISchemaVerifies> TClientSession::DataClassSchemaAlter(
    IDataClass* ADataClass, IStorage* AStorage, const std::vector<std::string>& AFields,
    const std::vector<std::string>& AIndices, std::vector<std::string>* AMessages) {
  return SchemaChange(*fSocketConnection, kClassStorageAlter, this, ADataClass, AStorage, AFields,
                      AIndices, AMessages, "DataClassSchemaAlter");
}

RefPtr<ISchemaVerifies> TClientSession::DataClassSchemaDrop(
    IDataClass* ADataClass, IStorage* AStorage, const std::vector<std::string>& AFields,
    const std::vector<std::string>& AIndices, std::vector<std::string>* AMessages) {
  return SchemaChange(*fSocketConnection, kClassStorageDrop, this, ADataClass, AStorage, AFields,
                      AIndices, AMessages, "DataClassSchemaDrop");
}

RefPtr<ISchemaVerifies> TClientSession::DataClassSchemaRebuild(
    IDataClass* ADataClass, IStorage* AStorage, const std::vector<std::string>& AFields,
    const std::vector<std::string>& AIndices, std::vector<std::string>* AMessages) {
  return SchemaChange(*fSocketConnection, kClassStorageRebuild, this, ADataClass, AStorage, AFields,
                      AIndices, AMessages, "DataClassSchemaRebuild");
}

RefPtr<ISchemaVerifies> TClientSession::DataClassStorageVerify(IDataClass* ADataClass,
                                                               IStorage* AStorage) {
  TSessionExchange exchange(*fSocketConnection, kClassStorageVerify);
  AddClassStorage(exchange, ADataClass, AStorage, "DataClassStorageVerify");
  exchange.Post();
  // VERIFY is read without asking HasResult first, because findings are the whole purpose of this
  // request; the schema changes above treat them as optional.
  return Findings(this, AStorage, ADataClass, exchange.Result("VERIFY"));
}

// Nothing is read from the reply here or in DataClassAccessSchema, so returning normally is the
// only sign of success.
void TClientSession::DataClassDocumentSchema(IDataClass* ADataClass, IStorage* AStorage) {
  TSessionExchange exchange(*fSocketConnection, kClassStorageDocumentSchema);
  AddClassStorage(exchange, ADataClass, AStorage, "DataClassDocumentSchema");
  exchange.Post();
}

void TClientSession::DataClassAccessSchema(IDataClass* ADataClass, IStorage* AStorage) {
  TSessionExchange exchange(*fSocketConnection, kClassStorageAccessSchema);
  AddClassStorage(exchange, ADataClass, AStorage, "DataClassAccessSchema");
  exchange.Post();
}

}  // namespace orv
