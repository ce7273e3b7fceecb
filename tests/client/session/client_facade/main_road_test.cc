// The main road over TLS against the stand-in's main-road seed: the
// requests the runner makes, first through the server session itself,
// then through the client facade; the server's log shows each in order.
#include <gmock/gmock.h>

#include <fstream>
#include <span>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/session/client_facade/client_facade_support.h"
#include "common/crypto.h"
#include "common/data/class_definition.h"
#include "common/login_token.h"
#include "common/variant_utils.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

// Walks the runner's path through the server: log in, read the class list, a class's metadata and
// a record, fetch its files, log out. The first test makes these calls on the session with
// hand-made class objects and compares the complete request log in order. The second leaves the
// class lookup to the client facade and checks the two ends of the log and one path between.
// Values read early feed later calls: the record's VER selects the file list, and a file's ARCHID
// fetches its content.
constexpr const char* kAppClassID = "00000000000000000000000000000006";

std::string ReadFile(const std::string& path) {
  // Binary, so that the hash is taken over the bytes exactly as stored. A file that cannot be
  // opened reads as empty.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string Sha256Hex(const std::string& bytes) {
  const std::vector<std::uint8_t> digest =
      GetHashBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::uint8_t byte : digest) {
    // The high half of the byte comes first, so 0xA7 becomes "A7". The digits are upper case
    // because the result is compared as text with FHASH.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// "SYS$APP" as the server session needs to know it.
class AppClass : public NamedDataClass {
 public:
  AppClass() : NamedDataClass("SYS$APP", true, true) {}
  std::string GetID() override { return kAppClassID; }
};

class MainRoad : public ClientFacadeTest {};

TEST_F(MainRoad, TheRunnersRequestsThroughTheServerSession) {
  RefPtr<TClientSession> session = New<TClientSession>();
  // The login answers with a text that is empty when refused. The session takes the password
  // already passed through CryptPassword, while the client's Login below takes it plain.
  ASSERT_FALSE(session
                   ->GranteeLogin(server_.System(), "demo", CryptPassword("demo"), kComputer,
                                  kComputerUID, "orvandel.cmd")
                   .empty());
  // This call also accounts for "/license/server/info" in the expected log, so it cannot be moved
  // or dropped alone.
  ASSERT_TRUE(session->ServerInfo());

  RefPtr<NamedDataClass> classes = New<NamedDataClass>("SYS$CLASS", true, true);
  IDataArray classRows =
      session->RecordsRead(nullptr, classes.get(), nullptr, false, nullptr, nullptr, 0, true);
  // Stops the test before element 0 is used below.
  ASSERT_FALSE(classRows.empty());
  std::vector<std::string> names;
  for (std::int32_t row = 0; row < classRows[0]->GetRecordsCount(); ++row)
    names.push_back(V2Str(classRows[0]->GetValueByName(row, "NAME")));
  // A superset, so the seed may hold further classes without breaking the test.
  EXPECT_THAT(names,
              testing::IsSupersetOf({"SYS$CLASS", "SYS$GRANTEE", "SYS$LOCALIZATION", "SYS$APP"}));

  // The application class has a full definition: the system fields too.
  RefPtr<AppClass> apps = New<AppClass>();
  RefPtr<IClassMetadatas> metadata = session->DataClassGetMetadata(nullptr, apps.get(), {});
  ASSERT_TRUE(metadata);
  ASSERT_EQ(metadata->Count(), 1);
  TClassDefinition definition;
  definition.FromString(metadata->Get(0)->definition);
  EXPECT_EQ(definition.GetJsName(), "App");
  // The script name is not always the lower-cased field name: TYP becomes "type".
  for (const auto& [name, jsName] :
       std::vector<std::pair<const char*, const char*>>{{"ID", "id"},
                                                        {"NAME", "name"},
                                                        {"LABEL", "label"},
                                                        {"DESCRIPTION", "description"},
                                                        {"TYP", "type"},
                                                        {"CLS", "cls"},
                                                        {"MDAT", "mdat"}}) {
    TClassField* field = definition.Fields().ByName(name);
    // ByName gives null for an unknown field; the assertion ends the test before the pointer is
    // used.
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(field->GetJsName(), jsName);
  }

  RefPtr<IData> record = session->RecordRead(nullptr, apps.get(), false, kRunnerAppID);
  ASSERT_EQ(record->GetRecordsCount(), 1);
  EXPECT_EQ(V2Str(record->GetValueByName(0, "NAME")), "System.Runner");
  // The files are asked for by the record's VER value, not by its ID.
  RefPtr<IData> files =
      session->FilesRead(nullptr, apps.get(), nullptr, V2Str(record->GetValueByName(0, "VER")));
  ASSERT_GE(files->GetRecordsCount(), 1);
  ScratchDir dir;
  bool hasIndex = false;
  for (std::int32_t row = 0; row < files->GetRecordsCount(); ++row) {
    const std::string name = V2Str(files->GetValueByName(row, "NAME"));
    SCOPED_TRACE(name);
    // Named by row, as file0 and file1, so the names stored with the record play no part in the
    // local path.
    std::string path = dir / ("file" + std::to_string(row));
    std::string ext;
    TDocumentFileFlags flags;
    session->FileRetrieve(nullptr, apps.get(), nullptr, V2Str(files->GetValueByName(row, "ARCHID")),
                          path, false, ext, false, flags);
    const std::string bytes = ReadFile(path);
    // Compares the hash the server lists with one computed from the bytes received, which shows
    // that the content arrived whole.
    EXPECT_EQ(V2Str(files->GetValueByName(row, "FHASH")), Sha256Hex(bytes));
    if (name == "index.mjs") {
      hasIndex = true;
      EXPECT_THAT(bytes, HasSubstr("run()"));
    }
  }
  EXPECT_TRUE(hasIndex);
  session->GranteeLogOut();

  // Records of "SYS$CLASS" are read as a list, the application by its ID.
  std::vector<std::string> expected = {"/login",       "/license/server/info",
                                       "/record/read", "/dataclass/metadata",
                                       "/record/get",  "/document/files"};
  // One request per file: with three files the log holds the six paths above, three times
  // "/document/file" and the logout, ten in all.
  expected.insert(expected.end(), static_cast<std::size_t>(files->GetRecordsCount()),
                  "/document/file");
  expected.push_back("/logout");
  // The whole log must match in order, so one extra or missing request anywhere above fails here.
  EXPECT_THAT(Paths(), ElementsAreArray(expected));
}

TEST_F(MainRoad, TheRunnerApplicationThroughTheClient) {
  std::unique_ptr<TZRClient> client = NewClient();
  ASSERT_TRUE(client->Login(server_.System(), "root", "root", "orvandel.cmd", false));
  // Remembered so that the administrator question can be shown to send no request of its own.
  const std::size_t afterLogin = server_.Requests().size();
  EXPECT_TRUE(client->GetIsLoggedAdministrator());
  EXPECT_EQ(server_.Requests().size(), afterLogin) << "the login reply tells it";

  // Given just the class name, the client finds the class itself; no class object is made by hand
  // as in the test above.
  RefPtr<TDataRecord> app = client->GetDataRecord("SYS$APP", kRunnerAppID);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->GetID(), kRunnerAppID);
  // An index of 0 or more means that the field is present; its value is not examined.
  EXPECT_GE(app->IndexOfField("ID"), 0);
  EXPECT_EQ(V2Str(app->GetValueByName("NAME")), "System.Runner");
  EXPECT_GE(app->IndexOfField("LABEL"), 0);
  EXPECT_GE(app->IndexOfField("DESCRIPTION"), 0);
  TDataClass* appClass = app->DataClass();
  EXPECT_EQ(appClass->GetJSName(), "App");
  TClassFields* fields = appClass->GetNormalizedFields();
  for (const auto& [name, jsName] : std::vector<std::pair<const char*, const char*>>{
           {"ID", "id"}, {"NAME", "name"}, {"LABEL", "label"}, {"DESCRIPTION", "description"}}) {
    TClassField* field = fields->ByName(name);
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(field->GetJsName(), jsName);
  }

  client->Logout();
  EXPECT_FALSE(client->GetIsLoggedUser());
  const std::vector<std::string> paths = Paths();
  ASSERT_FALSE(paths.empty());
  // The facade decides which requests lie between, so just the two ends and the metadata request
  // are fixed.
  EXPECT_EQ(paths.front(), "/login");
  EXPECT_EQ(paths.back(), "/logout");
  EXPECT_THAT(paths, testing::Contains("/dataclass/metadata"));
}

}  // namespace
}  // namespace orv::test
