/*
 * Lets client code run without a server: a test queues replies first, drives the client, and then
 * compares the recorded calls. Tables wait in one queue per operation name, while metadata and
 * search definitions have queues of their own, and a single table for class storages stays in
 * place between reads. One-shot flags make a later metadata request, rights change or record write
 * fail. Transactions hold a plain reference to the session and write into the same log, so
 * transaction steps and session calls can be checked as one sequence, provided the session
 * outlives its transactions.
 */
#pragma once
// Test doubles of the server side of the client object model:
//   FakeSession     an ISession that logs every call as one JSON line
//                   (operation, class, storage, condition and sorting, flags,
//                   IDs, transaction) and answers the tables a test queued for
//                   the operation; an operation without a queued answer raises
//                   "not stubbed: <operation>";
//   FakeTransaction an ITransaction that logs its start, commit and rollback
//                   into its session's log;
//   FakeUser        an IUser with a name, an ID, groups and an administrator
//                   flag.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/session_interface.h"

namespace orv::test {

// FakeTransaction refers to the session before that class is complete, so its methods that use
// session members can only be defined after FakeSession.
class FakeSession;

// Two flags keep separate facts: started_ decides whether the ID is visible, active_ whether the
// transaction counts as running. Both begin as false, so a new object has neither an ID nor a
// running state.
class FakeTransaction : public TInterfacedObject, public ITransaction {
 public:
  // Takes the session by reference without counting it, so the caller has to keep the session
  // alive for as long as the transaction is used. The ID is fixed here but stays hidden until
  // started_ is set.
  FakeTransaction(FakeSession& session, std::int64_t id) : session_(session), id_(id) {}

  // Reports 0 until started_ is set, and Name follows because it is built from this result. With
  // id_ 3, ID and Name answer 0 and "0" before that, then 3 and "3".
  std::int64_t ID() override { return started_ ? id_ : 0; }
  std::string Name() override { return std::to_string(ID()); }
  // Looks at active_ alone, so a nonzero ID does not by itself mean that a transaction is running.
  bool InTransaction() override { return active_; }
  void Start() override;
  void Commit() override;
  void Rollback() override;
  // Queries and statements inside the transaction are not stubbed.
  RefPtr<IQuery> Query() override;
  RefPtr<IQuery> Query(const IStorageArray&, std::string_view, std::string_view, bool) override;
  RefPtr<IQuery> Query(const IStorageArray&, IDataClass*, std::string_view, bool) override;
  RefPtr<IData> ExecuteProcedure(const IStorageArray&, const std::string&, IParameters*) override;
  RefPtr<IData> ExecuteProcedure(const IStorageArray&, const std::string&,
                                 const std::vector<TParameterRec>&) override;
  RefPtr<IData> ExecuteSQL(const IStorageArray&, const std::string&, IParameters*) override;
  RefPtr<IData> ExecuteSQL(const IStorageArray&, const std::string&,
                           const std::vector<TParameterRec>&) override;
  RefPtr<ISchema> Schema(IStorage*, IDataClass*) override;

 private:
  // Not a RefPtr, so holding a transaction does not keep its session alive.
  FakeSession& session_;
  std::int64_t id_;
  bool started_ = false;
  bool active_ = false;
};

// Keeps its state in memory and has no session, so calls on a user leave nothing in a session log.
// Of the interface's setters only SetName and ChangeLanguage store their value; the others drop
// it, and the matching getters go on answering a constant or, for the label, the name.
class FakeUser : public TInterfacedObject, public IUser {
 public:
  // Administrator status and groups are independent: passing true adds no group, and no group name
  // makes the user an administrator. A user built from a name and an ID alone has neither.
  FakeUser(std::string name, std::string id, bool administrator = false,
           std::set<std::string> groups = {})
      : name_(std::move(name)),
        id_(std::move(id)),
        administrator_(administrator),
        groups_(std::move(groups)) {}

  std::string GetID() override { return id_; }
  std::string GetName() override { return name_; }
  void SetName(std::string name) override { name_ = std::move(name); }
  // Mirrors the name, so SetName changes the label too, while a call of SetLabel has no effect on
  // it.
  std::string GetLabel() override { return name_; }
  void SetLabel(std::string) override {}
  std::string GetDistinguishedName() override { return {}; }
  void SetDistinguishedName(std::string) override {}
  // Stays true even after SetEnabled(false), so a disabled user cannot be represented with this
  // class.
  bool GetEnabled() override { return true; }
  void SetEnabled(bool) override {}
  std::string GetDescription() override { return {}; }
  void SetDescription(std::string) override {}
  // Answers 1 whatever value SetGranteeType was given.
  std::int32_t GetGranteeType() override { return 1; }
  void SetGranteeType(std::int32_t) override {}
  std::string GetEmail() override { return {}; }
  void SetEmail(std::string) override {}
  // Looks for an exact, case-sensitive match: with the group "staff", asking for "staff" gives
  // true and "Staff" gives false. Groups inside groups are not followed, and an administrator gets
  // no membership for free. The view is copied into a string because the set is searched by its
  // key type.
  bool IsMemberOf(std::string_view group) override { return groups_.count(std::string(group)) > 0; }
  bool IsAdministrator() override { return administrator_; }
  bool IsDeveloper() override { return false; }
  // Derived from the current name at each call, so SetName("anonymous") turns an ordinary user
  // into an anonymous one, and another name turns it back.
  bool IsAnonymous() override { return name_ == "anonymous"; }
  // Empty until ChangeLanguage is called, because no constructor argument sets it.
  std::string GetLanguage() override { return language_; }
  void ChangeLanguage(std::string language) override { language_ = std::move(language); }

  void SetAdministrator(bool administrator) { administrator_ = administrator; }
  // Replaces the whole set instead of adding to it: a user in "a" and "b" who is given {"c"} is a
  // member of "c" only.
  void SetGroups(std::set<std::string> groups) { groups_ = std::move(groups); }

 private:
  std::string name_;
  std::string id_;
  bool administrator_;
  std::set<std::string> groups_;
  std::string language_;
};

// One JSON object member for the log: name and already-written JSON value.
using LogMember = std::pair<std::string, std::string>;

// Has a control side that tests call and an ISession side that the client calls; both meet in the
// log, the reply queues and the failure flags. One fake can serve several client sessions in turn,
// and since its state belongs to the fake, replies that one client session left unused are still
// waiting for the next.
class FakeSession : public TInterfacedObject, public ISession {
 public:
  // --- What tests use
  // Queues the answer of the next call of the operation (first in, first out).
  void Answer(const std::string& operation, IDataArray tables);
  // Wraps the table in an array of one element and passes it to the other overload. Both forms
  // therefore fill the same queue, and mixing them for one operation keeps the order in which they
  // were called.
  void Answer(const std::string& operation, RefPtr<IData> table) {
    Answer(operation, IDataArray{std::move(table)});
  }
  // Queues the reply of the next DataClassGetMetadata: items of (id,
  // definition, layout, script). Without a queued reply the call answers no
  // metadata; FailNextMetadata makes the next call raise.
  struct MetadataItem {
    // Tests fill this by position, so {id, definition, "", "run()"} sets the script and leaves the
    // layout empty. As the members share one type, a change of their order would swap the texts
    // without a compile error.
    std::string id, definition, layout, script;
  };
  // One call queues one complete reply, which may cover several classes. Two items in one call
  // answer a single request; two calls with one item each answer two requests.
  void AnswerMetadata(std::vector<MetadataItem> items) { metadata_.push_back(std::move(items)); }
  // Sets a flag and not a count, so calling it twice before the next request still prepares just
  // one failure.
  void FailNextMetadata() { failMetadata_ = true; }
  // The assignment rows (storage columns with CLS, STATE, VERIFY, ACTV) that
  // every read of class storages answers when no answer is queued for it. A
  // session reads them once, when a record load first chooses a storage.
  void AnswerClassStorages(RefPtr<IData> table) { classStorages_ = std::move(table); }
  // Makes the next RightsOnObjectGrant or RightsOnObjectRevoke raise (after
  // logging it), as a server that refuses the change.
  void FailNextRightsChange() { failRightsChange_ = true; }
  // Makes the next RecordAdd, RecordEdit or RecordDelete raise (after
  // logging it) with "refused: <operation>".
  void FailNextRecordWrite() { failRecordWrite_ = true; }
  // Queues the stored definition that the next SearchGetDefinition writes
  // into its stream (empty: none stored).
  void AnswerSearchDefinition(std::string bytes) { searchDefinitions_.push_back(std::move(bytes)); }
  // Every call so far, one JSON object each.
  const std::vector<std::string>& Log() const { return log_; }
  // The operation names of the calls so far.
  std::vector<std::string> Operations() const;
  // Drops the history only: queued replies, prepared failures and the class storage table remain.
  // Tests call it after their setup so that counts and indexes into the log start with the calls
  // under test.
  void ClearLog() { log_.clear(); }
  // Appends a call to the log.
  void Record(std::string_view operation, const std::vector<LogMember>& members);

  // Helpers for log members.
  static std::string Text(std::string_view text);
  // Gives a bare JSON literal without quotes, so a search in a log line has to look for true and
  // not for "true".
  static std::string Flag(bool value) { return value ? "true" : "false"; }
  // Writes all digits, unquoted. A test that reads the number back into a double loses exactness
  // above 2^53: 9007199254740993 would come back as 9007199254740992.
  static std::string Number(std::int64_t value) { return std::to_string(value); }
  // A LogMember takes its value as finished JSON, so this helper and those after it have to return
  // complete JSON values, with quotes around text, and not bare names.
  static std::string ClassOf(IDataClass* dataClass);
  static std::string StorageOf(IStorage* storage);
  static std::string TransactionOf(ITransaction* transaction);
  static std::string ConditionOf(ICondition* condition);
  static std::string SortingOf(ISorting* sorting);
  // All bytes of the stream as a JSON text; null for no stream.
  static std::string StreamText(TStream* stream);

  // --- ISession
  std::int64_t ID() override { return 1; }
  // The session ID, this time and the system name are fixed, so two fake sessions cannot be told
  // apart by them.
  std::int64_t CreatedAt() override { return 0; }
  std::string System() override { return "fake"; }
  RefPtr<INamedProperties> ServerInfo() override;
  TDateTime ServerTime() override;
  RefPtr<ISessionGrantee> Grantee() override;
  RefPtr<ITransactions> Transactions() override;
  RefPtr<ITransaction> AcquireTransaction() override;
  // Answers null even after SetDiagnostics was given an object, so client code under test takes
  // its path without diagnostics. The pointer is not kept, and the caller remains responsible for
  // the object.
  ISessionDiagnostics* GetDiagnostics() override { return nullptr; }
  void SetDiagnostics(ISessionDiagnostics*) override {}

  RefPtr<IData> ExecuteSQL(ITransaction*, const IStorageArray&, const std::string&,
                           IParameters*) override;
  RefPtr<IData> ExecuteSQLProcedure(ITransaction*, const IStorageArray&, const std::string&,
                                    IParameters*) override;

  RefPtr<IData> StoragesRead() override;
  RefPtr<IData> StoragesRead(const std::string& ADataClassID) override;
  void StorageAdd(const std::string&, const TStorageType&, const std::string&, const std::string&,
                  const std::string&, bool, bool, const std::string&, const std::string&,
                  const std::string&, const std::string&, const std::string&, const std::string&,
                  bool, const std::string&, const std::string&, const std::string&,
                  const std::string&, const std::string&, const std::string&) override;
  void StorageEdit(const std::string&, const TStorageType&, const std::string&, const std::string&,
                   const std::string&, bool, bool, const std::string&, const std::string&,
                   const std::string&, const std::string&, const std::string&, const std::string&,
                   bool, const std::string&, const std::string&, const std::string&,
                   const std::string&, const std::string&, const std::string&) override;
  void StorageDelete(const std::string&) override;
  bool StorageTestFileStorageConnection(const std::string&) override;
  bool StorageTestDataStorageConnection(const std::string&) override;
  bool StorageBackupDataStorage(const std::string&, const std::string&) override;
  bool StorageBackupFileStorage(const std::string&, const std::string&) override;
  RefPtr<ISchemaVerifies> DataClassStorageAttach(IDataClass*, IStorage*, bool, bool,
                                                 std::vector<std::string>*) override;
  bool DataClassStorageDetach(IDataClass*, IStorage*, bool, std::vector<std::string>*) override;
  RefPtr<ISchemaVerifies> DataClassStorageCreate(IDataClass*, IStorage*, TSchemaKinds,
                                                 std::vector<std::string>*) override;
  std::string DataClassStorageCreateDDL(IDataClass*, IStorage*, TSchemaKinds) override;
  std::string DataClassStorageAlterDDL(IDataClass*, IStorage*, TSchemaKinds) override;
  void DataClassStorageUpdate(IDataClass*, IStorage*, bool) override;
  RefPtr<ISchemaVerifies> DataClassSchemaAlter(IDataClass*, IStorage*,
                                               const std::vector<std::string>&,
                                               const std::vector<std::string>&,
                                               std::vector<std::string>*) override;
  RefPtr<ISchemaVerifies> DataClassSchemaDrop(IDataClass*, IStorage*,
                                              const std::vector<std::string>&,
                                              const std::vector<std::string>&,
                                              std::vector<std::string>*) override;
  RefPtr<ISchemaVerifies> DataClassSchemaRebuild(IDataClass*, IStorage*,
                                                 const std::vector<std::string>&,
                                                 const std::vector<std::string>&,
                                                 std::vector<std::string>*) override;
  RefPtr<ISchemaVerifies> DataClassStorageVerify(IDataClass*, IStorage*) override;
  void DataClassDocumentSchema(IDataClass*, IStorage*) override;
  void DataClassAccessSchema(IDataClass*, IStorage*) override;

  RefPtr<IData> GeneratorsRead() override;
  void GeneratorAdd(const std::string&, const std::string&, const std::string&, std::int32_t,
                    std::int32_t) override;
  void GeneratorEdit(const std::string&, const std::string&, const std::string&, std::int32_t,
                     std::int32_t, bool) override;
  void GeneratorDelete(const std::string&, const std::string&) override;
  Variant GeneratorNextValue(const std::string&) override;
  RefPtr<IData> SearchesRead(const std::string&) override;
  void SearchAdd(const std::string&, IParameters*, TStream*) override;
  void SearchEdit(const std::string&, IParameters*, TStream*) override;
  void SearchDelete(const std::string&) override;
  // The result goes into the caller's stream and not into a returned table, which is why its
  // replies are queued with AnswerSearchDefinition and not with Answer.
  void SearchGetDefinition(const std::string&, TStream*) override;
  void SearchSetDefinition(const std::string&, TStream*) override;

  RefPtr<IData> GranteesRead() override;
  RefPtr<IData> GranteesRead(std::uint16_t AType) override;
  void GranteeAdd(const std::string& AID, const std::string& AName, const std::string& ALabel,
                  const std::string& ADistinguishedName, bool AEnabled, std::uint16_t AGranteeType,
                  const std::string& ADescription, const std::string& AOccupation,
                  const std::string& ATitle, const std::string& AEmail,
                  std::int32_t ALockingPeriod) override;
  void GranteeEdit(const std::string& AID, const std::string& AName, const std::string& ALabel,
                   const std::string& ADistinguishedName, bool AEnabled, std::uint16_t AGranteeType,
                   const std::string& ADescription, const std::string& AOccupation,
                   const std::string& ATitle, const std::string& AEmail,
                   std::int32_t ALockingPeriod) override;
  void GranteeDelete(const std::string& AID) override;
  RefPtr<IData> GranteeMembersRead(const std::string& AGranteeID,
                                   const std::string& ADSDN) override;
  RefPtr<IData> GranteeMemberOfRead(const std::string& AGranteeID,
                                    const std::string& ADSDN) override;
  void GranteeRelationAdd(const std::string& AGranteeID,
                          const std::string& AGranteeParentID) override;
  void GranteeRelationDelete(const std::string& AGranteeID,
                             const std::string& AGranteeParentID) override;
  IDataArray GranteeLogin(const std::string&, const std::string&, const std::string&,
                          const std::string&, const std::string&, const std::string&) override;
  void GranteeLogOut() override;
  void GranteeChangePassword(const std::string& AID, const std::string& APassword,
                             const std::string& AOldPassword) override;
  void GranteeResetPassword(const std::string& AID, const std::string& APassword) override;
  void GranteeChangeLanguage(const std::string& AID, const std::string& ALanguage) override;
  std::string CheckForOpenedSessions() override;
  void EndSession(std::int64_t) override;

  std::string RightsOnObjectRead(IDataClass*, const std::string&) override;
  void RightsOnObjectGrant(IDataClass*, const std::string&, const std::string&,
                           const std::string&) override;
  void RightsOnObjectRevoke(IDataClass*, const std::string&, const std::string&,
                            const std::string&) override;

  void DataClassAdd(ITransaction*, const std::string&, IParameters*, TStream*, TStream*, TStream*,
                    IFileTransfer*, ILogAttributes*) override;
  void DataClassEdit(ITransaction*, const std::string&, const std::string&, IParameters*, TStream*,
                     TStream*, TStream*, IFileTransfer*, bool, ILogAttributes*) override;
  void DataClassDelete(ITransaction*, const std::string&, const std::string&,
                       ILogAttributes*) override;
  // Replies come from the metadata queue, not from tables given to Answer. A request for one class
  // and a request for many use up one queued reply alike, so a test has to queue them in the order
  // in which the client will ask.
  RefPtr<IClassMetadatas> DataClassGetMetadata(ITransaction*, IDataClass*, TDateTime) override;
  void DataClassSetMetadata(ITransaction*, IDataClass*, const std::string&, const std::string&,
                            const std::string&) override;
  void DataClassSaveScript(ITransaction*, IDataClass*, TStream*) override;
  RefPtr<IData> DataClassDependencysRead(ITransaction*, IDataClass*,
                                         TDataClassTypes::DependencyRelation) override;
  void DataClassDependencyEdit(ITransaction*, const std::string&, const std::string&, IDataClass*,
                               const std::string&, IDataClass*, const std::string&,
                               TDataClassTypes::DependencyType, TDataClassTypes::DependencyRelation,
                               std::int32_t) override;

  RefPtr<IData> RecordRead(ITransaction* ATransaction, IStorage* AStorage,
                           const std::string& AID) override;
  RefPtr<IData> RecordRead(ITransaction* ATransaction, IDataClass* ADataClass, IStorage* AStorage,
                           const std::string& AID) override;
  RefPtr<IData> RecordRead(ITransaction* ATransaction, IDataClass* ADataClass, bool ASearchArchive,
                           const std::string& AID) override;
  // The client reads different kinds of records through this one operation, for example the class
  // list and the translated texts. Nothing in the queue tells these tables apart, so a test must
  // queue them in the order of the client's reads; a swapped pair would hand each read the wrong
  // columns.
  IDataArray RecordsRead(ITransaction* ATransaction, IDataClass* ADataClass, IStorage* AStorage,
                         bool ASearchArchive, ICondition* ACondition, ISorting* ASorting,
                         std::int32_t AMaxRecordCount, bool ACheckSecurity) override;
  void RecordAdd(ITransaction*, IDataClass*, const std::string&, IParameters*,
                 ILogAttributes*) override;
  void RecordEdit(ITransaction*, IDataClass*, const std::string&, IParameters*, bool,
                  ILogAttributes*) override;
  void RecordDelete(ITransaction*, IDataClass*, const std::string&, bool, ILogAttributes*) override;
  void RecordReplace(ITransaction*, IDataClass*, const std::string&, const std::string&,
                     bool) override;
  void RecordMarkAsRead(ITransaction*, IDataClass*, const std::string&, TDateTime) override;
  void RecordFinalize(ITransaction*, IDataClass*, const std::string&) override;
  bool RecordsLock(IRecordLockInfos*) override;
  bool RecordsUnlock(bool, IRecordLockInfos*) override;

  void DocumentAdd(ITransaction*, IDataClass*, const std::string&, IParameters*, IFileTransfer*,
                   bool, ILogAttributes*) override;
  void DocumentEdit(ITransaction*, IDataClass*, const std::string&, const std::string&,
                    IParameters*, IFileTransfer*, bool, bool, ILogAttributes*) override;
  void DocumentDelete(ITransaction*, IDataClass*, const std::string&, bool,
                      ILogAttributes*) override;
  void DocumentCheckIn(ITransaction*, IDataClass*, const std::string&, const std::string&,
                       std::int32_t, std::int32_t, const std::string&) override;
  RefPtr<IData> DocumentCheckOut(ITransaction*, IDataClass*, const std::string&, const std::string&,
                                 const std::string&, const std::string&) override;
  void DocumentUndoCheckOut(ITransaction*, IDataClass*, const std::string&,
                            const std::string&) override;
  void DocumentFinalize(ITransaction*, IDataClass*, const std::string&,
                        const TStringList&) override;
  void DocumentPack(ITransaction*, IDataClass*, const std::string&, const TStringList&) override;
  IDataArray DocumentVersionsRead(ITransaction*, IDataClass*, IStorage*,
                                  const std::string&) override;
  RefPtr<IData> FilesRead(ITransaction*, IDataClass*, IStorage*, const std::string&) override;
  RefPtr<IData> FileVersionsRead(ITransaction*, IDataClass*, IStorage*,
                                 const std::string&) override;
  void FileRetrieve(ITransaction*, IDataClass*, IStorage*, const std::string&, std::string&, bool,
                    std::string&, bool, TDocumentFileFlags&) override;

  void AppRun(const std::string&, const std::string&, const std::string&, const std::string&, bool,
              std::string*, std::string*) override;
  void ResetAppRunners() override;

  void RemarkAdd(ITransaction*, IDataClass*, const std::string&, TDateTime,
                 const std::string&) override;
  void RemarkDelete(ITransaction*, IDataClass*, const std::string&, TDateTime) override;
  RefPtr<IData> RemarksRead(ITransaction*, IDataClass*, IStorage*, const std::string&) override;
  void SettingsUpdate(const std::string&, const std::string&) override;
  void SettingsDelete(const std::string&) override;
  RefPtr<IData> SettingsRead() override;

  TDateTime GetLastRequestAt() override;
  // Ignores the value and writes no log line, so a client that updates this time cannot disturb a
  // comparison of the log.
  void SetLastRequestAt(TDateTime) override {}

  RefPtr<IRecordLockInfos> GetLockedRecords() override;
  RefPtr<ILoggedUsers> GetLoggedUsers() override;
  void PostServerMessage(std::int64_t, const std::string&, const std::string&, IServerMessage*,
                         bool) override;
  void ServerRestart() override;
  void SchedulerRecheck() override;
  RefPtr<ISessionEventDispatcher> GetEventDispatcher() override;

 private:
  // The queued answer of the operation; raises "not stubbed" without one.
  IDataArray Take(const std::string& operation);
  // Counterpart of Take for operations whose result is one table and not an array of tables.
  RefPtr<IData> TakeOne(const std::string& operation);
  // Marked as never returning, so a method with a result type may end in this call without a
  // return statement. Being static, it needs nothing from the session but the operation's name.
  [[noreturn]] static void NotStubbed(std::string_view operation);
  // Opens private members such as NotStubbed to the transaction. Logging alone would not need
  // this, because Record is public.
  friend class FakeTransaction;

  // Kept in call order and handed out by reference through Log. A pointer to a line must not be
  // held across further calls or ClearLog, since growing or clearing the vector invalidates it.
  std::vector<std::string> log_;
  // Order matters within one operation only; answers for two different operations may be queued
  // either way round. The key has to match the operation name exactly, or the answer is never
  // found.
  std::map<std::string, std::deque<IDataArray>> answers_;
  // Begins at 1 because FakeTransaction reports 0 for a transaction that has not started; an ID of
  // 0 would make the two states look alike.
  std::int64_t nextTransaction_ = 1;
  // The outer element is one reply, the inner vector the classes in it. An empty queue is a valid
  // state here and means a reply without metadata, whereas a missing entry in answers_ raises.
  std::deque<std::vector<MetadataItem>> metadata_;
  bool failMetadata_ = false;
  // Kept apart from answers_ because a read does not use it up. It is null until
  // AnswerClassStorages is called, and a later call replaces the table.
  RefPtr<IData> classStorages_;
  // One flag for two operations: if the client revokes before it grants, the revoke is the call
  // that fails.
  bool failRightsChange_ = false;
  // Shared by add, edit and delete. The operation name in the raised message tells a test which of
  // the three met the failure.
  bool failRecordWrite_ = false;
  // An empty string in this queue is a reply of its own and takes its turn like any other, so a
  // test can queue "none stored" between two real definitions.
  std::deque<std::string> searchDefinitions_;
};

}  // namespace orv::test
