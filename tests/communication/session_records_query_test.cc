// Records against the stand-in's own handlers: conditions and sortings that
// pick the expected records, rights, text that tries to become SQL, changes
// and locks.
#include "common/data/condition.h"
#include "common/data/sorting.h"
#include "common/lock_infos.h"
#include "communication/session_records_support.h"

namespace orv {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

// Builds a variant array with a zero lower bound, the form in which a condition takes several
// values. Values({10, 30}) has the bounds 0 and 1.
Variant Values(std::initializer_list<Variant> items) {
  // The size is cast before 1 is subtracted. It is unsigned, so subtracting first would wrap for
  // an empty list instead of giving the upper bound -1.
  Variant array = Variant::Array(varVariant, 0, std::int32_t(items.size()) - 1);
  std::int32_t i = 0;
  for (const Variant& item : items) array.PutElement(i++, item);
  return array;
}

// One row of the table below: build fills a fresh condition, and ids names the records it should
// pick. The ids must be listed in ascending order, because the test sorts only what the server
// returned.
struct ConditionCase {
  const char* name;
  std::function<void(ICondition& c)> build;
  std::vector<std::string> ids;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name on
// failure. Without it the struct would be dumped as raw bytes.
void PrintTo(const ConditionCase& c, std::ostream* out) { *out << c.name; }

// Read together, the cases fix the seeded amounts: kApplePie 10, kBanana 30, kCherry 40,
// kDropTable 50, and kAppleJuice somewhere from 20 to 25. Changing a seeded amount or title can
// therefore change the expected ids of several cases at once.
const ConditionCase kConditions[] = {
    {"GreaterThan",
     [](ICondition& c) { c.Where("AMOUNT", coGreaterThan, 25); },
     {kBanana, kCherry, kDropTable}},
    {"InTwoValues",
     [](ICondition& c) {
       // The values are a set and not a range: kAppleJuice lies between 10 and 30 and is not
       // picked.
       c.Where("AMOUNT", coIn, Values({10, 30}));
     },
     {kApplePie, kBanana}},
    {"Between",
     [](ICondition& c) {
       // The upper bound itself counts, since kCherry with an amount of 40 is picked.
       c.Where("AMOUNT", coBetween, Values({20, 40}));
     },
     {kAppleJuice, kBanana, kCherry}},
    {"InOneParameterHoldingTheList",
     [](ICondition& c) {
       // A single parameter whose value is a list is unpacked, so this picks the same records as
       // InTwoValues.
       c.Where("AMOUNT", coIn, Fields({{"AMOUNT", Values({10, 30})}}).get());
     },
     {kApplePie, kBanana}},
    {"InSeveralParameters",
     [](ICondition& c) {
       // Here each parameter carries one value. Their names A, B and C are no fields of the class
       // and do not affect the match on AMOUNT.
       c.Where("AMOUNT", coIn, Fields({{"A", 10}, {"B", 30}, {"C", 50}}).get());
     },
     {kApplePie, kBanana, kDropTable}},
    {"BetweenOneParameterHoldingTheBounds",
     [](ICondition& c) {
       // As with the list above, one parameter may carry both bounds; the result equals that of
       // Between.
       c.Where("AMOUNT", coBetween, Fields({{"AMOUNT", Values({20, 40})}}).get());
     },
     {kAppleJuice, kBanana, kCherry}},
    {"LikeComparesLetterCase",
     [](ICondition& c) { c.Where("TITLE", coLike, "%e%"); },
     {kApplePie, kAppleJuice, kCherry}},
    {"EqualCaseInsensitive",
     [](ICondition& c) { c.Where("TITLE", coEqual, "APPLE PIE", true); },
     {kApplePie}},
    {"EqualComparesLetterCase", [](ICondition& c) { c.Where("TITLE", coEqual, "APPLE PIE"); }, {}},
    {"StartsWithCaseInsensitive",
     [](ICondition& c) { c.Where("TITLE", coStartsWith, "apple", true); },
     {kApplePie, kAppleJuice}},
    {"ContainingAPercentSignTakesItLiterally",
     [](ICondition& c) { c.Where("TITLE", coContaining, "%"); },
     {kBanana}},
    {"ContainingAnUnderscoreTakesItLiterally",
     [](ICondition& c) { c.Where("TITLE", coContaining, "_"); },
     {kCherry, kDropTable}},
    {"LoggedUser",
     [](ICondition& c) { c.Where("OWNER", coLoggedUser, Variant()); },
     {kApplePie, kCherry}},
    {"IsNull", [](ICondition& c) { c.Where("OWNER", coIsNull, Variant()); }, {kBanana, kDropTable}},
    {"BracketsNested",
     [](ICondition& c) {
       // TITLE starts with "Apple" or (AMOUNT >= 40 and not (AMOUNT = 50))
       c.Where("TITLE", coStartsWith, "Apple");
       // Sets how the next item is joined, which here is the whole bracket opened on the following
       // line.
       c.Or();
       // Items added to the returned condition land inside the bracket, while c stays at the outer
       // level.
       RefPtr<ICondition> inner = c.OpenBracket();
       inner->Where("AMOUNT", coGreaterThanOrEqual, 40);
       // Negates the bracket opened next. With an amount of 50, kDropTable passes the first test
       // but is dropped by this one, while kCherry with 40 passes both. kApplePie comes in by its
       // title; kAppleJuice matches "apple" only when letter case is ignored, so it stays out.
       inner->AndNot();
       RefPtr<ICondition> innermost = inner->OpenBracket();
       innermost->Where("AMOUNT", coEqual, 50);
     },
     {kApplePie, kCherry}},
    {"AValueThatLooksLikeSQLMatchesLiterally",
     [](ICondition& c) { c.Where("TITLE", coEqual, "'; DROP TABLE class_NOTES; --"); },
     {kDropTable}},
};

class Conditions : public RecordsTest, public testing::WithParamInterface<ConditionCase> {};

TEST_P(Conditions, PickTheirRecords) {
  // Static, so the cases share one login instead of making one each. They only read, so no case
  // can disturb the next.
  static RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  RefPtr<TCondition> condition = New<TCondition>();
  GetParam().build(*condition);
  IDataArray tables =
      demo->RecordsRead(nullptr, notes_.get(), nullptr, false, condition.get(), nullptr, 0, true);
  // The lines below index the first table, so an empty result has to end the test here.
  ASSERT_EQ(tables.size(), 1u);
  // An empty ids list, as in EqualComparesLetterCase, demands that no record is returned.
  EXPECT_THAT(Sorted(Column(tables[0].get(), "ID")), ElementsAreArray(GetParam().ids));
}

// The case names become parts of test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, Conditions, testing::ValuesIn(kConditions),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(RecordsTest, TablesCarryTheColumnsTheAccessListAndTheirStorage) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  RefPtr<IData> table = demo->RecordRead(nullptr, secrets_.get(), main_.get(), kForDemo);
  ASSERT_EQ(table->GetRecordsCount(), 1);
  EXPECT_EQ(V2Str(table->GetValueByName(0, "TITLE")), "for demo");
  // The access list travels with the row as text. The "w" in it is what lets demo edit this record
  // in ChangesNeedTheirRights.
  EXPECT_EQ(V2Str(table->GetValueByName(0, "ACL")), "demo:w,d");
  EXPECT_EQ(V2Str(table->GetValueByName(0, "CLS")), "SECRETS");
  // The table's source names the storage it was read from.
  EXPECT_EQ(table->GetSource(), "MAIN");
}

TEST_F(RecordsTest, SortingAndTheRecordLimit) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  RefPtr<TSorting> sorting = New<TSorting>();
  sorting->Add("AMOUNT", "desc");
  // The limit of 2 applies after sorting: the two highest amounts, 50 and 40, come back in that
  // order. The 0 passed in the second read means no limit.
  IDataArray tables =
      demo->RecordsRead(nullptr, notes_.get(), nullptr, false, nullptr, sorting.get(), 2, true);
  EXPECT_THAT(Column(tables[0].get(), "ID"), ElementsAre(kDropTable, kCherry));
  // Without this AMOUNT would remain the first sort key and the title would only break ties.
  sorting->Clear();
  sorting->Add("title", "asc");  // names compare without regard to case
  tables =
      demo->RecordsRead(nullptr, notes_.get(), nullptr, false, nullptr, sorting.get(), 0, true);
  EXPECT_EQ(Column(tables[0].get(), "ID").front(), kDropTable);  // "'" sorts first
}

TEST_F(RecordsTest, RelativeDateItemsOnOneFieldFilterEachWithItsOwnBounds) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  RefPtr<NamedDataClass> events = New<NamedDataClass>("EVENTS", false);
  // The rows are placed relative to the current date, so the expected ids hold on whatever day the
  // test runs.
  const TDateTime today = GetDateTimeLow(coToday, 0);
  const struct {
    const char* id;
    // Dates count in days with the time as a fraction: today + 0.5 is noon today, and an offset of
    // 1.5 from the start of a month or year is noon on its second day. That keeps the rows clear
    // of the midnight bounds.
    double due;
  } rows[] = {{"0000000000000000000000000000E001", today + 0.5},
              {"0000000000000000000000000000E002", GetDateTimeLow(coLastMonth, 0) + 1.5},
              {"0000000000000000000000000000E003", GetDateTimeLow(coNextYear, 0) + 1.5}};
  for (const auto& row : rows)
    demo->RecordAdd(nullptr, events.get(), row.id,
                    Fields({{"TITLE", row.id}, {"DUE", TDateTime(row.due)}}).get(), nullptr);
  // Both items carry parameters of the same names: bound by name, one item's
  // bounds would replace the other's.
  RefPtr<TCondition> condition = New<TCondition>();
  // Today's noon meets the first item and last month's row the second. The row in next year meets
  // neither, so it must be missing from the result.
  condition->Where("DUE", coToday, Variant());
  condition->Or();
  condition->Where("DUE", coLastMonth, Variant());
  IDataArray tables =
      demo->RecordsRead(nullptr, events.get(), nullptr, false, condition.get(), nullptr, 0, true);
  EXPECT_THAT(Sorted(Column(tables[0].get(), "ID")), ElementsAre(rows[0].id, rows[1].id));

  condition = New<TCondition>();
  // A window of 60 days reaches back to the second day of last month from any date. The longest
  // way, for example from 31 August to 2 July, is exactly 60 days.
  condition->Where("DUE", coLastNDays, 60);
  tables =
      demo->RecordsRead(nullptr, events.get(), nullptr, false, condition.get(), nullptr, 0, true);
  EXPECT_THAT(Sorted(Column(tables[0].get(), "ID")), ElementsAre(rows[0].id, rows[1].id));

  condition = New<TCondition>();
  // This range is open towards the future: it takes today's row and next year's, and leaves out
  // last month's.
  condition->Where("DUE", coFromToday, Variant());
  tables =
      demo->RecordsRead(nullptr, events.get(), nullptr, false, condition.get(), nullptr, 0, true);
  EXPECT_THAT(Sorted(Column(tables[0].get(), "ID")), ElementsAre(rows[0].id, rows[2].id));
  // The ids are fixed and adding one that exists is refused, so the rows are removed for a later
  // run against the same server.
  for (const auto& row : rows) demo->RecordDelete(nullptr, events.get(), row.id, false, nullptr);
}

TEST_F(RecordsTest, ASecuredClassShowsAUserOnlyTheRecordsItsAccessListsAllow) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  RefPtr<TClientSession> ann = RecordsLogin(kAnn);
  RefPtr<TClientSession> root = RecordsLogin(kRoot);
  // The flag is what the client passes as the last argument of RecordsRead. Both values must give
  // the same ids, as a client cannot widen its view by asking for a read without security.
  for (bool security : {true, false}) {
    SCOPED_TRACE(security);
    // Reads the whole class for one session without a condition, so that only the access lists
    // decide which ids come back.
    auto ids = [&](TClientSession& session) {
      return Sorted(Column(session
                               .RecordsRead(nullptr, secrets_.get(), nullptr, false, nullptr,
                                            nullptr, 0, security)[0]
                               .get(),
                           "ID"));
    };
    EXPECT_THAT(ids(*demo), ElementsAre(kForDemo, kReadByDemo));
    EXPECT_THAT(ids(*ann), ElementsAre(kForAnn));  // through Authors, a member of Editors
    // Root sees all four records, including the one that neither demo nor ann can see.
    EXPECT_THAT(ids(*root), ElementsAre(kForDemo, kForAnn, kForNobody, kReadByDemo));
  }
  // A record the user may not see reads as an empty table and not as an error, just like an id
  // that does not exist.
  EXPECT_EQ(demo->RecordRead(nullptr, secrets_.get(), false, kForNobody)->GetRecordsCount(), 0);
}

// A refusal names the right as the client's catalogue labels it, and the class
// (and the record) it is missing on.
TEST_F(RecordsTest, ChangesNeedTheirRights) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  RefPtr<TClientSession> temp = RecordsLogin(kTemp);
  // "fa" is not "w".
  EXPECT_THAT(ErrorOf([&] {
                demo->RecordEdit(nullptr, secrets_.get(), kReadByDemo,
                                 Fields({{"TITLE", "changed"}}).get(), false, nullptr);
              }),
              HasSubstr(std::string("You do not have 'Change Secrets' right granted on SECRETS: ") +
                        kReadByDemo));
  // The counterpart to the refusal above: demo has "w" on this record. It writes the title the row
  // already has, so tests that read "for demo" are not affected.
  EXPECT_EQ(ErrorOf([&] {
              demo->RecordEdit(nullptr, secrets_.get(), kForDemo,
                               Fields({{"TITLE", "for demo"}}).get(), false, nullptr);
            }),
            "");
  EXPECT_THAT(ErrorOf([&] {
                // The id is left empty and no record exists yet, so this refusal names only the
                // class.
                temp->RecordAdd(nullptr, notes_.get(), "", Fields({{"TITLE", "t"}}).get(), nullptr);
              }),
              HasSubstr("You do not have 'Create Notes' right granted on NOTES"));
  // NOTES has no security: the class row's access list decides.
  EXPECT_THAT(ErrorOf([&] { temp->RecordDelete(nullptr, notes_.get(), kBanana, false, nullptr); }),
              HasSubstr(std::string("You do not have 'Delete Notes' right granted on NOTES: ") +
                        kBanana));
  // Finalizing is a right of its own: demo may change and delete this record, yet is refused here.
  EXPECT_THAT(ErrorOf([&] { demo->RecordFinalize(nullptr, secrets_.get(), kForDemo); }),
              HasSubstr(std::string("You do not have 'Finalize Secrets' right granted on SECRETS: ") +
                        kForDemo));
}

// A value beyond those an operator compares with is refused, naming the
// condition, rather than dropped.
TEST_F(RecordsTest, AConditionGivenMoreValuesThanItComparesIsRefused) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  // Values are counted the same way whether they come as separate parameters or as one list, so
  // the first two cases expect the same message.
  const struct {
    const char* name;
    std::function<void(ICondition&)> build;
    const char* error;
  } cases[] = {
      {"EqualTwoParameters",
       [](ICondition& c) { c.Where("AMOUNT", coEqual, Fields({{"A", 10}, {"B", 30}}).get()); },
       "The condition 'equal' on AMOUNT takes one value, not 2"},
      {"EqualAList",
       [](ICondition& c) { c.Where("AMOUNT", coEqual, Values({10, 30})); },
       "The condition 'equal' on AMOUNT takes one value, not 2"},
      {"BetweenThreeBounds",
       [](ICondition& c) { c.Where("AMOUNT", coBetween, Values({10, 30, 50})); },
       "The condition 'between' on AMOUNT takes two values, not 3"},
  };
  for (const auto& tested : cases) {
    SCOPED_TRACE(tested.name);
    RefPtr<TCondition> condition = New<TCondition>();
    tested.build(*condition);
    try {
      demo->RecordsRead(nullptr, notes_.get(), nullptr, false, condition.get(), nullptr, 0, true);
      // A read that succeeds counts as a failure. ADD_FAILURE does not leave the loop, so the
      // remaining cases still run.
      ADD_FAILURE() << "read without error";
    } catch (const std::exception& error) {
      EXPECT_THAT(error.what(), HasSubstr(tested.error));
    }
  }
}

TEST_F(RecordsTest, TextThatTriesToBecomeSQLIsRefusedOrMatchedLiterally) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  // Each call runs only in the loop below. The lambdas capture by reference, so the session
  // declared above has to outlive that loop, as it does.
  const struct {
    const char* name;
    std::function<void()> call;
    const char* error;
  } cases[] = {
      {"AQuoteInAFieldName",
       [&] {
         RefPtr<TCondition> condition = New<TCondition>();
         // The quote would end a quoted column name if the text were pasted into a statement. The
         // error repeats the whole text as one field name, which shows it was looked up and not
         // run.
         condition->Where("TITLE\" OR 1=1 --", coEqual, "x");
         demo->RecordsRead(nullptr, notes_.get(), nullptr, false, condition.get(), nullptr, 0,
                           true);
       },
       "has no field 'TITLE\" OR 1=1 --'"},
      {"SQLInASortField",
       [&] {
         RefPtr<TSorting> sorting = New<TSorting>();
         sorting->Add("TITLE; DROP TABLE class_NOTES", "asc");
         demo->RecordsRead(nullptr, notes_.get(), nullptr, false, nullptr, sorting.get(), 0, true);
       },
       "has no field 'TITLE; DROP TABLE class_NOTES' to sort by"},
      {"SQLInASortDirection",
       [&] {
         RefPtr<TSorting> sorting = New<TSorting>();
         // The field is valid here, so it is the direction alone that gets refused.
         sorting->Add("TITLE", "asc; DROP TABLE class_NOTES");
         demo->RecordsRead(nullptr, notes_.get(), nullptr, false, nullptr, sorting.get(), 0, true);
       },
       "is neither asc nor desc"},
      {"AnUnknownFieldToChange",
       [&] {
         // The column name of a new record is checked like the names in conditions and sortings.
         demo->RecordAdd(nullptr, notes_.get(), "", Fields({{"TITLE = 'x'", "y"}}).get(), nullptr);
       },
       "has no field"},
      // The client writes only known words; a peer may send any text.
      {"AnUnknownOperatorWord",
       [&] {
         // Sends the condition as JSON directly through the connection. TCondition offers only its
         // fixed operators, so it could not produce this word.
         demo->Connection().PostRequest(
             109,
             Fields({{"CLS", "NOTES"},
                     {"condition", R"([{"field":"TITLE","operator":"equal or 1=1"}])"}})
                 .get(),
             nullptr);
       },
       "Unknown condition operator 'equal or 1=1'"},
      {"AnUnknownBind",
       [&] {
         // The two raw strings join into one JSON array of two items. The unknown bind sits on the
         // second item, where it would link that item to the first.
         demo->Connection().PostRequest(
             109,
             Fields({{"CLS", "NOTES"},
                     {"condition",
                      R"([{"field":"TITLE","params":[{"value":"a"}]},)"
                      R"({"bind":"or 1=1 or","field":"TITLE","params":[{"value":"b"}]}])"}})
                 .get(),
             nullptr);
       },
       "Unknown condition bind 'or 1=1 or'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(ErrorOf(c.call), HasSubstr(c.error));
  }
  // The table is intact.
  EXPECT_EQ(demo->RecordsRead(nullptr, notes_.get(), nullptr, false, nullptr, nullptr, 0, true)[0]
                ->GetRecordsCount(),
            5);
}

TEST_F(RecordsTest, AddEditReplaceAndDelete) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  RefPtr<NamedDataClass> events = New<NamedDataClass>("EVENTS", false);
  const char* id = "0000000000000000000000000000E101";
  const char* other = "0000000000000000000000000000E102";
  demo->RecordAdd(nullptr, events.get(), id, Fields({{"TITLE", "first"}}).get(), nullptr);
  EXPECT_THAT(
      ErrorOf([&] {
        // An id already in use is refused; adding does not overwrite the existing record.
        demo->RecordAdd(nullptr, events.get(), id, Fields({{"TITLE", "again"}}).get(), nullptr);
      }),
      HasSubstr("exists"));
  RefPtr<IData> added = demo->RecordRead(nullptr, events.get(), false, id);
  ASSERT_EQ(added->GetRecordsCount(), 1);
  // CUSR was not among the fields sent. It is filled with the id of the logged-in user.
  EXPECT_EQ(V2Str(added->GetValueByName(0, "CUSR")), kDemo.id);
  demo->RecordEdit(nullptr, events.get(), id, Fields({{"TITLE", "second"}}).get(), false, nullptr);
  EXPECT_EQ(V2Str(demo->RecordRead(nullptr, events.get(), false, id)->GetValueByName(0, "TITLE")),
            "second");
  demo->RecordAdd(nullptr, events.get(), other, Fields({{"TITLE", "other"}}).get(), nullptr);
  // Replacing removes the record named first and keeps the second, which is why the deletion of
  // the other one still succeeds afterwards.
  demo->RecordReplace(nullptr, events.get(), id, other, false);
  EXPECT_EQ(demo->RecordRead(nullptr, events.get(), false, id)->GetRecordsCount(), 0);
  demo->RecordDelete(nullptr, events.get(), other, false, nullptr);
  EXPECT_EQ(demo->RecordRead(nullptr, events.get(), false, other)->GetRecordsCount(), 0);
  // Deleting an absent record is an error, whereas reading one just above gave an empty table.
  EXPECT_THAT(ErrorOf([&] { demo->RecordDelete(nullptr, events.get(), other, false, nullptr); }),
              HasSubstr("There is no record"));
}

TEST_F(RecordsTest, MarkingAsReadNeedsAClassThatMonitorsAccess) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  EXPECT_EQ(ErrorOf([&] {
              // The fraction .25 is a quarter of a day, so six in the morning. The zero date on
              // the next line has to be accepted as well.
              demo->RecordMarkAsRead(nullptr, secrets_.get(), kForDemo, TDateTime(46000.25));
              demo->RecordMarkAsRead(nullptr, secrets_.get(), kForDemo, TDateTime(0.0));
            }),
            "");
  EXPECT_THAT(ErrorOf([&] { demo->RecordMarkAsRead(nullptr, notes_.get(), kBanana, {}); }),
              HasSubstr("does not monitor user access"));
}

TEST_F(RecordsTest, AnotherSessionsLockRefusesLockingAndEditing) {
  RefPtr<TClientSession> first = RecordsLogin(kDemo);
  // A different user, so that the lock's owner can be told from the session asking for it.
  RefPtr<TClientSession> second = RecordsLogin(kAnn);
  RefPtr<NamedDataClass> events = New<NamedDataClass>("EVENTS", false);
  const char* id = "0000000000000000000000000000E201";
  first->RecordAdd(nullptr, events.get(), id, Fields({{"TITLE", "locked"}}).get(), nullptr);
  // Makes a request list with one entry. Locking writes the outcome back into the list, so each
  // session works with its own.
  auto locksOf = [&](const char* recordID) {
    RefPtr<TRecordLockInfos> locks = New<TRecordLockInfos>();
    IRecordLockInfo* entry = locks->Add();
    entry->SetCls("EVENTS");
    entry->SetID(recordID);
    return locks;
  };
  RefPtr<TRecordLockInfos> mine = locksOf(id);
  ASSERT_TRUE(first->RecordsLock(mine.get()));
  ASSERT_EQ(mine->Count(), 1);
  // The entry went in without a user; a granted lock names its holder.
  EXPECT_EQ(mine->Get(0)->GetUser(), "demo");

  RefPtr<TRecordLockInfos> theirs = locksOf(id);
  // A lock held elsewhere gives false and not an exception. The entry stays in the list and tells
  // who holds the lock, whereas the edit below does throw.
  EXPECT_FALSE(second->RecordsLock(theirs.get()));
  ASSERT_EQ(theirs->Count(), 1);
  EXPECT_EQ(theirs->Get(0)->GetStatus(), "locked");
  EXPECT_EQ(theirs->Get(0)->GetUser(), "demo");
  EXPECT_THAT(ErrorOf([&] {
                second->RecordEdit(nullptr, events.get(), id, Fields({{"TITLE", "x"}}).get(), false,
                                   nullptr);
              }),
              HasSubstr("is locked by demo"));
  // Unlocking another session's record also returns false, and the lock stays with its holder.
  EXPECT_FALSE(second->RecordsUnlock(false, locksOf(id).get()));  // not its lock
  // The holder edits and lets go in one step.
  first->RecordEdit(nullptr, events.get(), id, Fields({{"TITLE", "mine"}}).get(), true, nullptr);
  // Succeeds only because the edit above passed true and so released the first session's lock. The
  // list still carries the status from the refused attempt, which does not stop it from being used
  // again.
  EXPECT_TRUE(second->RecordsLock(theirs.get()));
  EXPECT_TRUE(second->RecordsUnlock(false, theirs.get()));
  // Entries that were unlocked are taken out of the list, so an empty list means that nothing is
  // left locked.
  EXPECT_THAT(theirs.get()->Count(), 0);
  first->RecordDelete(nullptr, events.get(), id, false, nullptr);
}

TEST_F(RecordsTest, SQLFromTheClientIsRefusedAndApplicationsAnswerTexts) {
  RefPtr<TClientSession> root = RecordsLogin(kRoot);
  // Root makes these two calls, so the refusals cannot be put down to a missing right.
  EXPECT_THAT(ErrorOf([&] { root->ExecuteSQL(nullptr, {}, "delete from grantees", nullptr); }),
              HasSubstr("runs no SQL"));
  EXPECT_THAT(ErrorOf([&] { root->ExecuteSQLProcedure(nullptr, {}, "p", nullptr); }),
              HasSubstr("runs no SQL procedure"));
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  EXPECT_THAT(ErrorOf([&] { demo->ResetAppRunners(); }), HasSubstr("Only an administrator"));
  // The same call that demo was refused must go through for root. It has no check around it, as an
  // exception would fail the test.
  root->ResetAppRunners();
}

}  // namespace
}  // namespace orv
