#pragma once
// TSession: the client's facade over its server session. The object model
// reaches the server only through it; it keeps what belongs to the logged-in
// session (the user, the language, the developer mode, the command-line
// switches) and makes the records and lists of the model.
//
// This part holds the server forwards the records need and the generic
// record functions; the lists of the session come with their classes.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/api/classes/script_session_stores.h"
#include "client/session/scope_stack.h"
#include "client/v8/call_context.h"
#include "common/data/class_definition.h"
#include "common/data/query_schema.h"
#include "common/interfaces.h"
#include "common/settings.h"
#include "common/v8_object.h"
#include "common/session_interface.h"
#include "rtl/text.h"

namespace orv {

class IApplication;
class TApplicationArguments;
class TApplicationCache;
class TApplicationCacheEntry;
class TCertificates;
class TConverters;
class TFileViewers;
class TIcons;
class TLinkDestinations;
class TNewFileTemplates;
class TPackage;
class TSigners;
class TSystemGenerators;
class TDataClass;
class TDataClasses;
class TDataClassStorages;
class TDataRecord;
class TDataRecords;
class TDocumentFile;
class TGrantees;
class TGroups;
class TLocalizations;
class TRecords;
class TUIManager;
class TUser;
class TUsers;
class TClassTemplate;
class Tv8Debugger;
class Tv8Engine;
class Tv8JsObject;
class Tv8PromiseResolver;
struct TScriptApiRegistry;
class TServerSettings;
class TStringList;
class TZRClient;
class TZRClientNotifier;

class TSession : public TSessionBase,
                 public virtual IOnServerMessage,
                 public IScriptSessionStores {
 public:
  // Makes a new server session, with its own connection, on each call.
  using TSessionCreator = std::function<RefPtr<ISession>()>;
  using TServerMessageEvent = std::function<void(IServerMessage*)>;

  // Over a server session given by the caller. The session hears the
  // server's pushed messages; when destroyed it logs out, ends that
  // subscription and (unless it is a clone) clears the local cache. Errors
  // reported through Error go to AErrorCallback when one is given.
  explicit TSession(RefPtr<ISession> op, TErrorCallback AErrorCallback = {});
  // The program's session: the creator makes its server session now and a
  // new one for each clone; otherwise as above.
  explicit TSession(TSessionCreator ACreator, TErrorCallback AErrorCallback = {});
  ~TSession() override;
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // The server session; EClientError when there is none.
  ISession* op() const;

  // --- The logged-in session
  // The logged-in user; null before the login (and for tests that set none).
  IUser* GetLoggedUser() const { return fLoggedUser.get(); }
  void SetLoggedUser(RefPtr<IUser> user) { fLoggedUser = std::move(user); }
  // The logged-in user as the record model's user; none for a test double.
  TUser* LoggedUserRecord() const;
  // The logged-in user's ID; empty without one.
  std::string LoggedUserID() const;
  bool IsLoggedUserAdministrator() const;
  const std::string& Language() const { return fLanguage; }
  void SetLanguage(std::string language) { fLanguage = std::move(language); }
  bool IsDeveloperMode() const { return fDeveloperMode; }
  void SetDeveloperMode(bool on) { fDeveloperMode = on; }
  // The command-line switches by name (letter case ignored).
  bool HasSwitch(std::string_view name) const;
  std::string Switch(std::string_view name) const;
  void SetSwitch(std::string name, std::string value);

  // --- Forwards to the server session
  IDataArray RecordsRead(ITransaction* ATransaction, IDataClass* ADataClass, IStorage* AStorage,
                         bool ASearchArchive, ICondition* ACondition, ISorting* ASorting,
                         std::int32_t AMaxRecordCount, bool ACheckSecurity);
  RefPtr<IData> RecordRead(ITransaction* ATransaction, IStorage* AStorage, const std::string& AID);
  RefPtr<IData> RecordRead(ITransaction* ATransaction, IDataClass* ADataClass, IStorage* AStorage,
                           const std::string& AID);
  RefPtr<IData> RecordRead(ITransaction* ATransaction, IDataClass* ADataClass, bool ASearchArchive,
                           const std::string& AID);
  RefPtr<ITransaction> AcquireTransaction();
  // The transaction an open script transaction scope shares; none until a
  // scope opens one.
  ITransaction* ScopeTransaction() const { return fScopeTransaction.get(); }
  // The scope transaction while a scope holds it open, else none: an ended
  // scope's transaction keeps its ID, which the server knows no more.
  ITransaction* OpenScopeTransaction() { return fScopes_->OpenTransaction(); }
  // The scope transaction, acquired by the first scope that asks for it and
  // kept from then on.
  RefPtr<ITransaction> AcquireScopeTransaction() {
    if (!fScopeTransaction) fScopeTransaction = AcquireTransaction();
    return fScopeTransaction;
  }
  // The session's transaction scopes; shared with the scope objects, which
  // may outlive the session.
  const std::shared_ptr<TScopeStack>& Scopes() const { return fScopes_; }

  // --- Data class metadata: of one class, or of every class changed after
  // the time (all classes for 0); none when the server has nothing newer.
  RefPtr<IClassMetadatas> DataClassGetMetadata(ITransaction* ATransaction, IDataClass* ADataClass,
                                               TDateTime AModifiedAfter);
  void DataClassSaveScript(ITransaction* ATransaction, IDataClass* ADataClass,
                           const std::string& AScript);

  // --- Storage forwards. Passwords are the password cipher's text.
  RefPtr<IData> StoragesRead();
  // The assignments of the class to storages; of every class for an empty ID.
  RefPtr<IData> StoragesRead(const std::string& ADataClassID);
  void StorageAdd(const std::string& AID, const std::string& AType, const std::string& AName,
                  const std::string& ALabel, const std::string& ADescription,
                  bool AReplicateGrantees, bool AReadonly, const std::string& AOptions,
                  const std::string& ADataStorageName, const std::string& ADataStorageHostName,
                  const std::string& ADataStorageUserName,
                  const std::string& ADataStoragePassword,
                  const std::string& ADataStorageCharset, bool ADataStorageUTC,
                  const std::string& ADataStorageDriver, const std::string& AFileStorageName,
                  const std::string& AFileStorageHostName,
                  const std::string& AFileStorageUserName,
                  const std::string& AFileStoragePassword,
                  const std::string& AFileStorageDriver);
  void StorageEdit(const std::string& AID, const std::string& AType, const std::string& AName,
                   const std::string& ALabel, const std::string& ADescription,
                   bool AReplicateGrantees, bool AReadonly, const std::string& AOptions,
                   const std::string& ADataStorageName, const std::string& ADataStorageHostName,
                   const std::string& ADataStorageUserName,
                   const std::string& ADataStoragePassword,
                   const std::string& ADataStorageCharset, bool ADataStorageUTC,
                   const std::string& ADataStorageDriver, const std::string& AFileStorageName,
                   const std::string& AFileStorageHostName,
                   const std::string& AFileStorageUserName,
                   const std::string& AFileStoragePassword,
                   const std::string& AFileStorageDriver);
  void StorageDelete(const std::string& AID);
  RefPtr<ISchemaVerifies> DataClassStorageAttach(IDataClass* ADataClass, IStorage* AStorage,
                                                 bool ACreateSchema, bool AActive,
                                                 std::vector<std::string>* AMessages);
  void DataClassStorageUpdate(IDataClass* ADataClass, IStorage* AStorage, bool AActive);
  bool DataClassStorageDetach(IDataClass* ADataClass, IStorage* AStorage, bool ADeleteSchema,
                              std::vector<std::string>* AMessages);
  RefPtr<ISchemaVerifies> DataClassStorageCreate(IDataClass* ADataClass, IStorage* AStorage,
                                                 TSchemaKinds ACreateKinds,
                                                 std::vector<std::string>* AMessages);
  std::string DataClassStorageCreateDDL(IDataClass* ADataClass, IStorage* AStorage,
                                        TSchemaKinds ACreateKinds);
  std::string DataClassStorageAlterDDL(IDataClass* ADataClass, IStorage* AStorage,
                                       TSchemaKinds AAlterKinds);
  RefPtr<ISchemaVerifies> DataClassSchemaAlter(IDataClass* ADataClass, IStorage* AStorage,
                                               const std::vector<std::string>& AFields,
                                               const std::vector<std::string>& AIndices,
                                               std::vector<std::string>* AMessages);
  RefPtr<ISchemaVerifies> DataClassSchemaDrop(IDataClass* ADataClass, IStorage* AStorage,
                                              const std::vector<std::string>& AFields,
                                              const std::vector<std::string>& AIndices,
                                              std::vector<std::string>* AMessages);
  RefPtr<ISchemaVerifies> DataClassSchemaRebuild(IDataClass* ADataClass, IStorage* AStorage,
                                                 const std::vector<std::string>& AFields,
                                                 const std::vector<std::string>& AIndices,
                                                 std::vector<std::string>* AMessages);
  RefPtr<ISchemaVerifies> DataClassStorageVerify(IDataClass* ADataClass, IStorage* AStorage);
  void DataClassDocumentSchema(IDataClass* ADataClass, IStorage* AStorage);
  void DataClassAccessSchema(IDataClass* ADataClass, IStorage* AStorage);
  bool StorageTestDataStorageConnection(const std::string& AStorageID);
  bool StorageTestFileStorageConnection(const std::string& AStorageID);
  bool StorageBackupDataStorage(const std::string& AID, const std::string& APath);
  bool StorageBackupFileStorage(const std::string& AID, const std::string& APath);
  // The management list of every storage, and the assignments of every
  // class; made and opened on first use.
  TDataClassStorages* GetStorages();
  TDataClassStorages* GetDataClassStorages();

  // --- Grantee forwards. Passwords travel enciphered with the password
  // cipher; only administrators reset passwords.
  RefPtr<IData> GranteesRead();
  RefPtr<IData> GranteesRead(std::uint16_t AType);
  void GranteeAdd(const std::string& AID, const std::string& AName, const std::string& ALabel,
                  const std::string& ADistinguishedName, bool AEnabled, std::uint16_t AGranteeType,
                  const std::string& ADescription, const std::string& AOccupation,
                  const std::string& ATitle, const std::string& AEmail,
                  std::int32_t ALockingPeriod);
  void GranteeEdit(const std::string& AID, const std::string& AName, const std::string& ALabel,
                   const std::string& ADistinguishedName, bool AEnabled, std::uint16_t AGranteeType,
                   const std::string& ADescription, const std::string& AOccupation,
                   const std::string& ATitle, const std::string& AEmail,
                   std::int32_t ALockingPeriod);
  void GranteeDelete(const std::string& AID);
  RefPtr<IData> GranteeMembersRead(IGrantee* AGrantee);
  RefPtr<IData> GranteeMemberOfRead(IGrantee* AGrantee);
  void GranteeRelationAdd(const std::string& AGranteeID, const std::string& AGranteeParentID);
  void GranteeRelationDelete(const std::string& AGranteeID, const std::string& AGranteeParentID);
  void GranteeChangePassword(const std::string& AID, const std::string& APassword,
                             const std::string& AOldPassword);
  // EClientError (esWarning) before any request unless the logged-in user
  // is an administrator.
  void GranteeResetPassword(const std::string& AID, const std::string& APassword);
  void GranteeChangeLanguage(const std::string& AID, const std::string& ALanguage);

  // --- Rights on a record or a class record (client/session/session_rights.cc):
  // the object's whole new access-list text, for the grantee it changed.
  void RightsOnObjectGrant(IDataClass* ADataClass, const std::string& AObjectID,
                           const std::string& AGranteeID, const std::string& AACL);
  void RightsOnObjectRevoke(IDataClass* ADataClass, const std::string& AObjectID,
                            const std::string& AGranteeID, const std::string& AACL);

  // --- Further forwards to the server session (session_forwards.cc,
  // session_data_classes.cc, session_searches.h): what the server answers
  // comes back unchanged, and its errors pass through.
  // Records and applications.
  void RecordAdd(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                 IParameters* AAttributes, ILogAttributes* AChangeLog);
  void RecordEdit(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                  IParameters* AAttributes, bool AUnlockRecord, ILogAttributes* AChangeLog);
  void RecordDelete(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                    bool AUnlockRecord, ILogAttributes* AChangeLog);
  void RecordReplace(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                     const std::string& ANewID, bool ATakeOverDetails);
  // The caller's date is only read.
  void RecordMarkAsRead(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                        const TDateTime& AAccessDate);
  void RecordFinalize(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID);
  bool RecordsLock(IRecordLockInfos* ALockInfos);
  bool RecordsUnlock(bool AForce, IRecordLockInfos* ALockInfos);
  void AppRun(const std::string& AAppID, const std::string& AAppName, const std::string& AArgs,
              const std::string& ALangs, bool AWait, std::string* AResult, std::string* AMeta);
  void ResetAppRunners();
  // Documents and files. FileRetrieve writes path, extension and flags back.
  void DocumentAdd(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                   IParameters* AAttributes, IFileTransfer* AFileTransfer, bool ACheckIn,
                   ILogAttributes* AChangeLog);
  void DocumentEdit(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                    const std::string& AVersionID, IParameters* AAttributes,
                    IFileTransfer* AFileTransfer, bool ACheckIn, bool AUnlockRecord,
                    ILogAttributes* AChangeLog);
  void DocumentDelete(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                      bool AUnlockRecord, ILogAttributes* AChangeLog);
  void DocumentCheckIn(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                       const std::string& AWorkingVersionID, std::int32_t AVersionMajor,
                       std::int32_t AVersionMinor, const std::string& AVersionComment);
  RefPtr<IData> DocumentCheckOut(ITransaction* ATransaction, IDataClass* ADataClass,
                                 const std::string& AID, const std::string& AVersionID,
                                 const std::string& AWorkingVersionID,
                                 const std::string& ADisplayLabel);
  void DocumentUndoCheckOut(ITransaction* ATransaction, IDataClass* ADataClass,
                            const std::string& AID, const std::string& AWorkingVersionID);
  void DocumentFinalize(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                        const TStringList& AVersionIDs);
  void DocumentPack(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& AID,
                    const TStringList& AVersionIDs);
  IDataArray DocumentVersionsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                  IStorage* AStorage, const std::string& AID);
  RefPtr<IData> FilesRead(ITransaction* ATransaction, IDataClass* ADataClass, IStorage* AStorage,
                          const std::string& AVersionID);
  RefPtr<IData> FileVersionsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                 IStorage* AStorage, const std::string& AFileID);
  void FileRetrieve(ITransaction* ATransaction, IDataClass* ADataClass, IStorage* AStorage,
                    const std::string& ArchiveID, std::string& AFilePath, bool ARetrieveFileExt,
                    std::string& AFileExt, bool ARetrieveFileFlags,
                    TDocumentFileFlags& AFileFlags);
  // Data classes. The definition, layout and script travel as streams; a
  // missing transaction is replaced by a new one that is not started (ID 0).
  void DataClassAdd(ITransaction* ATransaction, const std::string& ADataClassID,
                    IParameters* AAttributes, TClassDefinition& ADefinition,
                    const std::string& AAttributesLayout, const std::string& AScript,
                    IFileTransfer* AFileTransfer, ILogAttributes* AChangeLog);
  void DataClassEdit(ITransaction* ATransaction, const std::string& ADataClassID,
                     const std::string& ADataClassVersionID, IParameters* AAttributes,
                     TClassDefinition& ADefinition, const std::string& AAttributesLayout,
                     const std::string& AScript, IFileTransfer* AFileTransfer,
                     bool AUnlockRecord, ILogAttributes* AChangeLog);
  void DataClassDelete(ITransaction* ATransaction, const std::string& ADataClassID,
                       const std::string& ADataClassName, ILogAttributes* AChangeLog);
  // The definition goes as its text; the transaction as given, none included.
  void DataClassSetMetadata(ITransaction* ATransaction, IDataClass* ADataClass,
                            TClassDefinition& ADefinition, const std::string& AAttributesLayout,
                            const std::string& AScript);
  // Both run in a new transaction of their own.
  RefPtr<IData> DataClassDependencysRead(IDataClass* ADataClass,
                                         TDataClassTypes::DependencyRelation ARelation);
  void DataClassDependencyEdit(const std::string& ALabel, const std::string& AJSName,
                               IDataClass* ADataClass, const std::string& AFieldName,
                               IDataClass* ARefDataClass, const std::string& ARefFieldName,
                               TDataClassTypes::DependencyType AType,
                               TDataClassTypes::DependencyRelation ARelation,
                               std::int32_t APosition);
  // The storage assignments of the class; of every class for none.
  RefPtr<IData> StoragesRead(IDataClass* ADataClass);
  // Generators, notes and server-stored settings.
  RefPtr<IData> GeneratorsRead();
  void GeneratorAdd(const std::string& AID, const std::string& AName, const std::string& ACode,
                    std::int32_t AStart, std::int32_t AIncrement);
  void GeneratorEdit(const std::string& AID, const std::string& AName, const std::string& ACode,
                     std::int32_t AStart, std::int32_t AIncrement, bool AForceUpdate);
  void GeneratorDelete(const std::string& AID, const std::string& AName);
  Variant GeneratorNextValue(const std::string& AName);
  RefPtr<IData> RemarksRead(ITransaction* ATransaction, IDataClass* ADataClass,
                            IStorage* AStorage, const std::string& ARecordID);
  void RemarkAdd(ITransaction* ATransaction, IDataClass* ADataClass, const std::string& ARecordID,
                 TDateTime ADate, const std::string& ARemarkText);
  void RemarkDelete(ITransaction* ATransaction, IDataClass* ADataClass,
                    const std::string& ARecordID, TDateTime ADate);
  void SettingsUpdate(const std::string& AName, const std::string& AValue);
  void SettingsDelete(const std::string& AName);
  RefPtr<IData> SettingsRead();
  // Saved searches. A definition is any query collection that saves itself
  // into a stream and loads from one (SaveToStream, LoadFromStream, Clear).
  RefPtr<IData> SearchesRead(const std::string& AGranteeID);
  void SearchDelete(const std::string& ASearchID);
  template <class TQueries>
  void SearchAdd(const std::string& ASearchID, IParameters* AAttributes, TQueries& AQueries);
  template <class TQueries>
  void SearchEdit(const std::string& ASearchID, IParameters* AAttributes, TQueries& AQueries);
  // Loads the stored definition into AQueries; clears them when none is stored.
  template <class TQueries>
  void SearchGetDefinition(const std::string& ASearchID, TQueries& AQueries);
  // Without queries (null) the stored definition is sent without a stream.
  template <class TQueries>
  void SearchSetDefinition(const std::string& ASearchID, TQueries* AQueries);
  // Rights, sessions and the server.
  std::string RightsOnObjectRead(IDataClass* ADataClass, const std::string& AObjectID);
  void PostServerMessage(std::int64_t ASessionID, const std::string& AGranteeName,
                         const std::string& AComputer, IServerMessage* AMessage,
                         bool APropagated);
  void EndSession(std::int64_t ASessionID);
  std::string CheckForOpenedSessions();
  void ServerRestart();
  void SchedulerRecheck();
  // For an administrator the server's lists; for anyone else (nobody logged
  // in included) none, without asking the server.
  RefPtr<IRecordLockInfos> GetLockedRecords();
  RefPtr<ILoggedUsers> GetLoggedUsers();

  // --- Grantee lists, made and opened on first use and kept strong for
  // scripts with their records
  TGrantees* GetGrantees();
  TUsers* GetUsers();
  TGroups* GetGroups();

  // --- Localized texts: none while the session has no language; see the
  // .cc for how the language is chosen.
  TLocalizations* GetLocalizations();
  bool EnableLocalizationLogging() const { return fLocalizationLogging; }
  // With a logged-in user, on only in developer mode.
  void SetEnableLocalizationLogging(bool on);

  // --- Data classes
  // The class of class records ("SYS$CLASS"), read from the install folder's
  // "$class.def" on first use and kept for the session. A failure keeps
  // nothing, so the next call tries again.
  TDataClass* GetChickenEggDataClass();
  // Every class of the server, after its base class: read on first use
  // (security off), kept for the session, its cache folder kept from the
  // cache cleaner. A failed read keeps nothing.
  TDataClasses* GetDataClasses();
  // The list while it is being made or made; none before.
  TDataClasses* DataClassesCreated() const { return fDataClasses.get(); }
  // "SYS$APP" of the list, kept once found.
  IDataClass* GetAppDataClass();
  // Sets the class GetAppDataClass answers (a session made without the
  // server's class list).
  void SetAppDataClass(RefPtr<IDataClass> ADataClass) { fAppDataClass = std::move(ADataClass); }

  // --- Sequence generators (client/documents/system_generator.cc)
  // Every generator of the server: read on first use and kept for the
  // session, its cache folder kept from the cache cleaner. A failed read
  // keeps nothing.
  TSystemGenerators* GetSystemGenerators();
  // Declares the class of every generator under `generators` in the
  // session's context ("$generators.js"). A failure (the list cannot be
  // read, a script error in a generator's code) is logged as a warning and
  // leaves the context usable. Without a context nothing happens.
  void JSEvaluateGenerators();

  // --- Icons (client/apps/icons.cc)
  // The icons of "SYS$ICON" sorted by name: read on first use and kept for
  // the session; none when the server has no such class.
  TIcons* GetIcons();

  // --- Small registries of documents (client/documents/link_destination.cc,
  // new_file_template.cc, file_viewer.cc): read on first use and kept for
  // the session; none when the server has no such class. The template and
  // viewer lists keep their cache folders from the cache cleaner.
  TLinkDestinations* GetLinkDestinations();
  TNewFileTemplates* GetNewFileTemplates();
  TFileViewers* GetFileViewers();
  // --- Certificates and signers (client/documents/certificate.cc), each
  // read on first use and kept. The certificates are the "SYS$CERT" records
  // the user or one of the user's groups owns; none without that class.
  TCertificates* GetCertificates();
  TSigners* GetSigners();
  // --- Converters (client/apps/converter.cc): read on first use and kept.
  TConverters* GetConverters();
  // --- Settings stores: values kept in memory for the session (until the
  // logout), and the program's own settings root, which the session does
  // not own.
  // (GetSessionSettings: see IScriptSessionStores below.)
  ISettingsStorage* GetLocalSettings();

  // --- Document files (client/documents/data_record_documents.cc)
  // A new file entry of no document: no list, owner or parent, and so no
  // working-copy folder.
  RefPtr<TDocumentFile> NewFile();
  // A new package of classes and applications (client/documents/package.cc).
  RefPtr<TPackage> NewPackage();

  // --- Applications (client/session/session_apps.cc)
  // The application cache, and its entry of the name (made when missing).
  TApplicationCache& ApplicationCache();
  TApplicationCacheEntry& ApplicationCache(const std::string& name);
  // Every running instance that owns top-most views, oldest first.
  std::vector<RefPtr<IApplication>> ApplicationInstances();
  // The running instances of the application of that name.
  const std::vector<RefPtr<IApplication>>& ApplicationInstances(const std::string& name);
  // The application of the name for module resolution: the cache entry's;
  // else, only when the UI manager already has a navigation, the
  // navigation's node of that name; else the first "SYS$APP" record of that
  // NAME, read with rights checks off. The entry keeps what was found.
  RefPtr<IApplication> ApplicationCacheLookup(const std::string& name);
  // The UI manager, made on first use; the manager when made, else none.
  TUIManager* GetUIManager();
  TUIManager* UIManagerCreated() const { return fUIManager.get(); }
  // Detaches the host interfaces (view, session, navigation) and clears the
  // manager; the release also lets it go. The logout detaches before the
  // script engine goes and releases after.
  void DetachUIManager();
  void ReleaseUIManager();
  // Reports a text (kind 0 information, 1 warning, 2 error) with the value
  // as the record's action handler; for kinds 1 and 2 a depth above 0
  // attaches up to that many frames of the current script stack. Goes to
  // the session's error callback, else the context's, else to the log.
  void Error(std::int32_t kind, const std::string& text, const Variant& handler,
             std::int32_t depth);
  void Error(std::int32_t kind, const std::string& text, std::int32_t depth = 0) {
    Error(kind, text, Variant(), depth);
  }
  // Hands the record to the session's error callback; without one, to the
  // script context's; without either, to the log.
  void Error(TErrorData* AError);
  const TErrorCallback& ErrorCallback() const { return fErrorCallback_; }
  void SetErrorCallback(TErrorCallback ACallback) { fErrorCallback_ = std::move(ACallback); }

  // --- Script engine and context (session_script*.cc). Main thread only.
  // A clone shares the engine of the session it was cloned from and never
  // makes, frees or debugs a context of its own.
  // Destroys any engine, then makes the engine of this session.
  void JSEngineCreate();
  // An engine made for this session with the whole script API published,
  // which is not yet the session's: making it reads and writes nothing of
  // the session, so that it can be made on this thread while another
  // thread logs the session in. The thread must have no engine yet.
  struct TPreparedJSEngine {
    std::unique_ptr<Tv8Engine> engine;
    std::unique_ptr<TScriptApiRegistry> registry;
    bool developerMode = false;  // the mode the API was published for
    TPreparedJSEngine();
    TPreparedJSEngine(TPreparedJSEngine&&) noexcept;
    TPreparedJSEngine& operator=(TPreparedJSEngine&&) noexcept;
    ~TPreparedJSEngine();
  };
  TPreparedJSEngine JSEnginePrepare(bool ADeveloperMode);
  // Destroys any engine, then makes the prepared one the engine of this
  // session, as JSEngineCreate and JSExportClasses would have made it. One
  // prepared for another developer mode than the login gave is freed, and
  // the engine made anew.
  void JSEngineAdopt(TPreparedJSEngine APrepared);
  // Destroys the context, then frees the engine (a clone keeps the engine
  // it shares).
  void JSEngineDestroy() noexcept;
  Tv8Engine* GetJSEngine() const { return fJavaScriptEngine; }
  // Publishes the whole script API on the engine, before any context.
  void JSExportClasses();
  // What the last JSExportClasses registered (placeholders among them).
  const TScriptApiRegistry* ScriptApiRegistry() const { return fScriptApiRegistry.get(); }
  // Destroys any context, then makes the context and runs the bootstrap
  // scripts; with ADebug the debugger starts too.
  void JSContextCreate(bool ADebug);
  // Runs the clean-up script and releases the context with what the
  // session keeps of it.
  void JSContextDestroy() noexcept;
  bool JSContextCreated() const { return static_cast<bool>(fJavaScriptContext_); }
  Tv8Context* GetJSContext() const { return _js_context; }
  // One pump of the engine's message loop: 1000 rounds when asked or while
  // a script asks for high priority, else 10.
  void JSContextProcessMessages(bool AHighPriority);
  // The engine's resolver: the script class of a record or list is the one
  // registered under its data class's script name.
  TClassTemplate* ResolveObjectsJsClassTemplate(Tv8Context& AContext, Tv8Object& AObject);
  TClassTemplate* JSGetClassTemplate(std::string_view AName) const;
  void JSDebuggerStart(std::int32_t AWaitTimeout);
  void JSDebuggerStop();
  bool JSDebuggerWaitForDebuggerClient();
  void JSDebuggerWaitForDebuggerClientStop();
  bool JSDebuggerWaitingForDebuggerClient();
  Tv8Debugger* JSDebugger() const { return fJavaScriptDebugger; }
  Tv8StackFrames JSGetStackFrames(std::int32_t ACount) const;
  std::int32_t JSObjectCount() const;
  // Checks that the scanner module "node-twain" is provisioned and patched.
  void JSCheck();
  // Evaluation and script-visible objects (client/session/session_script.h).
  template <class T>
  T JSEval(std::string_view AName, std::string_view AScript, TSuccessCallback<T> AOnSuccess = {},
           TErrorCallback AOnError = {});
  template <class T>
  RefPtr<T> NewV8Object();
  template <class T>
  RefPtr<T> NewV8Event();
  // A plain script object, resp. a promise resolver, of the current
  // context; an assertion fails without a context.
  RefPtr<Tv8JsObject> NewV8jsObject();
  RefPtr<Tv8PromiseResolver> NewV8PromiseResolver();
  // The argument list the context was made with; none without a context.
  TApplicationArguments* GetApplicationArguments() const { return fApplicationArguments.get(); }

  // --- IScriptSessionStores
  RefPtr<ISettingsStorage> GetSessionSettings() override;
  // The server's named settings as a settings storage, made on first use and
  // kept until the logout.
  RefPtr<ISettingsStorage> GetServerSettings() override;

  // --- Record classes (client/session/session_record_classes.cc)
  // A new record, resp. list, of the class in the native class its records
  // need: TApplication and TApplications for "SYS$APP", else the generic
  // TDataRecord and TDataRecords.
  RefPtr<TDataRecord> NewRecordOfClass(IDataClass* ADataClass, TRecords* ARecords = nullptr);
  RefPtr<TDataRecords> NewRecordsOfClass(IDataClass* ADataClass, bool ASearchArchive = false);

  // --- Generic record functions (session_records.h)
  // A new list of the class; a null class raises EClientError "Cannot create
  // TDataRecords with unknown Data Class!".
  template <class T>
  RefPtr<T> NewRecords(IDataClass* ADataClass, bool ASearchArchive = false,
                       ITransaction* ATransaction = nullptr);
  // A new record of the class, outside any list, with its default values.
  template <class T = TDataRecord>
  RefPtr<T> New(IDataClass* ADataClass, ITransaction* ATransaction = nullptr);
  // A new record of the class of that name in DataClasses.
  template <class T = TDataRecord>
  RefPtr<T> New(std::string_view ADataClassName, ITransaction* ATransaction = nullptr);
  // The record of that ID read from the server; null when there is none.
  template <class T = TDataRecord>
  RefPtr<T> Get(IDataClass* ADataClass, bool ASearchArchive, const std::string& AID,
                ITransaction* ATransaction = nullptr);
  // The record of that ID in the storage, of the class its "CLS" names.
  template <class T = TDataRecord>
  RefPtr<T> Get(IStorage* AStorage, const std::string& AID, ITransaction* ATransaction = nullptr);
  // A list over the class of the first record that takes the records
  // themselves (not copies), whatever their classes; null for no records.
  template <class TList, class TItem>
  RefPtr<TList> FromArray(const std::vector<RefPtr<TItem>>& AItems);

  // --- What the session tells about its server (session_server_info.cc).
  // The server's information, asked once and kept until the logout.
  RefPtr<INamedProperties> ServerInfo();
  TDateTime ServerTime();
  std::string System();
  std::string ServerInfoVersion();
  std::string ServerHost();
  bool ServerHasCommand();
  std::string SystemId();
  // "Orvandel" when the server names none.
  std::string SystemName();
  std::string SystemVersion();
  // The client's own version and the server's, compared with A.B.C by
  // major, minor and build. A server version of too few or non-numeric
  // parts answers false.
  enum TDataRecordVersionCheckType {
    vctExact,
    vctSmaller,
    vctExactAndSmaller,
    vctGreater,
    vctExactAndGreater
  };
  static constexpr const char* kClientVersion = "1.3.18";
  static bool CheckVersion(std::int32_t AMajor, std::int32_t AMinor, std::int32_t ABuild,
                           TDataRecordVersionCheckType ACheckType);
  bool CheckServerVersion(std::int32_t AMajor, std::int32_t AMinor, std::int32_t ABuild,
                          TDataRecordVersionCheckType ACheckType);
  // Whether the server has the client's major and minor version.
  bool CheckServerSupportSilent();
  // EClientError unless CheckServerSupportSilent.
  void CheckServerSupport();
  // The logged-in user when an administrator, else none.
  TUser* AdministrationUser() const;

  // --- Creation, login and logout (session_login.cc)
  // A new session over a new server session of this session's creator, not
  // logged in, sharing the developer mode; clones can be cloned in turn.
  std::unique_ptr<TSession> Clone();
  bool IsClone() const { return fIsClone_; }
  // Logs out, then in. False when the server knows no such user; a server
  // of another major or minor version raises (and leaves nobody logged in).
  bool Login(const std::string& ASystem, const std::string& AUserName,
             const std::string& APassword, const std::string& AApplicationType,
             bool ADeveloperMode);
  // Lets the script objects of the user and the grantee lists go, destroys
  // the script engine and context (each class's script clean-up runs), then
  // releases the user and the lists; tells the server only when a user was
  // logged in. Keeps the login's texts, the language and the developer mode.
  void Logout();
  // Logs in again with the last login's texts and the current developer mode.
  void ReLogin();
  // Opens a new server session for the logged-in user with the last login's
  // texts, for one the server ended; unlike ReLogin it keeps all the client
  // holds: the user, the classes and the script context. False without a
  // logged-in user or when the server refuses the login.
  bool RenewServerSession();
  IDataArray GranteeLogin(const std::string& ASystem, const std::string& AUserName,
                          const std::string& APassword, const std::string& AComputer,
                          const std::string& AComputerUID, const std::string& AApplicationType);
  const std::string& LoginHost() const { return fLoggedSystem_; }
  const std::string& LoginPassword() const { return fLoggedUserPassword_; }
  // The root of this session's local cache of server data (ending in "/"),
  // set by the login. The run's own session sets the process-wide cache root
  // to it; a clone never moves that root: logged in as the same user on the
  // same server it works in the run's cache, otherwise in that user's own
  // cache root below CacheRootDirDefault, laid out as the run's.
  const std::string& CacheRootDir() const;
  // The application type the server session kept from its last login.
  std::string ApplicationType();
  bool IsSecureConnection();
  RefPtr<ITransactions> Transactions();
  ISessionDiagnostics* GetDiagnostics();
  void SetDiagnostics(ISessionDiagnostics* ADiagnostics);
  const TServerMessageEvent& OnServerMessageHandler() const { return fOnServerMessage_; }
  void SetOnServerMessage(TServerMessageEvent AHandler) { fOnServerMessage_ = std::move(AHandler); }
  // IOnServerMessage: hands the message to the handler, on the reading thread.
  void OnServerMessage(ISession* ASession, IServerMessage* AMessage) override;

  // --- What the client facade keeps in its session (session_client.cc)
  // The client facade that owns the session; none for other sessions.
  TZRClient* Client() const { return fClient_; }
  void SetClient(TZRClient* AClient) { fClient_ = AClient; }
  // The notifier of the server's connection events, made on first use.
  TZRClientNotifier* Notifier();
  // Flags the client facade and the script layer read and write.
  bool IsIDEMode() const { return fIsIDEMode_; }
  void SetIsIDEMode(bool on) { fIsIDEMode_ = on; }
  bool IsCommandMode() const { return fIsCommandMode_; }
  void SetIsCommandMode(bool on) { fIsCommandMode_ = on; }
  // The host's list of fonts: the session neither fills nor frees it.
  TStringList* AvailableFonts() const { return fAvailableFonts_; }
  void SetAvailableFonts(TStringList* AFonts) { fAvailableFonts_ = AFonts; }

 private:
  // The program's part of creation and destruction (session_login.cc).
  void Subscribe();
  void Destroy() noexcept;
  // Where the login puts the local cache: under CacheRootDirDefault, named
  // after the system and, for the command runner, the user.
  std::string LoginCacheRoot(const std::string& AUserName, const std::string& AApplicationType);
  // The script runtime's helpers (session_script.cc): the logged-in
  // session's data classes (none without a user; read first when AMake);
  // the script names of its system classes (the list read first, and each
  // class whose name is no identifier reported, when AReport); one bootstrap
  // evaluation, logged; a class's template caches let go.
  std::vector<TDataClass*> ScriptDataClasses(bool AMake);
  std::vector<std::string> ScriptSystemClassNames(bool AReport);
  void EvalBootstrap(const std::string& AName, std::string_view AScript);
  static void ReleaseClassTemplates(TDataClass* ADataClass) noexcept;
  // A new engine on this thread whose callbacks reach this session; the
  // folders the engine's module loader and the declarations use, under the
  // logged-in user's cache.
  std::unique_ptr<Tv8Engine> NewJSEngine();
  static void CreateScriptFolders();

  TSessionCreator fSessionCreator_;
  TErrorCallback fErrorCallback_;
  bool fIsClone_ = false;
  bool fSubscribed_ = false;
  TServerMessageEvent fOnServerMessage_;
  std::string fLoggedUserName_;
  std::string fLoggedUserPassword_;
  std::string fCacheRootDir_;
  // Of the session a clone was made from: whose cache it shares when it
  // logs in as the same user on the same server.
  std::string fOriginSystemName_;
  std::string fOriginUserName_;
  std::string fOriginCacheRootDir_;
  std::string fOriginApplicationType_;
  // The application type of this session's last login.
  std::string fLoginApplicationType_;
  std::string fLoggedSystem_;
  RefPtr<INamedProperties> fServerInfo_;
  // The grantee class the logged-in user was loaded over.
  RefPtr<TDataClass> fChickenEggGrantee_;
  RefPtr<TSessionSettings> fSessionSettings_;
  TZRClient* fClient_ = nullptr;
  std::unique_ptr<TZRClientNotifier> fNotifier_;
  bool fIsIDEMode_ = false;
  bool fIsCommandMode_ = false;
  RefPtr<TServerSettings> fServerSettings_;
  TStringList* fAvailableFonts_ = nullptr;

  RefPtr<ISession> fOp;
  RefPtr<IUser> fLoggedUser;
  std::string fLanguage;
  bool fDeveloperMode = false;
  std::map<std::string, std::string, CaseInsensitiveLess> fSwitches;
  RefPtr<TDataClass> fChickenEggDataClass;
  RefPtr<TDataClasses> fDataClasses;
  RefPtr<IDataClass> fAppDataClass;
  RefPtr<TDataClassStorages> fStorages;
  RefPtr<TDataClassStorages> fDataClassStorages;
  RefPtr<TSystemGenerators> fSystemGenerators;
  RefPtr<TIcons> fIcons;
  RefPtr<TLinkDestinations> fLinkDestinations;
  RefPtr<TNewFileTemplates> fNewFileTemplates;
  RefPtr<TFileViewers> fFileViewers;
  RefPtr<TCertificates> fCertificates;
  RefPtr<TSigners> fSigners;
  RefPtr<TConverters> fConverters;
  RefPtr<TGrantees> fGrantees;
  RefPtr<TUsers> fUsers;
  RefPtr<TGroups> fGroups;
  RefPtr<TLocalizations> fLocalizations;
  RefPtr<ITransaction> fScopeTransaction;
  std::shared_ptr<TScopeStack> fScopes_ = std::make_shared<TScopeStack>();
  bool fLocalizationLogging = false;
  // The script runtime: the engine (owned unless a clone), the context,
  // the debugger the context owns, the argument list and the script
  // classes of native classes that are not records.
  Tv8Engine* fJavaScriptEngine = nullptr;
  std::unique_ptr<Tv8Engine> fOwnedEngine_;
  std::unique_ptr<Tv8Context> fJavaScriptContext_;
  Tv8Debugger* fJavaScriptDebugger = nullptr;
  std::unique_ptr<TScriptApiRegistry> fScriptApiRegistry;
  RefPtr<TApplicationArguments> fApplicationArguments;
  std::map<std::string, TClassTemplate*, std::less<>> fClassTemplatesCache;
  // Last, so that they go first: instances and views still use the rest.
  std::unique_ptr<TApplicationCache> fApplicationCache;
  RefPtr<TUIManager> fUIManager;
};

// The cache root of the session (the process-wide one when there is none).
const std::string& SessionCacheRoot(const TSession* ASession);

}  // namespace orv

#include "client/session/session_records.h"
#include "client/session/session_searches.h"
