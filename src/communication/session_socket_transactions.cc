// The transactions of the server session and the queries that run inside
// them. A transaction's requests carry its identifier as the frame's
// transaction id; the server runs every such request inside it.
#include "common/data/data.h"
#include "common/exceptions.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"
#include "communication/session_exchange.h"
#include "communication/open_transactions.h"
#include "communication/session_socket.h"
#include "communication/socket_request.h"
#include "communication/transaction_errors.h"
#include "common/log.h"
#include "rtl/format.h"

namespace orv {
namespace {

// Request codes shared with the server. Queries and schema calls pass theirs to a TSessionExchange
// together with a transaction; Commit and its follow-up set theirs on a hand-made request.
constexpr std::int32_t kQuerySelect = 131;
constexpr std::int32_t kQueryInsert = 132;
constexpr std::int32_t kQueryUpdate = 133;
constexpr std::int32_t kQueryDelete = 134;
constexpr std::int32_t kQueryExists = 135;
constexpr std::int32_t kQuerySQLs = 138;
constexpr std::int32_t kSchemaRead = 360;
constexpr std::int32_t kSchemaWrite = 361;
constexpr std::int32_t kSchemaDDL = 362;
constexpr std::int32_t kTransactionStart = 2001;
constexpr std::int32_t kTransactionCommit = 2002;
constexpr std::int32_t kTransactionRollback = 2003;

// Being noreturn, it lets callers use it as a guard: in Session the compiler knows that the null
// pointer is not dereferenced after the call.
[[noreturn]] void Fail(const char* method, const std::string& message) {
  throw EClientError("TTransaction", method, -1, TErrorSeverity::esError, message);
}

// The returned RefPtr owns the parameters. Callers pass only the raw pointer on, so they must keep
// it in a local variable until the call has ended.
RefPtr<TParameters> ToParameters(const std::vector<TParameterRec>& records) {
  RefPtr<TParameters> params = New<TParameters>();
  // A name given twice keeps its later value.
  for (const TParameterRec& record : records) params->Add(record.Name, record.Value);
  return params;
}

}  // namespace

// ---------------------------------------------------------------------------
// The session's list of started transactions

RefPtr<ITransaction> TTransactions::GetByID(std::int64_t id) {
  // Compares the server's identifiers. Start appends a transaction only after its identifier has
  // arrived, so entries are never listed under the placeholder 0 of a start in progress.
  return fList.Find([id](const RefPtr<ITransaction>& item) { return item->ID() == id; });
}

// ---------------------------------------------------------------------------
// Starting and ending

TTransaction::TTransaction(TClientSession* session) : fSession(session->selfLink_) {}

// The weak pointer refers to a cell that holds the session's address, not to the session itself.
// Locking it tells whether the session still exists but does not keep it alive, so the returned
// reference is good only as long as the session is.
TClientSession& TTransaction::Session() const {
  std::shared_ptr<TClientSession*> session = fSession.lock();
  if (!session)
    Fail("Session", "The session of transaction " + std::to_string(fID) + " has ended");
  return **session;
}

// Calls nest by counting: Start, Start, Commit, Commit takes the level through 1, 2, 1, 0, and the
// server sees one start and one commit. Only the step from 0 to 1 talks to the server.
void TTransaction::Start() {
  if (fLevel == 0) {
    TClientSession& session = Session();
    // A new server transaction: the identifier of one that ended before
    // must not go with its start.
    fID = 0;
    TSessionExchange exchange(session.Connection(), kTransactionStart, this);
    exchange.Add("transactionId", Variant(fID));
    exchange.Post();
    // The identifier must be stored before the next two lines, which register the transaction in
    // the session's list and among the open ones under it.
    fID = V2Int64(exchange.Result("transactionId"));
    session.fTransactions->Append(this);
    open_transactions::Opened(session, fID);
  }
  // Raised last, so when the request throws, the level stays 0 and a later Start tries again from
  // the beginning.
  ++fLevel;
}

// A commit whose reply is lost may have been carried out or not. The
// transaction belongs to the session, not to the connection, so the server
// still knows it after a reconnect: its rollback tells. A rollback that
// succeeds ended a transaction that had not committed; one the server
// refuses because the transaction is not open any more means that the
// commit took. A server that did answer the commit with a failure rolled
// the transaction back itself.
void TTransaction::Commit() {
  if (fLevel <= 0) Fail("Commit", Format("Transaction %s is not started", Name()));
  // The level drops before the server is contacted. At the outermost call it is therefore 0
  // however the commit ends, and calling Commit again is refused as not started.
  if (--fLevel > 0) return;
  TClientSession& session = Session();
  // Removing the transaction from the session's list may release the last reference to it. This
  // one keeps the object alive, since its identifier and name are still used afterwards.
  RefPtr<ITransaction> self(this);
  const open_transactions::TEnding ending(session, fID);
  // The transaction was already rolled back by the end of the process. Commit has to throw because
  // the work is not stored, whereas Finish simply returns in the same case: a rollback has then
  // got what it wanted.
  if (ending.TakenByProcessEnd()) {
    session.fTransactions->Remove(this);
    throw EClientError("TTransaction", "Commit", -1, TErrorSeverity::esError,
                       Format("The transaction %s was rolled back: the process ends", Name()));
  }
  if (session.Connection().TakeLostReply(fID)) {
    // A request of the transaction may or may not have been carried out:
    // committing would store a part of the work nobody can tell. It rolls
    // back instead, and its work can be done again whole.
    ++fLevel;
    // Finish refuses a level of 0 and lowers it itself, which is why the level was raised again
    // just above: 0, 1, 0. It also takes the transaction off the lists, so the lambda below is not
    // needed on this path.
    try {
      Finish(kTransactionRollback, "Rollback");
    } catch (const std::exception& error) {
      // A failed rollback is only logged, so that the caller still gets the exception below, which
      // explains why the commit was not attempted.
      Log().LogError(Format("Transaction %s could not be rolled back", Name()), error.what());
    }
    throw EClientError("TTransaction", "Commit", -1, TErrorSeverity::esError,
                       Format("The transaction %s was rolled back: the reply to a request sent in "
                              "it was lost, so what that request did is not known",
                              Name()));
  }
  // Takes the transaction off both lists. Each way out after the commit request has to run it
  // once, before it rethrows, returns or asks what became of the commit.
  const auto ended = [&] {
    session.fTransactions->Remove(this);
    open_transactions::Ended(session, fID);
  };
  // Request and response are built here instead of through a TSessionExchange, because the
  // response has to be examined after PostRequest has thrown.
  TSocketClientConnection& connection = session.Connection();
  TSocketRequest request(&connection.GetTCPSocket(), connection.GetDiagnostics());
  TSocketResponse response(&connection.GetTCPSocket(), connection.GetDiagnostics());
  request.SetRequestID(kTransactionCommit);
  request.SetTransactionID(fID);
  try {
    connection.PostRequest(request, response, true, true);
  } catch (const std::exception& error) {
    // The server did answer and said that the commit failed. The outcome is known, so the original
    // error goes to the caller unchanged.
    if (Answered(response)) {
      ended();
      throw;
    }
    const std::string lost = error.what();
    // Runs before the follow-up question because AfterLostCommit may throw. If it returns instead,
    // the commit is known to have taken, and Commit returns as after a normal success.
    ended();
    AfterLostCommit(session, lost);
    return;
  } catch (...) {
    // Exceptions not derived from std::exception get no follow-up, but the lists must still be
    // cleared.
    ended();
    throw;
  }
  ended();
}

// Tells a refusal by the server from a broken connection. An empty reply gives false, a reply with
// "success" set to false gives true, and one where it is true or absent gives false, as the
// default is true.
bool TTransaction::Answered(TSocketResponse& response) {
  // The results are read from a reply that arrived whole; a reply that says
  // the request failed always carries "success".
  return !response.IsEmpty() && !V2Bool(response.Result("success", true), true);
}

// Has three outcomes: it returns when the commit took, throws EClientError when the rollback shows
// that nothing was stored, and throws ECommitOutcomeUnknown when neither can be established. It
// relies on fID and the name still being those of the lost commit.
void TTransaction::AfterLostCommit(TClientSession& session, const std::string& lost) {
  Log().Log(Format("Warning: the reply to the commit of transaction %s was lost (%s); asking the "
                   "server whether it was carried out",
                   Name(), lost));
  TSocketClientConnection& connection = session.Connection();
  TSocketRequest request(&connection.GetTCPSocket(), connection.GetDiagnostics());
  TSocketResponse response(&connection.GetTCPSocket(), connection.GetDiagnostics());
  request.SetRequestID(kTransactionRollback);
  request.SetTransactionID(fID);
  std::string failure;
  try {
    connection.PostRequest(request, response, true, true);
  } catch (const EBaseError& error) {
    // The committed case is recognised by the text of the server's error, including the name of
    // this transaction. If the wording or the form of the name differed between the two sides, a
    // commit that took would end up reported as unknown.
    const std::string notOpen = Format("Transaction %s is not open", Name());
    if (Answered(response) && error.Description().find(notOpen) != std::string::npos) {
      Log().Log(Format("Warning: transaction %s was committed; only the reply to its commit was "
                       "lost",
                       Name()));
      return;
    }
    // Any other error, even one the server answered with, proves nothing about the commit, so it
    // leads to the unknown outcome.
    failure = error.what();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // A rollback that went through leaves the text empty. The transaction was then still open, hence
  // not committed, and its work can be repeated without storing it twice.
  if (failure.empty())
    throw EClientError("TTransaction", "Commit", -1, TErrorSeverity::esError,
                       Format("The connection broke before the server confirmed the commit of "
                              "transaction %s; the server had not carried it out, and the "
                              "transaction was rolled back: nothing of it was stored",
                              Name()));
  // A type of its own lets callers treat this case differently: repeating the work blindly could
  // store it a second time.
  throw ECommitOutcomeUnknown(
      "TTransaction", "Commit", -1, TErrorSeverity::esError,
      Format("The connection broke before the server confirmed the commit of transaction %s, "
             "and the server could not be asked what became of it (%s): whether its work was "
             "stored is not known",
             Name(), failure));
}

void TTransaction::Rollback() { Finish(kTransactionRollback, "Rollback"); }

void TTransaction::Finish(std::int32_t code, const char* method) {
  // Unbalanced calls are refused: the server transaction would end early
  // or a later start would open none.
  if (fLevel <= 0) Fail(method, Format("Transaction %s is not started", Name()));
  // An inner call only lowers the level and sends nothing. With Start, Start, Rollback, Commit the
  // levels are 1, 2, 1, 0, and only the last call reaches the server, as a commit.
  if (--fLevel > 0) return;
  TClientSession& session = Session();
  // Whatever the server answers, the transaction is over on this side: the
  // server rolls back a commit that fails.
  RefPtr<ITransaction> self(this);
  (void)session.Connection().TakeLostReply(fID);
  const open_transactions::TEnding ending(session, fID);
  // Rolled back by the end of the process already.
  if (ending.TakenByProcessEnd()) {
    // The request is skipped because there is nothing left to roll back; only the session's list
    // still has to be cleared.
    session.fTransactions->Remove(this);
    return;
  }
  try {
    // The identifier is passed directly as the frame's transaction id. The level is already 0
    // here, so the request does not depend on it.
    session.Connection().PostRequest(code, nullptr, nullptr, nullptr, false, fID);
  } catch (...) {
    // Same clean-up as after success, then the error goes on: a failed rollback must not leave an
    // ended transaction in the lists.
    session.fTransactions->Remove(this);
    open_transactions::Ended(session, fID);
    throw;
  }
  session.fTransactions->Remove(this);
  open_transactions::Ended(session, fID);
}

// ---------------------------------------------------------------------------
// Queries, SQL and procedures

RefPtr<IQuery> TTransaction::Query() { return Query(IStorageArray(), std::string_view(), "", true); }

// The query holds a counted reference to the transaction, so it may outlive the caller's own
// pointer. Creating it throws when the session has ended, as the constructor asks for it.
RefPtr<IQuery> TTransaction::Query(const IStorageArray& AStorages, std::string_view ATable,
                                   std::string_view AAlias, bool ACheckSecurity) {
  return RefPtr<IQuery>(
      New<TQuery>(RefPtr<TTransaction>(this), AStorages, ATable, AAlias, ACheckSecurity));
}

RefPtr<IQuery> TTransaction::Query(const IStorageArray& AStorages, IDataClass* ADataClass,
                                   std::string_view AAlias, bool ACheckSecurity) {
  return RefPtr<IQuery>(
      New<TQuery>(RefPtr<TTransaction>(this), AStorages, ADataClass, AAlias, ACheckSecurity));
}

RefPtr<IData> TTransaction::ExecuteProcedure(const IStorageArray& AStorages,
                                             const std::string& AProcedure, IParameters* AParams) {
  // Passing this transaction along is what makes the session run the procedure inside it.
  return Session().ExecuteSQLProcedure(this, AStorages, AProcedure, AParams);
}

RefPtr<IData> TTransaction::ExecuteProcedure(const IStorageArray& AStorages,
                                             const std::string& AProcedure,
                                             const std::vector<TParameterRec>& AParams) {
  RefPtr<TParameters> params = ToParameters(AParams);
  // The local variable owns the parameters for the length of the call; only a raw pointer goes
  // down.
  return ExecuteProcedure(AStorages, AProcedure, params.get());
}

RefPtr<IData> TTransaction::ExecuteSQL(const IStorageArray& AStorages, const std::string& ASQL,
                                       IParameters* AParams) {
  return Session().ExecuteSQL(this, AStorages, ASQL, AParams);
}

RefPtr<IData> TTransaction::ExecuteSQL(const IStorageArray& AStorages, const std::string& ASQL,
                                       const std::vector<TParameterRec>& AParams) {
  RefPtr<TParameters> params = ToParameters(AParams);
  return ExecuteSQL(AStorages, ASQL, params.get());
}

RefPtr<ISchema> TTransaction::Schema(IStorage* AStorage, IDataClass* ADataClass) {
  return RefPtr<ISchema>(New<TSchema>(RefPtr<TTransaction>(this), RefPtr<IStorage>(AStorage),
                                      RefPtr<IDataClass>(ADataClass)));
}

// Stops at the first storage whose type is not exactly "W" and names it in the error. An empty
// array passes. The entries are dereferenced unchecked, so they must not be null.
void TTransaction::CheckWorkingStorages(std::string_view operation,
                                        const IStorageArray& storages) {
  for (const RefPtr<IStorage>& storage : storages) {
    const std::string type = storage->GetType();
    if (type != "W")
      throw Exception(Format(
          "%s is %s storage. %s operation can be performed only on working storage.",
          QuotedStr(storage->GetName()), StorageTypeToStr(type), QuotedStr(operation)));
  }
}

// ---------------------------------------------------------------------------
// The query's server operations

TTransaction::TQuery::TQuery(RefPtr<TTransaction> transaction, const IStorageArray& storages,
                             std::string_view table, std::string_view alias, bool checkSecurity)
    : orv::TQuery(RefPtr<ISession>(&transaction->Session()), storages, table, alias,
                  checkSecurity),
      transaction_(std::move(transaction)),
      current_(transaction_.get()) {}

// The base class is initialised first and reads the session from the parameter before it is moved
// from. current_ then reads the member transaction_, not the emptied parameter, so transaction_
// must stay declared ahead of it.
TTransaction::TQuery::TQuery(RefPtr<TTransaction> transaction, const IStorageArray& storages,
                             IDataClass* dataClass, std::string_view alias, bool checkSecurity)
    : orv::TQuery(RefPtr<ISession>(&transaction->Session()), storages, dataClass, alias,
                  checkSecurity),
      transaction_(std::move(transaction)),
      current_(transaction_.get()) {}

void TTransaction::TQuery::RunIn(ITransaction* transaction) {
  // As long as the query's own transaction is running, the argument is ignored and the query stays
  // in it.
  if (transaction_->InTransaction()) {
    current_ = RefPtr<ITransaction>(transaction_.get());
    return;
  }
  // A transaction that ended is never used again; another session's never.
  auto* given = dynamic_cast<TTransaction*>(transaction);
  const bool ours =
      given != nullptr && given->fSession.lock() == transaction_->fSession.lock();
  // Anything else, such as null or a transaction of another class, leaves current_ empty, and the
  // next request goes out without a transaction.
  current_ = ours ? RefPtr<ITransaction>(given) : RefPtr<ITransaction>();
}

// Sends the query as an object and posts at once. PostText sends it as text and leaves posting to
// the caller, which lets ReadSQLs add a key of its own.
void TTransaction::TQuery::PostSelect(TSessionExchange& exchange, bool many) {
  exchange.AddObject("select", static_cast<IQuery*>(this));
  exchange.Add("storage", TClientSession::GetStorageNames(Storages()));
  exchange.Add("selectMany", many);
  exchange.Post();
}

void TTransaction::TQuery::PostText(TSessionExchange& exchange, const char* key) {
  exchange.Add(key, ToString());
  exchange.Add("storage", TClientSession::GetStorageNames(Storages()));
}

bool TTransaction::TQuery::Exists() {
  TSessionExchange exchange(transaction_->Session().Connection(), kQueryExists, Current());
  PostSelect(exchange, false);
  // A reply without the key counts as false.
  return V2Bool(exchange.Result("exists", false));
}

RefPtr<IData> TTransaction::TQuery::ReadData() {
  TSessionExchange exchange(transaction_->Session().Connection(), kQuerySelect, Current());
  PostSelect(exchange, false);
  // A reply without a table reads as an empty table.
  return exchange.Table(0);
}

std::vector<RefPtr<IData>> TTransaction::TQuery::ReadDataMany() {
  TSessionExchange exchange(transaction_->Session().Connection(), kQuerySelect, Current());
  PostSelect(exchange, true);
  return exchange.Tables();
}

// Runs before the exchange is created, so a refused write sends nothing. Without a root data class
// the check of the right is skipped, but the storages are checked all the same.
void TTransaction::TQuery::CheckWrite(const char* right, const char* operation) {
  if (RefPtr<IDataClass> root = RootDataClass()) root->CheckRight(right, true);
  CheckWorkingStorages(operation, Storages());
}

void TTransaction::TQuery::InsertData() {
  // The right "c" goes with inserting, "w" with updating and "d" with deleting; the second text
  // only fills in the error message about storages.
  CheckWrite("c", "Insert");
  TSessionExchange exchange(transaction_->Session().Connection(), kQueryInsert, Current());
  PostText(exchange, "insert");
  exchange.Post();
}

void TTransaction::TQuery::UpdateData() {
  CheckWrite("w", "Update");
  TSessionExchange exchange(transaction_->Session().Connection(), kQueryUpdate, Current());
  PostText(exchange, "update");
  exchange.Post();
}

void TTransaction::TQuery::DeleteData() {
  CheckWrite("d", "Delete");
  TSessionExchange exchange(transaction_->Session().Connection(), kQueryDelete, Current());
  PostText(exchange, "delete");
  exchange.Post();
}

// Only asks for statements, so neither rights nor storage types are checked here. The select comes
// as a single text, the other three as lists.
TSQLs TTransaction::TQuery::ReadSQLs() {
  TSessionExchange exchange(transaction_->Session().Connection(), kQuerySQLs, Current());
  PostText(exchange, "sqls");
  exchange.Add("shortSqls", true);
  exchange.Post();
  TSQLs sqls;
  sqls.Select.SQL = V2Str(exchange.Result("sqls_select"));
  const auto statements = [&](std::string_view key) {
    std::vector<TSQL> list;
    // The texts are moved out of a temporary list that is dropped after the loop. The second
    // member of each TSQL stays empty.
    for (std::string& text : TVarUtils::VariantToStringArray(exchange.Result(key)))
      list.push_back(TSQL{std::move(text), {}});
    return list;
  };
  sqls.Insert = statements("sqls_inserts");
  sqls.Update = statements("sqls_updates");
  sqls.Delete = statements("sqls_deletes");
  return sqls;
}

// ---------------------------------------------------------------------------
// The schema's server operations

TTransaction::TSchema::TSchema(RefPtr<TTransaction> transaction, RefPtr<IStorage> storage,
                               RefPtr<IDataClass> dataClass)
    : orv::TSchema(RefPtr<ISession>(&transaction->Session()), std::move(storage),
                   std::move(dataClass)),
      transaction_(std::move(transaction)) {}

// Adds the names but does not post, since Write and DDL still have to add the schema text.
void TTransaction::TSchema::Prepare(TSessionExchange& exchange, const char* method) {
  exchange.Add("SCHSTORAGE", StorageNameOf(Storage().get(), method));
  exchange.Add("SCHCLS", ClassNameOf(DataClass().get(), method));
}

// Uses the schema's own transaction directly; unlike a query, a schema cannot be redirected to
// another one.
void TTransaction::TSchema::Read() {
  TSessionExchange exchange(transaction_->Session().Connection(), kSchemaRead, transaction_.get());
  Prepare(exchange, "SchemaRead");
  exchange.Post();
  // Read before the list is cleared, so a request that throws leaves the tables as they were. A
  // missing result counts as empty text.
  const std::string text = V2Str(exchange.Result("SCHDATA", Variant(std::string())));
  // The server reports every table there is: tables read before and gone
  // since must not stay in the list.
  TableList()->Clear();
  // Empty text is not parsed; the list simply stays empty.
  if (!text.empty()) LoadFromString(text);
}

void TTransaction::TSchema::Write() {
  TSessionExchange exchange(transaction_->Session().Connection(), kSchemaWrite,
                            transaction_.get());
  Prepare(exchange, "SchemaWrite");
  // The whole schema as held here is sent, and nothing is read back, so the local tables stay
  // unchanged.
  exchange.Add("SCHDATA", SaveToString());
  exchange.Post();
}

std::string TTransaction::TSchema::DDL() {
  TSessionExchange exchange(transaction_->Session().Connection(), kSchemaDDL, transaction_.get());
  Prepare(exchange, "SchemaDDL");
  exchange.Add("SCHDATA", SaveToString());
  exchange.Post();
  // The same key serves both ways: the request carries the saved schema in it, and the reply
  // carries the DDL text. A missing result gives an empty string.
  return V2Str(exchange.Result("SCHDATA", Variant(std::string())));
}

}  // namespace orv
