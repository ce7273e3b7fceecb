// The document members of __record in script, over demo's session on the
// stand-in: check-out, check-in with the proposed numbers, undo, and the
// state and version properties.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/api/script_api_harness.h"
#include "client/documents/document_workflow/workflow_support.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

class ScriptWorkflowTest : public WorkflowTest {
 protected:
  ScriptWorkflowTest() : harness_(std::make_unique<api_test::TScriptApiHarness>(demo_.get())) {}
  ~ScriptWorkflowTest() override { harness_.reset(); }

  api_test::TScriptApiHarness& h() { return *harness_; }

  std::unique_ptr<api_test::TScriptApiHarness> harness_;
};

TEST_F(ScriptWorkflowTest, CheckOutCheckInAndTheStateProperties) {
  RefPtr<TDataRecord> doc = StoredAt(2, 3);
  h().Give("doc", RefPtr<Tv8Object>(doc.get()));
  EXPECT_EQ(h().Eval<std::string>(
                "[doc.isCheckedOut, doc.canCheckOut, doc.canCheckIn, doc.versionMajor, "
                "doc.versionMinor, doc.versionCreator.isGroup, doc.checkedOutBy == null].join()"),
            "false,true,false,2,3,false,true");
  const std::size_t sent = Sent();
  h().Eval<void>("doc.checkOut()");
  EXPECT_EQ(PathsSince(sent).front(), "/document/checkout");
  EXPECT_EQ(h().Eval<std::string>(
                "[doc.isCheckedOut, doc.isCheckedOutByMe, doc.isCheckedOutNOTByMe, "
                "doc.canCheckIn, doc.canCheckUndoOut, doc.versionMinor, doc.checkedOutBy.isGroup, "
                "doc.versionDate instanceof Date].join()"),
            "true,true,false,true,true,4,false,true");
  h().Eval<void>("doc.checkIn('c', -1, -1)");
  EXPECT_EQ(WorkflowServer().Last().path, "/document/checkin");
  EXPECT_EQ(h().Eval<std::string>("[doc.isCheckedOut, doc.versionMajor, doc.versionMinor].join()"),
            "false,2,4");
  // Without arguments, and with values that are no numbers: the proposed ones.
  h().Eval<void>("doc.checkOut(); doc.checkIn()");
  EXPECT_EQ(h().Eval<std::string>("[doc.versionMajor, doc.versionMinor].join()"), "2,5");
  h().Eval<void>("doc.checkOut(); doc.checkIn(null, 'x', undefined)");
  EXPECT_EQ(h().Eval<std::string>("[doc.versionMajor, doc.versionMinor].join()"), "2,6");
  const std::size_t undo = Sent();
  h().Eval<void>("doc.checkOut(); doc.undoCheckOut()");
  EXPECT_THAT(PathsSince(undo), testing::Contains("/document/undocheckout"));
  EXPECT_FALSE(h().Eval<bool>("doc.isCheckedOut"));
  EXPECT_THAT(h().Thrown("doc.checkIn('c', 1, 0)"), testing::HasSubstr("it is not checked out"))
      << "not checked out: a check-in that stores nothing raises";
}

TEST_F(ScriptWorkflowTest, FinalizeRefusesACheckedOutDocument) {
  RefPtr<TDataRecord> doc = StoredAt(1, 1);
  h().Give("doc", RefPtr<Tv8Object>(doc.get()));
  h().Eval<void>("doc.checkOut()");
  EXPECT_EQ(h().Thrown("doc.finalize()"),
            "The document cannot be finalized because it has been checked out.");
  h().Eval<void>("doc.undoCheckOut(); doc.finalize()");
  EXPECT_TRUE(h().Eval<bool>("doc.isFinalized"));
}

TEST_F(ScriptWorkflowTest, ExportAndImport) {
  RefPtr<TDataRecord> source = NewDocument("Scripted", "scripted\n");
  source->Save();
  h().Give("source", RefPtr<Tv8Object>(Read(*demo_, source->GetID()).get()));
  ScratchDir out;
    const std::string folder = out.path() + "/exported";
  h().Eval<void>("source.export(" + QuotedJsDoubleString(folder) + ")");
  EXPECT_EQ(ReadText(folder + "/files/a.txt"), "scripted\n");

  RefPtr<TDataRecord> target = NewDocument("Other", "other\n");
  target->Save();
  RefPtr<TDataRecord> stored = Read(*demo_, target->GetID());
  h().Give("target", RefPtr<Tv8Object>(stored.get()));
  h().Eval<void>("target.import(" + QuotedJsDoubleString(folder) + "); target.save()");
  RefPtr<TDataRecord> read = Read(*ann_, target->GetID());
  EXPECT_EQ(V2Str(read->GetValueByName("NAME")), "Scripted");
  EXPECT_EQ(read->GetID(), target->GetID()) << "a stored record keeps its system fields";
  EXPECT_FALSE(read->IsCheckedOut());
  TDocumentFile* file = read->Files()->GetByName("a.txt", false);
  ASSERT_NE(file, nullptr);
  file->Retrieve();
  EXPECT_EQ(ReadText(file->Path()), "scripted\n");
}

// A local path that is not there is an error, not the name of a new empty
// file; a name that is no such path still adds a file of that name.
TEST_F(ScriptWorkflowTest, AddingAFileThatIsNotThereIsRefused) {
  RefPtr<TDataRecord> doc = NewDocument("Missing source");
  doc->Save();
  h().Give("doc", RefPtr<Tv8Object>(Read(*demo_, doc->GetID()).get()));
  ScratchDir folder;
  const std::string missing = folder.path() + "/missing.txt";
  h().Eval<void>("doc.checkOut()");
  EXPECT_EQ(h().Thrown("doc.files.add(" + QuotedJsDoubleString(missing) + ")"),
            "Cannot add \"" + missing + "\": there is no such file or folder.");
  EXPECT_EQ(h().Eval<std::string>("doc.files.add('notes/new.txt').name"), "notes/new.txt");
  h().Eval<void>("doc.save(); doc.checkIn()");
  std::vector<std::string> names;
  RefPtr<TDataRecord> stored = Read(*ann_, doc->GetID());
  for (TDocumentFile* file : stored->Files()->AllFiles())
    if (!file->GetIsFolder()) names.push_back(file->GetName());
  EXPECT_THAT(names, testing::UnorderedElementsAre("a.txt", "notes/new.txt"));
}

}  // namespace
}  // namespace orv::test
