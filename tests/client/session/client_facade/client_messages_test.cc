// The client facade against the stand-in: pushed messages reach the
// notifier on the main thread, the by-name record members, the
// administrator flag.
#include <gmock/gmock.h>

#include "client/apps/application_arguments.h"
#include "client/records/data_record.h"
#include "client/session/client_facade/client_facade_support.h"
#include "common/exceptions.h"

namespace orv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class ClientMessages : public ClientFacadeTest {
 protected:
  void SetUp() override {
    // The base goes first: it sets the cache folder and empties the main thread's queue, so that
    // nothing left over is counted once the log is subscribed.
    ClientFacadeTest::SetUp();
    client_ = LoggedInClient("demo", "demo");
    // The log implements two listener interfaces, so the cast has to name one. This one
    // subscription also brings the session-end notifications that the tests below find in
    // terminated.
    client_->GetNotifier()->Subscribe(static_cast<IOnServerMessageNotification*>(log_.get()),
                                      false);
  }

  void Push(std::uint32_t type, const std::string& message) {
    // The message is put into the JSON as it stands, so it must hold no quotes, backslashes or
    // control characters. The params are the same for every push; the first test looks for their
    // "high".
    server_.Control(R"({"cmd":"push","session":)" + std::to_string(client_->Session().op()->ID()) +
                    R"(,"type":)" + std::to_string(type) + R"(,"message":")" + message +
                    R"(","params":{"level":"high"}})");
  }

  // A request whose reply the pushed messages follow; they are read on this
  // (the main) thread.
  void Exchange() { client_->Session().op()->CheckForOpenedSessions(); }

  // Declared before client_ and so destroyed after it: the subscriber outlives the client that
  // notifies it.
  RefPtr<NotificationLog> log_ = New<NotificationLog>();
  std::unique_ptr<TZRClient> client_;
};

TEST_F(ClientMessages, AUserMessageWaitsForTheMainLoop) {
  Push(100002, "Maintenance at noon");
  // The pushed message comes after a reply, so a second exchange is made to read what followed the
  // first.
  Exchange();
  Exchange();
  EXPECT_THAT(log_->messages, IsEmpty()) << "read on the main thread, but only queued";
  // Repeated until CheckSynchronize answers false, so work queued by other work is served as well.
  while (CheckSynchronize()) {
  }
  ASSERT_THAT(log_->messages, ElementsAre("Maintenance at noon"));
  EXPECT_THAT(log_->params[0], HasSubstr("high"));
  // The sender given to a listener is the client itself, not its session; the cast makes both
  // sides the same pointer type.
  EXPECT_THAT(log_->clients, ElementsAre(static_cast<IBaseInterface*>(client_.get())));
  EXPECT_THAT(log_->terminated, IsEmpty());
}

TEST_F(ClientMessages, OtherMessageTypesAreNotNotified) {
  // The exchanges and the draining match the test above, so an empty log means that type 5 was
  // passed over and not that it is still waiting.
  Push(5, "ignored");
  Exchange();
  Exchange();
  while (CheckSynchronize()) {
  }
  EXPECT_THAT(log_->messages, IsEmpty());
  EXPECT_THAT(log_->terminated, IsEmpty());
}

TEST_F(ClientMessages, EachSessionEndMessageIsNotifiedOnce) {
  // Handed over as the reading thread does.
  client_->Session().OnServerMessage(
      nullptr, New<TServerMessage>(kServerMessageSessionEnded, "Closed from elsewhere").get());
  while (CheckSynchronize()) {
  }
  // A single expected entry is what checks "once": a second notification of the same message would
  // fail the match.
  EXPECT_THAT(log_->terminated, ElementsAre("Closed from elsewhere"));
  EXPECT_THAT(log_->clients, ElementsAre(static_cast<IBaseInterface*>(client_.get())));
  EXPECT_THAT(log_->messages, IsEmpty());
}

TEST_F(ClientMessages, TheServerEndingTheSessionIsNotified) {
  Push(100001, "Closed by the administrator");
  // The next reply is the session-ended error (one message with its text),
  // followed by the pushed message.
  EXPECT_THROW(Exchange(), ESessionEnded);
  // Exchange threw on the error reply, so the pushed message may still be unread. Each try reads
  // from the connection, and WaitUntilTrue serves the main thread's queue in between, since the
  // log grows only there; it gives up after 30 seconds.
  ASSERT_TRUE(WaitUntilTrue([&] {
    Socket(*client_).Connection().ProcessServerMessages();
    return log_->terminated.size() >= 2;
  }));
  // Entry 0 comes from the session-ended reply, so the pushed text has to be entry 1.
  EXPECT_EQ(log_->terminated[1], "Closed by the administrator");
  EXPECT_THAT(log_->messages, IsEmpty());
}

TEST_F(ClientMessages, AMessageQueuedWhenTheClientGoesIsDropped) {
  Push(100002, "too late");
  Exchange();
  Exchange();
  // Makes sure a notification really is waiting; without it the empty log at the end would prove
  // nothing.
  ASSERT_GT(MainThreadQueue().Pending(), 0u);
  // The client goes while its notification is still queued, and the loop below then runs the queue
  // without it.
  client_.reset();
  while (CheckSynchronize()) {
  }
  EXPECT_THAT(log_->messages, IsEmpty());
}

// Adds no login, so that each test decides whether its client has a user.
class ClientByName : public ClientFacadeTest {};

// The member, its name when it fails, its message without a user.
struct ByNameCase {
  const char* name;
  std::function<void(TZRClient&, const char* className)> call;
  // The method text in the error is not the member's name: NewDataRecord reports "Client.New".
  const char* methodWithoutUser;
  const char* messageWithoutUser;
  // Kept apart from methodWithoutUser because the two can differ: NewDataRecords gives
  // "Client.New" without a user but "CreateRecords" for an unknown class.
  const char* methodWithoutClass;
};

class ClientByNameTable : public ClientByName, public testing::WithParamInterface<ByNameCase> {
 protected:
  // The error the call raises.
  static EClientError Raised(const std::function<void()>& call) {
    // Gives back a copy that can be examined after the handler. When nothing is thrown the test is
    // marked failed and a placeholder error returned, so the caller's checks still run; exceptions
    // of other types pass through.
    try {
      call();
    } catch (const EClientError& e) {
      return e;
    }
    ADD_FAILURE() << "no EClientError";
    return EClientError("none");
  }
};

TEST_P(ClientByNameTable, RaiseWithoutAUserAndForAnUnknownClass) {
  const ByNameCase& c = GetParam();
  std::unique_ptr<TZRClient> client = NewClient();
  // SYS$APP is a class the server does have, so this error can come only from the missing user.
  EClientError noUser = Raised([&] { c.call(*client, "SYS$APP"); });
  EXPECT_EQ(noUser.Class_(), "TZRClient");
  EXPECT_EQ(noUser.Method(), c.methodWithoutUser);
  EXPECT_EQ(noUser.ErrorCode(), "-1");
  EXPECT_EQ(noUser.Severity(), TErrorSeverity::esError);
  EXPECT_EQ(noUser.Description(), c.messageWithoutUser);
  EXPECT_THAT(Paths(), IsEmpty()) << "nothing asked of the server";

  ASSERT_TRUE(client->Login(server_.System(), "demo", "demo", "orvandel.cmd", false));
  EClientError unknown = Raised([&] { c.call(*client, "NO$SUCH"); });
  EXPECT_EQ(unknown.Class_(), "TZRClient");
  EXPECT_EQ(unknown.Method(), c.methodWithoutClass);
  EXPECT_EQ(unknown.ErrorCode(), "-1");
  EXPECT_EQ(unknown.Description(),
            "Data Class NO$SUCH either does not exist, or you have insufficient rights");
}

// The messages are compared word for word. The last function turns a row's name into the test's
// suffix, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Members, ClientByNameTable,
    testing::Values(
        ByNameCase{"NewDataRecord",
                   [](TZRClient& client, const char* name) { client.NewDataRecord(name); },
                   "Client.New", "Cannot create a record with no user is logger in!", "Client.New"},
        ByNameCase{"NewDataRecords",
                   [](TZRClient& client, const char* name) { client.NewDataRecords(name); },
                   "Client.New", "Cannot create a record with no logged in user!", "CreateRecords"},
        ByNameCase{
            "GetDataRecord",
            [](TZRClient& client, const char* name) { client.GetDataRecord(name, kRunnerAppID); },
            "Client.Get", "Cannot retrieve a record with no user is logger in!", "Client.Get"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(ClientByName, TheByNameMembersFindTheUsersClasses) {
  std::unique_ptr<TZRClient> client = LoggedInClient("demo", "demo");
  RefPtr<TDataRecord> created = client->NewDataRecord("SYS$APP");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->DataClass()->GetName(), "SYS$APP");
  RefPtr<TDataRecords> list = client->NewDataRecords("SYS$APP");
  ASSERT_TRUE(list);
  // A missing record gives an empty reference, whereas an unknown class raises an error.
  EXPECT_FALSE(client->GetDataRecord("SYS$APP", "0000000000000000000000000000FFFF"))
      << "no record of that ID";
}

TEST_F(ClientByName, OnlyAnAdministratorIsTheLoggedAdministrator) {
  std::unique_ptr<TZRClient> client = NewClient();
  EXPECT_FALSE(client->GetIsLoggedUser());
  EXPECT_FALSE(client->GetIsLoggedAdministrator());
  ASSERT_TRUE(client->Login(server_.System(), "demo", "demo", "orvandel.cmd", false));
  EXPECT_TRUE(client->GetIsLoggedUser());
  EXPECT_FALSE(client->GetIsLoggedAdministrator());
  EXPECT_EQ(client->GetAdministrationUser(), nullptr);
  // Logs in over the demo user without a logout between; the administrator flag must follow the
  // new user.
  ASSERT_TRUE(client->Login(server_.System(), "root", "root", "orvandel.cmd", false));
  EXPECT_TRUE(client->GetIsLoggedAdministrator());
  client->Logout();
  EXPECT_FALSE(client->GetIsLoggedUser());
  EXPECT_FALSE(client->GetIsLoggedAdministrator());
}

TEST_F(ClientByName, ErrorsGoToTheCallbackGivenAtCreation) {
  std::vector<std::pair<std::int32_t, std::string>> reported;
  TZRClient client([] { return RefPtr<ISession>(New<TClientSession>().get()); },
                   [&](TErrorData* error) {
                     reported.emplace_back(error->_kind, BridgeText(error->_error));
                   });
  client.Error(1, "Disk almost full", Variant(), 0);
  EXPECT_THAT(reported, ElementsAre(std::make_pair(1, std::string("Disk almost full"))));
  ASSERT_TRUE(client.GetErrorCallback());
}

TEST_F(ClientByName, ScriptMembersWithoutAnEngineDoNothingOrAssert) {
  std::unique_ptr<TZRClient> client = NewClient();
  // No context or engine was ever made, so these calls must return quietly, and the questions
  // after them answer false or 0.
  client->JSContextDestroy();
  client->JSEngineDestroy();
  client->JSContextProcessMessages(true);
  client->JSDebuggerStop();
  client->JSDebuggerWaitForDebuggerClientStop();
  EXPECT_FALSE(client->JSDebuggerWaitForDebuggerClient());
  EXPECT_FALSE(client->JSDebuggerWaitingForDebuggerClient());
  EXPECT_EQ(client->JSObjectCount(), 0);
  // Turns the outcome into text, so that a call which does not assert fails the match with "no
  // assertion" in its output.
  const auto assertion = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const EAssertionFailed& e) {
      return std::string(e.what());
    }
    return std::string("no assertion");
  };
  EXPECT_THAT(assertion([&] { client->NewV8jsObject(); }),
              HasSubstr("Cannot create V8jsObject without JSContext!"));
  EXPECT_THAT(assertion([&] { client->NewV8PromiseResolver(); }),
              HasSubstr("Cannot create V8PromiseResolver without JSContext!"));
}

TEST_F(ClientByName, ApplicationArgumentsFromPairs) {
  std::unique_ptr<TZRClient> client = NewClient();
  RefPtr<TApplicationArguments> texts =
      client->NewApplicationArguments(std::vector<std::pair<std::string, std::string>>{
          {"mode", "fast"}, {"verbose", ""}});
  EXPECT_THAT(texts->NameList(), ElementsAre("mode", "verbose"));
  EXPECT_EQ(V2Str(texts->Value("mode")), "fast");
  // The fallback passed to V2Bool is false, so true must come from the stored argument. The same
  // holds for the empty Variant under "flag" below.
  EXPECT_TRUE(V2Bool(texts->Value("verbose"), false)) << "an empty text stands for true";
  RefPtr<TApplicationArguments> values =
      client->NewApplicationArguments(std::vector<std::pair<std::string, Variant>>{
          {"count", Variant(std::int32_t(3))}, {"flag", Variant()}});
  EXPECT_EQ(V2Int(values->Value("count")), 3);
  EXPECT_TRUE(V2Bool(values->Value("flag"), false));
}

}  // namespace
}  // namespace orv::test
