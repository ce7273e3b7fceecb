#pragma once
// The temporary result classes: data classes that exist only in one script
// context, made for the records of free SQL and of selects whose columns fit
// no existing class. Each gets a generated script module like any data
// class and a key in a process-wide registry; its script names carry the
// key ("__anonymous_10000"), so that a key freed by a class that is gone
// gives the next result class the same names.
//
// Life cycle: the class lives while its records list or any of its records
// holds it (and while its own script class does, through the class handle
// its module keeps). When the list goes the class is flagged unused; the
// next clean-up, or the next creation in the same context, retires its
// script classes, so the collector can let go of the class; its key is
// then free again. Clean-ups run at every 50th creation.
//
// All of it runs on the thread of the script context; the registry is
// locked all the same, because the last reference may go elsewhere.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "rtl/threading.h"

namespace orv {

class IData;
class IParameters;
class ITransaction;
class TSession;
class Tv8Context;

class TTemporaryDataClass : public TDataClass {
 public:
  // Creations between two clean-ups.
  static constexpr std::int32_t kCollectionInterval = 50;
  // The key of the first temporary class.
  static constexpr std::int32_t kFirstKey = 10000;

  // A new class record of the class of class records, registered under a
  // free key (else a new one); classes of the context flagged unused met on
  // the way leave the context. Counts the creation.
  TTemporaryDataClass(Tv8Context& context, TSession& session, IDataClass* classOfClasses);
  ~TTemporaryDataClass() override;

  std::int32_t Index() const { return _Index; }
  bool IsUnused() const { return _Unused; }
  void FlagAsUnused() { _Unused = true; }
  // Retires the class's record and list script classes in its context and
  // forgets where they were found; records already made keep theirs.
  void RemoveFromContext() noexcept;

  // Sets both names (database and script) of the class.
  void SetNames(const std::string& name, const std::string& jsName);
  // Records of the class are rows of values with no stored record behind
  // them (a distinct select's): their script class serialises them as
  // their values. Set before DefineInContext.
  void SetValueRows(bool valueRows) { _ValueRows = valueRows; }
  bool IsValueRows() const { return _ValueRows; }
  // Records of the class are rows of columns of several classes (a join):
  // they stand for no stored record of any of them.
  void SetJoinedRows(bool joinedRows) { _JoinedRows = joinedRows; }
  bool IsJoinedRows() const { return _JoinedRows; }
  // Records of the class are rows of a join of columns of one class other
  // than the query's own, a record of which they are not either.
  void SetOtherClassRows(bool otherClassRows) { _OtherClassRows = otherClassRows; }
  bool IsOtherClassRows() const { return _OtherClassRows; }
  // Records of the class are rows of a select under aliases (of fields, or
  // of the class): the server knows no class of their name, so what they
  // hold cannot be written back as a record of the class they were read from.
  void SetAliasedRows(bool aliasedRows) { _AliasedRows = aliasedRows; }
  bool IsAliasedRows() const { return _AliasedRows; }
  // Records of the class are the rows of free SQL or of a stored procedure:
  // the script call that read them ("executeSQL"), or empty. They stand for
  // no record of any class.
  void SetSqlRows(std::string_view call) { _SqlRows = call; }
  const std::string& SqlRows() const { return _SqlRows; }
  // Records of the class hold only the fields of these (database) names,
  // the columns a select asked for: their script class serialises them as
  // those fields' values by script name, and the script names in `hidden`
  // (of fields of the class it derives from that they do not hold under
  // those names) read undefined. Set before DefineInContext.
  void SetSelectedFields(std::vector<std::string> names, std::vector<std::string> hidden) {
    _SelectedFields = std::move(names);
    _HiddenMembers = std::move(hidden);
  }
  // Generates the class's script module and evaluates it, enclosed in a
  // block, in the context under the class folder and the script name.
  // Generator errors go to the session's error report; evaluation errors
  // raise. A script class of the same name left from an earlier class is
  // retired first.
  void DefineInContext(TSession& session);

  // ---- The registry (class-wide)
  static void RemoveUnusedFromContext(Tv8Context& context) noexcept;
  // Every class of the context leaves it; the session calls this when its
  // script context goes.
  static void RemoveAllFromContext(Tv8Context& context) noexcept;
  static TTemporaryDataClass* Get(std::int32_t key);
  // The class of the script name (exact letter case): the one whose module
  // is being evaluated first, then the registered ones in key order.
  static TTemporaryDataClass* Get(std::string_view scriptName);
  // The clean-up that precedes a creation: every kCollectionInterval-th
  // creation (the first included) collects garbage, retires the unused
  // classes of the context and collects again.
  static void CollectBeforeCreation(Tv8Context& context);
  // Creations so far in the process, and clean-ups run; the setter is for
  // tests.
  static std::int32_t CreatedCount();
  static void SetCreatedCount(std::int32_t count);
  static std::int32_t CollectionCount();

 private:
  Tv8Context* _Context;  // not owned; the class is bound to it and hears when it goes
  std::int32_t _Index = -1;
  bool _Unused = false;
  bool _ValueRows = false;
  bool _JoinedRows = false;
  bool _OtherClassRows = false;
  bool _AliasedRows = false;
  std::string _SqlRows;
  std::vector<std::string> _SelectedFields;  // empty: every field
  std::vector<std::string> _HiddenMembers;
  TThreadID _thread;
};

// The records list of a temporary class: flags its class unused when it
// goes.
class TTemporaryDataClassDataRecords : public TDataRecords {
 public:
  TTemporaryDataClassDataRecords(TSessionBase* ASession, IDataClass* ADataClass,
                                 bool ASearchArchive = false);
  ~TTemporaryDataClassDataRecords() override;
};

// The members a record of any class has: those of the native record class
// and the classes it derives from (each record's own properties among them,
// and "length" where the class reads by index), and those of the script
// record classes up to Object's prototype. A field under one of these names
// would hide it, or be hidden by it.
std::vector<std::string> RecordMembers(Tv8Context& context);

// The script names of the columns of a result table, in column order: each
// column's name with a lower-case first letter, any character that cannot
// stand in a name as "_", "_" before a leading digit, and "_2", "_3", ...
// (the lowest free) when the name is taken already, by a reserved name or
// an earlier column. Thousands of columns of one name are named in linear
// time: the names taken are hashed, and each base name remembers the
// suffix it got last (names are only ever added, so no lower suffix frees).
class TResultColumnNames {
 public:
  explicit TResultColumnNames(const std::vector<std::string>& reserved);
  // The name of the next column, taken from then on.
  std::string Take(std::string_view column);

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, std::int32_t> nextSuffix_;
};

// Free SQL for scripts: the logged-in user must hold "sql" (nothing is sent
// otherwise); the server's result table becomes the read-only records of a
// new temporary class "__anonymous_<key>", one field per column. A column
// named like a member of every record (owner, save, getField, ...) reads
// under a name of its own ("owner_2"), as a repeated column name does; "id"
// keeps its name. No table: null, and no class is made.
RefPtr<TDataRecords> ExecuteSQLRecords(Tv8Context& context, TSession& session,
                                       ITransaction* transaction, const IStorageArray& storages,
                                       const std::string& sql, IParameters* parameters,
                                       bool procedure);

}  // namespace orv
