#include "common/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "rtl/debug_output.h"
#include "rtl/format.h"
#include "rtl/platform.h"

namespace orv {

namespace {

// How long a statement waits for another process's write to finish.
constexpr int kBusyTimeoutMs = 5000;
// The pause before a refused start of the database is tried again.
constexpr int kBusyRetryMs = 10;

// Key paths and value names compare like the registry's, without regard to
// ASCII case (NOCASE); the data column has no affinity, so text and bytes
// come back exactly as written.
// The table is made in an IMMEDIATE transaction: it takes the write lock
// before reading the schema, so two processes making a new database never
// meet as a reader each waiting to write (SQLite refuses one of them at
// once, without waiting, to break such a deadlock).
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS reg_values ("
    "  key TEXT NOT NULL COLLATE NOCASE,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY (key, name)"
    ") WITHOUT ROWID;"
    "COMMIT;";

// Turning a new database to WAL needs it to itself, and SQLite refuses
// that at once, without the busy wait, while another process opens the
// same new file; such a refusal is tried again until the busy time is up.
int MakeSchema(sqlite3* db) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    const int rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) return rc;
    // Past the deadline the caller reports this refusal and closes the database.
    if (std::chrono::steady_clock::now() >= deadline) return rc;
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_sleep(kBusyRetryMs);
  }
}

}  // namespace

enum TRegistry::TStatementId : int {
  kHasValues,
  kValueNames,
  kRead,
  kWrite,
  kDeleteValue,
  kDeleteKey,
  kStatementCount
};

namespace {

TRegDataType DataTypeOf(int code) {
  switch (code) {
    case static_cast<int>(TRegDataType::rdString):
      return TRegDataType::rdString;
    case static_cast<int>(TRegDataType::rdBinary):
      return TRegDataType::rdBinary;
    default:
      return TRegDataType::rdUnknown;
  }
}

}  // namespace

// A prepared statement in use: bound values go in as values, never as SQL
// text; the statement is reset for its next use when the object goes.
class TRegistry::TStatement {
 public:
  explicit TStatement(sqlite3_stmt* statement) : statement_(statement) {}
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  ~TStatement() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

  // The data pointer of a string_view may be null for an empty text, which
  // SQLite would take for NULL: bind through a pointer that never is.
  bool Text(int index, std::string_view text) {
    return sqlite3_bind_text64(statement_, index, text.empty() ? "" : text.data(), text.size(),
                               SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
  }
  bool Blob(int index, std::string_view bytes) {
    return sqlite3_bind_blob64(statement_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                               SQLITE_TRANSIENT) == SQLITE_OK;
  }
  bool Int(int index, int value) { return sqlite3_bind_int(statement_, index, value) == SQLITE_OK; }

  int Step() { return sqlite3_step(statement_); }

  int ColumnInt(int column) { return sqlite3_column_int(statement_, column); }
  std::string ColumnBytes(int column) {
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    if (data == nullptr || size <= 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }

 private:
  sqlite3_stmt* statement_;
};

TRegistry::TRegistry(std::string fileName) : fileName_(std::move(fileName)) {}

TRegistry::~TRegistry() {
  for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
  if (db_) sqlite3_close(db_);
}

std::string TRegistry::DefaultFileName() {
  const std::string config = Platform().ConfigDir();
  if (config.empty()) throw ERegistryException("The registry is not available: no config folder");
  return config + "/Orvandel/registry.db";
}

std::string TRegistry::NormalizeKey(std::string_view key) {
  std::string result;
  result.reserve(key.size());
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) {
      if (!result.empty()) result += '\\';
      result.append(key.substr(start, end - start));
    }
    start = end + 1;
  }
  return result;
}

sqlite3* TRegistry::Database() {
  if (db_) return db_;
  if (fileName_.empty()) fileName_ = DefaultFileName();

  std::error_code ignored;  // a folder that cannot be made shows in the open below
  std::filesystem::create_directories(std::filesystem::path(fileName_).parent_path(), ignored);
  // The database may hold keys and tokens: only its owner reads it. SQLite
  // gives its WAL and shared-memory files the same mode.
  const int fd = ::open(fileName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);

  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(fileName_.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    rc = MakeSchema(db);
  }
  if (rc != SQLITE_OK) {
    const std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw ERegistryException("Cannot open the registry database \"" + fileName_ + "\": " + reason);
  }
  db_ = db;
  statements_.assign(kStatementCount, nullptr);
  return db_;
}

TRegistry::TStatement TRegistry::Prepare(TStatementId id) {
  static constexpr const char* kStatementTexts[kStatementCount] = {
      // kHasValues
      "SELECT 1 FROM reg_values WHERE key = ?1 LIMIT 1",
      // kValueNames
      "SELECT name FROM reg_values WHERE key = ?1 ORDER BY name",
      // kRead
      "SELECT type, data FROM reg_values WHERE key = ?1 AND name = ?2",
      // kWrite
      ("INSERT INTO reg_values (key, name, type, data) VALUES (?1, ?2, ?3, ?4) "
       "ON CONFLICT (key, name) DO UPDATE SET type = excluded.type, data = excluded.data"),
      // kDeleteValue
      "DELETE FROM reg_values WHERE key = ?1 AND name = ?2",
      // kDeleteKey: the key itself and every key whose path begins with the
      // key's path and "\": the range "<key>\" up to "<key>]", because "]"
      // follows "\" and no other character folds into that range.
      "DELETE FROM reg_values WHERE key = ?1 OR (key >= ?2 AND key < ?3)",
  };
  sqlite3* db = Database();
  sqlite3_stmt*& statement = statements_[id];
  if (statement == nullptr &&
      sqlite3_prepare_v3(db, kStatementTexts[id], -1, SQLITE_PREPARE_PERSISTENT, &statement,
                         nullptr) != SQLITE_OK) {
    statement = nullptr;
    Fail("Cannot prepare a registry statement");
  }
  return TStatement(statement);
}

void TRegistry::Fail(std::string_view what) {
  // The message is the registry's own; the database's reason goes to the
  // debug output, for whoever investigates.
  if (db_) OutputDebugString(std::string(what) + ": " + sqlite3_errmsg(db_));
  throw ERegistryException(std::string(what));
}

bool TRegistry::HasValues(std::string_view key) {
  std::lock_guard guard(lock_);
  const std::string path = NormalizeKey(key);
  TStatement statement = Prepare(kHasValues);
  if (!statement.Text(1, path)) Fail(Format("Failed to get data for '%s'", {path}));
  const int rc = statement.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(Format("Failed to get data for '%s'", {path}));
  return rc == SQLITE_ROW;
}

std::vector<std::string> TRegistry::ValueNames(std::string_view key) {
  std::lock_guard guard(lock_);
  const std::string path = NormalizeKey(key);
  TStatement statement = Prepare(kValueNames);
  if (!statement.Text(1, path)) Fail(Format("Failed to get data for '%s'", {path}));
  std::vector<std::string> names;
  for (;;) {
    const int rc = statement.Step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Fail(Format("Failed to get data for '%s'", {path}));
    names.push_back(statement.ColumnBytes(0));
  }
  return names;
}

bool TRegistry::ValueExists(std::string_view key, std::string_view name) {
  return GetDataType(key, name) != TRegDataType::rdUnknown;
}

TRegDataType TRegistry::GetDataType(std::string_view key, std::string_view name) {
  std::lock_guard guard(lock_);
  TStatement statement = Prepare(kRead);
  if (!statement.Text(1, NormalizeKey(key)) || !statement.Text(2, name)) {
    Fail(Format("Failed to get data for '%s'", {name}));
  }
  const int rc = statement.Step();
  if (rc == SQLITE_DONE) return TRegDataType::rdUnknown;
  if (rc != SQLITE_ROW) Fail(Format("Failed to get data for '%s'", {name}));
  const TRegDataType type = DataTypeOf(statement.ColumnInt(0));
  // A row of a type this program never writes still is a value.
  return type == TRegDataType::rdUnknown ? TRegDataType::rdBinary : type;
}

std::optional<std::string> TRegistry::Read(std::string_view key, std::string_view name,
                                           TRegDataType expected) {
  std::lock_guard guard(lock_);
  TStatement statement = Prepare(kRead);
  if (!statement.Text(1, NormalizeKey(key)) || !statement.Text(2, name)) {
    Fail(Format("Failed to get data for '%s'", {name}));
  }
  const int rc = statement.Step();
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) Fail(Format("Failed to get data for '%s'", {name}));
  if (DataTypeOf(statement.ColumnInt(0)) != expected) {
    throw ERegistryException(Format("Invalid data type for '%s'", {name}));
  }
  return statement.ColumnBytes(1);
}

std::optional<std::string> TRegistry::ReadString(std::string_view key, std::string_view name) {
  return Read(key, name, TRegDataType::rdString);
}

std::optional<std::string> TRegistry::ReadBinary(std::string_view key, std::string_view name) {
  return Read(key, name, TRegDataType::rdBinary);
}

void TRegistry::Write(std::string_view key, std::string_view name, TRegDataType type,
                      std::string_view data) {
  std::lock_guard guard(lock_);
  TStatement statement = Prepare(kWrite);
  const bool bound =
      statement.Text(1, NormalizeKey(key)) && statement.Text(2, name) &&
      statement.Int(3, static_cast<int>(type)) &&
      (type == TRegDataType::rdString ? statement.Text(4, data) : statement.Blob(4, data));
  if (!bound || statement.Step() != SQLITE_DONE) {
    Fail(Format("Failed to set data for '%s'", {name}));
  }
}

void TRegistry::WriteString(std::string_view key, std::string_view name, std::string_view text) {
  Write(key, name, TRegDataType::rdString, text);
}

void TRegistry::WriteBinary(std::string_view key, std::string_view name, std::string_view bytes) {
  Write(key, name, TRegDataType::rdBinary, bytes);
}

bool TRegistry::DeleteValue(std::string_view key, std::string_view name) {
  std::lock_guard guard(lock_);
  TStatement statement = Prepare(kDeleteValue);
  if (!statement.Text(1, NormalizeKey(key)) || !statement.Text(2, name) ||
      statement.Step() != SQLITE_DONE) {
    Fail(Format("Failed to delete value '%s'", {name}));
  }
  return sqlite3_changes(db_) > 0;
}

void TRegistry::DeleteKey(std::string_view key) {
  const std::string path = NormalizeKey(key);
  if (path.empty()) throw ERegistryException("The top of the registry cannot be deleted");
  std::lock_guard guard(lock_);
  TStatement statement = Prepare(kDeleteKey);
  if (!statement.Text(1, path) || !statement.Text(2, path + "\\") ||
      !statement.Text(3, path + "]") || statement.Step() != SQLITE_DONE) {
    Fail(Format("Failed to delete key '%s'", {path}));
  }
}

}  // namespace orv
