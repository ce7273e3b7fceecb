// What the session adds to the operations it passes to the server session,
// over the recording fake: streams for data classes and saved searches, a
// fresh transaction where none is given, enciphered passwords, and the
// administrator-only operations.
#include "client/records/data_records_support.h"
#include "common/data/class_definition.h"
#include "common/exceptions.h"
#include "common/json.h"
#include "common/lock_infos.h"
#include "common/login_token.h"
#include "rtl/stream.h"

namespace orv::test {
namespace {

// The member of one logged call as text; "null" for a JSON null.
std::string Member(const std::string& line, const char* name) {
  // Tells three outcomes apart: an absent member gives "<missing>", a JSON null gives "null", and
  // an empty string stays empty. Numbers and booleans come back as text, such as "0" or "true".
  TJSONDocument doc;
  doc.Parse(line);
  const auto* member = doc.Root()->Find(name);
  if (!member) return "<missing>";
  return member->IsNull() ? std::string("null") : std::string(member->Text());
}

// A query collection as the session sees one: it saves itself into a
// stream, loads from one and clears.
struct TextQueries {
  std::string text;
  bool cleared = false;
  void SaveToStream(TStream& stream) {
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  }
  void LoadFromStream(TStream& stream) {
    // Takes what lies between the current position and the end, not the whole stream. The string
    // is sized first because ReadBuffer writes into its existing storage.
    text.assign(static_cast<std::size_t>(stream.Size() - stream.Position()), '\0');
    stream.ReadBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  }
  // The flag records the call itself; an empty text alone could also come from loading an empty
  // stream.
  void Clear() {
    text.clear();
    cleared = true;
  }
};

// The tests call session_ and then inspect fake_, whose log holds one JSON line per operation that
// reached the server session; Operations() gives their names in order.
class SessionFacadeForwards : public DataRecordsTest {
 protected:
  TClassDefinition& Definition() {
    // An empty name marks the definition as not loaded yet, so the file is read at first use and
    // later calls return the same object. Its ToString() can therefore serve as the expected text.
    if (definition_.GetName().empty()) definition_.LoadFromFile(DataRecordsFixture("item.def"));
    return definition_;
  }
  TClassDefinition definition_;
};

TEST_F(SessionFacadeForwards, DataClassAddWithoutATransactionSendsTransactionZero) {
  // The first argument is the missing transaction, so the session acquires one itself. That puts
  // AcquireTransaction at log entry 0 and the call under test at entry 1.
  session_.DataClassAdd(nullptr, "C1", nullptr, Definition(), "layout \xC3\xA4", "run();",
                        nullptr, nullptr);
  ASSERT_EQ(fake_->Operations(), (std::vector<std::string>{"AcquireTransaction", "DataClassAdd"}));
  const std::string& call = fake_->Log()[1];
  EXPECT_EQ(Member(call, "transaction"), "0") << "acquired, never started";
  EXPECT_EQ(Member(call, "ID"), "C1");
  EXPECT_EQ(Member(call, "definition"), Definition().ToString());
  EXPECT_EQ(Member(call, "layout"), "layout \xC3\xA4") << "UTF-8 bytes";
  EXPECT_EQ(Member(call, "script"), "run();");
}

TEST_F(SessionFacadeForwards, DataClassEditKeepsAGivenTransaction) {
  RefPtr<ITransaction> transaction = fake_->AcquireTransaction();
  transaction->Start();
  // Acquiring the transaction through the fake is logged too; clearing leaves just what the
  // session itself sends. Its absence from the list below shows that a given transaction is passed
  // on.
  fake_->ClearLog();
  session_.DataClassEdit(transaction.get(), "C1", "V7", nullptr, Definition(), "", "x", nullptr,
                         true, nullptr);
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"DataClassEdit"});
  const std::string& call = fake_->Log()[0];
  EXPECT_EQ(Member(call, "transaction"), std::to_string(transaction->ID()));
  EXPECT_EQ(Member(call, "VER"), "V7");
  EXPECT_EQ(Member(call, "definition"), Definition().ToString());
  EXPECT_EQ(Member(call, "layout"), "") << "an empty stream, not none";
  EXPECT_EQ(Member(call, "unlock"), "true");

  fake_->ClearLog();
  // The same class of call without a transaction has to acquire one again, as the add does.
  session_.DataClassDelete(nullptr, "C1", "ITEM", nullptr);
  EXPECT_EQ(fake_->Operations(),
            (std::vector<std::string>{"AcquireTransaction", "DataClassDelete"}));
}

// Here a missing transaction is passed on as none, in contrast to add and delete, which acquire
// one. The exact operation list would show an extra AcquireTransaction.
TEST_F(SessionFacadeForwards, SetMetadataSendsTheDefinitionTextAndNoTransaction) {
  RefPtr<TDataClass> cls = MakeClass("item.def", "1000000000000000000000000000C001", 0);
  session_.DataClassSetMetadata(nullptr, cls.get(), Definition(), "L", "S");
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"DataClassSetMetadata"});
  const std::string& call = fake_->Log()[0];
  EXPECT_EQ(Member(call, "transaction"), "null") << "none stays none";
  EXPECT_EQ(Member(call, "definition"), Definition().ToString());
  EXPECT_EQ(Member(call, "layout"), "L");
  EXPECT_EQ(Member(call, "script"), "S");
}

TEST_F(SessionFacadeForwards, StoragesOfNoClassAskWithAnEmptyClass) {
  RefPtr<TDataClass> cls = MakeClass("item.def", "1000000000000000000000000000C002", 0);
  // A bare nullptr carries no type, so the cast states that a data class is meant. No class is
  // sent as an empty string, not as null.
  session_.StoragesRead(static_cast<IDataClass*>(nullptr));
  session_.StoragesRead(static_cast<IDataClass*>(cls.get()));
  ASSERT_EQ(fake_->Log().size(), 2u);
  EXPECT_EQ(Member(fake_->Log()[0], "class"), "");
  EXPECT_EQ(Member(fake_->Log()[1], "class"), "1000000000000000000000000000C002");
}

TEST_F(SessionFacadeForwards, MarkAsReadPassesTheDate) {
  RefPtr<TDataClass> cls = MakeClass("item.def", "1000000000000000000000000000C003", 0);
  const TDateTime date(45000.5);
  session_.RecordMarkAsRead(nullptr, cls.get(), "R1", date);
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"RecordMarkAsRead"});
  EXPECT_EQ(Member(fake_->Log()[0], "ID"), "R1");
  // The raw line is searched instead of using Member(), so the date must stand as a bare JSON
  // number and not in quotes. 45000.5 has an exact binary form, which leaves no rounding in the
  // text.
  EXPECT_NE(fake_->Log()[0].find("\"date\":45000.5"), std::string::npos) << fake_->Log()[0];
}

TEST_F(SessionFacadeForwards, BothPasswordsTravelEnciphered) {
  // The new password comes before the old one. The new one must arrive as PWD and the old one as
  // OLD_PWD, so swapped arguments would be noticed.
  session_.GranteeChangePassword("G1", "new-secret", "old-secret");
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"GranteeChangePassword"});
  const std::string& call = fake_->Log()[0];
  EXPECT_EQ(Member(call, "PWD"), CryptPassword("new-secret"));
  EXPECT_EQ(Member(call, "OLD_PWD"), CryptPassword("old-secret"));
  // "secret" is part of both passwords, so one search over the whole line covers both, whichever
  // member they might appear in.
  EXPECT_EQ(call.find("secret"), std::string::npos) << "never in the clear";
}

TEST_F(SessionFacadeForwards, OnlyAdministratorsReachTheAdministration) {
  // Nobody logged in, then a user who is no administrator: refused, no call.
  for (bool loggedIn : {false, true}) {
    SCOPED_TRACE(loggedIn ? "plain user" : "nobody");
    if (loggedIn) LogIn("ann");
    // The two queries refuse quietly with an empty result, while the reset raises a warning.
    // Callers have to handle the two forms differently.
    EXPECT_FALSE(session_.GetLockedRecords());
    EXPECT_FALSE(session_.GetLoggedUsers());
    try {
      session_.GranteeResetPassword("G1", "secret");
      FAIL() << "reset";
    } catch (const EClientError& e) {
      EXPECT_EQ(e.Severity(), TErrorSeverity::esWarning);
      EXPECT_EQ(e.Method(), "ResetPassword");
      EXPECT_EQ(e.Description(), "Only administrators can resset user passwords!");
    }
    // The loop does not clear the log, so after the second round this covers the refused calls of
    // both rounds.
    EXPECT_TRUE(fake_->Log().empty()) << "no request";
  }

  LogIn("root", true);
  EXPECT_TRUE(session_.GetLockedRecords());
  EXPECT_TRUE(session_.GetLoggedUsers());
  session_.GranteeResetPassword("G1", "secret");
  // The exact list has three entries, one for each call made as administrator; the earlier
  // refusals have added nothing.
  ASSERT_EQ(fake_->Operations(), (std::vector<std::string>{"GetLockedRecords", "GetLoggedUsers",
                                                           "GranteeResetPassword"}));
  EXPECT_EQ(Member(fake_->Log()[2], "PWD"), CryptPassword("secret"));
}

TEST_F(SessionFacadeForwards, SavedSearchDefinitionsTravelAsStreams) {
  TextQueries queries{"{\"queries\":[]}"};
  session_.SearchAdd("S1", nullptr, queries);
  session_.SearchEdit("S1", nullptr, queries);
  session_.SearchSetDefinition("S1", &queries);
  // The template argument must be spelled out, as it cannot be deduced from nullptr.
  session_.SearchSetDefinition<TextQueries>("S1", nullptr);
  ASSERT_EQ(fake_->Log().size(), 4u);
  // Add, edit and set with a pointer all carry the same saved text; the fourth call, without
  // queries, is checked separately.
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(Member(fake_->Log()[i], "queries"), queries.text) << fake_->Log()[i];
  EXPECT_EQ(Member(fake_->Log()[3], "queries"), "null") << "no queries, no stream";

  fake_->AnswerSearchDefinition("stored");
  session_.SearchGetDefinition("S1", queries);
  EXPECT_EQ(queries.text, "stored");
  // Loading a stored definition replaces the text without calling Clear(). The text is now
  // "stored", so the next, empty answer has something to clear.
  EXPECT_FALSE(queries.cleared);
  fake_->AnswerSearchDefinition("");
  session_.SearchGetDefinition("S1", queries);
  EXPECT_TRUE(queries.cleared) << "nothing stored clears the caller's queries";
  EXPECT_EQ(queries.text, "");
}

}  // namespace
}  // namespace orv::test
