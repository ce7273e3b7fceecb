// The file list as a model: the folder tree built from the server's flat
// rows, names, lookups, the paths of working copies and the change state
// that decides what an upload sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/documents/document_files/fake_document.h"
#include "common/data/data.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/variant_utils.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

constexpr std::int64_t kRowLwtMs = 1714979289123;  // 2024-05-06 07:08:09.123 UTC

// A table of file rows as the server sends them: ID, NAME, FLAG, LWT.
RefPtr<TData> Rows(const std::vector<std::pair<std::string, int>>& rows) {
  RefPtr<TData> data = New<TData>();
  for (const char* column : {"ID", "NAME", "FLAG", "LWT", "ARCHID"}) data->GetFields().Add(column);
  data->SetRecordsCount(static_cast<std::int32_t>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto r = static_cast<std::int32_t>(i);
    data->SetValue(r, 0, Variant::UString("F" + std::to_string(i)));
    data->SetValue(r, 1, Variant::UString(rows[i].first));
    data->SetValue(r, 2, Variant(rows[i].second));
    data->SetValue(r, 3, Variant(UnixMsToDateTime(kRowLwtMs)));
    data->SetValue(r, 4, Variant::UString("ARCH" + std::to_string(i)));
  }
  return data;
}

class FilesModel : public ::testing::Test {
 protected:
  FilesModel() { document_.cacheDir = dir_.path() + "/doc/"; }

  RefPtr<TDocumentFiles> Loaded(const std::vector<std::pair<std::string, int>>& rows) {
    RefPtr<TDocumentFiles> files(
        New<TDocumentFiles>(nullptr, TDocumentFilesOwner{&document_}, nullptr));
    files->Load(Rows(rows).get());
    files->BuildFolderStructure();
    return files;
  }

  static std::vector<std::string> Names(const std::vector<TDocumentFile*>& files) {
    std::vector<std::string> names;
    for (TDocumentFile* file : files) names.push_back(file->GetName());
    return names;
  }

  ScratchDir dir_;
  FakeDocument document_;
};

TEST_F(FilesModel, TheFieldSetsComeFromTheInstallData) {
  TClassFields* files = TDocumentFiles::FileFields();
  for (const char* name : {"ID", "NAME", "LWT", "FSIZE", "FHASH", "SHASH", "SDAT", "FLAG", "ARCHID",
                           "LINKC", "LINKD", "BUILD", "VER"})
    EXPECT_GE(files->IndexOfName(name), 0) << name;
  TClassFields* versions = TDocumentFiles::VersionFields();
  EXPECT_EQ(versions->Count(), files->Count() + 3);  // BUILD is there already
  EXPECT_EQ(versions->ByName("VERC")->GetSize(), 32);
  EXPECT_EQ(V2Int(versions->ByName("MAJOR")->GetDefaultValue()), 1);
  EXPECT_EQ(versions->IndexOfName("BUILD"), files->IndexOfName("BUILD"));
}

TEST_F(FilesModel, FlatRowsBecomeAFolderTree) {
  RefPtr<TDocumentFiles> files = Loaded({{"a/b/c.txt", 0}, {"a/d.txt", 0}});
  ASSERT_EQ(files->Count(), 1);
  TDocumentFile* a = files->Get(0);
  EXPECT_EQ(a->GetName(), "a");
  EXPECT_TRUE(a->GetIsFolder());
  EXPECT_EQ(a->Status(), usUnmodified);
  EXPECT_EQ(Names(files->AllFiles()),
            (std::vector<std::string>{"a", "a/b", "a/d.txt", "a/b/c.txt"}));
  TDocumentFile* b = a->Files()->Get(0);
  EXPECT_TRUE(b->GetIsFolder());
  EXPECT_EQ(b->Status(), usUnmodified);
  EXPECT_EQ(b->Parent(), a);
  TDocumentFile* c = files->GetByName("a/b/c.txt", true);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Parent(), b);
  EXPECT_EQ(c->Records(), b->Files());
  EXPECT_FALSE(files->IsChanged());  // the folders made here are not sent

  // A folder row the server sent is used, wherever it stands in the list.
  RefPtr<TDocumentFiles> sent = Loaded({{"x/y.txt", 0}, {"x", 1}});
  ASSERT_EQ(sent->Count(), 1);
  EXPECT_EQ(sent->Get(0)->GetID(), "F1");
  EXPECT_EQ(Names(sent->AllFiles()), (std::vector<std::string>{"x", "x/y.txt"}));
}

TEST_F(FilesModel, NamesAndLookups) {
  struct Case {
    const char* name;
    const char* withoutExt;
    const char* shortName;
    const char* shortWithoutExt;
    const char* ext;
  };
  for (const Case& c : std::vector<Case>{
           {"a/Report.PDF", "a/Report", "Report.PDF", "Report", ".pdf"},
           {"v1.2", "v1", "v1.2", "v1", ".2"},
           {"docs.old/sub", "docs", "sub", "sub", ""},
           {"plain", "plain", "plain", "plain", ""},
           {"c:x.tar.gz", "c:x.tar", "x.tar.gz", "x.tar", ".gz"},
           {"a.b\\c", "a.b\\c", "c", "c", ""},
       }) {
    RefPtr<TDocumentFiles> files = Loaded({{c.name, 0}});
    TDocumentFile* f = files->GetByID("F0", true);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->GetNameWithoutExtension(), c.withoutExt) << c.name;
    EXPECT_EQ(f->GetShortName(), c.shortName) << c.name;
    EXPECT_EQ(f->GetShortNameWithoutExtension(), c.shortWithoutExt) << c.name;
    EXPECT_EQ(f->GetExt(), c.ext) << c.name;
  }

  RefPtr<TDocumentFiles> files =
      Loaded({{"report.pdf", 0}, {"a.txt", 0}, {"v1.2/x.txt", 0}, {"report (1).pdf", 0}});
  EXPECT_EQ(files->UniqueName("new.pdf"), "new.pdf");
  EXPECT_EQ(files->UniqueName("report.pdf"), "report (2).pdf");
  EXPECT_EQ(files->UniqueName("a.txt"), "a (1).txt");
  // Children carry their folder's whole name, as a rename of the folder
  // names them, so they find it again when the list is read.
  TDocumentFile* folder = files->GetByName("v1.2", false);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->Files()->FolderPrefix(), "v1.2");
  EXPECT_EQ(folder->Files()->UniqueName("x.txt"), "x (1).txt") << "the folder holds x.txt";
  EXPECT_EQ(folder->Files()->UniqueName("y.txt"), "y.txt");

  EXPECT_EQ(files->GetByName("A.TXT", true), nullptr);
  EXPECT_EQ(files->Find("A.TXT", false, true), nullptr);
  ASSERT_NE(files->Find("A.TXT", false, false), nullptr);
  EXPECT_EQ(files->Find("A.TXT", false, false)->GetName(), "a.txt");
  EXPECT_EQ(files->GetByName("v1.2/x.txt", false), nullptr);
  EXPECT_NE(files->GetByName("v1.2/x.txt", true), nullptr);
  EXPECT_NE(files->GetByShortName("x.txt", true), nullptr);
}

TEST_F(FilesModel, NamesAlikeOnDiskGetCopiesOfTheirOwn) {
  const std::string base = dir_.path() + "/doc/";
  const std::vector<std::string> names = {"c:d.txt", "c_d.txt", "c?d.txt", " c_d.txt",
                                          "f:1/x.txt", "f_1/x.txt", "f_1/y.txt", "solo?.txt"};
  std::vector<std::pair<std::string, int>> rows;
  for (const std::string& name : names) rows.emplace_back(name, 0);
  const auto paths = [&](RefPtr<TDocumentFiles> files) {
    std::map<std::string, std::string> byName;
    for (TDocumentFile* file : files->AllFiles()) byName[file->GetName()] = file->Path();
    return byName;
  };
  const std::map<std::string, std::string> first = paths(Loaded(rows));
  std::set<std::string> distinct;
  for (const auto& [name, path] : first) {
    EXPECT_TRUE(distinct.insert(path).second) << name << " shares " << path;
    EXPECT_TRUE(path.starts_with(base)) << path;
  }
  // A name that needs no change keeps its place; a changed one carries a
  // suffix made from its own text, whatever other names there are.
  EXPECT_EQ(first.at("c_d.txt"), base + "c_d.txt");
  EXPECT_EQ(first.at("f_1/x.txt"), base + "f_1/x.txt");
  EXPECT_EQ(first.at("solo?.txt"), base + "solo_~7a5ef7a66135b4a1.txt");
  EXPECT_EQ(first.at("c:d.txt"), base + "c_d~b770cfe62e327c86.txt");
  // The children of a changed folder lie in its folder.
  const std::string f1 = first.at("f:1");
  EXPECT_NE(f1, base + "f_1");
  EXPECT_EQ(first.at("f:1/x.txt"), f1 + "/x.txt");
  // The same names in another order, or alone: the same places.
  std::reverse(rows.begin(), rows.end());
  EXPECT_EQ(paths(Loaded(rows)), first);
  EXPECT_EQ(Loaded({{"c:d.txt", 0}})->Get(0)->Path(), first.at("c:d.txt"));
}

TEST_F(FilesModel, TheEnumeratorWalksTheListInOrder) {
  RefPtr<TDocumentFiles> files = Loaded({{"a.txt", 0}, {"b.txt", 0}, {"c/d.txt", 0}});
  TDocumentFilesEnumerator each = files->GetEnumerator();
  EXPECT_EQ(each.Current(), nullptr);
  std::vector<std::string> seen;
  while (each.MoveNext()) seen.push_back(each.Current()->GetName());
  EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "b.txt", "c"}));
  EXPECT_FALSE(each.MoveNext());
  TDocumentFilesEnumerator none = Loaded({})->GetEnumerator();
  EXPECT_FALSE(none.MoveNext());
}

TEST_F(FilesModel, PathsStayBelowTheDocumentFolder) {
  const std::string base = dir_.path() + "/doc";
  struct Case {
    const char* name;
    std::string path;
  };
  for (const Case& c : std::vector<Case>{
           {"a/b.txt", base + "/a/b.txt"},
           {"a/../../x", base + "/a/__~3a6aebc03771052d/__~3a6aebc03771052d/x"},
           {"odd:name?.txt", base + "/odd_name_~b4c9367bfe8f088e.txt"},
           {"q\"<|>*.txt", base + "/q_____~0db0bb05ba1f8132.txt"},
           {" spaced / x.txt ", base + "/spaced~956fc0bcad8f3957/x~9cd49444e798ee52.txt"},
           {"/abs/p", base + "/_~8a5edab282632443/abs/p"},
           {"./a/./b", base + "/_~a5e260e5a708e9bc/a/_~a5e260e5a708e9bc/b"},
           {"..", base + "/__~3a6aebc03771052d"},
           {"   ", base + "/_~cdc524eca5d24268"},
           {"", base},
       }) {
    RefPtr<TDocumentFiles> files = Loaded({{c.name, 0}});
    TDocumentFile* f = files->GetByID("F0", true);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->Path(), c.path) << c.name;
    EXPECT_EQ(f->GetName(), c.name);  // NAME itself is kept
  }

  // The copies of a version's files live below the temporary folder, in a
  // folder of the entry's ID; children of a folder below their folder.
  document_.isVersion = true;
  document_.checkedOut = document_.byMe = true;
  document_.major = 2;
  document_.minor = 3;
  RefPtr<TDocumentFiles> files = Loaded({{"b.txt", 0}, {"a/c.txt", 0}});
  TDocumentFile* file = files->GetByName("b.txt", true);
  EXPECT_EQ(file->Path(), Environment().TemporaryDir() + "F0/VER2.3/b.txt");
  TDocumentFile* folder = files->GetByName("a", false);
  EXPECT_EQ(files->GetByName("a/c.txt", true)->Path(), folder->Path() + "/c.txt");
  EXPECT_FALSE(file->IsDocumentCheckedOut());
  EXPECT_FALSE(file->IsDocumentCheckedOutByMe());

  // An entry of no document has no copy.
  RefPtr<TDocumentFiles> loose(New<TDocumentFiles>(nullptr, TDocumentFilesOwner{}, nullptr));
  TDocumentFile* entry = static_cast<TDocumentFile*>(loose->Add());
  EXPECT_EQ(entry->Path(), "");
  EXPECT_FALSE(entry->PathExists());
  EXPECT_EQ(entry->VersionCreatorID(), TDocumentFile::kNoID);
}

TEST_F(FilesModel, ChangeStateOfTheWorkingCopy) {
  struct Case {
    const char* name;
    bool isNew, checkedOut, byMe, wasByMe;
    std::int64_t copyMs;  // the copy's time; 0: no copy
    bool readOnly;
    bool modified, changed, changedLocally;
  };
  const std::int64_t newer = kRowLwtMs + 1000;
  for (const Case& c : std::vector<Case>{
           {"checked out by me, newer copy", false, true, true, false, newer, false, true, true,
            true},
           // The mode tells nothing: the copy was written all the same.
           {"checked out by me, read-only newer copy", false, true, true, false, newer, true, true,
            true, true},
           {"checked in, read-only newer copy", false, false, false, false, newer, true, false,
            false, true},
           {"checked out by me, copy at LWT", false, true, true, false, kRowLwtMs, false, false,
            false, false},
           {"checked out by me, no copy", false, true, true, false, 0, false, false, false, false},
           {"checked in, newer copy", false, false, false, false, newer, false, false, false, true},
           {"checked out by another, newer copy", false, true, false, false, newer, false, false,
            false, true},
           {"was checked out by me", false, false, false, true, newer, false, true, true, true},
           {"new document", true, false, false, false, 0, false, false, true, true},
       }) {
    document_.isNew = c.isNew;
    document_.checkedOut = c.checkedOut;
    document_.byMe = c.byMe;
    document_.wasByMe = c.wasByMe;
    std::filesystem::remove_all(document_.cacheDir);
    RefPtr<TDocumentFiles> files = Loaded({{"f.txt", 0}});
    TDocumentFile* f = files->Get(0);
    if (c.copyMs) {
      std::filesystem::create_directories(document_.cacheDir);
      { std::ofstream(f->Path()) << "copy"; }
      SetPathLastWriteTimeUTC(f->Path(), UnixMsToDateTime(c.copyMs));
      SetPathReadOnly(f->Path(), c.readOnly);
    }
    EXPECT_EQ(f->IsModified(), c.modified) << c.name;
    EXPECT_EQ(f->IsChanged(), c.changed) << c.name;
    EXPECT_EQ(f->IsChangedLocally(), c.changedLocally) << c.name;
    EXPECT_EQ(files->IsChanged(), c.changed) << c.name;
    EXPECT_EQ(files->HasChanges(), c.changed) << c.name;
    if (c.copyMs) SetPathReadOnly(f->Path(), false);
  }

  // SetChanged stamps the copy of a document checked out by the user.
  document_ = FakeDocument{};
  document_.cacheDir = dir_.path() + "/doc/";
  document_.checkedOut = document_.byMe = true;
  RefPtr<TDocumentFiles> files = Loaded({{"g.txt", 0}});
  TDocumentFile* g = files->Get(0);
  std::filesystem::create_directories(document_.cacheDir);
  { std::ofstream(g->Path()) << "copy"; }
  SetPathLastWriteTimeUTC(g->Path(), UnixMsToDateTime(kRowLwtMs));
  SetPathReadOnly(g->Path(), true);
  g->SetChanged(true);
  EXPECT_FALSE(g->PathIsReadOnly());
  EXPECT_TRUE(g->IsChanged());
  g->SetChanged(false);
  EXPECT_EQ(DateTimeToUnixMs(g->PathLastWriteTime()), kRowLwtMs);
  EXPECT_FALSE(g->IsChanged());
  // Not for a document the user has not checked out.
  document_.checkedOut = false;
  g->SetChanged(true);
  EXPECT_EQ(DateTimeToUnixMs(g->PathLastWriteTime()), kRowLwtMs);
}

TEST_F(FilesModel, FlagsAndRights) {
  RefPtr<TDocumentFiles> files = Loaded({{"dir", 1}, {"f.txt", 0}});
  TDocumentFile* folder = files->GetByName("dir", false);
  TDocumentFile* file = files->GetByName("f.txt", false);
  try {
    folder->SetIsCompressed(true);
    FAIL() << "no error";
  } catch (const EClientError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot compress a Folder!");
    EXPECT_EQ(error.Method(), "Set Compressed");
  }
  EXPECT_THROW(folder->SetIsEncrypted(true), EClientError);
  file->SetIsCompressed(true);
  file->SetIsEncrypted(true);
  EXPECT_EQ(file->GetFlags().Bits(), 6u);
  EXPECT_EQ(file->Status(), usUnmodified);  // flags are not an edit

  // Without the right "fa" there is no file list and no version list.
  document_.rights.clear();
  EXPECT_EQ(TDocumentFiles::ForDocument(nullptr, &document_), nullptr);
  EXPECT_EQ(file->Versions(), nullptr);
  EXPECT_FALSE(file->HasVersions());
}

TEST_F(FilesModel, KeptEntriesOutliveTheirFolderAndDocumentWithoutReachingThem) {
  auto document = std::make_unique<FakeDocument>();
  document->cacheDir = dir_.path() + "/kept/";
  RefPtr<TDocumentFiles> files(
      New<TDocumentFiles>(nullptr, TDocumentFilesOwner{document.get()}, nullptr));
  files->Load(Rows({{"a/b.txt", 0}, {"c.txt", 0}}).get());
  files->BuildFolderStructure();
  RefPtr<TDocumentFile> top(files->GetByName("c.txt", false));
  RefPtr<TDocumentFile> child(files->GetByName("a/b.txt", true));
  ASSERT_TRUE(top && child);
  ASSERT_NE(child->Parent(), nullptr);

  // Read again: the entries the list let go still belong to the document,
  // the folder is gone and the child no longer points at it.
  files->Clear();
  EXPECT_EQ(top->Path(), dir_.path() + "/kept/c.txt");
  EXPECT_EQ(child->Parent(), nullptr);
  EXPECT_EQ(child->Path(), dir_.path() + "/kept/a/b.txt");

  // The document goes before the list and the entries: none of them
  // reaches it any more (the sanitizer build checks that).
  document.reset();
  for (TDocumentFile* entry : {top.get(), child.get()}) {
    EXPECT_EQ(entry->OwnerDocument(), nullptr);
    EXPECT_EQ(entry->Path(), "");
    EXPECT_FALSE(entry->IsDocumentNew());
    EXPECT_FALSE(entry->IsVersionOwned());
  }
  files->Load(Rows({{"d.txt", 0}}).get());
  EXPECT_EQ(files->Get(0)->Path(), "");
}

}  // namespace
}  // namespace orv::test
