#include "client/api/classes/query_globals_js.h"

#include "client/session/session.h"
#include "client/v8/context.h"
#include "common/exceptions.h"
#include "common/server_message.h"

namespace orv {

namespace {

TSession& SessionOf(Tv8Context& context) {
  auto* session = dynamic_cast<TSession*>(context.Session());
  if (session == nullptr)
    throw EClientError("Server functions need the script context of a client session");
  return *session;
}

}  // namespace

void TQueryGlobalJS::_send_message(Tv8Context& context, const std::string& message,
                                   const std::string& grantee, const std::string& computer) {
  RefPtr<TServerMessage> posted = New<TServerMessage>(kServerMessageText, message);
  SessionOf(context).PostServerMessage(-1, grantee, computer, posted.get(), false);
}

void TQueryGlobalJS::_restart_server(Tv8Context& context) { SessionOf(context).ServerRestart(); }

void TQueryGlobalJS::_end_session(Tv8Context& context, std::int64_t session_id) {
  SessionOf(context).EndSession(session_id);
}

std::string TQueryGlobalJS::_run_app_on_server(Tv8Context& context, const std::string& app_id,
                                               const std::string& app_name, const std::string& args,
                                               bool wait) {
  std::string result;
  SessionOf(context).AppRun(app_id, app_name, args, "", wait, &result, nullptr);
  return result;
}

void TQueryGlobalJS::_scheduler_recheck(Tv8Context& context) {
  SessionOf(context).SchedulerRecheck();
}

}  // namespace orv
