#pragma once
// The current user's registry: a tree of keys holding named, typed values,
// kept in one SQLite database per user in the config folder
// ($XDG_CONFIG_HOME/Orvandel/registry.db), so that every process of the user
// sees a change as soon as it is written.
//
// Keys are "\"-separated paths from the top of the user's tree
// ("Software\Orvandel\orvandel.command\System"); leading, trailing and
// doubled "\" do not count. Key paths and value names compare without
// regard to ASCII letter case, as the registry's do. A key exists only
// through its values and those of its sub-keys: writing a value makes its key
// and every key above it, and a key without values anywhere below it is gone.
//
// Every call is one statement of its own (the database is in WAL mode with a
// busy timeout), names and data always travel as bound values, and one
// object may be used from several threads.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/exception.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orv {

// A registry operation failed: the database cannot be opened, a value has
// another type than the one asked for, data cannot be read or written.
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// The kinds of data a value holds (the numbers are the registry's own).
enum class TRegDataType : std::uint8_t { rdUnknown = 0, rdString = 1, rdBinary = 3 };

class TRegistry {
 public:
  // Nothing is opened until the first call that needs the database. An empty
  // file name means the user's database, DefaultFileName() at that moment.
  explicit TRegistry(std::string fileName = {});
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;
  ~TRegistry();

  // <config folder of the installed platform>/Orvandel/registry.db; raises
  // ERegistryException when the config folder is unknown.
  static std::string DefaultFileName();
  // "\a\\b\" -> "a\b".
  static std::string NormalizeKey(std::string_view key);

  // Whether the key itself holds at least one value.
  bool HasValues(std::string_view key);
  // The names of the key's own values (not of its sub-keys), sorted without
  // regard to case; empty for a key that does not exist.
  std::vector<std::string> ValueNames(std::string_view key);
  bool ValueExists(std::string_view key, std::string_view name);
  // rdUnknown when there is no such value.
  TRegDataType GetDataType(std::string_view key, std::string_view name);

  // Nothing when there is no such value. A value of another type raises
  // ERegistryException "Invalid data type for '<name>'"; a failed read
  // "Failed to get data for '<name>'".
  std::optional<std::string> ReadString(std::string_view key, std::string_view name);
  std::optional<std::string> ReadBinary(std::string_view key, std::string_view name);

  // Create or replace the value, making the key; a failed write raises
  // ERegistryException "Failed to set data for '<name>'".
  void WriteString(std::string_view key, std::string_view name, std::string_view text);
  void WriteBinary(std::string_view key, std::string_view name, std::string_view bytes);

  // Whether there was such a value.
  bool DeleteValue(std::string_view key, std::string_view name);
  // Deletes the key with all its values and sub-keys. The top of the tree
  // (an empty path) cannot be deleted.
  void DeleteKey(std::string_view key);

 private:
  class TStatement;
  enum TStatementId : int;

  // Opens the database on first use; called with lock_ held.
  sqlite3* Database();
  TStatement Prepare(TStatementId id);
  std::optional<std::string> Read(std::string_view key, std::string_view name,
                                  TRegDataType expected);
  void Write(std::string_view key, std::string_view name, TRegDataType type, std::string_view data);
  [[noreturn]] void Fail(std::string_view what);

  std::mutex lock_;
  std::string fileName_;
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

}  // namespace orv
