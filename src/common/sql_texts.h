#pragma once
// The SQL statements the server generates for a query: one select and lists
// of insert, update and delete statements, each with its parameters.
#include <string>
#include <vector>

#include "rtl/object.h"

namespace orv {

// One statement. The parameter lists are the query layer's IParameters,
// held here through their counted base; null when not given.
struct TSQL {
  std::string SQL;
  RefPtr<IInterface> Params;
  RefPtr<IInterface> AdditionalParams;
};

struct TSQLs {
  TSQL Select;
  std::vector<TSQL> Insert;
  std::vector<TSQL> Update;
  std::vector<TSQL> Delete;

  // Text views. Writing the select text drops its parameters; writing a list
  // of texts replaces the statements by one per text, without parameters.
  const std::string& SelectSQL() const { return Select.SQL; }
  void SetSelectSQL(std::string sql);
  std::vector<std::string> InsertSQLs() const { return Texts(Insert); }
  void SetInsertSQLs(const std::vector<std::string>& sqls) { Insert = Statements(sqls); }
  std::vector<std::string> UpdateSQLs() const { return Texts(Update); }
  void SetUpdateSQLs(const std::vector<std::string>& sqls) { Update = Statements(sqls); }
  std::vector<std::string> DeleteSQLs() const { return Texts(Delete); }
  void SetDeleteSQLs(const std::vector<std::string>& sqls) { Delete = Statements(sqls); }

 private:
  static std::vector<std::string> Texts(const std::vector<TSQL>& statements);
  static std::vector<TSQL> Statements(const std::vector<std::string>& sqls);
};

}  // namespace orv
