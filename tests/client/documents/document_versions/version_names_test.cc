// Names alike on disk through versions against the stand-in: reverting a
// document to a version brings each name its own bytes back, the copies of
// a version's entries never meet, and a folder's history entries list the
// folder's files of their version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "client/documents/document_versions/versions_support.h"

namespace orv::test {
namespace {

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = {
      "c:d.txt",  "c_d.txt",    "c?d.txt", "   ",          "/x.txt",   "x.txt",
      "a//x.txt", "a/ /x.txt",  "a/x.txt", "v1.2/y.txt",   "b\\s.txt", "b_s.txt",
      std::string("t\x01") + "b.txt", "t_b.txt", std::string("c_d~") + "0123456789abcdef.txt"};
  return names;
}

using VersionNamesTest = VersionsTest;

TEST_F(VersionNamesTest, ARevertBringsEachNameItsOwnBytesBack) {
  RefPtr<TDataRecord> doc = NewDocument("Revert names", "a1\n");
  for (const std::string& name : Names()) doc->Files()->Add(name, LocalFile("s", "v1 " + name));
  doc->Save();
  doc = CheckInChanged(Read(*demo_, doc->GetID()), 2, 0, "edited", [&](TDocumentFiles& files) {
    for (const std::string& name : Names()) Change(*files.GetByName(name, true), "v2 " + name);
  });

  // The copies of the version's entries are apart too.
  RefPtr<TDataRecordVersion> first = VersionOf(*doc, 1, 0);
  ASSERT_NE(first, nullptr);
  std::set<std::string> paths;
  for (TDocumentFile* file : first->Files()->AllFiles()) {
    if (file->GetIsFolder()) continue;
    EXPECT_TRUE(paths.insert(file->Path()).second) << file->GetName();
    EXPECT_EQ(ContentOf(*first->Files(), file->GetName()),
              file->GetName() == "a.txt" ? "a1\n" : "v1 " + file->GetName());
  }

  doc->CheckOut();
  doc->Files()->RevertToThisVersion(first->Files());
  if (doc->IsModified()) doc->Save();
  doc->CheckIn(-1, -1, "reverted");

  RefPtr<TDataRecord> stored = Read(*ann_, doc->GetID());
  for (const std::string& name : Names())
    EXPECT_EQ(ContentOf(*stored->Files(), name), "v1 " + name) << name;
}

TEST_F(VersionNamesTest, AFoldersHistoryEntriesListItsFiles) {
  RefPtr<TDataRecord> doc = NewDocument("Folder history");
  TDocumentFile* folder = doc->Files()->Add("docs", "");
  folder->SetIsFolder(true);
  folder->Files()->Add("b.txt", LocalFile("b.txt", "b1\n"));
  doc->Save();
  doc = CheckInChanged(Read(*demo_, doc->GetID()), -1, -1, "second", [&](TDocumentFiles& files) {
    files.GetByName("docs", false)->Files()->Add("c.txt", LocalFile("c.txt", "c1\n"));
    files.GetByName("docs", false)->SetName("docs.v2");
  });
  TDocumentFiles* history = doc->Files()->GetByName("docs.v2", false)->Versions();
  ASSERT_NE(history, nullptr);
  ASSERT_GT(history->Count(), 0);
  std::set<std::int32_t> counts;
  for (std::int32_t i = 0; i < history->Count(); ++i)
    counts.insert(history->Get(i)->Files()->Count());
  EXPECT_THAT(counts, testing::Contains(1));
  EXPECT_THAT(counts, testing::Contains(2));
}

}  // namespace
}  // namespace orv::test
