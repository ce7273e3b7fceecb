// The global functions that reach the session's server operations.
#include "client/api/classes/query_globals_js.h"
#include "client/records/data_record.h"
#include "client/api/registration/script_api_chains.h"
#include "client/v8/engine.h"
#include "client/v8/function_template_of.h"

namespace orv {

// Fills a table that maps the name of each global function to a step that registers it. Nothing is
// registered while the table is filled: a step acts only when it is called with an engine, and
// then binds the matching TQueryGlobalJS function under its argument and result types. Each name
// is written twice, as the table key and as the name given to the engine, and the two have to be
// changed together.
void AddGlobalFunctionBodies(TGlobalFunctionBodies& bodies) {
  bodies["sendMessage"] = [](Tv8Engine& engine) {
    engine.Function<void, std::string, std::string, std::string>("sendMessage",
                                                                 TQueryGlobalJS::_send_message, "");
  };
  // The open-array form accepts a varying number of script arguments, as an SQL call with
  // parameters needs.
  bodies["executeSQL"] = [](Tv8Engine& engine) {
    engine.FunctionOpenArray<RefPtr<TDataRecords>, Variant, Variant, std::string>(
        "executeSQL", TQueryGlobalJS::_execute_sql, "");
  };
  bodies["executeSQLProcedure"] = [](Tv8Engine& engine) {
    engine.FunctionOpenArray<RefPtr<TDataRecords>, Variant, Variant, std::string>(
        "executeSQLProcedure", TQueryGlobalJS::_execute_sql_proc, "");
  };
  bodies["restartServer"] = [](Tv8Engine& engine) {
    engine.Function<void>("restartServer", TQueryGlobalJS::_restart_server, "");
  };
  bodies["endSession"] = [](Tv8Engine& engine) {
    engine.Function<void, std::int64_t>("endSession", TQueryGlobalJS::_end_session, "");
  };
  bodies["runAppOnServer"] = [](Tv8Engine& engine) {
    engine.Function<std::string, std::string, std::string, std::string, bool>(
        "runAppOnServer", TQueryGlobalJS::_run_app_on_server, "");
  };
  bodies["schedulerCheck"] = [](Tv8Engine& engine) {
    engine.Function<void>("schedulerCheck", TQueryGlobalJS::_scheduler_recheck, "");
  };
}

}  // namespace orv
