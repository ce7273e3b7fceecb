// The session's lists and stores over the recording fake: each is read once
// and kept until the logout; the application class, the generic record
// functions, clones and error reports.
#include "client/records/data_records_support.h"
#include "client/records/grantees.h"
#include "client/v8/call_context.h"
#include "common/settings.h"

namespace orv::test {
namespace {

// One class row of the session's class list.
RefPtr<IData> ClassRow(const std::string& id, const std::string& name) {
  // The other texts derive from the name: "ORDERS" gives the JSNAME "ORDERSJs" and the LABEL
  // "ORDERS label". BASE is empty and FLAGS is 0.
  return Table({"ID", "NAME", "JSNAME", "BASE", "LABEL", "FLAGS"},
               {{id, name, name + "Js", std::string(), name + " label", 0}});
}

// Columns without rows are enough where a test looks at the requests and not at the grantees.
RefPtr<IData> GranteeRows() { return Table({"ID", "NAME", "LABEL", "TYP", "ENABLED"}, {}); }

class SessionFacadeLists : public DataRecordsTest {};

TEST_F(SessionFacadeLists, ListsAreReadOnceUntilTheLogout) {
  fake_->Answer("RecordsRead", ClassRow("2", "ORDERS"));
  // Grantees, users and groups are three separate reads of the same operation, so each needs its
  // own prepared reply.
  for (const char* list : {"Grantees", "Users", "Groups"}) {
    (void)list;
    fake_->Answer("GranteesRead", GranteeRows());
  }
  fake_->Answer("StoragesRead", ClassStorageTable({}));
  // The second round must be served from what the first one kept; the operation list below has no
  // room for a repeated request.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(session_.GetDataClasses()->Count(), 1);
    session_.GetGrantees();
    session_.GetUsers();
    session_.GetGroups();
    session_.GetStorages();
  }
  // The single class row brings one DataClassGetMetadata right after the list. Grantees, users and
  // groups do not share a reply, hence three GranteesRead.
  EXPECT_EQ(fake_->Operations(),
            (std::vector<std::string>{"RecordsRead", "DataClassGetMetadata", "GranteesRead",
                                      "GranteesRead", "GranteesRead", "StoragesRead"}));
  EXPECT_EQ(session_.GetAppDataClass(), nullptr) << "no \"SYS$APP\" among the classes";
  EXPECT_EQ(session_.GetAppDataClass(), nullptr) << "and again, without a request";
  EXPECT_EQ(fake_->Log().size(), 6u);

  // A bare pointer, good for comparing identity only while this store lives. It is not used after
  // the logout, which brings a new store.
  ISettingsStorage* settings = session_.GetSessionSettings().get();
  settings->SetValue("k", Variant(std::string("v")));
  EXPECT_EQ(session_.GetSessionSettings().get(), settings);
  EXPECT_EQ(session_.GetLocalSettings(), static_cast<ISettingsStorage*>(Settings()));

  session_.Logout();
  EXPECT_FALSE(session_.GetSessionSettings()->ValueExists("k")) << "a new store after the logout";
  // Drops the log so far, so the list at the end shows just the reads that the logout made
  // necessary.
  fake_->ClearLog();
  fake_->Answer("RecordsRead", ClassRow("6", "SYS$APP"));
  ASSERT_NE(session_.GetAppDataClass(), nullptr) << "read again after the logout";
  EXPECT_EQ(session_.GetAppDataClass()->GetName(), "SYS$APP");
  // The class storages were let go too: the class record load reads them.
  EXPECT_EQ(fake_->Operations(),
            (std::vector<std::string>{"RecordsRead", "StoragesRead", "DataClassGetMetadata"}));
}

TEST_F(SessionFacadeLists, GetOnAnEmptyReplyIsNone) {
  RefPtr<TDataClass> cls = MakeClass("item.def", "1000000000000000000000000000D001", 0);
  // The replies are used in order: a table without rows, no table at all, then again a table
  // without rows for the storage variant. All three must give none, and each call still sends its
  // own request.
  fake_->Answer("RecordRead", Table({"ID", "CLS"}, {}));
  fake_->Answer("RecordRead", IDataArray{});
  fake_->Answer("RecordRead", Table({"ID", "CLS"}, {}));
  EXPECT_FALSE(session_.Get<TDataRecord>(cls.get(), false, "R1"));
  EXPECT_FALSE(session_.Get<TDataRecord>(cls.get(), true, "R1")) << "no table at all";
  EXPECT_FALSE(session_.Get<TDataRecord>(static_cast<IStorage*>(nullptr), "R1"));
  EXPECT_EQ(fake_->Operations(),
            (std::vector<std::string>{"RecordRead", "RecordRead", "RecordRead"}));
}

TEST_F(SessionFacadeLists, FromArrayTakesTheRecordsOfEveryClass) {
  // No records give no list object, since the list takes its class from the first record. The
  // extra parentheses keep the macro from splitting at the template comma.
  EXPECT_FALSE((session_.FromArray<TDataRecords, TDataRecord>({})));
  RefPtr<TDataClass> items = MakeClass("item.def", "1000000000000000000000000000D002", 0);
  RefPtr<TDataClass> refs = MakeClass("ref.def", "1000000000000000000000000000D003", 0);
  RefPtr<TDataRecord> first = session_.New<TDataRecord>(static_cast<IDataClass*>(items.get()));
  RefPtr<TDataRecord> second = session_.New<TDataRecord>(static_cast<IDataClass*>(refs.get()));
  RefPtr<TDataRecords> list = session_.FromArray<TDataRecords, TDataRecord>({first, second});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->DataClass(), items.get()) << "the first record's class";
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Get(0), first.get()) << "the record itself, not a copy";
  EXPECT_EQ(list->Get(1), second.get());
  EXPECT_EQ(second->DataRecords(), list.get()) << "attached";
  // Creating the records and gathering them happens in memory, without asking the server session.
  EXPECT_TRUE(fake_->Log().empty());
}

TEST(SessionFacadeClone, AClonesHasItsOwnServerSessionAndSharesTheRest) {
  // Holds a reference to every server session the creator makes, so the test can count them and
  // inspect their logs. Both vectors are declared before the sessions whose callbacks refer to
  // them, and so outlive them.
  std::vector<RefPtr<FakeSession>> made;
  std::vector<std::string> reports;
  const TSession::TSessionCreator creator = [&made] {
    made.push_back(New<FakeSession>());
    return RefPtr<ISession>(made.back().get());
  };
  TSession origin(creator, [&reports](TErrorData* error) {
    reports.push_back(BridgeText(error->_error));
  });
  origin.SetDeveloperMode(true);
  std::unique_ptr<TSession> clone = origin.Clone();
  ASSERT_EQ(made.size(), 2u) << "a new server session";
  EXPECT_EQ(clone->op(), static_cast<ISession*>(made[1].get()));
  EXPECT_TRUE(clone->IsClone());
  EXPECT_FALSE(origin.IsClone());
  EXPECT_TRUE(clone->IsDeveloperMode());
  EXPECT_EQ(clone->GetLoggedUser(), nullptr) << "not logged in";
  // Raised on the clone, yet it arrives in the callback that was given to the origin.
  clone->Error(1, "from the clone");
  EXPECT_EQ(reports, std::vector<std::string>{"from the clone"}) << "the same error callback";

  // Cloning goes on past the first level: one server session each for origin, clone and grandchild
  // makes three.
  std::unique_ptr<TSession> grandchild = clone->Clone();
  EXPECT_EQ(made.size(), 3u) << "a clone keeps its origin's creator";
  EXPECT_TRUE(grandchild->IsClone());
  for (const RefPtr<FakeSession>& fake : made) EXPECT_TRUE(fake->Log().empty());
}

TEST(SessionFacadeErrors, AnInformationNeverCarriesAStack) {
  struct Seen {
    // The starting values of kind and stack differ from the expected 0, so a callback that never
    // ran would fail the checks.
    std::int32_t kind = -1, line = 0, column = 0, stack = -1;
    std::string text;
    Variant handler;
  } seen;
  RefPtr<FakeSession> fake = New<FakeSession>();
  TSession session(RefPtr<ISession>(fake.get()), [&seen](TErrorData* error) {
    seen.kind = error->_kind;
    seen.line = error->_line;
    seen.column = error->_column;
    seen.stack = error->_call_stack_size;
    seen.text = BridgeText(error->_error);
    seen.handler = Tv8ErrorData::ActionHandlerOf(error);
  });
  // Kind 0 is an information. Its stack size stays 0 although 10 is passed as the last argument.
  session.Error(0, "note \xE2\x9C\x93", Variant(std::string("onNote")), 10);
  EXPECT_EQ(seen.kind, 0);
  EXPECT_EQ(seen.text, "note \xE2\x9C\x93");
  EXPECT_EQ(seen.stack, 0);
  EXPECT_EQ(seen.line, -1);
  EXPECT_EQ(seen.column, -1);
  EXPECT_EQ(seen.handler.ToString(), "onNote");
  session.Error(2, "failed", 5);
  EXPECT_EQ(seen.kind, 2);
  EXPECT_EQ(seen.stack, 0) << "no script runs";
  // No handler was passed this time, so the "onNote" of the first call must not linger.
  EXPECT_TRUE(seen.handler.IsEmpty());
}

}  // namespace
}  // namespace orv::test
