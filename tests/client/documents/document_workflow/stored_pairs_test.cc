// Documents another program stored with a file whose name is the folder of
// other names ("g" beside "g/s.txt", "a/" beside "a//x.txt", "." beside
// "./b.txt"; seeded in the workflow seed): the names below keep their
// copies and their edits, the file gets no copy (its place is their
// folder) and says so naming both, nothing sends one entry's bytes as
// another's, export and import refuse such a pair naming both, and a
// rename of the file sorts it out. Two stored files of one name are kept
// alike. Every file's stored bytes are read back from a second session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/documents/document_workflow/workflow_support.h"
#include "client/documents/nested_copies.h"
#include "common/file_utils.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using testing::AnyOf;
using testing::HasSubstr;

// The seeded documents, each with the same files.
constexpr const char* kReadDocument = "00000000000000000000000000000A01";
constexpr const char* kEditedDocument = "00000000000000000000000000000A02";
// A document stored with "dup.txt" twice and "plain.txt".
constexpr const char* kTwiceDocument = "00000000000000000000000000000A03";
// A document stored with a file of the empty name, "plain.txt" and "f/x.txt".
constexpr const char* kEmptyNameDocument = "00000000000000000000000000000A04";
// The same files in a document of its own.
constexpr const char* kEmptyNameBesideDeletedDocument = "00000000000000000000000000000A05";

// The files whose names are folders of others, each with the first name
// below it, and what the seed stores for every name.
const std::map<std::string, std::string>& Outer() {
  static const std::map<std::string, std::string> outer{
      {"a/", "a//x.txt"}, {"g", "g/s.txt"}, {".", "./b.txt"}};
  return outer;
}
const std::map<std::string, std::string>& Seeded() {
  static const std::map<std::string, std::string> seeded{
      {"a/", "slash\n"},   {"a//x.txt", "double slash x\n"}, {"g", "g file\n"},
      {"g/s.txt", "g s\n"}, {"g/sub/t.txt", "g sub t\n"},    {".", "dot\n"},
      {"./b.txt", "dot b\n"}, {"plain.txt", "plain\n"}};
  return seeded;
}

// The names the files take to sort the pairs out.
const std::map<std::string, std::string>& Renamed() {
  static const std::map<std::string, std::string> renamed{
      {"a/", "slash.txt"}, {"g", "g.txt"}, {".", "dot.txt"}};
  return renamed;
}

class StoredPairsTest : public WorkflowTest {
 protected:
  // What a second session reads of every file: its copy, and for a file
  // whose place holds other names the bytes the server keeps, fetched as
  // stored (the seed's files are neither zipped nor enciphered).
  std::map<std::string, std::string> ReadBack(const std::string& id) {
    RefPtr<TDataRecord> doc = Read(*ann_, id);
    std::map<std::string, std::string> bytes;
    for (TDocumentFile* file : doc->Files()->AllFiles()) {
      if (file->GetIsFolder()) continue;
      if (EntryBelowFile(*file) == nullptr) {
        file->Retrieve();
        bytes[file->GetName()] = ReadText(file->Path());
        continue;
      }
      const std::string target = scratch_.path() + "/raw" + std::to_string(++count_);
      file->RetrieveRaw(target);
      bytes[file->GetName()] = ReadText(target);
    }
    return bytes;
  }
  // Every file's name and content, sorted: names may repeat. Files sharing
  // a place are fetched as stored (the seed's are neither zipped nor
  // enciphered).
  std::vector<std::pair<std::string, std::string>> StoredBytes(const std::string& id) {
    RefPtr<TDataRecord> doc = Read(*ann_, id);
    std::vector<std::pair<std::string, std::string>> bytes;
    for (TDocumentFile* file : doc->Files()->AllFiles()) {
      if (file->GetIsFolder()) continue;
      if (EntrySharingPlace(*file) == nullptr) {
        file->Retrieve();
        bytes.emplace_back(file->GetName(), ReadText(file->Path()));
        continue;
      }
      const std::string target = scratch_.path() + "/raw" + std::to_string(++count_);
      file->RetrieveRaw(target);
      bytes.emplace_back(file->GetName(), ReadText(target));
    }
    std::sort(bytes.begin(), bytes.end());
    return bytes;
  }
  static std::vector<TDocumentFile*> Named(TDataRecord& doc, const std::string& name) {
    std::vector<TDocumentFile*> named;
    for (TDocumentFile* file : doc.Files()->AllFiles())
      if (file->GetName() == name) named.push_back(file);
    return named;
  }
  // Retrieves every file, in the list's order or the reverse: the text of
  // each copy, or the error its retrieve raised.
  static std::map<std::string, std::string> Retrieved(TDataRecord& doc, bool reverse) {
    std::vector<TDocumentFile*> all = doc.Files()->AllFiles();
    if (reverse) std::reverse(all.begin(), all.end());
    std::map<std::string, std::string> read;
    for (TDocumentFile* file : all) {
      if (file->GetIsFolder()) continue;
      const Raised raised = RaisedBy([&] { file->Retrieve(); });
      read[file->GetName()] =
          raised.text == "(nothing raised)" ? ReadText(file->Path()) : "ERROR " + raised.text;
    }
    return read;
  }
  static void Edit(TDocumentFile& file, const std::string& text) {
    file.Retrieve();
    WriteText(file.Path(), text);
    SetPathLastWriteTimeUTC(file.Path(), NowUTC());
  }
  static void ExpectRefusedNamingBoth(const std::map<std::string, std::string>& read) {
    for (const auto& [outer, inner] : Outer())
      EXPECT_THAT(read.at(outer), HasSubstr("\"" + outer + "\" and \"" + inner + "\" would share"));
  }
};

TEST_F(StoredPairsTest, EachNameBelowAFileReadsItsOwnBytesAndTheFileNamesBoth) {
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse order" : "list order");
    RefPtr<TDataRecord> doc = Read(reverse ? *demo_ : *ann_, kReadDocument);
    const std::map<std::string, std::string> read = Retrieved(*doc, reverse);
    ExpectRefusedNamingBoth(read);
    for (const auto& [name, text] : Seeded())
      if (!Outer().contains(name)) {
        EXPECT_EQ(read.at(name), text) << name;
      }
    // The names below a file stay in the list above it.
    EXPECT_EQ(doc->Files()->GetByName("g", false)->Files()->Count(), 0);
  }
  EXPECT_EQ(ReadBack(kReadDocument), Seeded());
}

TEST_F(StoredPairsTest, APairIsSavedWithoutMixingBytesAndARenameSortsItOut) {
  RefPtr<TDataRecord> doc = Read(*demo_, kEditedDocument);

  // Export and import refuse the pair, naming both; nothing changes.
  const std::string folder = scratch_.path() + "/export";
  Raised raised = RaisedBy([&] { doc->ExportData(folder, dreoExportFiles); });
  EXPECT_THAT(raised.text, AnyOf(HasSubstr("\"a/\" and \"a//x.txt\" would share"),
                                HasSubstr("\"g\" and \"g/s.txt\" would share"),
                                HasSubstr("\".\" and \"./b.txt\" would share")));
  EXPECT_FALSE(fs::exists(folder)) << "a refused export writes nothing";
  WriteText(folder + "/files.json",
            R"([{"name":"g","hash":"","size":0,"folder":false,"encrypted":false,)"
            R"("compressed":false},{"name":"g/s.txt","hash":"","size":0,"folder":false,)"
            R"("encrypted":false,"compressed":false}])");
  WriteText(folder + "/files/g/s.txt", "s\n");
  RefPtr<TDataRecord> target = NewDocument("Import target");
  raised = RaisedBy([&] { target->Files()->ImportData(folder); });
  EXPECT_THAT(raised.text, HasSubstr("\"g\" and \"g/s.txt\" would share"));
  ASSERT_NE(target->Files()->GetByName("a.txt", false), nullptr);
  EXPECT_EQ(target->Files()->AllFiles().size(), 1u);

  // Edits of the names below the files reach the server; the files' places
  // are those names' folders, newer than the files, never sent as theirs.
  doc->CheckOut();
  std::map<std::string, std::string> expected = Seeded();
  for (const auto& [outer, inner] : Outer()) {
    TDocumentFile* file = doc->Files()->GetByName(inner, true);
    ASSERT_NE(file, nullptr) << inner;
    Edit(*file, "edited " + inner + "\n");
    expected[inner] = "edited " + inner + "\n";
    TDocumentFile* holder = doc->Files()->GetByName(outer, true);
    EXPECT_TRUE(fs::is_directory(holder->Path())) << outer;
    EXPECT_FALSE(holder->IsModified()) << outer;
  }
  doc->Save();
  doc->CheckIn(-1, -1, "edited below");
  EXPECT_EQ(ReadBack(kEditedDocument), expected);

  // A rename of each file takes none of the names below along and moves
  // none of their copies; the file then has a copy of its own.
  doc = Read(*demo_, kEditedDocument);
  doc->CheckOut();
  for (const auto& [outer, inner] : Outer()) {
    TDocumentFile* holder = doc->Files()->GetByName(outer, true);
    holder->SetName(Renamed().at(outer));
    TDocumentFile* file = doc->Files()->GetByName(inner, true);
    ASSERT_NE(file, nullptr) << inner;
    EXPECT_EQ(ReadText(file->Path()), "edited " + inner + "\n") << inner;
    Edit(*holder, "edited " + outer + "\n");
    expected.erase(outer);
    expected[holder->GetName()] = "edited " + outer + "\n";
  }
  doc->Save();
  doc->CheckIn(-1, -1, "renamed");
  EXPECT_EQ(ReadBack(kEditedDocument), expected);
  EXPECT_EQ(Retrieved(*Read(*demo_, kEditedDocument), true), expected);

  // Without the pairs the export's round trip is whole.
  const std::string again = scratch_.path() + "/again";
  Read(*demo_, kEditedDocument)->ExportData(again, dreoExportFiles);
  RefPtr<TDataRecord> copy = demo_->New<TDataRecord>(Docs(*demo_));
  copy->ImportData(again, false, false);
  copy->Save();
  EXPECT_EQ(Retrieved(*Read(*ann_, copy->GetID()), false), expected);
}

// Two stored files of one name: neither gets a copy, in either order of
// retrieving, and nothing at their place is sent as either's content;
// export refuses them naming both. A rename of one sorts it out: each then
// reads, edits, saves and exports its own bytes.
TEST_F(StoredPairsTest, TwoFilesOfOneNameGetNoCopyUntilOneIsRenamed) {
  using Stored = std::vector<std::pair<std::string, std::string>>;
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse order" : "list order");
    RefPtr<TDataRecord> doc = Read(reverse ? *demo_ : *ann_, kTwiceDocument);
    std::vector<TDocumentFile*> twice = Named(*doc, "dup.txt");
    ASSERT_EQ(twice.size(), 2u);
    if (reverse) std::reverse(twice.begin(), twice.end());
    for (TDocumentFile* file : twice)
      EXPECT_THAT(RaisedBy([&] { file->Retrieve(); }).text,
                  HasSubstr("\"dup.txt\" and \"dup.txt\" would share"));
    TDocumentFile* plain = doc->Files()->GetByName("plain.txt", false);
    plain->Retrieve();
    EXPECT_EQ(ReadText(plain->Path()), "plain\n");
  }
  const Stored seeded{{"dup.txt", "first dup\n"}, {"dup.txt", "second dup\n"},
                      {"plain.txt", "plain\n"}};
  EXPECT_EQ(StoredBytes(kTwiceDocument), seeded);

  RefPtr<TDataRecord> doc = Read(*demo_, kTwiceDocument);
  EXPECT_THAT(RaisedBy([&] { doc->ExportData(scratch_.path() + "/twice", dreoExportFiles); }).text,
              HasSubstr("\"dup.txt\" and \"dup.txt\" would share"));
  // Bytes put at the place the name would have are neither file's edit.
  doc->CheckOut();
  std::vector<TDocumentFile*> twice = Named(*doc, "dup.txt");
  WriteText(twice[0]->Path(), "at the place\n");
  SetPathLastWriteTimeUTC(twice[0]->Path(), NowUTC());
  for (TDocumentFile* file : twice) EXPECT_FALSE(file->IsModified());
  doc->Save();
  doc->CheckIn(-1, -1, "nothing of the twice stored");
  EXPECT_EQ(StoredBytes(kTwiceDocument), seeded);
  // Whoever put them there takes them away again.
  fs::remove(twice[0]->Path());

  // The file holding the second bytes takes a name of its own.
  doc = Read(*demo_, kTwiceDocument);
  doc->CheckOut();
  twice = Named(*doc, "dup.txt");
  const std::string raw = scratch_.path() + "/which";
  twice[1]->RetrieveRaw(raw);
  TDocumentFile* second = ReadText(raw) == "second dup\n" ? twice[1] : twice[0];
  TDocumentFile* first = second == twice[1] ? twice[0] : twice[1];
  second->SetName("dup2.txt");
  first->Retrieve();
  second->Retrieve();
  EXPECT_EQ(ReadText(first->Path()), "first dup\n");
  EXPECT_EQ(ReadText(second->Path()), "second dup\n");
  Edit(*first, "first edited\n");
  Edit(*second, "second edited\n");
  doc->Save();
  doc->CheckIn(-1, -1, "one renamed");
  const Stored renamed{{"dup.txt", "first edited\n"}, {"dup2.txt", "second edited\n"},
                       {"plain.txt", "plain\n"}};
  EXPECT_EQ(StoredBytes(kTwiceDocument), renamed);
  const std::string folder = scratch_.path() + "/renamed";
  Read(*demo_, kTwiceDocument)->ExportData(folder, dreoExportFiles);
  EXPECT_EQ(ReadText(folder + "/files/dup.txt"), "first edited\n");
  EXPECT_EQ(ReadText(folder + "/files/dup2.txt"), "second edited\n");
}

// A file of the empty name lies at the document's folder, which holds the
// other files' copies: its retrieve, replace and export are refused naming
// another file, nothing removes or replaces that folder, the others' edits are
// saved, and a rename gives it a copy of its own.
TEST_F(StoredPairsTest, AFileOfTheEmptyNameNeverTakesTheDocumentsFolder) {
  RefPtr<TDataRecord> doc = Read(*demo_, kEmptyNameDocument);
  doc->CheckOut();
  TDocumentFile* empty = Named(*doc, "").at(0);
  ASSERT_FALSE(empty->GetIsFolder());
  Edit(*doc->Files()->GetByName("plain.txt", true), "plain edited\n");
  Edit(*doc->Files()->GetByName("f/x.txt", true), "fx edited\n");
  const std::string source = scratch_.path() + "/replacement";
  WriteText(source, "replacement\n");
  const std::string exported = scratch_.path() + "/exported";
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { empty->Retrieve(); }, [&] { empty->ReplaceFile(source); },
           [&] { doc->Files()->ExportData(exported); }})
    EXPECT_THAT(RaisedBy(call).text, HasSubstr("\"\" and \""));
  EXPECT_FALSE(empty->IsModifiedLocally());
  doc->Save();
  EXPECT_EQ(ReadText(doc->Files()->GetByName("plain.txt", true)->Path()), "plain edited\n");
  EXPECT_EQ(ReadText(doc->Files()->GetByName("f/x.txt", true)->Path()), "fx edited\n");
  empty->SetName("empty.txt");
  empty->Retrieve();
  EXPECT_EQ(ReadText(empty->Path()), "empty name\n");
  doc->Save();
  doc->CheckIn(-1, -1, "renamed");
  using Stored = std::vector<std::pair<std::string, std::string>>;
  const Stored stored{
      {"empty.txt", "empty name\n"}, {"f/x.txt", "fx edited\n"}, {"plain.txt", "plain edited\n"}};
  EXPECT_EQ(StoredBytes(kEmptyNameDocument), stored);
}

// The copies of deleted files stay in the document's folder until the save
// that reports their delete: a file of the empty name there takes none of
// their bytes, shows no change, and the save stores it as it was.
TEST_F(StoredPairsTest, AFileOfTheEmptyNameTakesNoDeletedFilesBytes) {
  RefPtr<TDataRecord> doc = Read(*demo_, kEmptyNameBesideDeletedDocument);
  doc->CheckOut();
  TDocumentFile* empty = Named(*doc, "").at(0);
  Edit(*doc->Files()->GetByName("plain.txt", true), "plain edited\n");
  Edit(*doc->Files()->GetByName("f/x.txt", true), "fx edited\n");
  for (TDocumentFile* file : doc->Files()->AllFiles())
    if (!file->GetName().empty()) file->Delete();
  EXPECT_FALSE(empty->IsModified());
  EXPECT_FALSE(empty->IsModifiedLocally());
  EXPECT_THAT(RaisedBy([&] { empty->Retrieve(); }).text, HasSubstr("\"\" and \""));
  const std::string source = scratch_.path() + "/replacement";
  WriteText(source, "replacement\n");
  EXPECT_THAT(RaisedBy([&] { empty->ReplaceFile(source); }).text, HasSubstr("\"\" and \""));
  doc->Save();
  EXPECT_FALSE(empty->IsModified());
  EXPECT_THAT(RaisedBy([&] { empty->ReplaceFile(source); }).text,
              HasSubstr("Cannot replace the content of the file with the empty name"));
  doc->CheckIn(-1, -1, "deleted the others");

  RefPtr<TDataRecord> read = Read(*ann_, kEmptyNameBesideDeletedDocument);
  std::vector<std::string> names;
  for (TDocumentFile* file : read->Files()->AllFiles()) names.push_back(file->GetName());
  EXPECT_EQ(names, std::vector<std::string>{""});
  const std::string target = scratch_.path() + "/raw";
  Named(*read, "").at(0)->RetrieveRaw(target);
  EXPECT_EQ(ReadText(target), "empty name\n");
}

}  // namespace
}  // namespace orv::test
