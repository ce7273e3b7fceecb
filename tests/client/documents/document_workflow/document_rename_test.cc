// A document whose name changes while its files hold unsaved edits and adds:
// the working copies stay with the document, the save stores their bytes,
// and once the name is stored the folder carries it. What the server stores
// is read back by a second session in a cache of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/documents/document_workflow/workflow_support.h"
#include "client/session/scope_stack.h"
#include "common/file_utils.h"
#include "common/variant_utils.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class DocumentRenameTest : public WorkflowTest {
 protected:
  static void Rename(TDataRecord& doc, const std::string& name) {
    doc.SetValueByName("NAME", Variant::UString(name));
  }
  // The folder the document's folder lies in.
  static std::string BaseOf(TDataRecord& doc) {
    return fs::path(doc.FilesCacheDir()).parent_path().parent_path().string();
  }
  // A stored document of demo's with a.txt "A0" and b.txt "B0".
  std::string StoredWithTwoFiles(const std::string& name) {
    RefPtr<TDataRecord> created = NewDocument(name, "A0");
    created->Files()->Add("b.txt", Source("B0"));
    created->Save();
    return created->GetID();
  }
  // The document checked out by demo and its files retrieved.
  RefPtr<TDataRecord> CheckedOut(const std::string& id) {
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    doc->CheckOut();
    for (TDocumentFile* file : doc->Files()->AllFiles()) file->Retrieve();
    return doc;
  }
  // The run ends (what it holds is let go first) and the next one logs in
  // with the same cache.
  void NextRun() { demo_ = LogInFacade(WorkflowServer(), "demo", "demo"); }
};

struct RenameCase {
  const char* name;
  // Makes the document (checked out when stored), changes its files and
  // renames it; returns it.
  std::function<RefPtr<TDataRecord>()> make;
  std::map<std::string, std::string> stored;
};

TEST_F(DocumentRenameTest, UnsavedFilesGoWithTheDocumentWhoseNameChanges) {
  const auto stored = [&](const std::string& name) {
    RefPtr<TDataRecord> created = NewDocument(name, "A0");
    created->Save();
    RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
    doc->CheckOut();
    doc->Files()->GetByName("a.txt", true)->Retrieve();
    return doc;
  };
  const std::string exported = scratch_.path() + "/exported";
  {
    RefPtr<TDataRecord> source = NewDocument("Export source", "from the folder");
    source->Files()->Add("f/x.txt", Source("x"));
    source->ExportData(exported, dreoExportFiles);
  }
  const std::vector<RenameCase> cases{
      {"edit",
       [&] {
         RefPtr<TDataRecord> doc = stored("Edited then renamed");
         EditCopy(*doc->Files()->GetByName("a.txt", true), "A1");
         Rename(*doc, "Renamed after an edit");
         TDocumentFile& a = *doc->Files()->GetByName("a.txt", true);
         EXPECT_TRUE(a.IsModified());
         EXPECT_EQ(ReadText(a.Path()), "A1");
         return doc;
       },
       {{"a.txt", "A1"}}},
      {"add",
       [&] {
         RefPtr<TDataRecord> doc = stored("Added then renamed");
         doc->Files()->Add("n.txt", Source("N1"));
         Rename(*doc, "Renamed after an add");
         return doc;
       },
       {{"a.txt", "A0"}, {"n.txt", "N1"}}},
      {"new document",
       [&] {
         RefPtr<TDataRecord> doc = NewDocument("New then renamed", "A1");
         doc->Files()->Add("n.txt", Source("N1"));
         Rename(*doc, "New and renamed");
         return doc;
       },
       {{"a.txt", "A1"}, {"n.txt", "N1"}}},
      {"import",
       [&] {
         RefPtr<TDataRecord> doc = stored("Imported then renamed");
         doc->ImportData(exported, false, false);
         Rename(*doc, "Renamed after an import");
         return doc;
       },
       {{"a.txt", "from the folder"}, {"f/x.txt", "x"}}},
  };
  for (const RenameCase& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<TDataRecord> doc = c.make();
    const std::string name = doc->Caption();
    doc->Save();
    if (doc->IsCheckedOutByMe() || doc->WasCheckedOutByMe()) doc->CheckIn(-1, -1, "");
    const std::string id = doc->GetID();
    EXPECT_EQ(StoredElsewhere(id), c.stored);
    EXPECT_EQ(Read(*ann_, id)->Caption(), name);
    // The copies are in the folder of the stored name, where a later read
    // of the document finds them.
    EXPECT_THAT(doc->FilesCacheDir(), HasSubstr(name + " ("));
    RefPtr<TDataRecord> again = Read(*demo_, id);
    for (const auto& [file, text] : c.stored) {
      TDocumentFile& entry = *again->Files()->GetByName(file, true);
      EXPECT_TRUE(fs::is_regular_file(entry.Path())) << entry.Path();
      entry.Retrieve();
      EXPECT_EQ(ReadText(entry.Path()), text);
    }
  }
}

// A folder of the new name exists already: the document's own from when it
// had that name before. The current copies take the name, so the next run
// finds an edit left unsaved; the older folder's content steps aside.
TEST_F(DocumentRenameTest, AnOlderFolderOfTheNewNameStepsAsideForTheCurrentCopies) {
  struct Case {
    const char* name;
    // What lies beside the older folder before (relative to the base, "*"
    // for the older folder's name), and where its stray file is after.
    std::map<std::string, std::string> before;
    std::string strayAfter;
  };
  const std::vector<Case> cases{
      {"an older folder", {}, "*:older/stray.txt"},
      {"one set aside before", {{"*:older/first.txt", "FIRST"}}, "*:older-2/stray.txt"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "Existing " + std::to_string(++n);
    const std::string id = StoredWithTwoFiles(name);
    const std::string older = name + " new (" + id + ")";
    const auto at = [&](std::string relative) {
      return relative.replace(relative.find('*'), 1, older);
    };
    std::string base;
    {
      RefPtr<TDataRecord> doc = CheckedOut(id);
      base = BaseOf(*doc) + "/";
      WriteText(base + older + "/stray.txt", "STRAY");
      for (const auto& [path, text] : c.before) WriteText(base + at(path), text);
      EditCopy(*doc->Files()->GetByName("a.txt", true), "A1");
      doc->Files()->Add("n.txt", Source("N1"));
      Rename(*doc, name + " new");
      doc->Save();
      EXPECT_EQ(doc->FilesCacheDir(), base + older + "/");
      // Left unsaved when the run ends.
      EditCopy(*doc->Files()->GetByName("b.txt", true), "B1");
    }
    NextRun();
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    TDocumentFile& b = *doc->Files()->GetByName("b.txt", true);
    EXPECT_TRUE(b.IsModified());
    EXPECT_EQ(ReadText(b.Path()), "B1");
    doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(id),
              (std::map<std::string, std::string>{{"a.txt", "A1"}, {"b.txt", "B1"}, {"n.txt", "N1"}}));
    // Nothing the older folders held is lost.
    EXPECT_EQ(ReadText(base + at(c.strayAfter)), "STRAY");
    for (const auto& [path, text] : c.before) EXPECT_EQ(ReadText(base + at(path)), text);
    EXPECT_FALSE(fs::exists(base + older + "/stray.txt"));
  }
}

// Renamed and saved in a transaction scope that commits, with an edit made
// before the commit: the folder takes the stored name when the transaction
// ends, whether or not the run looks at the folder again, so the next run
// finds the edits there rather than in the older folder of that name.
TEST_F(DocumentRenameTest, AFolderFollowsTheNameWhenTheScopeOfItsSaveCommits) {
  for (const bool olderFolder : {false, true}) {
    SCOPED_TRACE(olderFolder ? "an older folder of the new name" : "no older folder");
    const std::string name = olderFolder ? "Scoped older" : "Scoped";
    const std::string id = StoredWithTwoFiles(name);
    const std::string older = name + " new (" + id + ")";
    std::string base;
    {
      RefPtr<TDataRecord> doc = CheckedOut(id);
      base = BaseOf(*doc) + "/";
      if (olderFolder) WriteText(base + older + "/a.txt", "OLDA");
      TScopeStack& scopes = *demo_->Scopes();
      const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
      EditCopy(*doc->Files()->GetByName("a.txt", true), "A1");
      Rename(*doc, name + " new");
      doc->Save();
      EditCopy(*doc->Files()->GetByName("b.txt", true), "B1");
      // The add puts the document in edit again, with no field changed.
      doc->Files()->Add("n.txt", Source("N1"));
      scopes.End(scope, true);
    }
    NextRun();
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    EXPECT_EQ(doc->FilesCacheDir(), base + older + "/");
    TDocumentFile& a = *doc->Files()->GetByName("a.txt", true);
    a.Retrieve();
    EXPECT_EQ(ReadText(a.Path()), "A1");
    TDocumentFile& b = *doc->Files()->GetByName("b.txt", true);
    EXPECT_TRUE(b.IsModified());
    EXPECT_EQ(ReadText(b.Path()), "B1");
    doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(id),
              (std::map<std::string, std::string>{{"a.txt", "A1"}, {"b.txt", "B1"}}));
    if (olderFolder) {
      EXPECT_EQ(ReadText(base + older + ":older/a.txt"), "OLDA");
    }
  }
}

// A run finds the document's folder missing under its stored name while a
// folder of its ID lies under another (a run ended before the folder could
// follow a rename): with exactly one such folder the document goes on with
// its copies, and the folder takes the stored name. With two, which one is
// current cannot be told: both stay as they are and fresh copies come.
TEST_F(DocumentRenameTest, ANextRunTakesTheOnlyFolderOfTheDocumentUnderAnotherName) {
  struct Case {
    const char* name;
    std::vector<std::string> others;  // folders of the ID besides the moved one
    bool adopted;
  };
  const std::vector<Case> cases{
      {"one other folder", {}, true},
      {"and one set aside", {"Set aside (*):older"}, true},
      {"two other folders", {"Second (*)"}, false},
      {"and a bare ID", {"*"}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "Moved " + std::to_string(++n);
    const std::string id = StoredWithTwoFiles(name);
    const auto at = [&](std::string relative) {
      return relative.replace(relative.find('*'), 1, id);
    };
    std::string base;
    std::string folder;
    {
      RefPtr<TDataRecord> doc = CheckedOut(id);
      EditCopy(*doc->Files()->GetByName("a.txt", true), "A1");
      base = BaseOf(*doc) + "/";
      folder = doc->FilesCacheDir();
    }
    NextRun();
    const std::string earlier = base + "Earlier name (" + id + ")";
    fs::rename(folder, earlier);
    for (const std::string& other : c.others) WriteText(base + at(other) + "/x.txt", "X");
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    EXPECT_EQ(doc->FilesCacheDir(), folder);
    TDocumentFile& a = *doc->Files()->GetByName("a.txt", true);
    EXPECT_EQ(a.IsModified(), c.adopted);
    EXPECT_EQ(fs::exists(earlier), !c.adopted);
    if (!c.adopted) {
      EXPECT_EQ(ReadText(earlier + "/a.txt"), "A1");
    }
    for (const std::string& other : c.others) EXPECT_EQ(ReadText(base + at(other) + "/x.txt"), "X");
    if (!c.adopted) a.Retrieve();
    EXPECT_EQ(ReadText(a.Path()), c.adopted ? "A1" : "A0");
  }
}

}  // namespace
}  // namespace orv::test
