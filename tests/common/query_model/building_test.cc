// Building a query: binds, brackets, joins and their failures, the select
// list, relative dates, and the one execution a query allows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "common/data/condition.h"
#include "common/exceptions.h"
#include "common/data/fake_data_class.h"
#include "common/query_model/recording_query.h"
#include "common/stub_storage.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

using F = TConditionValue::Flag;

// The binds of a list's nodes, "|"-separated; brackets add their children
// in parentheses.
std::string Binds(const TQueryWhere* list) {
  // An empty list gives an empty text, and a bracket without children prints no parentheses. A
  // node without a bind shows as "-", so it still counts as a place between the bars.
  std::string text;
  for (std::int32_t i = 0; i < list->Count(); ++i) {
    const TQueryWhere* node = list->Item(i);
    if (i > 0) text += "|";
    text += node->fBind.empty() ? "-" : node->fBind;
    if (node->Count() > 0) text += "(" + Binds(node) + ")";
  }
  return text;
}

// One row of the table below: a chain of calls, the tree it has to leave behind and the error it
// has to end with.
struct ChainCase {
  const char* name;
  std::function<void(TQuery&)> chain;
  const char* binds;  // of the root where after the chain (also after a raise)
  const char* error;  // "" when the chain goes through
};

TEST(QueryBuilding, CallChainsGiveBindsOrTheExactError) {
  // The lambdas hold this by reference, so it has to live as long as the cases.
  const Variant v = 1;
  const ChainCase cases[] = {
      {"where twice", [&](TQuery& q) { q.Where("A", coEqual, v, {})->Where("B", coEqual, v, {}); },
       "-", "Query.where() is missing a bind and/or/andNot/orNot"},
      {"pending bind stays in force",
       [&](TQuery& q) {
         // And() is called once, yet both B and C take "and", because a bind once set serves the
         // later conditions of the list too. In the row before, no bind was ever set, so the
         // second condition raises.
         q.Where("A", coEqual, v, {})->And()->Where("B", coEqual, v, {})->Where("C", coEqual, v, {});
       },
       "-|and|and", ""},
      {"not first", [&](TQuery& q) { q.Not("A", coEqual, v, {}); }, "not", ""},
      {"not after a condition",
       [&](TQuery& q) { q.Where("A", coEqual, v, {})->Not("B", coEqual, v, {}); }, "-",
       "Query.not can be only used for the first condition"},
      {"or with a condition needs no check",
       [&](TQuery& q) { q.Where("A", coEqual, v, {})->Or("B", coEqual, v, {}); }, "-|or", ""},
      {"bracket on a fresh query", [&](TQuery& q) { q.OpenBracket()->Where("A", coEqual, v, {}); },
       "-(-)", ""},
      {"bracket without a bind",
       [&](TQuery& q) { q.Where("A", coEqual, v, {})->OpenBracket(); }, "-",
       "Query.openBracket is missing a bind and/or/andNot/orNot"},
      {"bracket with a condition without a bind",
       [&](TQuery& q) { q.Where("A", coEqual, v, {})->OpenBracket("B", coEqual, v, {}); }, "-",
       "Query.openBracket is missing a bind and/or/andNot/orNot"},
      {"second condition in a bracket",
       [&](TQuery& q) { q.OpenBracket("A", coEqual, v, {})->Where("B", coEqual, v, {}); }, "-(-)",
       "Query.where() is missing a bind and/or/andNot/orNot"},
      {"nested brackets carry their binds",
       [&](TQuery& q) {
         // A has no bind. The bracket takes "and" and holds B as its first, unbound child; OrNot()
         // belongs to that bracket, so the inner one takes "or not" and holds C. Two
         // CloseBracket() calls lead back to the root, where "and" is still in force and D takes
         // it.
         q.Where("A", coEqual, v, {})
             ->And()
             ->OpenBracket("B", coEqual, v, {})
             ->OrNot()
             ->OpenBracket("C", coEqual, v, {})
             ->CloseBracket()
             ->CloseBracket()
             ->Where("D", coEqual, v, {});
       },
       "-|and(-|or not(-))|and", ""},
      {"close without open", [&](TQuery& q) { q.CloseBracket(); }, "",
       "To Query.closeBracket in QueryWhere, you must call openBracket first"},
      {"on before join", [&](TQuery& q) { q.On("t.ID", "u.ID"); }, "",
       "Query.on() can be called only after join(...)"},
      {"on with an unknown left table",
       [&](TQuery& q) { q.Join("U", "u", "inner join")->On("x.ID", "u.ID"); }, "",
       "Query.on() field x.ID not found in any of joined classes"},
      {"on with an unknown right table",
       [&](TQuery& q) { q.Join("U", "u", "inner join")->On("u.ID", "T2.ID"); }, "",
       "Query.on() field T2.ID not found in any of joined classes"},
      {"on with a literal side skips the test",
       [&](TQuery& q) { q.Join("U", "u", "inner join")->On("x.ID", "'A'"); }, "", ""},
      {"exists without a sub-query", [&](TQuery& q) { q.WhereExists(nullptr); }, "",
       "Incorect subQuery parameter! Where.exists( subQuery ) cannot be called with unassigned "
       "parameter."},
      {"exists of the query itself", [&](TQuery& q) { q.WhereExists(&q); }, "",
       "Incorect subQuery parameter! Where.exists( subQuery ) cannot be called with the query "
       "itself or a query that contains it."},
      {"insert without a table",
       [&](TQuery&) {
         // The query under test has a table, so this case needs one made without. The query passed
         // in is not touched and its binds stay empty.
         RefPtr<TQuery> empty = New<TQuery>();
         empty->Insert(std::vector<TParameterRec>{{"A", 1}});
       },
       "", "Query.insert()/update() needs a query made over a table or a data class"},
      {"SQL texts of a table query", [&](TQuery& q) { q.SQLs(); }, "",
       "Query.SQLs can be called only on data class Query"},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new query for each row, since binds and brackets left by one chain would change the next.
    RefPtr<TRecordingQuery> q = TableQuery();
    EXPECT_EQ(ErrorOf([&] { c.chain(*q); }), c.error);
    // Compared after a failure as well: a refused call must not leave a half-added node. It starts
    // from the root because a chain may end inside an open bracket.
    EXPECT_EQ(Binds(q->WhereRoot()), c.binds);
  }
}

// A pending bind is untaken until a node of its list takes it; it stays
// pending (and taken) after that.
TEST(QueryBuilding, APendingBindIsUntakenUntilANodeTakesIt) {
  // The answer is about the bind, not about the number of conditions: a fresh query has no bind
  // waiting and so answers false.
  const Variant v = 1;
  const struct {
    const char* name;
    std::function<void(TQuery&)> chain;
    bool untaken;
  } cases[] = {
      {"fresh query", [](TQuery&) {}, false},
      {"not", [](TQuery& q) { q.Not(); }, true},
      {"not twice", [](TQuery& q) { q.Not()->Not(); }, true},
      {"not taken", [&](TQuery& q) { q.Not()->Where("A", coEqual, v, {}); }, false},
      {"andNot after a condition",
       [&](TQuery& q) { q.Where("A", coEqual, v, {})->AndNot(); }, true},
      {"andNot taken, set again",
       [&](TQuery& q) {
         // The first AndNot() is taken by B. Setting the same bind again makes it untaken again,
         // though its text has not changed.
         q.Where("A", coEqual, v, {})->AndNot()->Where("B", coEqual, v, {})->AndNot();
       },
       true},
      {"in a bracket", [&](TQuery& q) { q.OpenBracket()->Or(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<TRecordingQuery> q = TableQuery();
    c.chain(*q);
    // Asks the current list and not the root, because in the last case the pending bind belongs to
    // the open bracket.
    EXPECT_EQ(q->CurrentWhere()->NextBindUntaken(), c.untaken);
  }
}

TEST(QueryBuilding, PredicatesGoToTheEntryOfTheLastJoin) {
  RefPtr<TRecordingQuery> q = TableQuery("A", "");
  // On() belongs to the latest Join(), so x and y go to the entry of B, and after the second join
  // z and w go to the entry of C.
  q->Join("B", "", "inner join")->On("x", "y")->Join("C", "", "left outer join")->OrOn("z", "w");
  TQueryFroms* froms = q->FromList();
  // Entry 0 is the query's own table and the joins follow from 1. It was not made by a join, so it
  // has no predicates and refuses one below.
  ASSERT_EQ(froms->Count(), 3);
  EXPECT_EQ(froms->Get(0)->JoinOnList()->Count(), 0);
  ASSERT_EQ(froms->Get(1)->JoinOnList()->Count(), 1);
  EXPECT_EQ(froms->Get(1)->JoinOnList()->Item(0)->fLeft, "x");
  ASSERT_EQ(froms->Get(2)->JoinOnList()->Count(), 1);
  EXPECT_EQ(froms->Get(2)->JoinOnList()->Item(0)->fBind, "or");
  EXPECT_TRUE(q->HasJoins());
  // With an empty alias the table name is what is matched, and case is ignored.
  EXPECT_EQ(froms->ByAliasOrTable("c"), froms->Get(2));
  EXPECT_EQ(ErrorOf([&] { froms->Get(0)->JoinOn("a", "b", ""); }),
            "Query.on() can be called only after join(...)");
}

TEST(QueryBuilding, SelectTextsSplitIntoTableNameAndAlias) {
  struct Case {
    const char* text;
    const char* table;
    const char* name;
    const char* alias;
  };
  // The alias is cut off first, at "as" in either case, and blanks around the parts are dropped.
  // Only then does a dot split table from name, so the dot in "Name AS a.b" stays in the alias. A
  // text without a dot or "as" is all name.
  const Case cases[] = {
      {"T.Name AS Label", "T", "Name", "Label"},
      {"Name", "", "Name", ""},
      {"x.y", "x", "y", ""},
      {"Name  as  Lbl ", "", "Name", "Lbl"},
      {"count(*) As n", "", "count(*)", "n"},
      {"Name AS a.b", "", "Name", "a.b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string table, name, alias;
    TQuerySelectField::SplitField(c.text, table, name, alias);
    EXPECT_EQ(table, c.table);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(alias, c.alias);
  }
}

// ---------------------------------------------------------------------------
// Relative dates

TEST(QueryBuilding, RelativeDatesTakeTheirRangeFromTheClock) {
  const double today = EncodeDate(2026, 3, 15);
  const TDateTime now(today + 0.75);
  // Holds the clock at 18:00 of the chosen day (0.75 of a day) while it lives, so the expected
  // values do not depend on when the test runs.
  TConditionClockScope clock(now);
  // Inclusive bounds, so there are three elements. The first two are used as the range just as
  // they stand, with no conversion to universal time, and the resulting value has only those two.
  Variant given = Variant::Array(varVariant, 0, 2);
  given.PutElement(0, Variant(TDateTime(today - 30)));
  given.PutElement(1, Variant(TDateTime(today - 20)));
  given.PutElement(2, 10);
  struct Case {
    TConditionOperator op;
    Variant value;
    double low;   // NaN: a single bound
    double high;
  };
  // NaN is unequal even to itself, so the loop has to test for it with isnan.
  const double none = std::numeric_limits<double>::quiet_NaN();
  const double nowUtc = LocalToUTC(now).fValue;
  // A local day's bound: its midnight in universal time.
  const auto day = [today](double offset) { return LocalToUTC(TDateTime(today + offset)).fValue; };
  // The upper bound of a range is the midnight after its last day. Seven last days run from
  // day(-7) to day(1), which is today and the seven days before it; three next days end at day(4).
  // A missing count works as 0 and gives today alone, and operators that need no count ignore the
  // value.
  const Case cases[] = {
      {coToday, Variant(), day(0), day(1)},
      {coToday, Variant("whatever"), day(0), day(1)},
      {coYesterday, 5, day(-1), day(0)},
      {coLastNDays, 7, day(-7), day(1)},
      {coLastNDays, Variant(), day(0), day(1)},
      {coNextNDays, 3, day(0), day(4)},
      {coLastNDays, given, today - 30, today - 20},
      {coUntilToday, Variant(), none, day(1)},
      {coFromToday, 3, none, day(0)},
      {coUntilNow, Variant(), none, nowUtc},
      {coFromNow, Variant(), none, nowUtc},
  };
  // Operators occur in several rows, so a failure is reported by row number.
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(row++));
    RefPtr<TRecordingQuery> q = TableQuery();
    q->Where("D", c.op, c.value, {});
    // The relative operator has become fixed dates as soon as Where() returns, so nothing has to
    // be executed to read them.
    const Variant value = q->WhereRoot()->Item(0)->fValue;
    if (std::isnan(c.low)) {
      // An operator with one bound stores a plain date, not an array of one.
      ASSERT_EQ(value.VarType(), varDate);
      EXPECT_DOUBLE_EQ(value.ToDouble(), c.high);
    } else {
      ASSERT_TRUE(value.IsArray());
      // The elements are read by index below, so a wrong count has to end the test here.
      ASSERT_EQ(value.ArrayCount(), 2);
      EXPECT_EQ(value.GetElement(0).VarType(), varDate);
      EXPECT_DOUBLE_EQ(value.GetElement(0).ToDouble(), c.low);
      EXPECT_DOUBLE_EQ(value.GetElement(1).ToDouble(), c.high);
    }
  }
  RefPtr<TRecordingQuery> q = TableQuery();
  // A count has to be a number and not negative.
  EXPECT_THROW(q->Where("D", coLastNDays, "x", {}), EConvertError);
  EXPECT_THROW(q->Where("D", coNextNDays, -1, {}), EConvertError);
  EXPECT_EQ(q->WhereRoot()->Count(), 0);  // a refused value adds nothing
}

// ---------------------------------------------------------------------------
// Execution

class TPlainSubclass : public TQuery {
 public:
  using TQuery::TQuery;
};

TEST(QueryExecution, StepsNotOverriddenRaiseWithTheClassName) {
  // The class overrides none of the steps, so each call ends in the base version. The message
  // names TQuery as the place of the method and the object's actual class as the one that lacks
  // it.
  RefPtr<TPlainSubclass> q = New<TPlainSubclass>();
  EXPECT_EQ(ErrorOf([&] { q->ReadSQLs(); }),
            "TQuery.ReadSQLs is not implemented in TPlainSubclass");
  EXPECT_EQ(ErrorOf([&] { q->ReadData(); }),
            "TQuery.ReadData is not implemented in TPlainSubclass");
  EXPECT_EQ(ErrorOf([&] { q->ReadDataMany(); }),
            "TQuery.ReadDataMany is not implemented in TPlainSubclass");
  EXPECT_EQ(ErrorOf([&] { q->UpdateData(); }),
            "TQuery.UpdateData is not implemented in TPlainSubclass");
  EXPECT_EQ(ErrorOf([&] { q->InsertData(); }),
            "TQuery.InsertData is not implemented in TPlainSubclass");
  EXPECT_EQ(ErrorOf([&] { q->DeleteData(); }),
            "TQuery.DeleteData is not implemented in TPlainSubclass");
  EXPECT_EQ(ErrorOf([&] { q->Exists(); }), "TQuery.Exists is not implemented in TPlainSubclass");
  // For a plain TQuery both names in the message are the same.
  RefPtr<TQuery> base = New<TQuery>();
  EXPECT_EQ(ErrorOf([&] { base->Exists(); }), "TQuery.Exists is not implemented in TQuery");
  // Through the interface too.
  RefPtr<IQuery> intf(static_cast<IQuery*>(q.get()));
  EXPECT_EQ(ErrorOf([&] { intf->ReadData(); }),
            "TQuery.ReadData is not implemented in TPlainSubclass");
}

constexpr const char* kExecutedOnce =
    "A Query object can be executed only once. To execute it again you need to create a new Query";

TEST(QueryExecution, EachKindRunsOnceThenRaises) {
  using Run = std::function<void(TQuery&)>;
  // The lambdas below refer to these two lists, so they have to outlive the table of kinds.
  const std::vector<std::string> fields = {"NAME"};
  const std::vector<TParameterRec> values = {{"NAME", "x"}};
  // Each entry pairs a public call with the step it ends in. Both forms of select end in
  // ReadDataMany, so that name occurs twice.
  const std::pair<const char*, Run> kinds[] = {
      {"ReadDataMany", [&](TQuery& q) { q.Select(fields); }},
      {"ReadDataMany", [&](TQuery& q) { q.SelectDistinct(fields); }},
      {"InsertData", [&](TQuery& q) { q.Insert(values); }},
      {"UpdateData", [&](TQuery& q) { q.Update(values); }},
      {"DeleteData", [&](TQuery& q) { q.Delete(); }},
  };
  for (const auto& [step, run] : kinds) {
    SCOPED_TRACE(step);
    // Pairs each kind with each, itself included, which makes 25 combinations: running one kind
    // has to block the others as well.
    for (const auto& [secondStep, second] : kinds) {
      RefPtr<TRecordingQuery> q = TableQuery();
      run(*q);
      EXPECT_TRUE(q->IsExecuted());
      // The capture is given its own name because not every compiler lets a lambda capture a
      // structured binding directly.
      EXPECT_EQ(ErrorOf([&q, &second = second] { second(*q); }), kExecutedOnce);
      // Still one text and one call of the step, so the refused run stopped before it composed or
      // called a thing.
      EXPECT_EQ(q->texts.size(), 1u);
      EXPECT_EQ(q->calls[step], 1);
    }
  }
}

TEST(QueryExecution, SelectDistinctAfterExecutionKeepsDistinct) {
  RefPtr<TRecordingQuery> q = TableQuery();
  q->Select(std::vector<std::string>{"A"});
  EXPECT_FALSE(q->Distinct());
  // The refused call still changes the flag: distinct is set before the check for an earlier
  // execution, while the field list is left alone. A change of that order would show in the next
  // two lines.
  EXPECT_EQ(ErrorOf([&] { q->SelectDistinct(std::vector<std::string>{"B"}); }), kExecutedOnce);
  EXPECT_TRUE(q->Distinct());
  EXPECT_EQ(q->FieldList()->Count(), 1);  // nothing prepared
}

TEST(QueryExecution, InsertOfAnEmptyListStillRuns) {
  RefPtr<TRecordingQuery> q = TableQuery("T", "t");
  // No values at all, yet the step runs, and a table entry with the query's alias is made with an
  // empty value list.
  RefPtr<TParameters> none = New<TParameters>();
  q->Insert(none.get());
  EXPECT_EQ(q->calls["InsertData"], 1);
  ASSERT_EQ(q->TableList()->Count(), 1);
  EXPECT_EQ(q->TableList()->Item(0)->fAlias, "t");
  EXPECT_EQ(q->TableList()->Item(0)->ValueList()->Count(), 0);
}

TEST(QueryExecution, UpdateFromParametersKeepsTheirOrder) {
  RefPtr<TRecordingQuery> q = TableQuery("T", "");
  RefPtr<TParameters> params = New<TParameters>();
  // B before A, so a list sorted by name would fail the checks below.
  params->Add("B", 2);
  params->Add("A", 1);
  q->Update(params.get());
  TQueryValues* values = q->TableList()->Item(0)->ValueList();
  ASSERT_EQ(values->Count(), 2);
  EXPECT_EQ(values->Get(0)->fName, "B");
  EXPECT_EQ(values->Get(1)->fValue, Variant(1));
}

TEST(QueryExecution, ARaisingStepLeavesTheQueryExecutable) {
  RefPtr<TRecordingQuery> q = TableQuery();
  // Names the step that is to raise.
  q->failing = "ReadDataMany";
  EXPECT_EQ(ErrorOf([&] { q->Select(std::vector<std::string>{"A"}); }),
            "server refused ReadDataMany");
  // The query counts as executed only once its step has returned, so a failed run can be repeated
  // on the same object.
  EXPECT_FALSE(q->IsExecuted());
  // Goes through although failing is not reset here, so the refusal holds for one call. Both
  // attempts are counted, which gives the 2 below.
  q->Select(std::vector<std::string>{});
  EXPECT_TRUE(q->IsExecuted());
  EXPECT_EQ(q->calls["ReadDataMany"], 2);
}

TEST(QueryParts, ValuesAddAndInsertWithOrWithoutUpdatingExisting) {
  RefPtr<TRecordingQuery> q = TableQuery();
  // A table is found again by name without regard to case, together with its alias: "t" gives the
  // same entry, while the alias "x" makes another.
  TQueryTable* table = q->TableList()->GetOrAdd("T", "");
  EXPECT_EQ(q->TableList()->GetOrAdd("t", ""), table);
  EXPECT_NE(q->TableList()->GetOrAdd("T", "x"), table);
  // The last argument asks for an existing value of that name to be reused. The list goes from A=1
  // B=2 to A=3 B=2, then B=4 A=3, then B=4 C=5 A=3, and at last A=6 is appended. With false no
  // match is looked for, so a name can occur twice.
  table->AddValue("A", 1, false);
  table->AddValue("B", 2, false);
  table->AddValue("a", 3, true);  // replaces A's value in place
  table->InsertValue(0, "b", 4, true);  // moves B to the front
  table->InsertValue(1, "C", 5, false);
  table->AddValue("A", 6, false);  // a second A
  std::string text;
  for (std::int32_t i = 0; i < table->ValueList()->Count(); ++i) {
    const TQueryValue* v = table->ValueList()->Get(i);
    text += v->fName + "=" + v->fValue.ToString() + " ";
  }
  // The reused values keep the spelling they were added with, A and B, though they were updated as
  // "a" and "b".
  EXPECT_EQ(text, "B=4 C=5 A=3 A=6 ");
}

// A class kept in a primary storage with two archives.
class ArchivedClass : public FakeDataClass {
 public:
  // A list of storages backed by a vector that the owning class fills directly.
  class List : public TInterfacedObject, public IStorages {
   public:
    std::int32_t Count() override { return static_cast<std::int32_t>(items.size()); }
    RefPtr<IStorage> Get(std::int32_t index) override {
      // at() throws on an index outside the list, so a wrong index, a negative one included, shows
      // up as an exception.
      return items.at(static_cast<std::size_t>(index));
    }
    // The three lookups find nothing whatever they are asked; only Count, Get and ToArray give out
    // the items.
    RefPtr<IStorage> GetByID(std::string_view) override { return {}; }
    RefPtr<IStorage> GetByName(std::string_view) override { return {}; }
    RefPtr<IStorages> GetByType(std::string_view) override { return {}; }
    std::vector<RefPtr<IStorage>> ToArray() override { return items; }
    std::vector<RefPtr<IStorage>> items;
  };

  ArchivedClass() : FakeDataClass("ORDERS") {
    // Member initializers run before the constructor body, so archives_ already points to a list
    // here.
    archives_->items = {RefPtr<IStorage>(New<NamedStorage>("ARCHIVE1").get()),
                        RefPtr<IStorage>(New<NamedStorage>("ARCHIVE2").get())};
  }
  RefPtr<IStorage> GetPrimaryStorage() override { return primary_; }
  RefPtr<IStorages> GetArchiveStorages() override { return archives_; }

 private:
  RefPtr<IStorage> primary_ = RefPtr<IStorage>(New<NamedStorage>("MAIN").get());
  RefPtr<List> archives_ = New<List>();
};

TEST(QueryBuilding, AClassQueryTakesThePrimaryStorageAndTheArchivesWhenAsked) {
  RefPtr<ArchivedClass> orders = New<ArchivedClass>();
  orders->AddField("NAME");
  const auto names = [](TQuery& query) {
    std::string text;
    // Joins the names in the order in which the query holds its storages, so the comparisons below
    // check that order too.
    for (const RefPtr<IStorage>& storage : query.Storages()) text += storage->GetName() + " ";
    return text;
  };
  // The flags (false, true) give the primary storage alone.
  RefPtr<TRecordingQuery> current = New<TRecordingQuery>(nullptr, orders.get(), "o", false, true);
  EXPECT_EQ(names(*current), "MAIN ");
  EXPECT_EQ(current->DataClasses().size(), 1u) << "the class is resolved as by the other form";
  // With (true, false) the archives are added after the primary storage, in the order of their
  // list.
  RefPtr<TRecordingQuery> all = New<TRecordingQuery>(nullptr, orders.get(), "o", true, false);
  EXPECT_EQ(names(*all), "MAIN ARCHIVE1 ARCHIVE2 ");
}

}  // namespace
}  // namespace orv::test
