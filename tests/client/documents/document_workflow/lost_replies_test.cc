// Saves of a checked-out document whose reply is lost after the server
// carried them out: the save raises and is not sent again on its own; the
// script's next save (or check-in) learns which of the files it added the
// server holds and sends those as changes, so that every file is stored
// once with its last content. What the server stores is read back by a
// second session in a cache of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/documents/document_workflow/workflow_support.h"
#include "common/data/parameters.h"
#include "common/file_transfer.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

using testing::HasSubstr;

const char* const kLoseEditReply =
    R"({"cmd":"drop_next","when":"instead_of_reply","path":"/document/edit"})";
// The connection breaks after the request was read and before the server
// carried it out.
const char* const kLoseEdit =
    R"({"cmd":"drop_next","when":"before_reply","path":"/document/edit"})";

class LostRepliesTest : public WorkflowTest {
 protected:
  // A stored document {a.txt, b.txt, c.txt}, checked out by demo with every
  // copy.
  RefPtr<TDataRecord> CheckedOut(const std::string& name) {
    return CheckedOutWith(name, {{"b.txt", "B0"}, {"c.txt", "C0"}});
  }
  // Every entry's name (folders too) as a second session reads them, in
  // order, one per entry.
  std::vector<std::string> StoredNames(const std::string& id) {
    std::vector<std::string> names;
    const RefPtr<TDataRecord> doc = Read(*ann_, id);
    for (TDocumentFile* file : doc->Files()->AllFiles())
      names.push_back(file->GetName());
    std::sort(names.begin(), names.end());
    return names;
  }
};

using Change = std::function<void(TDataRecord&)>;

struct LostCase {
  const char* name;
  // The changes of the save whose reply is lost, and those made after it.
  Change change;
  Change after;
  // The retry is the save that carries the check-in (the document is still
  // being edited), not a save before it.
  bool checkInFirst;
  std::vector<std::string> names;
  std::map<std::string, std::string> stored;
  const char* caption;
  const char* fault = kLoseEditReply;
};

// Each file the lost save added is stored once, with the content it has
// when the retry goes out; what else the lost save changed (renames, edits,
// deletes, the document's own values) is stored as the retry sends it.
TEST_F(LostRepliesTest, ASaveAfterALostReplyStoresEachAddedFileOnce) {
  const auto addN = [this](TDataRecord& doc) { doc.Files()->Add("n.txt", Source("N1")); };
  const Change nothing = [](TDataRecord&) {};
  const std::vector<LostCase> cases{
      {"add", addN, nothing, false,
       {"a.txt", "b.txt", "c.txt", "n.txt"},
       {{"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}, {"n.txt", "N1"}},
       nullptr},
      {"add retried by the save that checks in", addN, nothing, true,
       {"a.txt", "b.txt", "c.txt", "n.txt"},
       {{"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}, {"n.txt", "N1"}},
       nullptr},
      {"add in a folder, rename, edit and delete",
       [this](TDataRecord& doc) {
         TDocumentFile& folder = *doc.Files()->Add("d", "");
         folder.SetIsFolder(true);
         folder.Files()->Add("x.txt", Source("X1"));
         File(doc, "a.txt").SetName("z.txt");
         EditCopy(File(doc, "b.txt"), "B1");
         File(doc, "c.txt").Delete();
       },
       nothing, false,
       {"b.txt", "d", "d/x.txt", "z.txt"},
       {{"z.txt", "A0"}, {"b.txt", "B1"}, {"d/x.txt", "X1"}},
       nullptr},
      {"add and the document renamed",
       [&](TDataRecord& doc) {
         addN(doc);
         doc.SetValueByName("NAME", Variant::UString("Lost renamed"));
       },
       nothing, false,
       {"a.txt", "b.txt", "c.txt", "n.txt"},
       {{"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}, {"n.txt", "N1"}},
       "Lost renamed"},
      {"add edited after the lost save", addN,
       [](TDataRecord& doc) { EditCopy(File(doc, "n.txt"), "N2"); }, false,
       {"a.txt", "b.txt", "c.txt", "n.txt"},
       {{"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}, {"n.txt", "N2"}},
       nullptr},
      {"add deleted after the lost save", addN,
       [](TDataRecord& doc) { File(doc, "n.txt").Delete(); }, false,
       {"a.txt", "b.txt", "c.txt"},
       {{"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}},
       nullptr},
      {"add the server did not carry out", addN, nothing, false,
       {"a.txt", "b.txt", "c.txt", "n.txt"},
       {{"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}, {"n.txt", "N1"}},
       nullptr, kLoseEdit},
      {"a second add after the lost save", addN,
       [this](TDataRecord& doc) { doc.Files()->Add("m.txt", Source("M1")); }, false,
       {"a.txt", "b.txt", "c.txt", "m.txt", "n.txt"},
       {{"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}, {"m.txt", "M1"}, {"n.txt", "N1"}},
       nullptr},
  };
  for (const LostCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string title = std::string("Lost ") + c.name;
    RefPtr<TDataRecord> doc = CheckedOut(title);
    c.change(*doc);
    WorkflowServer().Control(c.fault);
    EXPECT_THAT(RaisedBy([&] { doc->Save(); }).text,
                HasSubstr("It is not sent again, because the server may have carried it out"));
    c.after(*doc);
    if (c.checkInFirst) {
      doc->CheckIn(-1, -1, "");
      doc->Save();
    } else {
      doc->Save();
      doc->CheckIn(-1, -1, "");
    }
    EXPECT_FALSE(doc->IsCheckedOut());
    EXPECT_EQ(StoredNames(doc->GetID()), c.names);
    EXPECT_EQ(StoredElsewhere(doc->GetID()), c.stored);
    EXPECT_EQ(Read(*ann_, doc->GetID())->Caption(), c.caption ? c.caption : title);
  }
}

// A second lost reply keeps what the first one left unknown: the save that
// is answered at last still stores each added file once.
TEST_F(LostRepliesTest, TwoLostRepliesInARowStillStoreEachFileOnce) {
  RefPtr<TDataRecord> doc = CheckedOut("Lost twice");
  doc->Files()->Add("n.txt", Source("N1"));
  for (int i = 0; i < 2; ++i) {
    WorkflowServer().Control(kLoseEditReply);
    EXPECT_THAT(RaisedBy([&] { doc->Save(); }).text, HasSubstr("It is not sent again"));
    if (i == 0) doc->Files()->Add("m.txt", Source("M1"));
  }
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredNames(doc->GetID()),
            (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "m.txt", "n.txt"}));
  EXPECT_EQ(StoredElsewhere(doc->GetID()),
            (std::map<std::string, std::string>{
                {"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}, {"m.txt", "M1"}, {"n.txt", "N1"}}));
}

// The server keeps one file per file ID in a version: a manifest that adds
// an ID the version holds is refused before anything of the request is
// stored.
TEST_F(LostRepliesTest, TheServerRefusesASecondAddOfAFileID) {
  RefPtr<TDataRecord> doc = CheckedOut("Added twice");
  const std::string held = File(*doc, "a.txt").GetID();
  RefPtr<TParameters> fields = New<TParameters>();
  fields->Add("NAME", Variant::UString("Changed by the refused edit"));
  RefPtr<TFileTransfer> manifest = New<TFileTransfer>();
  manifest->AddFile(held, "again.txt", "", "", kEmptyDate, kEmptyDate, "", 0, 1, "insert", "",
                    {}, "", "");
  const Raised raised = RaisedBy([&] {
    demo_->DocumentEdit(nullptr, Docs(*demo_), doc->GetID(), doc->VersionID(), fields.get(),
                        manifest.get(), false, false, nullptr);
  });
  EXPECT_THAT(raised.text, HasSubstr("cannot be inserted"));
  EXPECT_THAT(raised.text, HasSubstr(held));
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(Read(*ann_, doc->GetID())->Caption(), "Added twice");
  EXPECT_EQ(StoredNames(doc->GetID()), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

}  // namespace
}  // namespace orv::test
