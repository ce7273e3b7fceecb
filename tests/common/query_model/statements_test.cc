// The serialized form of queries: one golden text per statement kind, built
// by the building operations and read back to the same text, and the edge
// cases of the form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

#include "common/query_model/recording_query.h"
#include "rtl/date_time.h"
#include "rtl/zone_guard.h"

namespace orv::test {
namespace {

using F = TConditionValue::Flag;

// The dates in this file are offsets from this day, and the select test sets the clock to it, so
// the golden texts do not change with the day the tests run. The statement tests build a query
// from such fixed values, let a recording step capture its text, and hand that text to
// ExpectGolden.
constexpr double kClockDay = 46096;  // 2026-03-15

Variant Date(double days) { return Variant(TDateTime(days)); }

// Array bounds are inclusive: 0 to 2 gives three elements.
Variant InArray() {
  Variant a = Variant::Array(varVariant, 0, 2);
  a.PutElement(0, "A");
  a.PutElement(1, "B");
  a.PutElement(2, "C");
  return a;
}

// The two bounds of a period: 46096 - 7 = 46089 is 2026-03-08, and 46096 + 1 = 46097 is
// 2026-03-16.
Variant Range() {
  Variant a = Variant::Array(varVariant, 0, 1);
  a.PutElement(0, Date(kClockDay - 7));
  a.PutElement(1, Date(kClockDay + 1));
  return a;
}

Variant Bytes() {
  // The span below only points at these bytes; being static, they outlive the call.
  static const std::uint8_t bytes[] = {0x00, 0x7F, 0xFF};
  return Variant::Bytes(std::span<const std::uint8_t>(bytes));
}

// Writes the golden when ORV_WRITE_GOLDENS is set; compares otherwise, and
// reads the text back into a new query to the same text.
void ExpectGolden(const std::string& name, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the comparison below, which runs
  // in both modes, reads a finished file. ReadFixture strips the line break added here.
  if (std::getenv("ORV_WRITE_GOLDENS")) std::ofstream(FixturePath(name)) << text << "\n";
  EXPECT_EQ(text, ReadFixture(name));
  RefPtr<TQuery> read = New<TQuery>();
  read->FromString(text, {});
  EXPECT_EQ(read->ToString(), text);
}

// Runs in universal time and puts the old time zone back: a relative date
// operator's bounds are the universal times of local midnights, which the
// golden gives for UTC.
TEST(QueryStatements, SelectWithJoinsBracketsExistsGroupOrderHaving) {
  const ZoneGuard zone("UTC");
  // Noon of the fixed day, 46096.5, stands in for the current time that coToday depends on. It has
  // to be set before SelectDistinct, where the text is made.
  TConditionClockScope clock(TDateTime(kClockDay + 0.5));
  RefPtr<TRecordingQuery> sub = TableQuery("ORDERS", "o", true);
  // F::Field makes "t.ID" a column instead of a string value, which ties the sub-query to table t
  // of the enclosing query.
  sub->Where("o.CUSTOMER", coEqual, "t.ID", {F::Field});

  RefPtr<TRecordingQuery> q = TableQuery("CUSTOMER", "t", false);
  // Order matters in this chain. On and AndOn extend the latest Join, and a bare And or OrNot sets
  // the link for the next condition or bracket. Two brackets are open at the VIP condition, so two
  // CloseBracket calls must come before the exists condition, which would otherwise land inside
  // the CITY bracket.
  q->Join("ADDRESS", "a", "inner join")
      ->On("t.ID", "a.CUSTOMER")
      ->Join("COUNTRY", "c", "left outer join")
      ->On("a.COUNTRY", "c.ID")
      ->AndOn("c.ACTIVE", "'Y'")
      ->Not("t.NAME", coLike, "Sm%", {F::CaseInsensitive})
      ->And("t.BALANCE", coGreaterThan, 2.5, {})
      ->And()
      ->OpenBracket("a.CITY", coIn, InArray(), {})
      ->Or("a.ZIP", coStartsWith, "10", {})
      ->OrNot()
      ->OpenBracket()
      ->Where("t.CREATED", coToday, Variant(), {})
      ->AndNot("t.VIP", coEqual, true, {})
      ->CloseBracket()
      ->CloseBracket()
      ->And()
      ->WhereExists(sub.get())
      ->GroupBy("t.KIND")
      ->OrderBy("t.NAME", "asc")
      ->OrderBy("t.ID", "desc")
      ->Having("COUNT(*)", coGreaterThan, std::int64_t{1}, {})
      ->Limit(10)
      ->Offset(20);
  q->SelectDistinct(std::vector<std::string>{"t.NAME AS Name", "t.KIND", "c.LABEL as Country"});
  // Stops the test if the step did not run, since texts.at(0) would throw on an empty list.
  ASSERT_EQ(q->calls["ReadDataMany"], 1);
  ExpectGolden("select.json", q->texts.at(0));
}

TEST(QueryStatements, InsertWithValuesOfEveryKind) {
  RefPtr<TRecordingQuery> q = TableQuery("CUSTOMER", "", true);
  // COUNT64 is 2^53 + 1, which a double cannot hold: it would turn into 9007199254740992. BORN has
  // a time part, 0.25 of a day, so 06:00.
  const std::vector<TParameterRec> values = {
      {"NAME", "Smith \"Jr\""},
      {"COUNT64", std::int64_t{9007199254740993}},
      {"RATE", 2.5},
      {"VIP", true},
      {"BORN", Date(kClockDay + 0.25)},
      {"PHOTO", Bytes()},
      {"PERIOD", Range()},
      {"TAGS", InArray()},
  };
  q->Insert(values);
  ASSERT_EQ(q->calls["InsertData"], 1);
  ExpectGolden("insert.json", q->texts.at(0));
}

TEST(QueryStatements, UpdateWithWhere) {
  RefPtr<TRecordingQuery> q = TableQuery("CUSTOMER", "t", true);
  // The conditions must be in place before Update, because the text is recorded while that call
  // runs.
  q->Where("t.ID", coEqual, "0A1B", {})->Or("t.BORN", coBetween, Range(), {});
  q->Update(std::vector<TParameterRec>{{"NAME", "Jones"}, {"RATE", 0.0}});
  ASSERT_EQ(q->calls["UpdateData"], 1);
  ExpectGolden("update.json", q->texts.at(0));
}

TEST(QueryStatements, DeleteOfAJoinedTableQuery) {
  RefPtr<TRecordingQuery> q = TableQuery("CUSTOMER", "t", true);
  q->Join("NOTE", "n", "inner join")->On("t.ID", "n.OWNER");
  q->Where("t.NAME", coIsNull, Variant(), {});
  q->Delete();
  ASSERT_EQ(q->calls["DeleteData"], 1);
  ExpectGolden("delete.json", q->texts.at(0));
}

// ---------------------------------------------------------------------------
// Edge cases of the form

TEST(QueryText, EmptyQueriesAndSecurity) {
  RefPtr<TQuery> q = New<TQuery>();
  EXPECT_EQ(q->ToString(), R"({"security":true})");
  q->Security(false);
  EXPECT_EQ(q->ToString(), "{}");

  RefPtr<TQuery> read = New<TQuery>();
  read->FromString("{}", {});
  // A new query starts with security on, yet a text without the key turns it off: reading sets the
  // flag instead of keeping the old one.
  EXPECT_FALSE(read->Security());
  read->FromString(R"({"security":true})", {});
  EXPECT_TRUE(read->Security());
}

TEST(QueryText, AliasTravelsOnlyWhenItDiffersFromTheName) {
  RefPtr<TQuery> q = New<TQuery>();
  q->Security(false);
  // The alias is compared with the name case by case: "Name" for Name is left out, "name" for Name
  // is written.
  q->PrepareSelect(std::vector<std::string>{"Name AS Name", "Name AS name"});
  EXPECT_EQ(q->ToString(), R"({"fields":[{"name":"Name"},{"name":"Name","alias":"name"}]})");
}

TEST(QueryText, EqualHasNoConditionKeyAndReadsBackAsEqual) {
  RefPtr<TQuery> q = New<TQuery>();
  q->Security(false);
  q->Where("A", coEqual, 1, {})->And()->Where("B", coNotEqual, 2, {});
  const std::string text = q->ToString();
  EXPECT_EQ(text,
            R"({"where":[{"field":"A","value":1},)"
            R"({"bind":"and","field":"B","condition":"not equal","value":2}]})");
  RefPtr<TQuery> read = New<TQuery>();
  read->FromString(text, {});
  EXPECT_EQ(read->WhereRoot()->Item(0)->Condition(), coEqual);
  EXPECT_EQ(read->WhereRoot()->Item(1)->Condition(), coNotEqual);
}

TEST(QueryText, HavingIsAlwaysAnObjectAndBracketsCarryItems) {
  RefPtr<TQuery> q = New<TQuery>();
  q->Security(false);
  q->Having("SUM(X)", coLessThan, 5, {});
  // The bracket is still open when the text is made, and its item is written all the same. In the
  // text "where" precedes "having", although Having was called first.
  q->OpenBracket("A", coEqual, 1, {});
  EXPECT_EQ(q->ToString(),
            R"js({"where":[{"items":[{"field":"A","value":1}]}],)js"
            R"js("having":{"items":[{"field":"SUM(X)","condition":"less than","value":5}]}})js");
}

TEST(QueryText, ReadingHasExistsWithAndWithoutSecurity) {
  const std::string withSecurity =
      R"({"where":[{"hasExists":true,"exists":{"from":[{"table":"S"}],"security":true}}]})";
  const std::string withoutSecurity =
      R"({"where":[{"hasExists":true,"exists":{"from":[{"table":"S"}]}}],"security":true})";
  RefPtr<TQuery> a = New<TQuery>();
  a->FromString(withSecurity, {});
  TQuery* subA = a->WhereRoot()->Item(0)->ExistsQuery();
  ASSERT_NE(subA, nullptr);
  EXPECT_TRUE(subA->Security());
  // Each query has its own flag: the sub-query's setting does not spread to the enclosing query.
  EXPECT_FALSE(a->Security());
  EXPECT_EQ(subA->ParentQuery(), a.get());
  EXPECT_EQ(subA->FromList()->Get(0)->fTable, "S");
  EXPECT_EQ(a->ToString(), withSecurity);

  // A sub-query written without "security" had it off: reading keeps it off,
  // whatever the enclosing query has.
  RefPtr<TQuery> b = New<TQuery>();
  b->FromString(withoutSecurity, {});
  TQuery* subB = b->WhereRoot()->Item(0)->ExistsQuery();
  ASSERT_NE(subB, nullptr);
  EXPECT_FALSE(subB->Security());
  EXPECT_TRUE(b->Security());
  EXPECT_EQ(b->ToString(), withoutSecurity);
}

TEST(QueryText, ReadingIntoABuiltQueryStartsBuildingAfresh) {
  RefPtr<TRecordingQuery> q = TableQuery("T", "t");
  // The bracket stays open here; if reading did not reset that state, condition B below would go
  // into it.
  q->Join("U", "u", "inner join")->OpenBracket("t.A", coEqual, 1, {});
  // The open bracket goes with the where list it was in.
  q->FromString(R"({"from":[{"table":"X"},{"table":"Y","joinType":"inner join"}],)"
                R"("where":[{"field":"A","value":1}]})",
                {});
  // B joins the top-level list that was just read, and On extends Y, the last join read, not the
  // earlier join to U.
  q->And()->Where("B", coEqual, 2, {})->On("X.ID", "Y.ID");
  q->Security(false);
  EXPECT_EQ(q->ToString(),
            R"({"from":[{"table":"X"},{"table":"Y","joinType":"inner join",)"
            R"("joinOn":[{"left":"X.ID","right":"Y.ID"}]}],)"
            R"("where":[{"field":"A","value":1},{"bind":"and","field":"B","value":2}]})");
}

}  // namespace
}  // namespace orv::test
