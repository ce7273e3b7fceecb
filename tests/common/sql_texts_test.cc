/*
 * Checks that assigning plain SQL text through the TSQLs setters replaces whole statements,
 * including the parameter objects attached to them, and that the getters return just the texts in
 * order.
 */
#include "common/sql_texts.h"

#include <gtest/gtest.h>

#include "common/interfaced_object.h"

namespace orv {
namespace {

// Stands in for a parameter list: all TSQL needs is a counted object.
class TFakeParams : public TInterfacedObject {};

TEST(SQLTexts, WritingSelectDropsItsParameters) {
  TSQLs sqls;
  // Both parameter slots start filled, so the null checks below prove that the setter cleared
  // them.
  sqls.Select = TSQL{"select 1", New<TFakeParams>(), New<TFakeParams>()};
  sqls.SetSelectSQL("select 2");
  EXPECT_EQ(sqls.SelectSQL(), "select 2");
  EXPECT_FALSE(sqls.Select.Params);
  EXPECT_FALSE(sqls.Select.AdditionalParams);
}

TEST(SQLTexts, ListsOfTextsReplaceTheStatements) {
  TSQLs sqls;
  // One old statement against two new texts shows that the list is replaced, neither extended nor
  // matched up by index.
  sqls.Insert.push_back(TSQL{"old", New<TFakeParams>(), nullptr});
  sqls.SetInsertSQLs({"insert a", "insert b"});
  ASSERT_EQ(sqls.Insert.size(), 2u);
  EXPECT_FALSE(sqls.Insert[0].Params);
  EXPECT_EQ(sqls.InsertSQLs(), (std::vector<std::string>{"insert a", "insert b"}));

  sqls.SetUpdateSQLs({"update"});
  sqls.SetDeleteSQLs({"delete 1", "delete 2", "delete 3"});
  EXPECT_EQ(sqls.UpdateSQLs(), (std::vector<std::string>{"update"}));
  EXPECT_EQ(sqls.DeleteSQLs().size(), 3u);

  // An empty list removes the statements.
  sqls.SetInsertSQLs({});
  EXPECT_TRUE(sqls.Insert.empty());
  EXPECT_TRUE(sqls.InsertSQLs().empty());
}

}  // namespace
}  // namespace orv
