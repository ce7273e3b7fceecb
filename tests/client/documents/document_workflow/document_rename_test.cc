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

}  // namespace
}  // namespace orv::test
