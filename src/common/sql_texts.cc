/*
 * Converts between statements with parameters and plain lists of their texts, in the same order;
 * only the SQL is copied out, and statements built from text get null parameter lists, so a round
 * trip loses parameters.
 */
#include "common/sql_texts.h"

#include <utility>

namespace orv {

void TSQLs::SetSelectSQL(std::string sql) { Select = TSQL{std::move(sql), nullptr, nullptr}; }

std::vector<std::string> TSQLs::Texts(const std::vector<TSQL>& statements) {
  std::vector<std::string> texts;
  texts.reserve(statements.size());
  for (const TSQL& statement : statements) texts.push_back(statement.SQL);
  return texts;
}

std::vector<TSQL> TSQLs::Statements(const std::vector<std::string>& sqls) {
  std::vector<TSQL> statements;
  statements.reserve(sqls.size());
  for (const std::string& sql : sqls) statements.push_back(TSQL{sql, nullptr, nullptr});
  return statements;
}

}  // namespace orv
