// Work a script did on a document's files that a rollback, a refused
// import, a refused save or a later run must not lose, and calls that would
// pass for work done while doing nothing. Each run ends by letting go of the
// document; the next reads it again from the same cache, and what the server
// stores is read back by another user in a cache of its own.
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
using testing::HasSubstr;

class KeptWorkTest : public WorkflowTest {
 protected:
  // A stored document {a.txt A0, b.txt B0, c.txt C0}, checked out by demo
  // with every copy.
  RefPtr<TDataRecord> CheckedOut(const std::string& name) {
    return CheckedOutWith(name, {{"b.txt", "B0"}, {"c.txt", "C0"}});
  }
  // Saves the document in a transaction scope that rolls back.
  void SaveRolledBack(TDataRecord& doc) {
    TScopeStack& scopes = *demo_->Scopes();
    const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
    doc.Save();
    scopes.End(scope, false);
  }
  static std::vector<std::string> Names(TDataRecord& doc) {
    std::vector<std::string> names;
    for (const TDocumentFile* file : doc.Files()->AllFiles()) names.push_back(file->GetName());
    return names;
  }
  // Every file below the folder (relative path -> content).
  static std::map<std::string, std::string> FilesBelow(const std::string& folder) {
    std::map<std::string, std::string> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
      if (entry.is_regular_file())
        found[fs::relative(entry.path(), folder).string()] = ReadText(entry.path().string());
    return found;
  }
  // An export of files listing a.txt and n.txt with those texts.
  std::string ExportOfFiles(const std::string& name, const std::string& a, const std::string& n) {
    const std::string folder = scratch_.path() + "/" + name + "/";
    WriteText(folder + "files/a.txt", a);
    WriteText(folder + "files/n.txt", n);
    WriteText(folder + "files.json",
              R"([{"name":"a.txt","hash":"","size":0,"folder":false,"encrypted":false,)"
              R"("compressed":false},{"name":"n.txt","hash":"","size":0,"folder":false,)"
              R"("encrypted":false,"compressed":false}])");
    return folder;
  }
};

struct RolledBackRenameCase {
  const char* name;
  bool swap;
};

// Run 1 edits a.txt and renames it to r.txt (and, swapped, edits b.txt and
// renames it to a.txt), saves in a scope that rolls back and ends. The
// rolled-back save gives the copies their marks from before it back: the
// next run takes r.txt's copy for a.txt's unsaved edit, and stores it; the
// edit left at a.txt's place goes back to b.txt's, and is stored too.
TEST_F(KeptWorkTest, AnEditUnderARenameSavedInARolledBackScopeIsKept) {
  for (const RolledBackRenameCase& c : {RolledBackRenameCase{"rename", false},
                                        RolledBackRenameCase{"swap", true}}) {
    SCOPED_TRACE(c.name);
    RefPtr<TDataRecord> doc = CheckedOut(std::string("Rolled back ") + c.name);
    const std::string id = doc->GetID();
    EditCopy(File(*doc, "a.txt"), "E1");
    File(*doc, "a.txt").SetName("r.txt");
    if (c.swap) {
      EditCopy(File(*doc, "b.txt"), "E2");
      File(*doc, "b.txt").SetName("a.txt");
    }
    const std::string renamed = File(*doc, "r.txt").Path();
    SaveRolledBack(*doc);
    EXPECT_TRUE(File(*doc, "r.txt").IsModified());
    EXPECT_EQ(ReadText(renamed), "E1");
    doc = nullptr;

    RefPtr<TDataRecord> next = Read(*demo_, id);
    std::map<std::string, std::string> stored{{"a.txt", "E1"}, {"b.txt", "B0"}, {"c.txt", "C0"}};
    if (c.swap) stored["b.txt"] = "E2";
    for (const char* name : {"a.txt", "b.txt"}) {
      TDocumentFile& file = File(*next, name);
      file.Retrieve();
      EXPECT_EQ(ReadText(file.Path()), stored[name]) << name;
      EXPECT_EQ(file.IsModified(), stored[name] != "B0") << name;
    }
    EXPECT_FALSE(fs::exists(renamed));
    next->Save();
    next->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(id), stored);
  }
}

// Run 1 adds c2.txt from a local file, saves in a scope that rolls back and
// ends. The copy keeps its protection: the next run's add of another local
// file of that name is refused naming it, and the copy keeps its text.
TEST_F(KeptWorkTest, ARolledBackAddsCopyStaysProtected) {
  RefPtr<TDataRecord> doc = CheckedOut("Rolled back add");
  const std::string id = doc->GetID();
  doc->Files()->Add("n.txt", Source("T1"));
  const std::string place = File(*doc, "n.txt").Path();
  SaveRolledBack(*doc);
  EXPECT_TRUE(File(*doc, "n.txt").IsNew());
  doc = nullptr;

  RefPtr<TDataRecord> next = Read(*demo_, id);
  const std::string refused =
      RaisedBy([&] { next->Files()->Add("n.txt", Source("T2")); }).text;
  EXPECT_THAT(refused, HasSubstr(place));
  EXPECT_THAT(refused, HasSubstr("unsaved changes"));
  EXPECT_EQ(next->Files()->GetByName("n.txt", true), nullptr);
  EXPECT_EQ(ReadText(place), "T1");
}

// Run 1 adds n.txt and ends unsaved. Run 2 imports an export listing a.txt
// and n.txt: n.txt's place holds that unsaved add, so the import is refused
// naming it, and the list, its copies and (for a record's import) the
// record's fields stay as they were; the check-in stores what was there.
TEST_F(KeptWorkTest, ARefusedImportChangesNothing) {
  for (const bool record : {false, true}) {
    SCOPED_TRACE(record ? "record import" : "files import");
    RefPtr<TDataRecord> doc = CheckedOut(record ? "Import of a record" : "Import of files");
    const std::string id = doc->GetID();
    doc->Files()->Add("n.txt", Source("N1"));
    const std::string added = File(*doc, "n.txt").Path();
    doc = nullptr;

    std::string folder;
    if (record) {
      RefPtr<TDataRecord> source = NewDocument("Exported", "A9");
      source->Files()->Add("n.txt", Source("N9"));
      folder = scratch_.path() + "/record export";
      source->ExportData(folder, dreoExportFiles);
    } else {
      folder = ExportOfFiles("files export", "A9", "N9");
    }
    RefPtr<TDataRecord> next = Read(*demo_, id);
    const std::string name = V2Str(next->GetValueByName("NAME"));
    const std::map<std::string, std::string> copies = FilesBelow(next->FilesCacheDir());
    const std::string refused = RaisedBy([&] {
                                  if (record)
                                    next->ImportData(folder, false, false);
                                  else
                                    next->Files()->ImportData(folder);
                                }).text;
    EXPECT_THAT(refused, HasSubstr(added));
    EXPECT_THAT(refused, HasSubstr("unsaved changes"));
    EXPECT_EQ(Names(*next), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_FALSE(next->Files()->IsChanged());
    EXPECT_EQ(V2Str(next->GetValueByName("NAME")), name);
    EXPECT_EQ(FilesBelow(next->FilesCacheDir()), copies);
    next->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{
                                       {"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}}));
  }
}

// A new record that imports a stored document's export takes its ID and
// name; its copies lie in a folder of its own, so the refused save leaves
// the stored document's folder as it was, and that document's retrieve,
// export and import work in this run and the next.
TEST_F(KeptWorkTest, ANewRecordWithAStoredRecordsIdKeepsItsCopiesApart) {
  RefPtr<TDataRecord> stored = CheckedOut("Imported twice");
  const std::string id = stored->GetID();
  const std::string folder = stored->FilesCacheDir();
  const std::string exported = scratch_.path() + "/export";
  stored->ExportData(exported, dreoExportFiles);
  stored->UndoCheckOut();
  const std::map<std::string, std::string> copies = FilesBelow(folder);
  stored = nullptr;

  RefPtr<TDataRecord> imported = demo_->New<TDataRecord>(Docs(*demo_));
  imported->ImportData(exported, true, false);
  EXPECT_EQ(imported->GetID(), id);
  EXPECT_NE(imported->FilesCacheDir(), folder);
  EXPECT_THAT(RaisedBy([&] { imported->Save(); }).text, HasSubstr("exists"));
  EXPECT_EQ(FilesBelow(folder), copies);
  imported = nullptr;

  RefPtr<TDataRecord> doc = Read(*demo_, id);
  ASSERT_EQ(doc->FilesCacheDir(), folder);
  for (TDocumentFile* file : doc->Files()->AllFiles()) file->Retrieve();
  doc->ExportData(scratch_.path() + "/again", dreoExportFiles);
  doc->ImportData(exported, false, false);
  doc->Save();
  EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{
                                     {"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}}));
}

// A rename or delete of a file or folder in a stored document that is not
// checked out is refused as an add is, before anything changes; the
// check-out then finds every entry as stored.
TEST_F(KeptWorkTest, ARenameOrDeleteWithoutTheCheckOutIsRefused) {
  RefPtr<TDataRecord> created = NewDocument("Not checked out", "A0");
  created->Files()->Add("sub/s.txt", Source("S0"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  const std::vector<std::string> names = Names(*doc);
  TDocumentFile& a = File(*doc, "a.txt");
  TDocumentFile& sub = File(*doc, "sub");
  for (const std::function<void()>& change : std::vector<std::function<void()>>{
           [&] { a.SetName("z.txt"); }, [&] { a.SetShortName("z.txt"); }, [&] { a.Delete(); },
           [&] { sub.Delete(); }, [&] { File(*doc, "sub/s.txt").Delete(); },
           [&] { doc->Files()->Delete(0); }, [&] { doc->Files()->Add("z.txt", Source("Z")); }}) {
    EXPECT_THAT(RaisedBy(change).text, HasSubstr("Checkout the document"));
    EXPECT_EQ(Names(*doc), names);
    EXPECT_FALSE(doc->Files()->IsChanged());
  }
  doc->Save();
  doc->CheckOut();
  EXPECT_EQ(Names(*doc), names);
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(doc->GetID()),
            (std::map<std::string, std::string>{{"a.txt", "A0"}, {"sub/s.txt", "S0"}}));
}

// A stored file's copy written while the document is not checked out is
// not stored by a save then, but stays an edit: once the document is
// checked out, the check-in stores it (with the save between or not).
TEST_F(KeptWorkTest, ACopyWrittenBeforeTheCheckOutIsStoredByTheCheckIn) {
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "saved before the check-out" : "checked out at once");
    RefPtr<TDataRecord> created = NewDocument("Written early", "A0");
    created->Save();
    RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
    TDocumentFile& a = File(*doc, "a.txt");
    a.Retrieve();
    EditCopy(a, "A1");
    if (saved) doc->Save();
    doc->CheckOut();
    EXPECT_TRUE(File(*doc, "a.txt").IsModified());
    doc->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(doc->GetID()),
              (std::map<std::string, std::string>{{"a.txt", "A1"}}));
  }
}

struct EarlierRunCase {
  const char* name;
  bool renamed;
  bool saved;
};

// Run 1 edits b.txt's copy (renamed to r.txt first, or not) and ends with
// the edit unsaved. Run 2 saves, or checks in at once, without reading the
// document's files: the edit goes to the server with that call. After the
// save the copies go, so that the check-in of a third run can only store
// what the save sent.
TEST_F(KeptWorkTest, AnEditOfAnEarlierRunIsSentByTheNextSaveOrCheckIn) {
  for (const EarlierRunCase& c :
       {EarlierRunCase{"edit, save", false, true}, EarlierRunCase{"edit, check-in", false, false},
        EarlierRunCase{"rename and edit, save", true, true},
        EarlierRunCase{"rename and edit, check-in", true, false}}) {
    SCOPED_TRACE(c.name);
    RefPtr<TDataRecord> doc = CheckedOut(std::string("Earlier run ") + c.name);
    const std::string id = doc->GetID();
    EditCopy(File(*doc, "b.txt"), "E1");
    if (c.renamed) File(*doc, "b.txt").SetName("r.txt");
    doc = nullptr;

    RefPtr<TDataRecord> next = Read(*demo_, id);
    if (c.saved) {
      next->Save();
      const std::string folder = next->FilesCacheDir();
      next = nullptr;
      fs::remove_all(folder);
      next = Read(*demo_, id);
    }
    next->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{
                                       {"a.txt", "A0"}, {"b.txt", "E1"}, {"c.txt", "C0"}}));
  }
}

// A copy made before another user stored the file anew is older than what
// its entry stores: the check-out never passes it off as the current
// content, and the retrieve fetches that.
TEST_F(KeptWorkTest, ACheckOutNeverTakesAnOlderCopyForTheStoredContent) {
  RefPtr<TDataRecord> created = NewDocument("Stored anew", "A0");
  created->Save();
  const std::string id = created->GetID();
  RefPtr<TDataRecord> doc = Read(*demo_, id);
  File(*doc, "a.txt").Retrieve();
  doc = nullptr;
  {
    const OtherCache elsewhere;
    RefPtr<TDataRecord> other = Read(*ann_, id);
    other->CheckOut();
    TDocumentFile& a = File(*other, "a.txt");
    a.Retrieve();
    EditCopy(a, "A1");
    other->CheckIn(-1, -1, "");
  }
  doc = Read(*demo_, id);
  doc->CheckOut();
  TDocumentFile& a = File(*doc, "a.txt");
  EXPECT_FALSE(a.IsModified());
  a.Retrieve();
  EXPECT_EQ(ReadText(a.Path()), "A1");
  EditCopy(a, "A2");
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{{"a.txt", "A2"}}));
}

// A check-in that could only do nothing raises, naming why: a document
// never saved, one not checked out.
TEST_F(KeptWorkTest, ACheckInThatCannotStoreRaises) {
  RefPtr<TDataRecord> created = NewDocument("Never saved");
  EXPECT_THAT(RaisedBy([&] { created->CheckIn(-1, -1, ""); }).text,
              HasSubstr("it was never saved"));
  EXPECT_TRUE(created->IsNew());
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  EXPECT_THAT(RaisedBy([&] { doc->CheckIn(-1, -1, ""); }).text,
              HasSubstr("it is not checked out"));
}

// A file added without content and saved: its copy written afterwards is
// an edit. The next run's check-in stores it, and another user reads it.
TEST_F(KeptWorkTest, AFileAddedWithoutContentThenWrittenIsStored) {
  RefPtr<TDataRecord> doc = CheckedOut("Added empty");
  const std::string id = doc->GetID();
  doc->Files()->Add("e.txt", "");
  doc->Save();
  EditCopy(File(*doc, "e.txt"), "E1");
  doc = nullptr;

  RefPtr<TDataRecord> next = Read(*demo_, id);
  EXPECT_TRUE(File(*next, "e.txt").IsModified());
  next->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(id),
            (std::map<std::string, std::string>{
                {"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}, {"e.txt", "E1"}}));
}

// Run 1 edits a.txt, deletes it and renames b.txt to a.txt: a.txt's copy
// waits beside its place. A save in a scope that rolls back (or none) leaves
// it waiting there with the edit; the next run, where the unsaved delete and
// rename are gone, gives a.txt that edit back and the check-in stores it.
TEST_F(KeptWorkTest, ADeletedFilesSetAsideEditOutlivesARolledBackSave) {
  for (const bool scope : {false, true}) {
    SCOPED_TRACE(scope ? "saved in a scope that rolls back" : "never saved");
    RefPtr<TDataRecord> doc = CheckedOut(scope ? "Set aside, rolled back" : "Set aside");
    const std::string id = doc->GetID();
    TDocumentFile& a = File(*doc, "a.txt");
    const std::string aside =
        (fs::path(a.Path()).parent_path() / (".~deleted-" + a.GetID())).string();
    EditCopy(a, "E1");
    a.Delete();
    File(*doc, "b.txt").SetName("a.txt");
    EXPECT_EQ(ReadText(aside), "E1");
    if (scope) SaveRolledBack(*doc);
    EXPECT_EQ(Names(*doc), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(ReadText(aside), "E1");
    doc = nullptr;

    RefPtr<TDataRecord> next = Read(*demo_, id);
    TDocumentFile& back = File(*next, "a.txt");
    back.Retrieve();
    EXPECT_EQ(ReadText(back.Path()), "E1");
    EXPECT_TRUE(back.IsModified());
    next->Save();
    next->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{
                                       {"a.txt", "E1"}, {"b.txt", "B0"}, {"c.txt", "C0"}}));
  }
}

// Run 1 adds n.txt without content, writes its copy and ends unsaved: the
// copy is the only place of that text. The next run's add (with content or
// without) or import of that name is refused naming the copy, which keeps
// its text, and the list stays as it was.
TEST_F(KeptWorkTest, AnUnsavedAddWithoutContentKeepsItsWrittenCopy) {
  const std::vector<std::pair<const char*, std::function<void(TDataRecord&)>>> cases{
      {"add with content",
       [this](TDataRecord& doc) { doc.Files()->Add("n.txt", Source("T2")); }},
      {"add without content", [](TDataRecord& doc) { doc.Files()->Add("n.txt", ""); }},
      {"import",
       [this](TDataRecord& doc) {
         doc.Files()->ImportData(ExportOfFiles("unsaved add export", "A9", "N9"));
       }},
  };
  for (const auto& [name, step] : cases) {
    SCOPED_TRACE(name);
    const std::function<void(TDataRecord&)>& again = step;  // a lambda captures no binding
    RefPtr<TDataRecord> doc = CheckedOut(std::string("Unsaved empty add, ") + name);
    const std::string id = doc->GetID();
    doc->Files()->Add("n.txt", "");
    const std::string place = File(*doc, "n.txt").Path();
    WriteText(place, "T1");
    doc = nullptr;

    RefPtr<TDataRecord> next = Read(*demo_, id);
    const std::string refused = RaisedBy([&] { again(*next); }).text;
    EXPECT_THAT(refused, HasSubstr(place));
    EXPECT_THAT(refused, HasSubstr("unsaved changes"));
    EXPECT_EQ(ReadText(place), "T1");
    EXPECT_EQ(Names(*next), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_FALSE(next->Files()->IsChanged());
    next->CheckIn(-1, -1, "");
    EXPECT_EQ(ReadText(place), "T1");
    EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{
                                       {"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}}));
  }
}

// Emptying a document's list of files deletes every file: refused, changing
// nothing, while the document is not checked out; checked out, the save or
// check-in that follows stores a document without files.
TEST_F(KeptWorkTest, EmptyingTheListDeletesEveryFile) {
  RefPtr<TDataRecord> created = NewDocument("Emptied", "A0");
  created->Files()->Add("sub/s.txt", Source("S0"));
  created->Save();
  const std::string id = created->GetID();
  RefPtr<TDataRecord> doc = Read(*demo_, id);
  const std::vector<std::string> names = Names(*doc);
  EXPECT_THAT(RaisedBy([&] { doc->Files()->DeleteAll(); }).text, HasSubstr("Checkout the document"));
  EXPECT_EQ(Names(*doc), names);
  EXPECT_FALSE(doc->Files()->IsChanged());
  // Emptied and saved, then checked in.
  doc->CheckOut();
  doc->Files()->DeleteAll();
  EXPECT_TRUE(doc->Files()->AllFiles().empty());
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{}));
  // A file added and saved, then the list emptied and checked in at once.
  doc->CheckOut();
  doc->Files()->Add("x.txt", Source("X0"));
  doc->Save();
  doc->Files()->DeleteAll();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{}));
  EXPECT_TRUE(Read(*demo_, id)->Files()->AllFiles().empty());
}

// demo edits a.txt's copy; ann then renames a.txt to z.txt on the server.
// demo's check-out and check-in (the list read before the check-out or
// not) never drop the edit in silence: z.txt takes it and the check-in
// stores it, or a call is refused naming the copy, which keeps it.
TEST_F(KeptWorkTest, AnEditUnderANameAnotherUserRenamedIsNeverDropped) {
  for (const bool readFirst : {false, true}) {
    SCOPED_TRACE(readFirst ? "list read before the check-out" : "list read after it");
    RefPtr<TDataRecord> created = NewDocument(readFirst ? "Renamed, read" : "Renamed", "A0");
    created->Save();
    const std::string id = created->GetID();
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    TDocumentFile& a = File(*doc, "a.txt");
    a.Retrieve();
    const std::string left = a.Path();
    EditCopy(a, "A1");
    doc = nullptr;
    {
      const OtherCache elsewhere;
      RefPtr<TDataRecord> other = Read(*ann_, id);
      other->CheckOut();
      File(*other, "a.txt").SetName("z.txt");
      other->CheckIn(-1, -1, "");
    }
    doc = Read(*demo_, id);
    if (readFirst) {
      EXPECT_EQ(Names(*doc), (std::vector<std::string>{"z.txt"}));
    }
    const std::string outcome = RaisedBy([&] {
                                  doc->CheckOut();
                                  doc->CheckIn(-1, -1, "");
                                }).text;
    const std::map<std::string, std::string> stored = StoredElsewhere(id);
    if (stored == std::map<std::string, std::string>{{"z.txt", "A1"}}) continue;
    EXPECT_THAT(outcome, HasSubstr(left));
    EXPECT_EQ(ReadText(left), "A1");
  }
}

}  // namespace
}  // namespace orv::test
