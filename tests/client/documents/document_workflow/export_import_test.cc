// Exporting a document with its files and details to a folder and
// importing it back, against the stand-in: the folder's layout and
// files.json, an import into a new record that is then saved, an import
// into a stored document that checks it out and in around its entries, a
// list read from folders without a write to the server, and the folders and
// names an export or import refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "client/documents/document_workflow/workflow_support.h"
#include "client/documents/local_names.h"
#include "client/records/events.h"
#include "client/records/relations.h"
#include "client/session/scope_stack.h"
#include "client/session/session_records.h"
#include "common/exceptions.h"
#include "common/interfaced_object.h"
#include "common/safe_path.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

class ExportImportTest : public WorkflowTest {
 protected:
  static TDataRecords* Details(TDataRecord& doc, const char* relation) {
    return doc.DetailRelations()->Get(relation)->Records();
  }
  static void AddDetail(TDataRecord& doc, const char* relation, const std::string& name) {
    auto* detail = static_cast<TDataRecord*>(Details(doc, relation)->Add());
    detail->SetValueByName("NAME", Variant::UString(name));
  }
  // A stored document with an enciphered, compressed file, a link to
  // another document's file and one record in each detail.
  RefPtr<TDataRecord> Exported() {
    RefPtr<TDataRecord> target = NewDocument("Linked", "linked\n");
    target->Save();
    RefPtr<TDataRecord> doc = NewDocument("Exported");
    doc->SetValueByName("NOTE", Variant::UString("a note"));
    RefPtr<TDataRecord> stored = Read(*demo_, target->GetID());
    doc->Files()->AddLink(stored->Files()->GetByName("a.txt", false));
    AddDetail(*doc, "wf_notes-doc_id", "note one");
    AddDetail(*doc, "wf_tags-doc_id", "tag one");
    doc->Save();
    return Read(*demo_, doc->GetID());
  }
  std::string Folder(const std::string& name) const { return out_.path() + "/" + name; }

  ScratchDir out_;
};

TEST_F(ExportImportTest, ExportWritesTheFolderAndImportRestoresIt) {
  RefPtr<TDataRecord> doc = Exported();
  const std::string folder = Folder("doc");
  doc->ExportData(folder, dreoExportFiles | dreoExportDetails);

  EXPECT_TRUE(fs::is_regular_file(folder + "/attributes.json"));
  EXPECT_EQ(ReadText(folder + "/files/a.txt"), "first\n") << "the plain content";
  TDocumentFile* file = doc->Files()->GetByName("a.txt", false);
  ASSERT_TRUE(file->GetIsEncrypted() && file->GetIsCompressed());
  std::string golden = ReadText(ORV_FIXTURES_DIR "/document_workflow/files.json");
  golden.replace(golden.find("{HASH}"), 6, file->Hash());
  golden.replace(golden.find("{SIZE}"), 6, std::to_string(file->GetSize()));
  EXPECT_EQ(ReadText(folder + "/files.json"), golden) << "the link is neither listed nor copied";
  const std::string note = Details(*doc, "wf_notes-doc_id")->Get(0)->GetID();
  const std::string tag = Details(*doc, "wf_tags-doc_id")->Get(0)->GetID();
  EXPECT_TRUE(fs::is_regular_file(folder + "/WF_NOTES/" + note + "/attributes.json"));
  EXPECT_TRUE(fs::is_regular_file(folder + "/WF_TAGS/" + tag + "/attributes.json"));

  // Into a new record, with identifiers of its own.
  RefPtr<TDataRecord> copy = demo_->New<TDataRecord>(Docs(*demo_));
  copy->ImportData(folder, false, false);
  EXPECT_EQ(V2Str(copy->GetValueByName("NAME")), "Exported");
  EXPECT_EQ(V2Str(copy->GetValueByName("NOTE")), "a note");
  EXPECT_NE(copy->GetID(), doc->GetID());
  TDocumentFile* imported = copy->Files()->GetByName("a.txt", false);
  ASSERT_NE(imported, nullptr);
  EXPECT_TRUE(imported->GetIsEncrypted() && imported->GetIsCompressed());
  EXPECT_EQ(copy->Files()->Count(), 1);
  copy->Save();

  RefPtr<TDataRecord> stored = Read(*ann_, copy->GetID());
  EXPECT_EQ(V2Str(stored->GetValueByName("NAME")), "Exported");
  TDocumentFile* downloaded = stored->Files()->GetByName("a.txt", false);
  ASSERT_NE(downloaded, nullptr);
  downloaded->Retrieve();
  EXPECT_EQ(ReadText(downloaded->Path()), "first\n");
  EXPECT_TRUE(downloaded->GetIsEncrypted() && downloaded->GetIsCompressed());
  ASSERT_EQ(Details(*stored, "wf_notes-doc_id")->Count(), 1);
  EXPECT_EQ(V2Str(Details(*stored, "wf_notes-doc_id")->Get(0)->GetValueByName("NAME")),
            "note one");
  ASSERT_EQ(Details(*stored, "wf_tags-doc_id")->Count(), 1);
  EXPECT_EQ(V2Str(Details(*stored, "wf_tags-doc_id")->Get(0)->GetValueByName("NAME")), "tag one");

  // Exporting again into the same folder replaces the earlier export.
  stored->ExportData(folder, dreoExportFiles);
  EXPECT_FALSE(fs::exists(folder + "/WF_NOTES"));
  EXPECT_TRUE(fs::exists(folder + "/files/a.txt"));
}

TEST_F(ExportImportTest, ReadingLeavesTheRecordsAndTheirDetailsNew) {
  RefPtr<TDataRecord> doc = Exported();
  doc->ExportData(Folder("list/" + doc->GetID()), dreoExportFiles | dreoExportDetails);

  const std::size_t before = Sent();
  RefPtr<TDataRecords> list = demo_->NewRecords<TDataRecords>(Docs(*demo_));
  list->ReadData(Folder("list"), false, true);
  EXPECT_THAT(PathsSince(before), Not(Contains("/record/add")));
  EXPECT_THAT(PathsSince(before), Not(Contains("/transaction/start")));
  ASSERT_EQ(list->Count(), 1);
  TDataRecord* read = list->Get(0);
  EXPECT_TRUE(read->IsNew());
  EXPECT_EQ(read->GetID(), doc->GetID()) << "system fields overwritten";
  EXPECT_EQ(V2Str(read->GetValueByName("NOTE")), "a note");
  ASSERT_NE(read->Files()->GetByName("a.txt", false), nullptr);
  TDataRecords* notes = Details(*read, "wf_notes-doc_id");
  ASSERT_EQ(notes->Count(), 1);
  EXPECT_TRUE(notes->Get(0)->IsNew());
  EXPECT_EQ(V2Str(notes->Get(0)->GetValueByName("NAME")), "note one");
  EXPECT_EQ(Details(*read, "wf_tags-doc_id")->Count(), 1);
}

TEST_F(ExportImportTest, AnImportIntoAStoredDocumentChecksItOutAndIn) {
  RefPtr<TDataRecord> source = NewDocument("Source", "from the folder\n");
  source->Files()->GetByName("a.txt", false)->SetName("b.txt");
  const std::string folder = Folder("source");
  source->ExportData(folder, dreoExportFiles);

  RefPtr<TDataRecord> created = NewDocument("Target");
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  ASSERT_FALSE(doc->IsCheckedOut());
  const std::size_t before = Sent();
  doc->ImportData(folder, false, false);
  EXPECT_THAT(PathsSince(before), Contains("/document/checkout"));
  EXPECT_TRUE(doc->WasCheckedOutByMe()) << "the check-in goes with the save";
  doc->Save();
  EXPECT_EQ(WorkflowServer().Last().path, "/document/edit");

  RefPtr<TDataRecord> stored = Read(*ann_, doc->GetID());
  EXPECT_FALSE(stored->IsCheckedOut());
  EXPECT_EQ(V2Int(stored->GetValueByName("MINOR")), 1);
  ASSERT_EQ(stored->Files()->Count(), 1);
  TDocumentFile* file = stored->Files()->Get(0);
  EXPECT_EQ(file->GetName(), "b.txt");
  file->Retrieve();
  EXPECT_EQ(ReadText(file->Path()), "from the folder\n");
}

// An import refused because the document is checked out by another user,
// because the folder lacks its list of files, or because there is no such
// folder, leaves the record's values as they were: the next save stores
// none of the folder's.
TEST_F(ExportImportTest, ARefusedImportLeavesTheRecordAsItWas) {
  RefPtr<TDataRecord> source = NewDocument("Import source", "from the folder\n");
  const std::string folder = Folder("source");
  source->ExportData(folder, dreoExportFiles);
  const std::string incomplete = Folder("incomplete");
  source->ExportData(incomplete, dreoExportFiles);
  fs::remove(incomplete + "/files.json");

  RefPtr<TDataRecord> created = NewDocument("Import target");
  created->Save();
  const std::string id = created->GetID();
  struct Case {
    const char* name;
    std::string folder;
    bool lockedElsewhere;
    std::string refusal;
  };
  const std::string missing = Folder("missing");
  for (const Case& c :
       {Case{"checked out by ann", folder, true,
             "The document \"Import target\" has already been checked out by ann."},
        Case{"no files.json", incomplete, false, "files.json"},
        Case{"no such folder", missing, false, "\"" + missing + "\": there is no such folder"}}) {
    SCOPED_TRACE(c.name);
    RefPtr<TDataRecord> locked;
    if (c.lockedElsewhere) {
      locked = Read(*ann_, id);
      locked->CheckOut();
    }
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    EXPECT_THAT(RaisedBy([&] { doc->ImportData(c.folder, false, false); }).text,
                HasSubstr(c.refusal));
    EXPECT_EQ(doc->Caption(), "Import target");
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(doc->IsEditing());
    ASSERT_EQ(doc->Files()->Count(), 1);
    EXPECT_EQ(doc->Files()->Get(0)->GetName(), "a.txt");
    if (locked) locked->UndoCheckOut();
    if (!c.lockedElsewhere) {
      doc->CheckOut();
      doc->Save();
      doc->CheckIn(-1, -1, "");
    }
    EXPECT_EQ(Read(*ann_, id)->Caption(), "Import target");
    EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{{"a.txt", "first\n"}}));
  }
}

// Counts the file notifications of a document.
class FilesEvents : public TInterfacedObject, public IOnFilesAdd, public IOnFilesOpen {
 public:
  void OnFilesAdd(TRecord*, TRecords*, TRecord*) override { ++adds; }
  void OnFilesOpen(TRecord*, TRecords*) override { ++opens; }
  int adds = 0;
  int opens = 0;
};

TEST_F(ExportImportTest, NamesAlikeOnDiskComeBackWithTheirContent) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"c:d.txt", "colon\n"}, {"c_d.txt", "plain\n"}, {"c?d.txt", "question\n"},
      {"f:1/x.txt", "x\n"}, {"f_1/x.txt", "other x\n"}};
  RefPtr<TDataRecord> created = NewDocument("Alike");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string source = Folder("sources/s" + std::to_string(i));
    WriteText(source, files[i].second);
    created->Files()->Add(files[i].first, source);
  }
  created->Save();
  const std::string folder = Folder("alike");
  Read(*demo_, created->GetID())->ExportData(folder, dreoExportFiles);
  EXPECT_THAT(ReadText(folder + "/files.json"), HasSubstr("\"name\":\"c:d.txt\""));

  RefPtr<TDataRecord> copy = demo_->New<TDataRecord>(Docs(*demo_));
  ASSERT_NE(copy->Files(), nullptr);
  RefPtr<FilesEvents> events = New<FilesEvents>();
  copy->Subscribe(events.get(), false);
  copy->ImportData(folder, false, false);
  EXPECT_EQ(events->adds, 0) << "no add notification while importing";
  EXPECT_EQ(events->opens, 1);
  copy->Save();

  RefPtr<TDataRecord> stored = Read(*ann_, copy->GetID());
  for (const auto& [name, content] : files) {
    TDocumentFile* file = stored->Files()->GetByName(name, true);
    ASSERT_NE(file, nullptr) << name;
    file->Retrieve();
    EXPECT_EQ(ReadText(file->Path()), content) << name;
  }
}

TEST_F(ExportImportTest, AnImportThatCannotFindAFileChangesNothing) {
  const std::string folder = Folder("incomplete");
  WriteText(folder + "/files/here.txt", "here\n");
  WriteText(folder + "/files.json",
            R"([{"name":"here.txt","hash":"","size":5,"folder":false,"encrypted":false,)"
            R"("compressed":false},{"name":"gone:1.txt","hash":"","size":1,"folder":false,)"
            R"("encrypted":false,"compressed":false}])");
  RefPtr<TDataRecord> created = NewDocument("Kept");
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  const Raised raised = RaisedBy([&] { doc->Files()->ImportData(folder); });
  EXPECT_THAT(raised.text, HasSubstr("\"gone:1.txt\""));
  EXPECT_FALSE(doc->Files()->HasDeletedFiles());
  EXPECT_NE(doc->Files()->GetByName("a.txt", false), nullptr);
  EXPECT_EQ(doc->Files()->GetByName("here.txt", false), nullptr);
  if (doc->IsModified()) doc->Save();
  doc->CheckIn(-1, -1, "");
  ASSERT_NE(Read(*ann_, doc->GetID())->Files()->GetByName("a.txt", false), nullptr);
}

// A file added since the last save goes with the import, and its copy with
// it: one the script wrote or changed since the add is the only place of
// that work, so the import is refused, naming it, and changes nothing. A
// copy as the add made it (its bytes are in the added file) goes.
TEST_F(ExportImportTest, AnImportKeepsTheWorkOfAFileAddedSinceTheSave) {
  RefPtr<TDataRecord> source = NewDocument("Source of replaced adds", "from the folder\n");
  source->Save();
  const std::string folder = Folder("replacing-adds");
  Read(*demo_, source->GetID())->ExportData(folder, dreoExportFiles);
  for (const char* how : {"written", "changed", "as added", "saved and rolled back"}) {
    SCOPED_TRACE(how);
    RefPtr<TDataRecord> created = NewDocument(std::string("Added before import ") + how);
    created->Save();
    RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
    doc->CheckOut();
    const bool written =
        std::string(how) == "written" || std::string(how) == "saved and rolled back";
    TDocumentFile* added = doc->Files()->Add("n.txt", written ? std::string() : Source("N0"));
    const std::string path = added->Path();
    if (std::string(how) != "as added") WriteText(path, "N-WORK");
    if (std::string(how) == "saved and rolled back") {
      // The rolled-back save marks the copy with the bytes it sent.
      TScopeStack& scopes = *demo_->Scopes();
      const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
      doc->Save();
      scopes.End(scope, false);
      ASSERT_TRUE(doc->Files()->GetByName("n.txt", false)->IsNew());
    }
    if (std::string(how) == "as added") {
      doc->Files()->ImportData(folder);
      EXPECT_EQ(doc->Files()->GetByName("n.txt", false), nullptr);
      continue;
    }
    const Raised raised = RaisedBy([&] { doc->Files()->ImportData(folder); });
    EXPECT_THAT(raised.text, HasSubstr(path));
    EXPECT_THAT(raised.text, HasSubstr("\"n.txt\""));
    EXPECT_NE(doc->Files()->GetByName("n.txt", false), nullptr);
    EXPECT_NE(doc->Files()->GetByName("a.txt", false), nullptr);
    EXPECT_EQ(ReadText(path), "N-WORK");
    doc->Save();
    doc->CheckIn(-1, -1, "");
    RefPtr<TDataRecord> back = Read(*ann_, doc->GetID());
    TDocumentFile* stored = back->Files()->GetByName("n.txt", false);
    ASSERT_NE(stored, nullptr);
    stored->Retrieve();
    EXPECT_EQ(ReadText(stored->Path()), "N-WORK");
  }
}

// An import into a stored document that is not checked out takes the
// check-out for its entries. When it raises after that (its check-in is
// refused on the way), it gives the check-out back and changes nothing:
// the list and its copy are as stored, and another user reads the document
// not checked out, with its stored file, and can check it out. The import
// then goes through.
TEST_F(ExportImportTest, AnImportThatRaisesAfterItsCheckOutGivesItBack) {
  RefPtr<TDataRecord> source = NewDocument("Source", "from the folder\n");
  source->Files()->GetByName("a.txt", false)->SetName("b.txt");
  const std::string folder = Folder("source");
  source->ExportData(folder, dreoExportFiles);
  RefPtr<TDataRecord> created = NewDocument("Target", "stored\n");
  created->Save();
  // The check-in refused, or its connection dropped before the server
  // carried it out.
  const struct {
    const char* fault;
    const char* text;
  } cases[] = {
      {R"({"cmd":"error_next","code":-1,"description":"refused here","path":"/document/edit"})",
       "refused here"},
      {R"({"cmd":"drop_next","when":"before_reply","path":"/document/edit"})", "/document/edit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
    TDocumentFile* stored = doc->Files()->GetByName("a.txt", false);
    ASSERT_NE(stored, nullptr);
    stored->Retrieve();
    const std::size_t before = Sent();
    WorkflowServer().Control(c.fault);
    const Raised raised = RaisedBy([&] { doc->Files()->ImportData(folder); });
    EXPECT_THAT(raised.text, HasSubstr(c.text));
    EXPECT_THAT(PathsSince(before), Contains("/document/checkout"));
    EXPECT_THAT(PathsSince(before), Contains("/document/undocheckout"));
    EXPECT_FALSE(doc->IsCheckedOut());
    EXPECT_FALSE(doc->Files()->HasDeletedFiles());
    EXPECT_EQ(doc->Files()->GetByName("b.txt", true), nullptr);
    stored = doc->Files()->GetByName("a.txt", false);
    ASSERT_NE(stored, nullptr);
    EXPECT_FALSE(stored->IsModified());
    EXPECT_EQ(ReadText(stored->Path()), "stored\n");
    EXPECT_TRUE(stored->PathIsReadOnly());

    RefPtr<TDataRecord> elsewhere = Read(*ann_, doc->GetID());
    EXPECT_FALSE(elsewhere->IsCheckedOut());
    ASSERT_EQ(elsewhere->Files()->Count(), 1);
    TDocumentFile* file = elsewhere->Files()->Get(0);
    EXPECT_EQ(file->GetName(), "a.txt");
    file->Retrieve();
    EXPECT_EQ(ReadText(file->Path()), "stored\n");
    elsewhere->CheckOut();
    elsewhere->UndoCheckOut();
  }
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->Files()->ImportData(folder);
  EXPECT_FALSE(doc->IsCheckedOut());
  RefPtr<TDataRecord> stored = Read(*ann_, doc->GetID());
  ASSERT_EQ(stored->Files()->Count(), 1);
  EXPECT_EQ(stored->Files()->Get(0)->GetName(), "b.txt");
}

TEST_F(ExportImportTest, RefusedFoldersAndNames) {
  // A folder holding something else is left as it is.
  const std::string other = Folder("other");
  WriteText(other + "/keep.txt", "keep");
  RefPtr<TDataRecord> doc = NewDocument("Refused");
  try {
    doc->ExportData(other, dreoExportFiles);
    FAIL() << "exported over another folder";
  } catch (const EClientError& e) {
    EXPECT_THAT(e.what(), HasSubstr(other));
  }
  EXPECT_EQ(ReadText(other + "/keep.txt"), "keep");

  // A name is no path: "../x" is looked for at its local form inside
  // "files", never outside it.
  const std::string climbing = Folder("climbing");
  WriteText(climbing + "/x", "outside");
  WriteText(climbing + "/in/files.json",
            R"([{"name":"../x","hash":"","size":7,"folder":false,"encrypted":false,)"
            R"("compressed":false}])");
  fs::create_directories(climbing + "/in/files");
  Raised raised = RaisedBy([&] { doc->Files()->ImportData(climbing + "/in"); });
  EXPECT_THAT(raised.text, HasSubstr("\"../x\", which is not in"));
  EXPECT_EQ(doc->Files()->GetByName("../x", true), nullptr);
  // A link inside "files" that leads out of it is refused.
  fs::create_directory_symlink(climbing, climbing + "/in/files/" + LocalLevelOf(".."));
  EXPECT_THROW(doc->Files()->ImportData(climbing + "/in"), EUnsafePath);
  EXPECT_EQ(doc->Files()->GetByName("../x", true), nullptr);

  // An empty folder (no attributes.json) leaves the record alone.
  fs::create_directories(Folder("empty"));
  const std::size_t before = Sent();
  doc->ImportData(Folder("empty"), true, true);
  EXPECT_EQ(Sent(), before);
  EXPECT_EQ(V2Str(doc->GetValueByName("NAME")), "Refused");
}

}  // namespace
}  // namespace orv::test
