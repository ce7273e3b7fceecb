// The server session against the stand-in: login and what it keeps, refused
// logins, redirects, the re-login of a reconnect, logout, the response
// time-out of "root", messages between sessions and the dispatcher.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/data/data.h"
#include "common/data/named_properties.h"
#include "common/exceptions.h"
#include "communication/session_test_support.h"
#include "communication/socket_client_connection_peer.h"

namespace orv {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;

std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

TEST_F(SessionTest, LoginKeepsTheUsersRowAndSendsTheEightKeys) {
  RefPtr<TClientSession> session = New<TClientSession>();
  IDataArray tables = session->GranteeLogin(SharedStandIn().System(), "demo", CryptPassword("demo"),
                                            kComputer, kComputerUID, "orvandel.cmd");
  // The first table holds the user's row and the second the groups. The assertion guards the two
  // index accesses below.
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(V2Str(tables[0]->GetValueByName(0, "NAME")), "demo");
  EXPECT_EQ(V2Str(tables[1]->GetValueByName(0, "NAME")), "Developers");

  // A copy, taken before any further call can add an entry to the log.
  const LoggedRequest login = SharedStandIn().Last();
  EXPECT_EQ(login.path, "/login");
  // The order counts as well as the names. A first login starts with serverHost, whereas the
  // re-login of a reconnect starts with sid.
  EXPECT_THAT(login.params, ElementsAre("serverHost", "username", "password", "NAME", "PWD",
                                        "COMPUTER_NAME", "COMPUTER_UID", "APP_TYP"));
  EXPECT_THAT(login.kinds, testing::Each(std::string("string")));

  EXPECT_GT(session->ID(), 0);
  // Session and connection must agree on one number, because the re-login later names the session
  // by it.
  EXPECT_EQ(session->ID(), session->Connection().GetServerConnectionID());
  EXPECT_EQ(session->System(), SharedStandIn().System());
  RefPtr<ISessionGrantee> grantee = session->Grantee();
  EXPECT_EQ(grantee->GetID(), kDemo.id);
  EXPECT_EQ(grantee->GetName(), "demo");
  EXPECT_EQ(grantee->GetLabel(), "Demo User");
  EXPECT_EQ(grantee->GetDistinguishedName(), "CN=demo,DC=example");
  EXPECT_EQ(grantee->GetDescription(), "The demo account");
  EXPECT_EQ(grantee->GetEmail(), "demo@example.invalid");
  EXPECT_EQ(grantee->GetGranteeComputer(), kComputer);
  EXPECT_EQ(grantee->GetGranteeComputerUID(), kComputerUID);
  EXPECT_EQ(grantee->GetGranteeApplicationType(), "orvandel.cmd");
  // A date that was never filled from the reply would be zero.
  EXPECT_GT(grantee->GetGranteeLastLoginAt().fValue, 0);
  EXPECT_TRUE(grantee->GetEnabled());
  EXPECT_EQ(grantee->GetGranteeType(), 1);
  EXPECT_TRUE(session->IsSecureConnection());
  EXPECT_FALSE(session->GetKeepAlive());
  EXPECT_FALSE(TSocketClientConnectionPeer::KeepAliveTimer(session->Connection()).has_value());

  RefPtr<INamedProperties> info = session->ServerInfo();
  EXPECT_THAT(info->ToString(), HasSubstr("serverVersion"));
}

// The application type passed at login decides: "orvandel.ac" starts the timer, while
// "orvandel.cmd" in the test above leaves it without a value.
TEST_F(SessionTest, OnlyScriptSessionsKeepTheirConnectionAlive) {
  RefPtr<TClientSession> session = LoggedIn(kDemo, "orvandel.ac");
  EXPECT_TRUE(session->GetKeepAlive());
  EXPECT_TRUE(TSocketClientConnectionPeer::KeepAliveTimer(session->Connection()).has_value());
}

struct RefusedLogin {
  const char* name;
  const char* user;
  const char* password;
};

class LoginRefusal : public SessionTest, public testing::WithParamInterface<RefusedLogin> {};

// A refused login is not an exception. GranteeLogin returns an empty array, so callers must test
// for that; the session then has ID 0 and no name.
TEST_P(LoginRefusal, GivesNoTablesAndNoSession) {
  RefPtr<TClientSession> session = New<TClientSession>();
  IDataArray tables = session->GranteeLogin(SharedStandIn().System(), GetParam().user,
                                            CryptPassword(GetParam().password), kComputer,
                                            kComputerUID, "orvandel.cmd");
  EXPECT_TRUE(tables.empty());
  EXPECT_EQ(session->ID(), 0);
  EXPECT_EQ(session->GetName(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LoginRefusal,
                         testing::Values(RefusedLogin{"WrongPassword", "demo", "nope"},
                                         RefusedLogin{"UnknownUser", "nobody", "demo"},
                                         RefusedLogin{"DisabledUser", "off", "off"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(SessionTest, LoginWithoutUserDataIsARefusalThatEndsTheServerSession) {
  RefPtr<TClientSession> session = New<TClientSession>();
  // The reply claims success and gives session 7, but carries no tables. The server thus believes
  // in a session that the client cannot use.
  SharedStandIn().Control(R"({"cmd":"reply_next","results":{"loginSuccess":true,"sid":7}})");
  IDataArray tables = session->GranteeLogin(SharedStandIn().System(), "demo",
                                            CryptPassword("demo"), kComputer, kComputerUID,
                                            "orvandel.cmd");
  EXPECT_TRUE(tables.empty());
  EXPECT_EQ(session->ID(), 0);
  // The client has to log out by itself here; merely dropping the half-made login would leave
  // session 7 open on the server.
  EXPECT_EQ(SharedStandIn().Last().path, "/logout");
  EXPECT_FALSE(session->Connection().GetConnected());
}

TEST_F(SessionTest, ABadPortIsAConversionError) {
  // Zero is not a usable port, "x" is not a number, 65536 is one above the largest port, and the
  // last one has nothing after the colon.
  for (const char* system : {"localhost:0", "localhost:x", "localhost:65536", "localhost:"}) {
    RefPtr<TClientSession> session = New<TClientSession>();
    EXPECT_THROW(session->GranteeLogin(system, "demo", CryptPassword("demo"), kComputer,
                                       kComputerUID, "orvandel.cmd"),
                 EConvertError)
        << system;
  }
}

TEST_F(SessionTest, FollowsARedirectToAnotherServer) {
  // This second server answers logins by naming the shared one, which must already be running so
  // that its address can be passed on.
  SessionStandIn redirecting({"--login-redirect", SharedStandIn().System()});
  RefPtr<TClientSession> session = New<TClientSession>();
  IDataArray tables = session->GranteeLogin(redirecting.System(), "demo", CryptPassword("demo"),
                                            kComputer, kComputerUID, "orvandel.cmd");
  ASSERT_FALSE(tables.empty());
  // The session keeps the address where it ended up, not the one it was given, so that a later
  // reconnect has the right target.
  EXPECT_EQ(session->System(), SharedStandIn().System());
  EXPECT_EQ(session->ID(), session->Connection().GetServerConnectionID());
  // Its last request is still the login, so the client sent nothing more to the redirecting
  // server, not even a logout.
  EXPECT_EQ(redirecting.Last().path, "/login");
  // The session works on the server it was sent to.
  session->CheckForOpenedSessions();
  EXPECT_EQ(SharedStandIn().Last().path, "/sessions/read");
}

TEST_F(SessionTest, TwoServersThatRedirectToEachOtherEndInAnError) {
  // Each server needs the other's address, but an address is known only after the start. The first
  // therefore starts without a redirect and is given its target afterwards.
  SessionStandIn first;
  SessionStandIn second({"--login-redirect", first.System()});
  // The raw text stops inside the JSON string, and the last piece closes it: the result has the
  // form {"cmd":"login_redirect","target":"host:port"}.
  first.Control(R"({"cmd":"login_redirect","target":")" + second.System() + "\"}");
  RefPtr<TClientSession> session = New<TClientSession>();
  const std::string message = MessageOf([&] {
    session->GranteeLogin(first.System(), "demo", CryptPassword("demo"), kComputer, kComputerUID,
                          "orvandel.cmd");
  });
  EXPECT_THAT(message, HasSubstr("Too many login redirects"));
  EXPECT_THAT(message, HasSubstr(second.System()));
  // Giving up must leave the session as after a refused login, without an ID from either server.
  EXPECT_EQ(session->ID(), 0);
}

TEST_F(SessionTest, LogsInAgainAfterADropWithTheSameSession) {
  RefPtr<TClientSession> session = LoggedIn(kDemo);
  const std::int64_t id = session->ID();
  // The request reaches the server, but the connection is cut before the answer, so the client
  // cannot know whether it was carried out.
  SharedStandIn().Control(R"({"cmd":"drop_next","when":"before_reply"})");
  session->CheckForOpenedSessions();  // reads only: sent again after the re-login

  const auto requests = SharedStandIn().Requests();
  // The size is unsigned, so with fewer than two entries the subtraction below would wrap round to
  // a huge index.
  ASSERT_GE(requests.size(), 2u);
  const LoggedRequest& relogin = requests[requests.size() - 2];
  EXPECT_EQ(relogin.path, "/login");
  // Nine keys instead of eight: sid takes the place of serverHost, and loginReason is added at the
  // end.
  EXPECT_THAT(relogin.params,
              ElementsAre("sid", "username", "password", "NAME", "PWD", "COMPUTER_NAME",
                          "COMPUTER_UID", "APP_TYP", "loginReason"));
  EXPECT_EQ(relogin.kinds.front(), "int64");
  EXPECT_EQ(requests.back().path, "/sessions/read");
  // The server has resumed the old session. A new ID would mean that anything addressed to the old
  // one no longer reaches this client.
  EXPECT_EQ(session->ID(), id);
  EXPECT_EQ(session->Connection().GetServerConnectionID(), id);
}

TEST_F(SessionTest, AUserDisabledMeanwhileIsRefusedAtTheReLogin) {
  RefPtr<TClientSession> admin = LoggedIn(kRoot);
  RefPtr<TClientSession> session = LoggedIn(kTemp);
  // The fifth argument is the enabled flag. The session of temp is already open at this point, so
  // the refusal can only come from the login that the drop forces.
  admin->GranteeEdit(kTemp.id, "temp", "Temp", "", false, 1, "", "", "", "", 0);
  SharedStandIn().Control(R"({"cmd":"drop_next","when":"before_reply"})");
  EXPECT_THAT(MessageOf([&] { session->CheckForOpenedSessions(); }),
              HasSubstr("User 'temp' does not egsist in the system or is deactivated"));
  admin->GranteeEdit(kTemp.id, "temp", "Temp", "", true, 1, "", "", "", "", 0);
}

TEST_F(SessionTest, LogoutForgetsTheUserButKeepsTheDescription) {
  RefPtr<TClientSession> session = LoggedIn(kDemo);
  const std::int64_t id = session->ID();
  session->GranteeLogOut();
  EXPECT_EQ(SharedStandIn().Last().path, "/logout");
  EXPECT_EQ(session->GetName(), "");
  EXPECT_EQ(session->GetID(), "");
  EXPECT_EQ(session->GetLabel(), "");
  EXPECT_EQ(session->GetGranteeComputer(), "");
  EXPECT_EQ(session->GetDescription(), "The demo account");
  EXPECT_EQ(session->GetGranteeApplicationType(), "orvandel.cmd");
  // The ID outlives the logout, unlike after a refused login, where it is 0. It therefore does not
  // tell whether somebody is logged in; the empty name and the closed connection do.
  EXPECT_EQ(session->ID(), id);
  EXPECT_FALSE(session->Connection().GetConnected());
  // A later login connects again.
  EXPECT_FALSE(session
                   ->GranteeLogin(SharedStandIn().System(), "demo", CryptPassword("demo"),
                                  kComputer, kComputerUID, "orvandel.cmd")
                   .empty());
  EXPECT_EQ(session->GetName(), "demo");
}

TEST_F(SessionTest, OnlyTheRootSessionWaitsWithoutLimit) {
  RefPtr<TClientSession> root = LoggedIn(kRoot);
  RefPtr<TClientSession> user = LoggedIn(kDemo);
  // Zero stands for no limit, not for an immediate time-out.
  EXPECT_EQ(root->Connection().GetResponseTimeout(), 0);
  EXPECT_EQ(user->Connection().GetResponseTimeout(),
            TSocketClientConnection::kDefaultResponseTimeoutMs);
}

// A reply that drips never holds a session for ever: with the response
// time-out it ends when that has passed; root's reply, which has none, may
// begin as late as the server likes but ends once it falls below its pace.
// The error names the server, and the session's next request works.
TEST_F(SessionTest, RepliesThatDripEndWithAnErrorNamingTheServer) {
  // The limits are shared by all connections of this process, so they are saved here and written
  // back at the end. Left as they are, they would cut off slow replies in later tests.
  const TWireTimeLimits saved = WireTimeLimits();
  // Together with the next line this asks for at least 1000 bytes in each 200 ms, which a reply
  // that arrives byte by byte cannot reach.
  WireTimeLimits().ReplyRateWindowMs = 200;
  WireTimeLimits().ReplyMinBytesPerWindow = 1000;
  struct Case {
    const char* name;
    const SeedUser& user;
    int responseTimeoutMs;  // -1: the session's own
    const char* fault;
    const char* error;  // "" when the reply arrives
  };
  // The first row ends through the 300 ms set on the session, the second through the pace alone.
  // In the third the server is silent for 0.6 seconds, three whole windows of 200 ms, and still
  // succeeds because the pace is measured only once a reply has begun.
  const Case cases[] = {
      {"within the time-out", kDemo, 300,
       R"({"cmd":"trickle_next","part":"reply","chunk":1,"delay":0.02})",
       " did not finish its reply within 300 ms"},
      {"without time-out", kRoot, -1,
       R"({"cmd":"trickle_next","part":"reply","chunk":1,"delay":0.02})",
       " did not finish its reply: it sent "},
      {"late without time-out", kRoot, -1, R"({"cmd":"stall_next","seconds":0.6})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<TClientSession> session = LoggedIn(c.user);
    // With -1 the limit from the login stays in force, which for root means none.
    if (c.responseTimeoutMs >= 0) session->Connection().SetResponseTimeout(c.responseTimeoutMs);
    // Set after the login, so that the fault hits the request below and not the login's own reply.
    // The answer must contain true, or the case would run without its fault.
    ASSERT_THAT(SharedStandIn().Control(c.fault), HasSubstr("true"));
    const std::string message = MessageOf([&] { session->CheckForOpenedSessions(); });
    if (*c.error == '\0') {
      EXPECT_EQ(message, "(no error)");
    } else {
      // The error texts in the table begin with a space because they are joined to the address, as
      // in "Server host:port did not finish its reply within 300 ms".
      EXPECT_THAT(message, HasSubstr("Server " + SharedStandIn().System() + c.error));
    }
    EXPECT_EQ(MessageOf([&] { session->CheckForOpenedSessions(); }), "(no error)");
  }
  WireTimeLimits() = saved;
}

TEST_F(SessionTest, MessagesBetweenSessionsReachTheSubscribers) {
  RefPtr<TClientSession> sender = LoggedIn(kRoot);
  RefPtr<TClientSession> receiver = LoggedIn(kDemo);
  RefPtr<MessageCollector> collector = New<MessageCollector>();
  // An object that is no message collector, subscribed as well to show that the dispatcher gets
  // past it without failing.
  RefPtr<TInterfacedObject> bystander = RefPtr<TInterfacedObject>(New<TServerMessage>());
  RefPtr<ISessionEventDispatcher> dispatcher = receiver->GetEventDispatcher();
  dispatcher->Subscribe(collector.get());
  dispatcher->Subscribe(collector.get());  // once is enough
  dispatcher->Subscribe(static_cast<IInterface*>(static_cast<IBaseInterface*>(bystander.get())));

  RefPtr<TServerMessage> hello = New<TServerMessage>(kServerMessageText, "hello");
  sender->PostServerMessage(receiver->ID(), "", "", hello.get(), false);
  const LoggedRequest post = SharedStandIn().Last();
  EXPECT_EQ(post.path, "/message");
  EXPECT_THAT(post.params, ElementsAre("session", "user", "host", "message", "propagated"));
  EXPECT_THAT(post.kinds, ElementsAre("int64", "string", "string", "string", "bool"));

  // The push follows the receiver's next reply and is read before its next
  // request.
  receiver->CheckForOpenedSessions();
  receiver->CheckForOpenedSessions();
  // One message in spite of two subscriptions: the dispatcher keeps a subscriber only once.
  ASSERT_EQ(collector->Count(), 1u);
  EXPECT_EQ(collector->messages[0], std::make_pair(kServerMessageText, std::string("hello")));
  // The subscriber is also told which session the message came in on, here the receiver's and not
  // the sender's.
  EXPECT_EQ(collector->sessions[0], static_cast<ISession*>(receiver.get()));

  sender->EndSession(receiver->ID());
  // The notice that the session has ended surfaces as an exception from whatever request the
  // receiver makes next. The subscribers still get it as a message, as the count below shows.
  EXPECT_THROW(receiver->CheckForOpenedSessions(), ESessionEnded);
  ASSERT_EQ(collector->Count(), 2u);
  EXPECT_EQ(collector->messages[1].first, kServerMessageSessionEnded);

  // A single call is enough although Subscribe was called twice. The message is then dispatched by
  // hand, without a server, and the count stays at two.
  dispatcher->Unsubscribe(collector.get());
  dispatcher->DoServerMessage(hello.get());
  EXPECT_EQ(collector->Count(), 2u);
}

TEST_F(SessionTest, ASessionIdAboveThirtyTwoBitsArrivesIntact) {
  // Above 4294967295, the largest value of 32 unsigned bits. Cut to 32 bits it would become
  // 705032704, and the comparison below would fail.
  constexpr std::int64_t kFirst = 5000000000;
  // Declared before the session, so it is destroyed after it and the server is still there when
  // the session goes away.
  SessionStandIn server({"--first-session-id", std::to_string(kFirst)});
  RefPtr<TClientSession> session = LoggedIn(kDemo, "orvandel.cmd", server);
  EXPECT_GE(session->ID(), kFirst);
  RefPtr<MessageCollector> collector = New<MessageCollector>();
  session->GetEventDispatcher()->Subscribe(collector.get());
  RefPtr<TServerMessage> note = New<TServerMessage>(kServerMessageText, "to myself");
  session->PostServerMessage(session->ID(), "", "", note.get(), false);
  EXPECT_EQ(server.Last().outcome, "ok");
  // One request is enough here, because the reply to the post itself is the one that the push
  // follows.
  session->CheckForOpenedSessions();
  EXPECT_EQ(collector->Count(), 1u);
}

// The session is new and not logged in, so these calls fail before any server is involved. The
// texts point the caller to the object that does answer the question.
TEST_F(SessionTest, TheGranteeRoleTestsBelongToTheLoggedUser) {
  RefPtr<TClientSession> session = New<TClientSession>();
  EXPECT_EQ(MessageOf([&] { session->IsMemberOf("Editors"); }),
            "ISessionGrantee.IsMemberOf() is not available on the client side. Use "
            "LoggedUser.IsMemberOf().");
  EXPECT_EQ(MessageOf([&] { session->IsAdministrator(); }),
            "ISessionGrantee.IsAdministrator is not available on the client side. Use "
            "LoggedUser.IsAdministrator.");
  EXPECT_EQ(MessageOf([&] { session->IsDeveloper(); }),
            "ISessionGrantee.IsDeveloper is not available on the client side. Use "
            "LoggedUser.IsDeveloper.");
  EXPECT_EQ(MessageOf([&] { session->IsAnonymous(); }),
            "ISessionGrantee.IsAnonymous is not available on the client side. Use "
            "LoggedUser.IsAnonymous.");
}

TEST_F(SessionTest, TransactionsAreNotCarriedOutYet) {
  RefPtr<TClientSession> session = New<TClientSession>();
  // The caller gets an object and not null, but one with ID 0, whose name is that number as text.
  // Start throws, so work cannot go on in the belief that a transaction is open.
  RefPtr<ITransaction> transaction = session->AcquireTransaction();
  EXPECT_EQ(transaction->ID(), 0);
  EXPECT_EQ(transaction->Name(), "0");
  EXPECT_FALSE(transaction->InTransaction());
  EXPECT_THROW(transaction->Start(), EClientError);
  // The transaction acquired above is still held here, yet the session does not list it.
  EXPECT_EQ(session->Transactions()->Count(), 0);
}

TEST(SessionStorageNames, AreAnArrayOfTextsFromIndexZero) {
  // No storages give an array with no elements and not an empty variant, so the receiver can
  // always treat the value as an array.
  Variant none = TClientSession::GetStorageNames({});
  EXPECT_EQ(none.VarType(), varArray | varOleStr);
  EXPECT_EQ(none.ArrayCount(), 0);
  Variant two = TClientSession::GetStorageNames(
      {RefPtr<IStorage>(New<NamedStorage>("MAIN")), RefPtr<IStorage>(New<NamedStorage>("OLD"))});
  // The bound is checked on its own because arrays of this kind may start at any index, and the
  // accesses below count from zero.
  EXPECT_EQ(two.ArrayLowBound(), 0);
  ASSERT_EQ(two.ArrayCount(), 2);
  EXPECT_EQ(V2Str(two.GetElement(0)), "MAIN");
  EXPECT_EQ(V2Str(two.GetElement(1)), "OLD");
}

}  // namespace
}  // namespace orv
