#pragma once
// TQueryGlobalJS: the global script functions that reach server operations
// of the context's session directly: messages to other users, ending a
// session, restarting the server, running an application on the server
// and asking the scheduler to look again. Each works on the session of the
// calling script's context and waits for the server's answer; the
// session's and server's errors reach the script unchanged.
#include <cstdint>
#include <string>

namespace orv {

class Tv8Context;

class TQueryGlobalJS {
 public:
  // Posts a text message (type 100002) to the grantee on the computer, for
  // no particular session and not marked as propagated.
  static void _send_message(Tv8Context& context, const std::string& message,
                            const std::string& grantee, const std::string& computer);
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
