// Versions in script over demo's session on the stand-in: a document's
// `versions`, `revertoToThis` on a version and on a plain record; and the
// conversions of script values into sorting, grouping and summary items,
// evaluated in the engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/api/script_api_harness.h"
#include "client/documents/document_versions/versions_support.h"
#include "client/records/script_conversions.h"
#include "client/v8/type_helper.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

// The fixture runs script in an engine built over demo's session, so that C++ and script work on
// the same records. One test drives versions through the script names and checks the outcome on
// the server; the other evaluates literals and hands the values to the conversion helpers. An
// evaluated value stays in the fixture while it is inspected and is released before the engine.
class ScriptVersionsTest : public VersionsTest {
 protected:
  ScriptVersionsTest() : harness_(std::make_unique<api_test::TScriptApiHarness>(demo_.get())) {}
  ~ScriptVersionsTest() override {
    // The held value may refer to an object of the engine, so it is let go before the harness.
    // Both go before the base class ends, whose session the harness was built on.
    held_ = Variant();
    harness_.reset();
  }

  api_test::TScriptApiHarness& h() { return *harness_; }
  // The value of the expression, held while the test looks at it.
  const Variant& Value(const std::string& expression) {
    // The reference returned is to the one held value, so the next call replaces what an earlier
    // reference shows. Finish with one value before asking for another.
    held_ = h().Eval<Variant>(expression);
    return held_;
  }

  std::unique_ptr<api_test::TScriptApiHarness> harness_;
  Variant held_;
};

TEST_F(ScriptVersionsTest, VersionsAndRevertoToThis) {
  RefPtr<TDataRecord> doc = WithHistory();
  h().Give("doc", RefPtr<Tv8Object>(doc.get()));
  // The list is walked by index and length like an array. The numbers are sorted first, so the
  // test does not depend on the order of the list.
  EXPECT_EQ(h().Eval<std::string>(
                "Array.from({length: doc.versions.length}, (_, i) => doc.versions[i])"
                ".map(v => v.versionMajor + '.' + v.versionMinor).sort().join()"),
            "1.0,1.1,2.0");
  // Strict equality holds only if repeated access gives the same script object.
  EXPECT_TRUE(h().Eval<bool>("doc.versions === doc.versions"));
  EXPECT_EQ(h().Thrown("doc.revertoToThis()"),
            "Pethod revertoToThis() exists only on RecordVersion object.");

  const std::size_t before = Sent();
  // The loop has to stop after the revert: its check-in adds a version, so the list being walked
  // is no longer the same.
  h().Eval<void>(
      "for (let i = 0; i < doc.versions.length; ++i)"
      "  if (doc.versions[i].versionMajor == 1 && doc.versions[i].versionMinor == 1) {"
      "    doc.versions[i].revertoToThis(); break; }");
  EXPECT_THAT(PathsSince(before), testing::Contains("/document/checkin"));
  EXPECT_EQ(ContentOf(*Read(*ann_, doc->GetID())->Files(), "a.txt"), "a2\n");
  // The script sees the refreshed list: the three versions from before and the one made by the
  // revert.
  EXPECT_EQ(h().Eval<std::int32_t>("doc.versions.length"), 4);
}

TEST_F(ScriptVersionsTest, SortingGroupingAndSummaryItemsFromScriptValues) {
  // A field object reached through the lookup WF_NOTES.DOC_ID.
  TDataClass* notesClass = demo_->GetDataClasses()->GetByName("WF_NOTES");
  ASSERT_NE(notesClass, nullptr);
  TClassFields* notes = notesClass->GetNormalizedFields();
  TClassFields* docs = Docs(*demo_)->GetNormalizedFields();
  // The chain is built from the root: docField is DOC_ID in the notes class, and docName is NAME
  // in the documents class reached through docField. The positions are looked up by name because
  // they depend on the normalized field lists.
  h().Eval<void>(
      "globalThis.Notes = new __class('WF_NOTES', 'WfNote', '');"
      "globalThis.docField = new __field(Notes, " +
      std::to_string(notes->IndexOfName("DOC_ID")) +
      ", 'WF_NOTES', 'DOC_ID', 'doc', null);"
      "globalThis.docName = new __field(new __class('WF_DOCS', 'WfDoc', '', Notes), " +
      std::to_string(docs->IndexOfName("NAME")) + ", 'WF_DOCS', 'NAME', 'name', docField);");

  struct Case {
    const char* literal;
    bool converts;
    const char* dataClass;
    const char* field;
    const char* sort;
  };
  // A name given as text has no class. The field object gives the root class WF_NOTES and the path
  // joined to DOC_ID_NAME. A sorting that is no text, such as 7, falls back to "asc", but a field
  // that is missing or no text refuses the whole value.
  for (const Case& c : {
           Case{"({field: 'NAME'})", true, "", "NAME", "asc"},
           Case{"({field: 'NAME', sorting: 'desc'})", true, "", "NAME", "desc"},
           Case{"({field: 'NAME', sorting: 7})", true, "", "NAME", "asc"},
           Case{"({field: docName})", true, "WF_NOTES", "DOC_ID_NAME", "asc"},
           Case{"({})", false, "", "", ""},
           Case{"({sorting: 'desc'})", false, "", "", ""},
           Case{"({field: 12})", false, "", "", ""},
           Case{"12", false, "", "", ""},
           Case{"'NAME'", false, "", "", ""},
           Case{"[{field: 'NAME'}]", false, "", "", ""},
       }) {
    SCOPED_TRACE(c.literal);
    // Fresh pointers for each case, so a refused conversion can be seen to leave them empty. The
    // same literal serves both helpers; grouping ignores the sorting key.
    RefPtr<TSortingItem> sorting;
    EXPECT_EQ(TSortingItemHelper::IsSortingItem(Value(c.literal), sorting), c.converts);
    RefPtr<TGroupingItem> grouping;
    EXPECT_EQ(TGroupingItemHelper::IsGroupingItem(Value(c.literal), grouping), c.converts);
    if (!c.converts) {
      EXPECT_FALSE(sorting);
      EXPECT_FALSE(grouping);
      continue;
    }
    EXPECT_EQ(sorting->GetDataClass(), c.dataClass);
    EXPECT_EQ(sorting->GetField(), c.field);
    EXPECT_EQ(sorting->GetSort(), c.sort);
    EXPECT_EQ(grouping->GetDataClass(), c.dataClass);
    EXPECT_EQ(grouping->GetFieldName(), c.field);
  }

  struct SummaryCase {
    const char* literal;
    const char* kind;
    const char* position;
    const char* format;
  };
  // Without usable options a summary is a "sum" in the "footer" with no format. The last case
  // shows that values of the wrong type count as absent and do not refuse the item.
  for (const SummaryCase& c : {
           SummaryCase{"({field: 'QTY'})", "sum", "footer", ""},
           SummaryCase{"({field: 'QTY', kind: 'avg', position: 'header', format: '0.00'})",
                       "avg", "header", "0.00"},
           SummaryCase{"({field: 'QTY', kind: 1, position: null, format: 2})", "sum", "footer",
                       ""},
       }) {
    SCOPED_TRACE(c.literal);
    RefPtr<TSummaryItem> summary;
    ASSERT_TRUE(TSummaryItemHelper::IsSummaryItem(Value(c.literal), summary));
    EXPECT_EQ(summary->GetField(), "QTY");
    EXPECT_EQ(summary->GetKind(), c.kind);
    EXPECT_EQ(summary->GetPosition(), c.position);
    EXPECT_EQ(summary->GetFormat(), c.format);
  }
  // A valid kind does not make up for the missing field.
  RefPtr<TSummaryItem> none;
  EXPECT_FALSE(TSummaryItemHelper::IsSummaryItem(Value("({kind: 'avg'})"), none));

  // The native items of the script classes are taken as they are.
  RefPtr<TSortingItem> native;
  const Variant& made = Value("new Sorting('NAME', 'desc')");
  ASSERT_TRUE(TSortingItemHelper::IsSortingItem(made, native));
  // The pointers are equal, so the helper hands out the script object's own item and no copy. This
  // is checked before the next Value call, which would replace what "made" refers to.
  EXPECT_EQ(native.get(), TTypeHelper::VariantAsObject<TSortingItem>(made));
  RefPtr<TSummaryItem> nativeSummary;
  EXPECT_TRUE(TSummaryItemHelper::IsSummaryItem(Value("new Summary('QTY')"), nativeSummary));
  RefPtr<TGroupingItem> nativeGrouping;
  EXPECT_TRUE(TGroupingItemHelper::IsGroupingItem(Value("new Grouping('QTY')"), nativeGrouping));
  // A native item of another kind is refused. Only the result counts here, since the pointer was
  // already filled by the call before.
  EXPECT_FALSE(TGroupingItemHelper::IsGroupingItem(Value("new Summary('QTY')"), nativeGrouping));
}

}  // namespace
}  // namespace orv::test
