// Locks of documents refused by the stand-in, as two sessions meet them:
// a lock of the same user in another session, a document checked out by
// another user, a finalized document read before it was finalized, and a
// record changed by another user (the stand-in's scripted reply).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/documents/document_workflow/workflow_support.h"
#include "common/exceptions.h"

namespace orv::test {
namespace {

std::string LockRefusal(TDataRecord& record) {
  try {
    record.ExclusiveLock(false);
  } catch (const EExclusivelyLockError& e) {
    return e.what();
  }
  return "(no refusal)";
}

class DocumentLocksTest : public WorkflowTest {};

TEST_F(DocumentLocksTest, RefusalTexts) {
  RefPtr<TDataRecord> created = NewDocument("Locked");
  created->Save();
  const std::string id = created->GetID();

  // The same user in another session.
  std::unique_ptr<TSession> second = LogInFacade(WorkflowServer(), "demo", "demo");
  RefPtr<TDataRecord> mine = Read(*demo_, id);
  ASSERT_TRUE(mine->ExclusiveLock(false));
  EXPECT_THAT(LockRefusal(*Read(*second, id)),
              testing::MatchesRegex("Record 'Locked' \\(Workflow documents\\) is locked by demo on "
                                    ".* in another session!\n.*"));
  mine->ExclusiveUnlock();

  // Checked out by another user.
  mine->CheckOut();
  EXPECT_EQ(LockRefusal(*Read(*ann_, id)),
            "Record 'Locked' (Workflow documents) is checked out by demo and cannot be locked.");
  mine->UndoCheckOut();
  mine->CheckOut();
  mine->CheckIn(-1, -1, "");

  // Finalized after ann read it.
  RefPtr<TDataRecord> stale = Read(*ann_, id);
  Read(*demo_, id)->Finalize();
  EXPECT_EQ(LockRefusal(*stale),
            "Record 'Locked' (Workflow documents) is finalized and cannot be locked.");

  // Changed by another user.
  RefPtr<TDataRecord> other = NewDocument("Changed");
  other->Save();
  RefPtr<TDataRecord> changed = Read(*demo_, other->GetID());
  WorkflowServer().Control(
      R"({"cmd":"reply_next","results":{"locked":false,"locks":"[{\"cls\":\"WF_DOCS\",\"id\":\")" +
      other->GetID() + R"(\",\"user\":\"ann\",\"status\":\"modified\"}]"}})");
  EXPECT_EQ(LockRefusal(*changed),
            "Record 'Changed' (Workflow documents) is changed by ann.\nPlease, refresh the record "
            "query.");
}

}  // namespace
}  // namespace orv::test
