// What each data-class, storage, class-storage, generator, note, settings and
// saved-search operation sends (path, keys, their kinds and the attachment
// sizes, from the stand-in's request log) and how it reads replies the
// stand-in is told to give.
#include <filesystem>
#include <fstream>

#include "common/data/attributes.h"
#include "common/data/class_definition.h"
#include "common/data/query_schema.h"
#include "common/file_transfer.h"
#include "communication/session_metadata_support.h"
#include "rtl/stream.h"

namespace orv {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

// Rows of a case table pair a prepared reply with one session call and with the request that call
// should leave in the log, and a single parameterized test runs every row. The calls are
// captureless lambdas, so they reach the fixture's classes and storage through R(). The tests
// after the table cover what the log does not show: numbers and masked passwords in the request
// text, reply keys that are mandatory, and calls refused before anything is sent. Those tests
// queue a reply immediately before the call that consumes it, so the order of the two matters.
constexpr const char* kTable = R"([{"table":{"fields":["ID"],"rows":[["X1"]]}}])";
// VERIFY is a text that itself contains JSON, not a nested array. The raw string keeps the
// backslashes, so the inner quotes stay escaped until the outer JSON is parsed.
constexpr const char* kFinding =
    R"({"VERIFY":"[{\"__name\":\"NOTE\",\"__kind\":\"mdvMissingField\",\"__description\":\"d\"}]"})";

using RequestCase = test::RequestCase<MetadataTest>;

// The case lambdas stand outside the class hierarchy and cannot touch protected members, so this
// fixture opens the ones they need through public accessors.
class Requests : public MetadataTest, public testing::WithParamInterface<RequestCase> {
 public:
  // Returns a borrowed pointer: the fixture's RefPtr keeps the class alive for the whole test, so
  // callers must not release it. The identified variant is used because some requests send the
  // class's ID.
  IDataClass* Notes() { return notesByID_.get(); }
  IDataClass* Events() { return eventsByID_.get(); }
  IStorage* Main() { return main_.get(); }
};

// The cast is unchecked. It holds because the table is run only by the Requests suite, whose test
// passes itself as the MetadataTest. Running a row from a plain MetadataTest fixture would make
// this undefined behaviour.
Requests& R(MetadataTest& t) { return static_cast<Requests&>(t); }

std::string TenByteFile() {
  // Static, so the directory object outlives the call and the returned path can still be opened
  // when the request is built.
  static ScratchDir dir;
  const std::string path = dir / "ten.bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is handed out. The ten characters must match the size given to AddFile
  // and the expected attachment size of 10.
  std::ofstream(path, std::ios::binary) << "0123456789";
  return path;
}

// For requests whose two keys both carry plain text, such as ID and NAME or STORAGE and CLS.
const std::vector<std::string> kTwoTexts{"string", "string"};
// The same twenty keys are expected from adding and from editing a storage. Their order follows
// the arguments of StorageAdd, so a new argument needs an entry here and one at the same position
// in kStorageKinds.
const std::vector<std::string> kStorageKeys{
    "ID",       "TYP",    "NAME",   "LABEL",  "DESCRIPTION", "REPLG",     "READONLY",
    "OPT",      "DSNAME", "DSHOST", "DSUSER", "DSPWD",       "DSCHARSET", "DSUTC",
    "DSDRIVER", "FSNAME", "FSHOST", "FSUSER", "FSPWD",       "FSDRIVER"};
// Parallel to kStorageKeys by position. The three bools, at indices 5, 6 and 13, belong to REPLG,
// READONLY and DSUTC.
const std::vector<std::string> kStorageKinds{"string", "string", "string", "string", "string",
                                             "bool",   "bool",   "string", "string", "string",
                                             "string", "string", "string", "bool",   "string",
                                             "string", "string", "string", "string", "string"};

// Only the type varies between callers. The two passwords differ from each other and from every
// other argument, so a test can search a request text for each of them without a chance match.
void AddStorage(TClientSession& s, const char* type) {
  s.StorageAdd("S1", type, "ARCHIVE", "Archive", "", true, false, "", "db", "host", "user",
               "db-secret", "UTF8", true, "sqlite", "files", "fhost", "fuser", "fs-secret", "fs");
}

// A row holds, in order: the test name, the JSON results of the reply, its attachments, the call
// with its own checks, the expected path, keys, kinds and attachment sizes. Kinds match keys by
// position, so both lists must grow together.
const RequestCase kRequests[] = {
    // --- data classes
    {"DataClassAddWithoutParts",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       // Null streams still send their keys, with the kind "empty", while a null file list and a
       // null log leave out "files" and "changedFields" altogether. The temporary made by Fields()
       // lives until the call returns, so passing its raw pointer is enough.
       s.DataClassAdd(nullptr, "C1", Fields({{"NAME", "ORDERS"}}).get(), nullptr, nullptr, nullptr,
                      nullptr, nullptr);
     },
     "/dataclass/add",
     {"ID", "fields", "definition", "layout", "SCRIPT"},
     {"string", "array:variant", "empty", "empty", "empty"},
     {}},
    {"DataClassAddWithFilesAndLog",
     R"({"files":"[]"})",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       // Starts with one file, so that the count of 0 checked after the call can only come from
       // the reply, whose manifest is an empty list.
       RefPtr<TFileTransfer> files = New<TFileTransfer>();
       // The declared size of 10 equals the length of the file that TenByteFile() writes.
       files->AddFile("F1", "ten.bin", "", "", {}, {}, "", 10, 0, "insert", TenByteFile(), {}, "",
                      "");
       // A log that is given adds the "changedFields" key, with the kind "object".
       RefPtr<TLogAttributes> log = New<TLogAttributes>();
       log->Add("NAME", "ORDERS");
       // Each stream has content, which turns the kind of its key from "empty" into "array:byte".
       // These bytes travel as parameters: the expected attachment sizes list only the file's 10.
       TMemoryStream definition("<d/>"), layout("<l/>"), script("s");
       // The empty field list is passed as an object, not as null, and still arrives as "empty".
       s.DataClassAdd(nullptr, "C1", Fields({}).get(), &definition, &layout, &script, files.get(),
                      log.get());
       EXPECT_EQ(files->Count(), 0);  // the server's manifest replaces the caller's
     },
     "/dataclass/add",
     {"ID", "fields", "definition", "layout", "SCRIPT", "changedFields", "files"},
     // An empty parameter list travels without a value.
     {"string", "empty", "array:byte", "array:byte", "array:byte", "object", "string"},
     {10}},
    {"DataClassEditUnlockFollowsID",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       // The single true becomes "unlock", expected right after ID although it comes late among
       // the arguments. "V1" becomes VER. The last argument, a null log, adds no key.
       s.DataClassEdit(nullptr, "C1", "V1", Fields({}).get(), nullptr, nullptr, nullptr, nullptr,
                       true, nullptr);
     },
     "/dataclass/edit",
     {"ID", "unlock", "fields", "VER", "definition", "layout", "SCRIPT"},
     {"string", "bool", "empty", "string", "empty", "empty", "empty"},
     {}},
    {"DataClassDeleteBare",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) { s.DataClassDelete(nullptr, "C1", "ORDERS", nullptr); },
     "/dataclass/delete",
     {"ID", "NAME"},
     kTwoTexts,
     {}},
    {"DataClassDeleteLogGoesUnderFields",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       // Here the log is expected under "fields", whereas DataClassAdd sends it as
       // "changedFields". The row before this one passes null and expects no third key.
       RefPtr<TLogAttributes> log = New<TLogAttributes>();
       log->Add("NAME", "ORDERS");
       s.DataClassDelete(nullptr, "C1", "ORDERS", log.get());
     },
     "/dataclass/delete",
     {"ID", "NAME", "fields"},
     {"string", "string", "object"},
     {}},
    {"DataClassGetMetadataBare",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       // A null class and a zero date both mean no restriction, so neither ID nor MDAT is sent. A
       // reply without "meta" gives a null result instead of an error.
       EXPECT_FALSE(s.DataClassGetMetadata(nullptr, nullptr, TDateTime(0.0)));
     },
     "/dataclass/metadata",
     {},
     {},
     {}},
    {"DataClassGetMetadataOfAClassAfterADate",
     R"({"meta":"[{\"id\":\"C1\",\"definition\":\"<d/>\"}]"})",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // Any date other than zero is sent as MDAT; 1.5 is simply a small one that differs from it.
       // The "meta" value in the reply is again a text holding a JSON array.
       RefPtr<IClassMetadatas> meta = s.DataClassGetMetadata(nullptr, R(t).Notes(), TDateTime(1.5));
       // A failed ASSERT returns from this lambda only, which is enough to keep the next lines
       // from using a null or empty result.
       ASSERT_TRUE(meta);
       ASSERT_EQ(meta->Count(), 1);
       EXPECT_EQ(meta->Get(0)->definition, "<d/>");
     },
     "/dataclass/metadata",
     {"ID", "MDAT"},
     {"string", "date"},
     {}},
    {"DataClassSetMetadataAsTexts",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // The three parts are given as texts and travel with the kind "string", unlike the streams
       // of DataClassAdd, which become byte arrays under the same keys.
       s.DataClassSetMetadata(nullptr, R(t).Notes(), "<d/>", "<l/>", "s");
     },
     "/dataclass/metadata/set",
     {"ID", "definition", "layout", "SCRIPT"},
     {"string", "string", "string", "string"},
     {}},
    {"DataClassSaveScript",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // The script goes out as bytes here, although the key SCRIPT is the one that
       // DataClassSetMetadata fills with a text.
       TMemoryStream script("run()");
       s.DataClassSaveScript(nullptr, R(t).Notes(), &script);
     },
     "/dataclass/script",
     {"ID", "SCRIPT"},
     {"string", "array:byte"},
     {}},
    {"DataClassDependencysRead",
     "{}",
     kTable,
     [](TClientSession& s, MetadataTest& t) {
       // The table arrives as a reply attachment, not among the results. The relation is an enum
       // and travels as an int64.
       EXPECT_EQ(s.DataClassDependencysRead(nullptr, R(t).Notes(),
                                            TDataClassTypes::DependencyRelation::ClassesDependOnMe)
                     ->GetRecordsCount(),
                 1);
     },
     "/dataclass/dependency/read",
     {"CLASS_NAME", "DEPEND_RELATION"},
     {"string", "int64"},
     {}},
    {"DataClassDependencyEdit",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // Arguments and keys are in different orders: "Owner" and "owner" come first here but are
       // expected as LABEL and JS after REF_TYPE. The closing 4 is POS, and both enums become
       // int64.
       s.DataClassDependencyEdit(nullptr, "Owner", "owner", R(t).Notes(), "OWNER", R(t).Events(),
                                 "ID", TDataClassTypes::DependencyType::BaseClassDependency,
                                 TDataClassTypes::DependencyRelation::ClassesDependOnMe, 4);
     },
     "/dataclass/dependency/edit",
     {"CLASS_NAME", "FIELD_NAME", "REF_CLASS_NAME", "REF_FIELD_NAME", "REF_TYPE", "LABEL", "JS",
      "DEPEND_RELATION", "POS"},
     {"string", "string", "string", "string", "int64", "string", "string", "int64", "int64"},
     {}},
    // --- storages
    {"StoragesReadAll",
     "{}",
     kTable,
     [](TClientSession& s, MetadataTest&) { EXPECT_EQ(s.StoragesRead()->GetRecordsCount(), 1); },
     "/storage/read",
     {},
     {},
     {}},
    {"StoragesReadOfAClass",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) { EXPECT_EQ(s.StoragesRead("")->GetFieldsCount(), 0); },
     "/storage/read",
     {"CLS"},
     {"string"},
     {}},
    {"StorageAddSendsTwentyKeys",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) { AddStorage(s, "A"); },
     "/storage/add",
     kStorageKeys,
     kStorageKinds,
     {}},
    {"StorageEdit",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       // Almost all texts are empty and both storage passwords are blank, yet the same twenty keys
       // with the same kinds are expected: an empty text stays a "string" and is not left out or
       // turned into "empty".
       s.StorageEdit("S1", "", "ARCHIVE", "", "", false, true, "", "", "", "", "", "", false, "",
                     "", "", "", "", "");
     },
     "/storage/edit",
     kStorageKeys,
     kStorageKinds,
     {}},
    {"StorageDelete",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) { s.StorageDelete("S1"); },
     "/storage/delete",
     {"ID"},
     {"string"},
     {}},
    {"StorageTestDataStorageConnection",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       // The prepared reply holds no results at all, so true means only that the server answered
       // without an error.
       EXPECT_TRUE(s.StorageTestDataStorageConnection("S1"));
     },
     "/storage/test/db",
     {"ID"},
     {"string"},
     {}},
    {"StorageTestFileStorageConnection",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       EXPECT_TRUE(s.StorageTestFileStorageConnection("S1"));
     },
     "/storage/test/file",
     {"ID"},
     {"string"},
     {}},
    {"StorageBackupDataStorage",
     "{}",
     R"([{"raw":"aGVsbG8="}])",
     [](TClientSession& s, MetadataTest&) {
       // Declared before the call so that the target folder exists while the backup is written; it
       // belongs to this row alone.
       ScratchDir dir;
       // True follows from an attachment that has bytes. The target path is sent too, as PATH,
       // although the client is the one that writes the file.
       EXPECT_TRUE(s.StorageBackupDataStorage("S1", dir / "db.bak"));
     },
     "/storage/backup/db",
     {"ID", "PATH"},
     kTwoTexts,
     {}},
    {"StorageBackupFileStorage",
     "{}",
     R"([{"raw":"aGVsbG8="}])",
     [](TClientSession& s, MetadataTest&) {
       // Works like the database backup and differs only in the request path, so a change to one
       // of the two operations should be checked against both rows.
       ScratchDir dir;
       EXPECT_TRUE(s.StorageBackupFileStorage("S1", dir / "files.zip"));
     },
     "/storage/backup/file",
     {"ID", "PATH"},
     kTwoTexts,
     {}},
    // --- data classes in storages
    {"DataClassStorageAttach",
     kFinding,
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // The true and false are CREATESCH and ACTV, in that order. With a null message list the
       // reply needs no STATEMSGS, and this one has none.
       RefPtr<ISchemaVerifies> findings =
           s.DataClassStorageAttach(R(t).Notes(), R(t).Main(), true, false, nullptr);
       ASSERT_TRUE(findings);
       EXPECT_EQ(findings->ByIndex(0)->Kind(), mdvMissingField);
       // The reply names neither storage nor class, so the findings must take both from the call's
       // arguments. Comparing pointers shows that they are the same objects.
       EXPECT_EQ(findings->Storage().get(), R(t).Main());
       EXPECT_EQ(findings->DataClass().get(), R(t).Notes());
     },
     "/classstorage/attach",
     {"STORAGE", "CLS", "CREATESCH", "ACTV"},
     {"string", "string", "bool", "bool"},
     {}},
    {"DataClassStorageCreateWithoutFindings",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // Without VERIFY in the reply the result is null, not an empty set of findings, so callers
       // have to test it before use. The two kinds are folded into one int64.
       EXPECT_FALSE(
           s.DataClassStorageCreate(R(t).Notes(), R(t).Main(), {sdkTable, sdkIndices}, nullptr));
     },
     "/classstorage/create",
     {"STORAGE", "CLS", "SCHEMA"},
     {"string", "string", "int64"},
     {}},
    {"DataClassStorageCreateDDL",
     R"({"CREATEDDL":"CREATE TABLE x"})",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // The statement is only returned as text, taken unchanged from CREATEDDL in the reply.
       EXPECT_EQ(s.DataClassStorageCreateDDL(R(t).Notes(), R(t).Main(), kAllSchemaKinds),
                 "CREATE TABLE x");
     },
     "/classstorage/createddl",
     {"STORAGE", "CLS", "SCHEMA"},
     {"string", "string", "int64"},
     {}},
    {"DataClassStorageAlterDDL",
     R"({"ALTERDDL":"ALTER TABLE x"})",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // An empty set of kinds still sends SCHEMA with the kind "int64".
       EXPECT_EQ(s.DataClassStorageAlterDDL(R(t).Notes(), R(t).Main(), {}), "ALTER TABLE x");
     },
     "/classstorage/alterddl",
     {"STORAGE", "CLS", "SCHEMA"},
     {"string", "string", "int64"},
     {}},
    {"DataClassStorageUpdate",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // The flag is ACTV alone. Updating has no CREATESCH key, unlike attaching.
       s.DataClassStorageUpdate(R(t).Notes(), R(t).Main(), true);
     },
     "/classstorage/update",
     {"STORAGE", "CLS", "ACTV"},
     {"string", "string", "bool"},
     {}},
    {"DataClassStorageDetach",
     R"({"STATE":true,"STATEMSGS":["a","b"]})",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // Filled beforehand to show that the reply's messages replace the old ones. Appending would
       // leave "old" in front of "a" and "b".
       std::vector<std::string> messages{"old"};
       // The result is the reply's STATE, and the true argument is sent as DELETESCH.
       EXPECT_TRUE(s.DataClassStorageDetach(R(t).Notes(), R(t).Main(), true, &messages));
       EXPECT_THAT(messages, ElementsAre("a", "b"));
     },
     "/classstorage/detach",
     {"STORAGE", "CLS", "DELETESCH"},
     {"string", "string", "bool"},
     {}},
    {"DataClassSchemaAlter",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // Field names and index names go into two separate arrays. A reply without VERIFY is
       // accepted here too.
       s.DataClassSchemaAlter(R(t).Notes(), R(t).Main(), {"NOTE"}, {"IX_NOTE"}, nullptr);
     },
     "/classstorage/alter",
     {"STORAGE", "CLS", "FIELDS", "INDICES"},
     {"string", "string", "array:string", "array:string"},
     {}},
    {"DataClassSchemaDropWithEmptyArrays",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // Empty lists keep the kind "array:string", in contrast to an empty field list in
       // DataClassAdd, which is logged as "empty".
       s.DataClassSchemaDrop(R(t).Notes(), R(t).Main(), {}, {}, nullptr);
     },
     "/classstorage/drop",
     {"STORAGE", "CLS", "FIELDS", "INDICES"},
     {"string", "string", "array:string", "array:string"},
     {}},
    {"DataClassSchemaRebuild",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // One filled and one empty list give the same kinds, so the log cannot tell them apart.
       s.DataClassSchemaRebuild(R(t).Notes(), R(t).Main(), {"TITLE"}, {}, nullptr);
     },
     "/classstorage/rebuild",
     {"STORAGE", "CLS", "FIELDS", "INDICES"},
     {"string", "string", "array:string", "array:string"},
     {}},
    {"DataClassStorageVerify",
     R"({"VERIFY":"{}"})",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // An empty JSON object in VERIFY counts as no findings, and the result is then valid. The
       // key itself must be there, otherwise the call raises an error.
       EXPECT_TRUE(s.DataClassStorageVerify(R(t).Notes(), R(t).Main())->IsValid());
     },
     "/classstorage/verify",
     {"STORAGE", "CLS"},
     kTwoTexts,
     {}},
    {"DataClassDocumentSchema",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // There is no result to check; the row passes if the request matches and the bare reply
       // raises nothing.
       s.DataClassDocumentSchema(R(t).Notes(), R(t).Main());
     },
     "/classstorage/documentschema",
     {"STORAGE", "CLS"},
     kTwoTexts,
     {}},
    {"DataClassAccessSchema",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) { s.DataClassAccessSchema(R(t).Notes(), R(t).Main()); },
     "/classstorage/accessschema",
     {"STORAGE", "CLS"},
     kTwoTexts,
     {}},
    // --- generators
    {"GeneratorsRead",
     "{}",
     kTable,
     [](TClientSession& s, MetadataTest&) { EXPECT_EQ(s.GeneratorsRead()->GetRecordsCount(), 1); },
     "/generator/read",
     {},
     {},
     {}},
    {"GeneratorAdd",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) { s.GeneratorAdd("G1", "ORDERS", "", 100, 5); },
     "/generator/add",
     {"ID", "NAME", "CODE", "STARTWITH", "INCREMENTBY"},
     {"string", "string", "string", "int64", "int64"},
     {}},
    {"GeneratorEditSendsForceLast",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) { s.GeneratorEdit("G1", "ORDERS", "", 100, 5, true); },
     "/generator/edit",
     {"ID", "NAME", "CODE", "STARTWITH", "INCREMENTBY", "FORCE"},
     {"string", "string", "string", "int64", "int64", "bool"},
     {}},
    {"GeneratorDelete",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) { s.GeneratorDelete("G1", "ORDERS"); },
     "/generator/delete",
     {"ID", "NAME"},
     kTwoTexts,
     {}},
    {"GeneratorNextValueAsItCame",
     R"({"VALUE":42})",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       // The value is kept as a Variant, so the check covers its type as well: a JSON number such
       // as 42 must arrive as an int64, not as a text or a float.
       Variant value = s.GeneratorNextValue("ORDERS");
       EXPECT_EQ(value.VarType(), varInt64);
       EXPECT_EQ(V2Int(value), 42);
     },
     "/generator/next",
     {"NAME"},
     {"string"},
     {}},
    // --- notes
    {"RemarkAdd",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // The time is supplied by the caller and travels as a "date". The fraction .5 is noon, so
       // the value has a time part and not just a day.
       s.RemarkAdd(nullptr, R(t).Notes(), "B1", TDateTime(45000.5), "hello");
     },
     "/record/remark/add",
     {"CLS", "ID", "DAT", "NOTE"},
     {"string", "string", "date", "string"},
     {}},
    {"RemarkDelete",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // No key identifies the note itself: class, record and time together select it, so the time
       // has to be the one it was added with.
       s.RemarkDelete(nullptr, R(t).Notes(), "B1", TDateTime(45000.5));
     },
     "/record/remark/delete",
     {"CLS", "ID", "DAT"},
     {"string", "string", "date"},
     {}},
    {"RemarksReadWithoutStorage",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest& t) {
       // A null storage leaves its key out completely, where a null stream would have sent an
       // "empty" one.
       EXPECT_EQ(s.RemarksRead(nullptr, R(t).Notes(), nullptr, "B1")->GetRecordsCount(), 0);
     },
     "/record/remark/read",
     {"CLS", "ID"},
     kTwoTexts,
     {}},
    {"RemarksReadStorageInLowerCase",
     "{}",
     kTable,
     [](TClientSession& s, MetadataTest& t) {
       // The key is "storage" in lower case here, while the class-storage requests use "STORAGE".
       // It is expected between CLS and ID.
       s.RemarksRead(nullptr, R(t).Notes(), R(t).Main(), "B1");
     },
     "/record/remark/read",
     {"CLS", "storage", "ID"},
     {"string", "string", "string"},
     {}},
    // --- settings
    {"SettingsUpdate",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) { s.SettingsUpdate("Limit", "#N:5"); },
     "/settings/update",
     {"NAME", "VAL"},
     kTwoTexts,
     {}},
    {"SettingsDelete",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) { s.SettingsDelete("Limit"); },
     "/settings/delete",
     {"NAME"},
     {"string"},
     {}},
    {"SettingsReadWithoutAttachment",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) { EXPECT_EQ(s.SettingsRead()->GetRecordsCount(), 0); },
     "/settings/read",
     {},
     {},
     {}},
    // --- saved searches
    {"SearchesRead",
     "{}",
     kTable,
     [](TClientSession& s, MetadataTest&) { s.SearchesRead(kDemo.id); },
     "/search/read",
     {"GRANTEE"},
     {"string"},
     {}},
    {"SearchAdd",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       // The query definition is a stream of its own and goes under DEFINITION, apart from the
       // descriptive fields.
       TMemoryStream queries("{}");
       s.SearchAdd("Q1", Fields({{"NAME", "Open"}}).get(), &queries);
     },
     "/search/add",
     {"ID", "fields", "DEFINITION"},
     {"string", "array:variant", "array:byte"},
     {}},
    {"SearchEdit",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       // Takes the same arguments and sends the same keys as SearchAdd; only the path tells the
       // two apart.
       TMemoryStream queries("{}");
       s.SearchEdit("Q1", Fields({{"NAME", "Open"}}).get(), &queries);
     },
     "/search/edit",
     {"ID", "fields", "DEFINITION"},
     {"string", "array:variant", "array:byte"},
     {}},
    {"SearchDelete",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) { s.SearchDelete("Q1"); },
     "/search/delete",
     {"ID"},
     {"string"},
     {}},
    {"SearchGetDefinitionEmptyLeavesTheStream",
     R"({"DEFINITION":""})",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       // Filled beforehand, because an empty DEFINITION must leave the caller's stream as it was
       // instead of clearing it.
       TMemoryStream queries("kept");
       s.SearchGetDefinition("Q1", &queries);
       // ReadToEnd starts at the current position, so rewinding is what makes the comparison cover
       // the whole content, wherever the call left the stream.
       queries.SetPosition(0);
       EXPECT_EQ(queries.ReadToEnd(), "kept");
     },
     "/search/definition",
     {"ID"},
     {"string"},
     {}},
    {"SearchSetDefinition",
     "{}",
     "[]",
     [](TClientSession& s, MetadataTest&) {
       // Only the ID and the definition are sent, so the search's name and other fields play no
       // part in this request.
       TMemoryStream queries(R"({"q":1})");
       s.SearchSetDefinition("Q1", &queries);
     },
     "/search/definition/set",
     {"ID", "DEFINITION"},
     {"string", "array:byte"},
     {}},
};

TEST_P(Requests, SendTheirKeysAndReadTheirReplies) {
  // The cases are typed on MetadataTest, hence the cast up to the base; R() undoes it inside the
  // lambdas. The calls run as kRoot.
  CheckRequestCase(GetParam(), static_cast<MetadataTest&>(*this), kRoot);
}

// The row names become part of the test names, so they must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Requests, testing::ValuesIn(kRequests),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The values that the log does not show, from the request texts.
TEST_F(MetadataTest, SchemaKindsTravelAsTheirBits) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  RefPtr<SentRequests> sent = New<SentRequests>();
  // Set after the login, so the texts collected are those of the calls below and the count of 3
  // holds.
  session->SetDiagnostics(sent.get());
  for (TSchemaKinds kinds : {TSchemaKinds{sdkTable, sdkIndices}, kAllSchemaKinds, TSchemaKinds{}}) {
    // A prepared reply serves one call, so it is renewed in each round.
    RecordsStandIn().Control(R"({"cmd":"reply_next"})");
    session->DataClassStorageCreate(notes_.get(), main_.get(), kinds, nullptr);
  }
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(sent->texts.size(), 3u);
  // 33 is 32 + 1, one bit for each of the two kinds. The full set gives 63, which is all six low
  // bits, and the empty set gives 0.
  EXPECT_THAT(sent->texts[0], HasSubstr(R"("SCHEMA": 33)"));
  EXPECT_THAT(sent->texts[1], HasSubstr(R"("SCHEMA": 63)"));
  EXPECT_THAT(sent->texts[2], HasSubstr(R"("SCHEMA": 0)"));
}

TEST_F(MetadataTest, StoragePasswordsTravelAsGivenAndAreMaskedInDumps) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  RefPtr<SentRequests> sent = New<SentRequests>();
  session->SetDiagnostics(sent.get());
  RecordsStandIn().Control(R"({"cmd":"reply_next"})");
  AddStorage(*session, "");
  ASSERT_EQ(sent->texts.size(), 1u);
  // Shows that the text really holds the storage's keys and that an empty type is still sent.
  // Without it, the two negative checks below would also pass on an unrelated text.
  EXPECT_THAT(sent->texts[0], HasSubstr(R"("TYP": "")"));
  EXPECT_THAT(sent->texts[0], testing::Not(HasSubstr("db-secret")));
  EXPECT_THAT(sent->texts[0], testing::Not(HasSubstr("fs-secret")));
}

TEST_F(MetadataTest, StateMessagesAreReadOnlyWhenAsked) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  // Without a message list, a reply without "STATEMSGS" does.
  RecordsStandIn().Control(std::string(R"({"cmd":"reply_next","results":)") + kFinding + "}");
  // The flags are the reverse of those in the table row: no schema is created and the assignment
  // is active. The null list is what makes the missing STATEMSGS acceptable.
  RefPtr<ISchemaVerifies> findings =
      session->DataClassStorageAttach(notes_.get(), main_.get(), false, true, nullptr);
  ASSERT_TRUE(findings);
  EXPECT_EQ(findings->Count(), 1);
  // With one, it is a missing parameter, and the list keeps what it held.
  std::vector<std::string> messages{"earlier"};
  RecordsStandIn().Control(std::string(R"({"cmd":"reply_next","results":)") + kFinding + "}");
  // The same call and reply as before, but with a list to fill, which alone makes STATEMSGS
  // mandatory.
  EXPECT_EQ(ErrorOf([&] {
              session->DataClassStorageAttach(notes_.get(), main_.get(), false, true, &messages);
            }),
            "Mandatory parameter STATEMSGS is missing");
  // The error leaves the list untouched, so a caller never finds it half filled or cleared.
  EXPECT_THAT(messages, ElementsAre("earlier"));
  // Verification must answer findings.
  RecordsStandIn().Control(R"({"cmd":"reply_next"})");
  // Attaching and creating accept a reply without VERIFY and return null, while verifying has
  // nothing else to return and raises an error.
  EXPECT_EQ(ErrorOf([&] { session->DataClassStorageVerify(notes_.get(), main_.get()); }),
            "Mandatory parameter VERIFY is missing");
  RecordsStandIn().Control(R"({"cmd":"reply_next","results":{"STATEMSGS":[]}})");
  // STATEMSGS is present this time, so the error is about STATE alone, the value that the call
  // returns.
  EXPECT_EQ(ErrorOf([&] {
              session->DataClassStorageDetach(notes_.get(), main_.get(), false, &messages);
            }),
            "Mandatory parameter STATE is missing");
}

TEST_F(MetadataTest, MissingReplyKeysAreMissingParameters) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  // Each pair joins a reply key with a call that cannot do without it. A new operation with a
  // mandatory key needs only another pair.
  for (const auto& [what, call] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"CREATEDDL",
            [&] { session->DataClassStorageCreateDDL(notes_.get(), main_.get(), {sdkTable}); }},
           {"ALTERDDL",
            [&] { session->DataClassStorageAlterDDL(notes_.get(), main_.get(), {sdkTable}); }},
           {"VALUE", [&] { session->GeneratorNextValue("ORDERS"); }},
           {"DEFINITION",
            [&] {
              // A missing DEFINITION is an error even though an empty one is accepted and leaves
              // the stream alone.
              TMemoryStream queries;
              session->SearchGetDefinition("Q1", &queries);
            }},
       }) {
    // This reply has no results at all, and each round needs a new one because the previous call
    // has used it up.
    RecordsStandIn().Control(R"({"cmd":"reply_next"})");
    EXPECT_EQ(ErrorOf(call), "Mandatory parameter " + what + " is missing");
  }
}

TEST_F(MetadataTest, ClassAndStorageMustBeGivenBeforeAnythingIsSent) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  // Counted after the login, so that the requests of the login itself do not disturb the
  // comparison at the end.
  const std::size_t before = RecordsStandIn().Requests().size();
  // Class and storage are checked separately, each with its own message; the other argument is
  // valid in both calls.
  EXPECT_EQ(ErrorOf([&] { session->DataClassStorageVerify(nullptr, main_.get()); }),
            "No data class given");
  EXPECT_EQ(ErrorOf([&] { session->DataClassStorageVerify(notes_.get(), nullptr); }),
            "No storage given");
  // An unchanged count shows that both errors were raised by the client and did not come from a
  // reply.
  EXPECT_EQ(RecordsStandIn().Requests().size(), before);
}

}  // namespace
}  // namespace orv
