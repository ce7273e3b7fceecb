#pragma once
// The server session over one socket connection: login and re-login after a
// reconnect, logout, the logged-in user's data, the dispatcher of the
// messages the server pushes, and every server operation of ISession.
//
//   RefPtr<TClientSession> session = New<TClientSession>();
//   IDataArray tables = session->GranteeLogin("server.example:8090", "demo",
//                                              CryptPassword(password), Environment().Computer(),
//                                              Environment().ComputerUID(), "orvandel.cmd");
//   if (tables.empty()) { /* refused: wrong password, unknown or disabled user */ }
//   RefPtr<IData> users = session->GranteesRead(1);
//   session->GranteeLogOut();
//
// The operations live in one source file per family: session_socket.cc
// (construction, connection, login, logout, the session as a whole),
// session_socket_grantee.cc (the logged-in user), session_socket_admin.cc
// (grantees, rights, server statistics and messages),
// session_socket_records.cc (records, locks, SQL, application runs),
// session_socket_documents.cc (documents and files),
// session_socket_dataclasses.cc (data classes, their metadata and
// dependencies), session_socket_storages.cc (storages and the tables of
// classes in them), session_socket_services.cc (generators, notes, server
// settings, saved searches) and session_socket_transactions.cc. Each
// exchange of an operation is a TSessionExchange (session_exchange.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/parameters.h"
#include "common/data/query.h"
#include "common/data/query_schema.h"
#include "common/interface_lists.h"
#include "common/interfaced_object.h"
#include "common/session_interface.h"
#include "communication/socket_client_connection.h"
#include "rtl/date_time.h"

namespace orv {

class TClientSession;
class TSessionExchange;

// The transactions of a session that are started, under one lock.
class TTransactions : public TInterfacedObject, public ITransactions {
 public:
  std::int32_t Count() override { return fList.GetCount(); }
  RefPtr<ITransaction> Get(std::int32_t index) override { return fList.Get(index); }
  RefPtr<ITransaction> GetByID(std::int64_t id) override;
  void Append(ITransaction* transaction) override { fList.Add(RefPtr<ITransaction>(transaction)); }
  void Remove(ITransaction* transaction) override { fList.Remove(transaction); }

 private:
  TThreadInterfaceList<ITransaction> fList;
};

// A server transaction of a session. Nested starts only count: the server
// transaction opens at the outermost Start and ends at the Commit or
// Rollback that brings the level back to 0. Queries made here run inside it.
class TTransaction : public TInterfacedObject, public ITransaction {
 public:
  // A query whose server operations run inside its transaction; it keeps
  // the transaction alive.
  class TQuery : public orv::TQuery {
   public:
    TQuery(RefPtr<TTransaction> transaction, const IStorageArray& storages,
           std::string_view table, std::string_view alias, bool checkSecurity);
    TQuery(RefPtr<TTransaction> transaction, const IStorageArray& storages,
           IDataClass* dataClass, std::string_view alias, bool checkSecurity);

    TSQLs ReadSQLs() override;
    RefPtr<IData> ReadData() override;
    std::vector<RefPtr<IData>> ReadDataMany() override;
    void UpdateData() override;
    void InsertData() override;
    void DeleteData() override;
    bool Exists() override;
    // The transaction its next server operations run in: one it was made
    // with that is still open stays its own; otherwise the given one of the
    // same session, or none.
    void RunIn(ITransaction* transaction);

   private:
    // The transaction its requests carry.
    ITransaction* Current() const { return current_.get(); }
    // The checks of a write before anything is sent: the right on the root
    // data class, then working storages only.
    void CheckWrite(const char* right, const char* operation);
    // The keys of a select or existence test, then the exchange.
    void PostSelect(TSessionExchange& exchange, bool many);
    // The query's text under key, then the storages.
    void PostText(TSessionExchange& exchange, const char* key);

    RefPtr<TTransaction> transaction_;
    RefPtr<ITransaction> current_;
  };

  // A schema whose reading, writing and statement text are server
  // operations inside its transaction; it keeps the transaction alive. Each
  // request names the schema's storage ("SCHSTORAGE") and data class
  // ("SCHCLS").
  class TSchema : public orv::TSchema {
   public:
    TSchema(RefPtr<TTransaction> transaction, RefPtr<IStorage> storage,
            RefPtr<IDataClass> dataClass);

    // Replaces the tables list with the structure the server reports.
    void Read() override;
    // Hands the change lists to the server, which carries them out.
    void Write() override;
    // The statements Write would run, as the server states them.
    std::string DDL() override;

   private:
    // An exchange of the code with the storage and class names added.
    void Prepare(TSessionExchange& exchange, const char* method);

    RefPtr<TTransaction> transaction_;
  };

  // The session is held by a weak link: a transaction that outlives its
  // session raises EClientError instead of reaching a freed session.
  explicit TTransaction(TClientSession* session);

  std::int64_t ID() override { return fID; }
  std::string Name() override { return std::to_string(fID); }
  bool InTransaction() override { return fLevel > 0; }
  void Start() override;
  // At the outermost level: when the commit's reply is lost, a rollback
  // after a reconnect finds out what the server did. A commit that took
  // returns normally (a warning is logged); one that had not raises, the
  // transaction rolled back; when the server cannot be asked,
  // ECommitOutcomeUnknown (communication/transaction_errors.h).
  void Commit() override;
  void Rollback() override;
  RefPtr<IQuery> Query() override;
  RefPtr<IQuery> Query(const IStorageArray& AStorages, std::string_view ATable,
                       std::string_view AAlias, bool ACheckSecurity) override;
  RefPtr<IQuery> Query(const IStorageArray& AStorages, IDataClass* ADataClass,
                       std::string_view AAlias, bool ACheckSecurity) override;
  RefPtr<IData> ExecuteProcedure(const IStorageArray& AStorages, const std::string& AProcedure,
                                 IParameters* AParams) override;
  RefPtr<IData> ExecuteProcedure(const IStorageArray& AStorages, const std::string& AProcedure,
                                 const std::vector<TParameterRec>& AParams) override;
  RefPtr<IData> ExecuteSQL(const IStorageArray& AStorages, const std::string& ASQL,
                           IParameters* AParams) override;
  RefPtr<IData> ExecuteSQL(const IStorageArray& AStorages, const std::string& ASQL,
                           const std::vector<TParameterRec>& AParams) override;
  // A schema of the data class in the storage whose server operations run
  // inside this transaction.
  RefPtr<ISchema> Schema(IStorage* AStorage, IDataClass* ADataClass) override;

  // Raises "'<name>' is Archive storage. ..." for the first storage that is
  // not a working storage.
  static void CheckWorkingStorages(std::string_view operation, const IStorageArray& storages);

  // The live session, or EClientError when it has gone.
  TClientSession& Session() const;

 private:
  // The end of the server transaction: commit or rollback at the outermost
  // level; below it only the level drops.
  void Finish(std::int32_t code, const char* method);
  // The server answered the request with a failure.
  static bool Answered(TSocketResponse& response);
  // Finds out what became of a commit whose reply was lost (lost: why).
  void AfterLostCommit(TClientSession& session, const std::string& lost);

  std::weak_ptr<TClientSession*> fSession;
  std::int32_t fLevel = 0;
  std::int64_t fID = 0;
};

class TClientSession : public TInterfacedObject, public IClientSession, public ISessionGrantee {
 public:
  friend class TTransaction;
  // How many times one login follows the server's redirects before it gives
  // up: two servers that send the client to each other end in an error.
  static constexpr int kMaxLoginRedirects = 3;
  // The application type of sessions opened by scripts: only they keep
  // their connection alive between requests.
  static constexpr std::string_view kKeepAliveApplicationType = "orvandel.ac";

  // Not connected, no user. The first session of the process applies the
  // transfer caps of the settings.
  TClientSession();
  // Closes the connection (stopping its timers), wipes the kept password.
  ~TClientSession() override;

  // --- the connection

  // A new connection bound to this session; the switches and the
  // diagnostics observer of the old one pass over, and the old one goes.
  void CreateSocketClientConnection();
  // Connects to fSystem ("host" or "host:port", port 8090 when none). A port
  // that is not a number from 1 to 65535 raises EConvertError.
  void ConnectSocketClientConnection();
  TSocketClientConnection& Connection() { return *fSocketConnection; }
  // Rolls the session's transactions of these ids back over a connection
  // of its own (communication/open_transactions.h), whatever its connection
  // is doing meanwhile: joins the session (TSocketClientConnection::Join),
  // logs in again there, rolls back, and raises the first failure; nothing
  // waits beyond the deadline. Called with open_transactions::Lock() held.
  void RollBackOverConnectionOfItsOwn(const std::vector<std::int64_t>& transactionIds,
                                      std::chrono::steady_clock::time_point deadline);
  bool GetKeepAlive() const { return fSocketConnection->GetKeepAlive(); }
  void SetKeepAlive(bool value) { fSocketConnection->SetKeepAlive(value); }
  bool GetEnableServerMessages() const { return fSocketConnection->GetEnableServerMessages(); }
  void SetEnableServerMessages(bool value) { fSocketConnection->SetEnableServerMessages(value); }

  // --- ISession: the session as a whole (session_socket.cc)

  std::int64_t ID() override { return fID; }
  std::int64_t CreatedAt() override { return fCreatedAt; }
  std::string System() override { return fSystem; }
  RefPtr<INamedProperties> ServerInfo() override;
  TDateTime ServerTime() override { return fSocketConnection->GetServerTime(); }
  RefPtr<ISessionGrantee> Grantee() override { return RefPtr<ISessionGrantee>(this); }
  RefPtr<ITransactions> Transactions() override { return fTransactions; }
  RefPtr<ITransaction> AcquireTransaction() override;
  ISessionDiagnostics* GetDiagnostics() override { return fSocketConnection->GetDiagnostics(); }
  void SetDiagnostics(ISessionDiagnostics* diagnostics) override {
    fSocketConnection->SetDiagnostics(diagnostics);
  }
  IDataArray GranteeLogin(const std::string& ASystem, const std::string& AUserName,
                          const std::string& APassword, const std::string& AComputer,
                          const std::string& AComputerUID,
                          const std::string& AApplicationType) override;
  void GranteeLogOut() override;
  std::string CheckForOpenedSessions() override;
  void EndSession(std::int64_t ASessionID) override;
  TDateTime GetLastRequestAt() override { return fSocketConnection->GetLastRequestAt(); }
  void SetLastRequestAt(TDateTime) override {}
  void ServerRestart() override;
  void SchedulerRecheck() override;
  RefPtr<ISessionEventDispatcher> GetEventDispatcher() override;
  bool IsSecureConnection() override { return fSocketConnection->IsSecureConnection(); }
  std::int32_t ResponseTimeoutMs() override { return fSocketConnection->GetResponseTimeout(); }

  // --- ISession: grantees, rights and administration (session_socket_admin.cc)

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
  void GranteeChangePassword(const std::string& AID, const std::string& APassword,
                             const std::string& AOldPassword) override;
  void GranteeResetPassword(const std::string& AID, const std::string& APassword) override;
  void GranteeChangeLanguage(const std::string& AID, const std::string& ALanguage) override;
  // The data class travels by its name ("CLASS").
  std::string RightsOnObjectRead(IDataClass* ADataClass, const std::string& AObjectID) override;
  void RightsOnObjectGrant(IDataClass* ADataClass, const std::string& AObjectID,
                           const std::string& AGranteeID, const std::string& AACL) override;
  void RightsOnObjectRevoke(IDataClass* ADataClass, const std::string& AObjectID,
                            const std::string& AGranteeID, const std::string& AACL) override;
  // The same, with the data class's name.
  std::string RightsOnObjectRead(const std::string& AClassName, const std::string& AObjectID);
  void RightsOnObjectGrant(const std::string& AClassName, const std::string& AObjectID,
                           const std::string& AGranteeID, const std::string& AACL);
  void RightsOnObjectRevoke(const std::string& AClassName, const std::string& AObjectID,
                            const std::string& AGranteeID, const std::string& AACL);
  RefPtr<IRecordLockInfos> GetLockedRecords() override;
  RefPtr<ILoggedUsers> GetLoggedUsers() override;
  void PostServerMessage(std::int64_t ASessionID, const std::string& AGranteeName,
                         const std::string& AComputer, IServerMessage* AMessage,
                         bool APropagated) override;

  // --- ISessionGrantee: the logged-in user (session_socket_grantee.cc)

  std::string GetID() override { return fGranteeID; }
  std::string GetName() override { return fGranteeName; }
  void SetName(std::string) override {}
  std::string GetLabel() override { return fGranteeLabel; }
  void SetLabel(std::string) override {}
  std::string GetDistinguishedName() override { return fGranteeDistinguishedName; }
  void SetDistinguishedName(std::string) override {}
  bool GetEnabled() override { return true; }
  void SetEnabled(bool) override {}
  std::string GetDescription() override { return fGranteeDescription; }
  void SetDescription(std::string) override {}
  std::int32_t GetGranteeType() override { return 1; }
  void SetGranteeType(std::int32_t) override {}
  std::string GetEmail() override { return fGranteeEmail; }
  void SetEmail(std::string) override {}
  bool IsMemberOf(std::string_view group) override;
  bool IsAdministrator() override;
  bool IsDeveloper() override;
  bool IsAnonymous() override;
  std::string GetGranteeComputer() override { return fGranteeComputer; }
  std::string GetGranteeComputerUID() override { return fGranteeComputerUID; }
  std::string GetGranteeApplicationType() override { return fGranteeApplicationType; }
  TDateTime GetGranteeLastLoginAt() override { return fGranteeLastLoginAt; }

  // --- ISession: records, record locks, SQL and application runs
  // (session_socket_records.cc)

  RefPtr<IData> RecordRead(ITransaction* ATransaction, IStorage* AStorage,
                           const std::string& AID) override;
  RefPtr<IData> RecordRead(ITransaction* ATransaction, IDataClass* ADataClass, IStorage* AStorage,
                           const std::string& AID) override;
  RefPtr<IData> RecordRead(ITransaction* ATransaction, IDataClass* ADataClass, bool ASearchArchive,
                           const std::string& AID) override;
  IDataArray RecordsRead(ITransaction* ATransaction, IDataClass* ADataClass, IStorage* AStorage,
                         bool ASearchArchive, ICondition* ACondition, ISorting* ASorting,
                         std::int32_t AMaxRecordCount, bool ACheckSecurity) override;
  void RecordAdd(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                 IParameters* AAttributes, ILogAttributes* AChangeLog) override;
  void RecordEdit(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                  IParameters* AAttributes, bool AUnlockRecord,
                  ILogAttributes* AChangeLog) override;
  void RecordDelete(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                    bool AUnlockRecord, ILogAttributes* AChangeLog) override;
  void RecordReplace(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                     const std::string& ANewID, bool ATakeOverDetails) override;
  void RecordMarkAsRead(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                        TDateTime AAccessDate) override;
  void RecordFinalize(ITransaction* ATransaction, IDataClass* ADataClass,
                      const std::string& AID) override;
  bool RecordsLock(IRecordLockInfos* ALockInfos) override;
  bool RecordsUnlock(bool AForce, IRecordLockInfos* ALockInfos) override;
  RefPtr<IData> ExecuteSQL(ITransaction* ATransaction, const IStorageArray& AStorages,
                           const std::string& ASQL, IParameters* ASQLParams) override;
  RefPtr<IData> ExecuteSQLProcedure(ITransaction* ATransaction, const IStorageArray& AStorages,
                                    const std::string& ASQLProc, IParameters* ASQLParams) override;
  void AppRun(const std::string& AAppID, const std::string& AAppName, const std::string& AArgs,
              const std::string& ALangs, bool AWait, std::string* AResult,
              std::string* AMeta) override;
  void ResetAppRunners() override;

  // --- ISession: documents and their files (session_socket_documents.cc)

  void DocumentAdd(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                   IParameters* AAttributes, IFileTransfer* AFileTransfer, bool ACheckIn,
                   ILogAttributes* AChangeLog) override;
  void DocumentEdit(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                    const std::string& AVersionID, IParameters* AAttributes,
                    IFileTransfer* AFileTransfer, bool ACheckIn, bool AUnlockRecord,
                    ILogAttributes* AChangeLog) override;
  void DocumentDelete(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                      bool AUnlockRecord, ILogAttributes* AChangeLog) override;
  void DocumentCheckIn(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                       const std::string& AWorkingVersionID, std::int32_t AVersionMajor,
                       std::int32_t AVersionMinor, const std::string& AVersionComment) override;
  RefPtr<IData> DocumentCheckOut(ITransaction* ATransaction, IDataClass* ADataClass,
                                 const std::string& AID, const std::string& AVersionID,
                                 const std::string& AWorkingVersionID,
                                 const std::string& ADisplayLabel) override;
  void DocumentUndoCheckOut(ITransaction* ATransaction, IDataClass* ADataClass,
                            const std::string& AID, const std::string& AWorkingVersionID) override;
  void DocumentFinalize(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                        const TStringList& AVersionIDs) override;
  void DocumentPack(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                    const TStringList& AVersionIDs) override;
  IDataArray DocumentVersionsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                  IStorage* AStorage, const std::string& AID) override;
  RefPtr<IData> FilesRead(ITransaction* ATransaction, IDataClass* ADataClass, IStorage* AStorage,
                          const std::string& AVersionID) override;
  RefPtr<IData> FileVersionsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                 IStorage* AStorage, const std::string& AFileID) override;
  void FileRetrieve(ITransaction* ATransaction, IDataClass* ADataClass, IStorage* AStorage,
                    const std::string& ArchiveID, std::string& AFilePath, bool ARetrieveFileExt,
                    std::string& AFileExt, bool ARetrieveFileFlags,
                    TDocumentFileFlags& AFileFlags) override;

  // --- ISession: storages and classes in storages (session_socket_storages.cc),
  // generators, notes, settings and saved searches (session_socket_services.cc),
  // data classes (session_socket_dataclasses.cc)

  RefPtr<IData> StoragesRead() override;
  RefPtr<IData> StoragesRead(const std::string& ADataClassID) override;
  void StorageAdd(const std::string& AID, const TStorageType& AStorageType,
                  const std::string& AName, const std::string& ADisplayLabel,
                  const std::string& ADescripiton, bool AReplicateGrantees, bool AReadonly,
                  const std::string& AOptions, const std::string& ADataStorageName,
                  const std::string& ADataStorageHostName, const std::string& ADataStorageUserName,
                  const std::string& ADataStoragePassword, const std::string& ADataStorageCharset,
                  bool ADataStorageUTC, const std::string& ADataStorageDriver,
                  const std::string& AFileStorageName, const std::string& AFileStorageHostName,
                  const std::string& AFileStorageUserName, const std::string& AFileStoragePassword,
                  const std::string& AFileStorageDriver) override;
  void StorageEdit(const std::string& AID, const TStorageType& AStorageType,
                   const std::string& AName, const std::string& ADisplayLabel,
                   const std::string& ADescripiton, bool AReplicateGrantees, bool AReadonly,
                   const std::string& AOptions, const std::string& ADataStorageName,
                   const std::string& ADataStorageHostName, const std::string& ADataStorageUserName,
                   const std::string& ADataStoragePassword, const std::string& ADataStorageCharset,
                   bool ADataStorageUTC, const std::string& ADataStorageDriver,
                   const std::string& AFileStorageName, const std::string& AFileStorageHostName,
                   const std::string& AFileStorageUserName, const std::string& AFileStoragePassword,
                   const std::string& AFileStorageDriver) override;
  void StorageDelete(const std::string& AID) override;
  bool StorageTestFileStorageConnection(const std::string& AStorageID) override;
  bool StorageTestDataStorageConnection(const std::string& AStorageID) override;
  bool StorageBackupDataStorage(const std::string& AID, const std::string& APath) override;
  bool StorageBackupFileStorage(const std::string& AID, const std::string& APath) override;
  RefPtr<ISchemaVerifies> DataClassStorageAttach(IDataClass* ADataClass, IStorage* AStorage,
                                                 bool ACreateSchema, bool AActive,
                                                 std::vector<std::string>* AMessages) override;
  bool DataClassStorageDetach(IDataClass* ADataClass, IStorage* AStorage, bool ADeleteSchema,
                              std::vector<std::string>* AMessages) override;
  RefPtr<ISchemaVerifies> DataClassStorageCreate(IDataClass* ADataClass, IStorage* AStorage,
                                                 TSchemaKinds ACreateKinds,
                                                 std::vector<std::string>* AMessages) override;
  std::string DataClassStorageCreateDDL(IDataClass* ADataClass, IStorage* AStorage,
                                        TSchemaKinds ACreateKinds) override;
  std::string DataClassStorageAlterDDL(IDataClass* ADataClass, IStorage* AStorage,
                                       TSchemaKinds AAlterKinds) override;
  void DataClassStorageUpdate(IDataClass* ADataClass, IStorage* AStorage, bool AActive) override;
  RefPtr<ISchemaVerifies> DataClassSchemaAlter(IDataClass* ADataClass, IStorage* AStorage,
                                               const std::vector<std::string>& AFields,
                                               const std::vector<std::string>& AIndices,
                                               std::vector<std::string>* AMessages) override;
  RefPtr<ISchemaVerifies> DataClassSchemaDrop(IDataClass* ADataClass, IStorage* AStorage,
                                              const std::vector<std::string>& AFields,
                                              const std::vector<std::string>& AIndices,
                                              std::vector<std::string>* AMessages) override;
  RefPtr<ISchemaVerifies> DataClassSchemaRebuild(IDataClass* ADataClass, IStorage* AStorage,
                                                 const std::vector<std::string>& AFields,
                                                 const std::vector<std::string>& AIndices,
                                                 std::vector<std::string>* AMessages) override;
  RefPtr<ISchemaVerifies> DataClassStorageVerify(IDataClass* ADataClass,
                                                 IStorage* AStorage) override;
  void DataClassDocumentSchema(IDataClass* ADataClass, IStorage* AStorage) override;
  void DataClassAccessSchema(IDataClass* ADataClass, IStorage* AStorage) override;
  RefPtr<IData> GeneratorsRead() override;
  void GeneratorAdd(const std::string& AID, const std::string& AName, const std::string& ACode,
                    std::int32_t AStart, std::int32_t AIncrement) override;
  void GeneratorEdit(const std::string& AID, const std::string& AName, const std::string& ACode,
                     std::int32_t AStart, std::int32_t AIncrement, bool AForceUpdate) override;
  void GeneratorDelete(const std::string& AID, const std::string& AName) override;
  Variant GeneratorNextValue(const std::string& AName) override;
  RefPtr<IData> SearchesRead(const std::string& AGranteeID) override;
  void SearchAdd(const std::string& ASearchID, IParameters* AAttributes,
                 TStream* AQueries) override;
  void SearchEdit(const std::string& ASearchID, IParameters* AAttributes,
                  TStream* AQueries) override;
  void SearchDelete(const std::string& ASearchID) override;
  void SearchGetDefinition(const std::string& ASeacrhID, TStream* AQueries) override;
  void SearchSetDefinition(const std::string& ASeacrhID, TStream* AQueries) override;
  void DataClassAdd(ITransaction* ATransaction, const std::string& ADataClassID,
                    IParameters* AAttributes, TStream* ADefinition, TStream* AAttributesLayout,
                    TStream* AScript, IFileTransfer* AFileTransfer,
                    ILogAttributes* AChangeLog) override;
  void DataClassEdit(ITransaction* ATransaction, const std::string& ADataClassID,
                     const std::string& ADataClassVersionID, IParameters* AAttributes,
                     TStream* ADefinition, TStream* AAttributesLayout, TStream* AScript,
                     IFileTransfer* AFileTransfer, bool AUnlockRecord,
                     ILogAttributes* AChangeLog) override;
  void DataClassDelete(ITransaction* ATransaction, const std::string& ADataClassID,
                       const std::string& ADataClassName, ILogAttributes* AChangeLog) override;
  RefPtr<IClassMetadatas> DataClassGetMetadata(ITransaction* ATransaction, IDataClass* ADataClass,
                                               TDateTime AModifiedAfter) override;
  void DataClassSetMetadata(ITransaction* ATransaction, IDataClass* ADataClass,
                            const std::string& ADefinition, const std::string& AAttributesLayout,
                            const std::string& AScript) override;
  void DataClassSaveScript(ITransaction* ATransaction, IDataClass* ADataClass,
                           TStream* AScript) override;
  RefPtr<IData> DataClassDependencysRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                         TDataClassTypes::DependencyRelation ARelation) override;
  void DataClassDependencyEdit(ITransaction* ATransaction, const std::string& ALabel,
                               const std::string& AJSName, IDataClass* ADataClass,
                               const std::string& AFieldName, IDataClass* ARefDataClass,
                               const std::string& ARefFieldName,
                               TDataClassTypes::DependencyType AType,
                               TDataClassTypes::DependencyRelation ARelation,
                               std::int32_t APosition) override;
  void RemarkAdd(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& ARecordID,
                 TDateTime ADate, const std::string& ARemarkText) override;
  void RemarkDelete(ITransaction* ATransaction, IDataClass* ADataClass,
                    const std::string& ARecordID, TDateTime ADate) override;
  RefPtr<IData> RemarksRead(ITransaction* ATransaction, IDataClass* ADataClass, IStorage* AStorage,
                            const std::string& ARecordID) override;
  void SettingsUpdate(const std::string& AName, const std::string& AValue) override;
  void SettingsDelete(const std::string& AName) override;
  RefPtr<IData> SettingsRead() override;

  // The names of the storages, in order, as a variant array of texts from
  // index 0: how the SQL and query operations send storages.
  static Variant GetStorageNames(const IStorageArray& storages);

 private:
  // Hands the server's pushed messages to the session's subscribers.
  class TEventDispatcher : public TInterfacedObject, public ISessionEventDispatcher {
   public:
    explicit TEventDispatcher(TClientSession* session) : fSession(session) {}

    void Subscribe(IInterface* subscriber) override;
    void Unsubscribe(IInterface* subscriber) override { fEventList.Remove(subscriber); }
    void DoServerMessage(IServerMessage* message) override;

    // The session lets go when it is destroyed: later messages reach nobody.
    void Detach() { fSession.store(nullptr); }

   private:
    std::atomic<TClientSession*> fSession;  // not counted
    TThreadInterfaceList<IInterface> fEventList;
  };

  // One login attempt at ASystem; redirects counts the redirects so far.
  IDataArray Login(const std::string& ASystem, const std::string& AUserName,
                   const std::string& APassword, const std::string& AComputer,
                   const std::string& AComputerUID, const std::string& AApplicationType,
                   int redirects);
  // Connects, replacing the connection object once after a failure.
  void OpenConnection();
  // Takes the grantee's columns from row 0 of the login's first table.
  void TakeGrantee(IData* table);
  // Logs in again on the new connection of a reconnect, inside the request
  // that reconnected (so without the request lock).
  void OnReconnect(TSocketClientConnection& sender);
  // The re-login into this session over connection; lock as PostRequest's.
  void PostReLogin(TSocketClientConnection& connection, bool lock);
  void OnServerMessage(TSocketClientConnection& sender, IServerMessage& message);
  // Forgets the kept password, overwriting its bytes first.
  void WipePassword();

  // The exchanges of the server operations, with the request lock and with
  // reconnect-and-retry.
  void Post(std::int32_t code, IParameters* params = nullptr, IParameters* results = nullptr);
  // An exchange whose answer is the result table in attachment 0; an empty
  // or missing attachment gives an empty table.
  RefPtr<IData> PostForTable(std::int32_t code, IParameters* params = nullptr);

  // What the session's transactions hold on to: gone with the session.
  std::shared_ptr<TClientSession*> selfLink_ = std::make_shared<TClientSession*>(this);
  std::int64_t fID = 0;
  std::int64_t fCreatedAt = 0;
  std::string fSystem;
  std::unique_ptr<TSocketClientConnection> fSocketConnection;
  RefPtr<TEventDispatcher> fEventDispatcher;
  RefPtr<TTransactions> fTransactions;
  std::string fGranteeID;
  std::string fGranteeName;
  std::string fGranteeDescription;
  std::string fGranteeDistinguishedName;
  // Enciphered with the password cipher, yet as good as the password: kept
  // only for the re-login of a reconnect, wiped at logout and destruction.
  std::string fGranteePassword;
  std::string fGranteeLabel;
  std::string fGranteeComputer;
  std::string fGranteeComputerUID;
  std::string fGranteeApplicationType;
  TDateTime fGranteeLastLoginAt;
  std::string fGranteeEmail;
};

}  // namespace orv
