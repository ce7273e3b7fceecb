// A data record of a document class as the owner of its file list: the
// check-out state and version columns, the list made on first use through
// the session, no list without the right "fa", and the record's change
// state including its files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "client/records/data_records_support.h"
#include "common/environment.h"
#include "common/file_utils.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

// Builds a document record through a fake session and checks what it reports about its check-out
// and its files. The fixture moves the cache root to a scratch folder, and Stored makes a class
// and a one-row list from the status, creator and right string a test passes. Each test logs in
// first, then compares the record's answers, and where requests matter also the log of operations,
// so a needless request fails as surely as a wrong value.
constexpr std::string_view kDocClassID = "00000000000000000000000000A00003";
const std::string kMe = "0000000000000000000000000000AB01";
const std::string kOther = "0000000000000000000000000000AB02";
const std::string kVer = "000000000000000000000000000000E1";
const std::string kWver = "000000000000000000000000000000E2";
// Served as the row's LWT and used again as the base for the edited copy's time, so that copy is
// newer by a known amount.
constexpr std::int64_t kFileLwtMs = 1714979289123;

class DataRecordFiles : public DataRecordsTest {
 protected:
  // saved_ is filled in the initializer list, before the body replaces the root.
  DataRecordFiles() : saved_(Environment().CacheRootDir()) {
    Environment().SetCacheRootDir(root_.path() + "/");
  }
  // The body runs before the members are destroyed, so the old root is back before root_ goes.
  ~DataRecordFiles() override { Environment().SetCacheRootDir(saved_); }

  // A stored document read whole: STATUS, the working version's creator,
  // MAJOR.MINOR 2.3.
  TDataRecord* Stored(std::int32_t status, const std::string& checkedOutBy,
                      const std::string& acl = "alice:Full") {
    doc_ = MakeClass("document.def", kDocClassID, dcfHasFiles | dcfHasFileIntegrity, acl);
    list_ = session_.NewRecords<TDataRecords>(doc_.get());
    // With no creator both WVER and WVERC are empty strings; with one, WVER is kWver.
    list_->Load(Table({"ID", "STATUS", "VER", "VERC", "VERD", "WVER", "WVERC", "WVERD", "MAJOR",
                       "MINOR"},
                      {{std::string("000000000000000000000000000000D1"), status, kVer, Variant(),
                        Variant(), checkedOutBy.empty() ? std::string() : kWver, checkedOutBy,
                        Variant(), 2, 3}})
                    .get());
    // A plain pointer into list_, which the next call of Stored replaces, so don't use an earlier
    // record after that.
    return list_->Get(0);
  }

  static RefPtr<IData> FileRows() {
    return Table({"ID", "NAME", "FLAG", "LWT"}, {{std::string("F1"), std::string("b.txt"), 0,
                                                  Variant(UnixMsToDateTime(kFileLwtMs))}});
  }

  ScratchDir root_;
  std::string saved_;
  RefPtr<TDataClass> doc_;
  RefPtr<TDataRecords> list_;
};

TEST_F(DataRecordFiles, CheckOutStateAndVersionColumns) {
  LogIn("alice");
  struct Case {
    const char* name;
    std::int32_t status;
    std::string by;
    bool byMe, notByMe;
    std::string version;
    std::int32_t minor;
  };
  // Only the user holding the check-out sees the working version: kWver and minor 3 + 1 = 4.
  // Everyone else still gets kVer and 2.3.
  for (const Case& c : std::vector<Case>{
           {"checked in", 0, "", false, false, kVer, 3},
           {"checked out by me", 1, kMe, true, false, kWver, 4},
           {"checked out by another", 1, kOther, false, true, kVer, 3},
       }) {
    TDataRecord* record = Stored(c.status, c.by);
    EXPECT_EQ(record->IsCheckedOut(), c.status == 1) << c.name;
    EXPECT_EQ(record->IsCheckedOutByMe(), c.byMe) << c.name;
    EXPECT_EQ(record->IsCheckedOutNOTByMe(), c.notByMe) << c.name;
    EXPECT_EQ(record->VersionID(), c.version) << c.name;
    EXPECT_EQ(record->VersionMajor(), 2) << c.name;
    EXPECT_EQ(record->VersionMinor(), c.minor) << c.name;
    // An empty creator column reads back as an ID of 32 zeros, not as an empty string.
    EXPECT_EQ(record->CheckedOutUserID(), c.by.empty() ? std::string(32, '0') : c.by) << c.name;
  }
}

TEST_F(DataRecordFiles, TheFileListIsReadOnceAndCountsInTheRecordsChanges) {
  LogIn("alice");
  TDataRecord* record = Stored(1, kMe);
  EXPECT_FALSE(record->FilesCreated());
  // Must be set before Files(), whose first call sends the request.
  fake_->Answer("FilesRead", FileRows());
  TDocumentFiles* files = record->Files();
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(record->Files(), files);
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"FilesRead"});
  // The record is checked out by the user, so the list is asked for the working version, not for
  // kVer.
  EXPECT_NE(fake_->Log()[0].find("\"VER\":\"" + kWver + "\""), std::string::npos);
  EXPECT_NE(fake_->Log()[0].find("\"class\":\"TEST$DOC\""), std::string::npos);
  EXPECT_FALSE(record->IsChanged());

  // An edited working copy makes the record changed.
  TDocumentFile* file = files->GetByName("b.txt", false);
  ASSERT_NE(file, nullptr);
  // rfind from position 0 equals 0 only when the path starts with the cache folder.
  EXPECT_EQ(file->Path().rfind(record->FilesCacheDir(), 0), 0u);
  std::filesystem::create_directories(std::filesystem::path(file->Path()).parent_path());
  { std::ofstream(file->Path()) << "edited"; }
  // Set after the stream has closed, since writing would stamp the file anew; one second past LWT
  // makes the copy count as edited.
  SetPathLastWriteTimeUTC(file->Path(), UnixMsToDateTime(kFileLwtMs + 1000));
  EXPECT_TRUE(record->IsChanged());
  EXPECT_TRUE(record->IsModified());
  EXPECT_TRUE(record->IsFilesChangedLocally());
  // All three change checks were answered without another request.
  EXPECT_EQ(fake_->Operations().size(), 1u);
}

TEST_F(DataRecordFiles, NoFileListWithoutTheFileAccessRight) {
  LogIn("alice");
  // These rights lack "fa", so Files() gives null and, as the empty log shows, asks the server
  // nothing.
  TDataRecord* record = Stored(0, "", "alice:c,w");
  EXPECT_EQ(record->Files(), nullptr);
  EXPECT_FALSE(record->IsChanged());
  EXPECT_TRUE(fake_->Log().empty());
}

TEST_F(DataRecordFiles, ASessionsNewFileBelongsToNothing) {
  RefPtr<TDocumentFile> file = session_.NewFile();
  EXPECT_EQ(file->Records(), nullptr);
  EXPECT_EQ(file->OwnerDocument(), nullptr);
  EXPECT_EQ(file->Parent(), nullptr);
  EXPECT_TRUE(file->IsNew());
  EXPECT_EQ(file->Path(), "");
  EXPECT_EQ(file->Session(), &session_);
  // The entry has its columns even though no list or record holds it.
  EXPECT_GE(file->IndexOfField("ARCHID"), 0);
  file->Retrieve();  // a new entry has nothing to fetch
  EXPECT_TRUE(fake_->Log().empty());
}

}  // namespace
}  // namespace orv::test
