// Queries over data classes: the tables of a class chain, the joins of record
// rights, access monitoring and lookups, where nodes from condition trees,
// the values of inserts and updates, the SQL texts and the checks. The query
// documents are compared with golden files under
// tests/fixtures/query_prepare/ (ORV_UPDATE_GOLDENS=1 rewrites them).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/data/condition.h"
#include "common/data/parameters.h"
#include "common/data/query.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "common/data/fake_data_class.h"

namespace orv::test {
namespace {

using testing::HasSubstr;
using F = TConditionValue::Flag;

constexpr const char* kGrantee = "00000000000000000000000000000ABC";

// A query that names a fixed grantee and records its execution steps.
class TestQuery : public TQuery {
 public:
  TestQuery() = default;
  // Order matters: the constructor already reads the grantee, as the rights test shows by
  // expecting New to throw, so the member is set before the body runs, and Security is set before
  // the class whose joins depend on it.
  TestQuery(IDataClass* dataClass, std::string_view alias, bool security,
            std::string granteeID = kGrantee)
      : grantee(std::move(granteeID)) {
    Security(security);
    AssignDataClass(dataClass, alias);
  }

  std::string grantee = kGrantee;
  // The overrides below append their own names here and touch no database, so a test can check
  // which step a call reached.
  std::vector<std::string> steps;

  TSQLs ReadSQLs() override {
    steps.push_back("ReadSQLs");
    return {};
  }
  std::vector<RefPtr<IData>> ReadDataMany() override {
    steps.push_back("ReadDataMany");
    return {};
  }
  void InsertData() override { steps.push_back("InsertData"); }
  void UpdateData() override { steps.push_back("UpdateData"); }

 protected:
  std::string GranteeID() override { return grantee; }
};

// Returns an empty text when nothing is thrown, so a comparison with an expected message also
// fails when the error does not come.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

void ExpectGolden(const std::string& name, const std::string& text) {
  const std::string path = std::string(ORV_FIXTURES_DIR) + "/query_prepare/" + name + ".json";
  // The temporary stream is closed at the end of the statement, so the file is complete when it is
  // read back below. In this mode the comparison shows only that the file could be written.
  if (std::getenv("ORV_UPDATE_GOLDENS")) std::ofstream(path, std::ios::binary) << text << "\n";
  std::ifstream file(path, std::ios::binary);
  std::stringstream golden;
  golden << file.rdbuf();
  EXPECT_EQ(golden.str(), text + "\n") << "golden " << name;
}

// A <- B <- C; "NAME" and "ID" are A's, "AMOUNT" B's, "NOTE" C's.
class QueryPrepare : public testing::Test {
 protected:
  QueryPrepare() {
    a_->AddField("ID");
    a_->AddField("NAME");
    b_->AddField("AMOUNT");
    c_->AddField("NOTE");
  }

  RefPtr<TestQuery> Over(IDataClass* dataClass, std::string_view alias = "",
                         bool security = true) {
    return New<TestQuery>(dataClass, alias, security);
  }

  // Members are built in this order, and each class takes the one before it as its base, so the
  // declarations must not be rearranged.
  RefPtr<FakeDataClass> a_ = New<FakeDataClass>("A");
  RefPtr<FakeDataClass> b_ = New<FakeDataClass>("B", 0, RefPtr<IDataClass>(a_.get()));
  RefPtr<FakeDataClass> c_ = New<FakeDataClass>("C", 0, RefPtr<IDataClass>(b_.get()));
};

TEST_F(QueryPrepare, AClassChainBecomesItsTablesJoinedOnTheKey) {
  ExpectGolden("chain", Over(c_.get())->ToString());
  RefPtr<TestQuery> aliased = Over(c_.get(), "x");
  ExpectGolden("chain_alias", aliased->ToString());
  // The alias becomes a prefix for the tables of the chain rather than the name of one: table C is
  // addressed as x_C.
  EXPECT_EQ(aliased->CurrentFrom()->fAlias, "x_C");
  // A joined class: the join type on its root entry, predicates after the
  // chain's on its most derived one.
  RefPtr<FakeDataClass> other = New<FakeDataClass>("D");
  RefPtr<TestQuery> joined = Over(a_.get());
  joined->Join(c_.get(), "j", "left outer join")->On("A.ID", "j_C.NOTE");
  ExpectGolden("chain_joined", joined->ToString());
  // Data classes are counted, not tables: A and the joined C make 2, although C brings the tables
  // A, B and C.
  EXPECT_EQ(joined->DataClasses().size(), 2u);
}

TEST_F(QueryPrepare, RightsAndAccessJoinTheLoggedInGrantee) {
  RefPtr<FakeDataClass> secured =
      New<FakeDataClass>("S", FakeDataClass::kHasSecurity | FakeDataClass::kMonitorUserAccess);
  ExpectGolden("security", Over(secured.get(), "s")->ToString());
  ExpectGolden("security_unchecked", Over(secured.get(), "", false)->ToString());
  // Only an identifier of the server becomes a literal.
  for (const char* grantee : {"", "00000000000000000000000000000ABC' OR '1'='1",
                              "0000000000000000000000000000ABC"})
    EXPECT_THROW(New<TestQuery>(secured.get(), "", true, grantee), EClientError) << grantee;
}

TEST_F(QueryPrepare, ClassesDefinedBySQLOrInMemory) {
  RefPtr<FakeDataClass> custom = New<FakeDataClass>("Q", FakeDataClass::kCustomClass);
  RefPtr<TestQuery> query = Over(custom.get());
  EXPECT_EQ(query->FromList()->Count(), 0);
  RefPtr<FakeDataClass> memory = New<FakeDataClass>("M", FakeDataClass::kMemoryClass);
  EXPECT_EQ(ErrorOf([&] { Over(memory.get()); }),
            "M (M) is a memory data class. Query methods do not support memory data classes.");
  RefPtr<TestQuery> plain = Over(a_.get());
  EXPECT_THAT(ErrorOf([&] { plain->Join(memory.get(), "m", "inner join"); }),
              HasSubstr("is a memory data class"));
}

TEST_F(QueryPrepare, InsertAndUpdateValuesGoToTheTablesOfTheirFields) {
  RefPtr<TestQuery> insert = Over(c_.get());
  insert->Insert(std::vector<TParameterRec>{{"ID", "00000000000000000000000000000001"},
                                            {"NAME", "n"}, {"NOTE", "x"}});
  ExpectGolden("insert", insert->ToString());
  RefPtr<TestQuery> update = Over(c_.get(), "u");
  // The condition names the aliased table u_A, while the values below use bare field names, which
  // are looked up in the class chain.
  update->Where("u_A.NAME", coEqual, "old", {});
  update->Update(std::vector<TParameterRec>{{"NAME", "new"}, {"ID", "1"}});
  ExpectGolden("update", update->ToString());
  EXPECT_EQ(ErrorOf([&] { Over(c_.get())->Update(std::vector<TParameterRec>{{"NOPE", 1}}); }),
            "Invalid parameter! Parameter NOPE in Query.values(...) does not exist in data "
            "class C passed to Query.update(...)");
}

TEST_F(QueryPrepare, ConditionItemsKeepTheirOwnFlagsBindsAndBrackets) {
  RefPtr<TCondition> condition = New<TCondition>();
  condition->Where("A.NAME", coStartsWith, Variant("ab"));
  // Set on the first item only; the checks below make sure the flag does not carry over to the
  // second.
  condition->Get(0)->SetCaseIns(true);
  condition->And()->Where("B.AMOUNT", coGreaterThan, Variant(3));
  // OpenBracket returns the condition inside the bracket, so the calls on outer add to the bracket
  // and no longer to the root. That gives the root three items: NAME, AMOUNT and the bracket,
  // which holds the coIsNull test and one more bracket with NOTE alone.
  RefPtr<ICondition> outer = condition->Or()->OpenBracket();
  outer->Where("A.NAME", coIsNull, Variant());
  outer->And()->OpenBracket()->Where("C.NOTE", coEqual, Variant("B.AMOUNT"));
  RefPtr<TestQuery> query = Over(c_.get());
  query->Where(condition.get());
  ExpectGolden("condition", query->ToString());
  TQueryWhere* root = query->WhereRoot();
  ASSERT_EQ(root->Count(), 3);
  EXPECT_TRUE(root->Item(0)->IsValueCaseInsensitive());
  EXPECT_FALSE(root->Item(1)->IsValueCaseInsensitive());
  EXPECT_EQ(root->Item(2)->fBind, "or");
  ASSERT_EQ(root->Item(2)->Count(), 2);
  EXPECT_EQ(root->Item(2)->Item(1)->Count(), 1);
}

TEST_F(QueryPrepare, LookupsJoinOnceAndNameAMissingKey) {
  RefPtr<FakeDataClass> person = New<FakeDataClass>("PERSON");
  person->AddField("ID");
  person->AddField("LABEL");
  TClassField* owner = c_->AddLookup("OWNER", *person, "ID", {"LABEL"});
  RefPtr<TestQuery> query = Over(c_.get());
  const TQuerySelect record{owner, "C", "OWNER", "OWNER", "owner", ""};
  query->PrepareSelect(std::span<const TQuerySelect>(&record, 1));
  query->PrepareSelect(std::span<const TQuerySelect>(&record, 1));
  ExpectGolden("lookup", query->ToString());
  // Building the lookup accepts a key that PERSON does not have; the error comes only when a query
  // has to join on it.
  TClassField* broken = c_->AddLookup("BROKEN", *person, "NOPE", {"LABEL"});
  const TQuerySelect bad{broken, "C", "BROKEN", "BROKEN", "", ""};
  EXPECT_EQ(ErrorOf([&] { Over(c_.get())->PrepareSelect(std::span<const TQuerySelect>(&bad, 1)); }),
            "Key field NOPE for lookup BROKEN does not exist in lookup class PERSON");
}

// Select records as "field: source.name as alias [script alias]".
std::vector<std::string> Describe(const std::vector<TQuerySelect>& list) {
  std::vector<std::string> lines;
  // A record without a field shows "-". Function is appended after the bracket, so an expected
  // line ending in "[]" also checks that it is empty.
  for (const TQuerySelect& r : list)
    lines.push_back((r.Field ? r.Field->GetName() : std::string("-")) + ": " + r.FieldSource +
                    "." + r.FieldName + " as " + r.FieldAlias + " [" + r.FieldAliasJS + "]" +
                    r.Function);
  return lines;
}

// PERSON shows LABEL and COUNTRY, itself a lookup of LAND showing TITLE.
class SelectRecords : public QueryPrepare {
 protected:
  // AddLookup leaves out shown fields that the target does not have at that moment, so TITLE must
  // be added to LAND before COUNTRY points there.
  SelectRecords() {
    for (FakeDataClass* lookupClass : {land_.get(), person_.get()}) lookupClass->AddField("ID");
    land_->AddField("TITLE");
    person_->AddField("LABEL");
    person_->AddLookup("COUNTRY", *land_, "ID", {"TITLE"});
  }

  RefPtr<FakeDataClass> land_ = New<FakeDataClass>("LAND");
  RefPtr<FakeDataClass> person_ = New<FakeDataClass>("PERSON");
};

TEST_F(SelectRecords, SelectAllWalksTheChainAndFollowsLookups) {
  a_->Definition().Fields().ByName("NAME")->SetJsName("name");
  // SelectAll passes over a calculated field, so TOTAL is absent from the expected list.
  b_->AddField("TOTAL", "", FakeDataClass::Field::Kind::Calculated);
  c_->AddLookup("OWNER", *person_, "ID", {"LABEL", "COUNTRY"});
  // Not by reference: the shown value is read from C's own table, as C.LABEL, and no PERSON alias
  // appears for it.
  c_->AddLookup("KEPT", *person_, "ID", {"LABEL"}, false);
  // The system flag stops the lookup from being followed, so only the SYS column itself is
  // expected.
  c_->AddLookup("SYS", *person_, "ID", {"LABEL"})->SetAttributesFlags({faSystem});
  // OWNER is followed through two levels. Each joined table is named after the path to it, by
  // source, field and class: C_OWNER_PERSON for the first and C_OWNER_PERSON_COUNTRY_LAND for the
  // second. The column aliases collect only the field names, as in OWNER_COUNTRY_TITLE.
  const std::vector<std::string> plain{
      "ID: A.ID as ID []",
      "NAME: A.NAME as NAME [name]",
      "AMOUNT: B.AMOUNT as AMOUNT []",
      "NOTE: C.NOTE as NOTE []",
      "OWNER: C.OWNER as OWNER []",
      "LABEL: C_OWNER_PERSON.LABEL as OWNER_LABEL []",
      "COUNTRY: C_OWNER_PERSON.COUNTRY as OWNER_COUNTRY []",
      "TITLE: C_OWNER_PERSON_COUNTRY_LAND.TITLE as OWNER_COUNTRY_TITLE []",
      "KEPT: C.KEPT as KEPT []",
      "LABEL: C.LABEL as KEPT_LABEL []",
      "SYS: C.SYS as SYS []",
  };
  std::vector<TQuerySelect> records;
  SelectAll(records, c_.get(), "", "");
  EXPECT_EQ(Describe(records), plain);
  // Prefixes go before every source and alias, and before a script name
  // only where there is one.
  std::vector<TQuerySelect> list;
  SelectAll(list, c_.get(), "x_", "p_");
  ASSERT_EQ(list.size(), plain.size());
  EXPECT_EQ(Describe({list[0], list[1], list[7], list[9]}),
            (std::vector<std::string>{
                "ID: x_A.ID as p_ID []", "NAME: x_A.NAME as p_NAME [p_name]",
                "TITLE: x_C_OWNER_PERSON_COUNTRY_LAND.TITLE as p_OWNER_COUNTRY_TITLE []",
                "LABEL: x_C.LABEL as p_KEPT_LABEL []"}));
  // The records a query joins for: each qualified name is a joined table.
  RefPtr<TestQuery> query = Over(c_.get());
  // Records 4 to 7 are OWNER, LABEL, COUNTRY and TITLE. Their sources are the names PrepareSelect
  // must give to the joined tables, and the two checks below would throw if SelectAll built them
  // differently.
  query->PrepareSelect(std::span<const TQuerySelect>(records.data() + 4, 4));
  EXPECT_NO_THROW(query->VerifyJoins());
  EXPECT_NO_THROW(query->VerifySelect());
}

TEST_F(SelectRecords, SelectLookupNamesItsColumnsAndNeedsTheLookupsClass) {
  TClassField* owner = c_->AddLookup("OWNER", *person_, "ID", {"COUNTRY"});
  // The lookup field itself is not returned, only what it shows. With an empty alias prefix the
  // columns are called COUNTRY and COUNTRY_TITLE, without OWNER in front.
  EXPECT_EQ(Describe(SelectLookup(*owner, "o", "OWNER", "")),
            (std::vector<std::string>{"COUNTRY: o_OWNER_PERSON.COUNTRY as COUNTRY []",
                                      "TITLE: o_OWNER_PERSON_COUNTRY_LAND.TITLE as COUNTRY_TITLE []"}));
  EXPECT_TRUE(SelectLookup(*c_->Definition().Fields().ByName("NOTE"), "C", "NOTE", "N").empty());
  // Only the object is taken away; the class name set by AddLookup remains, which is how the
  // message can still name PERSON. SelectAll has to raise as well, because it follows the same
  // lookup.
  owner->GetLookUp()->SetDataClassObject(nullptr);
  EXPECT_THROW(SelectLookup(*owner, "C", "OWNER", "OWNER"), EAssertionFailed);
  EXPECT_EQ(ErrorOf([&] { SelectLookup(*owner, "C", "OWNER", "OWNER"); }),
            "LookUp.DataClass object not initialized. Expecting class PERSON "
            "(Common\\Common.Query)");
  std::vector<TQuerySelect> list;
  EXPECT_THROW(SelectAll(list, c_.get(), "", ""), EAssertionFailed);
}

TEST_F(QueryPrepare, SQLsListsTheChainsColumnsAndReadsTheTexts) {
  RefPtr<TestQuery> query = Over(c_.get());
  query->SQLs();
  EXPECT_THAT(query->steps, testing::ElementsAre("ReadSQLs"));
  ExpectGolden("sqls", query->ToString());
}

TEST_F(QueryPrepare, ChecksListEveryUnknownName) {
  RefPtr<TestQuery> query = Over(c_.get());
  // C.NOTE is known and sits between two unknown names; the message must list both unknown ones
  // and leave NOTE out.
  query->Where("X.ONE", coEqual, 1, {})->And("C.NOTE", coEqual, 2, {})->And("Y.TWO", coEqual, 3, {});
  EXPECT_EQ(ErrorOf([&] { query->VerifyWhere(); }),
            "Query.where(...) field(s) X.ONE, Y.TWO are not found in any of joined classes.");
  query->Join("T", "t", "inner join");
  query->CurrentFrom()->JoinOnList()->On("t.ID", "Z.ID", "");
  EXPECT_THAT(ErrorOf([&] { query->VerifyJoins(); }),
              HasSubstr("JoinOn(...) join field Z.ID is not found"));
  const std::vector<std::string> fields{"W.NAME", "C.NOTE"};
  query->PrepareSelect(fields);
  EXPECT_EQ(ErrorOf([&] { query->VerifySelect(); }),
            "Query.select(...) field W.NAME is not found in any of joined classes.\r\n");
}

// Every item's values reach the parameter list, in order: names an earlier
// item of the same call took get a number; a name the caller set takes the
// value.
TEST(ConditionParams, NoItemsValueReplacesAnothers) {
  struct Case {
    const char* name;
    std::function<void(TCondition&)> build;
    std::vector<std::string> preset;
    std::vector<std::string> names;  // with the values' order
  };
  // Fixes the current day while it is in scope, so that the relative dates do not depend on when
  // the test runs.
  TConditionClockScope clock(EncodeDate(2026, 11, 18));
  const std::vector<Case> cases{
      {"two relative dates on one field",
       [](TCondition& c) {
         c.Where("DUE", coToday, Variant());
         c.And()->Where("DUE", coThisWeek, Variant());
       },
       {},
       {"_L", "_H", "_L_2", "_H_2"}},
      {"two root items on one field",
       [](TCondition& c) {
         c.Where("A", coEqual, Variant(1));
         c.Or()->Where("A", coEqual, Variant(2));
         // Names are compared without regard to case: a_0 counts as taken by A_0, and A_0_2 holds
         // the next number, so the third item becomes a_0_3 but keeps its own spelling.
         c.Or()->Where("a", coEqual, Variant(3));
       },
       {},
       {"A_0=1", "A_0_2=2", "a_0_3=3"}},
      {"a preset name takes the value",
       [](TCondition& c) {
         // A_0 was set by the caller, not by an earlier item, so the first item overwrites it in
         // place; the second finds it used in this call and becomes A_0_2.
         c.Where("A", coEqual, Variant(1));
         c.Or()->Where("A", coEqual, Variant(2));
       },
       {"A_0"},
       {"A_0=1", "A_0_2=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<TCondition> condition = New<TCondition>();
    c.build(*condition);
    RefPtr<TParameters> params = New<TParameters>();
    for (const std::string& name : c.preset) params->Add(name, Variant("preset"));
    condition->ToParams(params.get());
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < params->Count(); ++i) {
      RefPtr<IParameter> param = params->Get(i);
      // Dates are listed by name only; other values are written out as name=value, which shows
      // which item's value arrived under which name.
      const bool dated = param->GetValue().VarType() == varDate;
      names.push_back(param->GetName() + (dated ? "" : "=" + V2Str(param->GetValue())));
    }
    EXPECT_EQ(names, c.names);
  }
}

}  // namespace
}  // namespace orv::test
