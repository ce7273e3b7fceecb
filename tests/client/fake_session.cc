/*
 * Plays the server for client tests: a supported call typically writes one JSON line to a log and
 * answers from data the test has prepared, while an unsupported one throws an error naming the
 * operation. A test queues its answers first, runs the client code, and then compares the log.
 * Reads write their line before they take the oldest answer under their operation's name, so a
 * request shows up even when no answer was left. Writes log and return, and one-shot switches make
 * the next rights change, record write or metadata read fail after it was logged. The transactions
 * handed out write to the same log, so their order relative to the writes can be checked.
 */
#include "client/fake_session.h"

#include <cstdio>
#include <utility>

#include "common/data/class_definition.h"
#include "common/data/query_schema.h"
#include "common/data/condition.h"
#include "common/data/parameters.h"
#include "common/data/sorting.h"
#include "common/exceptions.h"
#include "common/json.h"
#include "common/lock_infos.h"
#include "rtl/stream.h"

namespace orv::test {

// ---------------------------------------------------------------------------
// FakeTransaction

void FakeTransaction::Start() {
  // Commit and Rollback clear only active_, so started_ goes on telling that the transaction was
  // once begun, while active_ tells whether it is still open.
  started_ = active_ = true;
  session_.Record("Transaction.Start", {{"transaction", FakeSession::Number(id_)}});
}

// Nothing is applied or undone: writes made under the transaction were logged when they came in
// and stay in the log after a Commit or Rollback alike. A test tells the outcomes apart by this
// line alone.
void FakeTransaction::Commit() {
  active_ = false;
  session_.Record("Transaction.Commit", {{"transaction", FakeSession::Number(id_)}});
}

void FakeTransaction::Rollback() {
  active_ = false;
  session_.Record("Transaction.Rollback", {{"transaction", FakeSession::Number(id_)}});
}

// ---------------------------------------------------------------------------
// The log

void FakeSession::Answer(const std::string& operation, IDataArray tables) {
  answers_[operation].push_back(std::move(tables));
}

// Parses each line again and keeps just its "op" member, in call order and with repeats. Since
// every line is parsed, whatever Record was given must form valid JSON, even for tests that look
// at names only.
std::vector<std::string> FakeSession::Operations() const {
  std::vector<std::string> names;
  for (const std::string& line : log_) {
    TJSONDocument doc;
    doc.Parse(line);
    names.emplace_back(doc.Root()->Find("op")->Text());
  }
  return names;
}

// Names are quoted here but values are inserted as they are, so the caller must pass finished
// JSON: Text for strings, Number and Flag for the rest, or the bare word null.
// Record("StorageDelete", {{"id", Text("A")}}) yields {"op":"StorageDelete","id":"A"}. The members
// keep the given order, so tests may compare whole lines.
void FakeSession::Record(std::string_view operation, const std::vector<LogMember>& members) {
  std::string line = "{\"op\":" + Text(operation);
  for (const auto& [name, value] : members) line += "," + Text(name) + ":" + value;
  log_.push_back(line + "}");
}

// The result includes the surrounding quotes and escapes, so callers must not add their own.
std::string FakeSession::Text(std::string_view text) {
  std::string out;
  AppendJSONString(out, text, true);
  return out;
}

// A missing class becomes the bare word null and a class called "null" becomes a quoted string, so
// the two stay distinct in the log. StorageOf does the same for storages.
std::string FakeSession::ClassOf(IDataClass* dataClass) {
  return dataClass ? Text(dataClass->GetName()) : "null";
}

std::string FakeSession::StorageOf(IStorage* storage) {
  return storage ? Text(storage->GetName()) : "null";
}

// Shows the ID given out by AcquireTransaction, which lets a test match a write to the Start and
// Commit lines of the same transaction. Calls made outside a transaction show null.
std::string FakeSession::TransactionOf(ITransaction* transaction) {
  return transaction ? Number(transaction->ID()) : "null";
}

// The condition's own text goes into the line unquoted, so it becomes a nested JSON value rather
// than a string.
std::string FakeSession::ConditionOf(ICondition* condition) {
  return condition ? condition->ToString() : "null";
}

// ToString belongs to TSorting, not to the interface, hence the cast. It yields null both for a
// missing sorting and for another implementation of ISorting, so the log shows null in either
// case.
std::string FakeSession::SortingOf(ISorting* sorting) {
  auto* object = dynamic_cast<TSorting*>(sorting);
  return object ? object->ToString() : "null";
}

// Logs the whole content wherever the caller left the position: it rewinds first and leaves the
// stream at its end. A null stream is logged as null and an empty one as "", so a test can tell
// "not sent" from "sent empty".
std::string FakeSession::StreamText(TStream* stream) {
  if (!stream) return "null";
  std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
  stream->SetPosition(0);
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return Text(bytes);
}

// A name that was never queued and a queue that has run dry are treated alike: both throw. A test
// must therefore queue exactly as many answers as the client makes reads; one read too many fails
// at once instead of repeating old data.
IDataArray FakeSession::Take(const std::string& operation) {
  auto it = answers_.find(operation);
  if (it == answers_.end() || it->second.empty()) NotStubbed(operation);
  // Moved out before pop_front destroys the element; popping first would leave nothing to return.
  IDataArray tables = std::move(it->second.front());
  it->second.pop_front();
  return tables;
}

// For operations that return a single table. Further tables in the same answer are dropped, and an
// answer queued with no tables gives a null pointer, which is how a test can play a server that
// returns no data. That differs from queuing nothing, which throws.
RefPtr<IData> FakeSession::TakeOne(const std::string& operation) {
  IDataArray tables = Take(operation);
  return tables.empty() ? RefPtr<IData>() : tables.front();
}

// Leaves only by throwing, which is why methods with a return value can consist of this call
// alone. The operation is named in the message, so a failing test shows which request it did not
// expect. It writes no log line itself.
void FakeSession::NotStubbed(std::string_view operation) {
  throw EClientError("not stubbed: " + std::string(operation));
}

// A fake transaction can be started, committed and rolled back, but not used for queries,
// procedures, SQL or schemas. The overloads of an operation throw under one shared name, so the
// message does not tell which of them was called.
RefPtr<IQuery> FakeTransaction::Query() { FakeSession::NotStubbed("Transaction.Query"); }
RefPtr<IQuery> FakeTransaction::Query(const IStorageArray&, std::string_view, std::string_view,
                                      bool) {
  FakeSession::NotStubbed("Transaction.Query");
}
RefPtr<IQuery> FakeTransaction::Query(const IStorageArray&, IDataClass*, std::string_view, bool) {
  FakeSession::NotStubbed("Transaction.Query");
}
RefPtr<IData> FakeTransaction::ExecuteProcedure(const IStorageArray&, const std::string&,
                                                IParameters*) {
  FakeSession::NotStubbed("Transaction.ExecuteProcedure");
}
RefPtr<IData> FakeTransaction::ExecuteProcedure(const IStorageArray&, const std::string&,
                                                const std::vector<TParameterRec>&) {
  FakeSession::NotStubbed("Transaction.ExecuteProcedure");
}
RefPtr<IData> FakeTransaction::ExecuteSQL(const IStorageArray&, const std::string&, IParameters*) {
  FakeSession::NotStubbed("Transaction.ExecuteSQL");
}
RefPtr<IData> FakeTransaction::ExecuteSQL(const IStorageArray&, const std::string&,
                                          const std::vector<TParameterRec>&) {
  FakeSession::NotStubbed("Transaction.ExecuteSQL");
}
RefPtr<ISchema> FakeTransaction::Schema(IStorage*, IDataClass*) {
  FakeSession::NotStubbed("Transaction.Schema");
}

// ---------------------------------------------------------------------------
// Session

RefPtr<INamedProperties> FakeSession::ServerInfo() { NotStubbed("ServerInfo"); }
TDateTime FakeSession::ServerTime() { NotStubbed("ServerTime"); }
RefPtr<ISessionGrantee> FakeSession::Grantee() { NotStubbed("Grantee"); }
RefPtr<ITransactions> FakeSession::Transactions() { NotStubbed("Transactions"); }

// Each call takes the next number, so transactions of one session never share an ID. The object
// gets a reference to this session and writes its later lines here, so the session must outlive
// it. Acquiring does not begin the transaction: Start writes a separate line.
RefPtr<ITransaction> FakeSession::AcquireTransaction() {
  const std::int64_t id = nextTransaction_++;
  Record("AcquireTransaction", {{"transaction", Number(id)}});
  return New<FakeTransaction>(*this, id);
}

RefPtr<IData> FakeSession::ExecuteSQL(ITransaction*, const IStorageArray&, const std::string&,
                                      IParameters*) {
  NotStubbed("ExecuteSQL");
}
RefPtr<IData> FakeSession::ExecuteSQLProcedure(ITransaction*, const IStorageArray&,
                                               const std::string&, IParameters*) {
  NotStubbed("ExecuteSQLProcedure");
}

// ---------------------------------------------------------------------------
// Storages

RefPtr<IData> FakeSession::StoragesRead() {
  Record("StoragesRead", {});
  return TakeOne("StoragesRead");
}
// Looks for an answer in two places: a queued one comes first, then the standing table of class
// storages. With neither, TakeOne throws.
RefPtr<IData> FakeSession::StoragesRead(const std::string& ADataClassID) {
  Record("StoragesRead", {{"class", Text(ADataClassID)}});
  auto queued = answers_.find("StoragesRead");
  // The standing table is returned without being used up, so any number of class reads can be
  // served from it. The check for an empty queue keeps the queued answers in charge: a test can
  // override the table for one read, and the next read falls back to it.
  if (classStorages_ && (queued == answers_.end() || queued->second.empty()))
    return classStorages_;
  return TakeOne("StoragesRead");
}
// Only the ID, type and name reach the log. The unnamed parameters are dropped, so a test that
// cares about them cannot check them through this fake.
void FakeSession::StorageAdd(const std::string& id, const TStorageType& type,
                             const std::string& name, const std::string&, const std::string&, bool,
                             bool, const std::string&, const std::string&, const std::string&,
                             const std::string&, const std::string&, const std::string&, bool,
                             const std::string&, const std::string&, const std::string&,
                             const std::string&, const std::string&, const std::string&) {
  Record("StorageAdd", {{"id", Text(id)}, {"type", Text(type)}, {"name", Text(name)}});
}
void FakeSession::StorageEdit(const std::string&, const TStorageType&, const std::string&,
                              const std::string&, const std::string&, bool, bool,
                              const std::string&, const std::string&, const std::string&,
                              const std::string&, const std::string&, const std::string&, bool,
                              const std::string&, const std::string&, const std::string&,
                              const std::string&, const std::string&, const std::string&) {
  NotStubbed("StorageEdit");
}
// Succeeds for any ID, known or not, since the fake keeps no list of storages.
void FakeSession::StorageDelete(const std::string& id) {
  Record("StorageDelete", {{"id", Text(id)}});
}
bool FakeSession::StorageTestFileStorageConnection(const std::string&) {
  NotStubbed("StorageTestFileStorageConnection");
}
bool FakeSession::StorageTestDataStorageConnection(const std::string&) {
  NotStubbed("StorageTestDataStorageConnection");
}
bool FakeSession::StorageBackupDataStorage(const std::string&, const std::string&) {
  NotStubbed("StorageBackupDataStorage");
}
bool FakeSession::StorageBackupFileStorage(const std::string&, const std::string&) {
  NotStubbed("StorageBackupFileStorage");
}
// Logs the names of class and storage, not their IDs, so storages that share a name look the same
// in the log. The warnings list is left untouched.
RefPtr<ISchemaVerifies> FakeSession::DataClassStorageAttach(IDataClass* dataClass,
                                                            IStorage* storage, bool createSchema,
                                                            bool active,
                                                            std::vector<std::string>*) {
  Record("DataClassStorageAttach", {{"class", ClassOf(dataClass)},
                                    {"storage", StorageOf(storage)},
                                    {"createSchema", Flag(createSchema)},
                                    {"active", Flag(active)}});
  // A null result: code that goes on to use the verification outcome of an attach must cope with
  // having none.
  return {};
}
// Reports success whatever it is given, so a refused detach cannot be played with this fake.
bool FakeSession::DataClassStorageDetach(IDataClass* dataClass, IStorage* storage,
                                         bool deleteSchema, std::vector<std::string>*) {
  Record("DataClassStorageDetach", {{"class", ClassOf(dataClass)},
                                    {"storage", StorageOf(storage)},
                                    {"deleteSchema", Flag(deleteSchema)}});
  return true;
}
// From here to the access schema call the structure operations all throw. Client code that checks
// its arguments first never gets here; if such a check is lost, the test meets the not-stubbed
// error instead of the expected one.
RefPtr<ISchemaVerifies> FakeSession::DataClassStorageCreate(IDataClass*, IStorage*, TSchemaKinds,
                                                            std::vector<std::string>*) {
  NotStubbed("DataClassStorageCreate");
}
std::string FakeSession::DataClassStorageCreateDDL(IDataClass*, IStorage*, TSchemaKinds) {
  NotStubbed("DataClassStorageCreateDDL");
}
std::string FakeSession::DataClassStorageAlterDDL(IDataClass*, IStorage*, TSchemaKinds) {
  NotStubbed("DataClassStorageAlterDDL");
}
void FakeSession::DataClassStorageUpdate(IDataClass*, IStorage*, bool) {
  NotStubbed("DataClassStorageUpdate");
}
RefPtr<ISchemaVerifies> FakeSession::DataClassSchemaAlter(IDataClass*, IStorage*,
                                                          const std::vector<std::string>&,
                                                          const std::vector<std::string>&,
                                                          std::vector<std::string>*) {
  NotStubbed("DataClassSchemaAlter");
}
RefPtr<ISchemaVerifies> FakeSession::DataClassSchemaDrop(IDataClass*, IStorage*,
                                                         const std::vector<std::string>&,
                                                         const std::vector<std::string>&,
                                                         std::vector<std::string>*) {
  NotStubbed("DataClassSchemaDrop");
}
RefPtr<ISchemaVerifies> FakeSession::DataClassSchemaRebuild(IDataClass*, IStorage*,
                                                            const std::vector<std::string>&,
                                                            const std::vector<std::string>&,
                                                            std::vector<std::string>*) {
  NotStubbed("DataClassSchemaRebuild");
}
RefPtr<ISchemaVerifies> FakeSession::DataClassStorageVerify(IDataClass*, IStorage*) {
  NotStubbed("DataClassStorageVerify");
}
void FakeSession::DataClassDocumentSchema(IDataClass*, IStorage*) {
  NotStubbed("DataClassDocumentSchema");
}
void FakeSession::DataClassAccessSchema(IDataClass*, IStorage*) {
  NotStubbed("DataClassAccessSchema");
}

// ---------------------------------------------------------------------------
// Generators and searches

RefPtr<IData> FakeSession::GeneratorsRead() { NotStubbed("GeneratorsRead"); }
void FakeSession::GeneratorAdd(const std::string&, const std::string&, const std::string&,
                               std::int32_t, std::int32_t) {
  NotStubbed("GeneratorAdd");
}
void FakeSession::GeneratorEdit(const std::string&, const std::string&, const std::string&,
                                std::int32_t, std::int32_t, bool) {
  NotStubbed("GeneratorEdit");
}
void FakeSession::GeneratorDelete(const std::string&, const std::string&) {
  NotStubbed("GeneratorDelete");
}
Variant FakeSession::GeneratorNextValue(const std::string&) { NotStubbed("GeneratorNextValue"); }
RefPtr<IData> FakeSession::SearchesRead(const std::string&) { NotStubbed("SearchesRead"); }
// The parameters are not logged, only the ID and the content of the queries stream. The key is
// "ID" in capitals here, while the storage calls write "id"; a test that compares raw lines has to
// follow the spelling of each operation.
void FakeSession::SearchAdd(const std::string& id, IParameters*, TStream* queries) {
  Record("SearchAdd", {{"ID", Text(id)}, {"queries", StreamText(queries)}});
}
void FakeSession::SearchEdit(const std::string& id, IParameters*, TStream* queries) {
  Record("SearchEdit", {{"ID", Text(id)}, {"queries", StreamText(queries)}});
}
void FakeSession::SearchDelete(const std::string&) { NotStubbed("SearchDelete"); }
// Works in the other direction from its neighbours: the stream is the output. It has a queue of
// its own, searchDefinitions_, holding plain bytes instead of tables, so
// Answer("SearchGetDefinition", ...) has no effect on it.
void FakeSession::SearchGetDefinition(const std::string& id, TStream* queries) {
  Record("SearchGetDefinition", {{"ID", Text(id)}});
  if (searchDefinitions_.empty()) NotStubbed("SearchGetDefinition");
  // Moved into a local before pop_front destroys the element. The definition is used up even when
  // the stream is null or the text is empty; then nothing is written. The stream is not rewound
  // afterwards.
  const std::string bytes = std::move(searchDefinitions_.front());
  searchDefinitions_.pop_front();
  if (queries && !bytes.empty()) queries->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}
void FakeSession::SearchSetDefinition(const std::string& id, TStream* queries) {
  Record("SearchSetDefinition", {{"ID", Text(id)}, {"queries", StreamText(queries)}});
}

// ---------------------------------------------------------------------------
// Grantees: changes are logged and succeed; reads answer what was queued.

RefPtr<IData> FakeSession::GranteesRead() {
  Record("GranteesRead", {});
  return TakeOne("GranteesRead");
}
RefPtr<IData> FakeSession::GranteesRead(std::uint16_t AType) {
  Record("GranteesRead", {{"type", Number(AType)}});
  return TakeOne("GranteesRead");
}

namespace {

// Builds the member list once for both GranteeAdd and GranteeEdit, so their lines differ in the
// operation name only and one expected text can serve for both. Changing the order here changes
// the lines of both. The many neighbouring string parameters are easily swapped, so keep them in
// the order of the log members.
std::vector<LogMember> GranteeMembers(const std::string& id, const std::string& name,
                                      const std::string& label, const std::string& dn, bool enabled,
                                      std::uint16_t type, const std::string& desc,
                                      const std::string& occupation, const std::string& title,
                                      const std::string& email, std::int32_t lockingPeriod) {
  using S = FakeSession;
  // This is a free function, not a member, so the formatting helpers have to be named through the
  // class, and they must stay public for that.
  return {{"ID", S::Text(id)},
          {"NAME", S::Text(name)},
          {"LABEL", S::Text(label)},
          {"DSDN", S::Text(dn)},
          {"ENABLED", S::Flag(enabled)},
          {"TYP", S::Number(type)},
          {"DESCRIPTION", S::Text(desc)},
          {"OCCUPATION", S::Text(occupation)},
          {"TITLE", S::Text(title)},
          {"EMAIL", S::Text(email)},
          {"LOCKPER", S::Number(lockingPeriod)}};
}

}  // namespace

void FakeSession::GranteeAdd(const std::string& AID, const std::string& AName,
                             const std::string& ALabel, const std::string& ADistinguishedName,
                             bool AEnabled, std::uint16_t AGranteeType,
                             const std::string& ADescription, const std::string& AOccupation,
                             const std::string& ATitle, const std::string& AEmail,
                             std::int32_t ALockingPeriod) {
  Record("GranteeAdd",
         GranteeMembers(AID, AName, ALabel, ADistinguishedName, AEnabled, AGranteeType,
                        ADescription, AOccupation, ATitle, AEmail, ALockingPeriod));
}
void FakeSession::GranteeEdit(const std::string& AID, const std::string& AName,
                              const std::string& ALabel, const std::string& ADistinguishedName,
                              bool AEnabled, std::uint16_t AGranteeType,
                              const std::string& ADescription, const std::string& AOccupation,
                              const std::string& ATitle, const std::string& AEmail,
                              std::int32_t ALockingPeriod) {
  Record("GranteeEdit",
         GranteeMembers(AID, AName, ALabel, ADistinguishedName, AEnabled, AGranteeType,
                        ADescription, AOccupation, ATitle, AEmail, ALockingPeriod));
}
// Changes nothing but the log: a grantee deleted here still appears in later reads if the queued
// rows contain it.
void FakeSession::GranteeDelete(const std::string& AID) {
  Record("GranteeDelete", {{"ID", Text(AID)}});
}
// Both the ID and the DSDN are logged, even when one is empty, so a test can see which of them the
// client used to name the grantee. The reverse question, GranteeMemberOfRead, has its own queue.
RefPtr<IData> FakeSession::GranteeMembersRead(const std::string& AGranteeID,
                                              const std::string& ADSDN) {
  Record("GranteeMembersRead", {{"ID", Text(AGranteeID)}, {"DSDN", Text(ADSDN)}});
  return TakeOne("GranteeMembersRead");
}
RefPtr<IData> FakeSession::GranteeMemberOfRead(const std::string& AGranteeID,
                                               const std::string& ADSDN) {
  Record("GranteeMemberOfRead", {{"ID", Text(AGranteeID)}, {"DSDN", Text(ADSDN)}});
  return TakeOne("GranteeMemberOfRead");
}
// The child comes first and the parent second, in the parameters as in the log. Both are plain
// strings, so a swapped call compiles and shows only in the logged line.
void FakeSession::GranteeRelationAdd(const std::string& AGranteeID,
                                     const std::string& AGranteeParentID) {
  Record("GranteeRelationAdd",
         {{"GRANTEE", Text(AGranteeID)}, {"GRANTEE_PARENT", Text(AGranteeParentID)}});
}
void FakeSession::GranteeRelationDelete(const std::string& AGranteeID,
                                        const std::string& AGranteeParentID) {
  Record("GranteeRelationDelete",
         {{"GRANTEE", Text(AGranteeID)}, {"GRANTEE_PARENT", Text(AGranteeParentID)}});
}
// A login cannot be played through this fake. Tests that need a user set one on the client session
// directly, as the storages tests do with SetLoggedUser.
IDataArray FakeSession::GranteeLogin(const std::string&, const std::string&, const std::string&,
                                     const std::string&, const std::string&, const std::string&) {
  NotStubbed("GranteeLogin");
}
void FakeSession::GranteeLogOut() { NotStubbed("GranteeLogOut"); }
// Both passwords are logged in the form in which they arrive, so a test can check what the client
// made of the user's input before sending it.
void FakeSession::GranteeChangePassword(const std::string& AID, const std::string& APassword,
                                        const std::string& AOldPassword) {
  Record("GranteeChangePassword",
         {{"ID", Text(AID)}, {"PWD", Text(APassword)}, {"OLD_PWD", Text(AOldPassword)}});
}
void FakeSession::GranteeResetPassword(const std::string& AID, const std::string& APassword) {
  Record("GranteeResetPassword", {{"ID", Text(AID)}, {"PWD", Text(APassword)}});
}
void FakeSession::GranteeChangeLanguage(const std::string& AID, const std::string& ALanguage) {
  Record("GranteeChangeLanguage", {{"ID", Text(AID)}, {"LANG", Text(ALanguage)}});
}
std::string FakeSession::CheckForOpenedSessions() { NotStubbed("CheckForOpenedSessions"); }
void FakeSession::EndSession(std::int64_t) { NotStubbed("EndSession"); }

std::string FakeSession::RightsOnObjectRead(IDataClass*, const std::string&) {
  NotStubbed("RightsOnObjectRead");
}
// The class appears by name and the object by ID. An absent class shows as null.
void FakeSession::RightsOnObjectGrant(IDataClass* ADataClass, const std::string& AObjectID,
                                      const std::string& AGranteeID, const std::string& AACL) {
  Record("RightsOnObjectGrant", {{"CLASS", ClassOf(ADataClass)},
                                 {"ID", Text(AObjectID)},
                                 {"GRANTEE", Text(AGranteeID)},
                                 {"ACL", Text(AACL)}});
  // std::exchange reads the switch and clears it in one step, so exactly one call fails and a
  // retry succeeds. The switch is shared with RightsOnObjectRevoke: whichever of the two is called
  // first takes the failure. The line is written before the throw, so the refused attempt can be
  // seen in the log.
  if (std::exchange(failRightsChange_, false)) throw EServerError("refused: RightsOnObjectGrant");
}
void FakeSession::RightsOnObjectRevoke(IDataClass* ADataClass, const std::string& AObjectID,
                                       const std::string& AGranteeID, const std::string& AACL) {
  Record("RightsOnObjectRevoke", {{"CLASS", ClassOf(ADataClass)},
                                  {"ID", Text(AObjectID)},
                                  {"GRANTEE", Text(AGranteeID)},
                                  {"ACL", Text(AACL)}});
  if (std::exchange(failRightsChange_, false)) throw EServerError("refused: RightsOnObjectRevoke");
}

// ---------------------------------------------------------------------------
// Data classes

void FakeSession::DataClassAdd(ITransaction* transaction, const std::string& id, IParameters*,
                               TStream* definition, TStream* layout, TStream* script,
                               IFileTransfer*, ILogAttributes*) {
  Record("DataClassAdd", {{"transaction", TransactionOf(transaction)},
                          {"ID", Text(id)},
                          {"definition", StreamText(definition)},
                          {"layout", StreamText(layout)},
                          {"script", StreamText(script)}});
}
// Compared with DataClassAdd the line also has the version the client believes it is editing and
// whether the lock is to be released. The version is only logged, not compared with anything, so a
// conflict is not detected here.
void FakeSession::DataClassEdit(ITransaction* transaction, const std::string& id,
                                const std::string& version, IParameters*, TStream* definition,
                                TStream* layout, TStream* script, IFileTransfer*, bool unlock,
                                ILogAttributes*) {
  Record("DataClassEdit", {{"transaction", TransactionOf(transaction)},
                           {"ID", Text(id)},
                           {"VER", Text(version)},
                           {"definition", StreamText(definition)},
                           {"layout", StreamText(layout)},
                           {"script", StreamText(script)},
                           {"unlock", Flag(unlock)}});
}
void FakeSession::DataClassDelete(ITransaction* transaction, const std::string& id,
                                  const std::string& name, ILogAttributes*) {
  Record("DataClassDelete",
         {{"transaction", TransactionOf(transaction)}, {"ID", Text(id)}, {"NAME", Text(name)}});
}
// Answers from its own queue, metadata_, where each entry is the group of items for one request.
// The members of the log line depend on the arguments, so an expected line must leave out what was
// not asked for.
RefPtr<IClassMetadatas> FakeSession::DataClassGetMetadata(ITransaction* transaction,
                                                          IDataClass* dataClass,
                                                          TDateTime modifiedAfter) {
  std::vector<LogMember> members{{"class", ClassOf(dataClass)},
                                 {"transaction", TransactionOf(transaction)}};
  // Without a class the line has "class":null and no "ID" at all, rather than an empty one.
  if (dataClass) members.emplace_back("ID", Text(dataClass->GetID()));
  // A zero time stands for "no limit" and leaves out "MDAT". Any other value is included, so a
  // test can tell a full request from one for changes only.
  if (modifiedAfter.fValue != 0.0) {
    char text[40];
    // Seventeen significant digits are enough to restore any double exactly, and "%g" drops
    // trailing zeros: 45000.5 gives "45000.5". The longest such text has 24 characters, so 40
    // bytes are ample.
    std::snprintf(text, sizeof text, "%.17g", modifiedAfter.fValue);
    members.emplace_back("MDAT", Text(text));
  }
  Record("DataClassGetMetadata", members);
  // Checked before the queue is touched, so a failed request uses up no answer: the client's next
  // attempt gets the group that was meant for this one. The switch is cleared before the throw, so
  // one failure is played per setting.
  if (failMetadata_) {
    failMetadata_ = false;
    throw EClientError("metadata request failed");
  }
  // An empty queue gives a null result here and does not throw as Take does. A test that queues no
  // metadata plays a server with nothing to report.
  if (metadata_.empty()) return {};
  RefPtr<TClassMetadatas> items = New<TClassMetadatas>();
  // The group is copied into the result before pop_front below destroys it; item refers into the
  // queue, so popping earlier would leave it dangling.
  for (const MetadataItem& item : metadata_.front()) {
    TClassMetadata* added = items->Add();
    added->id = item.id;
    added->definition = item.definition;
    added->layout = item.layout;
    added->script = item.script;
  }
  metadata_.pop_front();
  return RefPtr<IClassMetadatas>(items);
}
// The three parts arrive as strings instead of streams, so a part left empty is logged as "" and
// can never show as null.
void FakeSession::DataClassSetMetadata(ITransaction* transaction, IDataClass* dataClass,
                                       const std::string& definition, const std::string& layout,
                                       const std::string& script) {
  Record("DataClassSetMetadata", {{"transaction", TransactionOf(transaction)},
                                  {"class", ClassOf(dataClass)},
                                  {"definition", Text(definition)},
                                  {"layout", Text(layout)},
                                  {"script", Text(script)}});
}
// A null stream is logged as "", unlike in DataClassAdd and DataClassEdit, where StreamText writes
// null. A test of this call therefore cannot tell a missing script from an empty one.
void FakeSession::DataClassSaveScript(ITransaction* transaction, IDataClass* dataClass,
                                      TStream* script) {
  std::string text;
  if (script) {
    text.resize(static_cast<std::size_t>(script->Size()));
    script->SetPosition(0);
    if (!text.empty()) script->ReadBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  }
  Record("DataClassSaveScript", {{"class", ClassOf(dataClass)},
                                 {"transaction", TransactionOf(transaction)},
                                 {"script", Text(text)}});
}
RefPtr<IData> FakeSession::DataClassDependencysRead(ITransaction*, IDataClass*,
                                                    TDataClassTypes::DependencyRelation) {
  NotStubbed("DataClassDependencysRead");
}
void FakeSession::DataClassDependencyEdit(ITransaction*, const std::string&, const std::string&,
                                          IDataClass*, const std::string&, IDataClass*,
                                          const std::string&, TDataClassTypes::DependencyType,
                                          TDataClassTypes::DependencyRelation, std::int32_t) {
  NotStubbed("DataClassDependencyEdit");
}

// ---------------------------------------------------------------------------
// Records

RefPtr<IData> FakeSession::RecordRead(ITransaction* ATransaction, IStorage* AStorage,
                                      const std::string& AID) {
  Record("RecordRead", {{"transaction", TransactionOf(ATransaction)},
                        {"storage", StorageOf(AStorage)},
                        {"ID", Text(AID)}});
  return TakeOne("RecordRead");
}
RefPtr<IData> FakeSession::RecordRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                      IStorage* AStorage, const std::string& AID) {
  Record("RecordRead", {{"transaction", TransactionOf(ATransaction)},
                        {"class", ClassOf(ADataClass)},
                        {"storage", StorageOf(AStorage)},
                        {"ID", Text(AID)}});
  return TakeOne("RecordRead");
}
RefPtr<IData> FakeSession::RecordRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                      bool ASearchArchive, const std::string& AID) {
  Record("RecordRead", {{"transaction", TransactionOf(ATransaction)},
                        {"class", ClassOf(ADataClass)},
                        {"archive", Flag(ASearchArchive)},
                        {"ID", Text(AID)}});
  return TakeOne("RecordRead");
}
// Returns the whole array, not just the first table, since the answer may hold one table per
// storage. The condition, sorting and record limit are logged but not applied: a request with
// "max" 1 still gets each queued row, so the test must queue what a real server would have
// selected.
IDataArray FakeSession::RecordsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                    IStorage* AStorage, bool ASearchArchive, ICondition* ACondition,
                                    ISorting* ASorting, std::int32_t AMaxRecordCount,
                                    bool ACheckSecurity) {
  Record("RecordsRead", {{"transaction", TransactionOf(ATransaction)},
                         {"class", ClassOf(ADataClass)},
                         {"storage", StorageOf(AStorage)},
                         {"archive", Flag(ASearchArchive)},
                         {"condition", ConditionOf(ACondition)},
                         {"sorting", SortingOf(ASorting)},
                         {"max", Number(AMaxRecordCount)},
                         {"security", Flag(ACheckSecurity)}});
  return Take("RecordsRead");
}
// The fields are inserted through their own ToString as a nested value, or null when there are
// none. For the change log only its presence is recorded, not its content.
void FakeSession::RecordAdd(ITransaction* ATransaction, IDataClass* ADataClass,
                            const std::string& AID, IParameters* AFields,
                            ILogAttributes* AChangeLog) {
  Record("RecordAdd", {{"transaction", TransactionOf(ATransaction)},
                       {"class", ClassOf(ADataClass)},
                       {"ID", Text(AID)},
                       {"fields", AFields ? AFields->ToString() : "null"},
                       {"log", AChangeLog ? Flag(true) : Flag(false)}});
  // Throws after logging, so a test sees the attempted write as well as the client's reaction. The
  // switch is shared by RecordAdd, RecordEdit and RecordDelete and cleared by the first of them;
  // to refuse the second write of a sequence, it has to be set between the two.
  if (std::exchange(failRecordWrite_, false)) throw EServerError("refused: RecordAdd");
}
// The line names "unlock" before the fields, an order that matters to tests comparing whole lines.
void FakeSession::RecordEdit(ITransaction* ATransaction, IDataClass* ADataClass,
                             const std::string& AID, IParameters* AFields, bool AUnlock,
                             ILogAttributes* AChangeLog) {
  Record("RecordEdit", {{"transaction", TransactionOf(ATransaction)},
                        {"class", ClassOf(ADataClass)},
                        {"ID", Text(AID)},
                        {"unlock", Flag(AUnlock)},
                        {"fields", AFields ? AFields->ToString() : "null"},
                        {"log", AChangeLog ? Flag(true) : Flag(false)}});
  if (std::exchange(failRecordWrite_, false)) throw EServerError("refused: RecordEdit");
}
// The lock release is part of the delete request itself and appears as its own flag, so no
// separate unlock call is to be expected in the log.
void FakeSession::RecordDelete(ITransaction* ATransaction, IDataClass* ADataClass,
                               const std::string& AID, bool AUnlock, ILogAttributes* AChangeLog) {
  Record("RecordDelete", {{"transaction", TransactionOf(ATransaction)},
                          {"class", ClassOf(ADataClass)},
                          {"ID", Text(AID)},
                          {"unlock", Flag(AUnlock)},
                          {"log", AChangeLog ? Flag(true) : Flag(false)}});
  if (std::exchange(failRecordWrite_, false)) throw EServerError("refused: RecordDelete");
}
// This call and the next two have no failure switch: failRecordWrite_ is not looked at here, so a
// pending refusal stays in place for the next add, edit or delete.
void FakeSession::RecordReplace(ITransaction* transaction, IDataClass* dataClass,
                                const std::string& id, const std::string& newID,
                                bool takeOverDetails) {
  Record("RecordReplace", {{"transaction", TransactionOf(transaction)},
                           {"class", ClassOf(dataClass)},
                           {"ID", Text(id)},
                           {"newID", Text(newID)},
                           {"details", takeOverDetails ? "true" : "false"}});
}
// The date goes in as a bare number with up to 17 significant digits, so it can be read back
// without loss. In DataClassGetMetadata a time is quoted instead, so the two need different
// expected texts.
void FakeSession::RecordMarkAsRead(ITransaction* transaction, IDataClass* dataClass,
                                   const std::string& id, TDateTime accessDate) {
  char date[40];
  std::snprintf(date, sizeof date, "%.17g", accessDate.fValue);
  Record("RecordMarkAsRead", {{"transaction", TransactionOf(transaction)},
                              {"class", ClassOf(dataClass)},
                              {"ID", Text(id)},
                              {"date", date}});
}
void FakeSession::RecordFinalize(ITransaction* transaction, IDataClass* dataClass,
                                 const std::string& id) {
  Record("RecordFinalize", {{"transaction", TransactionOf(transaction)},
                            {"class", ClassOf(dataClass)},
                            {"ID", Text(id)}});
}
bool FakeSession::RecordsLock(IRecordLockInfos*) { NotStubbed("RecordsLock"); }
bool FakeSession::RecordsUnlock(bool, IRecordLockInfos*) { NotStubbed("RecordsUnlock"); }

// ---------------------------------------------------------------------------
// Documents, applications, notes, settings, administration

void FakeSession::DocumentAdd(ITransaction*, IDataClass*, const std::string&, IParameters*,
                              IFileTransfer*, bool, ILogAttributes*) {
  NotStubbed("DocumentAdd");
}
void FakeSession::DocumentEdit(ITransaction*, IDataClass*, const std::string&, const std::string&,
                               IParameters*, IFileTransfer*, bool, bool, ILogAttributes*) {
  NotStubbed("DocumentEdit");
}
void FakeSession::DocumentDelete(ITransaction*, IDataClass*, const std::string&, bool,
                                 ILogAttributes*) {
  NotStubbed("DocumentDelete");
}
void FakeSession::DocumentCheckIn(ITransaction*, IDataClass*, const std::string&,
                                  const std::string&, std::int32_t, std::int32_t,
                                  const std::string&) {
  NotStubbed("DocumentCheckIn");
}
RefPtr<IData> FakeSession::DocumentCheckOut(ITransaction*, IDataClass*, const std::string&,
                                            const std::string&, const std::string&,
                                            const std::string&) {
  NotStubbed("DocumentCheckOut");
}
void FakeSession::DocumentUndoCheckOut(ITransaction*, IDataClass*, const std::string&,
                                       const std::string&) {
  NotStubbed("DocumentUndoCheckOut");
}
void FakeSession::DocumentFinalize(ITransaction*, IDataClass*, const std::string&,
                                   const TStringList&) {
  NotStubbed("DocumentFinalize");
}
void FakeSession::DocumentPack(ITransaction*, IDataClass*, const std::string&, const TStringList&) {
  NotStubbed("DocumentPack");
}
IDataArray FakeSession::DocumentVersionsRead(ITransaction*, IDataClass*, IStorage*,
                                             const std::string&) {
  NotStubbed("DocumentVersionsRead");
}
// The version's ID is logged as "VER", not "ID". The answer is a single table; an empty answer
// array gives a null one.
RefPtr<IData> FakeSession::FilesRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                     IStorage* AStorage, const std::string& AVersionID) {
  Record("FilesRead", {{"transaction", TransactionOf(ATransaction)},
                       {"class", ClassOf(ADataClass)},
                       {"storage", StorageOf(AStorage)},
                       {"VER", Text(AVersionID)}});
  return TakeOne("FilesRead");
}
RefPtr<IData> FakeSession::FileVersionsRead(ITransaction*, IDataClass*, IStorage*,
                                            const std::string&) {
  NotStubbed("FileVersionsRead");
}
void FakeSession::FileRetrieve(ITransaction*, IDataClass*, IStorage*, const std::string&,
                               std::string&, bool, std::string&, bool, TDocumentFileFlags&) {
  NotStubbed("FileRetrieve");
}
void FakeSession::AppRun(const std::string&, const std::string&, const std::string&,
                         const std::string&, bool, std::string*, std::string*) {
  NotStubbed("AppRun");
}
void FakeSession::ResetAppRunners() { NotStubbed("ResetAppRunners"); }
void FakeSession::RemarkAdd(ITransaction*, IDataClass*, const std::string&, TDateTime,
                            const std::string&) {
  NotStubbed("RemarkAdd");
}
void FakeSession::RemarkDelete(ITransaction*, IDataClass*, const std::string&, TDateTime) {
  NotStubbed("RemarkDelete");
}
RefPtr<IData> FakeSession::RemarksRead(ITransaction*, IDataClass*, IStorage*, const std::string&) {
  NotStubbed("RemarksRead");
}
void FakeSession::SettingsUpdate(const std::string&, const std::string&) {
  NotStubbed("SettingsUpdate");
}
void FakeSession::SettingsDelete(const std::string&) { NotStubbed("SettingsDelete"); }
RefPtr<IData> FakeSession::SettingsRead() { NotStubbed("SettingsRead"); }
// Neither logs nor throws, so client code may ask for it at any time without disturbing a test's
// expected lines. It returns the same default value however many requests were made.
TDateTime FakeSession::GetLastRequestAt() { return TDateTime(); }
// Needs no queued answer: each call makes a new empty list, so the fake behaves like a server on
// which nothing is locked. Locks asked for by the client cannot change that, since RecordsLock
// throws.
RefPtr<IRecordLockInfos> FakeSession::GetLockedRecords() {
  Record("GetLockedRecords", {});
  // The outer pointer to the interface is built from the raw one while the temporary still owns
  // the object; the temporary goes only at the end of the full expression.
  return RefPtr<IRecordLockInfos>(New<TRecordLockInfos>().get());
}
// Works like GetLockedRecords: the list is new and empty on each call, so not even the test's own
// user appears in it.
RefPtr<ILoggedUsers> FakeSession::GetLoggedUsers() {
  Record("GetLoggedUsers", {});
  return RefPtr<ILoggedUsers>(New<TLoggedUsers>().get());
}
void FakeSession::PostServerMessage(std::int64_t, const std::string&, const std::string&,
                                    IServerMessage*, bool) {
  NotStubbed("PostServerMessage");
}
// Administrative calls throw without a log line, so a test that reaches one by mistake ends with
// the operation's name in the error and not with a silent success.
void FakeSession::ServerRestart() { NotStubbed("ServerRestart"); }
void FakeSession::SchedulerRecheck() { NotStubbed("SchedulerRecheck"); }
// No pushed messages: a session made by a creator subscribes to nothing.
RefPtr<ISessionEventDispatcher> FakeSession::GetEventDispatcher() { return {}; }

}  // namespace orv::test
