/*
 * Carries global script functions to the client session behind the calling script's context. Every
 * entry point takes that context and resolves its session through SessionOf, so a context without
 * a client session fails with EClientError before any request is made. The two SQL entry points
 * share ExecuteSQL, which turns script values into a parameter list and a storage array and picks
 * the transaction; the others forward their arguments in one session call. Nothing is kept between
 * calls.
 */
#include "client/api/classes/query_globals_js.h"

#include "client/api/classes/temporary_data_class.h"
#include "client/api/classes/transaction_scope_js.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/data/parameters.h"
#include "common/exceptions.h"
#include "common/server_message.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

// Never yields null: the cast gives a null pointer both for a context with no session and for a
// session of another class, and either case throws.
TSession& SessionOf(Tv8Context& context) {
  auto* session = dynamic_cast<TSession*>(context.Session());
  if (session == nullptr)
    throw EClientError("Server functions need the script context of a client session");
  return *session;
}

// The storages among the elements of an array, in order; none for any
// other value.
IStorageArray StoragesOf(const Variant& storages) {
  IStorageArray list;
  if (!storages.IsArray()) return list;
  for (const Variant& element : TVarUtils::VariantToVariantArray(storages)) {
    // An element that is no storage converts to null and is dropped without an error, so the
    // result can be shorter than the script's array, or empty.
    if (RefPtr<IStorage> storage = TTypeHelper::VariantAsInterface<IStorage>(element))
      list.push_back(std::move(storage));
  }
  return list;
}

// `procedure` tells whether `text` is a procedure or a statement, and also picks the function name
// shown in the parameter error.
RefPtr<TDataRecords> ExecuteSQL(Tv8Context& context, const Variant& storages,
                                const std::string& text, const std::vector<Variant>& parameters,
                                bool procedure) {
  TSession& session = SessionOf(context);
  RefPtr<TParameters> list = New<TParameters>();
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    // The position in the message counts from 1 among the parameters alone: a plain number at
    // index 0 is reported as parameter 1, although it is the script's third argument.
    TParameter* parameter = TTypeHelper::VariantAsObject<TParameter>(parameters[i]);
    if (parameter == nullptr)
      throw Tv8Exception(3, "%s(storages, sql, ...parameters): parameter %d is no Parameter",
                         {procedure ? "executeSQLProcedure" : "executeSQL",
                          static_cast<std::int32_t>(i + 1)});
    list->Append(parameter);
  }
  // Asked for only after every parameter has passed, so a refused argument leaves no transaction
  // begun here. The local reference holds the transaction while the raw pointer is in use below.
  const RefPtr<ITransaction> transaction = TTransactionScopeJS::WorkTransaction(session);
  return ExecuteSQLRecords(context, session, transaction.get(), StoragesOf(storages), text,
                           list.get(), procedure);
}

}  // namespace

RefPtr<TDataRecords> TQueryGlobalJS::_execute_sql(Tv8Context& context, const Variant& storages,
                                                  const std::string& sql,
                                                  const std::vector<Variant>& parameters) {
  return ExecuteSQL(context, storages, sql, parameters, false);
}

RefPtr<TDataRecords> TQueryGlobalJS::_execute_sql_proc(Tv8Context& context,
                                                       const Variant& storages,
                                                       const std::string& procedure,
                                                       const std::vector<Variant>& parameters) {
  return ExecuteSQL(context, storages, procedure, parameters, true);
}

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
  // Stays empty unless the session call fills it.
  std::string result;
  SessionOf(context).AppRun(app_id, app_name, args, "", wait, &result, nullptr);
  return result;
}

void TQueryGlobalJS::_scheduler_recheck(Tv8Context& context) {
  SessionOf(context).SchedulerRecheck();
}

}  // namespace orv
