// Server transactions against the stand-in: nesting, what each start, commit
// and rollback sends, the session's list of started transactions, what a
// transaction's changes look like to itself and to others, and the query
// operations' requests and replies.
#include "common/data/query.h"
#include "communication/session_records_support.h"

namespace orv {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;

class Transactions : public RecordsTest {
 protected:
  // The requests logged since the last call.
  std::vector<LoggedRequest> Since() {
    std::vector<LoggedRequest> all = RecordsStandIn().Requests();
    // The log is read whole and the known part skipped: with seen_ at 5 and 8 entries logged, the
    // last 3 are returned and seen_ becomes 8.
    std::vector<LoggedRequest> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  // Uses up the new entries as Since does, so a call of Since right after it returns nothing.
  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const LoggedRequest& request : Since()) paths.push_back(request.path);
    return paths;
  }

  // The number of NOTES records titled title that the session sees (inside
  // the transaction when one is given).
  std::int32_t Count(TClientSession& session, const std::string& title,
                     ITransaction* transaction = nullptr) {
    // Counting is itself a request, /record/read, and appears in the next Since.
    RefPtr<TCondition> condition = New<TCondition>();
    condition->Where("TITLE", coEqual, title);
    IDataArray tables = session.RecordsRead(transaction, notes_.get(), main_.get(), false,
                                            condition.get(), nullptr, 0, true);
    // No table at all counts as no records.
    return tables.empty() ? 0 : tables[0]->GetRecordsCount();
  }
  void Add(TClientSession& session, const std::string& title, ITransaction* transaction) {
    // With a null transaction the record is written outside any transaction, and the write can
    // then meet the lock of another session's open one.
    session.RecordAdd(transaction, notes_.get(), "", Fields({{"TITLE", title}}).get(), nullptr);
  }

  // Logging out rolls back what a failed test left open, so no lock
  // outlives its test.
  void TearDown() override {
    demo_->GranteeLogOut();
    ann_->GranteeLogOut();
  }

  RefPtr<TClientSession> demo_ = RecordsLogin(kDemo);
  RefPtr<TClientSession> ann_ = RecordsLogin(kAnn);
  // Declared after the two sessions and so initialized after their logins, which keeps the login
  // requests out of the first Since.
  std::size_t seen_ = RecordsStandIn().Requests().size();
};

// The transaction counts its levels: two starts take it to 2, the first commit back to 1, the
// second to 0. Only the steps from 0 to 1 and from 1 to 0 reach the server.
TEST_F(Transactions, NestedStartsOpenAndCloseTheServerTransactionOnce) {
  RefPtr<ITransaction> transaction = demo_->AcquireTransaction();
  // Before a start there is no identifier yet, and the name is the identifier 0 as text.
  EXPECT_EQ(transaction->Name(), "0");
  EXPECT_FALSE(transaction->InTransaction());
  transaction->Start();
  EXPECT_TRUE(transaction->InTransaction());
  EXPECT_GT(transaction->ID(), 0);
  EXPECT_EQ(transaction->Name(), std::to_string(transaction->ID()));
  EXPECT_EQ(demo_->Transactions()->Count(), 1);
  EXPECT_EQ(demo_->Transactions()->GetByID(transaction->ID()), transaction);
  transaction->Start();
  transaction->Commit();
  // The inner commit only lowered the level; the server transaction is still open.
  EXPECT_TRUE(transaction->InTransaction());
  transaction->Commit();
  EXPECT_FALSE(transaction->InTransaction());
  EXPECT_EQ(demo_->Transactions()->Count(), 0);

  std::vector<LoggedRequest> requests = Since();
  // Two starts and two commits, but one request for the outermost pair of them.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/transaction/start");
  EXPECT_THAT(requests[0].params, ElementsAre("transactionId"));
  EXPECT_THAT(requests[0].kinds, ElementsAre("int64"));
  EXPECT_EQ(requests[0].tid, 0);
  EXPECT_EQ(requests[1].path, "/transaction/commit");
  EXPECT_TRUE(requests[1].params.empty());
  // A commit has no parameters: the server learns which transaction is meant from the identifier
  // in the frame. ID() keeps its value after the end, so it can still be compared here.
  EXPECT_EQ(requests[1].tid, transaction->ID());
  EXPECT_EQ(requests[1].outcome, "ok");

  // A second start of the same object opens a new server transaction, and
  // its start names none of the one before; so does a start after a
  // rollback.
  const std::int64_t first = transaction->ID();
  // The object still holds the identifier of the finished transaction at this point; the start
  // must not put it into its frame.
  transaction->Start();
  EXPECT_NE(transaction->ID(), first);
  transaction->Rollback();
  transaction->Start();
  transaction->Commit();
  requests = Since();
  ASSERT_EQ(requests.size(), 4u);
  // The four requests are start, rollback, start and commit, so the starts are at 0 and 2.
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(requests[i].path, "/transaction/start");
    EXPECT_EQ(requests[i].tid, 0) << "start " << i;
  }
}

TEST_F(Transactions, RollbackEndsTheTransactionAndItsListEntry) {
  RefPtr<ITransaction> transaction = demo_->AcquireTransaction();
  transaction->Start();
  EXPECT_EQ(demo_->Transactions()->Get(0), transaction);
  transaction->Rollback();
  EXPECT_EQ(demo_->Transactions()->Count(), 0);
  // ID() still gives the ended transaction's number, so this looks for the entry that was just
  // removed.
  EXPECT_EQ(demo_->Transactions()->GetByID(transaction->ID()), nullptr);
  EXPECT_THAT(Paths(), ElementsAre("/transaction/start", "/transaction/rollback"));
}

TEST_F(Transactions, TheServersIdentifierIsTakenAsItComes) {
  RecordsStandIn().Control(R"({"cmd":"reply_next","results":{"transactionId":42}})");
  RefPtr<ITransaction> transaction = demo_->AcquireTransaction();
  transaction->Start();
  EXPECT_EQ(transaction->ID(), 42);
  EXPECT_EQ(transaction->Name(), "42");
  // The server never opened 42: the rollback fails, and the transaction
  // still leaves the session's list.
  EXPECT_THAT(ErrorOf([&] { transaction->Rollback(); }), HasSubstr("is not open"));
  EXPECT_EQ(demo_->Transactions()->Count(), 0);
  EXPECT_FALSE(transaction->InTransaction());
}

TEST_F(Transactions, AStartWithoutIdentifierFailsAndOpensNothing) {
  // The reply is a success but names no transaction, which the client has to treat as a failed
  // start.
  RecordsStandIn().Control(R"({"cmd":"reply_next","results":{}})");
  RefPtr<ITransaction> transaction = demo_->AcquireTransaction();
  EXPECT_THAT(ErrorOf([&] { transaction->Start(); }),
              HasSubstr("Mandatory parameter transactionId is missing"));
  // The failed start must not leave the level at 1, or a later start would count as nested and
  // send nothing.
  EXPECT_FALSE(transaction->InTransaction());
  EXPECT_EQ(demo_->Transactions()->Count(), 0);
}

TEST_F(Transactions, UnbalancedEndsAreRefusedWithoutARequest) {
  RefPtr<ITransaction> transaction = demo_->AcquireTransaction();
  // Commit and Rollback share the rule, so both are called through member pointers with the same
  // expectations.
  for (auto end : {&ITransaction::Commit, &ITransaction::Rollback}) {
    try {
      (transaction.get()->*end)();
      ADD_FAILURE() << "an end at level 0 passed";
    } catch (const EClientError& error) {
      // The 0 is the transaction's name before its first start.
      EXPECT_STREQ(error.what(), "Transaction 0 is not started");
    }
  }
  // The refusal comes from the client itself, before anything is sent.
  EXPECT_TRUE(Since().empty());
  // The level stayed at 0: a start still opens the transaction.
  transaction->Start();
  EXPECT_TRUE(transaction->InTransaction());
  transaction->Rollback();
}

TEST_F(Transactions, AFailedCommitLeavesTheListAndKeepsNothing) {
  RefPtr<ITransaction> transaction = demo_->AcquireTransaction();
  transaction->Start();
  Add(*demo_, "failed commit", transaction.get());
  // Set after the record was added, so that the error hits the commit and not the add.
  RecordsStandIn().Control(R"({"cmd":"error_next","description":"disk full"})");
  EXPECT_THAT(ErrorOf([&] { transaction->Commit(); }), HasSubstr("disk full"));
  // A commit that fails still ends the transaction on the client: the level is 0 and the list
  // entry is gone, so the same commit cannot be repeated.
  EXPECT_FALSE(transaction->InTransaction());
  EXPECT_EQ(demo_->Transactions()->Count(), 0);
  // Read outside the transaction by both users: the added record is lost, not merely hidden from
  // others.
  EXPECT_EQ(Count(*demo_, "failed commit"), 0);
  EXPECT_EQ(Count(*ann_, "failed commit"), 0);
}

TEST_F(Transactions, ChangesAreSeenInsideAndByOthersOnlyAfterTheCommit) {
  RefPtr<ITransaction> transaction = demo_->AcquireTransaction();
  transaction->Start();
  Add(*demo_, "committed", transaction.get());
  EXPECT_EQ(Count(*demo_, "committed", transaction.get()), 1);
  // The same session without the transaction does not see the record either. What counts is the
  // transaction passed along, not the session that wrote.
  EXPECT_EQ(Count(*demo_, "committed"), 0);
  EXPECT_EQ(Count(*ann_, "committed"), 0);
  // The log also holds the start and the three reads; only the add is checked for the identifier
  // it carried.
  for (const LoggedRequest& request : Since())
    if (request.path == "/record/add") {
      EXPECT_EQ(request.tid, transaction->ID());
    }
  transaction->Commit();
  EXPECT_EQ(Count(*ann_, "committed"), 1);
}

TEST_F(Transactions, RollbackAndLogoutLoseTheChanges) {
  RefPtr<ITransaction> rolledBack = demo_->AcquireTransaction();
  rolledBack->Start();
  Add(*demo_, "rolled back", rolledBack.get());
  rolledBack->Rollback();
  EXPECT_EQ(Count(*demo_, "rolled back"), 0);

  // A third session, so that demo_ itself stays logged in for the reads and for TearDown.
  RefPtr<TClientSession> leaving = RecordsLogin(kDemo);
  RefPtr<ITransaction> open = leaving->AcquireTransaction();
  open->Start();
  Add(*leaving, "logged out", open.get());
  // The transaction is neither committed nor rolled back here; the logout alone has to end it on
  // the server.
  leaving->GranteeLogOut();
  EXPECT_EQ(Count(*ann_, "logged out"), 0);
  // The lock went with the transaction: others can write again.
  Add(*ann_, "after logout", nullptr);
  // This write would have been refused if the lock of the lost transaction were still held.
  EXPECT_EQ(Count(*ann_, "after logout"), 1);
}

TEST_F(Transactions, AWriteMeetingAnotherTransactionsLockFailsAtOnce) {
  RefPtr<ITransaction> transaction = demo_->AcquireTransaction();
  transaction->Start();
  Add(*demo_, "holder", transaction.get());
  // The add by ann_ runs outside any transaction and still meets the lock. It raises an error
  // instead of waiting for the holder to finish.
  EXPECT_THAT(ErrorOf([&] { Add(*ann_, "blocked", nullptr); }),
              HasSubstr("locked by another transaction"));
  // Ending the transaction frees the lock, so the same kind of write passes afterwards.
  transaction->Commit();
  Add(*ann_, "unblocked", nullptr);
  EXPECT_EQ(Count(*demo_, "unblocked"), 1);
  // The refused write was dropped, not kept for the time after the commit.
  EXPECT_EQ(Count(*demo_, "blocked"), 0);
}

TEST_F(Transactions, AnotherSessionsTransactionIsRefused) {
  RefPtr<ITransaction> transaction = demo_->AcquireTransaction();
  transaction->Start();
  // The identifier travels in the other session's frame.
  RefPtr<ITransaction> foreign = ann_->AcquireTransaction();
  // Name() is the identifier in digits, so it can be joined into the JSON as a number. The next
  // start, made by ann_, thereby receives the identifier of demo_'s open transaction.
  RecordsStandIn().Control(std::string(R"({"cmd":"reply_next","results":{"transactionId":)") +
                           transaction->Name() + "}}");
  foreign->Start();
  EXPECT_THAT(ErrorOf([&] { Add(*ann_, "foreign", foreign.get()); }),
              HasSubstr("is not open in this session"));
  transaction->Rollback();
  EXPECT_EQ(Count(*ann_, "foreign"), 0);
  // By now the owner has rolled back as well. The call is still needed to bring the client's
  // object to its end, and its error is expected.
  EXPECT_THAT(ErrorOf([&] { foreign->Rollback(); }), HasSubstr("is not open"));
}

TEST_F(Transactions, AnAcquiredTransactionThatIsNotStartedSendsNoIdentifier) {
  RefPtr<ITransaction> transaction = demo_->AcquireTransaction();
  // Only the request matters here, so the count is ignored. An acquired transaction that was not
  // started acts like none: the frame carries 0.
  Count(*demo_, "anything", transaction.get());
  std::vector<LoggedRequest> requests = Since();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/record/read");
  EXPECT_EQ(requests[0].tid, 0);
}

TEST_F(Transactions, ATransactionOutlivingItsSessionRaises) {
  // The session is a temporary that ends with this statement. The transaction does not keep it
  // alive and so is left without one.
  RefPtr<ITransaction> transaction = RecordsLogin(kDemo)->AcquireTransaction();
  try {
    transaction->Start();
    ADD_FAILURE() << "a start without session passed";
  } catch (const EClientError& error) {
    EXPECT_THAT(error.what(), HasSubstr("has ended"));
  }
  // The failed start leaves the level at 0, as a refused start does.
  EXPECT_FALSE(transaction->InTransaction());
}

TEST_F(Transactions, SQLTakesTheLaterValueOfANameGivenTwice) {
  RefPtr<ITransaction> transaction = demo_->AcquireTransaction();
  const IStorageArray storages{RefPtr<IStorage>(main_.get())};
  EXPECT_THAT(ErrorOf([&] {
                // The statement is refused for lack of rights, but the request has been sent and
                // logged by then, which is enough to look at its parameters.
                transaction->ExecuteSQL(storages, "select 1", {{"A", 1}, {"A", 2}, {"B", 3}});
              }),
              HasSubstr("demo may not execute SQL"));
  std::vector<LoggedRequest> requests = Since();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/record/query/runsql");
  // The named values A, A and B travel together in the one parameter params, not as request
  // parameters of their own.
  EXPECT_THAT(requests[0].params, ElementsAre("storage", "sql", "params"));
}

// --- the query's requests, answered by canned replies

class TransactionQueries : public Transactions {
 protected:
  // Makes a new query on each call, by class name and on the main storage unless a test gives its
  // own. The transaction behind it is not started in these tests, and acquiring it sends nothing.
  RefPtr<IQuery> Query(IStorageArray storages = {}) {
    if (storages.empty()) storages.emplace_back(main_.get());
    return transaction_->Query(storages, "NOTES", "", true);
  }
  RefPtr<ITransaction> transaction_ = demo_->AcquireTransaction();
};

TEST_F(TransactionQueries, ExistsWithoutTheKeyIsFalse) {
  RecordsStandIn().Control(R"({"cmd":"reply_next","results":{}})");
  // A missing exists value means false and raises no error, unlike the lists that ReadSQLs
  // requires.
  EXPECT_FALSE(Query()->Exists());
  RecordsStandIn().Control(R"({"cmd":"reply_next","results":{"exists":true}})");
  EXPECT_TRUE(Query()->Exists());
  std::vector<LoggedRequest> requests = Since();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/record/query/exists");
  // The log keeps the order of sending, so this fixes the order of the parameters as well as their
  // names.
  EXPECT_THAT(requests[0].params, ElementsAre("select", "storage", "selectMany"));
  EXPECT_THAT(requests[0].kinds, ElementsAre("object", "array:string", "bool"));
}

TEST_F(TransactionQueries, ReadDataManyKeepsAnEmptyMiddleTable) {
  // The second of the three attachments is empty. It must keep its place, or the table with B and
  // C would move from index 2 to 1.
  RecordsStandIn().Control(
      R"({"cmd":"reply_next","attachments":[{"table":{"fields":["A"],"rows":[["1"]]}},)"
      R"({"empty":true},{"table":{"fields":["B","C"],"rows":[["2","3"],["4","5"]]}}]})");
  std::vector<RefPtr<IData>> tables = Query()->ReadDataMany();
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0]->GetRecordsCount(), 1);
  EXPECT_EQ(tables[1]->GetFieldsCount(), 0);
  EXPECT_EQ(tables[1]->GetRecordsCount(), 0);
  EXPECT_EQ(tables[2]->GetRecordsCount(), 2);
  // A reply without attachments still gives ReadData a table to return, one with no records.
  RecordsStandIn().Control(R"({"cmd":"reply_next","results":{}})");
  EXPECT_EQ(Query()->ReadData()->GetRecordsCount(), 0);
}

TEST_F(TransactionQueries, ReadSQLsNeedsEveryList) {
  RecordsStandIn().Control(
      R"({"cmd":"reply_next","results":{"sqls_select":"SELECT 1","sqls_inserts":["I1","I2"],)"
      R"("sqls_updates":[],"sqls_deletes":["D"]}})");
  TSQLs sqls = Query()->ReadSQLs();
  EXPECT_EQ(sqls.SelectSQL(), "SELECT 1");
  ASSERT_EQ(sqls.Insert.size(), 2u);
  EXPECT_EQ(sqls.Insert[1].SQL, "I2");
  // A list that is present but empty is accepted; only a missing one is an error, as the next
  // reply shows.
  EXPECT_TRUE(sqls.Update.empty());
  ASSERT_EQ(sqls.Delete.size(), 1u);
  RecordsStandIn().Control(R"({"cmd":"reply_next","results":{"sqls_inserts":[]}})");
  EXPECT_THAT(ErrorOf([&] { Query()->ReadSQLs(); }),
              HasSubstr("Mandatory parameter sqls_select is missing"));
  std::vector<LoggedRequest> requests = Since();
  // The failed read is logged too: the value was found missing only in the reply.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/record/query/sqls");
  EXPECT_THAT(requests[0].params, ElementsAre("sqls", "storage", "shortSqls"));
}

TEST_F(TransactionQueries, WritesOnANonWorkingStorageAreRefusedBeforeSending) {
  class Archive : public NamedStorage {
   public:
    using NamedStorage::NamedStorage;
    std::string GetType() override { return "A"; }
  };
  // The working storage comes first on purpose: the check has to look past the first entry to find
  // the archive.
  const IStorageArray storages{RefPtr<IStorage>(main_.get()), RefPtr<IStorage>(New<Archive>("A"))};
  EXPECT_EQ(ErrorOf([&] { Query(storages)->Insert(Fields({{"TITLE", "x"}}).get()); }),
            "'A' is Archive storage. 'Insert' operation can be performed only on working "
            "storage.");
  // The same check serves each write and puts the name of the operation into its message.
  EXPECT_THAT(ErrorOf([&] { Query(storages)->Delete(); }), HasSubstr("'Delete' operation"));
  EXPECT_TRUE(Since().empty());
}

TEST_F(TransactionQueries, WritesWithoutTheRightAreRefusedBeforeSending) {
  // The class's own check raises when the user lacks the right.
  class ReadOnly : public NamedDataClass {
   public:
    using NamedDataClass::NamedDataClass;
    // Raises for whatever right it is asked about, so the message reveals which one the operation
    // needs: c for Insert, d for Delete.
    bool CheckRight(std::string_view right, bool) override {
      throw EClientError("Access denied: right " + std::string(right));
    }
  };
  RefPtr<ReadOnly> notes = New<ReadOnly>("NOTES", false);
  const IStorageArray storages{RefPtr<IStorage>(main_.get())};
  // An empty record is enough, because the right is checked before anything is sent.
  EXPECT_EQ(ErrorOf([&] {
              transaction_->Query(storages, notes.get(), "", true)
                  ->Insert(std::vector<TParameterRec>{});
            }),
            "Access denied: right c");
  EXPECT_EQ(ErrorOf([&] { transaction_->Query(storages, notes.get(), "", true)->Delete(); }),
            "Access denied: right d");
  EXPECT_TRUE(Since().empty());
}

// --- queries the stand-in runs, over the seed's notes

class ServerQueries : public Transactions {
 protected:
  using F = TConditionValue::Flag;

  // Without an argument the query runs in the fixture's own transaction, which has an effect only
  // in a test that starts it. The alias n is what the field names in the conditions refer to.
  RefPtr<IQuery> Notes(ITransaction* transaction = nullptr) {
    if (!transaction) transaction = transaction_.get();
    return transaction->Query({RefPtr<IStorage>(main_.get())}, "NOTES", "n", true);
  }
  // Sorted, so the result does not depend on the order the server chose, and cut to the last two
  // characters: an ID ending in B2 becomes "B2". A reply without tables raises at at(0).
  static std::vector<std::string> Ids(const std::vector<RefPtr<IData>>& tables) {
    std::vector<std::string> ids;
    for (const std::string& id : Sorted(Column(tables.at(0).get(), "ID")))
      ids.push_back(id.substr(id.size() - 2));
    return ids;
  }
  std::vector<std::string> Select(RefPtr<IQuery> query) {
    const std::vector<std::string> fields{"n.ID"};
    return Ids(query->Select(fields));
  }

  RefPtr<ITransaction> transaction_ = demo_->AcquireTransaction();
};

TEST_F(ServerQueries, WhereTreesSelectTheirRecords) {
  // The bracket keeps the Or together: the amount must exceed 15, and the title must match one of
  // the two patterns. CaseInsensitive lets APPLE find titles in other letter cases.
  EXPECT_THAT(Select(Notes()
                         ->Where("n.AMOUNT", coGreaterThan, 15, {})
                         ->And()
                         ->OpenBracket("n.TITLE", coStartsWith, "APPLE", {F::CaseInsensitive})
                         ->Or("n.TITLE", coLike, "Cherry%", {})
                         ->CloseBracket()),
              ElementsAre("B2", "B4"));
  // coBetween takes its bounds as an array of two, and both ends belong to the range: B2 has the
  // amount 20 and is found.
  Variant range = Variant::Array(varVariant, 0, 1);
  range.PutElement(0, Variant(20));
  range.PutElement(1, Variant(40));
  EXPECT_THAT(Select(Notes()->Where("n.AMOUNT", coBetween, range, {})),
              ElementsAre("B2", "B3", "B4"));
  // The condition needs no value, since the server fills in the logged-in user, here demo.
  EXPECT_THAT(Select(Notes()->Where("n.OWNER", coLoggedUser, Variant(), {})), ElementsAre("B1", "B4"));
  // The percent sign is part of the text to be found here, whereas the coLike above uses it as a
  // wildcard.
  EXPECT_THAT(Select(Notes()->Where("n.TITLE", coContaining, "0%", {})), ElementsAre("B3"));
  // Text that reads as SQL is matched as it stands.
  EXPECT_THAT(Select(Notes()->Where("n.TITLE", coEqual, "'; DROP TABLE class_NOTES; --", {})),
              ElementsAre("B5"));
  // The inner query does not refer to the outer record: it holds as soon as ann owns any note. The
  // amount alone then decides which record is selected.
  RefPtr<IQuery> exists = Notes();
  exists->Where("n.OWNER", coEqual, std::string(kAnn.id), {});
  EXPECT_THAT(Select(Notes()->Where("n.AMOUNT", coEqual, 20, {})->And()->WhereExists(exists.get())),
              ElementsAre("B2"));
}

TEST_F(ServerQueries, CountsGroupsOrderAndLimits) {
  RefPtr<IQuery> grouped = Notes();
  grouped->GroupBy("n.OWNER")->OrderBy("n.OWNER", "desc");
  // Two of the columns are computed over each group: N counts its records and TOTAL adds up their
  // amounts. The names given here are the ones the result is read by below.
  const std::vector<TQuerySelect> fields{{nullptr, "n", "OWNER", "OWNER", "", ""},
                                         {nullptr, "", "*", "N", "", "COUNT"},
                                         {nullptr, "n", "AMOUNT", "TOTAL", "", "SUM"}};
  std::vector<RefPtr<IData>> tables = grouped->Select(fields);
  ASSERT_EQ(tables.size(), 1u);
  IData* table = tables[0].get();
  ASSERT_EQ(table->GetRecordsCount(), 3);
  // Owners are sorted by ID in descending order, so ann, whose ID ends in 3, comes before demo,
  // whose ID ends in 2.
  EXPECT_EQ(V2Str(table->GetValueByName(0, "OWNER")), kAnn.id);
  EXPECT_EQ(V2Int(table->GetValueByName(1, "N")), 2);
  // The row of demo covers B1 and B4: 10 + 40 = 50.
  EXPECT_EQ(V2Int(table->GetValueByName(1, "TOTAL")), 50);

  RefPtr<IQuery> paged = Notes();
  // In descending order the offset skips the highest amount, and the limit takes the next two, 40
  // and 30.
  paged->OrderBy("n.AMOUNT", "desc")->Limit(2)->Offset(1);
  EXPECT_THAT(Column(paged->Select(std::vector<std::string>{"n.AMOUNT"})[0].get(), "AMOUNT"),
              ElementsAre("40", "30"));
  EXPECT_TRUE(Notes()->Where("n.AMOUNT", coEqual, 30, {})->Exists());
  EXPECT_FALSE(Notes()->Where("n.AMOUNT", coEqual, 31, {})->Exists());
  TSQLs sqls = Notes()->Where("n.AMOUNT", coEqual, 30, {})->ReadSQLs();
  // The statement holds a placeholder where the 30 belongs; the value is not written into the SQL
  // text.
  EXPECT_THAT(sqls.SelectSQL(), HasSubstr("\"AMOUNT\" = ?"));
}

TEST_F(ServerQueries, WritesInsideATransactionAndTheirRights) {
  // Started first, so that the writes below are undone at the end and the seed's notes stay as the
  // other tests expect them.
  transaction_->Start();
  Notes()->Insert(Fields({{"TITLE", "by query"}, {"AMOUNT", 7}}).get());
  RefPtr<IQuery> update = Notes();
  update->Where("n.TITLE", coEqual, "by query", {});
  update->Update(Fields({{"AMOUNT", 8}}).get());
  // Finds the one record only if the insert and the update both took effect inside the
  // transaction.
  EXPECT_EQ(Select(Notes()->Where("n.AMOUNT", coEqual, 8, {})).size(), 1u);
  // Nothing is committed yet, so the other session must not see the record.
  EXPECT_EQ(Count(*ann_, "by query"), 0);
  RefPtr<IQuery> remove = Notes();
  remove->Where("n.AMOUNT", coEqual, 8, {});
  remove->Delete();
  EXPECT_EQ(Count(*demo_, "by query", transaction_.get()), 0);
  transaction_->Rollback();

  // The stand-in checks rights itself: temp may not add notes.
  RefPtr<TClientSession> temp = RecordsLogin(kTemp);
  // The query names its class by text, so the client has no data class whose rights it could ask.
  // The refusal therefore comes from the server.
  RefPtr<ITransaction> other = temp->AcquireTransaction();
  EXPECT_THAT(ErrorOf([&] { Notes(other.get())->Insert(Fields({{"TITLE", "x"}}).get()); }),
              HasSubstr("You do not have 'Create Notes' right granted on NOTES"));
  temp->GranteeLogOut();
  EXPECT_EQ(Count(*demo_, "x"), 0);
}

TEST_F(ServerQueries, DataClassQueriesCarryTheCallersRightsJoins) {
  // Secrets have record security: the query joins the rights view with the
  // logged-in user's ID, and the stand-in shows demo's records only.
  RefPtr<StubDataClass> secrets =
      New<StubDataClass>("SECRETS", StubDataClass::kHasSecurity | StubDataClass::kMonitorUserAccess);
  RefPtr<IQuery> query =
      transaction_->Query({RefPtr<IStorage>(main_.get())}, secrets.get(), "s", true);
  // The ID stands in the query's text as a quoted literal, which the last part of this test relies
  // on.
  EXPECT_THAT(query->ToString(), HasSubstr(std::string("'") + kDemo.id + "'"));
  // For a data class the alias is joined with the class name, so s becomes s_SECRETS in the field
  // names.
  const std::vector<std::string> fields{"s_SECRETS.ID"};
  std::vector<std::string> ids = Ids(query->Select(fields));
  EXPECT_THAT(ids, testing::Contains("C1"));
  EXPECT_THAT(ids, testing::Not(testing::Contains("C3")));
  // Another grantee's literal in the same shape is refused.
  std::string text = query->ToString();
  RefPtr<IQuery> forged = transaction_->Query();
  const std::string own = kDemo.id;
  // Replaces each occurrence of demo's ID by ann's. Both have the same length, so the rest of the
  // text keeps its position, and the search resumes one character further on.
  for (std::size_t at = text.find(own); at != std::string::npos; at = text.find(own, at + 1))
    text.replace(at, own.size(), kAnn.id);
  // The altered text is turned back into a query and sent over demo's session, so the ID in it no
  // longer matches the logged-in user.
  forged->FromString(text, {RefPtr<IStorage>(main_.get())});
  EXPECT_THAT(ErrorOf([&] { forged->ReadData(); }), HasSubstr("caller's own rights"));
}

}  // namespace
}  // namespace orv
