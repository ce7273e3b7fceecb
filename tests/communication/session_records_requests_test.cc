// What each record, SQL, application-run, document and file operation sends
// (path, keys, their kinds and the attachment sizes, from the stand-in's
// request log) and how it reads replies the stand-in is told to give.
#include <fstream>

#include "common/data/attributes.h"
#include "common/data/condition.h"
#include "common/data/sorting.h"
#include "common/file_transfer.h"
#include "common/lock_infos.h"
#include "communication/session_records_support.h"
#include "rtl/string_list.h"

namespace orv {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

// A canned attachment list with one table, one field and one row. Cases that expect one table, one
// record or the value X1 rely on it, so a change here must be carried into those checks.
constexpr const char* kTable = R"([{"table":{"fields":["ID"],"rows":[["X1"]]}}])";

using RequestCase = test::RequestCase<RecordsTest>;

// The rows in kRequests hold plain lambdas that receive a RecordsTest&, whose seed members are
// protected. They cast it down to Requests to reach these public accessors. The cast is valid
// because the rows run only through TEST_P on Requests. The returned raw pointers stay owned by
// the fixture.
class Requests : public RecordsTest, public testing::WithParamInterface<RequestCase> {
 public:
  // Shared by the cases: the tables they name exist in the seed.
  IDataClass* Notes() { return notes_.get(); }
  IDataClass* Docs() { return docs_.get(); }
  IStorage* Main() { return main_.get(); }
};

// The caller receives the only reference. Writing AmountAbove(5).get() inside a call is fine
// because the temporary lives until the full expression ends, but storing that raw pointer would
// leave it dangling.
RefPtr<TCondition> AmountAbove(int amount) {
  RefPtr<TCondition> condition = New<TCondition>();
  condition->Where("AMOUNT", coGreaterThan, amount);
  return condition;
}

// The directory is static so that the returned path stays usable after the function returns.
// Further calls rewrite the same file with the same bytes.
std::string TenByteFile() {
  static ScratchDir dir;
  const std::string path = dir / "ten.bin";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // anyone reads the path. The ten characters must match the size 10 given to AddFile and the {10}
  // expected as attachment size.
  std::ofstream(path, std::ios::binary) << "0123456789";
  return path;
}

// Must stay above kRequests: that table copies this vector while it is initialized, and objects in
// one source file are initialized in the order they are defined.
const std::vector<std::string> kTextKinds2{"string", "string"};

// Each row gives, in order, the name, the reply's results and attachments as raw JSON, the call,
// and the expected path, keys, kinds and attachment sizes. Keys and kinds run in parallel and are
// compared in sending order, so {"CLS", "ID"} does not match a request that sends ID first. Only
// the last request a call makes is compared.
const RequestCase kRequests[] = {
    {"RecordReadStorageForm",
     "{}",
     kTable,
     [](TClientSession& s, RecordsTest& t) {
       auto& r = static_cast<Requests&>(t);
       // X1 comes back from the attached table, so this checks that the attachment is read and not
       // just that the ID was sent.
       EXPECT_THAT(Column(s.RecordRead(nullptr, r.Main(), "X1").get(), "ID"), ElementsAre("X1"));
     },
     "/record/get",
     {"storage", "ID"},
     kTextKinds2,
     {}},
    {"RecordReadClassAndStorage",
     "{}",
     kTable,
     [](TClientSession& s, RecordsTest& t) {
       auto& r = static_cast<Requests&>(t);
       // The result is ignored here; the row is about the storage key going between CLS and ID.
       s.RecordRead(nullptr, r.Notes(), r.Main(), "X1");
     },
     "/record/get",
     {"CLS", "storage", "ID"},
     {"string", "string", "string"},
     {}},
    {"RecordReadArchiveForm",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       // No attachment: an empty table.
       EXPECT_EQ(
           s.RecordRead(nullptr, static_cast<Requests&>(t).Notes(), true, "X1")->GetFieldsCount(),
           0);
     },
     "/record/get",
     {"CLS", "includeArchive", "ID"},
     {"string", "bool", "string"},
     {}},
    {"RecordsReadBare",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       // The null storage, condition and sorting and the limit of 0 add no keys, while the two
       // false flags are still sent. With no attachments the result is an empty array.
       EXPECT_TRUE(s.RecordsRead(nullptr, static_cast<Requests&>(t).Notes(), nullptr, false,
                                 nullptr, nullptr, 0, false)
                       .empty());
     },
     "/record/read",
     {"CLS", "includeArchive", "security"},
     {"string", "bool", "bool"},
     {}},
    {"RecordsReadEverything",
     "{}",
     R"([{"table":{"fields":["A"],"rows":[[1]]}},{"empty":true},)"
     R"({"table":{"fields":["B"],"rows":[]}}])",
     [](TClientSession& s, RecordsTest& t) {
       auto& r = static_cast<Requests&>(t);
       RefPtr<TSorting> sorting = New<TSorting>();
       sorting->Add("TITLE", "desc");
       // A limit of -1 is left out just like 0, so no maxRecordsCount appears among the keys. The
       // temporary condition lives until the call has returned.
       IDataArray tables = s.RecordsRead(nullptr, r.Notes(), r.Main(), true, AmountAbove(5).get(),
                                         sorting.get(), -1, true);
       // Stops the case here on a wrong count, since the lines below index the array. Three
       // attachments must give three tables: the empty one keeps its place and is not skipped.
       ASSERT_EQ(tables.size(), 3u);
       EXPECT_EQ(tables[0]->GetRecordsCount(), 1);
       EXPECT_EQ(tables[1]->GetFieldsCount(), 0);  // the empty one
       EXPECT_EQ(tables[1]->GetRecordsCount(), 0);
       // A table without rows still keeps its field definitions.
       EXPECT_EQ(tables[2]->GetFieldsCount(), 1);
     },
     "/record/read",
     {"CLS", "storage", "includeArchive", "condition", "sort", "security"},
     {"string", "string", "bool", "array:variant", "array:variant", "bool"},
     {}},
    {"RecordsReadWithLimit",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       // A positive limit is sent as int64, between includeArchive and security.
       s.RecordsRead(nullptr, static_cast<Requests&>(t).Notes(), nullptr, false, nullptr, nullptr,
                     7, false);
     },
     "/record/read",
     {"CLS", "includeArchive", "maxRecordsCount", "security"},
     {"string", "bool", "int64", "bool"},
     {}},
    {"RecordAdd",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       // The null change log adds no key; compare RecordEditWithChangeLog, where it is sent as
       // changedFields.
       s.RecordAdd(nullptr, static_cast<Requests&>(t).Notes(), "N1", Fields({{"TITLE", "x"}}).get(),
                   nullptr);
     },
     "/record/add",
     {"CLS", "ID", "fields"},
     {"string", "string", "array:variant"},
     {}},
    {"RecordEditWithChangeLog",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       RefPtr<TLogAttributes> log = New<TLogAttributes>();
       log->Add("TITLE", "y");
       // The field values travel as an array, but the change log travels as an object under
       // changedFields, after the fields.
       s.RecordEdit(nullptr, static_cast<Requests&>(t).Notes(), "N1",
                    Fields({{"TITLE", "y"}}).get(), true, log.get());
     },
     "/record/edit",
     {"CLS", "ID", "unlock", "fields", "changedFields"},
     {"string", "string", "bool", "array:variant", "object"},
     {}},
    {"RecordDelete",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       // A false unlock is still sent as a bool, while the null log is left out.
       s.RecordDelete(nullptr, static_cast<Requests&>(t).Notes(), "N1", false, nullptr);
     },
     "/record/delete",
     {"CLS", "ID", "unlock"},
     {"string", "string", "bool"},
     {}},
    {"RecordReplace",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       s.RecordReplace(nullptr, static_cast<Requests&>(t).Notes(), "N1", "N2", true);
     },
     "/record/replace",
     {"CLS", "ID", "NEW_ID", "takeoverDetails"},
     {"string", "string", "string", "bool"},
     {}},
    {"RecordMarkAsReadEmptyDates",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       // All three values count as no date, so ACSDAT must be missing each time.
       for (double empty : {0.0, -700000.0, -328351.0}) {
         // The first pass uses the reply queued by CheckRequestCase. Each reply_next serves one
         // request, so the later passes queue their own; otherwise the last request would not be
         // logged as canned_reply.
         if (empty != 0.0) RecordsStandIn().Control(R"({"cmd":"reply_next"})");
         s.RecordMarkAsRead(nullptr, static_cast<Requests&>(t).Notes(), "N1", TDateTime(empty));
         // Checked inside the loop because CheckRequestCase looks only at the last of the three
         // requests.
         EXPECT_EQ(RecordsStandIn().Last().params.size(), 2u);
       }
     },
     "/record/markread",
     {"CLS", "ID"},
     kTextKinds2,
     {}},
    {"RecordMarkAsReadWithDate",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       s.RecordMarkAsRead(nullptr, static_cast<Requests&>(t).Notes(), "N1", TDateTime(46000.5));
     },
     "/record/markread",
     {"CLS", "ID", "ACSDAT"},
     {"string", "string", "date"},
     {}},
    {"RecordFinalize",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       s.RecordFinalize(nullptr, static_cast<Requests&>(t).Notes(), "N1");
     },
     "/record/finalize",
     {"CLS", "ID"},
     kTextKinds2,
     {}},
    {"RecordsLockWithoutLocksInTheReply",
     R"({"locked":true})",
     "[]",
     [](TClientSession& s, RecordsTest&) {
       RefPtr<TRecordLockInfos> locks = New<TRecordLockInfos>();
       locks->Add()->SetID("N1");
       EXPECT_TRUE(s.RecordsLock(locks.get()));
       // The list goes both ways: N1 is sent, then the list is refilled from the reply. A reply
       // without locks leaves it empty, which is not an error, unlike a missing locked key.
       EXPECT_EQ(locks->Count(), 0);
     },
     "/record/lock",
     {"locks"},
     {"array:variant"},
     {}},
    {"RecordsUnlockForced",
     R"({"unlocked":false,"locks":"[{\"cls\":\"NOTES\",\"id\":\"N9\"}]"})",
     "[]",
     [](TClientSession& s, RecordsTest&) {
       RefPtr<TRecordLockInfos> locks = New<TRecordLockInfos>();
       locks->Add()->SetID("N1");
       // A refusal comes back as false and not as an exception. The list then holds the server's
       // N9 in place of the N1 that was sent.
       EXPECT_FALSE(s.RecordsUnlock(true, locks.get()));
       ASSERT_EQ(locks->Count(), 1);
       EXPECT_EQ(locks->Get(0)->GetID(), "N9");
     },
     "/record/unlock",
     {"force", "locks"},
     {"bool", "array:variant"},
     {}},
    {"RecordsUnlockUnforced",
     R"({"unlocked":true})",
     "[]",
     [](TClientSession& s, RecordsTest&) {
       // An empty list travels without a value.
       RefPtr<TRecordLockInfos> locks = New<TRecordLockInfos>();
       // With false the force key is left out altogether, unlike the unlock flags of the record
       // calls, which are sent even when false.
       EXPECT_TRUE(s.RecordsUnlock(false, locks.get()));
     },
     "/record/unlock",
     {"locks"},
     {"empty"},
     {}},
    {"ExecuteSQLWithOutputParameters",
     R"({"params":"[{\"name\":\"OUT\",\"value\":42}]"})",
     kTable,
     [](TClientSession& s, RecordsTest&) {
       RefPtr<TParameters> params = Fields({{"IN", 1}});
       // The empty storage list is still sent, as an array of strings.
       RefPtr<IData> table = s.ExecuteSQL(nullptr, {}, "select 1", params.get());
       EXPECT_EQ(table->GetRecordsCount(), 1);
       // The parameters are replaced by those in the reply, not merged: IN goes in, and only OUT
       // with 42 comes back.
       EXPECT_FALSE(params->Exists("IN"));
       EXPECT_EQ(params->Value("OUT").ToInt64(), 42);
     },
     "/record/query/runsql",
     {"storage", "sql", "params"},
     {"array:string", "string", "array:variant"},
     {}},
    {"ExecuteSQLProcedureWithoutParameters",
     R"({"params":"[]"})",
     kTable,
     [](TClientSession& s, RecordsTest& t) {
       IStorageArray storages{RefPtr<IStorage>(static_cast<Requests&>(t).Main())};
       // Null parameters add no params key, and the params in the reply are accepted although
       // there is nowhere to put them.
       s.ExecuteSQLProcedure(nullptr, storages, "proc", nullptr);
     },
     "/record/query/runproc",
     {"storage", "sql"},
     {"array:string", "string"},
     {}},
    {"AppRunWithResultOnly",
     R"({"meta":"m"})",
     "[]",
     [](TClientSession& s, RecordsTest&) {
       // Filled beforehand so that the check can tell a cleared result from an untouched one.
       std::string result = "before";
       // Both result and meta are sent as bools even though the meta pointer is null, and the meta
       // in the reply is then dropped.
       s.AppRun("A1", "App", "x=1", "", true, &result, nullptr);
       EXPECT_EQ(result, "");  // the reply has no "result"
     },
     "/app",
     {"ID", "NAME", "args", "wait", "result", "meta"},
     {"string", "string", "string", "bool", "bool", "bool"},
     {}},
    {"ResetAppRunners",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest&) { s.ResetAppRunners(); },
     "/resetapprunner",
     {},
     {},
     {}},
    {"DocumentAddWithManifest",
     R"({"files":"[{\"fileID\":\"F1\",\"archiveID\":\"A1\"}]"})",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       RefPtr<TFileTransfer> files = New<TFileTransfer>();
       // The only entry with a path, and so the only one that adds an attachment. The delete and
       // the update without a path are listed in files but send no bytes, hence the single size of
       // 10.
       TFileTransferItem* inserted = files->AddFile("F1", "ten.bin", "", "", {}, {}, "", 10, 0,
                                                    "insert", TenByteFile(), {}, "", "");
       TFileTransferItem* deleted =
           files->AddFile("F2", "gone", "", "", {}, {}, "", 0, 0, "delete", "", {}, "", "");
       files->AddFile("F3", "nopath", "", "", {}, {}, "", 0, 0, "update", "", {}, "", "");
       // -1 means no attachment is assigned yet; the index is set while the request is built. Read
       // it before DocumentAdd, because that call refills the list from the reply.
       EXPECT_EQ(inserted->fLargeDataIndex, -1);
       s.DocumentAdd(nullptr, static_cast<Requests&>(t).Docs(), "D1",
                     Fields({{"TITLE", "d"}}).get(), files.get(), true, nullptr);
       (void)deleted;
       // Three entries were sent, but the list now holds only what the manifest in the reply
       // names.
       ASSERT_EQ(files->Count(), 1);  // the server's view
       EXPECT_EQ(files->Get(0)->fArchiveID, "A1");
     },
     "/document/add",
     {"CLS", "ID", "CHECKIN", "fields", "files"},
     {"string", "string", "bool", "array:variant", "array:variant"},
     {10}},
    {"DocumentEditWithoutManifest",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       RefPtr<TLogAttributes> log = New<TLogAttributes>();
       log->Add("TITLE", "e");
       // With null files no files key is sent, and the reply need not have one either. When files
       // are passed, a reply without the key is an error, as MissingReplyKeysAreMissingParameters
       // shows.
       s.DocumentEdit(nullptr, static_cast<Requests&>(t).Docs(), "D1", "V1",
                      Fields({{"TITLE", "e"}}).get(), nullptr, false, true, log.get());
     },
     "/document/edit",
     {"CLS", "ID", "fields", "VER", "CHECKIN", "unlock", "changedFields"},
     {"string", "string", "array:variant", "string", "bool", "bool", "object"},
     {}},
    {"DocumentDelete",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       s.DocumentDelete(nullptr, static_cast<Requests&>(t).Docs(), "D1", true, nullptr);
     },
     "/document/delete",
     {"CLS", "ID", "unlock"},
     {"string", "string", "bool"},
     {}},
    {"DocumentCheckIn",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       s.DocumentCheckIn(nullptr, static_cast<Requests&>(t).Docs(), "D1", "W1", 2, 3, "note");
     },
     "/document/checkin",
     {"CLS", "ID", "WVER", "MAJOR", "MINOR", "CMNT"},
     {"string", "string", "string", "int64", "int64", "string"},
     {}},
    {"DocumentCheckOutWithoutAttachment",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       // No attachment gives a null pointer here, whereas RecordRead answers the same reply with
       // an empty table. Callers must test for null.
       EXPECT_EQ(
           s.DocumentCheckOut(nullptr, static_cast<Requests&>(t).Docs(), "D1", "V1", "W1", "Label")
               .get(),
           nullptr);
     },
     "/document/checkout",
     {"CLS", "ID", "VER", "WVER", "CAPT"},
     {"string", "string", "string", "string", "string"},
     {}},
    {"DocumentCheckOutWithAnEmptyAttachment",
     "{}",
     R"([{"empty":true}])",
     [](TClientSession& s, RecordsTest& t) {
       RefPtr<IData> table =
           s.DocumentCheckOut(nullptr, static_cast<Requests&>(t).Docs(), "D1", "V1", "W1", "L");
       // An attachment that is present but empty gives a real table with no rows, which keeps it
       // distinct from no attachment at all.
       ASSERT_NE(table.get(), nullptr);
       EXPECT_EQ(table->GetRecordsCount(), 0);
     },
     "/document/checkout",
     {"CLS", "ID", "VER", "WVER", "CAPT"},
     {"string", "string", "string", "string", "string"},
     {}},
    {"DocumentUndoCheckOut",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       s.DocumentUndoCheckOut(nullptr, static_cast<Requests&>(t).Docs(), "D1", "W1");
     },
     "/document/undocheckout",
     {"CLS", "ID", "WVER"},
     {"string", "string", "string"},
     {}},
    {"DocumentFinalize",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       TStringList ids;
       ids.Add("a");
       ids.Add("b");
       // The list travels as one string, not as an array. The request log shows only its kind, so
       // the text itself is checked in VersionListsEndEveryLineWithCRLF.
       s.DocumentFinalize(nullptr, static_cast<Requests&>(t).Docs(), "D1", ids);
     },
     "/document/finalize",
     {"CLS", "ID", "VERS"},
     {"string", "string", "string"},
     {}},
    {"DocumentPack",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       // An empty version list is still sent as a string, unlike an empty lock list, whose kind is
       // empty.
       s.DocumentPack(nullptr, static_cast<Requests&>(t).Docs(), "D1", TStringList());
     },
     "/document/pack",
     {"CLS", "ID", "VERS"},
     {"string", "string", "string"},
     {}},
    {"DocumentVersionsRead",
     "{}",
     kTable,
     [](TClientSession& s, RecordsTest& t) {
       auto& r = static_cast<Requests&>(t);
       EXPECT_EQ(s.DocumentVersionsRead(nullptr, r.Docs(), r.Main(), "D1").size(), 1u);
     },
     "/document/versions",
     {"CLS", "storage", "ID"},
     {"string", "string", "string"},
     {}},
    {"FilesRead",
     "{}",
     kTable,
     [](TClientSession& s, RecordsTest& t) {
       auto& r = static_cast<Requests&>(t);
       // The key is STORAGE in capitals here but storage in DocumentVersionsRead. Keys are
       // compared exactly, so the difference matters.
       EXPECT_EQ(s.FilesRead(nullptr, r.Docs(), r.Main(), "V1")->GetRecordsCount(), 1);
     },
     "/document/files",
     {"CLS", "STORAGE", "VER"},
     {"string", "string", "string"},
     {}},
    {"FileVersionsReadWithoutStorage",
     "{}",
     "[]",
     [](TClientSession& s, RecordsTest& t) {
       // A null storage drops the STORAGE key. Without an attachment the result is an empty table
       // and not null, so it can be used at once.
       EXPECT_EQ(s.FileVersionsRead(nullptr, static_cast<Requests&>(t).Docs(), nullptr, "F1")
                     ->GetRecordsCount(),
                 0);
     },
     "/document/file/versions",
     {"CLS", "ID"},
     kTextKinds2,
     {}},
    {"FileRetrieveIntoNewFolders",
     R"({"FLAG":6})",
     R"([{"raw":"aGVsbG8="}])",
     [](TClientSession& s, RecordsTest& t) {
       auto& r = static_cast<Requests&>(t);
       ScratchDir dir;
       // The folders a and b do not exist in the new scratch directory, so FileRetrieve has to
       // create them before it writes.
       std::string path = dir / "a/b/hello.txt";
       std::string ext = "old";
       TDocumentFileFlags flags;
       s.FileRetrieve(nullptr, r.Docs(), r.Main(), "A1", path, true, ext, true, flags);
       std::ifstream file(path, std::ios::binary);
       // If the file was not created the stream yields an empty string, so this one check covers
       // both existence and content.
       EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "hello");
       EXPECT_EQ(ext, "");  // no "EXT" in the reply
       // The reply's FLAG is a bit set: 6 is 2 + 4, two bits for the two flags expected here.
       EXPECT_EQ(flags, (TDocumentFileFlags{ffCompressed, ffEncrypted}));
     },
     "/document/file",
     {"CLS", "STORAGE", "ARCHID", "GETEXT", "GETFLAGS"},
     {"string", "string", "string", "bool", "bool"},
     {}},
};

TEST_P(Requests, SendTheirKeysAndReadTheirReplies) {
  // The cast is needed because the template deduces its fixture type from both arguments, and the
  // rows are typed for RecordsTest. The helper logs in before it queues the reply, so the login
  // does not use it up.
  CheckRequestCase(GetParam(), static_cast<RecordsTest&>(*this), kRoot);
}

// The row name becomes the end of the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Requests, testing::ValuesIn(kRequests),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(RecordsTest, MissingReplyKeysAreMissingParameters) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  RefPtr<TRecordLockInfos> locks = New<TRecordLockInfos>();
  locks->Add()->SetID("kept");
  // The reply has locks but not locked. Had the empty list been applied first, the count checked
  // below would be 0.
  RecordsStandIn().Control(R"({"cmd":"reply_next","results":{"locks":"[]"}})");
  EXPECT_EQ(ErrorOf([&] { session->RecordsLock(locks.get()); }),
            "Mandatory parameter locked is missing");
  EXPECT_EQ(locks->Count(), 1);  // untouched before the key is read

  RefPtr<TFileTransfer> files = New<TFileTransfer>();
  files->AddFile("F1", "ten.bin", "", "", {}, {}, "", 10, 0, "update", TenByteFile(), {}, "", "");
  RecordsStandIn().Control(R"({"cmd":"reply_next","results":{}})");
  EXPECT_EQ(ErrorOf([&] {
              session->DocumentEdit(nullptr, docs_.get(), "D1", "V1", Fields({}).get(), files.get(),
                                    false, false, nullptr);
            }),
            "Mandatory parameter files is missing");
  // 0 is the position of the file among the attachments; it was -1 before the call. The failed
  // reply leaves both the list and this index changed by the sending step.
  EXPECT_EQ(files->Get(0)->fLargeDataIndex, 0);  // written before posting, kept
}

// Keeps the (masked) JSON text of every request sent.
class SentTexts : public TInterfacedObject, public ISessionDiagnostics {
 public:
  // The text is copied because a string_view does not own its characters and may not outlive the
  // call.
  void Sent(std::string_view, std::string_view text) override { texts.emplace_back(text); }
  void Received(std::string_view, std::string_view) override {}
  std::vector<std::string> texts;
};

TEST_F(RecordsTest, VersionListsEndEveryLineWithCRLF) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  RefPtr<SentTexts> sent = New<SentTexts>();
  // Set after the login so that the login request is not recorded; the two texts expected below
  // are then the two document calls.
  session->SetDiagnostics(sent.get());
  TStringList ids;
  ids.Add("a");
  ids.Add("b");
  RecordsStandIn().Control(R"({"cmd":"reply_next","results":{}})");
  session->DocumentFinalize(nullptr, docs_.get(), "D1", ids);
  RecordsStandIn().Control(R"({"cmd":"reply_next","results":{}})");
  session->DocumentPack(nullptr, docs_.get(), "D1", TStringList());
  // Detaches the recorder before its texts are read. The local reference keeps it alive until the
  // test ends.
  session->SetDiagnostics(nullptr);
  ASSERT_EQ(sent->texts.size(), 2u);
  // The raw string holds JSON escapes, so \r\n is matched as four characters. The last entry also
  // ends its line: a and b give two line ends, not one separator.
  EXPECT_THAT(sent->texts[0], HasSubstr(R"("VERS": "a\r\nb\r\n")"));
  EXPECT_THAT(sent->texts[1], HasSubstr(R"("VERS": "")"));
}

TEST_F(RecordsTest, AMissingDataClassOrStorageIsTheCallersError) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  // ErrorOf returns an empty string when nothing is thrown, so a call that wrongly succeeds fails
  // this check too.
  EXPECT_THAT(
      ErrorOf([&] { session->RecordAdd(nullptr, nullptr, "X", Fields({}).get(), nullptr); }),
      HasSubstr("No data class given"));
  // The typed null selects the form of RecordRead that takes a storage without a data class.
  EXPECT_THAT(ErrorOf([&] { session->RecordRead(nullptr, static_cast<IStorage*>(nullptr), "X"); }),
              HasSubstr("No storage given"));
}

}  // namespace
}  // namespace orv
