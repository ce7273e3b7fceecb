// The record's life cycle: statuses, edit counter, changed flags and old
// values after each step, the field-name errors, required fields and field
// calculation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/data/data.h"
#include "common/exceptions.h"
#include "client/records/record_core/test_records.h"

namespace orv::test {
namespace {

// Unassigned and Null are told apart before V2Str is reached, so the tables below can expect one
// or the other by its text.
std::string Describe(const Variant& v) {
  if (v.IsEmpty()) return "<unassigned>";
  if (v.IsNull()) return "<null>";
  return V2Str(v);
}

// gtest builds a new fixture for each TEST_F, so a changed layout or hook does not reach the next
// test. The list keeps a plain pointer to hooks_, so hooks_ is declared before list_ and is
// destroyed after it.
class RecordState : public ::testing::Test {
 protected:
  RefPtr<TClassFields> fields_ = MakeLayout();
  THooks hooks_;
  RefPtr<TTestRecords> list_ = New<TTestRecords>(fields_.get(), &hooks_);

  // The result is a second reference beside the list's own, so the record stays readable after the
  // list lets it go. AddLoaded ends in a Save, so a test that refuses saves sets the hook after
  // this call.
  RefPtr<TRecord> Loaded() { return RefPtr<TRecord>(list_->AddLoaded({{"ID", "1"}, {"NAME", "a"}})); }

  // Builds a table of one row, so row 0 is its last valid index. Without withAcl there is no ACL
  // column at all, which is not the same as an empty cell.
  RefPtr<TData> Table(bool withAcl) {
    RefPtr<TData> data = New<TData>();
    data->GetFields().Add("ID");
    data->GetFields().Add("name");  // columns are found without regard to case
    if (withAcl) data->GetFields().Add("ACL");
    data->SetRecordsCount(1);
    data->SetValue(0, 0, "7");
    data->SetValue(0, 1, "loaded");
    if (withAcl) data->SetValue(0, 2, "u:rw\xC3\xA4");
    return data;
  }
};

// The cases share one fixture, so the loop resets the hooks and the list before it runs the next
// one. A case leaves its record in some state, and the same checks are then made on it.
TEST_F(RecordState, StateTable) {
  struct Case {
    const char* name;
    // The result owns a reference because Cancel and Delete can take the record out of the list
    // before the checks read it.
    std::function<RefPtr<TRecord>()> run;
    TRecordStatus status;
    std::int32_t editLock;
    // Checked from both sides: the list finds the record, and the record points to a list.
    bool inList;
    const char* value;  // NAME afterwards
    bool changed;       // NAME's changed flag
    const char* old;    // NAME's old value
  };
  const std::vector<Case> cases = {
      {"create",
       [&] { return RefPtr<TRecord>(New<TTestRecord>(nullptr, fields_.get(), nullptr, &hooks_)); },
       usNew, 0, false, "<unassigned>", false, "<unassigned>"},
      {"list add", [&] { return RefPtr<TRecord>(list_->Add()); }, usNew, 1, true, "<unassigned>",
       true, "<unassigned>"},
      {"load from a table",
       [&] {
         RefPtr<TRecord> r = list_->Add();
         // Load sets the status to usUnmodified but does not close the edit that Add opened. The
         // counter stays 1, and NAME keeps its changed flag and its unassigned old value, as in
         // the row above.
         r->Load(Table(false).get(), 0);
         return r;
       },
       usUnmodified, 1, true, "loaded", true, "<unassigned>"},
      {"tracked change",
       [&] {
         RefPtr<TRecord> r = Loaded();
         EXPECT_TRUE(r->SetValueByName("NAME", "b"));
         return r;
       },
       usModified, 1, true, "b", true, "a"},
      {"same value changes nothing",
       [&] {
         RefPtr<TRecord> r = Loaded();
         // An equal value returns false and opens no edit, so the counter stays 0 and the old
         // value reads as Null.
         EXPECT_FALSE(r->SetValueByName("NAME", "a"));
         return r;
       },
       usUnmodified, 0, true, "a", false, "<null>"},
      {"two changes keep the first old value",
       [&] {
         RefPtr<TRecord> r = Loaded();
         r->SetValueByName("NAME", "b");
         // The first change already opened the edit and stored "a". The second one replaces only
         // the current value, so the counter stays 1 and "b" is not remembered.
         r->SetValueByName("NAME", "c");
         return r;
       },
       usModified, 1, true, "c", true, "a"},
      {"save",
       [&] {
         RefPtr<TRecord> r = Loaded();
         r->SetValueByName("NAME", "b");
         r->Save();
         return r;
       },
       usUnmodified, 0, true, "b", false, "<null>"},
      {"save of a new record",
       [&] {
         RefPtr<TRecord> r = list_->Add();
         r->SetValueByName("NAME", "n");
         r->Save();
         return r;
       },
       usUnmodified, 0, true, "n", false, "<null>"},
      {"unchanged save refused by BeforeSave",
       [&] {
         RefPtr<TRecord> r = Loaded();
         // Set after Loaded(), whose own Save has to succeed. Nothing is being edited here, so the
         // refused Save must leave the counter at 0.
         hooks_.allowSave = false;
         r->Save();
         return r;
       },
       usUnmodified, 0, true, "a", false, "<null>"},
      {"cancel of a modified record",
       [&] {
         RefPtr<TRecord> r = Loaded();
         r->SetValueByName("NAME", "b");
         r->SetValueByName("NAME", "c");
         // Cancel goes back to the first old value, "a", and not to "b", the value before the last
         // change.
         r->Cancel();
         return r;
       },
       usUnmodified, 0, true, "a", false, "<null>"},
      {"cancel of an unmodified record lowers the counter",
       [&] {
         RefPtr<TRecord> r = Loaded();
         // Edit alone raises the counter to 1 and leaves the status as it was; Cancel brings the
         // counter back to 0.
         r->Edit();
         r->Cancel();
         return r;
       },
       usUnmodified, 0, true, "a", false, "<null>"},
      {"cancel of a new record",
       [&] {
         RefPtr<TRecord> r = list_->Add();
         r->SetValueByName("NAME", "x");
         // A record that was never saved has no state to go back to, so Cancel takes it out of the
         // list with status usNewDeleted, and NAME is unassigned again.
         r->Cancel();
         return r;
       },
       usNewDeleted, 0, false, "<unassigned>", false, "<null>"},
      {"delete",
       [&] {
         RefPtr<TRecord> r = Loaded();
         // The default hooks allow this and do not keep the record. Its values can still be read
         // afterwards.
         r->Delete();
         return r;
       },
       usDeleted, 0, false, "a", false, "<null>"},
      {"delete of a new record",
       [&] {
         RefPtr<TRecord> r = list_->Add();
         // Even with keepDeleted set, this new record ends without a list and with its edit still
         // open. A loaded record deleted through the list is kept, as
         // RecordsOutlivingTheirListForgetIt shows.
         hooks_.keepDeleted = true;
         r->Delete();
         return r;
       },
       usDeleted, 1, false, "<unassigned>", true, "<unassigned>"},
      {"delete refused",
       [&] {
         RefPtr<TRecord> r = Loaded();
         hooks_.allowDelete = false;
         r->Delete();
         return r;
       },
       usUnmodified, 0, true, "a", false, "<null>"},
      {"auto-edit off: untracked",
       [&] {
         RefPtr<TRecord> r = Loaded();
         // With auto-edit off a change opens no edit: the value is stored and true is returned,
         // but status, flag and old value do not move.
         r->SetAutoEdit(false);
         EXPECT_TRUE(r->SetValueByName("NAME", "b"));
         return r;
       },
       usUnmodified, 0, true, "b", false, "<null>"},
      {"auto-edit off, editing: tracked",
       [&] {
         RefPtr<TRecord> r = Loaded();
         r->SetAutoEdit(false);
         // The explicit Edit is what makes the next change tracked while auto-edit is off.
         r->Edit();
         r->SetValueByName("NAME", "b");
         return r;
       },
       usModified, 1, true, "b", true, "a"},
      {"read-only: no change, no save",
       [&] {
         RefPtr<TRecord> r = Loaded();
         r->SetValueByName("NAME", "b");
         // Set while an edit is open, so the row shows that edit frozen: "c" is refused, and Save
         // leaves the counter, the flag and the old value "a" in place.
         r->SetReadOnly(true);
         EXPECT_FALSE(r->SetValueByName("NAME", "c"));
         r->Save();
         return r;
       },
       usModified, 1, true, "b", true, "a"},
      {"edits nest",
       [&] {
         RefPtr<TRecord> r = Loaded();
         r->Edit();
         // The counter is now 2, and the change adds nothing to it because an edit is already
         // open. Save lowers it by one, to 1, yet clears the flag and the old value.
         r->Edit();
         r->SetValueByName("NAME", "b");
         r->Save();
         return r;
       },
       usUnmodified, 1, true, "b", false, "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place because list_ and its records hold the address of hooks_. Without the
    // reset, a refusal set by one case would carry over to the next.
    hooks_ = THooks();
    list_->Clear();
    RefPtr<TRecord> r = c.run();
    EXPECT_EQ(r->Status(), c.status);
    EXPECT_EQ(r->EditLock(), c.editLock);
    EXPECT_EQ(list_->IndexOf(r.get()) >= 0, c.inList);
    EXPECT_EQ(r->Records() != nullptr, c.inList);
    EXPECT_EQ(Describe(r->GetValueByName("NAME")), c.value);
    EXPECT_EQ(r->GetValueIsChangedByName("NAME"), c.changed);
    EXPECT_EQ(Describe(r->GetOldValueByName("NAME")), c.old);
  }
}

TEST_F(RecordState, LoadTakesTheAccessListWhenTheTableHasOne) {
  RefPtr<TRecord> r = New<TTestRecord>(nullptr, fields_.get(), nullptr, &hooks_);
  r->Load(Table(true).get(), 0);
  EXPECT_EQ(r->Acl(), "u:rw\xC3\xA4");
  EXPECT_EQ(Describe(r->GetValueByName("ID")), "7");
  // A table without the column empties the access list; the one from the first Load must not stay
  // behind.
  r->Load(Table(false).get(), 0);
  EXPECT_EQ(r->Acl(), "");
  EXPECT_EQ(ErrorOf([&] { r->Load(nullptr, 0); }), "TRecord.Load called with invalid IData");
  // Index 1 is just past the single row. A null table and a bad index raise different messages.
  EXPECT_EQ(ErrorOf([&] { r->Load(Table(false).get(), 1); }),
            "TRecord.Load called with invalid IData record index");
}

TEST_F(RecordState, SaveAfterAllStatesClearsOldValuesOfEveryField) {
  RefPtr<TRecord> r = Loaded();
  r->SetValueByName("QTY", 3);
  r->SetValueByName("NAME", "b");
  r->Save();
  // Goes over the whole layout, so the fields that were not changed are checked as well as QTY and
  // NAME.
  for (std::int32_t i = 0; i < r->FieldCount(); ++i) {
    EXPECT_TRUE(r->GetOldValueByIndex(i).IsNull()) << i;
    EXPECT_FALSE(r->GetValueIsChangedByIndex(i)) << i;
  }
}

// The layout has indexes 0 to 6, so 7 is the first one past the end and -1 lies below the start. A
// bad index appears as text where the field name would stand, and the error names GetValueByName
// whichever method was called.
TEST_F(RecordState, UnknownFieldsRaiseAndTouchNothing) {
  RefPtr<TRecord> r = Loaded();
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"NOPE", [&] { r->GetValueByName("NOPE"); }},
      {"NOPE", [&] { r->SetValueByName("NOPE", 1); }},
      {"NOPE", [&] { r->GetValueIsChangedByName("NOPE"); }},
      {"NOPE", [&] { r->GetOldValueByName("NOPE"); }},
      {"NOPE", [&] { r->IsValueEmpty("NOPE"); }},
      {"NOPE", [&] { r->IsValueNull("NOPE"); }},
      {"7", [&] { r->GetValueByIndex(7); }},
      {"-1", [&] { r->SetValueByIndex(-1, 1); }},
      {"7", [&] { r->InternalSetValueByIndex(7, 1, true); }},
      {"99", [&] { r->GetValueIsChangedByIndex(99); }},
      {"7", [&] { r->SetValueIsChangedByIndex(7, true); }},
      {"7", [&] { r->GetOldValueByIndex(7); }},
      {"7", [&] { r->IsValueEmpty(7); }},
  };
  for (const auto& [name, call] : calls) {
    try {
      call();
      ADD_FAILURE() << "no error for " << name;
    } catch (const EClientError& e) {
      EXPECT_EQ(e.Description(), "Field " + name + " Does not exist in records.");
      EXPECT_EQ(e.Method(), "GetValueByName");
      EXPECT_EQ(e.Class_(), "TTestRecord");
    }
  }
  // IndexOfField is the way to ask without an exception: it answers -1 for an unknown name, and it
  // ignores case.
  EXPECT_EQ(r->IndexOfField("NOPE"), -1);
  EXPECT_EQ(r->IndexOfField("name"), 1);
  EXPECT_EQ(r->Status(), usUnmodified);
}

// Unassigned, Null, an empty string and a date far below zero count as empty, while 0 and a single
// blank are values. IsValueNull gives the same answers, so it is true for more than Null.
TEST_F(RecordState, EmptyValueTest) {
  RefPtr<TRecord> r = Loaded();
  struct Case {
    Variant value;
    bool empty;
  };
  for (const Case& c : std::vector<Case>{{Variant(), true},
                                         {Variant::Null(), true},
                                         {Variant(""), true},
                                         {Variant(TDateTime(-700000)), true},
                                         {Variant(0), false},
                                         {Variant(" "), false}}) {
    r->InternalSetValueByIndex(1, c.value, false);
    EXPECT_EQ(r->IsValueEmpty(1), c.empty) << Describe(c.value);
    EXPECT_EQ(r->IsValueNull("NAME"), c.empty);
  }
}

TEST_F(RecordState, SaveNamesEveryMissingRequiredFieldAndChangesNothing) {
  fields_->ByName("NAME")->SetIsMust(true);
  fields_->ByName("LABEL")->SetIsMust(true);
  RefPtr<TRecord> r = list_->Add();
  // Gives the record a pending change, whose flag must survive the refused Save.
  r->SetValueByName("QTY", 1);
  try {
    r->Save();
    ADD_FAILURE() << "no error";
  } catch (const EClientError& e) {
    // The missing fields are gathered into one message in layout order, and the last line ends in
    // a line break too.
    EXPECT_EQ(e.Description(), "Field NAME is missing a value\r\nField LABEL is missing a value\r\n");
    EXPECT_EQ(e.Method(), "CheckMustFields");
  }
  EXPECT_EQ(r->Status(), usNew);
  EXPECT_EQ(r->EditLock(), 1);
  EXPECT_TRUE(r->GetValueIsChangedByName("QTY"));
}

// The hook itself sets a field, which would call the calculation again without end if the record
// did not hold it back.
TEST_F(RecordState, CalculationDoesNotRecurse) {
  int calls = 0;
  hooks_.calcFields = [&](TRecord& r) {
    ++calls;
    r.SetValueByName("LABEL", "calc " + V2Str(r.GetValueByName("NAME")));
  };
  RefPtr<TRecord> r = Loaded();
  // Loading may already have run the hook, so the count starts again and covers only the
  // assignment below.
  calls = 0;
  r->SetValueByName("NAME", "b");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(V2Str(r->GetValueByName("LABEL")), "calc b");
}

TEST_F(RecordState, DetachHandsTheListsReferenceOver) {
  RefPtr<TRecord> kept;
  {
    // A plain pointer, which does not add to the count, so the RefCount of 1 below is the
    // reference that Detach moved from the list to `kept`.
    TRecord* r = list_->AddLoaded({{"ID", "1"}});
    kept = r->Detach();
  }
  EXPECT_EQ(list_->Count(), 0);
  EXPECT_EQ(kept->Records(), nullptr);
  EXPECT_EQ(kept->RefCount(), 1);
  EXPECT_EQ(kept->GetRecordIndex(), -1);
}

TEST_F(RecordState, RecordsOutlivingTheirListForgetIt) {
  hooks_.keepDeleted = true;
  RefPtr<TRecord> inList = Loaded();
  RefPtr<TRecord> deleted = list_->AddLoaded({{"ID", "2"}});
  // The hook keeps the deleted record, so it moves to the list's deleted records and still points
  // to the list.
  list_->Delete(1);
  EXPECT_EQ(list_->DeletedCount(), 1);
  EXPECT_EQ(deleted->Records(), list_.get());
  // Drops the only reference to the list while both records live on. Their pointers back to it
  // must be cleared, for the kept deleted record as well, or they would point to freed memory.
  list_.reset();
  EXPECT_EQ(inList->Records(), nullptr);
  EXPECT_EQ(deleted->Records(), nullptr);
  // Asked of a record that no longer has a list, this must answer without one.
  EXPECT_FALSE(deleted->GetLockEvents());
}

}  // namespace
}  // namespace orv::test
