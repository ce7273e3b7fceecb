// A document's version list against the stand-in: what a new document's
// list sends, the versions two check-ins leave with their numbers and
// comments, their folders, their read-only state, the version class turned
// into a document class, and the files of a version with their old content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "client/documents/document_versions/versions_support.h"
#include "client/records/script_conversions.h"
#include "common/environment.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

using testing::ElementsAre;

class VersionListTest : public VersionsTest {};

TEST_F(VersionListTest, ANewDocumentsListSendsNothing) {
  RefPtr<TDataRecord> doc = NewDocument("Draft");
  const std::size_t before = Sent();
  TDataRecordVersions* versions = doc->Versions();
  ASSERT_NE(versions, nullptr);
  EXPECT_TRUE(doc->VersionsCreated());
  EXPECT_EQ(versions->Count(), 0);
  EXPECT_FALSE(versions->IsOpened());
  EXPECT_EQ(Sent(), before);
  EXPECT_EQ(versions->Document(), doc.get());
  // The version class now lays its records out as documents.
  TDataClass* versionClass = demo_->GetDataClasses()->GetByName("SYS$VERSION");
  ASSERT_NE(versionClass, nullptr);
  EXPECT_TRUE(versionClass->IsDocumentClass());
  EXPECT_FALSE(versionClass->IsModified()) << "marked without tracking";
  // A version has no versions of its own; a plain record none at all.
  EXPECT_EQ(Read(*demo_, StoredAt(1, 1)->GetID())->Versions()->Get(0)->Versions(), nullptr);
}

TEST_F(VersionListTest, CheckInsLeaveVersionsWithTheirNumbersAndComments) {
  RefPtr<TDataRecord> doc = NewDocument("Numbered");
  doc->Save();
  doc = Read(*demo_, doc->GetID());
  doc->CheckOut();
  doc->CheckIn(-1, -1, "one");
  doc->CheckOut();
  doc->CheckIn(3, 0, "two");

  RefPtr<TDataRecord> stored = Read(*demo_, doc->GetID());
  const std::size_t before = Sent();
  TDataRecordVersions* versions = stored->Versions();
  EXPECT_THAT(PathsSince(before), ElementsAre("/document/versions"));
  ASSERT_TRUE(versions->IsOpened());
  std::vector<std::tuple<std::int32_t, std::int32_t, std::string>> seen;
  for (std::int32_t i = 0; i < versions->Count(); ++i) {
    TDataRecordVersion* version = versions->Get(i);
    seen.emplace_back(version->VersionMajor(), version->VersionMinor(),
                      version->VersionComment());
    EXPECT_EQ(version->Document(), stored.get());
    EXPECT_EQ(V2Str(version->GetValueByName("ID")), stored->GetID());
    EXPECT_GT(version->VersionCompletitionDate(), 0.0);
  }
  std::sort(seen.begin(), seen.end());
  // The save made the first version; each check-in one more.
  EXPECT_THAT(seen, ElementsAre(std::make_tuple(1, 0, ""), std::make_tuple(1, 1, "one"),
                                std::make_tuple(3, 0, "two")));
  EXPECT_EQ(VersionOf(*stored, 3, 0)->VersionID(), stored->VersionID());

  // Asked again, the list is the same and reads nothing.
  const std::size_t again = Sent();
  EXPECT_EQ(stored->Versions(), versions);
  EXPECT_EQ(Sent(), again);

  // A check-out and an undo read the opened list again.
  stored->CheckOut();
  stored->UndoCheckOut();
  const std::vector<std::string> paths = PathsSince(again);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/document/versions"), 2);
  EXPECT_EQ(versions->Count(), 3);
}

TEST_F(VersionListTest, VersionFoldersLieBelowTheTemporaryFolder) {
  RefPtr<TDataRecord> doc = Read(*demo_, StoredAt(1, 1)->GetID());
  TDataRecordVersions* versions = doc->Versions();
  const std::string expected = Environment().TemporaryDir() + doc->GetID() + "/";
  EXPECT_EQ(versions->CacheDir(), expected);
  RefPtr<TDataRecordVersion> version = VersionOf(*doc, 1, 1);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->CacheDir(), expected + "VER1.1/");
}

TEST_F(VersionListTest, VersionsAreReadOnlyAndSendNothing) {
  RefPtr<TDataRecord> doc = Read(*demo_, StoredAt(1, 1)->GetID());
  TDataRecordVersions* versions = doc->Versions();
  const std::int32_t count = versions->Count();
  TDataRecordVersion* version = versions->Get(0);
  const std::size_t before = Sent();
  EXPECT_THROW(version->Edit(), EAbort);
  EXPECT_THROW(version->Delete(), EAbort);
  EXPECT_THROW(versions->Add(), EAbort);
  EXPECT_THROW(versions->Delete(0), EAbort);
  EXPECT_EQ(Sent(), before);
  EXPECT_EQ(versions->Count(), count);
  EXPECT_FALSE(version->IsEditing());
  EXPECT_FALSE(version->IsModified());
}

TEST_F(VersionListTest, TheFilesOfAVersionHoldTheirOldContent) {
  RefPtr<TDataRecord> doc = WithHistory();
  const std::size_t before = Sent();
  RefPtr<TDataRecordVersion> first = VersionOf(*doc, 1, 0);
  ASSERT_NE(first, nullptr);
  TDocumentFiles* files = first->Files();
  ASSERT_NE(files, nullptr);
  EXPECT_TRUE(files->ReadOnly());
  EXPECT_EQ(ContentOf(*files, "a.txt"), "a1\n");
  EXPECT_EQ(ContentOf(*files, "docs/b.txt"), "b1\n");
  EXPECT_EQ(files->GetByName("c.txt", true), nullptr);
  // The files come from the document's class and the version's ID.
  const std::vector<LoggedRequest> reads = RequestsTo(WorkflowServer(), "/document/files");
  ASSERT_FALSE(reads.empty());
  EXPECT_THAT(PathsSince(before), testing::Contains("/document/file"));
  // Under the version's folder.
  TDocumentFile* a = files->GetByName("a.txt", true);
  EXPECT_EQ(a->Path().rfind(Environment().TemporaryDir(), 0), 0u) << a->Path();

  RefPtr<TDataRecordVersion> second = VersionOf(*doc, 1, 1);
  EXPECT_EQ(ContentOf(*second->Files(), "a.txt"), "a2\n");
  EXPECT_EQ(ContentOf(*second->Files(), "c.txt"), "c1\n");
  EXPECT_EQ(second->Files()->GetByName("docs/b.txt", true), nullptr);
  EXPECT_EQ(ContentOf(*doc->Files(), "a.txt"), "a3\n");

  // A version's entries refuse changes silently.
  EXPECT_THROW(a->Edit(), EAbort);
  EXPECT_THROW(files->Add(), EAbort);
}

TEST_F(VersionListTest, PackingAVersionRemovesThatVersionAlone) {
  RefPtr<TDataRecord> doc = WithHistory();
  std::unique_ptr<TSession> root = LogInFacade(WorkflowServer(), "root", "root-secret");
  RefPtr<TDataRecord> rootsView = Read(*root, doc->GetID());
  RefPtr<TDataRecordVersion> middle = VersionOf(*rootsView, 1, 1);
  ASSERT_NE(middle, nullptr);
  rootsView->Pack({middle.get()});
  EXPECT_EQ(WorkflowServer().Last().outcome, "ok");

  // Read back by another session: the first and the current version remain.
  RefPtr<TDataRecord> stored = Read(*demo_, doc->GetID());
  std::vector<std::pair<std::int32_t, std::int32_t>> left;
  TDataRecordVersions* versions = stored->Versions();
  for (std::int32_t i = 0; i < versions->Count(); ++i)
    left.emplace_back(versions->Get(i)->VersionMajor(), versions->Get(i)->VersionMinor());
  std::sort(left.begin(), left.end());
  EXPECT_THAT(left, ElementsAre(std::make_pair(1, 0), std::make_pair(2, 0)));
  EXPECT_EQ(ContentOf(*VersionOf(*stored, 1, 0)->Files(), "a.txt"), "a1\n");
}

TEST_F(VersionListTest, TheDocumentOfAFile) {
  RefPtr<TDataRecord> doc = WithHistory();
  RefPtr<TDataRecordVersion> first = VersionOf(*doc, 1, 0);
  ASSERT_NE(first, nullptr);
  TDocumentFile* inFolder = first->Files()->GetByName("docs/b.txt", true);
  ASSERT_NE(inFolder, nullptr);
  ASSERT_NE(inFolder->Parent(), nullptr);
  // A file in a folder of a version belongs to the version's document.
  EXPECT_EQ(TDocumentFileHelper::Document(*inFolder), doc.get());
  EXPECT_EQ(TDocumentFileHelper::Container(*inFolder), inFolder->Parent());
  TDocumentFile* top = doc->Files()->GetByName("a.txt", false);
  EXPECT_EQ(TDocumentFileHelper::Document(*top), doc.get());
  EXPECT_EQ(TDocumentFileHelper::Container(*top), static_cast<Tv8Object*>(doc.get()));
  EXPECT_EQ(TDocumentFileHelper::Container(*first->Files()->GetByName("a.txt", false)),
            static_cast<Tv8Object*>(first.get()));
  // A file's history: its entries' document is the file's.
  TDocumentFiles* history = top->Versions();
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(history->Count(), 3);
  EXPECT_EQ(TDocumentFileHelper::Document(*history->Get(0)), doc.get());
  // A free file has neither.
  RefPtr<TDocumentFile> free = New<TDocumentFile>(demo_.get(), nullptr, TDocumentFilesOwner{},
                                                  nullptr);
  EXPECT_EQ(TDocumentFileHelper::Document(*free), nullptr);
  EXPECT_EQ(TDocumentFileHelper::Container(*free), nullptr);
  EXPECT_FALSE(TDocumentFileHelper::IsLatestVersion(*free));

  // Latest: the current files are, an old version's are not; after a
  // check-in of the current list the entries read again are.
  EXPECT_TRUE(TDocumentFileHelper::IsLatestVersion(*top));
  EXPECT_FALSE(TDocumentFileHelper::IsLatestVersion(*first->Files()->GetByName("a.txt", false)));
  EXPECT_TRUE(TDocumentFileHelper::IsLatestVersion(
      *VersionOf(*doc, 2, 0)->Files()->GetByName("a.txt", false)));
  RefPtr<TDataRecord> next = CheckInChanged(doc, -1, -1, "", [](TDocumentFiles& files) {
    Change(*files.GetByName("a.txt", false), "a4\n");
  });
  EXPECT_FALSE(TDocumentFileHelper::IsLatestVersion(*top)) << "the list read before";
  EXPECT_TRUE(TDocumentFileHelper::IsLatestVersion(*next->Files()->GetByName("a.txt", false)));
}

}  // namespace
}  // namespace orv::test
