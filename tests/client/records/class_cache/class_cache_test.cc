// The class metadata cache over the fake server session: when the cached
// files are current, how they are written (enciphered or plain, file time,
// read-only), the retry after a failed request, localized field labels, and
// the bulk retrieval with its ini file.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/records/data_records_support.h"
#include "client/records/localizations.h"
#include "common/cipher_keys.h"
#include "common/crypto.h"
#include "common/environment.h"
#include "common/file_utils.h"
#include "common/json.h"
#include "rtl/date_time.h"
#include "rtl/ini_file.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Enciphered cache files begin with this prefix; Decipher removes exactly its length before
// decrypting.
constexpr const char* kMarker = "#encrypted.orvandel.class#";
constexpr const char* kItemID = "0000000000000000000000000000C001";
constexpr const char* kRefID = "0000000000000000000000000000C002";
// A class MDAT with a millisecond part.
const TDateTime kMdat = UnixMsToDateTime(1765000000123);

// Binary mode keeps line ends unchanged, so texts compare byte for byte. A missing file also gives
// an empty string, so an empty result does not prove that the file exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads the definition and writes it out again, so the expected text has the form that the class
// itself produces, whatever the layout of the fixture file.
std::string DefinitionText(const std::string& file) {
  TClassDefinition definition;
  definition.LoadFromFile(DataRecordsFixture(file));
  return definition.ToString();
}

// Expects text that begins with the marker, as it cuts by length only. A text shorter than the
// marker makes substr throw std::out_of_range.
std::string Decipher(const std::string& text) {
  const TCipherKey key = CipherKey(TCipherKeyKind::ckDocument);
  return Decrypt(std::string_view(text).substr(std::string_view(kMarker).size()), key.Key,
                 key.Vector);
}

// Reads the mode bit and does not try to open the file, because a superuser can write to a
// read-only file. A missing file gives false too.
bool OwnerMayWrite(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) != 0;
}

// Whole milliseconds are compared, so tiny differences in the fraction of a TDateTime day do not
// matter.
std::int64_t FileTimeMs(const std::string& path) {
  TDateTime time{};
  EXPECT_TRUE(GetPathLastWriteTimeUTC(path, time)) << path;
  return DateTimeToUnixMs(time);
}

// The logged metadata requests, parsed.
struct MetadataRequest {
  // Stays empty for a request that names no class, which is how the tests recognize the bulk
  // retrieval.
  std::string classID;
  bool hasMdat = false;
  // Meaningful only when hasMdat is true; the 0 alone does not show whether a time was sent.
  double mdat = 0;
};

class ClassCacheTest : public DataRecordsTest {
 protected:
  ClassCacheTest() : saved_(Environment().CacheRootDir()) {
    Environment().SetCacheRootDir(root_.path() + "/");
  }
  ~ClassCacheTest() override { Environment().SetCacheRootDir(saved_); }

  // The session's classes ITEMS and REFS, both changed at kMdat; the bulk
  // retrieval of the list answers what was queued before.
  TDataClasses* Classes() {
    fake_->Answer("RecordsRead",
                  Table({"ID", "NAME", "JSNAME", "BASE", "LABEL", "FLAGS", "MDAT"},
                        {{kItemID, "ITEMS", "Items", "", "Items", 0, kMdat},
                         {kRefID, "REFS", "Refs", "", "Refs", 0, kMdat}}));
    // Building the list reads the queued table and sends the bulk request. Both land in the log,
    // so it is cleared afterwards and the tests count from zero. Calling Classes again clears it
    // once more, so earlier counts must be checked first.
    TDataClasses* classes = session_.GetDataClasses();
    fake_->ClearLog();
    return classes;
  }

  std::vector<MetadataRequest> MetadataRequests() const {
    std::vector<MetadataRequest> requests;
    for (const std::string& line : fake_->Log()) {
      TJSONDocument doc;
      doc.Parse(line);
      if (doc.Root()->Find("op")->Text() != "DataClassGetMetadata") continue;
      MetadataRequest request;
      if (const auto* id = doc.Root()->Find("ID")) request.classID = id->Text();
      if (const auto* mdat = doc.Root()->Find("MDAT")) {
        request.hasMdat = true;
        request.mdat = std::stod(std::string(mdat->Text()));
      }
      requests.push_back(request);
    }
    return requests;
  }

  // Asks for the root at each call because it follows the cache root, which the fixture changes.
  static std::string Folder(const char* name) {
    return Environment().ClassRootDir() + "/" + name + "/";
  }

  // Writes a cache file in plain text with the given last-write time.
  static void WriteCacheFile(const std::string& path, const std::string& text, TDateTime time) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    // Comes last because writing updates the file time; the temporary stream above is already
    // closed at the end of its own statement.
    SetPathLastWriteTimeUTC(path, time);
  }

  ScratchDir root_;
  std::string saved_;
};

TEST_F(ClassCacheTest, FreshnessOfClassXml) {
  struct Case {
    const char* name;
    bool file;
    double age;  // seconds before MDAT
    bool asks;
  };
  // The cached file holds while its time is not earlier than MDAT. TDateTime counts days, so the
  // age is divided by 86400: age 1 gives a file one second too old, which asks the server, and -5
  // gives one five seconds newer, which does not.
  const Case cases[] = {
      {"file time = MDAT", true, 0, false},
      {"file one second older", true, 1, true},
      {"file newer than MDAT", true, -5, false},
      {"no file", false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the case before would otherwise turn "no file" into a case with a file.
    fs::remove_all(Environment().ClassRootDir());
    // A new session for each case, since a class that has loaded its definition answers it from
    // memory and would not look at the file.
    TSession session{RefPtr<ISession>(fake_.get())};
    fake_->Answer("RecordsRead",
                  Table({"ID", "NAME", "JSNAME", "BASE", "LABEL", "FLAGS", "MDAT"},
                        {{kItemID, "ITEMS", "Items", "", "Items", 0, kMdat}}));
    TDataClass* items = session.GetDataClasses()->GetByID(kItemID);
    fake_->ClearLog();
    if (c.file)
      WriteCacheFile(Folder("ITEMS") + "class.xml", DefinitionText("item.def"),
                     TDateTime(kMdat.fValue - c.age / 86400.0));
    // The server offers another definition than the cached file holds, so the name alone shows the
    // source: TEST$REF from the server, TEST$ITEM from the cache.
    if (c.asks) fake_->AnswerMetadata({{kItemID, DefinitionText("ref.def"), "", ""}});
    TClassDefinition* definition = items->GetDefinition();
    const std::vector<MetadataRequest> requests = MetadataRequests();
    if (c.asks) {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].classID, kItemID);
      EXPECT_FALSE(requests[0].hasMdat);
      EXPECT_EQ(definition->GetName(), "TEST$REF") << "the server's definition";
    } else {
      EXPECT_TRUE(requests.empty());
      EXPECT_EQ(definition->GetName(), "TEST$ITEM") << "the cached definition";
    }
    EXPECT_EQ(items->GetDefinition(), definition) << "loaded once";
  }
}

TEST_F(ClassCacheTest, WrittenFilesAreEncipheredReadOnlyAndCarryMdat) {
  TDataClass* items = Classes()->GetByID(kItemID);
  fake_->AnswerMetadata({{kItemID, DefinitionText("item.def"), "", "export class Items {}"}});
  items->GetDefinition();
  const std::string folder = Folder("ITEMS");
  const std::string xml = ReadFile(folder + "class.xml");
  ASSERT_TRUE(xml.starts_with(kMarker));
  EXPECT_EQ(Decipher(xml), DefinitionText("item.def"));
  EXPECT_EQ(Decipher(ReadFile(folder + "script.js")), "export class Items {}");
  EXPECT_EQ(ReadFile(folder + "layout.js"), "") << "an empty text is an empty file";
  for (const char* file : {"class.xml", "script.js", "layout.js"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(FileTimeMs(folder + file), DateTimeToUnixMs(kMdat));
    EXPECT_FALSE(OwnerMayWrite(folder + file));
  }

  // Developer mode writes plain text and still reads the enciphered files.
  session_.SetDeveloperMode(true);
  // Makes the class read its definition again, now in developer mode, from the enciphered files.
  // No further metadata is queued, so the right name can only come from the cache.
  items->ReloadDefinition();
  EXPECT_EQ(items->GetDefinition()->GetName(), "TEST$ITEM");
  EXPECT_EQ(items->GetScript(), "export class Items {}");
  EXPECT_EQ(MetadataRequests().size(), 1u) << "the files were current";

  TDataClass* refs = Classes()->GetByID(kRefID);
  fake_->AnswerMetadata({{kRefID, DefinitionText("ref.def"), "layout()", "script()"}});
  refs->GetDefinition();
  EXPECT_EQ(ReadFile(Folder("REFS") + "class.xml"), DefinitionText("ref.def"));
  EXPECT_EQ(ReadFile(Folder("REFS") + "layout.js"), "layout()");
  EXPECT_EQ(ReadFile(Folder("REFS") + "script.js"), "script()");
  EXPECT_FALSE(OwnerMayWrite(Folder("REFS") + "script.js"));

  // A changed script is written again over the read-only file.
  refs->SetScript("script(2)");
  EXPECT_TRUE(refs->IsModified());
  // Sets up a visible change for both files: class.xml has to reappear, and script.js, moved back
  // one whole day, has to receive the new text.
  fs::remove(Folder("REFS") + "class.xml");
  SetPathLastWriteTimeUTC(Folder("REFS") + "script.js", TDateTime(kMdat.fValue - 1));
  refs->SaveClassMeta();
  EXPECT_EQ(ReadFile(Folder("REFS") + "script.js"), "script(2)");
  EXPECT_TRUE(fs::exists(Folder("REFS") + "class.xml"));
}

TEST_F(ClassCacheTest, WithoutDefinitionOnlyTheScriptsAreWritten) {
  TDataClass* items = Classes()->GetByID(kItemID);
  items->SetScript("run()");
  items->SaveClassMeta();
  EXPECT_FALSE(fs::exists(Folder("ITEMS") + "class.xml"));
  EXPECT_TRUE(ReadFile(Folder("ITEMS") + "script.js").starts_with(kMarker));
  EXPECT_TRUE(fs::exists(Folder("ITEMS") + "layout.js"));
  EXPECT_FALSE(items->IsDefinitionCreated());
  // Saving does not fetch a missing definition from the server just to write class.xml.
  EXPECT_TRUE(MetadataRequests().empty());
}

TEST_F(ClassCacheTest, ANewClassNeverReadsTheCache) {
  // Both files carry valid content, so reading either would show up as fields or as "cached()" in
  // the checks below.
  WriteCacheFile(Folder("FRESH") + "class.xml", DefinitionText("item.def"), kMdat);
  WriteCacheFile(Folder("FRESH") + "script.js", "cached()", kMdat);
  RefPtr<TRecord> record = session_.GetChickenEggDataClass()->CreateRecord();
  auto* fresh = static_cast<TDataClass*>(record.get());
  fresh->SetValueByName("NAME", "FRESH");
  fresh->SetStatus(usNew);
  EXPECT_EQ(fresh->GetDefinition()->Fields().Count(), 0);
  EXPECT_EQ(fresh->GetScript(), "");
  EXPECT_EQ(fresh->GetAttributesLayoutCode(), "");
  EXPECT_TRUE(fake_->Log().empty());
}

TEST_F(ClassCacheTest, AFailedRequestRaisesAndTheNextCallAsksAgain) {
  TDataClass* items = Classes()->GetByID(kItemID);
  fake_->FailNextMetadata();
  EXPECT_THROW(items->GetDefinition(), EClientError);
  EXPECT_FALSE(items->IsDefinitionCreated()) << "no empty definition stays behind";
  // Queued only after the failure, so the failed call cannot have used this reply.
  fake_->AnswerMetadata({{kItemID, DefinitionText("item.def"), "", ""}});
  EXPECT_EQ(items->GetDefinition()->GetName(), "TEST$ITEM");
  EXPECT_EQ(MetadataRequests().size(), 2u);
}

TEST_F(ClassCacheTest, FieldLabelsAreLocalized) {
  LogIn("alice");
  session_.SetLanguage("de-DE");
  TDataClass* items = Classes()->GetByID(kItemID);
  // Queued after Classes has taken its own RecordsRead table, so this one reaches the read of the
  // translated texts. There is no row for AMOUNT, which therefore keeps its own label.
  fake_->Answer("RecordsRead", Table({"ID", "LANG", "TEXTOBJ", "VALID", "TEXTID", "TEXT"},
                                     {{"L1", "de-DE", "ITEMS", "T", "Name", "Bezeichnung"},
                                      {"L2", "de-DE", "ITEMS", "T", "Code", "Kennung"}}));
  fake_->AnswerMetadata({{kItemID, DefinitionText("item.def"), "", ""}});
  TClassFields& fields = items->GetDefinition()->Fields();
  EXPECT_EQ(fields.Get(fields.IndexOfName("NAME"))->GetLabel(), "Bezeichnung");
  EXPECT_EQ(fields.Get(fields.IndexOfName("AMOUNT"))->GetLabel(), "Amount") << "no translation";
  TClassField* ref = fields.Get(fields.IndexOfName("REF"));
  ASSERT_NE(ref->LookUpDefinition(), nullptr);
  TClassFields& lookupFields = ref->LookUpDefinition()->Fields();
  EXPECT_EQ(lookupFields.Get(lookupFields.IndexOfName("CODE"))->GetLabel(), "Kennung")
      << "the lookup's fields with this class's texts";
}

TEST_F(ClassCacheTest, RetrieveClassMetas) {
  TDataClasses* classes = Classes();
  const std::string ini = Environment().ClassRootDir() + "/$cache";
  // Opens the file anew at each call, so it sees what was last written to disk; without a stored
  // value it gives 0.
  const auto storedTime = [&] { return TMemIniFile(ini).ReadFloat("General", "ClassMetasTime", 0); };

  // The first retrieval asks for every class and keeps the time taken before
  // the request; unknown classes are skipped.
  const double before = LocalToUTC(Now()).fValue;
  fake_->AnswerMetadata({{kItemID, DefinitionText("item.def"), "", "items()"},
                         {"0000000000000000000000000000FFFF", DefinitionText("ref.def"), "", ""}});
  classes->RetrieveClassMetas();
  const double after = LocalToUTC(Now()).fValue;
  std::vector<MetadataRequest> requests = MetadataRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].classID, "");
  EXPECT_FALSE(requests[0].hasMdat) << "the first retrieval asks for all classes";
  const double stored = storedTime();
  EXPECT_GE(stored, before);
  EXPECT_LE(stored, after);
  EXPECT_EQ(classes->GetByID(kItemID)->GetDefinition()->GetName(), "TEST$ITEM");
  EXPECT_EQ(classes->GetByID(kItemID)->GetScript(), "items()");
  EXPECT_TRUE(fs::exists(Folder("ITEMS") + "class.xml"));
  // Counts the entries on disk: a folder for the unknown ID, or for REFS, which the reply does not
  // mention, would make it three.
  EXPECT_EQ(std::distance(fs::directory_iterator(Environment().ClassRootDir()),
                          fs::directory_iterator()),
            2)
      << "ITEMS and $cache only";

  // The next asks from that time; an empty reply keeps it.
  fake_->ClearLog();
  classes->RetrieveClassMetas();
  requests = MetadataRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].hasMdat);
  // The time has passed through text in the ini file and in the log, so a tiny rounding difference
  // is allowed.
  EXPECT_DOUBLE_EQ(requests[0].mdat, stored);
  EXPECT_EQ(storedTime(), stored);

  // An unreadable time counts as 0.
  std::ofstream(ini, std::ios::trunc) << "[General]\nClassMetasTime=soon\n";
  fake_->ClearLog();
  classes->RetrieveClassMetas();
  // With 0 as the time the request goes out without MDAT and asks for all classes again, so a
  // damaged ini file costs one full retrieval and not an error.
  EXPECT_FALSE(MetadataRequests().at(0).hasMdat);
}

TEST_F(ClassCacheTest, SaveScriptSendsTheScriptOfAStoredClass) {
  TDataClass* items = Classes()->GetByID(kItemID);
  items->SetScript("export {}");
  items->SaveScript();
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"DataClassSaveScript"});
  // The script has no characters that JSON escapes, so it appears in the log line as written; one
  // with quotes would need its escaped form here.
  EXPECT_NE(fake_->Log()[0].find("\"script\":\"export {}\""), std::string::npos) << fake_->Log()[0];
}

}  // namespace
}  // namespace orv::test
