// The query tree of a saved search over the fake server session: naming and
// limits, the default condition, change tracking, the definition text and
// what a run sends.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "client/fake_session.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/data_records_support.h"
#include "client/records/search_queries.h"
#include "client/records/searches.h"
#include "common/exceptions.h"
#include "rtl/stream.h"

namespace orv::test {
namespace {

constexpr const char* kItemsDefinition =
    ORV_FIXTURES_DIR "/saved_searches/seed/classes/ITEMS.def";
constexpr const char* kGolden = ORV_FIXTURES_DIR "/saved_searches/definition.json";

// A file that cannot be opened gives an empty text and no error, so a caller has to check for
// that.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Builds the ITEMS class in memory from its definition file, so the tests run against the fake
// session and can count the requests their own steps cause.
class SearchQueriesTest : public DataRecordsTest {
 protected:
  SearchQueriesTest() {
    LogIn("demo");
    items_ = ItemsClass("00000000000000000000000000000401");
  }

  RefPtr<TDataClass> ItemsClass(std::string_view id) {
    // Records of this class are themselves data classes, which is what makes the cast below valid.
    TDataClass* bootstrap = session_.GetChickenEggDataClass();
    RefPtr<TRecord> record = bootstrap->CreateRecord();
    RefPtr<TDataClass> cls(static_cast<TDataClass*>(record.get()));
    TClassDefinition definition;
    definition.LoadFromFile(kItemsDefinition);
    cls->SetDefinition(definition);
    cls->SetValueByName("ID", std::string(id));
    cls->SetValueByName("LABEL", "Items");
    // The setters above count as changes; clearing the mark makes the class look like a stored
    // one.
    cls->SetModified(false);
    return cls;
  }

  IDataClass* Items() { return static_cast<IDataClass*>(items_.get()); }

  RefPtr<TDataClass> items_;
};

TEST_F(SearchQueriesTest, AnItemIsNamedByItsPlaceAndAClassRenamesItAndSetsTheLimit) {
  TSearchQueries queries(&session_, nullptr);
  // The qualified call goes past the Add that takes a class. The item therefore has no class: its
  // name comes from its index, 0, its limit stays 0, and it is read-only.
  auto* bare = static_cast<TSearchQuery*>(queries.TCollection::Add());
  EXPECT_EQ(bare->GetName(), "Query0");
  EXPECT_EQ(bare->GetLimit(), 0);
  EXPECT_EQ(bare->GetID().size(), 32u);
  EXPECT_TRUE(bare->ReadOnly());

  // At index 1 this would be Query1, but the class gives it its own name and label and sets the
  // limit to 5000.
  TSearchQuery* query = queries.Add(Items());
  EXPECT_EQ(query->GetName(), "ITEMS");
  EXPECT_EQ(query->GetLabel(), "Items");
  EXPECT_EQ(query->GetLimit(), 5000);
  EXPECT_EQ(query->GetType(), qtNormal);
  EXPECT_EQ(query->DisplayPath(), "Items");
  EXPECT_EQ(queries.GetByName("items"), query);
  EXPECT_EQ(queries.GetByDataClassName("ITEMS"), query);
  EXPECT_EQ(queries.GetByDataClassName("items"), nullptr) << "class names compare exactly";
  EXPECT_TRUE(fake_->Log().empty());

  // The nested item is marked as a sub query by where it was added, and its path joins the
  // parent's label and its own with a slash.
  TSearchQuery* sub = query->SubQueries()->Add(Items());
  EXPECT_EQ(sub->GetType(), qtSubqry);
  EXPECT_EQ(sub->DisplayPath(), "Items/Items");
}

TEST_F(SearchQueriesTest, TheDefaultConditionTakesTheSearchFieldsOfTheClass) {
  TSearchQueries queries(&session_, nullptr);
  TSearchQuery* query = queries.Add(Items());
  TCondition* condition = query->Condition();
  // NOTE is shown in results only and CDAT is a system field.
  ASSERT_EQ(condition->Count(), 2);
  struct Expected {
    const char* field;
    TConditionOperator op;
    const char* bind;
  };
  // Each field brings its own operator: containing for NAME, equality for QTY. The first item has
  // nothing before it to be joined to, so its bind is empty; the second is joined with "and".
  const Expected expected[] = {{"NAME", coContaining, ""}, {"QTY", coEqual, "and"}};
  for (std::int32_t i = 0; i < 2; ++i) {
    TConditionItem* item = condition->Item(i);
    EXPECT_EQ(item->GetFieldName(), expected[i].field);
    EXPECT_EQ(item->GetOperator(), expected[i].op) << expected[i].field;
    EXPECT_EQ(item->GetBind(), expected[i].bind);
    ASSERT_EQ(item->Params()->Count(), 1);
    EXPECT_EQ(item->Params()->Get(0)->GetName(), expected[i].field);
    EXPECT_TRUE(item->Params()->Value(0).IsNull());
  }
  EXPECT_EQ(condition->Item(1)->GetLabel(), "Quantity");
  // Both values are still null, so the condition asks for input; no item is marked as a must, so
  // that input is not required.
  EXPECT_TRUE(query->ConditionNeedsValue());
  EXPECT_FALSE(query->MustConditionNeedsValue());
  ASSERT_NE(query->QueryFields(), nullptr);
  // IndexOfName gives a negative number for a field that is not in the list, as RHASH shows two
  // lines down.
  EXPECT_GE(query->QueryFields()->IndexOfName("NOTE"), 0) << "shown in results";
  EXPECT_LT(query->QueryFields()->IndexOfName("RHASH"), 0);
}

TEST_F(SearchQueriesTest, TheSameClassKeepsTheConditionAndClearsTheSubQueries) {
  TSearchQueries queries(&session_, nullptr);
  TSearchQuery* query = queries.Add(Items());
  // PValue gives write access to the value. "bolt" is a marker: if setting the class rebuilt the
  // condition, the value would be null again.
  query->Condition()->Item(0)->Params()->PValue(0) = Variant(std::string("bolt"));
  query->SubQueries()->Add(Items());
  ASSERT_TRUE(query->HasSubQueries());
  // The class is the one already set, and still the call is not without effect: the sub queries go
  // while the condition stays.
  query->SetDataClass(Items());
  EXPECT_FALSE(query->HasSubQueries());
  ASSERT_EQ(query->Condition()->Count(), 2);
  EXPECT_EQ(V2Str(query->Condition()->Item(0)->Params()->Value(0)), "bolt");
  query->SetDataClass(nullptr);
  EXPECT_EQ(query->GetDataClassName(), "");
}

TEST_F(SearchQueriesTest, ASubQueryChangeMarksTheTopCollection) {
  TSearchQueries queries(&session_, nullptr);
  TSearchQuery* query = queries.Add(Items());
  TSearchQuery* sub = query->SubQueries()->Add(Items());
  // Adding the queries marked the collection as changed, so the mark is cleared before each step
  // to make the next one count alone.
  queries.SetModified(false);
  sub->SetLabel("Nested");
  EXPECT_TRUE(queries.IsModified());
  queries.SetModified(false);
  // The change starts in a condition item of the nested query and has to climb through the parent
  // query to the top collection, the object a saved search asks.
  sub->Condition()->Item(1)->SetMust(true);
  EXPECT_TRUE(queries.IsModified()) << "a condition change too";
  queries.SetModified(false);
  sub->SetLabel("Nested");
  EXPECT_FALSE(queries.IsModified()) << "an equal value is no change";
}

TEST_F(SearchQueriesTest, TheGoldenDefinitionReadsBackToTheSameTextUnmodified) {
  const std::string golden = ReadFile(kGolden);
  // Guards against a missing fixture, which ReadFile would turn into an empty text.
  ASSERT_FALSE(golden.empty());
  TSearchQueries queries(&session_, nullptr);
  TStringStream in(golden);
  queries.LoadFromStream(in);
  // Loading goes through the same objects as editing but must leave no change mark, or a search
  // would look modified just from being read.
  EXPECT_FALSE(queries.IsModified());
  ASSERT_EQ(queries.Count(), 2);
  TSearchQuery* first = queries.Get(0);
  EXPECT_EQ(first->GetLimit(), 25);
  EXPECT_TRUE(first->GetSearchArchive());
  EXPECT_EQ(first->Sorting()->Count(), 1);
  EXPECT_EQ(first->Grouping()->Count(), 1);
  ASSERT_TRUE(first->HasSubQueries());
  EXPECT_EQ(first->SubQueries()->Get(0)->GetType(), qtSubqry);
  EXPECT_EQ(first->SubQueries()->Get(0)->ParentQuery(), first);
  // Compared as exact text, so the order of keys and the spacing in the fixture must be those the
  // writer produces. A change to the written format needs the fixture changed with it.
  EXPECT_EQ(queries.ToString(), golden);
}

TEST_F(SearchQueriesTest, MaxRecordCountAndLimitCarryOneValue) {
  TSearchQueries queries(&session_, nullptr);
  TSearchQuery* query = queries.Add(Items());
  query->SetLimit(42);
  const std::string text = queries.ToString();
  // The definition writes the limit under two keys, and both must follow SetLimit.
  EXPECT_NE(text.find("\"MaxRecordCount\":42"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Limit\":42"), std::string::npos) << text;
  // "DataRecordsClass" travels as text and is left out while empty.
  EXPECT_EQ(text.find("DataRecordsClass"), std::string::npos);
  query->SetDataRecordsClass("TDataRecords");
  EXPECT_NE(queries.ToString().find("\"DataRecordsClass\":\"TDataRecords\""), std::string::npos);
}

TEST_F(SearchQueriesTest, ASubQueryMayNotRunAndARequiredValueIsMissingBeforeAnyRequest) {
  TSearchQueries queries(&session_, nullptr);
  TSearchQuery* query = queries.Add(Items());
  TSearchQuery* sub = query->SubQueries()->Add(Items());
  // Running or asking for results is refused on a nested query, while the top query simply has no
  // results before its first run.
  EXPECT_THROW(sub->Execute(false), EAssertionFailed);
  EXPECT_THROW(sub->Records(), EAssertionFailed);
  EXPECT_EQ(query->Records(), nullptr);

  // The required item sits in the sub query and its value is null. Running the whole collection
  // must find it there, although the top query has no required item.
  sub->Condition()->Item(0)->SetMust(true);
  try {
    queries.Execute();
    FAIL() << "ran without a required value";
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(), "A required field in the view condition is missing (Items)!");
  }
  // The check comes before any reading, so not even the top query was sent.
  EXPECT_TRUE(fake_->Log().empty());
}

TEST_F(SearchQueriesTest, ARunSendsConditionLimitSortingAndArchiveFlag) {
  TSearchQueries queries(&session_, nullptr);
  TSearchQuery* query = queries.Add(Items());
  query->Condition()->Item(0)->Params()->PValue(0) = Variant(std::string("bolt"));
  query->SetLimit(30);
  query->SetSearchArchive(true);
  query->Sorting()->Add("QTY", "desc");
  // The fake session needs its answer before the run; an empty array stands for a search that
  // finds nothing.
  fake_->Answer("RecordsRead", IDataArray{});
  std::int32_t before = 0, after = 0;
  // Adds 1 only when the callback is handed this very query, so a final count of 1 means one call
  // with the right argument.
  queries.OnBeforeQueryExecute = [&](TSearchQuery* q) { before += q == query; };
  queries.OnAfterQueryExecute = [&](TSearchQuery* q) { after += q == query; };
  queries.Execute();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // One query must make exactly one request, whatever its condition and sorting hold.
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"RecordsRead"});
  const std::string& read = fake_->Log().back();
  EXPECT_NE(read.find("\"archive\":true"), std::string::npos) << read;
  EXPECT_NE(read.find("\"max\":30"), std::string::npos) << read;
  EXPECT_NE(read.find("QTY"), std::string::npos) << read;
  EXPECT_NE(read.find("desc"), std::string::npos) << read;
  EXPECT_NE(read.find("bolt"), std::string::npos) << read;
  // Even a run that found nothing leaves a list behind, so null means not yet run, not no hits.
  ASSERT_NE(query->Records(), nullptr);
  EXPECT_EQ(query->Records()->Name(), "ITEMS");
}

TEST_F(SearchQueriesTest, TheResultListTakesTheSearchListsDenyRightsAndRecordListClass) {
  // A search in a list that denies changes: its results deny them too.
  RefPtr<TDataRecords> holder = New<TDataRecords>(&session_, Items(), TRights("w,d"));
  // The search is tied to the list twice, through its constructor and by Append; the queries then
  // reach the list's deny rights through the search passed to them.
  RefPtr<TSearch> search = New<TSearch>(&session_, Items(), holder.get());
  holder->Append(search.get(), false, false, true);
  TSearchQueries queries(&session_, search.get());
  TSearchQuery* query = queries.Add(Items());
  // One answer is queued for each run that is expected to reach the session.
  fake_->Answer("RecordsRead", IDataArray{});
  query->Execute(false);
  ASSERT_NE(query->Records(), nullptr);
  EXPECT_TRUE(query->Records()->DataDenyRights().Have("w"));
  EXPECT_TRUE(query->Records()->DataDenyRights().Have("d"));

  // The plain class name is the plain choice; a class that does not fit the
  // data class is refused, the query's name before the search's.
  search->SetDataRecordsClass("TDataRecords");
  fake_->Answer("RecordsRead", IDataArray{});
  query->Execute(false);
  EXPECT_EQ(query->Records()->ClassName(), "TDataRecords");
  // No answer is queued for this run, since the class name is refused before the records are read.
  search->SetDataRecordsClass("TApplications");
  try {
    query->Execute(false);
    FAIL() << "a list of applications over items";
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(), "The record list class TApplications does not fit the data class ITEMS");
  }
  // The search still names TApplications. The run succeeds because the query's own class name is
  // looked at first.
  query->SetDataRecordsClass("TDataRecords");
  fake_->Answer("RecordsRead", IDataArray{});
  EXPECT_NO_THROW(query->Execute(false));
}

// A class whose records the session reads into a list of its own kind: the
// results of a search in a list that denies changes deny them too.
TEST_F(SearchQueriesTest, EveryListKindTakesTheSearchListsDenyRights) {
  // The special list kinds are chosen by class name, so the ITEMS layout serves for both once it
  // is renamed.
  for (const char* name : {"LOG$ITEMS", "SYS$GRANTEE"}) {
    SCOPED_TRACE(name);
    RefPtr<TDataClass> cls = ItemsClass("00000000000000000000000000000402");
    cls->SetValueByName("NAME", std::string(name));
    // Makes sure the new name took effect, as the rest of the test would otherwise check a plain
    // list.
    ASSERT_EQ(cls->GetName(), name);
    auto* dataClass = static_cast<IDataClass*>(cls.get());
    RefPtr<TDataRecords> holder = New<TDataRecords>(&session_, dataClass, TRights("w,d"));
    RefPtr<TSearch> search = New<TSearch>(&session_, dataClass, holder.get());
    holder->Append(search.get(), false, false, true);
    TSearchQueries queries(&session_, search.get());
    TSearchQuery* query = queries.Add(dataClass);
    // Both answers are queued so that the same steps serve either kind of list.
    fake_->Answer("RecordsRead", IDataArray{});
    fake_->Answer("GranteesRead", IDataArray{});
    query->Execute(false);
    ASSERT_NE(query->Records(), nullptr);
    // Shows that the results are in a list of a special kind, so the rights below are not just
    // those the plain list was already shown to take.
    EXPECT_NE(query->Records()->ClassName(), "TDataRecords");
    EXPECT_TRUE(query->Records()->DataDenyRights().Have("w"));
    EXPECT_TRUE(query->Records()->DataDenyRights().Have("d"));
  }
}

TEST_F(SearchQueriesTest, AssignCopiesTheTree) {
  TSearchQueries queries(&session_, nullptr);
  TSearchQuery* query = queries.Add(Items());
  query->SubQueries()->Add(Items())->SetLabel("Nested");
  query->SetDistinct(true);
  TSearchQueries copy(&session_, nullptr);
  // The equal text covers the whole tree, Distinct included; the label below shows that the sub
  // query arrived as an object of the copy.
  copy.Assign(queries);
  EXPECT_EQ(copy.ToString(), queries.ToString());
  EXPECT_EQ(copy.Get(0)->SubQueries()->Get(0)->GetLabel(), "Nested");
}

}  // namespace
}  // namespace orv::test
