// The server's settings as a settings storage, against the stand-in.
#include "client/session/server_settings.h"

#include <gmock/gmock.h>

#include "client/session/client_facade/client_facade_support.h"
#include "common/variant_utils.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

using testing::ElementsAre;

// Each test starts with a client logged in as root. Settings() is the storage under test, Stored()
// looks at what the server holds, and Reads() counts fetches of the list, which tells a kept list
// from a freshly read one.
class ServerSettingsTest : public ClientFacadeTest {
 protected:
  void SetUp() override {
    ClientFacadeTest::SetUp();
    // Only an administrator may change the server's settings.
    client_ = LoggedInClient("root", "root");
  }

  // Asks the client on each call instead of holding a reference, because a logout followed by a
  // login replaces the storage object.
  ISettingsStorage& Settings() { return *client_->GetServerSettings(); }

  // The text the server keeps for the name; none when it keeps none.
  std::optional<std::string> Stored(const std::string& name) {
    // Goes straight to the server session, so the answer cannot come from the list the storage
    // keeps. Column 0 is the name and column 1 the text; the name must match exactly, letter case
    // included.
    RefPtr<IData> list = client_->Session().op()->SettingsRead();
    for (std::int32_t row = 0; row < list->GetRecordsCount(); ++row)
      if (V2Str(list->GetValue(row, 0)) == name) return V2Str(list->GetValue(row, 1));
    // Kept apart from an empty text, which is how a stored Null looks.
    return std::nullopt;
  }

  std::size_t Reads() const { return Count("/settings/read"); }
  std::size_t Count(const std::string& path) const {
    std::size_t count = 0;
    // The comparison adds 0 or 1. The log is counted from its start, so requests made by the login
    // in SetUp would count too.
    for (const LoggedRequest& request : server_.Requests()) count += request.path == path;
    return count;
  }

  std::unique_ptr<TZRClient> client_;
};

TEST_F(ServerSettingsTest, ValuesKeepTheirTypeThroughTheServer) {
  const TDateTime moment = EncodeDateTime({2024, 3, 5, 7, 8, 9, 45});
  const TDateTime midnight = EncodeDate(2024, 3, 5);
  struct Case {
    const char* name;
    Variant value;
    const char* stored;
    TVarType readType;
    Variant readValue;
  };
  // A short prefix carries the type, and plain text has none: the number 5 is stored as "#N:5" but
  // the text "5" as "5", so each returns as what it was. Both integer sizes share "#N:"; 5 fits 32
  // bits and reads back as varInteger, while 1 << 40 = 1099511627776 does not and reads back as
  // varInt64. A date at midnight drops its time part.
  const Case cases[] = {
      {"bool", true, "#B:True", varBoolean, true},
      {"int", 5, "#N:5", varInteger, 5},
      {"double", 2.5, "#F:2.5", varDouble, 2.5},
      {"int64", std::int64_t{1} << 40, "#N:1099511627776", varInt64, std::int64_t{1} << 40},
      {"date", moment, "#D:5.3.2024 7:08:09.45", varDate, moment},
      {"midnight", midnight, "#D:5.3.2024", varDate, midnight},
      {"text", "5", "5", varUString, "5"},
      {"null", Variant::Null(), "", varUString, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings().SetValue(c.name, c.value);
    EXPECT_EQ(Stored(c.name), c.stored);
    const Variant read = Settings().GetValue(c.name);
    EXPECT_EQ(read.VarType(), c.readType);
    EXPECT_TRUE(read == c.readValue) << VarToStr(read);
  }
  EXPECT_DOUBLE_EQ(Settings().GetValue("date").ToDouble(), moment.fValue);
  // The names come back in alphabetical order, not in the order written, and the one holding an
  // empty text is listed as well.
  EXPECT_THAT(Settings().Identifiers(),
              ElementsAre("bool", "date", "double", "int", "int64", "midnight", "null", "text"));
}

TEST_F(ServerSettingsTest, AUserWhoIsNoAdministratorReadsButCannotChange) {
  Settings().SetValue("shared", Variant("by root"));
  std::unique_ptr<TZRClient> demo = LoggedInClient("demo", "demo");
  ISettingsStorage& settings = *demo->GetServerSettings();
  EXPECT_EQ(V2Str(settings.GetValue("shared")), "by root");
  EXPECT_ANY_THROW(settings.SetValue("shared", Variant("by demo")));
  EXPECT_EQ(Stored("shared"), "by root");
}

TEST_F(ServerSettingsTest, AbsentNamesGiveTheDefaultAndTheFirstOfTwoSpellingsWins) {
  EXPECT_TRUE(Settings().ValueDefault("absent", 2.5) == Variant(2.5));
  // A missing name gives an empty variant, unlike a stored Null, which reads back as the text "".
  EXPECT_EQ(Settings().GetValue("absent").VarType(), varEmpty);
  // A server that keeps names apart by letter case.
  server_.Control(R"({"cmd":"reply_next","attachments":[{"table":{"fields":["NAME","VAL"],)"
                  R"("rows":[["Color","red"],["COLOR","blue"],["Size","#N:oops"]]}}]})");
  // A new storage is needed because Settings() already keeps a list from the lookups above and
  // would not use the prepared reply. Lookup ignores letter case, so "color" matches both rows and
  // the first, "red", is taken.
  RefPtr<TServerSettings> fresh = New<TServerSettings>(&client_->Session());
  EXPECT_TRUE(fresh->GetValue("color") == Variant("red"));
  EXPECT_TRUE(fresh->ValueExists("COLOR"));
  EXPECT_TRUE(fresh->ValueDefault("size", 7) == Variant(7)) << "a typed text that does not parse";
}

TEST_F(ServerSettingsTest, AChangeReadsTheListAgain) {
  EXPECT_FALSE(Settings().ValueExists("fresh"));
  EXPECT_FALSE(Settings().ValueExists("fresh"));
  EXPECT_EQ(Reads(), 1u) << "the list is kept";
  Settings().SetValue("fresh", 1);
  EXPECT_TRUE(Settings().ValueExists("Fresh"));
  EXPECT_EQ(Reads(), 2u);
  Settings().DeleteValue("fresh");
  EXPECT_FALSE(Settings().ValueExists("fresh"));
  EXPECT_EQ(Reads(), 3u);
}

TEST_F(ServerSettingsTest, AFailedChangeKeepsTheList) {
  // This read fills the list before the failure. Without it the lookup after the failed change
  // would be the first read, and a count of 1 would prove nothing.
  EXPECT_FALSE(Settings().ValueExists("kept"));
  server_.Control(R"({"cmd":"error_next","description":"refused"})");
  EXPECT_ANY_THROW(Settings().SetValue("kept", 1));
  EXPECT_FALSE(Settings().ValueExists("kept"));
  EXPECT_EQ(Reads(), 1u);
}

TEST_F(ServerSettingsTest, ClearIsRefusedWithoutAsking) {
  Settings().SetValue("stays", true);
  const std::size_t before = server_.Requests().size();
  try {
    Settings().Clear();
    ADD_FAILURE() << "Clear did not raise";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ServerSettings.Clear() method is not supported");
  }
  // Compared before Stored() is called, since that helper sends a request of its own.
  EXPECT_EQ(server_.Requests().size(), before);
  EXPECT_EQ(Stored("stays"), "#B:True");
}

TEST_F(ServerSettingsTest, TheStorageGoesWithTheLogout) {
  Settings().SetValue("a", 1);
  // The reference keeps the old storage alive, so the new one cannot be given the same address and
  // compare equal by chance.
  RefPtr<ISettingsStorage> kept(client_->GetServerSettings());
  client_->Logout();
  ASSERT_TRUE(client_->Login(server_.System(), "demo", "demo", "orvandel.cmd", false));
  EXPECT_NE(client_->GetServerSettings(), kept.get());
}

}  // namespace
}  // namespace orv::test
