// The data-class, storage, class-storage, generator, note, settings and
// saved-search operations against the stand-in's own behaviour, with
// Python's sqlite3 and unzip as the judges of backups.
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/data/class_definition.h"
#include "common/data/query_schema.h"
#include "common/file_transfer.h"
#include "common/stream_utils.h"
#include "communication/session_metadata_support.h"
#include "rtl/stream.h"

namespace orv {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr const char* kMainStorageID = "00000000000000000000000000000000";
constexpr const char* kPlainDocsID = "00000000000000000000000000000104";
const TDateTime kFarFuture(2958465.0);  // 9999-12-31

// Runs a command; its exit status and what it wrote.
std::pair<int, std::string> RunCommand(const std::string& command) {
  // Error output is merged into the same pipe, so a failing command's message ends up in the
  // returned text and can be shown by the assertion.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  std::string output;
  char buffer[4096];
  // fread returns 0 at the end of the output, which ends the loop. The pipe is drained before
  // pclose, since a child with much to write would otherwise block or be cut off.
  while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, count);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, not an exit code. The code may only be extracted after a normal
  // exit, so a command killed by a signal is reported as -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string Content(const std::string& path) {
  // Opened in binary mode so that bytes are compared as they are. A file that cannot be opened
  // also reads as an empty text.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before tests compare them with
  // a list.
  return Sorted(names);
}

// A definition with text fields of these names, as the client writes it.
std::string Definition(const std::string& className, const std::vector<std::string>& fields,
                       const std::string& dateField = "") {
  // Fields are added in the order given, with any date field last. The text fields get the length
  // 64, which shows up again as "(64)" in a verification finding.
  TClassDefinition definition;
  definition.SetName(className);
  for (const std::string& name : fields)
    definition.Fields().Add(name, "", name, TClassField::Kind::Data, TDataClassField::dtVarString,
                            Variant(), 64, 0, false, false, -1, {}, "", false, "", false);
  // An empty name means that no date field is wanted.
  if (!dateField.empty())
    definition.Fields().Add(dateField, "", dateField, TClassField::Kind::Data,
                            TDataClassField::dtDateTime, Variant(), 0, 0, false, false, -1, {}, "",
                            false, "", false);
  // Goes through the client's own serializer, so tests can compare the text with what the server
  // returns, character for character.
  return definition.ToString();
}

// --- metadata -----------------------------------------------------------------------------

TEST_F(MetadataTest, DefinitionSetIsReadBackIdentical) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  // Metadata requests carry the class's ID as well as needing its name, hence an identified class
  // instead of the fixture's plain one.
  RefPtr<IdentifiedDataClass> plainDocs = New<IdentifiedDataClass>("PLAINDOCS", kPlainDocsID);
  const std::string definition = Definition("PLAINDOCS", {"TITLE"});
  // Replaces definition, layout and script in one call. Each gets a distinct text, so a mix-up on
  // the way would show below.
  session->DataClassSetMetadata(nullptr, plainDocs.get(), definition, "<layout />", "run();");

  RefPtr<IClassMetadatas> meta =
      session->DataClassGetMetadata(nullptr, plainDocs.get(), TDateTime(0.0));
  ASSERT_TRUE(meta);
  ASSERT_EQ(meta->Count(), 1);
  EXPECT_EQ(meta->Get(0)->id, kPlainDocsID);
  EXPECT_EQ(meta->Get(0)->definition, definition);
  EXPECT_EQ(meta->Get(0)->layout, "<layout />");
  EXPECT_EQ(meta->Get(0)->script, "run();");
  // Parsing the returned text and writing it out again must give the same text, which shows that
  // nothing is lost in either direction.
  TClassDefinition back;
  back.FromString(meta->Get(0)->definition);
  EXPECT_EQ(back.GetName(), "PLAINDOCS");
  ASSERT_EQ(back.Fields().Count(), 1);
  EXPECT_EQ(back.ToString(), definition);

  // The script alone.
  TMemoryStream script("next();");
  // Saving the script alone must not touch the definition, which is why both are checked again
  // after the second read.
  session->DataClassSaveScript(nullptr, plainDocs.get(), &script);
  meta = session->DataClassGetMetadata(nullptr, plainDocs.get(), TDateTime(0.0));
  EXPECT_EQ(meta->Get(0)->script, "next();");
  EXPECT_EQ(meta->Get(0)->definition, definition);
}

TEST_F(MetadataTest, ModifiedAfterFiltersAndNoMetaGivesNull) {
  RefPtr<TClientSession> session = RecordsLogin(kDemo);
  // A null class with a zero date applies no filter, so metadata of every class comes back, even
  // to an ordinary user.
  RefPtr<IClassMetadatas> all = session->DataClassGetMetadata(nullptr, nullptr, TDateTime(0.0));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->Count(), 6);  // every class of the seed
  // 1.0 lies before any change to the class, so the filter lets it through; the far future
  // excludes it.
  EXPECT_TRUE(session->DataClassGetMetadata(nullptr, notesByID_.get(), TDateTime(1.0)));
  // When nothing has changed since the date, the result is null and not an empty list, both for
  // one class and for all.
  EXPECT_FALSE(session->DataClassGetMetadata(nullptr, notesByID_.get(), kFarFuture));
  EXPECT_FALSE(session->DataClassGetMetadata(nullptr, nullptr, kFarFuture));
}

TEST_F(MetadataTest, OnlyAdministratorsChangeClasses) {
  RefPtr<TClientSession> session = RecordsLogin(kDemo);
  // The refusal comes from the server, so the empty texts never reach the stored class.
  EXPECT_THAT(
      ErrorOf([&] { session->DataClassSetMetadata(nullptr, notesByID_.get(), "", "", ""); }),
      HasSubstr("Only an administrator"));
  // Even verifying, which only reports, is reserved for administrators.
  EXPECT_THAT(ErrorOf([&] { session->DataClassStorageVerify(notes_.get(), main_.get()); }),
              HasSubstr("Only an administrator"));
}

TEST_F(MetadataTest, DependenciesAreReadFromBothSides) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  // Stores one row: the field OWNER of NOTES refers to the field ID of EVENTS. The two reads below
  // look at this same row from either end.
  session->DataClassDependencyEdit(nullptr, "Event", "event", notes_.get(), "OWNER",
                                   eventsByID_.get(), "ID",
                                   TDataClassTypes::DependencyType::LookupDependency,
                                   TDataClassTypes::DependencyRelation::IDependOnClasses, 1);
  // Asks for the classes that NOTES depends on, so EVENTS appears as the referenced one.
  RefPtr<IData> own = session->DataClassDependencysRead(
      nullptr, notes_.get(), TDataClassTypes::DependencyRelation::IDependOnClasses);
  EXPECT_THAT(Column(own.get(), "REF_CLASS_NAME"), ElementsAre("EVENTS"));
  // Asks from the other end, which swaps the roles in the answer.
  RefPtr<IData> naming = session->DataClassDependencysRead(
      nullptr, eventsByID_.get(), TDataClassTypes::DependencyRelation::ClassesDependOnMe);
  // Seen from the asked class: it stands in CLASS_NAME, the class naming it in REF_CLASS_NAME.
  EXPECT_THAT(Column(naming.get(), "CLASS_NAME"), ElementsAre("EVENTS"));
  EXPECT_THAT(Column(naming.get(), "REF_CLASS_NAME"), ElementsAre("NOTES"));
  // With the roles swapped, the reference field is OWNER, the field in NOTES that does the naming,
  // and not ID.
  EXPECT_THAT(Column(naming.get(), "REF_FIELD_NAME"), ElementsAre("OWNER"));
  EXPECT_THAT(Column(naming.get(), "JS"), ElementsAre("event"));
}

TEST_F(MetadataTest, AClassIsAddedWithItsTableAndDeletedWithIt) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  const std::string id = "000000000000000000000000000001A0";
  // The class is defined with one text field, which the table created for it must then have.
  TMemoryStream definition(Definition("ORDERS", {"CUSTOMER"}));
  session->DataClassAdd(nullptr, id, Fields({{"NAME", "ORDERS"}, {"LABEL", "Orders"}}).get(),
                        &definition, nullptr, nullptr, nullptr, nullptr);
  // This object only carries name and ID. It must repeat those given to DataClassAdd, because
  // later calls identify the class by them.
  RefPtr<IdentifiedDataClass> orders = New<IdentifiedDataClass>("ORDERS", id);
  // There was no separate attach call, so a valid result shows that adding the class also created
  // its table in MAIN.
  EXPECT_TRUE(session->DataClassStorageVerify(orders.get(), main_.get())->IsValid());
  // Writing a record proves the table usable in practice, beyond what verification says about it.
  session->RecordAdd(nullptr, orders.get(), "000000000000000000000000000001A1",
                     Fields({{"CUSTOMER", "ACME"}}).get(), nullptr);
  RefPtr<IClassMetadatas> meta =
      session->DataClassGetMetadata(nullptr, orders.get(), TDateTime(0.0));
  ASSERT_TRUE(meta);
  EXPECT_THAT(meta->Get(0)->definition, HasSubstr("CUSTOMER"));

  // Detached with its schema, the table goes; attached with one, it is back.
  std::vector<std::string> messages;
  // The true asks for the schema to be deleted as well, hence the DROP statement ahead of the
  // detach message.
  EXPECT_TRUE(session->DataClassStorageDetach(orders.get(), main_.get(), true, &messages));
  EXPECT_THAT(messages,
              ElementsAre(R"(DROP TABLE IF EXISTS "class_ORDERS")", "ORDERS detached from MAIN"));
  // Verifying a detached class is not an error: it answers with a finding that the table is
  // missing.
  EXPECT_EQ(session->DataClassStorageVerify(orders.get(), main_.get())->ByIndex(0)->Kind(),
            mdvMissingTable);
  // The two flags create the schema and make the assignment active. The table is new, so the
  // record added earlier is not expected back.
  RefPtr<ISchemaVerifies> attached =
      session->DataClassStorageAttach(orders.get(), main_.get(), true, true, nullptr);
  ASSERT_TRUE(attached);
  EXPECT_TRUE(attached->IsValid());
  // This class has neither user-access monitoring nor documents, so both schema operations are
  // refused, each with its own reason.
  EXPECT_THAT(ErrorOf([&] { session->DataClassAccessSchema(orders.get(), main_.get()); }),
              HasSubstr("does not monitor user access"));
  EXPECT_THAT(ErrorOf([&] { session->DataClassDocumentSchema(orders.get(), main_.get()); }),
              HasSubstr("is not a document class"));

  // Deleting takes ID and name together as a cross-check. A name that does not belong to the ID is
  // refused, and the NOTES class stays.
  EXPECT_THAT(ErrorOf([&] { session->DataClassDelete(nullptr, kNotesID, "SYS$CLASS", nullptr); }),
              HasSubstr("is not named SYS$CLASS"));
  EXPECT_THAT(ErrorOf([&] {
                session->DataClassDelete(nullptr, "00000000000000000000000000000000", "SYS$CLASS",
                                         nullptr);
              }),
              HasSubstr("cannot be deleted"));
  // ID and name agree this time. Afterwards the server no longer knows the name, although the
  // local object still exists.
  session->DataClassDelete(nullptr, id, "ORDERS", nullptr);
  EXPECT_THAT(ErrorOf([&] { session->DataClassStorageVerify(orders.get(), main_.get()); }),
              HasSubstr("There is no data class named 'ORDERS'"));
}

// A stream that claims more bytes than it holds: reading it fails.
class TruncatedStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  // Claims 16 bytes more than the base stream can deliver. For the 9 characters of "export {}"
  // that makes 25, so a reader that asks for Size() bytes comes up short.
  std::int64_t Size() override { return TMemoryStream::Size() + 16; }
};

TEST_F(MetadataTest, AClassPartThatCannotBeReadIsNotSent) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  const std::size_t before = RecordsStandIn().Requests().size();
  // The definition is complete and readable; only the script is broken. A client that sent parts
  // as it read them would already have sent something by then.
  TMemoryStream definition(Definition("BROKEN", {"X"}));
  TruncatedStream script(std::string("export {}"));
  // The failure must come while the parts are being read, before the request goes out.
  EXPECT_THROW(session->DataClassAdd(nullptr, "000000000000000000000000000001A9",
                                     Fields({{"NAME", "BROKEN"}, {"LABEL", "Broken"}}).get(),
                                     &definition, nullptr, &script, nullptr, nullptr),
               EReadError);
  // The call that sends only a script has to behave the same way.
  EXPECT_THROW(session->DataClassSaveScript(nullptr, notesByID_.get(), &script), EReadError);
  EXPECT_EQ(RecordsStandIn().Requests().size(), before) << "nothing went out";
}

// --- class tables -------------------------------------------------------------------------

TEST_F(MetadataTest, VerificationFollowsTheDefinitionUntilTheTableIsAltered) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  // A borrowed pointer; the fixture's RefPtr owns the class for the whole test.
  IDataClass* events = eventsByID_.get();
  // Establishes that table and definition agree at the start, so the finding below stems from the
  // new definition alone.
  EXPECT_TRUE(session->DataClassStorageVerify(events, main_.get())->IsValid());

  // Adds PLACE to the definition only. Setting metadata does not change the table, and that gap is
  // what the following checks rely on.
  session->DataClassSetMetadata(nullptr, events, Definition("EVENTS", {"TITLE", "PLACE"}, "DUE"),
                                "", "");
  RefPtr<ISchemaVerifies> findings = session->DataClassStorageVerify(events, main_.get());
  EXPECT_FALSE(findings->IsValid());
  // A missing field makes the table neither valid nor operational, whereas a redundant one,
  // further down, only costs it validity.
  EXPECT_FALSE(findings->IsOperational());
  ASSERT_EQ(findings->Count(), 1);
  EXPECT_EQ(findings->ByIndex(0)->Kind(), mdvMissingField);
  // The description ends with a line break in the CR LF form, which is part of the expected text.
  EXPECT_EQ(findings->Description(),
            "Table EVENTS expected field PLACE (64) is missing\r\n");
  EXPECT_EQ(findings->DataClass().get(), events);
  // Only returns the statement. The table stays as it is, otherwise the later DataClassSchemaAlter
  // would be refused because the field exists already.
  EXPECT_THAT(session->DataClassStorageAlterDDL(events, main_.get(), kAllSchemaKinds),
              HasSubstr(R"(ADD COLUMN "PLACE" TEXT)"));
  // With the table in place, the text for creating it comes back empty.
  EXPECT_EQ(session->DataClassStorageCreateDDL(events, main_.get(), kAllSchemaKinds), "");

  std::vector<std::string> messages;
  // This is the step that really changes the table. The returned findings describe the state after
  // the change and are therefore valid.
  RefPtr<ISchemaVerifies> after =
      session->DataClassSchemaAlter(events, main_.get(), {"PLACE"}, {}, &messages);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->IsValid());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0], HasSubstr("PLACE"));
  EXPECT_TRUE(session->DataClassStorageVerify(events, main_.get())->IsValid());
  // A field that the table has already, or the definition lacks, is refused.
  EXPECT_THAT(
      ErrorOf([&] { session->DataClassSchemaAlter(events, main_.get(), {"PLACE"}, {}, nullptr); }),
      HasSubstr("has the field PLACE already"));
  // TITLE is still part of the definition. Dropping it would leave the table short of a field, so
  // the call is refused.
  EXPECT_THAT(
      ErrorOf([&] { session->DataClassSchemaDrop(events, main_.get(), {"TITLE"}, {}, nullptr); }),
      HasSubstr("is a field of the definition"));

  // Rebuilt, the field keeps its place in the definition; left out of the
  // definition, it is redundant until dropped.
  EXPECT_TRUE(
      session->DataClassSchemaRebuild(events, main_.get(), {"PLACE"}, {}, nullptr)->IsValid());
  // PLACE leaves the definition but remains in the table, the reverse of the situation at the
  // start.
  session->DataClassSetMetadata(nullptr, events, Definition("EVENTS", {"TITLE"}, "DUE"), "", "");
  findings = session->DataClassStorageVerify(events, main_.get());
  // An extra column does not stop the class from working, so the table counts as operational
  // although there is a finding.
  EXPECT_TRUE(findings->IsOperational());
  ASSERT_EQ(findings->Count(), 1);
  EXPECT_EQ(findings->ByIndex(0)->Kind(), mdvRedundantField);
  // The name is given in lower case on purpose: fields are found regardless of case. Once it is
  // dropped, table and definition agree again.
  EXPECT_TRUE(session->DataClassSchemaDrop(events, main_.get(), {"place"}, {}, nullptr)->IsValid());

  // The assignments carry the outcome.
  RefPtr<IData> assignments = session->StoragesRead(kEventsID);
  // Given a class ID, the list holds the storages that class is assigned to, with the flag and the
  // state as texts in this helper's output.
  EXPECT_THAT(Column(assignments.get(), "NAME"), ElementsAre("MAIN"));
  EXPECT_THAT(Column(assignments.get(), "ACTV"), ElementsAre("T"));
  EXPECT_THAT(Column(assignments.get(), "STATE"), ElementsAre("1"));
}

// --- storages -----------------------------------------------------------------------------

TEST_F(MetadataTest, StoragesListMainFirstAndShowPasswordsOnlyToAdministrators) {
  RefPtr<TClientSession> root = RecordsLogin(kRoot);
  // The ID is left empty, so the test cannot know it in advance and reads it from the list later
  // on.
  root->StorageAdd("", "A", "ARCHIVE", "Archive", "", false, true, "", "db", "host", "user",
                   "db-secret", "", false, "", "", "", "", "fs-secret", "");
  RefPtr<IData> seen = root->StoragesRead();
  // MAIN leads although ARCHIVE would come first by name, so the order is not alphabetical.
  EXPECT_THAT(Column(seen.get(), "NAME"), ElementsAre("MAIN", "ARCHIVE"));
  EXPECT_THAT(Column(seen.get(), "DSPWD"), ElementsAre("", "db-secret"));
  // An ordinary user may list the storages. The password columns are blanked instead of the whole
  // call being refused.
  RefPtr<IData> byDemo = RecordsLogin(kDemo)->StoragesRead();
  EXPECT_THAT(Column(byDemo.get(), "DSPWD"), ElementsAre("", ""));
  EXPECT_THAT(Column(byDemo.get(), "FSPWD"), ElementsAre("", ""));
  // Every class lives in MAIN.
  EXPECT_EQ(root->StoragesRead("")->GetRecordsCount(), 6);
  EXPECT_TRUE(root->StorageTestDataStorageConnection(kMainStorageID));
  // Row 1 is ARCHIVE, since MAIN is row 0.
  const std::string archiveID = V2Str(seen->GetValueByName(1, "ID"));
  // A failed connection test raises an error with the storage's name; it does not return false.
  EXPECT_THAT(ErrorOf([&] { root->StorageTestFileStorageConnection(archiveID); }),
              HasSubstr("Cannot connect to the storage ARCHIVE"));
  root->StorageDelete(archiveID);
  EXPECT_THAT(Column(root->StoragesRead().get(), "NAME"), ElementsAre("MAIN"));
}

TEST_F(MetadataTest, DatabaseBackupReplacesAnEarlierFileOnlyOnSuccess) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  ScratchDir dir;
  const std::string path = dir / "main.sqlite";
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // the backup starts.
  std::ofstream(path) << "earlier";
  // Makes the next request fail, to see what a failed backup does to the existing file.
  RecordsStandIn().Control(R"({"cmd":"error_next","description":"disk full"})");
  EXPECT_THAT(ErrorOf([&] { session->StorageBackupDataStorage(kMainStorageID, path); }),
              HasSubstr("disk full"));
  EXPECT_EQ(Content(path), "earlier");
  // The failed attempt must leave no partial or temporary file beside the old one.
  EXPECT_THAT(FilesIn(dir.path()), ElementsAre("main.sqlite"));

  // The session remains usable after the error, and this time the old file is replaced without
  // leaving anything else in the folder.
  EXPECT_TRUE(session->StorageBackupDataStorage(kMainStorageID, path));
  EXPECT_THAT(FilesIn(dir.path()), ElementsAre("main.sqlite"));
  // An independent SQLite client opens the file and looks up a known user, which a damaged or
  // incomplete copy would not survive. The path is passed as an argument, outside the quoted
  // script.
  const auto [status, output] = RunCommand(
      "python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
      "print(c.execute('SELECT NAME FROM grantees WHERE NAME = ?', ('demo',)).fetchone()[0])\" " +
      path);
  EXPECT_EQ(status, 0) << output;
  // The line break is added by Python's print.
  EXPECT_EQ(output, "demo\n");
}

TEST_F(MetadataTest, BackupIntoAFolderThatIsNotThereFailsBeforeSending) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  ScratchDir dir;
  const std::size_t before = RecordsStandIn().Requests().size();
  // The folder "missing" is never created, so the file cannot be opened for writing.
  const std::string path = dir / "missing/main.sqlite";
  try {
    session->StorageBackupDataStorage(kMainStorageID, path);
    // Reached only if no exception was thrown; without this line the test would then pass
    // unnoticed.
    ADD_FAILURE() << "the backup went through";
  } catch (const EFCreateError& error) {
    // The message names the full path, so a user can see which target was at fault.
    EXPECT_THAT(error.what(), HasSubstr("Cannot create file \"" + path + "\""));
  }
  // No request went out, which means the target file is opened before the server is asked for the
  // backup.
  EXPECT_EQ(RecordsStandIn().Requests().size(), before);
}

TEST_F(MetadataTest, FileBackupIsAZipOfTheStoredFiles) {
  RefPtr<TClientSession> session = RecordsLogin(kRoot);
  ScratchDir dir;
  const std::string path = dir / "files.zip";
  // Without stored files the attachment is empty: an empty file, false.
  std::ofstream(path) << "earlier";
  // An empty attachment is no error, so the earlier file is replaced here, unlike after a failed
  // request. The false tells the caller that there was nothing to save.
  EXPECT_FALSE(session->StorageBackupFileStorage(kMainStorageID, path));
  EXPECT_EQ(Content(path), "");

  const std::string source = dir / "hello.txt";
  // Five characters, the same number as the size given to AddFile below.
  std::ofstream(source) << "hello";
  RefPtr<TFileTransfer> files = New<TFileTransfer>();
  files->AddFile("", "hello.txt", "", "", {}, {}, "", 5, 0, "insert", source, {}, "", "");
  // Adding a document with a file gives the storage its first stored file, so the next backup has
  // content.
  session->DocumentAdd(nullptr, plainDocs_.get(), "000000000000000000000000000000E1",
                       Fields({{"TITLE", "with a file"}}).get(), files.get(), false, nullptr);

  EXPECT_TRUE(session->StorageBackupFileStorage(kMainStorageID, path));
  // The -t option checks every entry without extracting it and lists the names, so exit code and
  // output together cover integrity and content.
  const auto [status, output] = RunCommand("unzip -t " + path);
  EXPECT_EQ(status, 0) << output;
  EXPECT_THAT(output, HasSubstr("hello.txt"));
}

// --- generators, notes, settings ----------------------------------------------------------

TEST_F(MetadataTest, GeneratorsCountFromTheirStartAndForceRestarts) {
  RefPtr<TClientSession> root = RecordsLogin(kRoot);
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  // Starts at 100 and goes up by 5, so the first values are 100 and 105.
  root->GeneratorAdd("0000000000000000000000000000000F", "ORDERS", "", 100, 5);
  // An ordinary user may draw values from a generator but may not create one.
  EXPECT_THAT(ErrorOf([&] { demo->GeneratorAdd("", "OTHER", "", 1, 1); }),
              HasSubstr("Only an administrator"));
  EXPECT_EQ(V2Int(demo->GeneratorNextValue("ORDERS")), 100);
  // The name is found regardless of case, and both spellings advance the same counter.
  EXPECT_EQ(V2Int(demo->GeneratorNextValue("orders")), 105);
  // Without force the new start of 1 has no effect on a running counter: the next value is 105 + 5
  // = 110.
  root->GeneratorEdit("0000000000000000000000000000000F", "ORDERS", "", 1, 5, false);
  EXPECT_EQ(V2Int(demo->GeneratorNextValue("ORDERS")), 110);
  // With force the counter begins again at the new start, so the next values are 1 and then 1 + 2
  // = 3.
  root->GeneratorEdit("0000000000000000000000000000000F", "ORDERS", "", 1, 2, true);
  EXPECT_EQ(V2Int(demo->GeneratorNextValue("ORDERS")), 1);
  EXPECT_EQ(V2Int(demo->GeneratorNextValue("ORDERS")), 3);
  RefPtr<IData> listed = demo->GeneratorsRead();
  // The refused attempt by the ordinary user has left no second generator in the list.
  EXPECT_THAT(Column(listed.get(), "NAME"), ElementsAre("ORDERS"));
  EXPECT_THAT(Column(listed.get(), "INCREMENTBY"), ElementsAre("2"));
  root->GeneratorDelete("0000000000000000000000000000000F", "ORDERS");
  EXPECT_THAT(ErrorOf([&] { demo->GeneratorNextValue("ORDERS"); }),
              HasSubstr("no generator named"));
}

TEST_F(MetadataTest, ANoteIsDeletedOnlyByItsAuthorOrAnAdministrator) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  RefPtr<TClientSession> ann = RecordsLogin(kAnn);
  // Kept in one variable because the time is part of what identifies the note; deleting it needs
  // exactly this value.
  const TDateTime when(45678.25);
  // The text contains a two-byte UTF-8 character, to show that it survives the way to the server
  // and back.
  demo->RemarkAdd(nullptr, notes_.get(), kApplePie, when, "h\xC3\xA9llo");
  EXPECT_THAT(ErrorOf([&] { ann->RemarkDelete(nullptr, notes_.get(), kApplePie, when); }),
              HasSubstr("Only the author or an administrator"));
  // The other user can read the note, and finding it here also shows that the refused deletion
  // changed nothing.
  RefPtr<IData> notes = ann->RemarksRead(nullptr, notes_.get(), main_.get(), kApplePie);
  ASSERT_EQ(notes->GetRecordsCount(), 1);
  EXPECT_EQ(TVarUtils::VariantToString(notes->GetValueByName(0, "NOTE")), "h\xC3\xA9llo");
  // CUSR names the author by user ID, not by login name.
  EXPECT_EQ(V2Str(notes->GetValueByName(0, "CUSR")), kDemo.id);
  // The author, not an administrator, succeeds with the same arguments that were refused for the
  // other user.
  demo->RemarkDelete(nullptr, notes_.get(), kApplePie, when);
  EXPECT_EQ(demo->RemarksRead(nullptr, notes_.get(), nullptr, kApplePie)->GetRecordsCount(), 0);
}

// Every user reads the settings; only an administrator writes or deletes
// them (they hold the AI call's token and host).
TEST_F(MetadataTest, SettingsRoundTrip) {
  RefPtr<TClientSession> root = RecordsLogin(kRoot);
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  root->SettingsUpdate("MaxRows", "#N:500");
  // A second update under the same name overwrites the value and adds no row, which the single
  // entry in the list below confirms.
  root->SettingsUpdate("MaxRows", "#N:750");
  RefPtr<IData> settings = demo->SettingsRead();
  EXPECT_THAT(Column(settings.get(), "NAME"), ElementsAre("MaxRows"));
  EXPECT_THAT(Column(settings.get(), "VAL"), ElementsAre("#N:750"));

  // The error names the request path, so the two refusals can be told apart.
  EXPECT_THAT(ErrorOf([&] { demo->SettingsUpdate("MaxRows", "#N:1"); }),
              HasSubstr("Only an administrator may use /settings/update"));
  EXPECT_THAT(ErrorOf([&] { demo->SettingsDelete("MaxRows"); }),
              HasSubstr("Only an administrator may use /settings/delete"));
  // Read again by the administrator, since a refusal alone does not prove that the stored value is
  // unchanged.
  EXPECT_THAT(Column(root->SettingsRead().get(), "VAL"), ElementsAre("#N:750"))
      << "the refused calls changed nothing";

  root->SettingsDelete("MaxRows");
  EXPECT_EQ(demo->SettingsRead()->GetRecordsCount(), 0);
}

// --- saved searches -----------------------------------------------------------------------

class SavedSearches : public MetadataTest {
 protected:
  // Every test of this fixture starts with one saved search that belongs to the demo user, stored
  // under the fixed ID.
  void SetUp() override {
    demo_ = RecordsLogin(kDemo);
    TMemoryStream first(R"({"queries":[]})");
    demo_->SearchAdd(id_, Fields({{"NAME", "Open orders"}}).get(), &first);
  }
  // Deletes through the owner's session, so that the next test can add a search under the same ID
  // again.
  void TearDown() override { demo_->SearchDelete(id_); }

  // Kept as a member because the search belongs to this user, and another user would not find it.
  RefPtr<TClientSession> demo_;
  std::string id_ = "00000000000000000000000000005EA1";
};

TEST_F(SavedSearches, DefinitionSetIsGotBackEqual) {
  const std::string definition = R"({"queries":[{"class":"NOTES","where":"AMOUNT > 5"}]})";
  TMemoryStream sent(definition);
  // Replaces the definition given in SetUp and leaves the name alone, as the list read further
  // down shows.
  demo_->SearchSetDefinition(id_, &sent);
  TMemoryStream got;
  demo_->SearchGetDefinition(id_, &got);
  // The stream is handed back rewound, so a caller can read it at once without setting the
  // position.
  EXPECT_EQ(got.Position(), 0);
  EXPECT_EQ(got.ReadToEnd(), definition);
  EXPECT_THAT(Column(demo_->SearchesRead(kDemo.id).get(), "NAME"), ElementsAre("Open orders"));
  // Another user's search is not there for others.
  EXPECT_THAT(ErrorOf([&] { RecordsLogin(kAnn)->SearchGetDefinition(id_, &got); }),
              HasSubstr("There is no saved search"));
}

TEST_F(SavedSearches, CorruptDataAndInflatingPastTheCapRaiseAndLeaveTheStream) {
  TMemoryStream queries("kept");
  // The definition travels compressed. This text cannot be inflated, so the failure happens in the
  // client after a reply that is otherwise fine.
  RecordsStandIn().Control(R"({"cmd":"reply_next","results":{"DEFINITION":"not zlib data"}})");
  EXPECT_THROW(demo_->SearchGetDefinition(id_, &queries), EZDecompressionError);
  // Rewound so that the comparison covers the whole stream, even if the failed call had moved the
  // position.
  queries.SetPosition(0);
  EXPECT_EQ(queries.ReadToEnd(), "kept");

  // The limits are shared by everything in the process, so the old value is saved for restoring.
  const std::uint64_t cap = CompressionLimits().MaxInflatedSize;
  // The definition stored by SetUp has 14 characters, so inflating it goes past a limit of 4
  // although the data itself is intact.
  CompressionLimits().MaxInflatedSize = 4;
  EXPECT_THROW(demo_->SearchGetDefinition(id_, &queries), EZDecompressionError);
  // EXPECT_THROW does not end the test when it fails, so this line is reached either way and later
  // tests get the normal limit back.
  CompressionLimits().MaxInflatedSize = cap;
  queries.SetPosition(0);
  EXPECT_EQ(queries.ReadToEnd(), "kept");
}

}  // namespace
}  // namespace orv
