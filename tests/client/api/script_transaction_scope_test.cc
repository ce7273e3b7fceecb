// TransactionScope against the stand-in with the main-road seed, logged in
// as "demo": the scopes of a session share one transaction, and only the
// end that lowers its level to 0 reaches the server, as the request log
// shows.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/api/classes/transaction_scope_js.h"
#include "client/api/script_api_harness.h"
#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/record_save/record_save_support.h"
#include "client/session/session.h"
#include "client/session/session_records.h"
#include "common/log.h"
#include "rtl/main_thread_queue.h"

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

// Scopes end in the order they were opened. The outermost scope that ends
// while an inner one is open rolls the whole transaction back at once and
// raises, whether it commits or rolls back; the inner scope has ended with
// it. A middle scope doing so raises and dooms the transaction. An
// inner scope's rollback dooms the transaction: the outer commit rolls back
// and raises, the outer rollback rolls back quietly. No collection decides.
TEST_F(ScriptTransactionScopeTest, ScopesFormAStackThatTheScriptsCallsDecide) {
  constexpr const char* kInnerRolledBack =
      "The transaction was rolled back: a transaction scope inside it was rolled back, so its "
      "work was not finished";
  struct Case {
    const char* script;
    const char* thrown;
    const char* requests;
  };
  const Case cases[] = {
      {"a.commit()", TTransactionScopeJS::kRolledBack, "1 start, 0 commit, 1 rollback"},
      {"a.rollback()", TTransactionScopeJS::kRolledBack, "1 start, 0 commit, 1 rollback"},
      {"try { a.commit() } catch (e) {} b.commit()", TTransactionScopeJS::kRolledBack,
       "1 start, 0 commit, 1 rollback"},
      {"b.rollback(); a.commit()", kInnerRolledBack, "1 start, 0 commit, 1 rollback"},
      {"b.rollback(); a.rollback()", "", "1 start, 0 commit, 1 rollback"},
      {"globalThis.c = new TransactionScope(); c.rollback(); b.commit()", kInnerRolledBack,
       "1 start, 0 commit, 0 rollback"},
      {"b.commit(); a.rollback()", "", "1 start, 0 commit, 1 rollback"},
      {"b.commit(); a.commit()", "", "1 start, 1 commit, 0 rollback"},
      // A middle scope that forgets the innermost dooms the transaction for
      // the outermost, which keeps it open.
      {"globalThis.c = new TransactionScope(); b.commit()", TTransactionScopeJS::kRolledBack,
       "1 start, 0 commit, 0 rollback"},
      {"globalThis.c = new TransactionScope(); try { b.commit() } catch (e) {} a.commit()",
       TTransactionScopeJS::kRolledBack, "1 start, 0 commit, 1 rollback"},
      {"globalThis.c = new TransactionScope(); try { b.rollback() } catch (e) {} c.commit()",
       TTransactionScopeJS::kRolledBack, "1 start, 0 commit, 0 rollback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto mark = Server().Requests();
    h().Eval<void>("globalThis.a = new TransactionScope(); globalThis.b = new TransactionScope()");
    EXPECT_EQ(h().Thrown(c.script), c.thrown);
    EXPECT_EQ(Since(mark), c.requests);
    // Scopes forgotten by an outer end are the script's until it ends them.
    h().Eval<void>(
        "for (const s of [a, b, globalThis.c]) try { s && s.rollback() } catch (e) {}");
    EXPECT_FALSE(session_->ScopeTransaction()->InTransaction()) << "every scope has ended";
  }
}

// An ended scope refuses to be committed, and a committed one to be rolled
// back; rolling back a scope whose work was rolled back asks for nothing new.
TEST_F(ScriptTransactionScopeTest, ASecondEndOfOneScopeRaisesUnlessItRollsBackAgain) {
  struct Case {
    const char* script;
    const char* thrown;
    const char* requests;
  };
  const Case cases[] = {
      {"s.commit(); s.commit()", TTransactionScopeJS::kAlreadyCommitted,
       "1 start, 1 commit, 0 rollback"},
      {"s.commit(); s.rollback()", TTransactionScopeJS::kAlreadyCommitted,
       "1 start, 1 commit, 0 rollback"},
      {"s.rollback(); s.commit()", TTransactionScopeJS::kAlreadyRolledBack,
       "1 start, 0 commit, 1 rollback"},
      {"s.rollback(); s.rollback()", "", "1 start, 0 commit, 1 rollback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto mark = Server().Requests();
    h().Eval<void>("globalThis.s = new TransactionScope()");
    EXPECT_EQ(h().Thrown(c.script), c.thrown);
    EXPECT_EQ(Since(mark), c.requests);
  }
}

TEST_F(ScriptTransactionScopeTest, EveryScopeOfTheSessionSharesOneTransactionObject) {
  h().Eval<void>("new TransactionScope().commit()");
  ITransaction* first = session_->ScopeTransaction();
  ASSERT_NE(first, nullptr);
  h().Eval<void>("new TransactionScope().rollback(); new TransactionScope().commit()");
  EXPECT_EQ(session_->ScopeTransaction(), first);
}

TEST_F(ScriptTransactionScopeTest, AScopeOpenWhenTheContextGoesRollsBack) {
  const auto mark = Server().Requests();
  h().Eval<void>("globalThis.forgotten = new TransactionScope()");
  harness_.reset();  // the context goes, and the scope with it
  EXPECT_EQ(Since(mark), "1 start, 0 commit, 1 rollback");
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
  EXPECT_EQ(h().Thrown("failing.rollback()"), "") << "its work was rolled back";
  EXPECT_EQ(h().Thrown("failing.commit()"), TTransactionScopeJS::kAlreadyRolledBack);

  // A later scope's transaction is its own: the failed scope, collected
  // meanwhile, does not end it early.
  h().Eval<void>("globalThis.later = new TransactionScope(); failing = null; gc()");
  h().context().ProcessMessages(true);
  EXPECT_TRUE(session_->ScopeTransaction()->InTransaction());
  h().Eval<void>("later.commit()");
  EXPECT_EQ(Since(mark), "2 start, 2 commit, 0 rollback");
}

// Scopes around saved records, against the stand-in of the record-save
// tests, logged in as "demo": Orders is the class ORDERS and NAME the index
// of its field NAME.
class ScriptTransactionScopeSaves : public testing::Test {
 protected:
  ScriptTransactionScopeSaves() {
    harness_->Eval<void>(
        "globalThis.Orders = new __class('ORDERS', 'Order', '');"
        "globalThis.NAME = new __record(Orders).getField('NAME').index;");
  }

  test::ScopedEnv certFile_{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  test::SessionStandIn& server_ = test::RecordSaveServer();
  std::unique_ptr<TSession> session_ = test::LogInFacade(server_, "demo", "demo");
  std::unique_ptr<TScriptApiHarness> harness_ =
      std::make_unique<TScriptApiHarness>(session_.get());
};

// A scope the collector takes while it still holds its transaction decides
// nothing: it stays open, work after it joins its transaction, and the run's
// end rolls everything back and fails, with a warning in the log.
TEST_F(ScriptTransactionScopeSaves, AScopeCollectedOpenStaysOpenUntilTheRunsEnd) {
  const std::size_t before = server_.Requests().size();
  harness_->Eval<void>(
      "globalThis.save = (name) => { const r = new __record(Orders); "
      "r.__setV(NAME, name, 258); r.save(); return r.getField('ID').value; };"
      "globalThis.ids = [(() => { const scope = new TransactionScope(); "
      "return save('Half done'); })()]");
  ITransaction* transaction = session_->ScopeTransaction();
  ASSERT_NE(transaction, nullptr);
  // The note that the scope went waits for the main queue; once it ran,
  // nothing has been sent for it.
  const auto warnings = [] {
    Log().Save();
    std::ifstream file(dynamic_cast<TLog&>(Log()).FileName());
    std::ostringstream logged;
    logged << file.rdbuf();
    const std::string text = logged.str();
    int count = 0;
    for (std::size_t at = text.find("a transaction scope was let go while open");
         at != std::string::npos;
         at = text.find("a transaction scope was let go while open", at + 1))
      ++count;
    return count;
  };
  const int earlier = warnings();
  const auto noted = [&] { return warnings() > earlier; };
  harness_->Eval<void>("gc()");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!noted() && std::chrono::steady_clock::now() < deadline) {
    harness_->context().ProcessMessages(true);
    CheckSynchronize(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(noted());
  harness_->Eval<void>("ids.push(save('After it'))");
  const auto ends = [&] {
    std::vector<std::string> found;
    const auto all = server_.Requests();
    for (std::size_t i = before; i < all.size(); ++i) {
      if (all[i].path == kCommit || all[i].path == kRollback) found.push_back(all[i].path);
      if (all[i].path == "/record/add") {
        EXPECT_EQ(all[i].tid, transaction->ID());
      }
    }
    return found;
  };
  EXPECT_TRUE(ends().empty()) << "nothing ended the transaction";
  EXPECT_EQ(session_->Scopes()->EndOfRun(), TScopeStack::kOpenAtEnd)
      << "the run it belongs to fails at its end, as it would without the collector";
  EXPECT_EQ(ends(), std::vector<std::string>{kRollback});
  EXPECT_EQ(session_->Scopes()->EndOfRun(), "") << "once";

  std::unique_ptr<TSession> other = test::LogInFacade(server_, "demo", "demo");
  TDataClass* orders = other->GetDataClasses()->GetByName("ORDERS");
  ASSERT_NE(orders, nullptr);
  for (const char* saved : {"ids[0]", "ids[1]"}) {
    const std::string id = harness_->Eval<std::string>(saved);
    EXPECT_FALSE(other->Get<TDataRecord>(orders, false, id)) << saved << " was undone";
  }
}

// A scope made after a collected one nests in its transaction: its commit
// sends nothing, and the run's end rolls all of it back.
TEST_F(ScriptTransactionScopeTest, AScopeMadeAfterACollectedOneJoinsItsTransaction) {
  const auto mark = Server().Requests();
  h().Eval<void>("(() => { new TransactionScope(); })(); gc(); globalThis.next = new TransactionScope()");
  h().context().ProcessMessages(true);
  EXPECT_EQ(Since(mark), "1 start, 0 commit, 0 rollback");
  h().Eval<void>("next.commit()");
  EXPECT_EQ(Since(mark), "1 start, 0 commit, 0 rollback");
  EXPECT_NE(session_->Scopes()->EndOfRun(), "");
  EXPECT_EQ(Since(mark), "1 start, 0 commit, 1 rollback");
}

// Work of an inner scope that its script let go while open is half done, so
// the transaction around it never commits: the outer scope's commit rolls
// the whole server transaction back and fails, saying so, and a second
// session finds none of the work. Nobody can end the forgotten scope any
// more: until the run ends, later work is refused and a later scope is
// doomed, whether the collector took it or not. After the run's end the
// next scope starts afresh.
TEST_F(ScriptTransactionScopeSaves, AForgottenInnerScopeRollsTheWholeTransactionBack) {
  harness_->Eval<void>(
      "globalThis.save = (name) => { const r = new __record(Orders); "
      "r.__setV(NAME, name, 258); r.save(); return r.getField('ID').value; };");
  const auto ends = [&](std::size_t from) {
    std::string text;
    const auto all = server_.Requests();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].path == kCommit || all[i].path == kRollback) text += all[i].path + " ";
    return text;
  };
  const std::size_t before = server_.Requests().size();
  harness_->Eval<void>(
      "globalThis.outer = new TransactionScope(); globalThis.ids = [save('Outer work')];"
      "(() => { new TransactionScope(); ids.push(save('Forgotten work')); })(); gc()");
  EXPECT_EQ(harness_->Thrown("outer.commit()"), TTransactionScopeJS::kRolledBack);
  EXPECT_EQ(ends(before), std::string(kRollback) + " ") << "one rollback, no commit";
  EXPECT_FALSE(session_->ScopeTransaction()->InTransaction());
  EXPECT_EQ(harness_->Thrown("outer.rollback()"), "") << "its work was rolled back";
  EXPECT_EQ(harness_->Thrown("outer.commit()"), TTransactionScopeJS::kAlreadyRolledBack);

  std::unique_ptr<TSession> other = test::LogInFacade(server_, "demo", "demo");
  TDataClass* orders = other->GetDataClasses()->GetByName("ORDERS");
  ASSERT_NE(orders, nullptr);
  for (const char* saved : {"ids[0]", "ids[1]"}) {
    const std::string id = harness_->Eval<std::string>(saved);
    EXPECT_FALSE(other->Get<TDataRecord>(orders, false, id)) << saved << " was undone";
  }

  EXPECT_EQ(harness_->Thrown("save('Plain work')"), TTransactionScopeJS::kRolledBack);
  const std::size_t doomed = server_.Requests().size();
  EXPECT_EQ(harness_->Thrown("globalThis.late = new TransactionScope(); "
                             "ids.push(save('Late work')); late.commit()"),
            TTransactionScopeJS::kRolledBack);
  EXPECT_EQ(ends(doomed), std::string(kRollback) + " ") << "the late scope never commits";
  EXPECT_FALSE(other->Get<TDataRecord>(orders, false, harness_->Eval<std::string>("ids[2]")));

  session_->Scopes()->EndOfContext();
  const std::size_t later = server_.Requests().size();
  const std::string kept = harness_->Eval<std::string>(
      "(() => { const s = new TransactionScope(); const id = save('Finished work'); "
      "s.commit(); return id; })()");
  EXPECT_EQ(ends(later), std::string(kCommit) + " ");
  EXPECT_TRUE(other->Get<TDataRecord>(orders, false, kept)) << "a scope after the run's end commits";
}

}  // namespace
}  // namespace orv::api_test
