// Documents against the stand-in's file store: uploads with a manifest, file
// lists and retrieval byte for byte, hashes, versions, and the main road's
// runner application.
#include <fstream>
#include <iterator>

#include "common/crypto.h"
#include "common/file_transfer.h"
#include "communication/session_records_support.h"
#include "rtl/string_list.h"

namespace orv {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;

// A file that cannot be opened gives an empty string rather than an error, so a missing file shows
// up in the tests as a content mismatch. Binary mode keeps line ends untranslated, which the byte
// for byte comparisons need.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed by the
// end of the statement and a following call can read the complete file. A failed write is not
// reported here.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives two upper-case digits for each digest byte, high half first. The result is compared as
// text with the hashes the server hands back, so the letter case matters.
std::string Sha256Hex(const std::string& bytes) {
  const std::vector<std::uint8_t> digest =
      GetHashBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::uint8_t byte : digest) {
    // For the byte 0x3C the shift gives 3 and the mask below gives 12, which append "3" and "C".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// 300 kB of varied bytes: above the size that replies keep in memory.
std::string LargeContent() {
  // The length has to stay equal to the 300000 that AddDocument declares for large.bin.
  std::string bytes(300 * 1000, '\0');
  // The fixed start value makes each call return the same bytes, so tests call this again for the
  // expected content instead of keeping a copy.
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    // Unsigned arithmetic wraps at 32 bits by definition. The top byte is taken below because the
    // low bits of such a generator repeat after very short periods.
    state = state * 1103515245 + 12345;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Fixture for tests that upload the same two files, one tiny and one large. The sources lie in a
// scratch folder of each test's own, and a test may rewrite them through small_ and large_ after
// the upload, as the check-in test does.
class Documents : public RecordsTest {
 protected:
  // Adds a document with the two files; returns its current version.
  std::string AddDocument(TClientSession& session, IDataClass* dataClass, const char* id,
                          TFileTransfer& files) {
    // Both files must be on disk before DocumentAdd, as the manifest only names their paths. The
    // sizes given to AddFile are the exact byte counts, 10 and 300000, and the hashes are left
    // empty for the upload to fill in.
    WriteFile(small_, "0123456789");
    WriteFile(large_, LargeContent());
    // The order of these two calls fixes the positions the tests rely on: Get(0) is small.txt and
    // Get(1) is large.bin.
    files.AddFile("", "small.txt", "", "", {}, {}, "", 10, 0, "insert", small_, {}, "", "");
    files.AddFile("", "large.bin", "", "", {}, {}, "", 300000, 0, "insert", large_, {}, "", "");
    session.DocumentAdd(nullptr, dataClass, id, Fields({{"TITLE", id}}).get(), &files, true,
                        nullptr);
    // The version is read back from the stored row. Callers need it to list the files of that
    // version or to check it out.
    return V2Str(session.RecordRead(nullptr, dataClass, false, id)->GetValueByName(0, "VER"));
  }

  // Must stay above the two paths: members are initialised in the order of their declaration, and
  // both paths are built from this folder.
  ScratchDir dir_;
  std::string small_ = dir_ / "small.txt";
  std::string large_ = dir_ / "large.bin";
};

TEST_F(Documents, UploadedFilesComeBackByteForByteWithTheirHashes) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  RefPtr<TFileTransfer> files = New<TFileTransfer>();
  const std::string version =
      AddDocument(*demo, docs_.get(), "0000000000000000000000000000D001", *files);
  // The manifest now holds the server's ids and hashes.
  ASSERT_EQ(files->Count(), 2);
  EXPECT_EQ(files->Get(0)->fHash, Sha256Hex("0123456789"));
  EXPECT_EQ(files->Get(1)->fHash, Sha256Hex(LargeContent()));
  EXPECT_FALSE(files->Get(0)->fArchiveID.empty());

  RefPtr<IData> listed = demo->FilesRead(nullptr, docs_.get(), main_.get(), version);
  // Stops the test here on a wrong count, since the loop below reads rows 0 and 1 by index.
  ASSERT_EQ(listed->GetRecordsCount(), 2);
  for (int i = 0; i < 2; ++i) {
    const std::string name = V2Str(listed->GetValueByName(i, "NAME"));
    // The expected content is chosen by the row's name, so the test does not depend on the order
    // in which the server lists the files.
    const std::string expected = name == "small.txt" ? "0123456789" : LargeContent();
    // The prefix keeps the retrieved copy apart from the uploaded source in the same folder.
    // Without it the comparison could pass by reading the source itself.
    std::string path = dir_ / ("back-" + name);
    std::string ext;
    TDocumentFileFlags flags;
    demo->FileRetrieve(nullptr, docs_.get(), nullptr, V2Str(listed->GetValueByName(i, "ARCHID")),
                       path, true, ext, true, flags);
    EXPECT_EQ(ReadFile(path), expected) << name;
    EXPECT_EQ(V2Str(listed->GetValueByName(i, "FHASH")), Sha256Hex(expected));
    // The extension comes back through the ext argument with its leading dot, for example ".txt"
    // for small.txt.
    EXPECT_EQ(ext, name == "small.txt" ? ".txt" : ".bin");
  }
  demo->DocumentDelete(nullptr, docs_.get(), "0000000000000000000000000000D001", false, nullptr);
}

TEST_F(Documents, AClassWithoutFileIntegrityKeepsZerosAndAWrongHashIsRefused) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  RefPtr<TFileTransfer> files = New<TFileTransfer>();
  AddDocument(*demo, plainDocs_.get(), "0000000000000000000000000000D002", *files);
  // The class plainDocs_ stores 64 zeros in place of a digest, the same length as a real one,
  // while docs_ in the test above returned the true hash.
  EXPECT_EQ(files->Get(0)->fHash, std::string(64, '0'));

  RefPtr<TFileTransfer> wrong = New<TFileTransfer>();
  // This hash has the right length but the wrong value, so the refusal comes from comparing it
  // with the content. The file itself is the one AddDocument wrote above, still ten bytes long.
  wrong->AddFile("", "small.txt", std::string(64, 'A'), "", {}, {}, "", 10, 0, "insert", small_, {},
                 "", "");
  EXPECT_THAT(ErrorOf([&] {
                demo->DocumentAdd(nullptr, docs_.get(), "0000000000000000000000000000D003",
                                  Fields({}).get(), wrong.get(), true, nullptr);
              }),
              HasSubstr("does not match its content"));
  EXPECT_EQ(demo->RecordRead(nullptr, docs_.get(), false, "0000000000000000000000000000D003")
                ->GetRecordsCount(),
            1);  // the record was added before its files were checked
  // Needed although the add failed, because the row outlived the refusal.
  demo->DocumentDelete(nullptr, docs_.get(), "0000000000000000000000000000D003", false, nullptr);
  demo->DocumentDelete(nullptr, plainDocs_.get(), "0000000000000000000000000000D002", false,
                       nullptr);
}

TEST_F(Documents, AFailedRetrieveKeepsTheEarlierFile) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  std::string path = dir_ / "kept.txt";
  WriteFile(path, "earlier");
  // Both the file and this string start with recognisable values, so that any write by a failing
  // call would show in the checks further down.
  std::string ext = "unchanged";
  TDocumentFileFlags flags;
  EXPECT_THAT(ErrorOf([&] {
                demo->FileRetrieve(nullptr, docs_.get(), nullptr, "NOSUCHARCHIVE", path, true, ext,
                                   true, flags);
              }),
              HasSubstr("There is no file"));
  RecordsStandIn().Control(R"({"cmd":"error_next","description":"disk gone"})");
  EXPECT_THAT(ErrorOf([&] {
                demo->FileRetrieve(nullptr, docs_.get(), nullptr, "A", path, true, ext, true,
                                   flags);
              }),
              HasSubstr("disk gone"));
  EXPECT_EQ(ReadFile(path), "earlier");
  EXPECT_EQ(ext, "unchanged");

  // A target whose folder cannot be made, and one in a folder where no file
  // can be made: the error names the target (not the new file beside it),
  // and nothing is asked of the server.
  WriteFile(dir_ / "blocker", "a file, not a folder");
  // A real document supplies a valid archive id for the loop, so the errors there can only come
  // from the target path and not from a missing file.
  RefPtr<TFileTransfer> files = New<TFileTransfer>();
  AddDocument(*demo, docs_.get(), "0000000000000000000000000000D005", *files);
  for (const std::string& target :
       {std::string(dir_ / "blocker/inside.txt"), std::string("/proc/orvandel-retrieve.txt")}) {
    // Counted anew for each target and after the upload, so the comparison below covers nothing
    // but this one retrieve.
    const std::size_t before = RecordsStandIn().Requests().size();
    const std::string message = ErrorOf([&] {
      // The call gets its own copy of the path, so the message is checked against text that the
      // call cannot have altered.
      std::string into = target;
      demo->FileRetrieve(nullptr, docs_.get(), nullptr, files->Get(0)->fArchiveID, into, true,
                         ext, true, flags);
    });
    EXPECT_THAT(message, HasSubstr("Cannot create file \"" + target + "\""));
    EXPECT_THAT(message, testing::Not(HasSubstr(".part")));
    EXPECT_EQ(RecordsStandIn().Requests().size(), before) << target;
  }
  EXPECT_EQ(ext, "unchanged");
  demo->DocumentDelete(nullptr, docs_.get(), "0000000000000000000000000000D005", false, nullptr);
}

// One document goes through its whole life here: check-out, edit, check-in, undone check-out,
// finalizing and packing. Each step starts from the state the previous one left, so the steps
// cannot be reordered.
TEST_F(Documents, CheckOutCheckInAndVersions) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  const char* id = "0000000000000000000000000000D004";
  RefPtr<TFileTransfer> files = New<TFileTransfer>();
  const std::string first = AddDocument(*demo, docs_.get(), id, *files);
  const std::string working = "0000000000000000000000000000FFFF";
  RefPtr<IData> checkedOut =
      demo->DocumentCheckOut(nullptr, docs_.get(), id, first, working, "Label");
  ASSERT_NE(checkedOut.get(), nullptr);
  // The document's row as it now stands: checked out, with its working version.
  ASSERT_EQ(checkedOut->GetRecordsCount(), 1);
  EXPECT_EQ(V2Str(checkedOut->GetValueByName(0, "WVER")), working);
  // Bit 0 of STATUS is set while the document is checked out. Only that bit is tested, which
  // leaves the others free to vary; after the undone check-out below it must be 0 again.
  EXPECT_EQ(checkedOut->GetValueByName(0, "STATUS").ToInt64() & 1, 1);
  // A second check-out is refused even for the session that holds the first one.
  EXPECT_THAT(ErrorOf([&] { demo->DocumentCheckOut(nullptr, docs_.get(), id, first, "W2", ""); }),
              HasSubstr("checked out already"));

  // A changed file goes into the working version.
  WriteFile(small_, "changed");
  RefPtr<TFileTransfer> change = New<TFileTransfer>();
  // Passing the file id from the first upload with "update" makes this a new version of the same
  // file rather than a third file. The size 7 is the length of "changed".
  change->AddFile(files->Get(0)->fFileID, "small.txt", "", "", {}, {}, "", 7, 0, "update", small_,
                  {}, "", "");
  // The edit addresses the working version, so the files of the first version stay as they were.
  demo->DocumentEdit(nullptr, docs_.get(), id, working, Fields({}).get(), change.get(), false,
                     false, nullptr);
  demo->DocumentCheckIn(nullptr, docs_.get(), id, working, 2, 1, "second");
  RefPtr<IData> record = demo->RecordRead(nullptr, docs_.get(), false, id);
  // Check-in turns the working version into the current one and empties WVER. The numbers 2 and 1
  // passed to it come back as MAJOR and MINOR.
  EXPECT_EQ(V2Str(record->GetValueByName(0, "VER")), working);
  EXPECT_EQ(V2Str(record->GetValueByName(0, "WVER")), "");
  EXPECT_EQ(record->GetValueByName(0, "MAJOR").ToInt64(), 2);
  EXPECT_EQ(record->GetValueByName(0, "MINOR").ToInt64(), 1);

  IDataArray versions = demo->DocumentVersionsRead(nullptr, docs_.get(), nullptr, id);
  ASSERT_EQ(versions.size(), 1u);
  // The result holds one table with a row per version. After sorting, the working id comes first
  // because its long run of zeros puts it before the id the first version was given.
  EXPECT_THAT(Sorted(Column(versions[0].get(), "VER")), ElementsAre(working, first));
  RefPtr<IData> fileVersions =
      demo->FileVersionsRead(nullptr, docs_.get(), nullptr, files->Get(0)->fFileID);
  EXPECT_EQ(fileVersions->GetRecordsCount(), 2);  // one per version

  // An undone check-out leaves the current version as it was.
  demo->DocumentCheckOut(nullptr, docs_.get(), id, working, "0000000000000000000000000000EEEE", "");
  // The undo names the working version to drop. VER keeps the version checked in above, while WVER
  // and bit 0 of STATUS are cleared.
  demo->DocumentUndoCheckOut(nullptr, docs_.get(), id, "0000000000000000000000000000EEEE");
  record = demo->RecordRead(nullptr, docs_.get(), false, id);
  EXPECT_EQ(V2Str(record->GetValueByName(0, "VER")), working);
  EXPECT_EQ(V2Str(record->GetValueByName(0, "WVER")), "");
  EXPECT_EQ(record->GetValueByName(0, "STATUS").ToInt64() & 1, 0);

  TStringList old;
  // Only the superseded version is listed, so after the next two calls the current one is all that
  // remains.
  old.Add(first);
  demo->DocumentFinalize(nullptr, docs_.get(), id, old);
  demo->DocumentPack(nullptr, docs_.get(), id, old);
  versions = demo->DocumentVersionsRead(nullptr, docs_.get(), nullptr, id);
  EXPECT_THAT(Column(versions[0].get(), "VER"), ElementsAre(working));
  // A finalized document is not checked out again.
  EXPECT_THAT(ErrorOf([&] { demo->DocumentCheckOut(nullptr, docs_.get(), id, working, "W3", ""); }),
              HasSubstr("is finalized"));
  demo->DocumentDelete(nullptr, docs_.get(), id, false, nullptr);
}

TEST_F(RecordsTest, TheMainRoadSeedHoldsTheRunnerApplication) {
  SessionStandIn server({}, ORV_SOURCE_DIR "/tools/standin/seed-main-road");
  RefPtr<TClientSession> demo = New<TClientSession>();
  // The login is written out because it goes to this separate server. An empty result means it
  // failed, and then nothing below could work.
  ASSERT_FALSE(demo->GranteeLogin(server.System(), "demo", CryptPassword("demo"), kComputer,
                                  kComputerUID, "orvandel.cmd")
                   .empty());
  RefPtr<NamedDataClass> apps = New<NamedDataClass>("SYS$APP", true, true);
  const char* runner = "00000000000000000000000000100000";
  RefPtr<IData> record = demo->RecordRead(nullptr, apps.get(), false, runner);
  ASSERT_EQ(record->GetRecordsCount(), 1);
  EXPECT_EQ(V2Str(record->GetValueByName(0, "NAME")), "System.Runner");
  EXPECT_EQ(V2Str(record->GetValueByName(0, "TYP")), "A");

  RefPtr<IData> files =
      demo->FilesRead(nullptr, apps.get(), nullptr, V2Str(record->GetValueByName(0, "VER")));
  ASSERT_EQ(files->GetRecordsCount(), 1);
  EXPECT_EQ(V2Str(files->GetValueByName(0, "NAME")), "index.mjs");
  ScratchDir dir;
  std::string path = dir / "index.mjs";
  std::string ext;
  TDocumentFileFlags flags;
  demo->FileRetrieve(nullptr, apps.get(), nullptr, V2Str(files->GetValueByName(0, "ARCHID")), path,
                     false, ext, false, flags);
  const std::string script = ReadFile(path);
  EXPECT_THAT(script, HasSubstr("export class Runner"));
  // The hash listed for the file has to match the bytes that were actually delivered.
  EXPECT_EQ(V2Str(files->GetValueByName(0, "FHASH")), Sha256Hex(script));

  // The classes the runner reads are visible to demo.
  RefPtr<NamedDataClass> classes = New<NamedDataClass>("SYS$CLASS", true, true);
  // This is the exact list, sorted by name: a class added to the seed and visible to demo has to
  // be added here as well.
  EXPECT_THAT(Sorted(Column(demo->RecordsRead(nullptr, classes.get(), nullptr, false, nullptr,
                                              nullptr, 0, true)[0]
                                .get(),
                            "NAME")),
              ElementsAre("LOG$DEFAULT", "SYS$APP", "SYS$CLASS", "SYS$GRANTEE",
                          "SYS$LOCALIZATION", "SYS$SEARCH", "SYS$VERSION"));
  std::string result, meta;
  // The answers arrive through the two pointers. The checks below look for the application's name
  // and the parameter text in them, which shows that both reached the server.
  demo->AppRun(runner, "System.Runner", "-x 1", "", true, &result, &meta);
  EXPECT_THAT(result, HasSubstr("System.Runner"));
  EXPECT_THAT(result, HasSubstr("-x 1"));
  EXPECT_THAT(meta, HasSubstr("\"app\":\"System.Runner\""));
}

}  // namespace
}  // namespace orv
