// Record lists: finding, ordering, copying, inserting, clearing and loading
// result tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/data/data.h"
#include "client/records/record_core/test_records.h"

namespace orv::test {
namespace {

// The three records are chosen to collide: two IDs and two names differ only in letter case, and
// the last quantity is a text where the others are integers.
class RecordLists : public ::testing::Test {
 protected:
  RecordLists() {
    list_->AddLoaded({{"ID", "ab"}, {"NAME", "Alpha"}, {"LABEL", "first"}, {"QTY", 5}});
    list_->AddLoaded({{"ID", "AB"}, {"NAME", "beta"}, {"LABEL", "second"}, {"QTY", 7}});
    list_->AddLoaded({{"ID", "c"}, {"NAME", "Beta"}, {"LABEL", "third"}, {"QTY", "9"}});
  }

  // Find and GetByID return null when nothing matches; turning that into a text lets the tables
  // compare hits and misses alike.
  std::string IdOf(TRecord* r) { return r ? V2Str(r->GetID()) : "<none>"; }

  // Several field names need their values as one array, in the order of the names.
  static Variant Pair(const Variant& a, const Variant& b) {
    Variant v = Variant::Vector(varVariant, 2);
    v.PutElement(0, a);
    v.PutElement(1, b);
    return v;
  }

  std::vector<std::string> log_;
  RefPtr<TClassFields> fields_ = MakeLayout();
  THooks hooks_;
  RefPtr<TTestRecords> list_ = New<TTestRecords>(fields_.get(), &hooks_);
};

TEST_F(RecordLists, Find) {
  struct Case {
    const char* names;
    Variant values;
    bool caseInsensitive;
    const char* found;  // ID of the record found
  };
  // Where two records match, the first in list order wins: "BETA" without regard to case fits both
  // the second and the third record and gives AB. With regard to case, the pair "beta" and "third"
  // fits no record, since the third is named "Beta". The names may be separated by commas, blanks
  // or both, and may be quoted.
  const std::vector<Case> cases = {
      {"QTY", Variant(5), false, "ab"},
      {"QTY", Variant("7"), false, "AB"},   // a text against an integer: as texts
      {"QTY", Variant(9), false, "c"},      // an integer against a text
      {"QTY", Variant(9.5), false, "<none>"},
      {"NAME", Variant("BETA"), false, "<none>"},
      {"NAME", Variant("BETA"), true, "AB"},
      {"name", Variant("Beta"), false, "c"},
      {"NAME,LABEL", Pair("beta", "third"), true, "c"},
      {"NAME, LABEL", Pair("beta", "third"), false, "<none>"},
      {"NAME \"LABEL\"", Pair("Alpha", "first"), false, "ab"},
      {"NAME,QTY", Pair("Beta", 9), false, "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    EXPECT_EQ(IdOf(list_->Find(c.names, c.values, c.caseInsensitive)), c.found);
  }
  EXPECT_EQ(ErrorOf([&] { list_->Find("", Variant(1), false); }),
            "Fields value cannot be empty in Locate");
  // With several names a missing field is reported in other words than with a single name, so both
  // texts are checked.
  EXPECT_EQ(ErrorOf([&] { list_->Find("NAME,NOPE", Pair(1, 2), false); }),
            "Field NOPE Does not exits.");
  EXPECT_EQ(ErrorOf([&] { list_->Find("NOPE", Variant(1), false); }), "Field NOPE Does not exist.");
  const RefPtr<TTestRecords> empty = New<TTestRecords>(fields_.get());
  EXPECT_EQ(empty->Find("", Variant(1), false), nullptr);  // an empty list checks nothing
}

TEST_F(RecordLists, GetByIDComparesLetterCase) {
  // GetByID tells "AB" from "ab", and "C" finds nothing although "c" exists. A search that ignores
  // case has to go through Find with its last argument set.
  EXPECT_EQ(IdOf(list_->GetByID("AB")), "AB");
  EXPECT_EQ(IdOf(list_->GetByID("ab")), "ab");
  EXPECT_EQ(IdOf(list_->GetByID("C")), "<none>");
  EXPECT_EQ(IdOf(list_->Find("ID", "C", true)), "c");
}

TEST_F(RecordLists, PositionsOutsideTheList) {
  // Reading outside the list throws, and so does reading the empty list of deleted records, while
  // Delete and Remove below ignore such positions.
  EXPECT_THROW(list_->Get(3), EListError);
  EXPECT_EQ(ErrorOf([&] { list_->Get(-1); }), "List index out of bounds (-1)");
  EXPECT_THROW(list_->GetDeleted(0), EListError);
  list_->Delete(3);
  list_->Remove(-1);
  EXPECT_EQ(list_->Count(), 3);
  EXPECT_EQ(list_->First<TTestRecord>(), list_->Get(0));
  EXPECT_EQ(IdOf(list_->Last()), "c");
  EXPECT_EQ(list_->IndexOf<TRecord>([](TRecord* r) { return V2Str(r->GetID()) == "AB"; }), 1);
}

TEST_F(RecordLists, TopologicalSort) {
  // The recorder has no other owner; the list's subscription keeps it alive for the test.
  list_->Subscribe(New<TRecorder>(log_, "").get(), false);
  // The pointers are taken before sorting, because afterwards the positions name other records.
  TRecord* ab = list_->Get(0);
  TRecord* AB = list_->Get(1);
  TRecord* c = list_->Get(2);
  // ab needs c, c needs AB.
  list_->TopologicalSort([&](TRecord* r) {
    // Returns what has to come before the given record; a null entry is ignored. Since ab waits
    // for c and c waits for AB, the result is AB, c, ab, or by name beta, Beta, Alpha.
    return r == ab ? std::vector<TRecord*>{c, nullptr} : r == c ? std::vector<TRecord*>{AB}
                                                              : std::vector<TRecord*>{};
  });
  EXPECT_EQ(list_->Names(), "beta,Beta,Alpha");
  EXPECT_EQ(Joined(log_), "BeforeSort AfterSort");

  log_.clear();
  // Here ab and c wait for each other. The sort throws, the list keeps its former order, and
  // AfterSort is still sent so that subscribers see the pair closed.
  EXPECT_THROW(list_->TopologicalSort([&](TRecord* r) {
    return r == ab ? std::vector<TRecord*>{c} : r == c ? std::vector<TRecord*>{ab}
                                                       : std::vector<TRecord*>{};
  }),
               EAssertionFailed);
  EXPECT_EQ(list_->Names(), "beta,Beta,Alpha");
  EXPECT_EQ(Joined(log_), "BeforeSort AfterSort");
}

TEST_F(RecordLists, NamedTopologicalSort) {
  list_->Subscribe(New<TRecorder>(log_, "").get(), false);
  auto name = [](TRecord* r) { return V2Str(r->GetValueByName("NAME")); };
  // Alpha needs Beta; Beta needs beta.
  list_->NamedTopologicalSort(name, [](TRecord* r) {
    const std::string n = V2Str(r->GetValueByName("NAME"));
    // An empty name among the dependencies is ignored, as a null record is in the sort by
    // pointers.
    return n == "Alpha" ? std::vector<std::string>{"Beta", ""}
                        : n == "Beta" ? std::vector<std::string>{"beta"} : std::vector<std::string>{};
  });
  EXPECT_EQ(list_->Names(), "beta,Beta,Alpha");
  log_.clear();
  // Alpha waits for beta and beta waits for Alpha, a cycle, so the order reached before must
  // survive the exception.
  EXPECT_THROW(list_->NamedTopologicalSort(name,
                                           [](TRecord* r) {
                                             const std::string n = V2Str(r->GetValueByName("NAME"));
                                             return std::vector<std::string>{
                                                 n == "Alpha" ? "beta" : "Alpha"};
                                           }),
               Exception);
  EXPECT_EQ(list_->Names(), "beta,Beta,Alpha");
  EXPECT_EQ(Joined(log_), "BeforeSort AfterSort");

  // One record: nothing at all.
  log_.clear();
  list_->Remove(1);
  // The second call removes the former third record, which moved up to position 1, and leaves a
  // single one.
  list_->Remove(1);
  list_->NamedTopologicalSort(name, [](TRecord*) { return std::vector<std::string>{"x"}; });
  EXPECT_TRUE(log_.empty());
}

TEST_F(RecordLists, NamedTopologicalSortKeepsRecordsThatShareAName) {
  // "beta" and "Beta" are both named "B": the later one takes the node and
  // the earlier one follows the sorted records.
  list_->NamedTopologicalSort(
      [](TRecord* r) { return V2Str(r->GetValueByName("NAME")) == "Alpha" ? "A" : "B"; },
      [](TRecord* r) {
        // Only the record named A has a dependency. The node B belongs to "Beta", so the sort
        // yields Beta and Alpha, and "beta", which lost the node, is put behind them and not
        // dropped.
        return V2Str(r->GetValueByName("NAME")) == "Alpha" ? std::vector<std::string>{"B"}
                                                           : std::vector<std::string>{};
      });
  EXPECT_EQ(list_->Names(), "Beta,Alpha,beta");
}

TEST_F(RecordLists, SortKeepsSendingAfterSortWhenTheComparisonFails) {
  list_->Subscribe(New<TRecorder>(log_, "").get(), false);
  list_->Sort([](TRecord* a, TRecord* b) { return CompareText(V2Str(a->GetValueByName("LABEL")),
                                                              V2Str(b->GetValueByName("LABEL"))); },
              true);
  EXPECT_EQ(list_->Names(), "Alpha,beta,Beta");
  // The exception reaches the caller, but AfterSort has gone out before that, which gives the
  // second pair in the log.
  EXPECT_THROW(list_->Sort([](TRecord*, TRecord*) -> int { throw Exception("no order"); }, true),
               Exception);
  // With false as the last argument the sort sends no notifications, so the log holds two pairs
  // after three sorts.
  list_->Sort([](TRecord*, TRecord*) { return 0; }, false);
  EXPECT_EQ(Joined(log_), "BeforeSort AfterSort BeforeSort AfterSort");
}

TEST_F(RecordLists, CopyMergesByKey) {
  // The records are matched by ID. AB exists in both lists and is edited in place, "new" is added,
  // and the records the source lacks stay as they are.
  RefPtr<TTestRecords> source = New<TTestRecords>(fields_.get());
  source->AddLoaded({{"ID", "AB"}, {"NAME", "beta"}, {"LABEL", "changed"}, {"QTY", 7}});
  source->AddLoaded({{"ID", "new"}, {"NAME", "Gamma"}});
  list_->Copy(*source);
  ASSERT_EQ(list_->Count(), 4);
  TRecord* edited = list_->GetByID("AB");
  EXPECT_EQ(edited->Status(), usModified);
  // The copy leaves the changed record in edit, so its old values are still there to cancel or
  // save.
  EXPECT_EQ(edited->EditLock(), 1);
  // Only values that differ are flagged: the name is "beta" on both sides, while the label goes
  // from "second" to "changed".
  EXPECT_FALSE(edited->GetValueIsChangedByName("NAME"));
  EXPECT_TRUE(edited->GetValueIsChangedByName("LABEL"));
  EXPECT_EQ(V2Str(edited->GetOldValueByName("LABEL")), "second");
  EXPECT_EQ(V2Str(edited->GetValueByName("LABEL")), "changed");
  TRecord* added = list_->GetByID("new");
  EXPECT_EQ(added->Status(), usNew);
  EXPECT_TRUE(added->GetValueIsChangedByName("NAME"));
  EXPECT_FALSE(added->GetValueIsChangedByName("QTY"));  // both unassigned
  EXPECT_EQ(list_->GetByID("ab")->Status(), usUnmodified);
  // Both the event lock and the copying mark have to be released at the end, or the list would
  // stay silent.
  EXPECT_FALSE(list_->GetLockEvents());
  EXPECT_FALSE(list_->AssignCopyingData());
}

// A copy takes the source's values, flags and old values position by
// position; fields the source lacks keep what the new record had: nothing
// after Insert, the flags of Add after Append.
TEST_F(RecordLists, InsertAndAppendWithCopy) {
  // This layout has just the first two fields, so LABEL and QTY of the target have no counterpart
  // in the source.
  RefPtr<TClassFields> shortLayout(new TClassFields("SHORT", true));
  for (const char* name : {"ID", "NAME"})
    shortLayout->Add(name, "", name, TDataClassField::Kind::Data, TDataClassField::dtVarString,
                     Variant(), 0, 0, false, false, -1, {}, "", false, "", false);
  RefPtr<TTestRecords> shortList = New<TTestRecords>(shortLayout.get());
  TRecord* source = shortList->AddLoaded({{"ID", "s"}, {"NAME", "Short"}});

  // The record is new, yet NAME is not flagged as changed: the flag comes from the source, where
  // the record was loaded and never edited.
  TRecord* inserted = list_->Insert(1, source, true, true);
  EXPECT_EQ(list_->IndexOf(inserted), 1);
  EXPECT_EQ(inserted->Status(), usNew);
  EXPECT_EQ(inserted->EditLock(), 1);
  EXPECT_EQ(V2Str(inserted->GetValueByName("NAME")), "Short");
  EXPECT_FALSE(inserted->GetValueIsChangedByName("NAME"));
  EXPECT_FALSE(inserted->GetValueIsChangedByName("QTY"));

  TRecord* appended = list_->Append(source, true, true, true);
  // Three records and the inserted one make four, so the appended one stands at index 4.
  EXPECT_EQ(list_->IndexOf(appended), 4);
  EXPECT_EQ(appended->EditLock(), 1);
  EXPECT_FALSE(appended->GetValueIsChangedByName("NAME"));
  // Append starts from a record made as Add makes it, with its flags set. The source has no QTY to
  // overwrite the flag with, so it stays.
  EXPECT_TRUE(appended->GetValueIsChangedByName("QTY"));
  EXPECT_EQ(appended->Records(), list_.get());
  EXPECT_FALSE(list_->GetLockEvents());

  // Without copy the record itself joins.
  TRecord* own = list_->Get(0);
  RefPtr<TTestRecords> other = New<TTestRecords>(fields_.get());
  // The returned pointer is the one passed in, and from here on the record names the other list as
  // its owner.
  EXPECT_EQ(other->Append(own, false, false, true), own);
  EXPECT_EQ(own->Records(), other.get());
  EXPECT_EQ(other->Insert(0, list_->Get(2), false, false), list_->Get(2));
  EXPECT_EQ(other->Count(), 2);
  // A position beyond the end is refused here, unlike in Delete and Remove.
  EXPECT_THROW(list_->Insert(9, own, false, false), EListError);
}

TEST_F(RecordLists, AddCopiesTheListsFlagsOnce) {
  list_->SetAutoEdit(false);
  list_->SetReadOnly(true);
  TRecord* r = list_->Add();
  // Set after the record was made, so it must not reach it: the record took over the flags when it
  // was added and does not look them up in the list.
  list_->SetAutoEdit(true);
  EXPECT_FALSE(r->AutoEdit());
  EXPECT_TRUE(r->ReadOnly());
}

TEST_F(RecordLists, ClearKeepsTheDeletedList) {
  list_->Subscribe(New<TRecorder>(log_, "").get(), false);
  // With this hook set, a deleted record moves to the list of deleted ones; otherwise it is simply
  // dropped.
  hooks_.keepDeleted = true;
  list_->Delete(0);
  ASSERT_EQ(list_->DeletedCount(), 1);
  // Holds the record beyond Clear, so that its cut link to the list can be checked.
  const RefPtr<TRecord> kept = list_->Get(0);
  log_.clear();
  list_->Clear();
  // The list is already empty, so this call sends nothing and the log shows a single Clear.
  list_->Clear();
  EXPECT_EQ(Joined(log_), "Clear");
  EXPECT_EQ(list_->Count(), 0);
  EXPECT_EQ(list_->DeletedCount(), 1);
  EXPECT_EQ(kept->Records(), nullptr);
  // Deleted records still belong to the list after Clear; it takes ClearDeleted to let them go.
  EXPECT_EQ(list_->GetDeleted(0)->Records(), list_.get());
  list_->ClearDeleted();
  EXPECT_EQ(list_->DeletedCount(), 0);
}

TEST_F(RecordLists, DeleteAll) {
  list_->DeleteAll();
  EXPECT_EQ(list_->Count(), 0);
  // The hook does not ask to keep deleted records here, so they do not gather in the second list.
  EXPECT_EQ(list_->DeletedCount(), 0);
}

TEST_F(RecordLists, AssignCopiesRecordsWithoutNotifyingThem) {
  hooks_.keepDeleted = true;
  list_->Delete(2);
  // Leaves the record in edit with "Alpha" as its old value, which the copy must carry over
  // together with the status.
  list_->Get(0)->SetValueByName("NAME", "changed");
  RefPtr<TTestRecords> copy = New<TTestRecords>(fields_.get());
  copy->Subscribe(New<TRecorder>(log_, "").get(), false);
  copy->Assign(*list_);
  // The copy's subscriber hears one Open and no insert for the single records.
  EXPECT_EQ(Joined(log_), "Open");
  EXPECT_EQ(copy->Names(), "changed,beta");
  EXPECT_EQ(copy->DeletedCount(), 1);
  EXPECT_EQ(copy->Get(0)->Status(), usModified);
  EXPECT_EQ(V2Str(copy->Get(0)->GetOldValueByName("NAME")), "Alpha");
  EXPECT_EQ(copy->Get(0)->Records(), copy.get());
}

TEST_F(RecordLists, LoadAppendsUnmodifiedRecords) {
  RefPtr<TData> data = New<TData>();
  // The columns are in another order than the layout and "id" is in lower case, so values have to
  // be placed by name, without regard to letter case. ACL goes to the record's own property, and
  // EXTRA, which the layout lacks, is ignored.
  for (const char* f : {"QTY", "ACL", "id", "EXTRA"}) data->GetFields().Add(f);
  data->SetSource("archive");
  data->SetRecordsCount(2);
  data->SetValue(0, 0, 1);
  data->SetValue(0, 1, "acl-1");
  data->SetValue(0, 2, "r1");
  data->SetValue(1, 2, "r2");
  struct TSkipSecond : TTestRecords {
    using TTestRecords::TTestRecords;
    // Called once for each row of the table, before the row becomes a record; setting accept to
    // false leaves the row out.
    void OnLoadingRecord(const std::string& source, std::int32_t index, bool& accept) override {
      sources += source;
      accept = index != 1;
    }
    std::string sources;
  };
  RefPtr<TSkipSecond> list = New<TSkipSecond>(fields_.get());
  list->Load(data.get());
  // The source name appears twice, so the rejected second row was offered as well.
  EXPECT_EQ(list->sources, "archivearchive");
  ASSERT_EQ(list->Count(), 1);
  TRecord* r = list->Get(0);
  // Loading writes the values without an edit, so the record is unmodified and not locked.
  EXPECT_EQ(r->Status(), usUnmodified);
  EXPECT_EQ(r->EditLock(), 0);
  EXPECT_EQ(r->Acl(), "acl-1");
  EXPECT_EQ(V2Str(r->GetID()), "r1");
  EXPECT_EQ(V2Int(r->GetValueByName("QTY")), 1);
  // A field of the layout without a column in the table stays empty.
  EXPECT_TRUE(r->GetValueByName("NAME").IsEmpty());
  EXPECT_TRUE(list->IsOpened());
}

}  // namespace
}  // namespace orv::test
