// Query parameters and the where nodes bound to them; exists cycles; the
// lifetimes of trees, sub-queries and bound nodes.
#include <gtest/gtest.h>

#include <functional>

#include "common/query_model/recording_query.h"

namespace orv::test {
namespace {

// Checks how query parameters, exists sub-queries and where trees depend on each other. A where
// node built from a parameter's AsVariant listens to that parameter, so later changes of value or
// operator travel into the node and show in the query's text; listener counts then tell when nodes
// are destroyed. The exists tests chain queries and expect a refused link to leave the query
// usable. The lifetime tests drop references in a set order to see which object keeps which alive.
RefPtr<TQueryParameter> Param(std::string name, TConditionOperator op, const Variant& value) {
  return New<TQueryParameter>(std::move(name), op, value);
}

// The where text of a query, without the table entry.
std::string WhereText(TQuery& q) {
  // A new query has security on, which would add a "security" key to the text. The flag stays off
  // in the caller's query afterwards.
  q.Security(false);
  return q.ToString();
}

TEST(QueryParameters, BoundNodesFollowTheParameter) {
  struct Case {
    const char* name;
    TConditionOperator nodeOperator;
    std::function<void(TQueryParameter&)> change;
    const char* where;  // the text of the query after the change
  };
  const Case cases[] = {
      {"bound node takes the current value", coEqual, [](TQueryParameter&) {},
       R"({"where":[{"field":"STATUS","value":"open"}]})"},
      {"the node keeps its own operator", coNotEqual, [](TQueryParameter&) {},
       R"({"where":[{"field":"STATUS","condition":"not equal","value":"open"}]})"},
      {"a new value reaches the node", coEqual, [](TQueryParameter& p) { p.Value("closed"); },
       R"({"where":[{"field":"STATUS","value":"closed"}]})"},
      {"an operator change reaches the node", coIsNull,
       [](TQueryParameter& p) { p.Operator(coLike); },
       R"({"where":[{"field":"STATUS","condition":"like","value":"open"}]})"},
      {"is null becomes an equality with the value", coIsNull,
       [](TQueryParameter& p) {
         // The parameter starts at coEqual, and setting the operator it already has sends nothing.
         // It must pass through coNotEqual for the change to coEqual to reach the node.
         p.Operator(coNotEqual);
         p.Operator(coEqual);
       },
       R"({"where":[{"field":"STATUS","value":"open"}]})"},
      {"setting the same operator sends nothing", coNotEqual,
       [](TQueryParameter& p) { p.Operator(coEqual); },
       R"({"where":[{"field":"STATUS","condition":"not equal","value":"open"}]})"},
      {"a relative date range is replaced by the plain value", coToday,
       [](TQueryParameter& p) { p.Value(5); },
       R"({"where":[{"field":"STATUS","condition":"today","value":5}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<TQueryParameter> p = Param("Status", coEqual, "open");
    RefPtr<TRecordingQuery> q = New<TRecordingQuery>();
    // Binding comes before the change, so the expected text can come about only if the change
    // travels to an existing node.
    q->Where("STATUS", c.nodeOperator, p->AsVariant(), {});
    c.change(*p);
    EXPECT_EQ(WhereText(*q), c.where);
  }
}

TEST(QueryParameters, SameValueStillNotifiesEveryNode) {
  RefPtr<TQueryParameter> p = Param("Status", coEqual, "open");
  int calls = 0;
  int lastCode = 0;
  // The address of calls is the key of this registration; the same key with a null callback
  // removes it below.
  p->OnChange(&calls, [&](IQueryParameter*, std::int32_t code) {
    ++calls;
    lastCode = code;
  });
  // Setting a value notifies even when it equals the old one, while setting an equal operator does
  // not: calls goes to 1, stays at 1, then reaches 2 with coLike.
  p->Value("open");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lastCode, kQueryParameterValueChanged);
  p->Operator(coEqual);
  EXPECT_EQ(calls, 1);
  p->Operator(coLike);
  EXPECT_EQ(lastCode, kQueryParameterOperatorChanged);
  p->OnChange(&calls, nullptr);
  p->OnChange(&calls, nullptr);  // nothing registered: nothing happens
  p->Value(1);
  EXPECT_EQ(calls, 2);
}

TEST(QueryParameters, DestroyingOneBoundNodeLeavesTheOtherBound) {
  RefPtr<TQueryParameter> p = Param("Status", coEqual, "open");
  RefPtr<TRecordingQuery> kept = New<TRecordingQuery>();
  kept->Where("STATUS", coEqual, p->AsVariant(), {});
  {
    RefPtr<TRecordingQuery> gone = New<TRecordingQuery>();
    // Each bound node registers separately, even within one query: two here and one in kept make
    // 3, and the end of the block takes back just these two.
    gone->Where("STATUS", coEqual, p->AsVariant(), {})->Or()->Where("X", coEqual,
                                                                   p->AsVariant(), {});
    EXPECT_EQ(p->ListenerCount(), 3u);
  }
  EXPECT_EQ(p->ListenerCount(), 1u);
  p->Value("done");
  EXPECT_EQ(kept->WhereRoot()->Item(0)->fValue, Variant("done"));
  // This was the last reference to the query, so its node goes too and has to leave the
  // parameter's listeners; otherwise the next change would call into a destroyed node.
  kept.reset();
  EXPECT_EQ(p->ListenerCount(), 0u);
  p->Value("after");  // no node left to reach
}

TEST(QueryParameters, ListFindsByNameIgnoringCaseAndNeverTravels) {
  RefPtr<TRecordingQuery> q = TableQuery();
  const std::string before = q->ToString();
  RefPtr<IQueryParameters> list = q->Parameters();
  EXPECT_EQ(q->Parameters().get(), list.get());  // made once
  RefPtr<TQueryParameter> status = Param("Status", coEqual, 1);
  list->Add(status.get());
  // The temporary reference to the new parameter ends with this statement, so the list and chained
  // have to hold it from here on.
  RefPtr<IQueryParameter> chained = list->AddSelf(Param("Kind", coLike, "A%").get());
  EXPECT_EQ(chained->Name(), "Kind");
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->ByName("status").get(), static_cast<IQueryParameter*>(status.get()));
  EXPECT_EQ(list->ByName("none"), nullptr);
  EXPECT_EQ(list->ByIndex(1)->Operator(), coLike);
  EXPECT_EQ(q->ToString(), before);
}

// ---------------------------------------------------------------------------
// Exists sub-queries

constexpr const char* kCycle =
    "Incorect subQuery parameter! Where.exists( subQuery ) cannot be called with the query itself "
    "or a query that contains it.";

TEST(QueryExists, CyclesAreRefused) {
  RefPtr<TRecordingQuery> a = TableQuery("A", "");
  RefPtr<TRecordingQuery> b = TableQuery("B", "");
  RefPtr<TRecordingQuery> c = TableQuery("C", "");
  a->WhereExists(b.get());
  b->WhereExists(c.get());
  // a holds b and b holds c, so the check has to look through two levels here, and through one in
  // the next call.
  EXPECT_EQ(ErrorOf([&] { c->WhereExists(a.get()); }), kCycle);
  EXPECT_EQ(ErrorOf([&] { b->Or()->WhereExists(a.get()); }), kCycle);
  EXPECT_EQ(ErrorOf([&] { c->Having("X", coEqual, 1, {}); }), "");
  EXPECT_EQ(ErrorOf([&] { c->WhereExists(TableQuery("D", "").get()); }), "");
  // One sub-query may appear twice: that is no cycle.
  EXPECT_EQ(ErrorOf([&] { a->And()->WhereExists(c.get()); }), "");
  // Only the condition for D is in c's where tree: the refused call left no node behind, and the
  // Having condition is kept apart.
  EXPECT_EQ(c->WhereRoot()->Count(), 1);
  // Writing ends.
  EXPECT_NE(a->ToString().find(R"("table":"D")"), std::string::npos);

  // A sub-query read from text refuses its enclosing query too.
  RefPtr<TQuery> read = New<TQuery>();
  read->FromString(R"({"where":[{"hasExists":true,"exists":{"security":true}}]})", {});
  TQuery* sub = read->WhereRoot()->Item(0)->ExistsQuery();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(ErrorOf([&] { sub->WhereExists(read.get()); }), kCycle);
}

TEST(QueryExists, TheNodeKeepsItsSubQueryAlive) {
  RefPtr<TRecordingQuery> top = TableQuery("A", "");
  {
    RefPtr<TRecordingQuery> sub = TableQuery("B", "");
    top->WhereExists(sub.get());
  }
  // The local reference is gone, so this plain pointer is valid only as long as the node holds the
  // sub-query. It must not be used once top is released.
  TQuery* sub = top->WhereRoot()->Item(0)->ExistsQuery();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->FromList()->Get(0)->fTable, "B");
  RefPtr<IQueryReader> reader = top->WhereRoot()->Item(0)->Exists();
  top.reset();  // the reader's reference keeps the sub-query
  EXPECT_EQ(reader->From()->ByIndex(0)->Table(), "B");
}

// ---------------------------------------------------------------------------
// The where tree taking over its query

TEST(QueryLifetime, WhereTreeOwningItsQuery) {
  RefPtr<TQueryParameter> p = Param("P", coEqual, 1);
  RefPtr<IQueryWhere> where;
  {
    RefPtr<TRecordingQuery> q = TableQuery();
    where = RefPtr<IQueryWhere>(q->WhereRoot());
    // q gives up its reference at the end of the block. From this call on the tree holds the
    // query, and the reference in where holds the tree.
    q->WhereRoot()->TakeQueryOwnership();
  }
  // The query lives on through its tree and keeps building.
  where->Where("A", coEqual, p->AsVariant(), {})->And()->OpenBracket()->Where("B", coEqual, 2, {});
  auto* root = static_cast<TQueryWhere*>(where.get());
  ASSERT_NE(root->Query(), nullptr);
  EXPECT_EQ(root->Query()->WhereRoot(), root);
  EXPECT_NE(root->Query()->ToString().find(R"("field":"B")"), std::string::npos);
  where.reset();  // tree and query go together
  EXPECT_EQ(p->ListenerCount(), 0u);
}

}  // namespace
}  // namespace orv::test
