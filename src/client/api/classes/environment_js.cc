/*
 * Gathers system, session and server data for scripts and hands it back as script arrays, plain
 * objects or records. The routines that need the session take it through Session(), which raises
 * when the context has none, so the code after it can use the reference unchecked. A list the
 * session does not supply comes back empty rather than as an error. The forced unlock tests the
 * administrator right before it sends its request.
 */
#include "client/api/classes/environment_js.h"

#include "client/documents/certificate.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "common/environment.h"
#include "common/lock_infos.h"
#include "common/text_utils.h"
#include "rtl/date_time.h"
#include "rtl/format.h"
#include "rtl/system_locales.h"

namespace orv {

// The cast gives null both for a context without a session and for a session of another type, so
// one test covers both.
TSession& TEnvJSHelper::Session(Tv8Context& context) {
  auto* session = dynamic_cast<TSession*>(context.Session());
  if (session == nullptr) throw EClientError("The script context has no client session");
  return *session;
}

RefPtr<TV8Array> TEnvJSHelper::_languages(Tv8Context& context) {
  // The array is written as script text, each value a string literal that
  // stands for the text itself.
  std::string text = "[";
  for (const TSystemLocale& locale : SystemLocales(Environment().ApplicationLanguage())) {
    text += "{ code: " + QuotedJsDoubleString(locale.code) +
            ", name: " + QuotedJsDoubleString(locale.name) + " }, ";
  }
  // The comma after the last entry does no harm: a script array literal ignores one trailing
  // comma, so the array gets no empty element.
  text += "]";
  return context.Eval<RefPtr<TV8Array>>("__env.__Languages.js", text);
}

std::vector<RefPtr<TDataRecord>> TEnvJSHelper::_certificates(Tv8Context& context) {
  std::vector<RefPtr<TDataRecord>> records;
  if (TCertificates* certificates = Session(context).GetCertificates())
    for (std::int32_t i = 0; i < certificates->Count(); ++i)
      records.emplace_back(certificates->Get(i));
  return records;
}

std::vector<RefPtr<Tv8JsObject>> TEnvJSHelper::_loggedUsers(Tv8Context& context) {
  std::vector<RefPtr<Tv8JsObject>> result;
  RefPtr<ILoggedUsers> users = Session(context).GetLoggedUsers();
  if (!users) return result;
  for (int i = 0, count = users->Count(); i < count; ++i) {
    const ILoggedUserStatistics* user = users->Get(i);
    RefPtr<Tv8JsObject> entry = context.NewObject();
    entry->Set<std::int64_t>("sid", user->GetSID());
    entry->Set<std::string>("id", user->GetID());
    entry->Set<std::string>("name", user->GetUserName());
    entry->Set<std::string>("label", user->GetLabel());
    entry->Set<std::string>("computer", user->GetComputer());
    entry->Set<std::string>("ipAddress", user->GetIPAddress());
    entry->Set<TDateTime>("lastLoginAt", user->GetLastLoginAt());
    entry->Set<TDateTime>("lastRequestAt", user->GetLastRequestAt());
    entry->Set<std::int32_t>("bytesSent", static_cast<std::int32_t>(user->GetBytesSent()));
    entry->Set<std::int32_t>("bytesReceived",
                             static_cast<std::int32_t>(user->GetBytesReceived()));
    result.push_back(std::move(entry));
  }
  return result;
}

std::vector<RefPtr<Tv8JsObject>> TEnvJSHelper::_lockedRecords(Tv8Context& context) {
  std::vector<RefPtr<Tv8JsObject>> result;
  TSession& session = Session(context);
  RefPtr<IRecordLockInfos> locks = session.GetLockedRecords();
  if (!locks) return result;
  // The user list is asked for only when there is a lock to describe. Without it, or for a name it
  // does not hold, lockUser stays the bare name; a user "clerk1" labelled "Front desk" shows as
  // "clerk1 (Front desk)".
  TUsers* users = locks->Count() > 0 ? session.GetUsers() : nullptr;
  const std::string unlockScript = Environment().AppsRootDir() + "__unlockRecord.js";
  for (int i = 0, count = locks->Count(); i < count; ++i) {
    const IRecordLockInfo* lock = locks->Get(i);
    std::string lockUser = lock->GetUser();
    if (TGrantee* user = users != nullptr ? users->GetByName(lockUser) : nullptr)
      lockUser = Format("%s (%s)", {user->GetName(), user->GetLabel()});
    RefPtr<Tv8JsObject> entry = context.NewObject();
    entry->Set<std::string>("dataclass", lock->GetCls());
    entry->Set<std::string>("id", lock->GetID());
    entry->Set<std::string>("lockUser", lockUser);
    entry->Set<std::string>("lockComputer", lock->GetComp());
    entry->Set<std::string>("lockIP", lock->GetIPAddress());
    entry->Set<std::string>("lockTime", DateTimeToStr(lock->GetLockDate()));
    // The ID is quoted into the function's source as a literal, so each entry's function carries
    // its own ID and is called without arguments. Building the list unlocks nothing:
    // Environment.unlockRecord is looked up when the script runs the function.
    entry->Set<RefPtr<Tv8Function>>(
        "unlock", context.Eval<RefPtr<Tv8Function>>(
                      unlockScript,
                      "() => Environment.unlockRecord(" + QuotedJsString(lock->GetID()) + ")"));
    result.push_back(std::move(entry));
  }
  return result;
}

void TEnvJSHelper::_unlockRecord(Tv8Context& context, const std::string& id) {
  TSession& session = Session(context);
  IUser* user = session.GetLoggedUser();
  if (user == nullptr || !user->IsAdministrator())
    throw Tv8Exception(3, std::string(kUnlockReserved));
  RefPtr<TRecordLockInfos> locks = New<TRecordLockInfos>();
  locks->Add()->SetID(id);
  session.RecordsUnlock(true, locks.get());
}

bool TEnvJSHelper::_isStyle(Tv8Context& context, std::string_view style) {
  ISettingsStorage* settings = Session(context).GetLocalSettings();
  // The comparison is exact, letter case included; without local settings the answer is false for
  // every style.
  return settings != nullptr && V2Str(settings->ValueDefault("Style", Variant(""))) == style;
}

std::string TEnvJSHelper::_scriptDir(Tv8Context& context) {
  const std::string path = context.CurrentScriptPath();
  // Only "/" separates folders: "/apps/crm/main.js" gives "/apps/crm". A path without one gives an
  // empty text, and so does "/main.js", whose only slash is at index 0.
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace orv
