#pragma once
// TQueryGlobalJS: the global script functions that reach server operations
// of the context's session directly: messages to other users, free SQL and
// stored procedures, ending a session, restarting the server, running an
// application on the server and asking the scheduler to look again. Each works on the session of the
// calling script's context and waits for the server's answer; the
// session's and server's errors reach the script unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/variant.h"

namespace orv {

class TDataRecords;
class Tv8Context;

class TQueryGlobalJS {
 public:
  // Posts a text message (type 100002) to the grantee on the computer, for
  // no particular session and not marked as propagated.
  static void _send_message(Tv8Context& context, const std::string& message,
                            const std::string& grantee, const std::string& computer);
  // Runs the statement, resp. the stored procedure, in the session's scope
  // transaction (else a transaction of its own) over the storages of the
  // array `storages` (other elements, and any other value, give none) with
  // the Parameter objects; the result table's rows come back as read-only
  // records of a new temporary class, null when the server sent no table.
  static RefPtr<TDataRecords> _execute_sql(Tv8Context& context, const Variant& storages,
                                           const std::string& sql,
                                           const std::vector<Variant>& parameters);
  static RefPtr<TDataRecords> _execute_sql_proc(Tv8Context& context, const Variant& storages,
                                                const std::string& procedure,
                                                const std::vector<Variant>& parameters);
  static void _restart_server(Tv8Context& context);
  // Tells the session of that id that it has been ended.
  static void _end_session(Tv8Context& context, std::int64_t session_id);
  // Runs the application on the server and answers the text it returned
  // (empty when not waited for); no meta text is asked for.
  static std::string _run_app_on_server(Tv8Context& context, const std::string& app_id,
                                        const std::string& app_name, const std::string& args,
                                        bool wait);
  static void _scheduler_recheck(Tv8Context& context);
};

}  // namespace orv
