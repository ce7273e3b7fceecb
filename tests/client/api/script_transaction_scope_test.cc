// TransactionScope against the stand-in with the main-road seed, logged in
// as "demo": the scopes of a session share one transaction, and only the
// end that lowers its level to 0 reaches the server, as the request log
// shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/api/script_api_harness.h"
#include "client/main_road_standin.h"
#include "client/session/session.h"

namespace orv::api_test {
namespace {

constexpr const char* kStart = "/transaction/start";
constexpr const char* kCommit = "/transaction/commit";
constexpr const char* kRollback = "/transaction/rollback";

test::SessionStandIn& Server() {
  static test::SessionStandIn server({}, test::kMainRoadSeed);
  return server;
}

class ScriptTransactionScopeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { test::TestCertificates(); }

  ScriptTransactionScopeTest() {
    session_ = test::LogInFacade(Server(), "demo", "demo");
    harness_ = std::make_unique<TScriptApiHarness>(session_.get());
  }
  ~ScriptTransactionScopeTest() override { harness_.reset(); }

  TScriptApiHarness& h() { return *harness_; }
  // The number of requests to each transaction path since the mark.
  std::string Since(const std::vector<test::LoggedRequest>& mark) {
    const auto all = Server().Requests();
    int start = 0, commit = 0, rollback = 0;
    for (std::size_t i = mark.size(); i < all.size(); ++i) {
      start += all[i].path == kStart;
      commit += all[i].path == kCommit;
      rollback += all[i].path == kRollback;
    }
    return std::to_string(start) + " start, " + std::to_string(commit) + " commit, " +
           std::to_string(rollback) + " rollback";
  }

  test::ScopedEnv certFile_{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  std::unique_ptr<TSession> session_;
  std::unique_ptr<TScriptApiHarness> harness_;
};

TEST_F(ScriptTransactionScopeTest, NestedScopesMakeOneServerTransactionThatTheLastEndCommits) {
  const auto mark = Server().Requests();
  h().Eval<void>("globalThis.outer = new TransactionScope(); globalThis.inner = new TransactionScope()");
  EXPECT_EQ(Since(mark), "1 start, 0 commit, 0 rollback");
  ITransaction* transaction = session_->ScopeTransaction();
  ASSERT_NE(transaction, nullptr);
  EXPECT_TRUE(transaction->InTransaction());

  h().Eval<void>("inner.commit()");
  EXPECT_EQ(Since(mark), "1 start, 0 commit, 0 rollback") << "the first end sends nothing";
  h().Eval<void>("outer.commit()");
  EXPECT_EQ(Since(mark), "1 start, 1 commit, 0 rollback");
  const auto commits = test::RequestsTo(Server(), kCommit);
  ASSERT_FALSE(commits.empty());
  EXPECT_EQ(commits.back().tid, transaction->ID()) << "the commit ends the scopes' transaction";
  EXPECT_NE(transaction->ID(), 0);
  EXPECT_FALSE(transaction->InTransaction());
}

TEST_F(ScriptTransactionScopeTest, OnlyTheEndThatLowersTheLevelToZeroDecides) {
  const auto mark = Server().Requests();
  h().Eval<void>(
      "const a = new TransactionScope(), b = new TransactionScope(); a.rollback(); b.commit()");
  EXPECT_EQ(Since(mark), "1 start, 1 commit, 0 rollback");
  h().Eval<void>(
      "const c = new TransactionScope(), d = new TransactionScope(); c.commit(); d.rollback()");
  EXPECT_EQ(Since(mark), "2 start, 1 commit, 1 rollback");
}

TEST_F(ScriptTransactionScopeTest, ASecondEndOfOneScopeDoesNothing) {
  const auto mark = Server().Requests();
  h().Eval<void>("const s = new TransactionScope(); s.commit(); s.commit(); s.rollback()");
  EXPECT_EQ(Since(mark), "1 start, 1 commit, 0 rollback");
}

TEST_F(ScriptTransactionScopeTest, EveryScopeOfTheSessionSharesOneTransactionObject) {
  h().Eval<void>("new TransactionScope().commit()");
  ITransaction* first = session_->ScopeTransaction();
  ASSERT_NE(first, nullptr);
  h().Eval<void>("new TransactionScope().rollback(); new TransactionScope().commit()");
  EXPECT_EQ(session_->ScopeTransaction(), first);
}

TEST_F(ScriptTransactionScopeTest, AScopeLeftOpenCommitsWhenItIsDestroyed) {
  const auto mark = Server().Requests();
  h().Eval<void>("globalThis.forgotten = new TransactionScope()");
  harness_.reset();  // the context goes, and the scope with it
  EXPECT_EQ(Since(mark), "1 start, 1 commit, 0 rollback");
  EXPECT_FALSE(session_->ScopeTransaction()->InTransaction());
}

TEST_F(ScriptTransactionScopeTest, ServerFailuresReachTheScriptAndEndTheScopeAllTheSame) {
  Server().Control(R"({"cmd":"error_next","code":-1,"description":"The server is tired"})");
  EXPECT_NE(h().Thrown("new TransactionScope()").find("The server is tired"), std::string::npos)
      << "a refused start makes no scope";

  const auto mark = Server().Requests();
  h().Eval<void>("globalThis.failing = new TransactionScope()");
  Server().Control(R"({"cmd":"error_next","code":-1,"description":"The server is tired"})");
  EXPECT_NE(h().Thrown("failing.commit()").find("The server is tired"), std::string::npos);
  EXPECT_EQ(h().Thrown("failing.commit(); failing.rollback()"), "") << "the scope has ended";

  // A later scope's transaction is its own: the failed scope, collected
  // meanwhile, does not end it early.
  h().Eval<void>("globalThis.later = new TransactionScope(); failing = null; gc()");
  h().context().ProcessMessages(true);
  EXPECT_TRUE(session_->ScopeTransaction()->InTransaction());
  h().Eval<void>("later.commit()");
  EXPECT_EQ(Since(mark), "2 start, 2 commit, 0 rollback");
}

}  // namespace
}  // namespace orv::api_test
