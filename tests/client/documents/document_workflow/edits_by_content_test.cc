// An edit of a working copy is told by its bytes where its file time does
// not tell it: a write that keeps or sets back the copy's time, and one made
// under a stored time ahead of the clock, are saved and checked in, and a
// retrieve keeps them. What the server stores is read back by another user
// in a cache of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/documents/document_workflow/workflow_support.h"
#include "common/file_utils.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;

class EditsByContentTest : public WorkflowTest {
 protected:
  RefPtr<TDataRecord> CheckedOut(const std::string& name) {
    return CheckedOutWith(name, {{"b.txt", "B0"}});
  }
  static TDateTime CopyTime(const std::string& path) {
    TDateTime time = kEmptyDate;
    EXPECT_TRUE(GetPathLastWriteTimeUTC(path, time));
    return time;
  }
  static TDateTime Shifted(TDateTime time, std::int64_t ms) {
    return UnixMsToDateTime(DateTimeToUnixMs(time) + ms);
  }
};

struct KeptTimeCase {
  const char* name;
  const char* text;
  std::int64_t shiftMs;  // the copy's time after the write, from its time before
};

TEST_F(EditsByContentTest, AnEditThatKeepsOrSetsBackTheCopysTimeIsStored) {
  for (const KeptTimeCase& c : {KeptTimeCase{"same size, time kept", "A1", 0},
                                KeptTimeCase{"other size, time kept", "A0 and more", 0},
                                KeptTimeCase{"same size, time set back", "A2", -kDayMs}}) {
    SCOPED_TRACE(c.name);
    RefPtr<TDataRecord> doc = CheckedOut(std::string("Kept time ") + c.name);
    const std::string id = doc->GetID();
    TDocumentFile& a = File(*doc, "a.txt");
    const TDateTime before = CopyTime(a.Path());
    WriteText(a.Path(), c.text);
    SetPathLastWriteTimeUTC(a.Path(), Shifted(before, c.shiftMs));

    EXPECT_TRUE(a.IsModified());
    EXPECT_FALSE(File(*doc, "b.txt").IsModified());
    a.Retrieve();
    EXPECT_EQ(ReadText(a.Path()), c.text);
    doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(id),
              (std::map<std::string, std::string>{{"a.txt", c.text}, {"b.txt", "B0"}}));
  }
}

// Run 1 checks in a copy whose time lies a day ahead; run 2 (same cache)
// edits it now, at the same size: the edit is shown, kept by a retrieve and
// stored by the save and check-in.
TEST_F(EditsByContentTest, AnEditUnderAStoredTimeAheadOfTheClockIsStored) {
  RefPtr<TDataRecord> doc = CheckedOut("Stored time ahead");
  const std::string id = doc->GetID();
  {
    TDocumentFile& a = File(*doc, "a.txt");
    WriteText(a.Path(), "F1");
    SetPathLastWriteTimeUTC(a.Path(), Shifted(NowUTC(), kDayMs));
    doc->Save();
    doc->CheckIn(-1, -1, "");
  }
  doc = nullptr;
  ASSERT_EQ(StoredElsewhere(id)["a.txt"], "F1");

  RefPtr<TDataRecord> next = Read(*demo_, id);
  next->CheckOut();
  TDocumentFile& a = File(*next, "a.txt");
  a.Retrieve();
  EXPECT_EQ(ReadText(a.Path()), "F1");
  EXPECT_FALSE(a.IsModified());
  EditCopy(a, "F2");
  EXPECT_TRUE(a.IsModified());
  a.Retrieve();
  EXPECT_EQ(ReadText(a.Path()), "F2");
  next->Save();
  next->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(id),
            (std::map<std::string, std::string>{{"a.txt", "F2"}, {"b.txt", "B0"}}));

  // A third run still finds the stored text as current, not as an edit.
  next = nullptr;
  RefPtr<TDataRecord> third = Read(*demo_, id);
  third->CheckOut();
  TDocumentFile& again = File(*third, "a.txt");
  again.Retrieve();
  EXPECT_EQ(ReadText(again.Path()), "F2");
  EXPECT_FALSE(again.IsModified());
  third->UndoCheckOut();
}

}  // namespace
}  // namespace orv::test
