/*
 * Declares the abstract calls through which client code reads and changes server data, runs
 * transactions and hears pushed messages. A caller takes an ITransaction from AcquireTransaction,
 * starts it, passes it as the first argument to the data calls that belong together, and then
 * commits or rolls back; ITransactions lists the started ones. Pushed messages go to an
 * ISessionEventDispatcher, which passes them to its IOnServerMessage subscribers. Objects returned
 * as RefPtr carry a reference for the caller, while plain pointers in either direction carry none.
 */
#pragma once
// The contract between the client object model and a server session: the
// session facade holds its server session only as ISession and reaches the
// server only through it. The socket session (communication/session_socket.h)
// implements it over one server connection.
//
// Header only, and it only names the model's types, so that the data
// definitions (queries and schemas hold their session) can include it
// without linking the communication layer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/types.h"
#include "common/interfaced_object.h"
#include "common/interfaces.h"
#include "rtl/date_time.h"
#include "rtl/object.h"
#include "rtl/variant.h"

namespace orv {

// Names suffice here because the methods use these types through pointers, references and RefPtr.
// Code that works with a returned object must include the header that defines it.
class IParameters;
class INamedProperties;
class IServerMessage;
class IRecordLockInfos;
class ILoggedUsers;
class IFileTransfer;
class ISessionDiagnostics;
class ICondition;
class ISorting;
class IDataClass;
// ISessionGrantee derives from IGrantee further down, which a forward declaration alone does not
// allow; the full definition has to arrive through one of the includes above.
class IGrantee;
class IClassMetadatas;
class ILogAttributes;
class ISchemaVerifies;
class TStream;
class TStringList;
// Needed ahead of its definition because IOnServerMessage names the session in its callback.
class ISession;
class IQuery;
class ISchema;

using IDataArray = std::vector<RefPtr<IData>>;
using IStorageArray = std::vector<RefPtr<IStorage>>;
// A storage's one-letter type ("W", "A", "B"); empty for none.
using TStorageType = std::string;

// The logged-in user as the session knows it: a grantee with its login's
// computer, application type and time; the membership and role tests are
// answered by the logged-user object of the client, not here.
class ISessionGrantee : public IGrantee {
 public:
  virtual std::string GetGranteeComputer() = 0;
  virtual std::string GetGranteeComputerUID() = 0;
  virtual std::string GetGranteeApplicationType() = 0;
  virtual TDateTime GetGranteeLastLoginAt() = 0;

 protected:
  // Protected, so a holder cannot delete the object through this interface; its lifetime is left
  // to the reference count. The other interfaces here do the same.
  ~ISessionGrantee() = default;
};

// A subscriber to the messages the server pushes to a session.
class IOnServerMessage : public virtual IInterface {
 public:
  // Subscribers are registered as plain IInterface, so whether one also takes server messages has
  // to be found out at run time. The identifier stands for this one interface and must not be
  // reused for another.
  static constexpr std::string_view IID = "{DA000000-D0C1-0000-0000-ABABDDD12302}";

  // Both pointers are plain and add no reference; a subscriber that keeps either one after the
  // call has to take its own. The session comes along because DoServerMessage is handed the
  // message alone.
  virtual void OnServerMessage(ISession* session, IServerMessage* message) = 0;

 protected:
  ~IOnServerMessage() = default;
};

// Keeps subscribers as plain IInterface, so the list itself is independent of the kind of event; a
// derived interface adds the method that hands an event out.
class IEventDispatcher : public virtual IBaseInterface {
 public:
  // Adds the subscriber unless it is there already.
  virtual void Subscribe(IInterface* subscriber) = 0;
  // Registration is not counted: subscribing the same object twice leaves one entry, so a single
  // call here ends it even if two parts of the program had subscribed that object.
  virtual void Unsubscribe(IInterface* subscriber) = 0;

 protected:
  ~IEventDispatcher() = default;
};

// The virtual base lets an implementation inherit a general dispatcher class as well as this
// interface and still contain a single IEventDispatcher.
class ISessionEventDispatcher : public virtual IEventDispatcher {
 public:
  // Hands the message to every subscriber, in order, that is an
  // IOnServerMessage; the others are skipped.
  virtual void DoServerMessage(IServerMessage* message) = 0;

 protected:
  ~ISessionEventDispatcher() = default;
};

// A server transaction.
class ITransaction : public virtual IBaseInterface {
 public:
  // The server's identifier; 0 until the first start, kept after the end.
  virtual std::int64_t ID() = 0;
  // The identifier in decimal.
  virtual std::string Name() = 0;
  // A nonzero ID() cannot answer this question, because the identifier is kept after the end. A
  // transaction that got ID 57 and was committed still reports 57.
  virtual bool InTransaction() = 0;
  // Before the first call ID() is 0, so two transactions not yet started cannot be told apart by
  // their identifiers.
  virtual void Start() = 0;
  // Returns nothing, so a failure can reach the caller only as an exception. The object outlives
  // the transaction and ID() stays readable.
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // Queries that run inside this transaction: an empty one, one over a
  // table by name, one over a data class.
  virtual RefPtr<IQuery> Query() = 0;
  // AStorages is a list of references, so one storage is passed as a list with one entry.
  // ACheckSecurity has no default; each caller must decide it.
  virtual RefPtr<IQuery> Query(const IStorageArray& AStorages, std::string_view ATable,
                               std::string_view AAlias, bool ACheckSecurity) = 0;
  // Overload choice depends on the second argument: a string literal selects the table form, while
  // a bare nullptr selects this one, because a pointer conversion ranks above building a
  // string_view.
  virtual RefPtr<IQuery> Query(const IStorageArray& AStorages, IDataClass* ADataClass,
                               std::string_view AAlias, bool ACheckSecurity) = 0;
  // Writing {} for the parameters selects this overload with a null IParameters pointer, not the
  // vector overload with an empty list, since initialising a pointer from {} ranks above
  // constructing a vector.
  virtual RefPtr<IData> ExecuteProcedure(const IStorageArray& AStorages,
                                         const std::string& AProcedure, IParameters* AParams) = 0;
  // Takes the parameters as a plain list, so the caller need not build an IParameters object. For
  // no parameters pass an explicitly typed empty vector, as {} selects the other form.
  virtual RefPtr<IData> ExecuteProcedure(const IStorageArray& AStorages,
                                         const std::string& AProcedure,
                                         const std::vector<TParameterRec>& AParams) = 0;
  // Has no transaction argument because the statement runs in this transaction;
  // ISession::ExecuteSQL takes the transaction as its first argument instead. The two overloads
  // follow the same choice rules as ExecuteProcedure.
  virtual RefPtr<IData> ExecuteSQL(const IStorageArray& AStorages, const std::string& ASQL,
                                   IParameters* AParams) = 0;
  virtual RefPtr<IData> ExecuteSQL(const IStorageArray& AStorages, const std::string& ASQL,
                                   const std::vector<TParameterRec>& AParams) = 0;
  // Works on one storage, unlike the query and execute calls, which take a list.
  virtual RefPtr<ISchema> Schema(IStorage* AStorage, IDataClass* ADataClass) = 0;

 protected:
  ~ITransaction() = default;
};

// The transactions of a session that are started.
class ITransactions : public virtual IBaseInterface {
 public:
  // The list holds started transactions, so its length changes as they start and end. A count
  // taken earlier is no bound for a later Get.
  virtual std::int32_t Count() = 0;
  // The returned reference keeps the transaction object alive even if it is removed from the list
  // meanwhile. Its position, however, may change with a removal, so hold the object or its ID
  // rather than the index.
  virtual RefPtr<ITransaction> Get(std::int32_t index) = 0;
  // The first whose ID equals id, or null.
  virtual RefPtr<ITransaction> GetByID(std::int64_t id) = 0;
  // Belongs after the transaction's start: until then ID() is 0, and GetByID could not tell it
  // from another one that has not started.
  virtual void Append(ITransaction* transaction) = 0;
  // Has to follow the end of a transaction. The identifier is kept after commit or rollback, so an
  // entry left behind would still be found by GetByID as if it were running.
  virtual void Remove(ITransaction* transaction) = 0;

 protected:
  ~ITransactions() = default;
};

// There is no current transaction in this interface: the data calls take it as an argument. Work
// that must be committed or rolled back together needs the same ITransaction in each of its calls.
class ISession : public virtual IBaseInterface {
 public:
  // Has the same integer type as a transaction's ID, so the compiler does not notice when one is
  // passed for the other, for example to EndSession.
  virtual std::int64_t ID() = 0;
  // Millisecond tick count of the creation.
  virtual std::int64_t CreatedAt() = 0;
  // The server address: host or host:port.
  virtual std::string System() = 0;
  virtual RefPtr<INamedProperties> ServerInfo() = 0;
  // An estimate of the server's current time (UTC).
  virtual TDateTime ServerTime() = 0;
  virtual RefPtr<ISessionGrantee> Grantee() = 0;
  virtual RefPtr<ITransactions> Transactions() = 0;
  // Acquiring is separate from starting: a transaction not yet started has no place in
  // Transactions(). Keep the returned RefPtr, since that list does not hold the object for the
  // caller at this stage.
  virtual RefPtr<ITransaction> AcquireTransaction() = 0;
  // A plain pointer, unlike the RefPtr getters above, so the caller gains no reference. Fetch it
  // again after SetDiagnostics instead of keeping an old result.
  virtual ISessionDiagnostics* GetDiagnostics() = 0;
  virtual void SetDiagnostics(ISessionDiagnostics* diagnostics) = 0;

  // Records, SQL and application runs.
  virtual RefPtr<IData> ExecuteSQL(ITransaction* ATransaction, const IStorageArray& AStorages,
                                   const std::string& ASQL, IParameters* ASQLParams) = 0;
  // Accepts the parameters only as IParameters; the form with a vector of TParameterRec exists on
  // ITransaction.
  virtual RefPtr<IData> ExecuteSQLProcedure(ITransaction* ATransaction,
                                            const IStorageArray& AStorages,
                                            const std::string& ASQLProc,
                                            IParameters* ASQLParams) = 0;

  // Storages, class storages and schemas.
  virtual RefPtr<IData> StoragesRead() = 0;
  virtual RefPtr<IData> StoragesRead(const std::string& ADataClassID) = 0;
  // The order needs care, as most of the twenty arguments are strings, and TStorageType is itself
  // an alias of std::string, so swapped ones still compile. A string literal placed where a bool
  // belongs compiles too and arrives as true. The data storage group has seven values; the file
  // storage group has five, without charset and UTC flag.
  virtual void StorageAdd(
      const std::string& AID, const TStorageType& AStorageType, const std::string& AName,
      const std::string& ADisplayLabel, const std::string& ADescripiton, bool AReplicateGrantees,
      bool AReadonly, const std::string& AOptions, const std::string& ADataStorageName,
      const std::string& ADataStorageHostName, const std::string& ADataStorageUserName,
      const std::string& ADataStoragePassword, const std::string& ADataStorageCharset,
      bool ADataStorageUTC, const std::string& ADataStorageDriver,
      const std::string& AFileStorageName, const std::string& AFileStorageHostName,
      const std::string& AFileStorageUserName, const std::string& AFileStoragePassword,
      const std::string& AFileStorageDriver) = 0;
  // Takes the same list in the same order as StorageAdd. The signature has no way to mark a value
  // as unchanged, so a caller that edits one setting has to supply the others as well, passwords
  // included.
  virtual void StorageEdit(
      const std::string& AID, const TStorageType& AStorageType, const std::string& AName,
      const std::string& ADisplayLabel, const std::string& ADescripiton, bool AReplicateGrantees,
      bool AReadonly, const std::string& AOptions, const std::string& ADataStorageName,
      const std::string& ADataStorageHostName, const std::string& ADataStorageUserName,
      const std::string& ADataStoragePassword, const std::string& ADataStorageCharset,
      bool ADataStorageUTC, const std::string& ADataStorageDriver,
      const std::string& AFileStorageName, const std::string& AFileStorageHostName,
      const std::string& AFileStorageUserName, const std::string& AFileStoragePassword,
      const std::string& AFileStorageDriver) = 0;
  virtual void StorageDelete(const std::string& AID) = 0;
  // Receives an ID and no connection settings, so values still being edited cannot be tested by
  // this call until they are stored under that ID.
  virtual bool StorageTestFileStorageConnection(const std::string& AStorageID) = 0;
  virtual bool StorageTestDataStorageConnection(const std::string& AStorageID) = 0;
  // The outcome comes back as the result; a caller that ignores it does not notice a backup
  // reported as failed.
  virtual bool StorageBackupDataStorage(const std::string& AID, const std::string& APath) = 0;
  virtual bool StorageBackupFileStorage(const std::string& AID, const std::string& APath) = 0;
  // Has two outputs: the returned verifications and the texts placed in AMessages. ACreateSchema
  // and AActive are neighbouring flags that can be swapped unnoticed: true, false asks for a
  // schema on an inactive attachment, false, true for the reverse.
  virtual RefPtr<ISchemaVerifies> DataClassStorageAttach(IDataClass* ADataClass, IStorage* AStorage,
                                                         bool ACreateSchema, bool AActive,
                                                         std::vector<std::string>* AMessages) = 0;
  virtual bool DataClassStorageDetach(IDataClass* ADataClass, IStorage* AStorage,
                                      bool ADeleteSchema, std::vector<std::string>* AMessages) = 0;
  virtual RefPtr<ISchemaVerifies> DataClassStorageCreate(IDataClass* ADataClass, IStorage* AStorage,
                                                         TSchemaKinds ACreateKinds,
                                                         std::vector<std::string>* AMessages) = 0;
  // Takes the same class, storage and kinds as DataClassStorageCreate but gives back text instead
  // of verifications. DataClassStorageAlterDDL is its counterpart for altering.
  virtual std::string DataClassStorageCreateDDL(IDataClass* ADataClass, IStorage* AStorage,
                                                TSchemaKinds ACreateKinds) = 0;
  virtual std::string DataClassStorageAlterDDL(IDataClass* ADataClass, IStorage* AStorage,
                                               TSchemaKinds AAlterKinds) = 0;
  // Carries nothing but AActive besides the class and storage, so it can change the flag given to
  // DataClassStorageAttach and no other property of the attachment.
  virtual void DataClassStorageUpdate(IDataClass* ADataClass, IStorage* AStorage, bool AActive) = 0;
  // Fields and indices are both lists of strings, fields first, so swapping them compiles. The
  // drop and rebuild calls below share this exact parameter list; a change of order here must be
  // made there and at their callers too.
  virtual RefPtr<ISchemaVerifies> DataClassSchemaAlter(IDataClass* ADataClass, IStorage* AStorage,
                                                       const std::vector<std::string>& AFields,
                                                       const std::vector<std::string>& AIndices,
                                                       std::vector<std::string>* AMessages) = 0;
  virtual RefPtr<ISchemaVerifies> DataClassSchemaDrop(IDataClass* ADataClass, IStorage* AStorage,
                                                      const std::vector<std::string>& AFields,
                                                      const std::vector<std::string>& AIndices,
                                                      std::vector<std::string>* AMessages) = 0;
  virtual RefPtr<ISchemaVerifies> DataClassSchemaRebuild(IDataClass* ADataClass, IStorage* AStorage,
                                                         const std::vector<std::string>& AFields,
                                                         const std::vector<std::string>& AIndices,
                                                         std::vector<std::string>* AMessages) = 0;
  // Has no message list, unlike the calls that change a schema; what it finds has to be read from
  // the returned object.
  virtual RefPtr<ISchemaVerifies> DataClassStorageVerify(IDataClass* ADataClass,
                                                         IStorage* AStorage) = 0;
  virtual void DataClassDocumentSchema(IDataClass* ADataClass, IStorage* AStorage) = 0;
  virtual void DataClassAccessSchema(IDataClass* ADataClass, IStorage* AStorage) = 0;

  // Generators and saved searches.
  virtual RefPtr<IData> GeneratorsRead() = 0;
  virtual void GeneratorAdd(const std::string& AID, const std::string& AName,
                            const std::string& ACode, std::int32_t AStart,
                            std::int32_t AIncrement) = 0;
  virtual void GeneratorEdit(const std::string& AID, const std::string& AName,
                             const std::string& ACode, std::int32_t AStart, std::int32_t AIncrement,
                             bool AForceUpdate) = 0;
  virtual void GeneratorDelete(const std::string& AID, const std::string& AName) = 0;
  // The value is a Variant although start and increment are 32-bit integers, so the caller
  // converts it and should not assume that it fits their type. The generator is found by name, not
  // by ID.
  virtual Variant GeneratorNextValue(const std::string& AName) = 0;
  virtual RefPtr<IData> SearchesRead(const std::string& AGranteeID) = 0;
  virtual void SearchAdd(const std::string& ASearchID, IParameters* AAttributes,
                         TStream* AQueries) = 0;
  virtual void SearchEdit(const std::string& ASearchID, IParameters* AAttributes,
                          TStream* AQueries) = 0;
  virtual void SearchDelete(const std::string& ASearchID) = 0;
  // The stream is the output here: the caller creates it and the call fills it. In SearchAdd,
  // SearchEdit and SearchSetDefinition a parameter of the same type is the input.
  virtual void SearchGetDefinition(const std::string& ASeacrhID, TStream* AQueries) = 0;
  virtual void SearchSetDefinition(const std::string& ASeacrhID, TStream* AQueries) = 0;

  // Grantees.
  virtual RefPtr<IData> GranteesRead() = 0;
  // A wider integer is narrowed to 16 bits without an error: 65537 would arrive as 1. The type is
  // the one GranteeAdd and GranteeEdit use for AGranteeType.
  virtual RefPtr<IData> GranteesRead(std::uint16_t AType) = 0;
  // Has no password argument; passwords go through GranteeChangePassword and GranteeResetPassword,
  // so setting up an account with one takes a second call.
  virtual void GranteeAdd(const std::string& AID, const std::string& AName,
                          const std::string& ALabel, const std::string& ADistinguishedName,
                          bool AEnabled, std::uint16_t AGranteeType,
                          const std::string& ADescription, const std::string& AOccupation,
                          const std::string& ATitle, const std::string& AEmail,
                          std::int32_t ALockingPeriod) = 0;
  virtual void GranteeEdit(const std::string& AID, const std::string& AName,
                           const std::string& ALabel, const std::string& ADistinguishedName,
                           bool AEnabled, std::uint16_t AGranteeType,
                           const std::string& ADescription, const std::string& AOccupation,
                           const std::string& ATitle, const std::string& AEmail,
                           std::int32_t ALockingPeriod) = 0;
  virtual void GranteeDelete(const std::string& AID) = 0;
  virtual RefPtr<IData> GranteeMembersRead(const std::string& AGranteeID,
                                           const std::string& ADSDN) = 0;
  virtual RefPtr<IData> GranteeMemberOfRead(const std::string& AGranteeID,
                                            const std::string& ADSDN) = 0;
  // Child first, parent second. Both are plain strings, so swapping them compiles and would make
  // the group a member of its member. GranteeRelationDelete uses the same order.
  virtual void GranteeRelationAdd(const std::string& AGranteeID,
                                  const std::string& AGranteeParentID) = 0;
  virtual void GranteeRelationDelete(const std::string& AGranteeID,
                                     const std::string& AGranteeParentID) = 0;
  // The tables of the login reply; none when the server refused the login.
  // The password arrives enciphered with the password cipher.
  virtual IDataArray GranteeLogin(const std::string& ASystem, const std::string& AUserName,
                                  const std::string& APassword, const std::string& AComputer,
                                  const std::string& AComputerUID,
                                  const std::string& AApplicationType) = 0;
  // Needs no argument because it concerns this session's own login; EndSession names a session by
  // number and can therefore address another one.
  virtual void GranteeLogOut() = 0;
  // The new password comes before the old one, the reverse of the usual order, and both are plain
  // strings.
  virtual void GranteeChangePassword(const std::string& AID, const std::string& APassword,
                                     const std::string& AOldPassword) = 0;
  virtual void GranteeResetPassword(const std::string& AID, const std::string& APassword) = 0;
  virtual void GranteeChangeLanguage(const std::string& AID, const std::string& ALanguage) = 0;
  virtual std::string CheckForOpenedSessions() = 0;
  virtual void EndSession(std::int64_t ASessionID) = 0;

  // Rights on one record; AACL is the access-list text (UTF-8).
  virtual std::string RightsOnObjectRead(IDataClass* ADataClass, const std::string& AObjectID) = 0;
  virtual void RightsOnObjectGrant(IDataClass* ADataClass, const std::string& AObjectID,
                                   const std::string& AGranteeID, const std::string& AACL) = 0;
  // Takes an access list as well, so the caller states which rights are meant and does not just
  // name the grantee.
  virtual void RightsOnObjectRevoke(IDataClass* ADataClass, const std::string& AObjectID,
                                    const std::string& AGranteeID, const std::string& AACL) = 0;

  // Data classes, their metadata and dependencies.
  virtual void DataClassAdd(ITransaction* ATransaction, const std::string& ADataClassID,
                            IParameters* AAttributes, TStream* ADefinition,
                            TStream* AAttributesLayout, TStream* AScript,
                            IFileTransfer* AFileTransfer, ILogAttributes* AChangeLog) = 0;
  // Unlike DataClassAdd, also names the version being edited. AUnlockRecord lets the edit and the
  // release of the record lock travel in one call, so no separate RecordsUnlock is needed after
  // it.
  virtual void DataClassEdit(ITransaction* ATransaction, const std::string& ADataClassID,
                             const std::string& ADataClassVersionID, IParameters* AAttributes,
                             TStream* ADefinition, TStream* AAttributesLayout, TStream* AScript,
                             IFileTransfer* AFileTransfer, bool AUnlockRecord,
                             ILogAttributes* AChangeLog) = 0;
  virtual void DataClassDelete(ITransaction* ATransaction, const std::string& ADataClassID,
                               const std::string& ADataClassName, ILogAttributes* AChangeLog) = 0;
  virtual RefPtr<IClassMetadatas> DataClassGetMetadata(ITransaction* ATransaction,
                                                       IDataClass* ADataClass,
                                                       TDateTime AModifiedAfter) = 0;
  // Passes definition, layout and script as strings, whereas DataClassAdd and DataClassEdit take
  // the same three parts as streams.
  virtual void DataClassSetMetadata(ITransaction* ATransaction, IDataClass* ADataClass,
                                    const std::string& ADefinition,
                                    const std::string& AAttributesLayout,
                                    const std::string& AScript) = 0;
  virtual void DataClassSaveScript(ITransaction* ATransaction, IDataClass* ADataClass,
                                   TStream* AScript) = 0;
  virtual RefPtr<IData> DataClassDependencysRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                                 TDataClassTypes::DependencyRelation ARelation) = 0;
  // Describes the link by two pairs, class and field, then referenced class and referenced field.
  // The pairs have identical types, so exchanging them compiles and reverses the dependency.
  virtual void DataClassDependencyEdit(ITransaction* ATransaction, const std::string& ALabel,
                                       const std::string& AJSName, IDataClass* ADataClass,
                                       const std::string& AFieldName, IDataClass* ARefDataClass,
                                       const std::string& ARefFieldName,
                                       TDataClassTypes::DependencyType AType,
                                       TDataClassTypes::DependencyRelation ARelation,
                                       std::int32_t APosition) = 0;

  // Records.
  virtual RefPtr<IData> RecordRead(ITransaction* ATransaction, IStorage* AStorage,
                                   const std::string& AID) = 0;
  virtual RefPtr<IData> RecordRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                   IStorage* AStorage, const std::string& AID) = 0;
  // Differs from the overload above in the third argument alone. A nullptr there selects the
  // storage form, since it does not convert implicitly to bool, but a non-null pointer to an
  // unrelated type does convert and ends up here as true.
  virtual RefPtr<IData> RecordRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                   bool ASearchArchive, const std::string& AID) = 0;
  // Returns an array of tables, not a single one like RecordRead, so a caller must loop over the
  // result and allow for any number of entries.
  virtual IDataArray RecordsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                 IStorage* AStorage, bool ASearchArchive, ICondition* ACondition,
                                 ISorting* ASorting, std::int32_t AMaxRecordCount,
                                 bool ACheckSecurity) = 0;
  // The caller supplies the ID of the new record, so it is known before the call and other records
  // can refer to it within the same transaction.
  virtual void RecordAdd(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                         IParameters* AAttributes, ILogAttributes* AChangeLog) = 0;
  virtual void RecordEdit(ITransaction* ATransaction, IDataClass* ADataClass,
                          const std::string& AID, IParameters* AAttributes, bool AUnlockRecord,
                          ILogAttributes* AChangeLog) = 0;
  virtual void RecordDelete(ITransaction* ATransaction, IDataClass* ADataClass,
                            const std::string& AID, bool AUnlockRecord,
                            ILogAttributes* AChangeLog) = 0;
  // The replaced record comes first, its replacement second; both are plain strings, so the order
  // is not checked.
  virtual void RecordReplace(ITransaction* ATransaction, IDataClass* ADataClass,
                             const std::string& AID, const std::string& ANewID,
                             bool ATakeOverDetails) = 0;
  virtual void RecordMarkAsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                const std::string& AID, TDateTime AAccessDate) = 0;
  virtual void RecordFinalize(ITransaction* ATransaction, IDataClass* ADataClass,
                              const std::string& AID) = 0;
  // Takes no transaction, unlike the record calls above. The result tells whether the lock was
  // obtained and has to be tested before editing.
  virtual bool RecordsLock(IRecordLockInfos* ALockInfos) = 0;
  virtual bool RecordsUnlock(bool AForce, IRecordLockInfos* ALockInfos) = 0;

  // Documents and files.
  virtual void DocumentAdd(ITransaction* ATransaction, IDataClass* ADataClass,
                           const std::string& AID, IParameters* AAttributes,
                           IFileTransfer* AFileTransfer, bool ACheckIn,
                           ILogAttributes* AChangeLog) = 0;
  // Two flags stand side by side: ACheckIn, then AUnlockRecord. Passing true, false asks for a
  // check-in that leaves the record locked.
  virtual void DocumentEdit(ITransaction* ATransaction, IDataClass* ADataClass,
                            const std::string& AID, const std::string& AVersionID,
                            IParameters* AAttributes, IFileTransfer* AFileTransfer, bool ACheckIn,
                            bool AUnlockRecord, ILogAttributes* AChangeLog) = 0;
  virtual void DocumentDelete(ITransaction* ATransaction, IDataClass* ADataClass,
                              const std::string& AID, bool AUnlockRecord,
                              ILogAttributes* AChangeLog) = 0;
  // Major comes before minor: 2 and 1 stand for version 2.1. AWorkingVersionID is the one given to
  // DocumentCheckOut.
  virtual void DocumentCheckIn(ITransaction* ATransaction, IDataClass* ADataClass,
                               const std::string& AID, const std::string& AWorkingVersionID,
                               std::int32_t AVersionMajor, std::int32_t AVersionMinor,
                               const std::string& AVersionComment) = 0;
  // AVersionID is the version to start from, while AWorkingVersionID is chosen by the caller for
  // the working copy. Keep the latter: DocumentCheckIn and DocumentUndoCheckOut both ask for it.
  virtual RefPtr<IData> DocumentCheckOut(ITransaction* ATransaction, IDataClass* ADataClass,
                                         const std::string& AID, const std::string& AVersionID,
                                         const std::string& AWorkingVersionID,
                                         const std::string& ADisplayLabel) = 0;
  virtual void DocumentUndoCheckOut(ITransaction* ATransaction, IDataClass* ADataClass,
                                    const std::string& AID,
                                    const std::string& AWorkingVersionID) = 0;
  virtual void DocumentFinalize(ITransaction* ATransaction, IDataClass* ADataClass,
                                const std::string& AID, const TStringList& AVersionIDs) = 0;
  virtual void DocumentPack(ITransaction* ATransaction, IDataClass* ADataClass,
                            const std::string& AID, const TStringList& AVersionIDs) = 0;
  virtual IDataArray DocumentVersionsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                          IStorage* AStorage, const std::string& AID) = 0;
  // The reads form a chain: DocumentVersionsRead takes the document's ID, this call a version's
  // ID, and FileVersionsRead the ID of a single file. All are strings, so an ID from the wrong
  // level compiles.
  virtual RefPtr<IData> FilesRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                  IStorage* AStorage, const std::string& AVersionID) = 0;
  virtual RefPtr<IData> FileVersionsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                         IStorage* AStorage, const std::string& AFileID) = 0;
  // AFilePath, AFileExt and AFileFlags are non-const references, so they need variables and may be
  // changed by the call. Extension and flags each follow a bool that requests them; do not rely on
  // the variable when its bool is false.
  virtual void FileRetrieve(ITransaction* ATransaction, IDataClass* ADataClass, IStorage* AStorage,
                            const std::string& ArchiveID, std::string& AFilePath,
                            bool ARetrieveFileExt, std::string& AFileExt, bool ARetrieveFileFlags,
                            TDocumentFileFlags& AFileFlags) = 0;

  // Application runs.
  virtual void AppRun(const std::string& AAppID, const std::string& AAppName,
                      const std::string& AArgs, const std::string& ALangs, bool AWait,
                      std::string* AResult, std::string* AMeta) = 0;
  virtual void ResetAppRunners() = 0;

  // Notes and server settings.
  virtual void RemarkAdd(ITransaction* ATransaction, IDataClass* ADataClass,
                         const std::string& ARecordID, TDateTime ADate,
                         const std::string& ARemarkText) = 0;
  // A remark has no ID of its own here: the record and the date identify it. Pass the date exactly
  // as RemarksRead delivers it, since a rounded one no longer names the same remark.
  virtual void RemarkDelete(ITransaction* ATransaction, IDataClass* ADataClass,
                            const std::string& ARecordID, TDateTime ADate) = 0;
  virtual RefPtr<IData> RemarksRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                    IStorage* AStorage, const std::string& ARecordID) = 0;
  // Values travel as text, so the caller formats numbers and flags itself and parses them again
  // after SettingsRead.
  virtual void SettingsUpdate(const std::string& AName, const std::string& AValue) = 0;
  virtual void SettingsDelete(const std::string& AName) = 0;
  virtual RefPtr<IData> SettingsRead() = 0;

  // The server time of the last reply; setting it does nothing.
  virtual TDateTime GetLastRequestAt() = 0;
  virtual void SetLastRequestAt(TDateTime value) = 0;

  // Administration.
  virtual RefPtr<IRecordLockInfos> GetLockedRecords() = 0;
  virtual RefPtr<ILoggedUsers> GetLoggedUsers() = 0;
  // The addressee is described by session number, grantee name and computer, in that order. This
  // is the way to other sessions; DoServerMessage on the dispatcher reaches the subscribers in
  // this program.
  virtual void PostServerMessage(std::int64_t ASessionID, const std::string& AGranteeName,
                                 const std::string& AComputer, IServerMessage* AMessage,
                                 bool APropagated) = 0;
  virtual void ServerRestart() = 0;
  virtual void SchedulerRecheck() = 0;
  // Subscribe and unsubscribe through this object. It is returned with its own reference, so a
  // subscriber can hold it and still unsubscribe later.
  virtual RefPtr<ISessionEventDispatcher> GetEventDispatcher() = 0;

 protected:
  ~ISession() = default;
};

// The session the program's session creator hands out: the socket session.
class IClientSession : public virtual ISession {
 public:
  // Code that holds a session as ISession has no access to the two connection queries below; the
  // identifier names the interface that adds them.
  static constexpr std::string_view IID = "{97903F0E-F9AE-4BC3-BCAB-A0D856D16041}";

  // False once the connection fell back to plain TCP.
  virtual bool IsSecureConnection() = 0;
  // How long a reply of the server may take, in ms; 0 waits without limit.
  virtual std::int32_t ResponseTimeoutMs() = 0;

 protected:
  ~IClientSession() = default;
};

}  // namespace orv
