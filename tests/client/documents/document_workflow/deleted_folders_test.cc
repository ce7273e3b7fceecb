// Deleting a folder entry takes along exactly the entries whose names lie
// below its name at that moment, wherever they sit in the lists: a file
// renamed out of the folder stays (on the server, with its content and its
// working copy), a file renamed into it goes. What the server stores is
// read back by a second session in a cache of its own.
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
#include "rtl/date_time.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

class DeletedFoldersTest : public WorkflowTest {
 protected:
  // Fetches the file's copy, then writes it as an edit the next save sends.
  static void RetrieveAndEdit(TDocumentFile& file, const std::string& text) {
    file.Retrieve();
    EditCopy(file, text);
  }
  // A stored document with the folders "f", "p" and "p/q" (folder entries
  // of their own) holding "f/k.txt", "f/x.txt" and "p/q/n.txt", and
  // "m.txt" at the top.
  std::string StoredWithFolders(const std::string& title) {
    RefPtr<TDataRecord> created = NewDocument(title);
    TDocumentFiles& files = *created->Files();
    TDocumentFile& f = *files.Add("f", "");
    f.SetIsFolder(true);
    f.Files()->Add("k.txt", Source("k0\n"));
    f.Files()->Add("x.txt", Source("x0\n"));
    TDocumentFile& p = *files.Add("p", "");
    p.SetIsFolder(true);
    TDocumentFile& q = *p.Files()->Add("q", "");
    q.SetIsFolder(true);
    q.Files()->Add("n.txt", Source("n0\n"));
    files.Add("m.txt", Source("m0\n"));
    created->Save();
    return created->GetID();
  }

  // What lies hidden below the folder ("." names: set-aside copies).
  static std::vector<std::string> Hidden(const std::string& folder) {
    std::vector<std::string> hidden;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
      if (entry.path().filename().string().starts_with("."))
        hidden.push_back(entry.path().lexically_relative(folder).string());
    return hidden;
  }
};

// A file renamed out of a folder (saved before the delete or not) stays
// with its edited content and its working copy; a folder renamed out of a
// deleted folder's folder stays with what lies below it; a file renamed
// into the folder goes with it.
TEST_F(DeletedFoldersTest, AFolderDeleteTakesExactlyTheNamesBelowIt) {
  struct Case {
    const char* what;
    // Renames one entry (after editing its copy); returns its name now.
    std::function<std::string(TDocumentFiles&)> rename;
    bool savedBeforeDelete;
    const char* folder;
    std::map<std::string, std::string> stored;
  };
  const auto renameTo = [](const char* from, const char* to) {
    return [from, to](TDocumentFiles& files) {
      TDocumentFile& file = *files.GetByName(from, true);
      RetrieveAndEdit(file, std::string(from) + " edited\n");
      file.SetName(to);
      return std::string(to);
    };
  };
  const std::vector<Case> cases{
      {"renamed out to the top",
       renameTo("f/k.txt", "k.txt"),
       false,
       "f",
       {{"a.txt", "first\n"},
        {"k.txt", "f/k.txt edited\n"},
        {"m.txt", "m0\n"},
        {"p/q/n.txt", "n0\n"}}},
      {"renamed out, saved, then the folder deleted",
       renameTo("f/k.txt", "k.txt"),
       true,
       "f",
       {{"a.txt", "first\n"},
        {"k.txt", "f/k.txt edited\n"},
        {"m.txt", "m0\n"},
        {"p/q/n.txt", "n0\n"}}},
      {"renamed out by its short name into another folder",
       [](TDocumentFiles& files) {
         TDocumentFile& file = *files.GetByName("f/k.txt", true);
         RetrieveAndEdit(file, "f/k.txt edited\n");
         file.SetName("p/k.txt");
         return file.GetName();
       },
       false,
       "f",
       {{"a.txt", "first\n"},
        {"m.txt", "m0\n"},
        {"p/k.txt", "f/k.txt edited\n"},
        {"p/q/n.txt", "n0\n"}}},
      {"renamed out of a folder inside the deleted one",
       renameTo("p/q/n.txt", "n.txt"),
       false,
       "p",
       {{"a.txt", "first\n"},
        {"f/k.txt", "k0\n"},
        {"f/x.txt", "x0\n"},
        {"m.txt", "m0\n"},
        {"n.txt", "p/q/n.txt edited\n"}}},
      {"a folder renamed out of the deleted one",
       [](TDocumentFiles& files) {
         RetrieveAndEdit(*files.GetByName("p/q/n.txt", true), "p/q/n.txt edited\n");
         files.GetByName("p/q", true)->SetName("g");
         return std::string("g/n.txt");
       },
       false,
       "p",
       {{"a.txt", "first\n"},
        {"f/k.txt", "k0\n"},
        {"f/x.txt", "x0\n"},
        {"g/n.txt", "p/q/n.txt edited\n"},
        {"m.txt", "m0\n"}}},
      {"renamed into the folder",
       renameTo("m.txt", "f/m.txt"),
       false,
       "f",
       {{"a.txt", "first\n"}, {"p/q/n.txt", "n0\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = StoredWithFolders(std::string("Folder delete ") + c.what);
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    doc->CheckOut();
    TDocumentFiles& files = *doc->Files();
    const std::string renamed = c.rename(files);
    const bool stays = c.stored.contains(renamed);
    const std::string copy = files.GetByName(renamed, true)->Path();
    if (c.savedBeforeDelete) doc->Save();
    files.GetByName(c.folder, true)->Delete();
    EXPECT_EQ(files.GetByName(renamed, true) != nullptr, stays);
    for (TDocumentFile* file : files.AllFiles())
      EXPECT_FALSE(file->GetName() == c.folder ||
                   file->GetName().starts_with(std::string(c.folder) + "/"))
          << file->GetName();
    doc->Save();
    doc->CheckIn(-1, -1, "");
    if (stays) {
      TDocumentFile* file = files.GetByName(renamed, true);
      EXPECT_NE(file, nullptr);
      if (file == nullptr) continue;
      EXPECT_FALSE(file->IsModified());
      EXPECT_EQ(file->Path(), copy);
      EXPECT_EQ(ReadText(copy), c.stored.at(renamed));
    } else {
      EXPECT_FALSE(fs::exists(copy)) << copy;
    }
    EXPECT_EQ(StoredElsewhere(id), c.stored);
  }
}

// A folder deleted and saved in a scope that rolls back, after its file's
// edit was saved before the scope. A save in the scope before the delete
// makes the rollback bring the folder and the file back as stored; without
// one the delete stays and the next save stores it. Neither the rollback
// nor the next save and check-in leave anything hidden in the cache; the
// server keeps the edit or the delete.
TEST_F(DeletedFoldersTest, ARolledBackFolderDeleteLeavesNoHiddenCopies) {
  for (const bool savedInScope : {false, true}) {
    SCOPED_TRACE(savedInScope ? "saved in the scope first" : "not saved in the scope first");
    const std::string id = StoredWithFolders("Folder delete rolled back");
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    doc->CheckOut();
    TDocumentFiles& files = *doc->Files();
    RetrieveAndEdit(*files.GetByName("f/k.txt", true), "k1\n");
    doc->Save();
    TScopeStack& scopes = *demo_->Scopes();
    const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
    if (savedInScope) doc->Save();
    files.GetByName("f", true)->Delete();
    doc->Save();
    scopes.End(scope, false);
    const std::string cache = doc->FilesCacheDir();
    if (savedInScope) {
      EXPECT_EQ(Hidden(cache), std::vector<std::string>{});
      TDocumentFile* k = files.GetByName("f/k.txt", true);
      EXPECT_NE(k, nullptr);
      if (k == nullptr) continue;
      EXPECT_FALSE(k->IsModified());
      k->Retrieve();
      EXPECT_EQ(ReadText(k->Path()), "k1\n");
    } else {
      EXPECT_EQ(files.GetByName("f/k.txt", true), nullptr);
    }
    doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_EQ(Hidden(cache), std::vector<std::string>{});
    std::map<std::string, std::string> stored{{"a.txt", "first\n"},
                                              {"m.txt", "m0\n"},
                                              {"p/q/n.txt", "n0\n"}};
    if (savedInScope) stored.insert({{"f/k.txt", "k1\n"}, {"f/x.txt", "x0\n"}});
    EXPECT_EQ(StoredElsewhere(id), stored);
  }
}

}  // namespace
}  // namespace orv::test
