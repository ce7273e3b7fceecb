/*
 * Builds a document with three versions and gives tests the steps to edit, find and read its
 * files. New content goes to a local file first and is added by its path, while edits to stored
 * files overwrite the retrieved working copy.
 */
#include "client/documents/document_versions/versions_support.h"

#include <gtest/gtest.h>

#include "common/file_utils.h"
#include "rtl/date_time.h"

namespace orv::test {

RefPtr<TDataRecord> VersionsTest::WithHistory() {
  RefPtr<TDataRecord> doc = NewDocument("With history", "a1\n");
  doc->Files()->Add("docs/b.txt", LocalFile("b.txt", "b1\n"));
  doc->Save();
  doc = CheckInChanged(Read(*demo_, doc->GetID()), -1, -1, "second", [&](TDocumentFiles& files) {
    Change(*files.GetByName("a.txt", true), "a2\n");
    files.GetByName("docs/b.txt", true)->Delete();
    files.Add("c.txt", LocalFile("c.txt", "c1\n"));
  });
  // The explicit 2, 0 starts a new major version; the -1, -1 above took the next minor, 1.0 to
  // 1.1.
  return CheckInChanged(doc, 2, 0, "third", [&](TDocumentFiles& files) {
    Change(*files.GetByName("a.txt", true), "a3\n");
  });
}

// Both failures are non-fatal, so the test runs on and the caller must check for null.
RefPtr<TDataRecordVersion> VersionsTest::VersionOf(TDataRecord& document, std::int32_t major,
                                            std::int32_t minor) {
  TDataRecordVersions* versions = document.Versions();
  if (versions == nullptr) {
    ADD_FAILURE() << "no version list";
    return nullptr;
  }
  for (std::int32_t i = 0; i < versions->Count(); ++i) {
    TDataRecordVersion* version = versions->Get(i);
    if (version->VersionMajor() == major && version->VersionMinor() == minor)
      return RefPtr<TDataRecordVersion>(version);
  }
  ADD_FAILURE() << "no version " << major << "." << minor;
  return nullptr;
}

void VersionsTest::Change(TDocumentFile& file, const std::string& content) {
  file.Retrieve();
  WriteText(file.Path(), content);
  SetPathLastWriteTimeUTC(file.Path(), NowUTC());
}

std::string VersionsTest::LocalFile(const std::string& name, const std::string& content) {
  // The path depends on the name alone, so calls with the same name share one file.
  const std::string path = root_.path() + "/local/" + name;
  WriteText(path, content);
  return path;
}

std::string VersionsTest::ContentOf(TDocumentFiles& files, const std::string& name) {
  TDocumentFile* file = files.GetByName(name, true);
  // A missing entry yields text such as "(no c.txt)", so a comparison fails readably instead of
  // dereferencing null.
  if (file == nullptr) return "(no " + name + ")";
  file->Retrieve();
  return ReadText(file->Path());
}

}  // namespace orv::test
