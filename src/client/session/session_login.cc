// The session's life: creation over a session creator, clones, login,
// logout, re-login, destruction and the server's pushed messages.
#include <filesystem>

#include "client/records/data_class.h"
#include "client/records/event_dispatcher.h"
#include "client/records/grantees.h"
#include "client/records/localizations.h"
#include "client/apps/application_arguments.h"
#include "client/apps/application_cache.h"
#include "client/documents/storage.h"
#include "client/documents/system_generator.h"
#include "client/apps/icons.h"
#include "client/documents/file_viewer.h"
#include "client/documents/link_destination.h"
#include "client/documents/new_file_template.h"
#include "client/apps/converter.h"
#include "client/documents/certificate.h"
#include "client/ui/ui_manager.h"
#include "client/api/registration/script_api.h"
#include "client/session/server_settings.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/engine.h"
#include "common/cache.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "common/login_token.h"
#include "common/safe_path.h"
#include "rtl/beneath_folder.h"
#include "rtl/text.h"

namespace orv {

namespace {

// The developers group: its members may log in in developer mode.
constexpr std::string_view kDevelopersGroupID = "0000000000000000000000000000000D";
// The command runner's application type; its cache is kept per user.
constexpr std::string_view kCommandApplicationType = "orvandel.cmd";

// A missing membership table counts as no membership. The scan stops at the first match, and
// SameText ignores case, so an ID ending in "d" matches too.
bool IsDevelopersMember(IData* AMemberOf) {
  if (!AMemberOf) return false;
  for (std::int32_t row = 0, count = AMemberOf->GetRecordsCount(); row < count; ++row)
    if (SameText(AMemberOf->GetValueByName(row, "ID").ToString(), kDevelopersGroupID)) return true;
  return false;
}

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret) {
  // Writing through a volatile pointer keeps the compiler from dropping the stores as dead. The
  // loop has to run before clear(), which sets the size to 0.
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

}  // namespace

// The creator is called once for this session and only then moved into the member, where Clone
// uses it to make further server sessions.
TSession::TSession(TSessionCreator ACreator, TErrorCallback AErrorCallback)
    : TSession(ACreator ? ACreator() : nullptr, std::move(AErrorCallback)) {
  if (!fOp) throw EClientError("The session creator made no server session");
  fSessionCreator_ = std::move(ACreator);
}

void TSession::Subscribe() {
  RefPtr<ISessionEventDispatcher> dispatcher = fOp->GetEventDispatcher();
  if (!dispatcher) return;
  dispatcher->Subscribe(static_cast<IOnServerMessage*>(this));
  // Set only after a real subscription, so that Destroy does not unsubscribe a session whose
  // server offered no dispatcher.
  fSubscribed_ = true;
}

void TSession::Destroy() noexcept {
  try {
    Logout();
  } catch (const std::exception& e) {
    Log().LogError("Logout at the end of the session failed", e.what());
  }
  // A second try block, so that a failed logout does not keep the session subscribed with a
  // pointer to a destroyed object.
  try {
    if (fSubscribed_) {
      if (RefPtr<ISessionEventDispatcher> dispatcher = fOp->GetEventDispatcher())
        dispatcher->Unsubscribe(static_cast<IOnServerMessage*>(this));
      fSubscribed_ = false;
    }
    // A clone leaves the cache alone, because the session it came from goes on using it.
    if (!fIsClone_) Cache().Clear();
  } catch (const std::exception& e) {
    Log().LogError("Closing the session failed", e.what());
  }
  // The password is wiped here and not in Logout, since RenewServerSession and a later login still
  // rely on the stored value until the session ends.
  Wipe(fLoggedUserPassword_);
  // A stack that outlives the session bounds no more waits of it.
  fScopes_->SetBoundWait(nullptr);
}

// Makes a session with a server session of its own but the same script engine and context. It is
// not logged in yet; the origin values copied here are what its Login compares to choose a cache
// folder.
std::unique_ptr<TSession> TSession::Clone() {
  if (!fSessionCreator_) throw EClientError("This session cannot make clones");
  auto clone = std::make_unique<TSession>(fSessionCreator_, fErrorCallback_);
  clone->fIsClone_ = true;
  clone->fClient_ = fClient_;
  clone->fDeveloperMode = fDeveloperMode;
  clone->fJavaScriptEngine = fJavaScriptEngine;
  clone->_js_context = _js_context;
  if (fLoggedUser) {
    clone->fOriginSystemName_ = SystemName();
    clone->fOriginUserName_ = fLoggedUserName_;
    clone->fOriginCacheRootDir_ = CacheRootDir();
    clone->fOriginApplicationType_ = fLoginApplicationType_;
  }
  // What the script leaves open in the clone's scopes is this session's
  // run's unfinished work.
  TScopeStack::AddSecondSession(fScopes_, clone->fScopes_);
  return clone;
}

void TSession::OnServerMessage(ISession*, IServerMessage* AMessage) {
  if (fOnServerMessage_) fOnServerMessage_(AMessage);
}

IDataArray TSession::GranteeLogin(const std::string& ASystem, const std::string& AUserName,
                                  const std::string& APassword, const std::string& AComputer,
                                  const std::string& AComputerUID,
                                  const std::string& AApplicationType) {
  RefPtr<ISession> session(op());
  return session->GranteeLogin(ASystem, AUserName, APassword, AComputer, AComputerUID,
                               AApplicationType);
}

const std::string& TSession::CacheRootDir() const {
  return fCacheRootDir_.empty() ? Environment().CacheRootDir() : fCacheRootDir_;
}

const std::string& SessionCacheRoot(const TSession* ASession) {
  return ASession ? ASession->CacheRootDir() : Environment().CacheRootDir();
}

// The base has to end in a separator, as the system name is appended directly. With base "/c/",
// system "Main" and user "ann", the command type gives "/c/Main/ann/", developer mode
// "/c/Main-dev/" and any other login "/c/Main/", if SafePathSegment leaves the names unchanged.
// The command type wins over developer mode.
std::string TSession::LoginCacheRoot(const std::string& AUserName,
                                     const std::string& AApplicationType) {
  const std::string& base = Environment().CacheRootDirDefault();
  std::string root = base + SafePathSegment(SystemName());
  if (AApplicationType == kCommandApplicationType)
    root += "/" + SafePathSegment(AUserName);
  else if (fDeveloperMode)
    root += "-dev";
  root += "/";
  CheckPathUnder(base, root);
  return root;
}

bool TSession::Login(const std::string& ASystem, const std::string& AUserName,
                     const std::string& APassword, const std::string& AApplicationType,
                     bool ADeveloperMode) {
  // The previous login ends before the new one is tried, so a refused login leaves the session
  // logged out, not with its former user.
  Logout();
  fLoggedSystem_ = ASystem;
  fLoggedUserName_ = AUserName;
  fLoginApplicationType_ = AApplicationType;
  // When the caller passes the member itself, wiping it first would also empty APassword, so the
  // copy is skipped.
  if (&fLoggedUserPassword_ != &APassword) {
    Wipe(fLoggedUserPassword_);
    fLoggedUserPassword_ = APassword;
  }
  TZREnvironment& environment = Environment();
  IDataArray tables = GranteeLogin(ASystem, AUserName, CryptPassword(APassword),
                                   environment.Computer(), environment.ComputerUID(),
                                   AApplicationType);
  // The first table holds the user and the second, if present, the memberships. No user row means
  // a refused login, reported as false and not as an exception.
  if (tables.empty() || !tables[0] || tables[0]->GetRecordsCount() == 0) return false;
  IData* memberOf = tables.size() > 1 ? tables[1].get() : nullptr;

  ServerInfo();
  CheckServerSupport();

  // Developer mode needs both the request and the membership. It is settled before LoginCacheRoot
  // runs, which reads it for the "-dev" suffix.
  fDeveloperMode = ADeveloperMode && IsDevelopersMember(memberOf);
  if (!fDeveloperMode) fLocalizationLogging = false;

  // Only a session that is no clone changes the environment's cache root. A clone sets just its
  // own field, so the session it came from keeps its folders.
  if (!fIsClone_) {
    fCacheRootDir_ = LoginCacheRoot(AUserName, AApplicationType);
    environment.SetCacheRootDir(fCacheRootDir_);
    Cache().Exclude(environment.AppsRootDir());
  } else if (!fOriginCacheRootDir_.empty() && SameText(SystemName(), fOriginSystemName_) &&
             SameText(AUserName, fOriginUserName_)) {
    // The run's working copies stay where the run and its next runs look
    // for them, whichever session edits them.
    fCacheRootDir_ = fOriginCacheRootDir_;
  } else {
    // Another user's copies stay below that user's own cache root, where
    // the runs of that user keep theirs (and lock them): laid out as the
    // run's own session lays out its root, whatever the clone logs in as.
    fCacheRootDir_ = LoginCacheRoot(
        AUserName, fOriginApplicationType_.empty() ? AApplicationType : fOriginApplicationType_);
    // No path below it passes a link, as below the run's.
    AddGuardedFolder(fCacheRootDir_);
  }

  // The user is loaded through a grantee data class made for this purpose. fLoggedUser is set only
  // once Load has succeeded, and a failure clears the half-built state before the exception goes
  // on.
  try {
    fChickenEggGrantee_ = TDataClass::CreateChickenEggGrantee(this);
    RefPtr<TUser> user = ::orv::New<TUser>(this, fChickenEggGrantee_.get(), nullptr);
    user->Load(tables[0].get(), 0, memberOf);
    fLoggedUser = RefPtr<IUser>(user.get());
    user->JSMakeStrong();
  } catch (...) {
    Logout();
    throw;
  }

  // Developer mode uses "en-US" whatever the user's setting. Without a language of their own,
  // users get the application's; otherwise their choice also becomes the application's.
  const std::string language = fDeveloperMode ? std::string("en-US") : fLoggedUser->GetLanguage();
  if (language.empty()) {
    fLanguage = environment.ApplicationLanguage();
  } else {
    fLanguage = language;
    environment.SetApplicationLanguage(language);
  }

  // Folder failures surface when the folders are used.
  std::error_code ignored;
  MakeFolders(environment.ClassRootDir(), ignored);
  MakeFolders(environment.AppsRootDir(), ignored);
  return true;
}

void TSession::Logout() {
  // Noted now because fLoggedUser is cleared below, and the server logout depends on it. Login and
  // Destroy call this method also when nobody is logged in.
  const bool wasLoggedIn = static_cast<bool>(fLoggedUser);
  // The script context may let go of the user and the grantee lists; its
  // teardown below still finds them, with the data classes, for the
  // clean-up of every class.
  if (TUser* user = LoggedUserRecord()) user->JSMakeWeak();
  if (fUsers) fUsers->JSMakeWeak(true);
  if (fGroups) fGroups->JSMakeWeak(true);
  if (fGrantees) fGrantees->JSMakeWeak(true);
  // The UI manager's listeners are detached while the script engine still exists; the manager
  // itself is released only after the engine is gone.
  DetachUIManager();
  JSEngineDestroy();
  fUIManager.reset();
  fAppDataClass = nullptr;
  fLoggedUser = nullptr;
  fLocalizations = nullptr;
  fSessionSettings_ = nullptr;
  fDataClasses = nullptr;
  fUsers = nullptr;
  fGrantees = nullptr;
  fGroups = nullptr;
  fStorages = nullptr;
  fDataClassStorages = nullptr;
  fSystemGenerators = nullptr;
  fIcons = nullptr;
  fLinkDestinations = nullptr;
  fNewFileTemplates = nullptr;
  fFileViewers = nullptr;
  fCertificates = nullptr;
  fSigners = nullptr;
  fConverters = nullptr;
  fChickenEggDataClass = nullptr;
  fChickenEggGrantee_ = nullptr;
  fServerSettings_ = nullptr;
  if (wasLoggedIn && fOp) {
    // The local state is already cleared, so a server error is only logged and the logout still
    // completes.
    try {
      fOp->GranteeLogOut();
    } catch (const std::exception& e) {
      Log().LogError("The server logout failed", e.what());
    }
  }
  fServerInfo_ = nullptr;
}

// The values are copied first because Logout and Login work on the same members; the application
// type is read from the server session's grantee, so it has to be fetched before the logout.
void TSession::ReLogin() {
  const std::string system = fLoggedSystem_;
  const std::string userName = fLoggedUserName_;
  std::string password = fLoggedUserPassword_;
  const std::string applicationType = ApplicationType();
  Logout();
  try {
    Login(system, userName, password, applicationType, fDeveloperMode);
  } catch (...) {
    Wipe(password);
    throw;
  }
  Wipe(password);
}

// Repeats only the server login with the stored credentials. The user, the lists and the script
// context stay as they are, unlike in ReLogin. Returns false when nobody is logged in or the
// answer has no user row.
bool TSession::RenewServerSession() {
  if (!fLoggedUser) return false;
  TZREnvironment& environment = Environment();
  IDataArray tables =
      GranteeLogin(fLoggedSystem_, fLoggedUserName_, CryptPassword(fLoggedUserPassword_),
                   environment.Computer(), environment.ComputerUID(), ApplicationType());
  return !tables.empty() && tables[0] && tables[0]->GetRecordsCount() > 0;
}

std::string TSession::ApplicationType() {
  RefPtr<ISessionGrantee> grantee = op()->Grantee();
  return grantee ? grantee->GetGranteeApplicationType() : std::string();
}

bool TSession::IsSecureConnection() {
  // A server session that does not implement IClientSession makes the cast null and counts as not
  // secure.
  auto* client = dynamic_cast<IClientSession*>(op());
  return client && client->IsSecureConnection();
}

RefPtr<ITransactions> TSession::Transactions() { return op()->Transactions(); }
ISessionDiagnostics* TSession::GetDiagnostics() { return op()->GetDiagnostics(); }
void TSession::SetDiagnostics(ISessionDiagnostics* ADiagnostics) {
  op()->SetDiagnostics(ADiagnostics);
}

}  // namespace orv
