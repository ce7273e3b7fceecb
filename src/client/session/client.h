#pragma once
// TZRClient: what a host program creates to use the client object model.
//
// It owns the one session facade (TSession) and hands out its services under
// a flat set of members, adds record creation by data-class name and the
// client version, and moves the server's pushed messages onto the main
// thread:
//
//   TZRClient client([] { return RefPtr<ISession>(New<TClientSession>().get()); },
//                    onError);
//   if (!client.Login(host, user, password, "orvandel.cmd", false)) ...;
//   RefPtr<TDataRecord> app = client.GetDataRecord("SYS$APP", id);
//   client.Logout();
//
// Everything runs on the caller's thread except what the comments say.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/records/data_record.h"
#include "client/session/installed_modules.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "client/v8/call_context.h"
#include "common/interfaced_object.h"
#include "common/settings.h"

namespace orv {

class IUIAttribute;
class IUIAttributes;
class IUIAttributeValues;
class TApplicationArguments;
class TCommand;
class TSearch;
class TUIAttributes;
class TUIAttributeValues;
class TPackage;
class TZRClientNotifier;

class TZRClient : public TObjectImplements {
 public:
  // Creates the session facade over the creator's server session (not yet
  // connected) and subscribes to the server's pushed messages.
  TZRClient(TSession::TSessionCreator ACommunicationSessionCreator, TErrorCallback error_callback);
  // Waits for a module copy still running, then frees the session, which
  // logs out. A pushed message still queued for the main thread is dropped.
  ~TZRClient() override;
  TZRClient(const TZRClient&) = delete;
  TZRClient& operator=(const TZRClient&) = delete;

  TSession& Session() { return *fSession; }
  // The client version, the one the session's version checks use.
  static std::string GetVersion() { return TSession::kClientVersion; }
  const TErrorCallback& GetErrorCallback() const { return fSession->ErrorCallback(); }
  // Reports a text (kind 0 information, 1 warning, 2 error) through the
  // session, with the script function the receiver may offer as an action.
  void Error(std::int32_t kind, const std::string& e, const Variant& handler,
             std::int32_t call_stack_depth) {
    fSession->Error(kind, e, handler, call_stack_depth);
  }

  // --- Login
  bool Login(const std::string& ASystem, const std::string& AUserName, const std::string& APassword,
             const std::string& AApplicationType, bool ADeveloperMode);
  void Logout() { fSession->Logout(); }
  void ReLogin() { fSession->ReLogin(); }
  const std::string& LoginHost() const { return fSession->LoginHost(); }
  IUser* GetLoggedUser() const { return fSession->GetLoggedUser(); }
  bool GetIsLoggedUser() const { return GetLoggedUser() != nullptr; }
  // The logged-in user when an administrator, else none.
  TUser* GetAdministrationUser() const { return fSession->AdministrationUser(); }
  bool GetIsLoggedAdministrator() const { return GetAdministrationUser() != nullptr; }
  std::string GetApplicationType() { return fSession->ApplicationType(); }
  const std::string& GetLanguage() const { return fSession->Language(); }
  bool GetIsDeveloperMode() const { return fSession->IsDeveloperMode(); }
  bool GetIsSecureConnection() { return fSession->IsSecureConnection(); }
  bool GetEnableLocalizationLogging() const { return fSession->EnableLocalizationLogging(); }
  void SetEnableLocalizationLogging(bool on) { fSession->SetEnableLocalizationLogging(on); }
  bool GetIsIDEMode() const { return fSession->IsIDEMode(); }
  void SetIsIDEMode(bool on) { fSession->SetIsIDEMode(on); }
  bool GetIsCommandMode() const { return fSession->IsCommandMode(); }
  void SetIsCommandMode(bool on) { fSession->SetIsCommandMode(on); }
  TZRClientNotifier* GetNotifier() { return fSession->Notifier(); }
  TStringList* GetAvailableFonts() const { return fSession->AvailableFonts(); }
  void SetAvailableFonts(TStringList* AFonts) { fSession->SetAvailableFonts(AFonts); }

  // A new saved search of the logged-in user (EClientError without one).
  RefPtr<TSearch> CreateSearch();

  // --- Records. The by-name forms raise EClientError (class "TZRClient",
  // error code -1) when no user is logged in, and when the logged-in user
  // sees no data class of that name.
  template <class T = TDataRecord>
  RefPtr<T> New(std::string_view AClassName, ITransaction* ATrans = nullptr) {
    return fSession->New<T>(
        DataClassByName(AClassName, "Client.New",
                        "Cannot create a record with no user is logger in!", "Client.New"),
        ATrans);
  }
  template <class T = TDataRecords>
  RefPtr<T> NewRecords(std::string_view AClassName, bool ASearchArchive = false,
                       ITransaction* ATrans = nullptr) {
    return fSession->NewRecords<T>(
        DataClassByName(AClassName, "Client.New", "Cannot create a record with no logged in user!",
                        "CreateRecords"),
        ASearchArchive, ATrans);
  }
  // The record of that ID; null when there is none.
  template <class T = TDataRecord>
  RefPtr<T> Get(std::string_view AClassName, const std::string& ADataID,
                bool ASearchArchive = false, ITransaction* ATrans = nullptr) {
    return fSession->Get<T>(
        DataClassByName(AClassName, "Client.Get",
                        "Cannot retrieve a record with no user is logger in!", "Client.Get"),
        ASearchArchive, ADataID, ATrans);
  }
  RefPtr<TDataRecord> NewDataRecord(std::string_view AClassName, ITransaction* ATrans = nullptr) {
    return New<TDataRecord>(AClassName, ATrans);
  }
  RefPtr<TDataRecord> NewDataRecord(IDataClass* AClass, ITransaction* ATrans = nullptr) {
    return fSession->New<TDataRecord>(AClass, ATrans);
  }
  RefPtr<TDataRecords> NewDataRecords(std::string_view AClassName, bool ASearchArchive = false,
                                      ITransaction* ATrans = nullptr) {
    return NewRecords<TDataRecords>(AClassName, ASearchArchive, ATrans);
  }
  RefPtr<TDataRecords> NewDataRecords(IDataClass* AClass, bool ASearchArchive = false,
                                      ITransaction* ATrans = nullptr) {
    return fSession->NewRecords<TDataRecords>(AClass, ASearchArchive, ATrans);
  }
  RefPtr<TDataRecord> GetDataRecord(std::string_view AClassName, const std::string& ADataID,
                                    bool ASearchArchive = false, ITransaction* ATrans = nullptr) {
    return Get<TDataRecord>(AClassName, ADataID, ASearchArchive, ATrans);
  }
  RefPtr<TDataRecord> GetDataRecord(IDataClass* AClass, const std::string& ADataID,
                                    bool ASearchArchive = false, ITransaction* ATrans = nullptr) {
    return fSession->Get<TDataRecord>(AClass, ASearchArchive, ADataID, ATrans);
  }
  RefPtr<TDataRecord> GetDataRecord(IStorage* AStorage, const std::string& ADataID,
                                    ITransaction* ATrans = nullptr) {
    return fSession->Get<TDataRecord>(AStorage, ADataID, ATrans);
  }
  // A list that takes the records themselves; null for no records.
  RefPtr<TDataRecords> FromArray(const std::vector<RefPtr<TDataRecord>>& ARecords) {
    return fSession->FromArray<TDataRecords, TDataRecord>(ARecords);
  }

  // --- Server and its lists
  std::string GetSystem() { return fSession->System(); }
  std::string GetSystemId() { return fSession->SystemId(); }
  std::string GetSystemName() { return fSession->SystemName(); }
  std::string GetSystemVersion() { return fSession->SystemVersion(); }
  std::string GetServerHost() { return fSession->ServerHost(); }
  RefPtr<INamedProperties> GetServerInfo() { return fSession->ServerInfo(); }
  std::string GetServerInfoVersion() { return fSession->ServerInfoVersion(); }
  bool GetServerHasCommand() { return fSession->ServerHasCommand(); }
  TDateTime GetServerTime() { return fSession->ServerTime(); }
  bool CheckServerVersion(std::int32_t AMajor, std::int32_t AMinor, std::int32_t ABuild,
                          TSession::TDataRecordVersionCheckType ACheckType) {
    return fSession->CheckServerVersion(AMajor, AMinor, ABuild, ACheckType);
  }
  static bool CheckVersion(std::int32_t AMajor, std::int32_t AMinor, std::int32_t ABuild,
                           TSession::TDataRecordVersionCheckType ACheckType) {
    return TSession::CheckVersion(AMajor, AMinor, ABuild, ACheckType);
  }
  TLocalizations* GetLocalizations() { return fSession->GetLocalizations(); }
  TGrantees* GetGrantees() { return fSession->GetGrantees(); }
  TGroups* GetGroups() { return fSession->GetGroups(); }
  TUsers* GetUsers() { return fSession->GetUsers(); }
  TDataClassStorages* GetStorages() { return fSession->GetStorages(); }
  TUIManager* GetUIManager() { return fSession->GetUIManager(); }
  TSystemGenerators* GetSystemGenerators() { return fSession->GetSystemGenerators(); }
  TLinkDestinations* GetLinkDestinations() { return fSession->GetLinkDestinations(); }
  TNewFileTemplates* GetNewFileTemplates() { return fSession->GetNewFileTemplates(); }
  TFileViewers* GetFileViewers() { return fSession->GetFileViewers(); }
  TCertificates* GetCertificates() { return fSession->GetCertificates(); }
  TIcons* GetIcons() { return fSession->GetIcons(); }
  TSigners* GetSigners() { return fSession->GetSigners(); }
  TConverters* GetConverters() { return fSession->GetConverters(); }
  ISettingsStorage* GetServerSettings() { return fSession->GetServerSettings().get(); }
  ISettingsStorage* GetSessionSettings() { return fSession->GetSessionSettings().get(); }
  ISettingsStorage* GetLocalSettings() { return fSession->GetLocalSettings(); }
  std::vector<RefPtr<IApplication>> ApplicationInstances();
  // A script value as commands that no object owns (client_apps.cc).
  std::vector<RefPtr<TCommand>> AsCommandArray(const Variant& ACommands);
  // For an administrator the server's lists; none for anyone else.
  RefPtr<IRecordLockInfos> GetLockedRecords();
  RefPtr<ILoggedUsers> GetLoggedUsers();
  std::string CheckForOpenedSessions() { return fSession->CheckForOpenedSessions(); }

  // --- Application arguments (client/session/client_apps.cc)
  // The session's arguments: the command-line switches its script context
  // was made with; none without a context.
  RefPtr<TApplicationArguments> GetApplicationArguments() const;
  // An argument list from a JSON text (an object's keys, or an array's
  // name/value pairs), merged in the session's script context.
  RefPtr<TApplicationArguments> NewApplicationArguments(const std::string& AJson);
  // An argument list from name/text pairs, resp. name/value pairs.
  RefPtr<TApplicationArguments> NewApplicationArguments(
      const std::vector<std::pair<std::string, std::string>>& AParams);
  RefPtr<TApplicationArguments> NewApplicationArguments(
      const std::vector<std::pair<std::string, Variant>>& AParams);

  // --- Transactions, files, diagnostics
  RefPtr<ITransaction> AcquireTransaction() { return fSession->AcquireTransaction(); }
  RefPtr<ITransactions> Transactions() { return fSession->Transactions(); }
  RefPtr<TDocumentFile> NewFile() { return fSession->NewFile(); }
  RefPtr<TPackage> NewPackage();
  ISessionDiagnostics* GetDiagnostics() { return fSession->GetDiagnostics(); }
  void SetDiagnostics(ISessionDiagnostics* ADiagnostics) { fSession->SetDiagnostics(ADiagnostics); }

  // --- The local cache
  static void ClearCache();
  static bool GetEnableCache();
  static void SetEnableCache(bool on);

  // --- The script modules that come with the installation
  // Copies each installed module folder of the program that the apps cache
  // lacks into the cache's "node_modules", on a thread of its own, and
  // returns at once; see StartModuleCopy for the callbacks.
  void JSInitSystemModules(TModuleProgress progress, TModulesDone done);

  // --- The script engine and context of the session
  // Makes the engine and publishes the whole script API on it.
  void JSEngineCreate();
  void JSEngineDestroy() { fSession->JSEngineDestroy(); }
  void JSContextCreate(bool ADebug) { fSession->JSContextCreate(ADebug); }
  void JSContextDestroy() { fSession->JSContextDestroy(); }
  void JSContextProcessMessages(bool AHighPriority) {
    fSession->JSContextProcessMessages(AHighPriority);
  }
  void JSDebuggerStart(std::int32_t AWaitTimeout) { fSession->JSDebuggerStart(AWaitTimeout); }
  void JSDebuggerStop() { fSession->JSDebuggerStop(); }
  bool JSDebuggerWaitForDebuggerClient() { return fSession->JSDebuggerWaitForDebuggerClient(); }
  void JSDebuggerWaitForDebuggerClientStop() { fSession->JSDebuggerWaitForDebuggerClientStop(); }
  bool JSDebuggerWaitingForDebuggerClient() {
    return fSession->JSDebuggerWaitingForDebuggerClient();
  }
  std::int32_t JSObjectCount() const { return fSession->JSObjectCount(); }
  RefPtr<Tv8JsObject> NewV8jsObject() { return fSession->NewV8jsObject(); }
  RefPtr<Tv8PromiseResolver> NewV8PromiseResolver() { return fSession->NewV8PromiseResolver(); }
  template <class T>
  T JSEval(std::string_view AName, std::string_view AScript, TSuccessCallback<T> AOnSuccess = {},
           TErrorCallback AOnError = {}) {
    return fSession->JSEval<T>(AName, AScript, std::move(AOnSuccess), std::move(AOnError));
  }
  void JSCheck() { fSession->JSCheck(); }

  // --- Attribute readers of the UI model, in this client's session
  // (client/session/client_attributes.cc). The explicit forms accept only
  // native objects, and clear the out argument first.
  bool IsAttributeValuesObject(const Variant& value, RefPtr<TUIAttributeValues>& values);
  bool IsAttributeValuesObject(const Variant& value, RefPtr<IUIAttributeValues>& values);
  bool IsAttributesObject(const Variant& value, RefPtr<TUIAttributes>& attributes);
  bool IsAttributesObject(const Variant& value, RefPtr<IUIAttributes>& attributes);
  static bool IsAttributeObjectExplicit(const Variant& value, RefPtr<IUIAttribute>& attribute);
  static bool IsAttributesObjectExplicit(const Variant& value, RefPtr<IUIAttributes>& attributes);

  // --- A slot in which the host may keep an object; the client never uses it.
  RefPtr<IBaseInterface> GetTrayGuardian() const { return fTrayGuardian; }
  void SetTrayGuardian(RefPtr<IBaseInterface> AGuardian) { fTrayGuardian = std::move(AGuardian); }

 private:
  // On the main thread, from the queue: hands the message to the notifier.
  void HandleServerMessage(IServerMessage* AMsg);
  // The logged-in user's data class of that name, for the by-name record
  // members: the method and message name what failed.
  IDataClass* DataClassByName(std::string_view AClassName, const char* AMethodWithoutUser,
                              const char* AMessageWithoutUser, const char* AMethodWithoutClass);

  // What a queued message closure holds instead of the client: it is reset
  // first when the client goes, so a closure run later does nothing.
  std::shared_ptr<TZRClient*> fSelf;
  std::unique_ptr<TSession> fSession;
  RefPtr<IBaseInterface> fTrayGuardian;
  // The module copies started; joined when the client goes.
  std::vector<std::thread> fModuleCopies;
};

}  // namespace orv
