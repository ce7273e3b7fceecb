// Records, record locks, the two SQL operations and application runs. Each
// operation is one exchange with the request lock and reconnect-and-retry;
// a data class travels as its name, a storage as its name.
#include "common/data/attributes.h"
#include "common/data/condition.h"
#include "common/data/sorting.h"
#include "common/lock_infos.h"
#include "common/variant_utils.h"
#include "communication/session_exchange.h"
#include "communication/session_socket.h"

namespace orv {
namespace {

// Turns calls on records, locks, SQL and application runs into requests to the server. Each method
// creates a TSessionExchange with one of the operation codes below, adds its arguments under fixed
// keys, posts, and only then reads tables or results from the reply. The codes and key names are
// the contract with the server, so neither can change on this side alone. Record and SQL
// operations hand their transaction to the exchange; lock operations and application runs have
// none. Locks, SQL parameters and application output are written back into objects the caller
// owns, after the post has returned.
constexpr std::int32_t kRecordAdd = 100;
constexpr std::int32_t kRecordEdit = 101;
constexpr std::int32_t kRecordsRead = 109;
constexpr std::int32_t kRecordDelete = 110;
constexpr std::int32_t kRecordReplace = 115;
constexpr std::int32_t kRecordMarkRead = 116;
constexpr std::int32_t kRecordsLock = 117;
constexpr std::int32_t kRecordsUnlock = 118;
constexpr std::int32_t kRecordFinalize = 119;
constexpr std::int32_t kRecordGet = 121;
constexpr std::int32_t kRunSQL = 136;
constexpr std::int32_t kRunProcedure = 137;
constexpr std::int32_t kAppRun = 10051;
constexpr std::int32_t kResetAppRunners = 10053;

// The date-times that stand for "no date": the null date, the empty date of
// the record model and 1001-01-01.
bool IsNoAccessDate(TDateTime date) {
  // The comparison is exact, which works because all three values are whole numbers that a double
  // holds precisely. A time part makes the date count as real: 0.0 is "no date", but 0.5, noon on
  // the same day, is not.
  return date.fValue == 0.0 || date.fValue == -700000.0 || date.fValue == -328351.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading records

RefPtr<IData> TClientSession::RecordRead(ITransaction* ATransaction, IStorage* AStorage,
                                         const std::string& AID) {
  // The three RecordRead overloads share one operation code and differ only in the keys they send.
  // This one names a storage and no class, so the ID is looked up by storage alone.
  TSessionExchange exchange(*fSocketConnection, kRecordGet, ATransaction);
  exchange.Add("storage", StorageNameOf(AStorage, "RecordRead"));
  exchange.Add("ID", AID);
  exchange.Post();
  return exchange.Table();
}

RefPtr<IData> TClientSession::RecordRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                         IStorage* AStorage, const std::string& AID) {
  TSessionExchange exchange(*fSocketConnection, kRecordGet, ATransaction);
  // The method name goes along with the class for use in error reporting. The names are resolved
  // before Post, so an exception here means nothing was sent.
  exchange.Add("CLS", ClassNameOf(ADataClass, "RecordRead"));
  exchange.Add("storage", StorageNameOf(AStorage, "RecordRead"));
  exchange.Add("ID", AID);
  exchange.Post();
  return exchange.Table();
}

RefPtr<IData> TClientSession::RecordRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                         bool ASearchArchive, const std::string& AID) {
  // Sends no storage key; the class and the archive flag take its place.
  TSessionExchange exchange(*fSocketConnection, kRecordGet, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "RecordRead"));
  exchange.Add("includeArchive", ASearchArchive);
  exchange.Add("ID", AID);
  exchange.Post();
  return exchange.Table();
}

IDataArray TClientSession::RecordsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                       IStorage* AStorage, bool ASearchArchive,
                                       ICondition* ACondition, ISorting* ASorting,
                                       std::int32_t AMaxRecordCount, bool ACheckSecurity) {
  // Optional arguments are left out of the request instead of being sent as empty values, so the
  // server sees a missing key where the caller gave nothing.
  TSessionExchange exchange(*fSocketConnection, kRecordsRead, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "RecordsRead"));
  // Unlike in RecordRead, the storage may be null here. The pointer is tested directly and the key
  // is then omitted.
  if (AStorage) exchange.Add("storage", AStorage->GetName());
  exchange.Add("includeArchive", ASearchArchive);
  // Zero and negative counts mean that no limit is sent: 500 adds maxRecordsCount=500, while 0 and
  // -1 add nothing.
  if (AMaxRecordCount > 0) exchange.Add("maxRecordsCount", AMaxRecordCount);
  if (ACondition) exchange.AddObject("condition", ACondition);
  if (ASorting) exchange.AddObject("sort", ASorting);
  exchange.Add("security", ACheckSecurity);
  exchange.Post();
  // Returns an array of tables, where RecordRead returns a single one, so callers must be ready to
  // go through several.
  return exchange.Tables();
}

// ---------------------------------------------------------------------------
// Changing records

void TClientSession::RecordAdd(ITransaction* ATransaction, IDataClass* ADataClass,
                               const std::string& AID, IParameters* AAttributes,
                               ILogAttributes* AChangeLog) {
  TSessionExchange exchange(*fSocketConnection, kRecordAdd, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "RecordAdd"));
  exchange.Add("ID", AID);
  exchange.AddObject("fields", AAttributes);
  // The change log is optional, and a null one leaves out changedFields. The field values
  // themselves are sent in either case.
  if (AChangeLog) exchange.AddObject("changedFields", AChangeLog);
  exchange.Post();
}

void TClientSession::RecordEdit(ITransaction* ATransaction, IDataClass* ADataClass,
                                const std::string& AID, IParameters* AAttributes,
                                bool AUnlockRecord, ILogAttributes* AChangeLog) {
  TSessionExchange exchange(*fSocketConnection, kRecordEdit, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "RecordEdit"));
  exchange.Add("ID", AID);
  // The unlock wish travels in the same request as the edit, so a caller that sets it needs no
  // separate RecordsUnlock round trip. The flag is sent even when false.
  exchange.Add("unlock", AUnlockRecord);
  exchange.AddObject("fields", AAttributes);
  if (AChangeLog) exchange.AddObject("changedFields", AChangeLog);
  exchange.Post();
}

void TClientSession::RecordDelete(ITransaction* ATransaction, IDataClass* ADataClass,
                                  const std::string& AID, bool AUnlockRecord,
                                  ILogAttributes* AChangeLog) {
  TSessionExchange exchange(*fSocketConnection, kRecordDelete, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "RecordDelete"));
  exchange.Add("ID", AID);
  // Works as in RecordEdit: deleting and releasing the lock are asked for in one request.
  exchange.Add("unlock", AUnlockRecord);
  if (AChangeLog) exchange.AddObject("changedFields", AChangeLog);
  exchange.Post();
}

void TClientSession::RecordReplace(ITransaction* ATransaction, IDataClass* ADataClass,
                                   const std::string& AID, const std::string& ANewID,
                                   bool ATakeOverDetails) {
  TSessionExchange exchange(*fSocketConnection, kRecordReplace, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "RecordReplace"));
  // The existing record goes under ID and its replacement under NEW_ID. Both are plain strings, so
  // exchanging them would compile and reverse the replacement.
  exchange.Add("ID", AID);
  exchange.Add("NEW_ID", ANewID);
  exchange.Add("takeoverDetails", ATakeOverDetails);
  exchange.Post();
}

void TClientSession::RecordMarkAsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                      const std::string& AID, TDateTime AAccessDate) {
  TSessionExchange exchange(*fSocketConnection, kRecordMarkRead, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "RecordMarkAsRead"));
  exchange.Add("ID", AID);
  // A placeholder date is never sent as if it were a real access time. For 0.0, -700000 or -328351
  // the ACSDAT key is absent and the request holds only class and ID.
  if (!IsNoAccessDate(AAccessDate)) exchange.Add("ACSDAT", AAccessDate);
  exchange.Post();
}

void TClientSession::RecordFinalize(ITransaction* ATransaction, IDataClass* ADataClass,
                                    const std::string& AID) {
  TSessionExchange exchange(*fSocketConnection, kRecordFinalize, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "RecordFinalize"));
  exchange.Add("ID", AID);
  exchange.Post();
}

// ---------------------------------------------------------------------------
// Record locks

namespace {

// After a lock or unlock: the caller's list holds exactly the entries the
// server sent back, or nothing. The answer key is read first, so a reply
// without it leaves the list as it was.
bool TakeLocks(TSessionExchange& exchange, const char* answerKey, IRecordLockInfos* locks) {
  const bool answer = V2Bool(exchange.Result(answerKey));
  // The list is emptied whether the answer was true or false. If the caller passed three entries
  // and the reply carries one, the list ends with that one; if the reply has no "locks", it ends
  // empty. A caller that still needs its original entries must copy them first.
  locks->Clear();
  if (exchange.HasResult("locks")) locks->FromString(V2Str(exchange.Result("locks")));
  return answer;
}

// Called before the exchange is created, so a null list is refused before any lock could change on
// the server. TakeLocks relies on this, as it uses the pointer without a test.
void RequireLocks(IRecordLockInfos* locks, const char* method) {
  if (locks == nullptr)
    throw EClientError("TClientSession", method, -1, TErrorSeverity::esError, "No lock list given");
}

}  // namespace

bool TClientSession::RecordsLock(IRecordLockInfos* ALockInfos) {
  RequireLocks(ALockInfos, "RecordsLock");
  TSessionExchange exchange(*fSocketConnection, kRecordsLock);
  // The list serves as input and output: its entries are sent here and replaced from the reply by
  // TakeLocks.
  exchange.AddObject("locks", ALockInfos);
  exchange.Post();
  return TakeLocks(exchange, "locked", ALockInfos);
}

bool TClientSession::RecordsUnlock(bool AForce, IRecordLockInfos* ALockInfos) {
  RequireLocks(ALockInfos, "RecordsUnlock");
  TSessionExchange exchange(*fSocketConnection, kRecordsUnlock);
  // The key is present only when force is wanted. An ordinary unlock is recognised by its absence,
  // not by a false value.
  if (AForce) exchange.Add("force", true);
  exchange.AddObject("locks", ALockInfos);
  exchange.Post();
  return TakeLocks(exchange, "unlocked", ALockInfos);
}

// ---------------------------------------------------------------------------
// SQL

namespace {

// Common path of ExecuteSQL and ExecuteSQLProcedure, which differ only in the operation code. The
// result may be an empty RefPtr, so callers must test it before reading rows.
RefPtr<IData> RunSQL(TSocketClientConnection& connection, std::int32_t code,
                     ITransaction* transaction, const IStorageArray& storages,
                     const std::string& sql, IParameters* params) {
  TSessionExchange exchange(connection, code, transaction);
  exchange.Add("storage", TClientSession::GetStorageNames(storages));
  exchange.Add("sql", sql);
  // Null params are allowed: nothing is sent, and any parameters in the reply are then ignored as
  // well.
  if (params) exchange.AddObject("params", params);
  exchange.Post();
  // Output parameters of the statement come back into the caller's list.
  if (params && exchange.HasResult("params")) params->FromString(V2Str(exchange.Result("params")));
  // A statement that gives no rows' table (an update, a procedure without
  // result set) answers without attachment: no table.
  if (exchange.AttachmentCount() == 0) return {};
  return exchange.Table();
}

}  // namespace

RefPtr<IData> TClientSession::ExecuteSQL(ITransaction* ATransaction, const IStorageArray& AStorages,
                                         const std::string& ASQL, IParameters* ASQLParams) {
  return RunSQL(*fSocketConnection, kRunSQL, ATransaction, AStorages, ASQL, ASQLParams);
}

RefPtr<IData> TClientSession::ExecuteSQLProcedure(ITransaction* ATransaction,
                                                  const IStorageArray& AStorages,
                                                  const std::string& ASQLProc,
                                                  IParameters* ASQLParams) {
  // The procedure text travels under the same "sql" key as a statement; only the code tells the
  // server which kind it is.
  return RunSQL(*fSocketConnection, kRunProcedure, ATransaction, AStorages, ASQLProc, ASQLParams);
}

// ---------------------------------------------------------------------------
// Application runs

// The language list has no key of its own: no server reads one.
void TClientSession::AppRun(const std::string& AAppID, const std::string& AAppName,
                            const std::string& AArgs, const std::string& /*ALangs*/, bool AWait,
                            std::string* AResult, std::string* AMeta) {
  TSessionExchange exchange(*fSocketConnection, kAppRun);
  exchange.Add("ID", AAppID);
  exchange.Add("NAME", AAppName);
  exchange.Add("args", AArgs);
  exchange.Add("wait", AWait);
  // These two flags tell the server which outputs the caller wants, derived from whether a target
  // pointer was given. Passing null therefore also skips the matching read after the post.
  exchange.Add("result", AResult != nullptr);
  exchange.Add("meta", AMeta != nullptr);
  exchange.Post();
  // The empty string stands in when the reply has no such key, so the target is always overwritten
  // once the post succeeds. An empty result can thus mean "none sent" as well as "empty output".
  if (AResult) *AResult = V2Str(exchange.Result("result", std::string()));
  if (AMeta) *AMeta = V2Str(exchange.Result("meta", std::string()));
}

void TClientSession::ResetAppRunners() {
  TSessionExchange exchange(*fSocketConnection, kResetAppRunners);
  exchange.Post();
}

}  // namespace orv
