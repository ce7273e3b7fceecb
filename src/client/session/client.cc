/*
 * Forwards the client's calls to the one TSession it owns and adds what needs more than
 * forwarding: looking up data classes by name, moving pushed server messages to the main thread,
 * and keeping the module copy threads. A pushed message arrives on the reading thread, waits in
 * the main thread queue and ends at the session's notifier. The constructor sets this path up
 * before any login, and the destructor takes it down in a fixed order.
 */
#include "client/session/client.h"

#include "client/apps/application.h"
#include "client/records/data_class.h"
#include "client/records/event_dispatcher.h"
#include "client/records/grantees.h"
#include "client/records/searches.h"
#include "client/session/server_settings.h"
#include "common/cache.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/lock_infos.h"
#include "common/server_message.h"
#include "rtl/main_thread_queue.h"

namespace orv {

namespace {

constexpr const char* kClassName = "TZRClient";

}  // namespace

TZRClient::TZRClient(TSession::TSessionCreator ACommunicationSessionCreator,
                     TErrorCallback error_callback)
    : fSelf(std::make_shared<TZRClient*>(this)),
      fSession(std::make_unique<TSession>(std::move(ACommunicationSessionCreator),
                                          std::move(error_callback))) {
  fSession->SetClient(this);
  // Called on the thread that read the message: it only queues, and the
  // closure reaches the client through a weak reference.
  fSession->SetOnServerMessage([self = std::weak_ptr<TZRClient*>(fSelf)](IServerMessage* AMsg) {
    // The reference held here and copied into the closure keeps the message alive after this
    // callback has returned.
    RefPtr<IServerMessage> message(AMsg);
    Queue([self, message] {
      if (std::shared_ptr<TZRClient*> client = self.lock())
        (*client)->HandleServerMessage(message.get());
    });
  });
}

// The order matters. Destroying a std::thread that is still joinable ends the process, so the
// copies are joined first, which can block until they finish. The session is reset explicitly
// because implicit destruction runs in reverse order of declaration and would free it before
// fSelf.
TZRClient::~TZRClient() {
  for (std::thread& copy : fModuleCopies)
    if (copy.joinable()) copy.join();
  // A message closure still queued finds no client from here on.
  fSelf.reset();
  fSession.reset();
}

void TZRClient::JSEngineCreate() {
  // The engine must exist before the classes can be exported to it.
  fSession->JSEngineCreate();
  fSession->JSExportClasses();
}

void TZRClient::HandleServerMessage(IServerMessage* AMsg) {
  switch (AMsg->Type()) {
    case kServerMessageSessionEnded:
      GetNotifier()->DoClientConnectionTerminated(this, AMsg->Message());
      break;
    case kServerMessageText:
      GetNotifier()->DoServerMessageNotification(this, AMsg->Message(), AMsg->Params());
      break;
    // Other message types are dropped silently.
    default:
      break;
  }
}

bool TZRClient::Login(const std::string& ASystem, const std::string& AUserName,
                      const std::string& APassword, const std::string& AApplicationType,
                      bool ADeveloperMode) {
  return fSession->Login(ASystem, AUserName, APassword, AApplicationType, ADeveloperMode);
}

IDataClass* TZRClient::DataClassByName(std::string_view AClassName, const char* AMethodWithoutUser,
                                       const char* AMessageWithoutUser,
                                       const char* AMethodWithoutClass) {
  if (!GetLoggedUser())
    throw EClientError(kClassName, AMethodWithoutUser, -1, TErrorSeverity::esError,
                       AMessageWithoutUser);
  // Without a user record the lookup falls back to the session's own class list. A missing list
  // and an unknown name both end in the second error, so callers never get null: for "SYS$APP" the
  // text starts "Data Class SYS$APP either does not exist".
  TUser* user = fSession->LoggedUserRecord();
  TDataClasses* classes = user ? user->GetDataClasses() : fSession->GetDataClasses();
  TDataClass* found = classes ? classes->GetByName(AClassName) : nullptr;
  if (!found)
    throw EClientError(kClassName, AMethodWithoutClass, -1, TErrorSeverity::esError,
                       "Data Class %s either does not exist, or you have insufficient rights",
                       {std::string(AClassName)});
  return found;
}

std::vector<RefPtr<IApplication>> TZRClient::ApplicationInstances() {
  return fSession->ApplicationInstances();
}

RefPtr<TSearch> TZRClient::CreateSearch() {
  TUser* user = fSession->LoggedUserRecord();
  if (!user)
    throw EClientError("TZRClient", "CreateSearch", -1, TErrorSeverity::esError,
                       "Cannot create a search with no logged in user!");
  return user->CreateSearch();
}

RefPtr<IRecordLockInfos> TZRClient::GetLockedRecords() { return fSession->GetLockedRecords(); }
RefPtr<ILoggedUsers> TZRClient::GetLoggedUsers() { return fSession->GetLoggedUsers(); }

void TZRClient::JSInitSystemModules(TModuleProgress progress, TModulesDone done) {
  // The thread is kept for the destructor to join; a finished one stays in the list until then.
  // "node_modules" is appended as is, so AppsRootDir() has to end with a path separator.
  fModuleCopies.push_back(StartModuleCopy(InstalledModulesFolder(Environment().ApplicationDir()),
                                          Environment().AppsRootDir() + "node_modules",
                                          std::move(progress), std::move(done)));
}

void TZRClient::ClearCache() { Cache().Clear(); }
bool TZRClient::GetEnableCache() { return Cache().Enabled(); }
void TZRClient::SetEnableCache(bool on) { Cache().SetEnabled(on); }

}  // namespace orv
