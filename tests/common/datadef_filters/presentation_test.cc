// Sorting, grouping and summary lists: what adding the same field again
// does (letter case, defaults), copies, modified flags and notifications,
// the text and stream forms, and items that outlive their list.
#include <gtest/gtest.h>

#include <functional>

#include "common/data/grouping.h"
#include "common/data/sorting.h"
#include "common/data/summary.h"
#include "rtl/exception.h"
#include "rtl/stream.h"

namespace orv::test {
namespace {

// Each entry is written as data class, dot, field, space and sort direction, with ";" between
// entries. An item without a data class therefore starts with a bare dot, as in ".name desc", and
// an empty list gives an empty string.
std::string Dump(TSorting& s) {
  std::string out;
  for (std::int32_t i = 0; i < s.Count(); ++i) {
    TSortingItem* item = s.Item(i);
    if (i) out += ";";
    out += item->GetDataClass() + "." + item->GetField() + " " + item->GetSort();
  }
  return out;
}

std::string Dump(TGrouping& g) {
  std::string out;
  for (std::int32_t i = 0; i < g.Count(); ++i) {
    TGroupingItem* item = g.Item(i);
    if (i) out += ";";
    out += item->GetDataClass() + "." + item->GetFieldName();
  }
  return out;
}

// The format comes last and may be empty, so an entry such as ".AMOUNT sum@footer/" ends in a
// slash. That keeps an empty format visible in the expected texts.
std::string Dump(TSummary& s) {
  std::string out;
  for (std::int32_t i = 0; i < s.Count(); ++i) {
    TSummaryItem* item = s.Item(i);
    if (i) out += ";";
    out += item->GetDataClass() + "." + item->GetField() + " " + item->GetKind() + "@" +
           item->GetPosition() + "/" + item->GetFormat();
  }
  return out;
}

// One row of the table. The function builds its own lists and returns their text, so rows share no
// state and can be reordered or removed freely.
struct TAddCase {
  const char* what;
  std::function<std::string()> run;
  const char* expected;
};

class AddSemantics : public ::testing::TestWithParam<TAddCase> {};

TEST_P(AddSemantics, GivesTheExpectedList) {
  EXPECT_EQ(GetParam().run(), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddSemantics,
    ::testing::Values(
        TAddCase{"sorting: same field in other case updates the item",
                 [] {
                   // The second Add names no data class but still finds "NAME", because sorting
                   // matches the field without regard to case. It overwrites everything: the data
                   // class "K" becomes empty, the spelling becomes "name" and the direction
                   // "desc".
                   RefPtr<TSorting> s = New<TSorting>();
                   s->Add("K", "NAME", "asc");
                   s->Add("name", "desc");
                   return Dump(*s) + " exists=" + std::to_string(s->Exists("Name"));
                 },
                 ".name desc exists=1"},
        TAddCase{"sorting: new fields append",
                 [] {
                   RefPtr<TSorting> s = New<TSorting>();
                   s->Add("A", "asc");
                   s->Add("K", "B", "desc");
                   return Dump(*s);
                 },
                 ".A asc;K.B desc"},
        TAddCase{"grouping: letter case makes two groups",
                 [] {
                   // Grouping compares names exactly. The third Add finds the first item, so two
                   // entries remain, and Exists("Name") matches neither spelling.
                   RefPtr<TGrouping> g = New<TGrouping>();
                   g->Add("NAME");
                   g->Add("name");
                   g->Add("NAME");
                   return Dump(*g) + " exists=" + std::to_string(g->Exists("Name"));
                 },
                 ".NAME;.name exists=0"},
        TAddCase{"summary: empty kind and position keep the defaults",
                 [] {
                   // With four arguments the order is field, kind, position, format. The empty
                   // kind and position leave "sum" and "footer" in place.
                   RefPtr<TSummary> s = New<TSummary>();
                   s->Add("AMOUNT", "", "", "");
                   return Dump(*s);
                 },
                 ".AMOUNT sum@footer/"},
        TAddCase{"summary: adding again updates, an empty format is taken",
                 [] {
                   RefPtr<TSummary> s = New<TSummary>();
                   // The second Add matches "AMOUNT" exactly: empty kind and position leave "avg"
                   // and "header", while the empty format replaces "0.00" and the data class "K"
                   // is lost. The third differs in case, so it appends a new item with "max" and
                   // the default "footer".
                   s->Add("K", "AMOUNT", "avg", "header", "0.00");
                   s->Add("AMOUNT", "", "", "");
                   s->Add("amount", "max", "", "#");
                   return Dump(*s);
                 },
                 ".AMOUNT avg@header/;.amount max@footer/#"},
        TAddCase{"sorting: Assign keeps data classes",
                 [] {
                   RefPtr<TSorting> a = New<TSorting>();
                   a->Add("K", "A", "asc");
                   RefPtr<TSorting> b = New<TSorting>();
                   // The entry "X" must be gone afterwards, which shows that Assign replaces the
                   // target's content and does not merge into it.
                   b->Add("X", "desc");
                   b->Assign(a.get());
                   return Dump(*b);
                 },
                 "K.A asc"},
        TAddCase{"summary: Assign drops data classes",
                 [] {
                   RefPtr<TSummary> a = New<TSummary>();
                   a->Add("K", "A", "count", "header", "0");
                   RefPtr<TSummary> b = New<TSummary>();
                   b->Assign(a.get());
                   return Dump(*b);
                 },
                 ".A count@header/0"},
        TAddCase{"grouping: Assign copies field names only",
                 [] {
                   RefPtr<TGrouping> a = New<TGrouping>();
                   // Add returns the item, so the data class can be set on it directly. Only "A"
                   // reaches the copy, hence ".A" and not "K.A".
                   a->Add("A")->SetDataClass("K");
                   a->Add("B");
                   RefPtr<TGrouping> b = New<TGrouping>();
                   b->Add("X");
                   b->Assign(a.get());
                   return Dump(*b);
                 },
                 ".A;.B"},
        TAddCase{"item Assign: sorting copies all, grouping and summary keep the data class",
                 [] {
                   RefPtr<TSortingItem> s = New<TSortingItem>();
                   RefPtr<TSortingItem> s2 = New<TSortingItem>();
                   s2->SetDataClass("K");
                   s2->SetField("F");
                   s->Assign(s2.get());
                   RefPtr<TGroupingItem> g = New<TGroupingItem>();
                   g->SetDataClass("G");
                   RefPtr<TGroupingItem> g2 = New<TGroupingItem>();
                   g2->SetDataClass("K");
                   g2->SetFieldName("F");
                   g->Assign(g2.get());
                   RefPtr<TSummaryItem> m = New<TSummaryItem>();
                   // Assigning null resets the item: the kind "avg" ends up empty and not "sum",
                   // while the position reads "footer". SetKind("") could not produce this state,
                   // since it ignores empty text.
                   m->SetKind("avg");
                   m->Assign(nullptr);
                   return s->GetDataClass() + s->GetField() + " " + g->GetDataClass() +
                          g->GetFieldName() + " [" + m->GetKind() + "@" + m->GetPosition() + "]";
                 },
                 "KF GF [@footer]"}));

TEST(Modified, SortingFlagsAndNotifications) {
  RefPtr<TSorting> s = New<TSorting>();
  int calls = 0;
  s->SetOnChange([&](TSorting* sender) {
    EXPECT_EQ(sender, s.get());
    ++calls;
  });
  s->Add("NAME", "asc");  // field and sort change
  EXPECT_EQ(calls, 2);
  // The item is found despite the case difference, but the new spelling counts as a field change.
  // Each setter that alters a value notifies once, so this Add gives two calls.
  s->Add("name", "desc");  // field and sort change again
  EXPECT_EQ(calls, 4);
  s->Add("name", "desc");  // nothing changes
  EXPECT_EQ(calls, 4);
  s->Item(0)->SetField("name");
  EXPECT_EQ(calls, 4);
  // With an argument IsModified sets the flag, without one it reads it. Clearing it here makes the
  // check after Clear() meaningful: emptying the list does not mark it.
  s->IsModified(false);
  s->Clear();
  EXPECT_FALSE(s->IsModified());
  s->IsModified(true);
  EXPECT_EQ(calls, 5);
}

TEST(Modified, GroupingAddAlwaysMarksAndAssignTakesTheFlag) {
  RefPtr<TGrouping> g = New<TGrouping>();
  int calls = 0;
  g->SetOnChange([&](TGrouping*) { ++calls; });
  g->Add("A");
  g->IsModified(false);
  g->Add("A");  // unchanged, still marked
  EXPECT_TRUE(g->IsModified());
  RefPtr<TGrouping> clean = New<TGrouping>();
  clean->Add("B");
  // The source must be unmarked while the target is marked, otherwise the check after Assign could
  // not tell a copied flag from an untouched one.
  clean->IsModified(false);
  g->Assign(clean.get());
  EXPECT_FALSE(g->IsModified());
  EXPECT_EQ(Dump(*g), ".B");
  g->IsModified(true);
  g->Assign(nullptr);  // clears, flag kept
  EXPECT_EQ(g->Count(), 0);
  EXPECT_TRUE(g->IsModified());
  // Only a lower bound is checked, so the exact number of notifications from Add and Assign is
  // left open.
  EXPECT_GE(calls, 3);
}

TEST(Modified, SummaryIgnoresEmptyTexts) {
  RefPtr<TSummary> s = New<TSummary>();
  s->Add("A", "sum", "footer", "");
  // Add itself marks the list, so the flag is cleared before the setters are tried with empty
  // text.
  s->IsModified(false);
  TSummaryItem* item = s->Item(0);
  item->SetKind("");
  item->SetPosition("");
  item->SetField("");
  EXPECT_FALSE(s->IsModified());
  // The format differs from the other three texts in that an empty value is a valid one. Here it
  // changes from "" to "0.0", which marks the list through the item's parent.
  item->SetFormat("0.0");
  EXPECT_TRUE(s->IsModified());
}

TEST(TextForms, RoundTrip) {
  RefPtr<TSorting> s = New<TSorting>();
  s->Add("K", "NAME", "asc");
  s->Add("AGE", "desc");
  // An empty data class is left out of the text altogether, so the second object has no
  // "dataClass" key.
  EXPECT_EQ(s->ToString(), R"([{"dataClass":"K","field":"NAME","sort":"asc"},{"field":"AGE","sort":"desc"}])");
  RefPtr<TSorting> s2 = New<TSorting>();
  s2->FromString(s->ToString());
  EXPECT_EQ(Dump(*s2), "K.NAME asc;.AGE desc");
  // Reading leaves the list unmarked, and the items it creates must have the list as parent, or
  // later edits to them would not mark it.
  EXPECT_FALSE(s2->IsModified());
  EXPECT_EQ(s2->Item(0)->Parent(), s2.get());

  RefPtr<TSummary> m = New<TSummary>();
  m->Add("A", "", "", "");
  EXPECT_EQ(m->ToString(), R"([{"field":"A","kind":"sum","position":"footer"}])");
  RefPtr<TSummary> m2 = New<TSummary>();
  m2->FromString(R"([{"field":"B","kind":"avg"}])");
  // Reading does not fill in the default position as Add does: a missing "position" key stays
  // empty, so nothing stands between "@" and "/".
  EXPECT_EQ(Dump(*m2), ".B avg@/");

  RefPtr<TGrouping> g = New<TGrouping>();
  g->Add("A");
  g->Add("B")->SetDataClass("K");
  TMemoryStream stream;
  g->SaveToStream(stream);
  // Loading has to begin at the first byte written, so the stream is rewound after the save.
  stream.SetPosition(0);
  RefPtr<TGrouping> g2 = New<TGrouping>();
  g2->LoadFromStream(stream);
  EXPECT_EQ(Dump(*g2), ".A;K.B");
}

TEST(Lists, BadIndexRaisesTheListError) {
  RefPtr<TSorting> s = New<TSorting>();
  RefPtr<TGrouping> g = New<TGrouping>();
  RefPtr<TSummary> m = New<TSummary>();
  EXPECT_THROW(s->Get(0), EListError);
  EXPECT_THROW(g->Get(-1), EListError);
  EXPECT_THROW(m->Get(1), EListError);
  // Looking up an unknown field by name gives null, whereas a bad index raises.
  EXPECT_EQ(s->Get("x").get(), nullptr);
}

TEST(Lifetime, ItemsOutliveTheirLists) {
  // These references are declared outside the block so that they keep the items alive after the
  // lists' own references have gone.
  RefPtr<ISortingItem> sortingItem;
  RefPtr<IGroupingItem> groupingItem;
  RefPtr<ISummaryItem> summaryItem;
  {
    RefPtr<TSorting> s = New<TSorting>();
    sortingItem = s->Add("A", "asc");
    RefPtr<TGrouping> g = New<TGrouping>();
    groupingItem = g->Add("A");
    RefPtr<TSummary> m = New<TSummary>();
    summaryItem = m->Add("A", "", "", "");
  }
  // Each setter would mark the freed list.
  sortingItem->SetSort("desc");
  groupingItem->SetFieldName("B");
  summaryItem->SetKind("avg");
  // The list must clear its items' parent pointers when it is destroyed, because the items hold no
  // claim on the list's lifetime.
  EXPECT_EQ(static_cast<TSortingItem*>(sortingItem->_obj())->Parent(), nullptr);

  RefPtr<TSorting> s = New<TSorting>();
  RefPtr<ISortingItem> kept = s->Add("A", "asc");
  // Clear has to detach items as well, even though the list lives on. The flag is reset after it,
  // so only the setter on the removed item could mark the list again.
  s->Clear();
  s->IsModified(false);
  kept->SetField("B");
  EXPECT_FALSE(s->IsModified());
}

}  // namespace
}  // namespace orv::test
