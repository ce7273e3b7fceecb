// Working copies of names of every kind against the stand-in: each entry's
// copy lies at a path made from its own name, so edits of names alike on
// disk (changed characters, empty and blank levels, dotted folders, control
// characters, backslashes, forms that look suffixed) never land in another
// entry's copy through adds, renames, moves, deletes, refreshes, exports and
// imports; every file's bytes are read back from a second session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/api/classes/document_files_js.h"
#include "client/documents/document_workflow/workflow_support.h"
#include "client/documents/local_names.h"
#include "client/session/scope_stack.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/safe_path.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::UnorderedElementsAreArray;

// Names whose copies must never meet; "a.txt" is the document's own first
// file.
const std::vector<std::string>& TableNames() {
  static const std::vector<std::string> names = {
      "plain.txt",
      "c:d.txt",
      "c_d.txt",
      "c?d.txt",
      std::string("c_d~") + "0123456789abcdef.txt",  // looks suffixed
      "/x.txt",
      "x.txt",
      "a//x.txt",
      "a/ /x.txt",
      "a/x.txt",
      "   ",
      "v1.2/y.txt",
      std::string("t\x01") + "b.txt",
      std::string("t\x7f") + ".txt",
      "t\xc2\x85.txt",  // a C1 control
      "t_.txt",
      "b\\s.txt",
      "b_s.txt",
      "k:l/m.txt",
      "k_l/m.txt",
      ".~deleted-x.txt",  // the form of this program's own temporary copies
      "._deleted-x.txt",
  };
  return names;
}

class WorkingCopiesTest : public WorkflowTest {
 protected:
  std::string Source(const std::string& text) {
    const std::string path = sources_.path() + "/s" + std::to_string(++sourceCount_);
    WriteText(path, text);
    return path;
  }
  // A local edit the next save sends.
  static void Edit(TDocumentFile& file, const std::string& text) {
    file.Retrieve();
    WriteText(file.Path(), text);
    SetPathLastWriteTimeUTC(file.Path(), NowUTC());
  }
  // The content of every named file of the document as a second session
  // reads it from the server.
  std::map<std::string, std::string> Stored(const std::string& id) {
    RefPtr<TDataRecord> doc = Read(*ann_, id);
    std::map<std::string, std::string> content;
    for (TDocumentFile* file : doc->Files()->AllFiles()) {
      if (file->GetIsFolder()) continue;
      file->Retrieve();
      content[file->GetName()] = ReadText(file->Path());
    }
    return content;
  }
  static std::string Text(std::size_t i) { return "content " + std::to_string(i) + "\n"; }
  // A new document with the table's names, each with a text of its own.
  RefPtr<TDataRecord> TableDocument(const std::string& title) {
    RefPtr<TDataRecord> doc = NewDocument(title, "first\n");
    for (std::size_t i = 0; i < TableNames().size(); ++i)
      doc->Files()->Add(TableNames()[i], Source(Text(i)));
    return doc;
  }
  std::map<std::string, std::string> Expected(const std::string& suffix = "") const {
    std::map<std::string, std::string> expected{{"a.txt", "first\n"}};
    for (std::size_t i = 0; i < TableNames().size(); ++i)
      expected[TableNames()[i] + suffix] = Text(i);
    return expected;
  }
  // No two entries share a copy, none is the document's folder or a folder
  // another entry's copy lies in.
  static void ExpectOwnPaths(TDataRecord& doc) {
    std::set<std::string> paths;
    const std::string base = doc.FilesCacheDir();
    std::vector<TDocumentFile*> all = doc.Files()->AllFiles();
    for (TDocumentFile* file : all) {
      const std::string path = file->Path();
      EXPECT_TRUE(paths.insert(path).second) << file->GetName() << " shares " << path;
      EXPECT_TRUE(path.starts_with(base) && path.size() > base.size()) << path;
      for (char c : path.substr(base.size()))
        EXPECT_FALSE(static_cast<unsigned char>(c) < 32 || c == 0x7F || c == '\\') << path;
      EXPECT_EQ(path.find("\xc2\x85"), std::string::npos) << path;
    }
    for (TDocumentFile* file : all) {
      if (file->GetIsFolder()) continue;
      for (TDocumentFile* other : all) {
        if (!other->GetIsFolder() && other != file) {
          EXPECT_FALSE(other->Path().starts_with(file->Path() + "/"))
              << other->GetName() << " lies in " << file->GetName();
        }
      }
    }
  }

  ScratchDir sources_;
  ScratchDir out_;
  int sourceCount_ = 0;
};

TEST_F(WorkingCopiesTest, EveryNameKeepsItsOwnContentThroughTheWholeWorkflow) {
  // Add, save: each file's own bytes on the server.
  RefPtr<TDataRecord> created = TableDocument("Table");
  ExpectOwnPaths(*created);
  created->Save();
  EXPECT_EQ(Stored(created->GetID()), Expected());

  // Rename each (edited first), save, check in.
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  for (std::size_t i = 0; i < TableNames().size(); ++i) {
    TDocumentFile* file = doc->Files()->GetByName(TableNames()[i], true);
    ASSERT_NE(file, nullptr) << TableNames()[i];
    Edit(*file, "edited " + Text(i));
  }
  for (std::size_t i = 0; i < TableNames().size(); ++i) {
    TDocumentFile* file = doc->Files()->GetByName(TableNames()[i], true);
    const std::string before = file->Path();
    file->SetName(TableNames()[i] + "~");
    EXPECT_EQ(ReadText(file->Path()), "edited " + Text(i)) << TableNames()[i];
    EXPECT_FALSE(fs::exists(before)) << TableNames()[i];
  }
  ExpectOwnPaths(*doc);
  // A refresh finds every copy where it was.
  std::map<std::string, std::string> paths;
  for (TDocumentFile* file : doc->Files()->AllFiles()) paths[file->GetName()] = file->Path();
  doc->Save();
  doc->CheckIn(-1, -1, "renamed");
  std::map<std::string, std::string> expected{{"a.txt", "first\n"}};
  for (std::size_t i = 0; i < TableNames().size(); ++i)
    expected[TableNames()[i] + "~"] = "edited " + Text(i);
  EXPECT_EQ(Stored(doc->GetID()), expected);
  doc->Refresh();
  for (TDocumentFile* file : doc->Files()->AllFiles()) {
    if (paths.contains(file->GetName())) {
      EXPECT_EQ(file->Path(), paths.at(file->GetName())) << file->GetName();
    }
  }

  // Export, import into a new document: every name and its bytes.
  const std::string folder = out_.path() + "/table";
  Read(*demo_, doc->GetID())->ExportData(folder, dreoExportFiles);
  std::size_t copies = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder + "/files"))
    if (entry.is_regular_file()) ++copies;
  EXPECT_EQ(copies, expected.size()) << "one copy for each file";
  RefPtr<TDataRecord> copy = demo_->New<TDataRecord>(Docs(*demo_));
  copy->ImportData(folder, false, false);
  copy->Save();
  EXPECT_EQ(Stored(copy->GetID()), expected);

  // Delete every second entry: the others keep their bytes.
  doc = Read(*demo_, doc->GetID());
  doc->CheckOut();
  for (std::size_t i = 0; i < TableNames().size(); i += 2)
    doc->Files()->GetByName(TableNames()[i] + "~", true)->Delete();
  doc->Save();
  doc->CheckIn(-1, -1, "deleted");
  for (std::size_t i = 0; i < TableNames().size(); i += 2) expected.erase(TableNames()[i] + "~");
  std::map<std::string, std::string> stored = Stored(doc->GetID());
  for (const auto& [name, content] : expected) EXPECT_EQ(stored[name], content) << name;
  for (std::size_t i = 0; i < TableNames().size(); i += 2)
    EXPECT_FALSE(stored.contains(TableNames()[i] + "~")) << TableNames()[i];
}

TEST_F(WorkingCopiesTest, ARenameOrMoveBesideANameAlikeOnDiskMovesNoOtherCopy) {
  for (const bool move : {false, true}) {
    RefPtr<TDataRecord> created = NewDocument(move ? "Moved" : "Renamed");
    created->Files()->Add("c:d.txt", Source("c old\n"));
    TDocumentFile* sub = created->Files()->Add("sub", "");
    sub->SetIsFolder(true);
    sub->Files()->Add(move ? "c_d.txt" : "q.txt", Source("q old\n"));
    created->Save();

    RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
    doc->CheckOut();
    TDocumentFiles& files = *doc->Files();
    TDocumentFile* q = files.GetByName(move ? "sub/c_d.txt" : "sub/q.txt", true);
    Edit(*files.GetByName("c:d.txt", false), "c edited\n");
    Edit(*q, "q edited\n");
    if (move)
      files.Move(q);
    else
      q->SetName("c_d.txt");
    ASSERT_EQ(q->GetName(), "c_d.txt");
    EXPECT_EQ(ReadText(files.GetByName("c:d.txt", false)->Path()), "c edited\n");
    EXPECT_EQ(ReadText(q->Path()), "q edited\n");
    doc->Save();
    doc->CheckIn(-1, -1, "");
    const std::map<std::string, std::string> stored = Stored(doc->GetID());
    EXPECT_EQ(stored.at("c:d.txt"), "c edited\n") << move;
    EXPECT_EQ(stored.at("c_d.txt"), "q edited\n") << move;
  }
}

TEST_F(WorkingCopiesTest, DeletingANewSiblingLeavesTheEditOfANameAlike) {
  RefPtr<TDataRecord> created = NewDocument("Sibling");
  created->Files()->Add("c:d.txt", Source("stored\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFile* added = doc->Files()->Add("c_d.txt", Source("new sibling\n"));
  TDocumentFile* stored = doc->Files()->GetByName("c:d.txt", false);
  Edit(*stored, "edited\n");
  added->Delete();
  EXPECT_TRUE(stored->IsModified());
  EXPECT_EQ(ReadText(stored->Path()), "edited\n");
  doc->Save();
  doc->CheckIn(-1, -1, "");
  const std::map<std::string, std::string> content = Stored(doc->GetID());
  EXPECT_EQ(content.at("c:d.txt"), "edited\n");
  EXPECT_FALSE(content.contains("c_d.txt"));
}

TEST_F(WorkingCopiesTest, ARefreshServesEachNameItsOwnCopy) {
  RefPtr<TDataRecord> created = NewDocument("Refreshed");
  created->Files()->Add("c:d.txt", Source("colon\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  doc->Files()->GetByName("c:d.txt", false)->Retrieve();
  // A sibling alike on disk that never reaches the server.
  TDocumentFile* sibling = doc->Files()->Add("c_d.txt", Source("never saved\n"));
  SetPathLastWriteTimeUTC(sibling->Path(), NowUTC());
  doc->Refresh();
  TDocumentFile* file = doc->Files()->GetByName("c:d.txt", false);
  ASSERT_NE(file, nullptr);
  file->Retrieve();
  EXPECT_EQ(ReadText(file->Path()), "colon\n");
  EXPECT_FALSE(file->IsModified());
}

// A refresh keeps the unsaved renames of files and folders and the edits
// of their copies, as it keeps an edit of a file that kept its name.
TEST_F(WorkingCopiesTest, ARefreshKeepsUnsavedRenamesAndTheirEdits) {
  for (const bool clearCache : {false, true}) {
    SCOPED_TRACE(clearCache);
    RefPtr<TDataRecord> created = NewDocument("Refreshed renames");
    created->Files()->Add("b.txt", Source("b\n"));
    created->Files()->Add("f/x.txt", Source("x\n"));
    created->Save();
    RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
    doc->CheckOut();
    TDocumentFiles& files = *doc->Files();
    Edit(*files.GetByName("a.txt", true), "a edited\n");
    files.GetByName("b.txt", true)->SetName("c.txt");
    Edit(*files.GetByName("c.txt", true), "b edited\n");
    files.GetByName("f", true)->SetName("g");
    Edit(*files.GetByName("g/x.txt", true), "x edited\n");
    files.Refresh(clearCache);
    EXPECT_EQ(files.GetByName("b.txt", true), nullptr);
    for (const auto& [name, text] : std::map<std::string, std::string>{
             {"a.txt", "a edited\n"}, {"c.txt", "b edited\n"}, {"g/x.txt", "x edited\n"}}) {
      TDocumentFile* file = files.GetByName(name, true);
      ASSERT_NE(file, nullptr) << name;
      EXPECT_TRUE(file->IsModified()) << name;
      EXPECT_EQ(ReadText(file->Path()), text) << name;
    }
    doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_EQ(Stored(doc->GetID()),
              (std::map<std::string, std::string>{
                  {"a.txt", "a edited\n"}, {"c.txt", "b edited\n"}, {"g/x.txt", "x edited\n"}}));
  }
}

// Unsaved renames onto names other entries are stored under (a swap, a
// deleted file's name) cannot be put back one by one over the list read
// again: the refresh is refused before it changes anything.
TEST_F(WorkingCopiesTest, ARefreshThatCannotKeepTheRenamesChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(TDocumentFiles&)> change;
    std::map<std::string, std::string> expected;
  };
  const std::vector<Case> cases{
      {"swap",
       [](TDocumentFiles& files) {
         files.GetByName("a.txt", true)->SetName("t.txt");
         files.GetByName("b.txt", true)->SetName("a.txt");
         files.GetByName("t.txt", true)->SetName("b.txt");
       },
       {{"a.txt", "b\n"}, {"b.txt", "a edited\n"}}},
      {"onto a deleted name",
       [](TDocumentFiles& files) {
         files.GetByName("b.txt", true)->Delete();
         files.GetByName("a.txt", true)->SetName("b.txt");
       },
       {{"b.txt", "a edited\n"}}},
      // Read again, a.txt would take back the new file's copy at its place.
      {"a new file under the renamed one's name",
       [this](TDocumentFiles& files) {
         files.GetByName("a.txt", true)->SetName("k.txt");
         files.Add("a.txt", Source("new a\n"));
       },
       {{"a.txt", "new a\n"}, {"b.txt", "b\n"}, {"k.txt", "a edited\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<TDataRecord> created = NewDocument("Refresh refused");
    created->Files()->Add("b.txt", Source("b\n"));
    created->Save();
    RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
    doc->CheckOut();
    TDocumentFiles& files = *doc->Files();
    Edit(*files.GetByName("a.txt", true), "a edited\n");
    c.change(files);
    EXPECT_THROW(files.Refresh(false), EClientError);
    for (const auto& [name, text] : c.expected) {
      TDocumentFile* file = files.GetByName(name, true);
      ASSERT_NE(file, nullptr) << name;
      EXPECT_EQ(ReadText(file->Path()), text) << name;
    }
    doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_EQ(Stored(doc->GetID()), c.expected);
  }
}

TEST_F(WorkingCopiesTest, BlankNamesNeverHoldTheDocumentsFolder) {
  RefPtr<TDataRecord> created = NewDocument("Blank");
  created->Files()->Add("a/b.txt", Source("b\n"));
  created->Files()->Add("   ", Source("blank\n"));
  created->Files()->Add("a/", Source("slash\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  ExpectOwnPaths(*doc);
  for (TDocumentFile* file : doc->Files()->AllFiles()) file->Retrieve();
  doc->Files()->GetByName("   ", true)->ReplaceFile(Source("replaced blank\n"));
  doc->Files()->GetByName("a/", true)->ReplaceFile(Source("replaced slash\n"));
  EXPECT_EQ(ReadText(doc->Files()->GetByName("a/b.txt", true)->Path()), "b\n");
  EXPECT_EQ(ReadText(doc->Files()->GetByName("a.txt", true)->Path()), "first\n");
  doc->Save();
  doc->CheckIn(-1, -1, "");
  const std::map<std::string, std::string> content = Stored(doc->GetID());
  EXPECT_EQ(content.at("   "), "replaced blank\n");
  EXPECT_EQ(content.at("a/"), "replaced slash\n");
  EXPECT_EQ(content.at("a/b.txt"), "b\n");
  EXPECT_EQ(content.at("a.txt"), "first\n");
}

// The error names both names whole: a control character is shown, never
// cuts the name. A NUL, which no name may hold, is shown the same way.
TEST_F(WorkingCopiesTest, ANameTakenIsRefusedNamingBothWhole) {
  RefPtr<TDataRecord> doc = NewDocument("Taken");
  const std::string withControl("n\x01ul.txt", 8);
  doc->Files()->Add(withControl, Source("control\n"));
  TDocumentFile* other = doc->Files()->Add("other.txt", Source("other\n"));
  const Raised raised = RaisedBy([&] { other->SetName(withControl); });
  EXPECT_THAT(raised.text, HasSubstr("\"other.txt\" and \"n\\x01ul.txt\""));
  EXPECT_THAT(RaisedBy([&] { other->SetName(std::string("n\0ul.txt", 8)); }).text,
              HasSubstr("\"other.txt\" to \"n\\x00ul.txt\""));
  EXPECT_EQ(other->GetName(), "other.txt");
  EXPECT_EQ(ReadText(other->Path()), "other\n");
}

// Names whose copies would lie one inside the other: a file where another
// name needs a folder, whichever comes first.
TEST_F(WorkingCopiesTest, ANameWhoseCopyWouldHoldAnothersIsRefused) {
  const std::vector<std::pair<std::string, std::string>> rows{
      {"a//x.txt", "a/"}, {"a/", "a//x.txt"}, {"./b.txt", "."},
      {".", "./b.txt"},   {"g/s.txt", "g"},   {"g", "g/s.txt"}};
  for (const auto& row : rows) {
    const std::string& first = row.first;
    const std::string& second = row.second;
    SCOPED_TRACE(first + " then " + second);
    RefPtr<TDataRecord> doc = NewDocument("Levels");
    doc->Files()->Add(first, Source("first of " + first + "\n"));
    const std::size_t count = doc->Files()->AllFiles().size();
    Raised raised = RaisedBy([&] { doc->Files()->Add(second, Source("second\n")); });
    EXPECT_THAT(raised.text,
                HasSubstr("\"" + second + "\" and \"" + first + "\" would share"));
    EXPECT_EQ(doc->Files()->AllFiles().size(), count);

    TDocumentFile* other = doc->Files()->Add("other.txt", Source("other\n"));
    raised = RaisedBy([&] { other->SetName(second); });
    EXPECT_THAT(raised.text,
                HasSubstr("\"other.txt\" and \"" + first + "\" would share"));
    EXPECT_EQ(other->GetName(), "other.txt");
    EXPECT_EQ(ReadText(other->Path()), "other\n");
    doc->Save();
    EXPECT_EQ(Stored(doc->GetID()),
              (std::map<std::string, std::string>{{"a.txt", "first\n"},
                                                  {first, "first of " + first + "\n"},
                                                  {"other.txt", "other\n"}}));
  }
}

// A folder's rename takes along exactly the names below its name at that
// moment, each copy from its own place: one moved in by its name alone
// goes with it, one moved out stays.
TEST_F(WorkingCopiesTest, AFolderRenameTakesExactlyTheNamesBelowIt) {
  RefPtr<TDataRecord> created = NewDocument("Below");
  for (const char* name : {"m.txt", "f/k.txt", "f/c.txt", "f/sub/s.txt", "fx.txt"})
    created->Files()->Add(name, Source(std::string(name) + "\n"));
  created->Save();

  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  TDocumentFile* in = files.GetByName("m.txt", true);
  in->SetName("f/m.txt");
  Edit(*in, "m edited\n");
  TDocumentFile* out = files.GetByName("f/c.txt", true);
  out->SetName("c.txt");
  Edit(*out, "c edited\n");
  files.GetByName("f/sub", true)->SetName("top:sub");
  Edit(*files.GetByName("f/k.txt", true), "k edited\n");
  files.GetByName("f", true)->SetName("f:2");

  EXPECT_EQ(in->GetName(), "f:2/m.txt");
  EXPECT_EQ(out->GetName(), "c.txt");
  EXPECT_EQ(ReadText(in->Path()), "m edited\n");
  EXPECT_EQ(ReadText(out->Path()), "c edited\n");
  EXPECT_EQ(ReadText(files.GetByName("top:sub/s.txt", true)->Path()), "f/sub/s.txt\n");
  ExpectOwnPaths(*doc);
  doc->Save();
  doc->CheckIn(-1, -1, "");

  EXPECT_EQ(Stored(doc->GetID()), (std::map<std::string, std::string>{
                                      {"a.txt", "first\n"},
                                      {"c.txt", "c edited\n"},
                                      {"f:2/k.txt", "k edited\n"},
                                      {"f:2/m.txt", "m edited\n"},
                                      {"fx.txt", "fx.txt\n"},
                                      {"top:sub/s.txt", "f/sub/s.txt\n"}}));
}

// The names a folder's rename gives the entries below it are checked as
// its own: none may meet another entry, and a refusal changes nothing.
TEST_F(WorkingCopiesTest, AFolderRenameWhoseChildWouldMeetANameIsRefused) {
  RefPtr<TDataRecord> doc = NewDocument("Meet");
  TDocumentFile* folder = doc->Files()->Add("f", "");
  folder->SetIsFolder(true);
  TDocumentFile* child = folder->Files()->Add("k.txt", Source("f k\n"));
  doc->Files()->Add("h/k.txt", Source("h k\n"));
  const Raised raised = RaisedBy([&] { folder->SetName("h"); });
  EXPECT_THAT(raised.text, HasSubstr("\"f/k.txt\" and \"h/k.txt\" would share"));
  EXPECT_EQ(folder->GetName(), "f");
  EXPECT_EQ(child->GetName(), "f/k.txt");
  EXPECT_EQ(ReadText(child->Path()), "f k\n");
  doc->Save();
  EXPECT_EQ(Stored(doc->GetID()),
            (std::map<std::string, std::string>{
                {"a.txt", "first\n"}, {"f/k.txt", "f k\n"}, {"h/k.txt", "h k\n"}}));
}

TEST_F(WorkingCopiesTest, FoldersKeepTheirChildrensWholeNames) {
  RefPtr<TDataRecord> created = NewDocument("Folders");
  TDocumentFile* f = created->Files()->Add("f", "");
  f->SetIsFolder(true);
  f->Files()->Add("a:b.txt", Source("ab\n"));
  f->Files()->Add("b.txt", Source("b\n"));
  TDocumentFile* dotted = created->Files()->Add("v1.2", "");
  dotted->SetIsFolder(true);
  EXPECT_EQ(dotted->Files()->Add("x.txt", Source("x\n"))->GetName(), "v1.2/x.txt");
  created->Files()->Add("k:l.txt", Source("kl\n"));
  created->Save();

  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  ASSERT_NE(files.GetByName("v1.2", false), nullptr);
  EXPECT_EQ(files.GetByName("v1.2", false)->Files()->Count(), 1) << "the child is in its folder";
  TDocumentFile* folder = files.GetByName("f", false);
  folder->SetName("g");
  TDocumentFile* moved = folder->Files()->Move(files.GetByName("k:l.txt", false));
  EXPECT_EQ(moved->GetName(), "g/k:l.txt");
  files.GetByName("v1.2", false)->SetName("v2.0");
  doc->Save();
  doc->CheckIn(-1, -1, "");

  const std::map<std::string, std::string> content = Stored(doc->GetID());
  EXPECT_EQ(content, (std::map<std::string, std::string>{{"a.txt", "first\n"},
                                                         {"g/a:b.txt", "ab\n"},
                                                         {"g/b.txt", "b\n"},
                                                         {"g/k:l.txt", "kl\n"},
                                                         {"v2.0/x.txt", "x\n"}}));

  // Deleting the dotted folder takes its children along.
  doc = Read(*demo_, doc->GetID());
  doc->CheckOut();
  doc->Files()->GetByName("v2.0", false)->Delete();
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_FALSE(Stored(doc->GetID()).contains("v2.0/x.txt"));

  // A copy added from another document keeps its whole name in its folder.
  RefPtr<TDataRecord> target = NewDocument("Target");
  TDocumentFile* added = target->Files()->Add(Read(*demo_, doc->GetID())->Files()->GetByName(
      "g/a:b.txt", true));
  EXPECT_EQ(added->GetName(), "a:b.txt");
  target->Save();
  EXPECT_EQ(Stored(target->GetID()).at("a:b.txt"), "ab\n");
}

TEST_F(WorkingCopiesTest, AddingALocalFolderAddsAFolderEntry) {
  const std::string dir = sources_.path() + "/newdir";
  WriteText(dir + "/one.txt", "one\n");
  WriteText(dir + "/inner/two.txt", "two\n");
  RefPtr<TDataRecord> doc = NewDocument("Local folder");
  TDocumentFile* folder = TDocumentFilesJSHelper::Add(*doc->Files(), Variant::UString(dir + "/"));
  EXPECT_EQ(folder->GetName(), "newdir");
  EXPECT_TRUE(folder->GetIsFolder());
  doc->Save();
  EXPECT_EQ(Stored(doc->GetID()),
            (std::map<std::string, std::string>{{"a.txt", "first\n"},
                                                {"newdir/one.txt", "one\n"},
                                                {"newdir/inner/two.txt", "two\n"}}));
}

// A copy the earlier form placed with a suffix of its name's own is taken
// over; one at a plain changed form may be another name's (a sibling that
// never reached the server) and stays where it is, untouched, while the
// entry is downloaded again.
TEST_F(WorkingCopiesTest, ACopyWhereTheEarlierFormPutItIsFoundAgain) {
  RefPtr<TDataRecord> created = NewDocument("Earlier");
  created->Files()->Add("c:d.txt", Source("stored\n"));
  created->Files()->Add("e:f.txt", Source("e stored\n"));
  created->Files()->Add("e?f.txt", Source("e2 stored\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  // Edits left by an earlier run at the places the earlier form used, and
  // none where the names put copies now.
  for (TDocumentFile* file : doc->Files()->AllFiles()) fs::remove(file->Path());
  const std::string base = doc->FilesCacheDir();
  WriteText(base + "c_d.txt", "edited earlier\n");
  const std::string earlier = EarlierLocalPathOf("e:f.txt", {"e:f.txt", "e?f.txt", "a.txt", "c:d.txt"});
  ASSERT_NE(earlier, "e_f.txt");
  WriteText(base + earlier, "e edited earlier\n");
  RefPtr<TDataRecord> again = Read(*demo_, created->GetID());
  EXPECT_TRUE(again->Files()->GetByName("e:f.txt", false)->IsModified());
  EXPECT_FALSE(again->Files()->GetByName("c:d.txt", false)->IsModified());
  again->Save();
  again->CheckIn(-1, -1, "");
  EXPECT_EQ(ReadText(base + "c_d.txt"), "edited earlier\n");
  const std::map<std::string, std::string> content = Stored(again->GetID());
  EXPECT_EQ(content.at("c:d.txt"), "stored\n");
  EXPECT_EQ(content.at("e:f.txt"), "e edited earlier\n");
  EXPECT_EQ(content.at("e?f.txt"), "e2 stored\n");
}

// A file named as this program names its own set-aside and temporary
// copies (".~deleted-" or ".~moving-" and another entry's ID) keeps its
// edit when that entry's copy steps aside beside it.
TEST_F(WorkingCopiesTest, ANameLikeATemporaryCopyNeverMeetsOne) {
  RefPtr<TDataRecord> created = NewDocument("Temporary names");
  created->Files()->Add("b.txt", Source("b\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  const std::string aside = ".~deleted-" + files.GetByName("a.txt", true)->GetID();
  const std::string moving = ".~moving-" + files.GetByName("b.txt", true)->GetID();
  files.Add(aside, Source("user\n"));
  files.Add(moving, Source("user2\n"));
  doc->Save();
  Edit(*files.GetByName(aside, true), "user edited\n");
  Edit(*files.GetByName("a.txt", true), "a edited\n");
  files.GetByName("a.txt", true)->Delete();
  files.GetByName("b.txt", true)->SetName("a.txt");
  EXPECT_EQ(ReadText(files.GetByName(aside, true)->Path()), "user edited\n");
  EXPECT_TRUE(files.GetByName(aside, true)->IsModified());
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(Stored(doc->GetID()), (std::map<std::string, std::string>{
                                      {"a.txt", "b\n"}, {aside, "user edited\n"}, {moving, "user2\n"}}));
  for (const auto& entry : fs::directory_iterator(doc->FilesCacheDir()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".~")) << entry.path();
}

// A copy placed at such a name as it is, before those names took a suffix,
// is found again when it was made for its entry.
TEST_F(WorkingCopiesTest, ACopyAtATemporaryLookingNameAsItIsIsFoundAgain) {
  RefPtr<TDataRecord> created = NewDocument("Temporary names earlier");
  created->Files()->Add(".~kept.txt", Source("stored\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFile* file = doc->Files()->GetByName(".~kept.txt", true);
  Edit(*file, "edited earlier\n");
  const std::string earlier = doc->FilesCacheDir() + ".~kept.txt";
  ASSERT_NE(file->Path(), earlier);
  fs::rename(file->Path(), earlier);
  RefPtr<TDataRecord> again = Read(*demo_, created->GetID());
  TDocumentFile* found = again->Files()->GetByName(".~kept.txt", true);
  EXPECT_NE(found->Path(), earlier);
  EXPECT_TRUE(found->IsModified());
  EXPECT_FALSE(fs::exists(earlier));
  again->Save();
  again->CheckIn(-1, -1, "");
  EXPECT_EQ(Stored(again->GetID()).at(".~kept.txt"), "edited earlier\n");
}

TEST_F(WorkingCopiesTest, ExportAndImportCarryEntriesWithoutContent) {
  RefPtr<TDataRecord> doc = NewDocument("Empty entry");
  doc->Files()->GetByNameOrAdd("never.txt");
  doc->Save();
  const std::string folder = out_.path() + "/empty";
  Read(*demo_, doc->GetID())->ExportData(folder, dreoExportFiles);
  RefPtr<TDataRecord> copy = demo_->New<TDataRecord>(Docs(*demo_));
  copy->ImportData(folder, false, false);
  ASSERT_NE(copy->Files()->GetByName("never.txt", false), nullptr);
  copy->Save();
  RefPtr<TDataRecord> stored = Read(*ann_, copy->GetID());
  ASSERT_NE(stored->Files()->GetByName("never.txt", false), nullptr);
  EXPECT_EQ(Stored(copy->GetID()).at("a.txt"), "first\n");
}

TEST_F(WorkingCopiesTest, ARefusedImportLeavesTheEntries) {
  RefPtr<TDataRecord> created = NewDocument("Refused import");
  created->Save();
  const std::string folder = out_.path() + "/refused";
  Read(*demo_, created->GetID())->ExportData(folder, dreoExportFiles);
  // Checked out by ann: demo's import cannot check it out.
  RefPtr<TDataRecord> held = Read(*ann_, created->GetID());
  held->CheckOut();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  EXPECT_THROW(doc->Files()->ImportData(folder), EClientError);
  EXPECT_NE(doc->Files()->GetByName("a.txt", false), nullptr);
  EXPECT_FALSE(doc->Files()->HasDeletedFiles());
  held->CheckIn(-1, -1, "");
  EXPECT_EQ(Stored(created->GetID()).at("a.txt"), "first\n");
}

TEST_F(WorkingCopiesTest, ADeletedStoredEntryLeavesANewOneOfItsNameNoContent) {
  RefPtr<TDataRecord> created = NewDocument("Deleted and new");
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFile* old = doc->Files()->GetByName("a.txt", false);
  old->Retrieve();
  old->Delete();
  TDocumentFile* made = doc->Files()->GetByNameOrAdd("a.txt");
  EXPECT_FALSE(made->PathExists()) << "the deleted entry's copy is not the new entry's";
  TDocumentFile* replaced = doc->Files()->Add("b.txt", Source("b\n"));
  replaced->Delete();
  doc->Files()->Add("b.txt", Source("b again\n"));
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(Stored(doc->GetID()).at("b.txt"), "b again\n");
}

// Names with "." and ".." levels are names like any other: export writes
// their copies at their local forms and import reads every one back; a
// link on the way to a copy in the export folder is refused before the
// import touches anything.
TEST_F(WorkingCopiesTest, ExportAndImportCarryNamesWithDotLevels) {
  const std::vector<std::string> names{".", "..", "a/./b.txt", "c/../d.txt", "e/../..", "f/."};
  RefPtr<TDataRecord> created = NewDocument("Dots");
  std::map<std::string, std::string> expected{{"a.txt", "first\n"}};
  for (const std::string& name : names) {
    created->Files()->Add(name, Source("bytes of " + name + "\n"));
    expected[name] = "bytes of " + name + "\n";
  }
  created->Save();
  const std::string folder = out_.path() + "/dots";
  // Read again, the list holds the folders "a/." and "c/.." of the names.
  Read(*demo_, created->GetID())->ExportData(folder, dreoExportFiles);
  const std::string listed = ReadText(folder + "/files.json");
  for (const char* name : {"\"a/.\"", "\"c/..\"", "\".\"", "\"..\""})
    EXPECT_THAT(listed, HasSubstr(name));
  RefPtr<TDataRecord> copy = demo_->New<TDataRecord>(Docs(*demo_));
  copy->ImportData(folder, false, false);
  copy->Save();
  EXPECT_EQ(Stored(copy->GetID()), expected);

  // A level of the export folder replaced by a link to elsewhere.
  const std::string outside = out_.path() + "/outside";
  WriteText(outside + "/b.txt", "not from the export\n");
  const std::string level = folder + "/files/a/" + LocalLevelOf(".");
  fs::remove_all(level);
  fs::create_directory_symlink(outside, level);
  RefPtr<TDataRecord> target = Read(*demo_, created->GetID());
  EXPECT_THROW(target->Files()->ImportData(folder), EUnsafePath);
  EXPECT_FALSE(target->Files()->HasDeletedFiles());
  EXPECT_EQ(Stored(created->GetID()), expected);
}

// A deleted stored file's copy stays until the save that reports the
// delete; a new name below it waits for that save, refused naming both.
TEST_F(WorkingCopiesTest, ANameBelowADeletedFilesCopyWaitsForTheSave) {
  RefPtr<TDataRecord> created = NewDocument("Deleted file");
  created->Files()->Add("h.txt", Source("h\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFile* deleted = doc->Files()->GetByName("h.txt", false);
  deleted->Retrieve();
  deleted->Delete();
  const std::size_t count = doc->Files()->AllFiles().size();
  Raised raised = RaisedBy([&] { doc->Files()->Add("h.txt/child.txt", Source("child\n")); });
  EXPECT_THAT(raised.text, HasSubstr("\"h.txt/child.txt\" and \"h.txt\" would share"));
  EXPECT_EQ(doc->Files()->AllFiles().size(), count);
  TDocumentFile* other = doc->Files()->GetByName("a.txt", false);
  raised = RaisedBy([&] { other->SetName("h.txt/a.txt"); });
  EXPECT_THAT(raised.text, HasSubstr("\"a.txt\" and \"h.txt\" would share"));
  EXPECT_EQ(other->GetName(), "a.txt");
  doc->Save();
  doc->Files()->Add("h.txt/child.txt", Source("child\n"));
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(Stored(doc->GetID()), (std::map<std::string, std::string>{
                                      {"a.txt", "first\n"}, {"h.txt/child.txt", "child\n"}}));
}

// A move into another folder checks the name it gives as a rename does.
TEST_F(WorkingCopiesTest, AMoveWhoseNameWouldHoldAnothersIsRefused) {
  RefPtr<TDataRecord> doc = NewDocument("Move meets");
  doc->Files()->Add("g/s.txt", Source("g s\n"));
  TDocumentFile* folder = doc->Files()->Add("f", "");
  folder->SetIsFolder(true);
  TDocumentFile* g = folder->Files()->Add("g", Source("g\n"));
  const Raised raised = RaisedBy([&] { doc->Files()->Move(g); });
  EXPECT_THAT(raised.text, HasSubstr("\"f/g\" and \"g/s.txt\" would share"));
  EXPECT_EQ(g->GetName(), "f/g");
  EXPECT_EQ(ReadText(g->Path()), "g\n");
  doc->Save();
  EXPECT_EQ(Stored(doc->GetID()),
            (std::map<std::string, std::string>{
                {"a.txt", "first\n"}, {"f/g", "g\n"}, {"g/s.txt", "g s\n"}}));
}


// A rename to the empty name (the document's own folder) is refused before
// anything changes: the entry keeps its name and copy, and no other entry's
// unsaved edit goes.
TEST_F(WorkingCopiesTest, ARenameToTheEmptyNameChangesNothing) {
  for (const bool shortName : {false, true}) {
    SCOPED_TRACE(shortName ? "shortName" : "name");
    RefPtr<TDataRecord> created = NewDocument("Empty name");
    created->Files()->Add("k.txt", Source("k\n"));
    created->Files()->Add("m.txt", Source("m\n"));
    created->Files()->Add("f/x.txt", Source("fx\n"));
    created->Save();
    RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
    doc->CheckOut();
    TDocumentFiles& files = *doc->Files();
    Edit(*files.GetByName("m.txt", true), "m edited\n");
    Edit(*files.GetByName("f/x.txt", true), "fx edited\n");
    TDocumentFile* k = files.GetByName("k.txt", true);
    k->Retrieve();
    const Raised raised = RaisedBy([&] {
      if (shortName)
        k->SetShortName("");
      else
        k->SetName("");
    });
    EXPECT_THAT(raised.text, HasSubstr("\"k.txt\" to the empty name"));
    EXPECT_EQ(k->GetName(), "k.txt");
    EXPECT_EQ(ReadText(k->Path()), "k\n");
    EXPECT_EQ(ReadText(files.GetByName("m.txt", true)->Path()), "m edited\n");
    doc->Save();
    doc->CheckIn(-1, -1, "");
    const std::map<std::string, std::string> stored = Stored(doc->GetID());
    EXPECT_EQ(stored, (std::map<std::string, std::string>{{"a.txt", "first\n"},
                                                          {"f/x.txt", "fx edited\n"},
                                                          {"k.txt", "k\n"},
                                                          {"m.txt", "m edited\n"}}));
  }
}

// A file cannot be added with the empty name (the document's own folder):
// the add is refused and no other entry's unsaved edit goes.
TEST_F(WorkingCopiesTest, AFileWithTheEmptyNameIsRefused) {
  RefPtr<TDataRecord> created = NewDocument("Empty add");
  created->Files()->Add("m.txt", Source("m\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  Edit(*files.GetByName("m.txt", true), "m edited\n");
  const int count = files.Count();
  for (const std::string& source : {std::string(), Source("z\n")}) {
    const Raised raised = RaisedBy([&] { files.Add("", source); });
    EXPECT_THAT(raised.text, HasSubstr("Cannot add a file with the empty name"));
  }
  EXPECT_EQ(files.Count(), count);
  EXPECT_EQ(ReadText(files.GetByName("m.txt", true)->Path()), "m edited\n");
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(Stored(doc->GetID()),
            (std::map<std::string, std::string>{{"a.txt", "first\n"}, {"m.txt", "m edited\n"}}));
}

// A name holding a NUL would reach the server cut at it: an add, a rename,
// a short name and a folder's rename to such a name are refused, naming
// the call, before anything changes; the server keeps what it held.
TEST_F(WorkingCopiesTest, ANameHoldingANulIsRefused) {
  RefPtr<TDataRecord> created = NewDocument("NUL names");
  created->Files()->Add("m.txt", Source("m\n"));
  created->Files()->Add("f/x.txt", Source("fx\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  Edit(*files.GetByName("m.txt", true), "m edited\n");
  const std::string nul = std::string("n") + '\0' + "z.txt";
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* text;
  };
  const std::vector<Case> cases{
      {"add", [&] { files.Add(nul, ""); }, "Cannot add \"n\\x00z.txt\""},
      {"add with content", [&] { files.Add(nul, Source("z\n")); },
       "Cannot add \"n\\x00z.txt\""},
      {"add below a folder", [&] { files.Add("f/" + nul, Source("z\n")); },
       "Cannot add \"f/n\\x00z.txt\""},
      {"name", [&] { files.GetByName("m.txt", true)->SetName(nul); },
       "Cannot rename \"m.txt\" to \"n\\x00z.txt\""},
      {"short name", [&] { files.GetByName("f/x.txt", true)->SetShortName(nul); },
       "Cannot rename \"f/x.txt\" to \"f/n\\x00z.txt\""},
      {"folder", [&] { files.GetByName("f", true)->SetName(std::string("g") + '\0'); },
       "Cannot rename \"f\" to \"g\\x00\""},
  };
  const auto names = [&] {
    std::map<std::string, std::string> all;
    for (TDocumentFile* file : files.AllFiles())
      all[file->GetName()] = fs::exists(file->Path()) && !file->GetIsFolder()
                                 ? ReadText(file->Path())
                                 : std::string("-");
    return all;
  };
  const std::map<std::string, std::string> before = names();
  for (const Case& c : cases) {
    const Raised raised = RaisedBy(c.call);
    EXPECT_THAT(raised.text, HasSubstr(c.text)) << c.what;
    EXPECT_THAT(raised.text, HasSubstr("cannot hold the character NUL")) << c.what;
    EXPECT_EQ(names(), before) << c.what;
  }
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(Stored(doc->GetID()),
            (std::map<std::string, std::string>{
                {"a.txt", "first\n"}, {"f/x.txt", "fx\n"}, {"m.txt", "m edited\n"}}));
}

// A file renamed to a name below its own takes its edited copy along.
TEST_F(WorkingCopiesTest, ARenameBelowOrAboveItsOwnNameTakesTheCopy) {
  const std::vector<std::pair<std::string, std::string>> rows{
      {"p.txt", "p.txt/"}, {"q.txt", "q.txt/sub.txt"}};
  RefPtr<TDataRecord> created = NewDocument("Below");
  for (const auto& [from, to] : rows) created->Files()->Add(from, Source(from + "\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  std::map<std::string, std::string> expected{{"a.txt", "first\n"}};
  for (const auto& [from, to] : rows) {
    TDocumentFile* file = doc->Files()->GetByName(from, true);
    ASSERT_NE(file, nullptr) << from;
    Edit(*file, "edited " + from + "\n");
    file->SetName(to);
    EXPECT_EQ(file->GetName(), to);
    EXPECT_EQ(ReadText(file->Path()), "edited " + from + "\n") << to;
    expected[to] = "edited " + from + "\n";
  }
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(Stored(doc->GetID()), expected);
}

// A file renamed below its own name and back (directly, with a save between,
// or by a rolled-back save) has its copy back as a file at its place, which
// the next edit and save use; the folder the other name made is gone.
TEST_F(WorkingCopiesTest, ARenameBelowItsOwnNameAndBackTakesTheCopyBack) {
  enum class TBack { Rename, SaveThenRename, Rollback };
  const std::vector<std::pair<std::string, std::string>> rows{
      {"p.txt", "p.txt/sub.txt"}, {"q.txt", "q.txt/"}, {"r.txt", "r.txt/./x"}};
  for (const TBack back : {TBack::Rename, TBack::SaveThenRename, TBack::Rollback}) {
    SCOPED_TRACE(static_cast<int>(back));
    RefPtr<TDataRecord> created = NewDocument("Below and back");
    for (const auto& [from, to] : rows) created->Files()->Add(from, Source(from + "\n"));
    created->Save();
    RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
    doc->CheckOut();
    TDocumentFiles& files = *doc->Files();
    for (const auto& [from, to] : rows) Edit(*files.GetByName(from, true), "edited " + from + "\n");
    TScopeStack& scopes = *demo_->Scopes();
    std::optional<TScopeStack::TScopeId> scope;
    if (back == TBack::Rollback) {
      scope = scopes.Open(demo_->AcquireScopeTransaction());
      doc->Save();
    }
    for (const auto& [from, to] : rows) files.GetByName(from, true)->SetName(to);
    if (back != TBack::Rename) doc->Save();
    if (scope) {
      scopes.End(*scope, false);
    } else {
      for (const auto& [from, to] : rows) EXPECT_NO_THROW(files.GetByName(to, true)->SetName(from));
    }
    std::map<std::string, std::string> expected{{"a.txt", "first\n"}};
    for (const auto& [from, to] : rows) {
      TDocumentFile* file = files.GetByName(from, true);
      ASSERT_NE(file, nullptr) << from;
      EXPECT_TRUE(fs::is_regular_file(file->Path())) << file->Path();
      EXPECT_EQ(ReadText(file->Path()), "edited " + from + "\n");
      EXPECT_TRUE(file->IsModified()) << from;
      Edit(*file, "again " + from + "\n");
      expected[from] = "again " + from + "\n";
    }
    doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_EQ(Stored(doc->GetID()), expected);
    for (const auto& entry : fs::recursive_directory_iterator(doc->FilesCacheDir()))
      EXPECT_TRUE(entry.is_regular_file()) << entry.path();
  }
}

// A rename whose copy cannot move is refused and leaves the entries as they
// were, a folder's children and their copies too.
TEST_F(WorkingCopiesTest, ARenameWhoseCopyCannotMoveChangesNothing) {
  RefPtr<TDataRecord> created = NewDocument("Refused move");
  created->Files()->Add("f/x.txt", Source("x\n"));
  created->Files()->Add("f/y.txt", Source("y\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  std::map<std::string, std::string> expected{
      {"a.txt", "edited a\n"}, {"f/x.txt", "edited x\n"}, {"f/y.txt", "edited y\n"}};
  for (const auto& [name, text] : expected) Edit(*files.GetByName(name, true), text);
  // Folders no entry needs, holding something, lie where the new names put
  // the copies of "a.txt" and "f/y.txt".
  const std::string base = doc->FilesCacheDir();
  WriteText(base + "b.txt/keep", "kept\n");
  WriteText(base + "g/y.txt/keep", "kept\n");
  for (const auto& [from, to] : {std::pair{"a.txt", "b.txt"}, std::pair{"f", "g"}}) {
    TDocumentFile* file = files.GetByName(from, true);
    EXPECT_THROW(file->SetName(to), EFileAttributeError) << from;
    EXPECT_EQ(file->GetName(), from);
  }
  for (const auto& [name, text] : expected) {
    TDocumentFile* file = files.GetByName(name, true);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(ReadText(file->Path()), text) << name;
  }
  EXPECT_EQ(ReadText(base + "b.txt/keep"), "kept\n");
  EXPECT_EQ(ReadText(base + "g/y.txt/keep"), "kept\n");
  doc->Save();
  doc->CheckIn(-1, -1, "");
  expected["f/x.txt"] = "edited x\n";
  EXPECT_EQ(Stored(doc->GetID()), expected);
}

// A save in a transaction scope that rolls back gives renamed files their
// names back and their copies with them: the next save sends the edits.
TEST_F(WorkingCopiesTest, ARolledBackSaveTakesTheCopiesBackWithTheNames) {
  RefPtr<TDataRecord> created = NewDocument("Rolled back");
  created->Files()->Add("e.txt", Source("e\n"));
  created->Files()->Add("f/x.txt", Source("fx\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  Edit(*files.GetByName("a.txt", true), "a edited\n");
  Edit(*files.GetByName("f/x.txt", true), "fx edited\n");
  TScopeStack& scopes = *demo_->Scopes();
  const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
  doc->Save();
  files.GetByName("a.txt", true)->SetName("z.txt");
  files.GetByName("f", true)->SetName("g");
  Edit(*files.GetByName("e.txt", true), "e edited\n");
  scopes.End(scope, false);
  ASSERT_NE(files.GetByName("a.txt", true), nullptr);
  EXPECT_EQ(ReadText(files.GetByName("a.txt", true)->Path()), "a edited\n");
  EXPECT_EQ(ReadText(files.GetByName("f/x.txt", true)->Path()), "fx edited\n");
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(Stored(doc->GetID()), (std::map<std::string, std::string>{
                                      {"a.txt", "a edited\n"},
                                      {"e.txt", "e edited\n"},
                                      {"f/x.txt", "fx edited\n"}}));
}

// Copies an undone check-out left at the undone names are no content of a
// new entry of such a name; an add refused on the way adds nothing.
TEST_F(WorkingCopiesTest, ANewEntryTakesNoLeftCopyAndARefusedAddAddsNothing) {
  RefPtr<TDataRecord> created = NewDocument("Undone");
  created->Files()->Add("f/x.txt", Source("fx\n"));
  created->Files()->Add("c:d.txt", Source("cd\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  Edit(*files.GetByName("f/x.txt", true), "discarded fx\n");
  files.GetByName("f", true)->SetName("g");
  Edit(*files.GetByName("c:d.txt", true), "discarded cd\n");
  files.GetByName("c:d.txt", true)->SetName("n:m.txt");
  WriteText(files.Add("z.txt", "")->Path(), "discarded z\n");
  doc->UndoCheckOut();

  doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  for (const char* name : {"g/x.txt", "n:m.txt", "z.txt"}) {
    TDocumentFile* added = doc->Files()->Add(name, "");
    EXPECT_FALSE(fs::exists(added->Path())) << name;
  }
  // Longer than a local path may be.
  std::string deep;
  for (char level = 'a'; level < 'u'; ++level) deep += std::string(240, level) + "/";
  deep += "deep.txt";
  const std::size_t before = doc->Files()->AllFiles().size();
  EXPECT_FALSE(RaisedBy([&] { doc->Files()->Add(deep, Source("deep\n")); }).text.empty());
  EXPECT_EQ(doc->Files()->AllFiles().size(), before);
  doc->Save();
  doc->CheckIn(-1, -1, "");
  const std::map<std::string, std::string> stored = Stored(doc->GetID());
  EXPECT_EQ(stored.at("f/x.txt"), "fx\n");
  EXPECT_EQ(stored.at("c:d.txt"), "cd\n");
  for (const char* name : {"g/x.txt", "n:m.txt", "z.txt"}) EXPECT_EQ(stored.at(name), "") << name;
  EXPECT_FALSE(stored.contains(deep));
}

}  // namespace
}  // namespace orv::test
