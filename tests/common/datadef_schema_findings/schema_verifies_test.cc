/*
 * Exercises a list of schema findings: adding them, judging them together and passing them through
 * JSON text. A finding carries a name, a kind, a description and perhaps the field or index it
 * concerns. The kinds decide whether the list counts as valid or operational, and their
 * enumeration names go into the text, so names and ordinals are pinned first. The object stays in
 * memory only and is gone after a save and load.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/data/query_schema.h"
#include "common/exceptions.h"
#include "common/json.h"
#include "common/property_table.h"
#include "rtl/exception.h"

namespace orv {
namespace {

// A column and an index as the schema model hands them to a finding.
RefPtr<TSchemaField> NewField() {
  RefPtr<TSchemaField> field = New<TSchemaField>();
  field->fName = "NOTE";
  return field;
}

RefPtr<TSchemaIndex> NewIndex() {
  RefPtr<TSchemaIndex> index = New<TSchemaIndex>();
  index->fName = "IX_NOTE";
  return index;
}

RefPtr<TSchemaVerifies> Findings(const std::vector<TSchemaVerifyError>& kinds) {
  // The three constructor arguments may be null for adding, summarising and saving; Difference is
  // the call that demands a schema.
  RefPtr<TSchemaVerifies> list = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
  for (TSchemaVerifyError kind : kinds)
    list->Add("X", kind, std::string(EnumTypeInfo<TSchemaVerifyError>().NameOf(kind)), nullptr);
  return list;
}

TEST(SchemaVerifies, KindsKeepTheirOrdinalsAndNames) {
  const TEnumTypeInfo& type = EnumTypeInfo<TSchemaVerifyError>();
  // The count together with the pinned ordinals 0, 7 and 14 shows a kind inserted, dropped or
  // moved, since ordinal 14 must stay the last of 15.
  ASSERT_EQ(type.MemberCount(), 15u);
  EXPECT_EQ(type.NameOf(0), "mdvNone");
  EXPECT_EQ(type.NameOf(mdvMissingField), "mdvMissingField");
  EXPECT_EQ(static_cast<int>(mdvMismatchedFieldType), 7);
  EXPECT_EQ(type.NameOf(14), "mdvMismatchedConstraint");
}

TEST(SchemaVerifies, SummariesFollowTheKindsOfFindings) {
  struct Case {
    std::vector<TSchemaVerifyError> kinds;
    bool valid;
    bool operational;
  };
  // The rows together use each of the 15 kinds. Any finding makes the list invalid, even a
  // harmless one, but only five kinds end operation: a missing table, version table, access table
  // or field, and a mismatched field type. One such kind outweighs harmless ones beside it, as in
  // the fourth row.
  const Case cases[] = {
      {{}, true, true},
      {{mdvRedundantField, mdvCompatibleFieldType, mdvMismatchedIndex}, false, true},
      {{mdvMismatchedFieldMust, mdvMissingIndex, mdvRedundantIndex, mdvMissingConstraint,
        mdvRedundantConstraint, mdvMismatchedConstraint, mdvNone},
       false,
       true},
      {{mdvRedundantField, mdvMismatchedFieldType}, false, false},
      {{mdvMissingTable}, false, false},
      {{mdvMissingVersionTable}, false, false},
      {{mdvMissingAccessTable}, false, false},
      {{mdvMissingField}, false, false},
  };
  for (const Case& c : cases) {
    RefPtr<TSchemaVerifies> list = Findings(c.kinds);
    EXPECT_EQ(list->IsValid(), c.valid) << c.kinds.size();
    EXPECT_EQ(list->IsOperational(), c.operational) << c.kinds.size();
  }
}

TEST(SchemaVerifies, DescriptionEndsEveryFindingWithALineBreak) {
  RefPtr<TSchemaVerifies> list = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
  EXPECT_EQ(list->Description(), "");
  list->Add("NOTE", mdvMissingField, "Field NOTE is missing", nullptr);
  list->Add("OLD", mdvRedundantField, "Field OLD is redundant", nullptr);
  EXPECT_EQ(list->Description(), "Field NOTE is missing\r\nField OLD is redundant\r\n");
}

TEST(SchemaVerifies, AddKeepsTheObjectByWhatItIs) {
  RefPtr<TSchemaVerifies> list = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
  RefPtr<TSchemaField> field = NewField();
  RefPtr<TSchemaIndex> index = NewIndex();
  RefPtr<ISchemaVerify> a = list->Add("NOTE", mdvMissingField, "a", field.get());
  RefPtr<ISchemaVerify> b = list->Add("IX_NOTE", mdvMissingIndex, "b", index.get());
  // A null object is allowed: the finding then answers null for field, index and constraint alike.
  RefPtr<ISchemaVerify> c = list->Add("T", mdvMissingTable, "c", nullptr);
  EXPECT_EQ(a->Field()->Name(), "NOTE");
  EXPECT_FALSE(a->Index());
  EXPECT_FALSE(a->Constraint());
  EXPECT_EQ(b->Index()->Name(), "IX_NOTE");
  EXPECT_FALSE(b->Field());
  EXPECT_FALSE(c->Field() || c->Index() || c->Constraint());
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->ByIndex(1)->Name(), "IX_NOTE");
  // With three findings the valid indexes are 0 to 2, so 3 is the first one past the end.
  EXPECT_THROW(list->ByIndex(3), Exception);
}

TEST(SchemaVerifies, TextCarriesNameKindAndDescriptionOnly) {
  RefPtr<TSchemaVerifies> list = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
  RefPtr<TSchemaField> field = NewField();
  // The field is handed over here so that the exact text below proves it is left out of the JSON.
  list->Add("NOTE", mdvMissingField, "Field NOTE is missing", field.get());
  list->Add("IX", mdvMismatchedIndex, "Index IX differs", nullptr);
  const std::string text = list->SaveToString();
  EXPECT_EQ(
      text,
      R"([{"__name":"NOTE","__kind":"mdvMissingField","__description":"Field NOTE is missing"},)"
      R"({"__name":"IX","__kind":"mdvMismatchedIndex","__description":"Index IX differs"}])");

  RefPtr<TSchemaVerifies> back = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
  // This entry must vanish: loading replaces the content, so the count afterwards is 2 and not 3.
  back->Add("STALE", mdvMissingTable, "replaced by the load", nullptr);
  back->LoadFromString(text);
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->ByIndex(0)->Name(), "NOTE");
  EXPECT_EQ(back->ByIndex(0)->Kind(), mdvMissingField);
  // The first finding had a field before saving; after loading only its name still points to it.
  EXPECT_FALSE(back->ByIndex(0)->Field());
  EXPECT_EQ(back->ByIndex(1)->Kind(), mdvMismatchedIndex);
  EXPECT_EQ(back->SaveToString(), text);
}

TEST(SchemaVerifies, ReadsAnObjectWithItemsAndWritesAnEmptyListAsAnEmptyObject) {
  RefPtr<TSchemaVerifies> list = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
  list->LoadFromString(
      R"({"items":[{"__name":"T","__kind":"mdvMissingAccessTable","__description":"d"}]})");
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->ByIndex(0)->Kind(), mdvMissingAccessTable);
  list->LoadFromString("[]");
  EXPECT_EQ(list->Count(), 0);
  // The list is filled again because it is already empty here, and clearing by "{}" would
  // otherwise go unnoticed.
  list->Add("T", mdvMissingTable, "d", nullptr);
  list->LoadFromString("{}");
  EXPECT_EQ(list->Count(), 0);
  // An empty list is written as "{}" although a filled one is written as a bare array; both forms
  // must stay readable.
  EXPECT_EQ(list->SaveToString(), "{}");
}

TEST(SchemaVerifies, BadTextsRaise) {
  RefPtr<TSchemaVerifies> list = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
  // The JSON is well formed here and only the kind's name is unknown, while the next text breaks
  // off inside an object.
  EXPECT_THROW(list->LoadFromString(R"([{"__kind":"mdvNoSuchKind"}])"), Exception);
  EXPECT_THROW(list->LoadFromString("[{"), Exception);
}

TEST(SchemaVerifies, DifferenceNeedsASchemaToFill) {
  RefPtr<TSchemaVerifies> list = Findings({mdvMissingField});
  // The list holds a finding, so the error comes from the null schema and not from having nothing
  // to do.
  EXPECT_THROW(list->Difference(nullptr, kAllSchemaKinds, false), EClientError);
}

}  // namespace
}  // namespace orv
