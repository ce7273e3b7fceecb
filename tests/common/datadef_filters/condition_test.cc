// Condition trees: the date ranges of the relative operators under a fixed
// clock, value naming, the serialized form, removing empty items,
// notifications, lookups, copies and items that outlive their condition.
#include "common/data/condition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "common/variant_utils.h"
#include "rtl/date_time.h"
#include "rtl/exception.h"
#include "rtl/stream.h"
#include "rtl/zone_guard.h"

namespace orv::test {
namespace {

// Comparing text to the millisecond avoids comparing the floating-point values behind the
// date-times. In this format nn stands for minutes, since mm is the month.
std::string Text(TDateTime value) { return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value); }
std::string Day(TDateTime value) { return FormatDateTime("yyyy-mm-dd", value); }

// The default time of 14:45 is deliberately not midnight: a range that forgot to cut off the time
// of day would show it in its bounds.
TDateTime At(int year, int month, int day, int hour = 14, int minute = 45) {
  return EncodeDateTime({year, month, day, hour, minute, 0, 0});
}

// "name=value" for every parameter, joined by ";"; dates as the local days
// whose midnights (in universal time) they are.
std::string Dump(IParameters* params) {
  // An empty list gives an empty string, and a parameter without a name gives text that starts
  // with "=". The tests below rely on both forms.
  std::string out;
  for (std::int32_t i = 0; i < params->Count(); ++i) {
    const RefPtr<IParameter> p = params->Get(i);
    if (i) out += ";";
    const Variant v = p->GetValue();
    out += p->GetName() + "=" +
           (v.VarType() == varDate ? Day(UTCToLocal(v.ToDateTime())) : V2Str(v));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Date ranges

struct TRangeCase {
  const char* when;
  TDateTime now;
  TConditionOperator op;
  // Counts days for coLastNDays and coNextNDays. The coFromToday row passes 7 and still starts
  // today, so the number has no effect there.
  std::int32_t n;
  const char* low;   // yyyy-mm-dd, a local day
  // The end is the midnight after the last day of the range: today on the 13th runs from the 13th
  // to the 14th.
  const char* high;  // yyyy-mm-dd, a local day
};

// The bound a local day gives: its midnight in universal time, as stored
// date-times are kept; the open ends stay as they are.
std::string Bound(const std::string& day) {
  // The open ends are fixed values and not local midnights, so shifting them by the zone offset
  // would make the expected text wrong.
  if (day == "1001-01-01" || day == "9999-12-31") return day + " 00:00:00.000";
  int year = 0, month = 0, dayOfMonth = 0;
  EXPECT_EQ(std::sscanf(day.c_str(), "%d-%d-%d", &year, &month, &dayOfMonth), 3) << day;
  // Each day is converted on its own, because the offset from universal time may differ between
  // the two ends of a range, as between winter and summer.
  return Text(LocalToUTC(EncodeDate(year, month, dayOfMonth)));
}

class DateRange : public ::testing::TestWithParam<TRangeCase> {};

TEST_P(DateRange, GivesTheBoundsOfTheDay) {
  const TRangeCase& c = GetParam();
  // The clock must be fixed before the bounds are computed and stay so for both calls; the real
  // date would otherwise move the results.
  TConditionClockScope clock(c.now);
  const std::string what = std::string(c.when) + " " + ConditionOperatorToSerializationString(c.op) +
                           " n=" + std::to_string(c.n);
  const TDateTime low = GetDateTimeLow(c.op, c.n);
  const TDateTime high = GetDateTimeHi(c.op, c.n);
  EXPECT_EQ(Text(low), Bound(c.low)) << what;
  EXPECT_EQ(Text(high), Bound(c.high)) << what;
}

// These are local times, each at 14:45. A Sunday is the last day of a week that starts on Monday,
// so it would expose a week counted from Sunday: this week must run from the 7th to the 14th.
const TDateTime kSunday = At(2026, 12, 13);
const TDateTime kNovember = At(2026, 11, 18);
const TDateTime kDecember = At(2026, 12, 16);
const TDateTime kJanuary = At(2027, 1, 2);  // a Saturday: its week began in December

// The day counts include today. With n=7 on the 13th, coLastNDays starts at 13 - 7 = 6 and ends at
// the midnight of the 14th, and coNextNDays runs from the 13th to 13 + 7 + 1 = 21, which is eight
// days each. With n=0 both shrink to today.
INSTANTIATE_TEST_SUITE_P(
    Table, DateRange,
    ::testing::Values(
        // A Sunday: the week began on the Monday before.
        TRangeCase{"Sunday", kSunday, coYesterday, 0, "2026-12-12", "2026-12-13"},
        TRangeCase{"Sunday", kSunday, coToday, 0, "2026-12-13", "2026-12-14"},
        TRangeCase{"Sunday", kSunday, coTomorrow, 0, "2026-12-14", "2026-12-15"},
        TRangeCase{"Sunday", kSunday, coLastWeek, 0, "2026-11-30", "2026-12-07"},
        TRangeCase{"Sunday", kSunday, coThisWeek, 0, "2026-12-07", "2026-12-14"},
        TRangeCase{"Sunday", kSunday, coNextWeek, 0, "2026-12-14", "2026-12-21"},
        TRangeCase{"Sunday", kSunday, coLastMonth, 0, "2026-11-01", "2026-12-01"},
        TRangeCase{"Sunday", kSunday, coThisMonth, 0, "2026-12-01", "2027-01-01"},
        TRangeCase{"Sunday", kSunday, coNextMonth, 0, "2027-01-01", "2027-02-01"},
        TRangeCase{"Sunday", kSunday, coLastYear, 0, "2025-01-01", "2026-01-01"},
        TRangeCase{"Sunday", kSunday, coThisYear, 0, "2026-01-01", "2027-01-01"},
        TRangeCase{"Sunday", kSunday, coNextYear, 0, "2027-01-01", "2028-01-01"},
        TRangeCase{"Sunday", kSunday, coLastNDays, 0, "2026-12-13", "2026-12-14"},
        TRangeCase{"Sunday", kSunday, coLastNDays, 7, "2026-12-06", "2026-12-14"},
        TRangeCase{"Sunday", kSunday, coNextNDays, 0, "2026-12-13", "2026-12-14"},
        TRangeCase{"Sunday", kSunday, coNextNDays, 7, "2026-12-13", "2026-12-21"},
        TRangeCase{"Sunday", kSunday, coUntilToday, 0, "1001-01-01", "2026-12-14"},
        TRangeCase{"Sunday", kSunday, coFromToday, 7, "2026-12-13", "9999-12-31"},
        // November: next month runs into the next year.
        TRangeCase{"November", kNovember, coLastMonth, 0, "2026-10-01", "2026-11-01"},
        TRangeCase{"November", kNovember, coThisMonth, 0, "2026-11-01", "2026-12-01"},
        TRangeCase{"November", kNovember, coNextMonth, 0, "2026-12-01", "2027-01-01"},
        TRangeCase{"November", kNovember, coThisWeek, 0, "2026-11-16", "2026-11-23"},
        TRangeCase{"November", kNovember, coLastNDays, 7, "2026-11-11", "2026-11-19"},
        TRangeCase{"November", kNovember, coNextNDays, 7, "2026-11-18", "2026-11-26"},
        // December: this month ends in January.
        TRangeCase{"December", kDecember, coLastMonth, 0, "2026-11-01", "2026-12-01"},
        TRangeCase{"December", kDecember, coThisMonth, 0, "2026-12-01", "2027-01-01"},
        TRangeCase{"December", kDecember, coNextMonth, 0, "2027-01-01", "2027-02-01"},
        TRangeCase{"December", kDecember, coNextWeek, 0, "2026-12-21", "2026-12-28"},
        TRangeCase{"December", kDecember, coNextYear, 0, "2027-01-01", "2028-01-01"},
        TRangeCase{"December", kDecember, coNextNDays, 7, "2026-12-16", "2026-12-24"},
        // January: last month is December of the year before; the weeks
        // cross the year end.
        TRangeCase{"January", kJanuary, coLastMonth, 0, "2026-12-01", "2027-01-01"},
        TRangeCase{"January", kJanuary, coThisMonth, 0, "2027-01-01", "2027-02-01"},
        TRangeCase{"January", kJanuary, coNextMonth, 0, "2027-02-01", "2027-03-01"},
        TRangeCase{"January", kJanuary, coLastWeek, 0, "2026-12-21", "2026-12-28"},
        TRangeCase{"January", kJanuary, coThisWeek, 0, "2026-12-28", "2027-01-04"},
        TRangeCase{"January", kJanuary, coLastYear, 0, "2026-01-01", "2027-01-01"},
        TRangeCase{"January", kJanuary, coYesterday, 0, "2027-01-01", "2027-01-02"},
        TRangeCase{"January", kJanuary, coLastNDays, 7, "2026-12-26", "2027-01-03"}));

// The days are the user's local days, sent as the universal times of
// their midnights, where stored date-times are compared: late in the
// evening in New York (already the next day in UTC) today is still the
// local day, and early in the morning in Tokyo (still the day before in
// UTC) it is already the local one; a day of a daylight-saving change is
// shorter.
TEST(DateRangeZones, TheLocalDaysInUniversalTime) {
  // The bounds here are written in universal time by hand, so the test does not lean on LocalToUTC
  // for its expected values. New York is five hours behind in winter, so its midnight is 05:00;
  // Tokyo is nine ahead, so its midnight is 15:00 of the day before. On 8 March 2026 New York
  // moves its clocks forward, and the day lasts 23 hours, from 05:00 to 04:00.
  const struct {
    const char* zone;
    // The wall clock in the row's zone, not universal time.
    TDateTime localNow;
    TConditionOperator op;
    std::int32_t n;
    const char* low;   // UTC
    const char* high;  // UTC
  } cases[] = {
      {"America/New_York", At(2026, 12, 16, 22, 24), coToday, 0, "2026-12-16 05:00",
       "2026-12-17 05:00"},
      {"America/New_York", At(2026, 12, 16, 22, 24), coYesterday, 0, "2026-12-15 05:00",
       "2026-12-16 05:00"},
      {"America/New_York", At(2026, 12, 16, 22, 24), coTomorrow, 0, "2026-12-17 05:00",
       "2026-12-18 05:00"},
      {"America/New_York", At(2026, 12, 16, 22, 24), coUntilToday, 0, "1001-01-01 00:00",
       "2026-12-17 05:00"},
      {"America/New_York", At(2026, 12, 16, 22, 24), coFromToday, 0, "2026-12-16 05:00",
       "9999-12-31 00:00"},
      {"America/New_York", At(2026, 12, 16, 22, 24), coLastNDays, 1, "2026-12-15 05:00",
       "2026-12-17 05:00"},
      {"America/New_York", At(2026, 12, 16, 22, 24), coNextNDays, 1, "2026-12-16 05:00",
       "2026-12-18 05:00"},
      {"America/New_York", At(2026, 12, 16, 22, 24), coThisMonth, 0, "2026-12-01 05:00",
       "2027-01-01 05:00"},
      {"America/New_York", At(2026, 3, 8, 12, 0), coToday, 0, "2026-03-08 05:00",
       "2026-03-09 04:00"},
      {"Asia/Tokyo", At(2026, 12, 17, 8, 0), coToday, 0, "2026-12-16 15:00",
       "2026-12-17 15:00"},
      {"Asia/Tokyo", At(2026, 12, 17, 8, 0), coNextNDays, 1, "2026-12-16 15:00",
       "2026-12-18 15:00"},
      {"Asia/Tokyo", At(2026, 12, 17, 8, 0), coThisWeek, 0, "2026-12-13 15:00",
       "2026-12-20 15:00"},
  };
  for (const auto& c : cases) {
    // The zone has to be in place before the bounds are computed, since they are converted with
    // its offset. Both guards last for one round of the loop.
    const ZoneGuard zone(c.zone);
    TConditionClockScope clock(c.localNow);
    const std::string what = std::string(c.zone) + " " +
                             ConditionOperatorToSerializationString(c.op) +
                             " n=" + std::to_string(c.n);
    EXPECT_EQ(Text(GetDateTimeLow(c.op, c.n)), std::string(c.low) + ":00.000") << what;
    EXPECT_EQ(Text(GetDateTimeHi(c.op, c.n)), std::string(c.high) + ":00.000") << what;
  }
}

TEST(DateRangeNow, UntilAndFromNowUseUniversalTime) {
  TConditionClockScope clock(kSunday);
  // Unlike the day operators, these keep the time of day: the bound is this very moment in
  // universal time, not a midnight.
  const TDateTime utc = LocalToUTC(kSunday);
  EXPECT_EQ(Text(GetDateTimeLow(coUntilNow, 0)), "1001-01-01 00:00:00.000");
  EXPECT_EQ(Text(GetDateTimeHi(coUntilNow, 0)), Text(utc));
  EXPECT_EQ(Text(GetDateTimeLow(coFromNow, 0)), Text(utc));
  // The open end here is the last millisecond of the day, whereas coFromToday ends at 00:00 of the
  // same day.
  EXPECT_EQ(Text(GetDateTimeHi(coFromNow, 0)), "9999-12-31 23:59:59.999");
}

TEST(DateRangeNow, OperatorsWithoutBoundsFail) {
  // None of these describes a span of time, so both functions must throw instead of returning a
  // default date.
  for (TConditionOperator op : {coEqual, coEndsWith, coOpenBracket, coCloseBracket, coLoggedUser}) {
    try {
      GetDateTimeLow(op, 0);
      ADD_FAILURE() << int(op);
    } catch (const Exception& e) {
      // The text is compared exactly, spelling included, and differs between the two functions.
      EXPECT_STREQ(e.what(), "GetDateTimeLo failed on where condition");
    }
    try {
      GetDateTimeHi(op, 0);
      ADD_FAILURE() << int(op);
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "GetDateTimeHi failed on where condition");
    }
  }
}

// Leaving the inner scope must bring back the outer clock, not the system clock. The last check
// allows a difference of 1.0, which is one day, because midnight may pass between the two readings
// of the real clock.
TEST(DateRangeNow, ScopesNestAndRestore) {
  {
    TConditionClockScope outer(kNovember);
    {
      TConditionClockScope inner(kJanuary);
      EXPECT_EQ(Day(UTCToLocal(GetDateTimeLow(coToday, 0))), "2027-01-02");
    }
    EXPECT_EQ(Day(UTCToLocal(GetDateTimeLow(coToday, 0))), "2026-11-18");
  }
  // Back on the system clock.
  EXPECT_NEAR(double(GetDateTimeLow(coToday, 0)),
              double(LocalToUTC(TDateTime(std::floor(double(Now()))))), 1.0);
}

// ---------------------------------------------------------------------------
// Where and value names

TEST(Where, NamesValuesAfterTheField) {
  TConditionClockScope clock(kDecember);
  RefPtr<TCondition> c = New<TCondition>();
  // The two elements become two parameters, numbered from 0 after the field name.
  Variant range = Variant::Vector(varVariant, 2);
  range.PutElement(0, 10);
  range.PutElement(1, 20);
  c->Where("AMOUNT", coBetween, range);
  c->And()->Where("PRICE", coGreaterThan, 5);
  // The operator supplies its own bounds, so the value given here leaves no trace in the
  // parameters.
  c->Where("CDAT", coThisMonth, Variant("ignored"));
  c->Or()->Where("DONE", coIsNull, Variant());
  c->Where("TOLD", coUntilToday, Variant());

  ASSERT_EQ(c->Count(), 5);
  // A bind word stays in force for later items: CDAT still gets "and" from the call before PRICE,
  // and TOLD still gets "or". The first item was added before such a call and has none.
  EXPECT_EQ(c->Item(0)->GetBind(), "");
  EXPECT_EQ(c->Item(1)->GetBind(), "and");
  EXPECT_EQ(c->Item(2)->GetBind(), "and");
  EXPECT_EQ(c->Item(3)->GetBind(), "or");
  EXPECT_EQ(c->Item(4)->GetBind(), "or");
  EXPECT_EQ(Dump(c->Item(0)->Params()), "AMOUNT_0=10;AMOUNT_1=20");
  EXPECT_EQ(Dump(c->Item(1)->Params()), "PRICE_0=5");
  // The added name skips a number, from PRICE_0 to PRICE_2, so the suffix must not be read as a
  // position in the list.
  c->Item(1)->AddParam(7);
  EXPECT_EQ(Dump(c->Item(1)->Params()), "PRICE_0=5;PRICE_2=7");
  // The operator is set before the field name.
  EXPECT_EQ(Dump(c->Item(2)->Params()), "_L=2026-12-01;_H=2027-01-01");
  EXPECT_EQ(Dump(c->Item(3)->Params()), "");
  EXPECT_FALSE(c->Item(3)->ConditionHasValue());
  // This operator has a single bound and gives it no suffix. As the field name is not yet set, the
  // parameter name is empty; the value is the midnight after 16 December.
  EXPECT_EQ(Dump(c->Item(4)->Params()), "=2026-12-17");

  // Setting the operator on an item with a field names the bounds after it.
  c->Item(2)->SetOperator(coThisWeek);
  // The new bounds replace the month's instead of joining them. 16 December 2026 is a Wednesday,
  // so its week runs from the 14th to the 21st.
  EXPECT_EQ(Dump(c->Item(2)->Params()), "CDAT_L=2026-12-14;CDAT_H=2026-12-21");
}

TEST(Where, DayCountsComeFromTheValue) {
  TConditionClockScope clock(kSunday);
  RefPtr<TCondition> c = New<TCondition>();
  c->Where("CDAT", coLastNDays, 7);
  // No value counts as zero days, so the bounds are those of today, and the empty value is still
  // kept as MDAT_2.
  c->Where("MDAT", coNextNDays, Variant());
  RefPtr<TParameters> list = New<TParameters>();
  list->Add("n", 3);
  // Given a parameter list, the count is taken from its entry: 3 days from the 13th end at 13 + 3
  // + 1 = 17.
  c->Where("XDAT", coNextNDays, list.get());
  EXPECT_EQ(Dump(c->Item(0)->Params()), "_L=2026-12-06;_H=2026-12-14;CDAT_2=7");
  EXPECT_EQ(Dump(c->Item(1)->Params()), "_L=2026-12-13;_H=2026-12-14;MDAT_2=");
  EXPECT_EQ(Dump(c->Item(2)->Params()), "_L=2026-12-13;_H=2026-12-17;XDAT_2=3");
  // Negative, fractional and non-numeric counts are refused. The count check afterwards shows that
  // a refused call leaves no half-built item in the condition.
  for (const Variant& bad : {Variant(-1), Variant(2.5), Variant("seven")})
    EXPECT_THROW(c->Where("CDAT", coLastNDays, bad), EConvertError) << V2Str(bad);
  EXPECT_EQ(c->Count(), 3);
}

TEST(Where, StreamGivesItsWholeContent) {
  RefPtr<TCondition> c = New<TCondition>();
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);  // the position is at the end
  c->Where("BLOB", coEqual, stream);
  c->Where("BLOB", coIsNotNull, stream);
  // Reading from the current position would give nothing, since the write left it at the end;
  // three elements show that the content was taken from the start.
  const Variant v = c->Item(0)->Params()->Value("BLOB_0");
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v.ArrayCount(), 3);
  // A null test takes no value, so the stream is ignored.
  EXPECT_EQ(c->Item(1)->Params()->Count(), 0);
}

TEST(Where, NestedItemsGetDistinctNames) {
  RefPtr<TCondition> c = New<TCondition>();
  c->Where("A", coEqual, 1);
  // OpenBracket returns the nested condition, while the bracket itself becomes item 1 of the outer
  // one.
  RefPtr<ICondition> inner = c->And()->OpenBracket();
  inner->Where("A", coEqual, 2)->Or()->Where("A", coEqual, 3);
  RefPtr<ICondition> deeper = inner->OpenBracket();
  deeper->Where("A", coEqual, 4);
  // Closing a bracket returns the condition that encloses it, one level at a time, which lets
  // calls be chained.
  EXPECT_EQ(deeper->CloseBracket().get(), inner.get());
  EXPECT_EQ(inner->CloseBracket().get(), static_cast<ICondition*>(c.get()));
  // The root has nothing to return to. The inner try checks the text and throws again, because
  // EXPECT_THROW checks just the type.
  EXPECT_THROW(
      {
        try {
          c->CloseBracket();
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "To CloseBracket in QueryWhere, you must call OpenBracket first");
          throw;
        }
      },
      Exception);

  RefPtr<TParameters> all = New<TParameters>();
  // Four items use the field A. Were they all named A_0, a later value would replace an earlier
  // one once they share one list.
  c->ToParams(all.get());
  ASSERT_EQ(all->Count(), 4);  // four names: none overwrote another
  EXPECT_EQ(all->Parameter(0)->fName, "A_0");
  auto* innerItem = static_cast<TCondition*>(inner.get())->Item(0);
  // Items below the root add their identifier to the parameter name, which is what keeps the names
  // apart. Items directly in the root add nothing, hence the plain A_0.
  EXPECT_EQ(innerItem->GetInternalUID(), "_" + innerItem->UID());
  EXPECT_EQ(innerItem->Level(), 1);
  auto* deepItem = static_cast<TCondition*>(deeper.get())->Item(0);
  EXPECT_EQ(deepItem->Level(), 2);
  // At level 2 the name holds two identifiers: that of the bracket at level 1 and that of the
  // item. The outermost bracket sits in the root and so is not part of it.
  EXPECT_EQ(all->Parameter(3)->fName,
            "A_" + c->Item(1)->SubCondition()->Item(2)->UID() + "_" + deepItem->UID() + "_0");
  EXPECT_EQ(c->Item(1)->GetBind(), "and");
  EXPECT_TRUE(c->Item(1)->IsItemList());
}

// ---------------------------------------------------------------------------
// Serialized form

std::string ReadFixture(const char* name) {
  // Line ends at the end of the file are cut, since ToString writes none. A file that cannot be
  // opened gives an empty string, which the test checks first so that it is not mistaken for a
  // golden text.
  std::ifstream in(std::string(ORV_FIXTURES_DIR) + "/datadef_filters/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A tree with every key: binds, brackets, values of several kinds, flags.
RefPtr<TCondition> SampleTree() {
  RefPtr<TCondition> c = New<TCondition>();
  c->Where("NAME", coEqual, "Smith", true);
  TConditionItem* first = c->Item(0);
  first->SetClassName("CUSTOMER");
  first->SetLabel("Name");
  first->SetMust(true);
  first->SetReadOnly(true);
  first->SetReference(true);
  // The item is made without a value and gets its list through SetParams, so that one item holds
  // both a whole number and a fraction.
  c->And()->Where("AMOUNT", coBetween, Variant());
  RefPtr<TParameters> range = New<TParameters>();
  range->Add("AMOUNT_0", 10);
  range->Add("AMOUNT_1", 2.5);
  c->Item(1)->SetParams(range.get());
  // OrNot, and AndNot further down, bring the negated bind words into the text, beside the plain
  // "and".
  RefPtr<ICondition> inner = c->OrNot()->OpenBracket();
  inner->Where("STATE", coIsNull, Variant());
  // The nested condition is a TCondition behind its interface; the cast gives access to the item
  // object.
  TConditionItem* hidden = static_cast<TCondition*>(inner.get())->Item(0);
  hidden->SetVisible(false);
  inner->AndNot()->Where("OWNER", coLoggedUser, Variant());
  return c;
}

TEST(ConditionText, MatchesTheGoldenFileBothWays) {
  const std::string golden = ReadFixture("condition.json");
  ASSERT_FALSE(golden.empty());
  // Writing is checked against the file first, and then reading. A round trip alone would miss a
  // mistake that reader and writer share.
  EXPECT_EQ(SampleTree()->ToString(), golden);

  RefPtr<TCondition> read = New<TCondition>();
  read->FromString(golden);
  EXPECT_EQ(read->ToString(), golden);
  ASSERT_EQ(read->Count(), 3);
  // A missing operator key reads as coEqual, so that default is part of the format and cannot
  // change without changing the meaning of stored conditions.
  EXPECT_EQ(read->Item(0)->GetOperator(), coEqual);  // no "operator" key
  EXPECT_EQ(read->Item(2)->GetOperator(), coOpenBracket);
  EXPECT_EQ(read->Item(2)->SubCondition()->Item(1)->GetOperator(), coLoggedUser);
  EXPECT_FALSE(read->Item(2)->SubCondition()->Item(0)->GetVisible());
  // Reading builds the items anew but must not leave the condition marked as changed.
  EXPECT_FALSE(read->IsModified());
  // Every item read gets an identifier of its own.
  EXPECT_EQ(read->Item(0)->UID().size(), 32u);
  EXPECT_NE(read->Item(0)->UID(), read->Item(1)->UID());
}

TEST(ConditionText, UnknownOperatorWordFails) {
  RefPtr<TCondition> c = New<TCondition>();
  // An unknown word is an error, unlike a missing key: falling back to coEqual would silently
  // change what the condition selects.
  EXPECT_THROW(c->FromString(R"([{"field":"A","operator":"sometimes"}])"), EAssertionFailed);
}

// ---------------------------------------------------------------------------
// Removing empty items

struct TEmptyCase {
  const char* what;
  Variant value;
  TConditionOperator op;
  bool removed;
};

class ClearUpEmptyFields : public ::testing::TestWithParam<TEmptyCase> {};

TEST_P(ClearUpEmptyFields, RemovesItemsThatNeedAValue) {
  const TEmptyCase& c = GetParam();
  RefPtr<TCondition> condition = New<TCondition>();
  condition->Where("F", c.op, c.value);
  condition->ClearUpEmptyFields();
  // The condition holds one item, so a count of 0 means removed and 1 means kept.
  EXPECT_EQ(condition->Count(), c.removed ? 0 : 1) << c.what;
}

// Emptiness depends on both value and operator. Empty text, null, unassigned and the two empty
// dates count as no value, but the number 0 is one. Null tests, day operators and the current user
// need no value, so they stay even when unassigned.
INSTANTIATE_TEST_SUITE_P(
    Table, ClearUpEmptyFields,
    ::testing::Values(TEmptyCase{"empty text", Variant(""), coEqual, true},
                      TEmptyCase{"null", Variant::Null(), coEqual, true},
                      TEmptyCase{"unassigned", Variant(), coLike, true},
                      TEmptyCase{"date 0", Variant(TDateTime(0)), coEqual, true},
                      TEmptyCase{"empty date", Variant(kEmptyDate), coGreaterThan, true},
                      TEmptyCase{"zero number", Variant(0), coEqual, false},
                      TEmptyCase{"text", Variant("x"), coEqual, false},
                      TEmptyCase{"null test", Variant(), coIsNull, false},
                      TEmptyCase{"today", Variant(), coToday, false},
                      TEmptyCase{"current user", Variant(), coLoggedUser, false}));

TEST(ClearUpEmptyFieldsTree, EmptiedBracketsGoUnfilledOnesStay) {
  RefPtr<TCondition> c = New<TCondition>();
  // Both brackets are opened on the outer condition, so they are neighbours and not nested. The
  // first loses both its items and goes with them; the second keeps D.
  RefPtr<ICondition> inner = c->OpenBracket();
  inner->Where("A", coEqual, "")->Where("B", coEqual, Variant::Null());
  RefPtr<ICondition> kept = c->OpenBracket();
  kept->Where("C", coEqual, "")->Where("D", coEqual, 1);
  // A bracket that was never filled has no nested condition object.
  TConditionItem* bare = static_cast<TConditionItem*>(c->_Add());
  bare->SetOperator(coOpenBracket);
  c->ClearUpEmptyFields();
  ASSERT_EQ(c->Count(), 2);
  EXPECT_EQ(c->Item(0)->SubCondition()->Count(), 1);
  EXPECT_EQ(c->Item(0)->SubCondition()->Item(0)->GetFieldName(), "D");
  // The pointer is compared to show that the same item moved up from index 2 to 1 when the first
  // bracket went.
  EXPECT_EQ(c->Item(1), bare);
}

// ---------------------------------------------------------------------------
// Notifications and modified flags

TEST(Notification, FiresForEveryEffectiveChangeUpToTheRoot) {
  RefPtr<TCondition> c = New<TCondition>();
  int rootCalls = 0;
  // The handler runs on the root with the root itself as sender, even when the change comes from
  // an item.
  c->SetOnChange([&](TCondition* sender) {
    EXPECT_EQ(sender, c.get());
    ++rootCalls;
  });
  // Where sets the new item's field name through its setter, then marks
  // the condition.
  c->Where("A", coEqual, 1);
  EXPECT_EQ(rootCalls, 2);
  RefPtr<IConditionItem> item = c->Add();
  // Add makes a blank item and notifies once, while Where above took two calls.
  EXPECT_EQ(rootCalls, 3);
  struct TSetter {
    const char* what;
    std::function<void()> set;
    int calls;
  };
  // The order of the rows matters. They act on one item, and each "same" row repeats the value set
  // just before it, so it must stay silent. The reference flag changes without a notification,
  // while setting null parameters does notify.
  const TSetter setters[] = {
      {"field", [&] { item->SetFieldName("B"); }, 1},
      {"same field", [&] { item->SetFieldName("B"); }, 0},
      {"label", [&] { item->SetLabel("b"); }, 1},
      {"class", [&] { item->SetClassName("K"); }, 1},
      {"bind", [&] { item->SetBind("or"); }, 1},
      {"same bind", [&] { item->SetBind("or"); }, 0},
      {"operator", [&] { item->SetOperator(coLike); }, 1},
      {"same operator", [&] { item->SetOperator(coLike); }, 0},
      {"case", [&] { item->SetCaseIns(true); }, 1},
      {"must", [&] { item->SetMust(true); }, 1},
      {"read-only", [&] { item->SetReadOnly(true); }, 1},
      {"visible", [&] { item->SetVisible(false); }, 1},
      {"same visible", [&] { item->SetVisible(false); }, 0},
      {"reference", [&] { item->SetReference(true); }, 0},
      {"params", [&] { item->SetParams(nullptr); }, 1},
  };
  for (const TSetter& s : setters) {
    // Counting the difference keeps one wrong row from failing the rows after it.
    const int before = rootCalls;
    s.set();
    EXPECT_EQ(rootCalls - before, s.calls) << s.what;
  }

  // A change deep in the tree reaches every condition on the way up.
  RefPtr<ICondition> inner = c->OpenBracket();
  int innerCalls = 0;
  static_cast<TCondition*>(inner.get())->SetOnChange([&](TCondition*) { ++innerCalls; });
  // With an argument IsModified sets the flag, without one it reads it. Both levels are cleared so
  // that the checks below see the effect of the nested Where alone.
  c->IsModified(false);
  inner->IsModified(false);
  // Taken after OpenBracket, whose own notifications must not be counted here.
  const int before = rootCalls;
  inner->Where("C", coEqual, 3);
  // The nested Where notifies twice, like the first one in this test, and both calls also reach
  // the root.
  EXPECT_EQ(innerCalls, 2);
  EXPECT_EQ(rootCalls - before, 2);
  EXPECT_TRUE(c->IsModified());
  inner->IsModified(false);
  EXPECT_FALSE(c->IsModified());  // clearing travels up too
  c->Clear();
  EXPECT_FALSE(c->IsModified());  // Clear leaves the flag alone
}

// ---------------------------------------------------------------------------
// Lookups, copies, tests

TEST(Lookup, FindsByNameLabelAndIdentifier) {
  RefPtr<TCondition> c = New<TCondition>();
  c->Where("NAME", coEqual, "a");
  c->Item(0)->SetLabel("Name");
  RefPtr<ICondition> inner = c->OpenBracket();
  inner->Where("CITY", coEqual, "b");
  // The same name in another case, as a second match for the lookups by position below.
  c->Where("name", coEqual, "c");
  TConditionItem* city = c->Item(1)->SubCondition()->Item(0);

  // The search goes into brackets and ignores case. With false as the third argument it stays on
  // its own level, so CITY is not found.
  EXPECT_EQ(c->GetFieldByName("city").get(), static_cast<IConditionItem*>(city));
  EXPECT_EQ(c->FindField("CITY", 0, false).get(), nullptr);
  // The number counts matches from 0, not items: 1 is the second NAME, which is item 2. A number
  // past the last match gives null.
  EXPECT_EQ(c->GetFieldByName("NAME", 1).get(), static_cast<IConditionItem*>(c->Item(2)));
  EXPECT_EQ(c->GetFieldByName("NAME", 9).get(), nullptr);
  // This lookup compares the label, again ignoring case.
  EXPECT_EQ(c->GetFieldByDisplayName("NAME").get(), static_cast<IConditionItem*>(c->Item(0)));
  EXPECT_EQ(c->GetFieldByID(city->UID()).get(), static_cast<IConditionItem*>(city));
  // Identifiers, unlike names, are matched with regard to case, so the lowered copy must find
  // nothing.
  std::string lower = city->UID();
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(c->GetFieldByID(lower).get(), nullptr);
  // Access by index throws for both ends of the range, while the lookups return null. With three
  // items the last valid index is 2.
  EXPECT_THROW(c->Get(3), EListError);
  EXPECT_THROW(c->Get(-1), EListError);
}

TEST(Assign, CopiesTheTreeWithIdentifiersAndFlag) {
  RefPtr<TCondition> source = SampleTree();
  RefPtr<TCondition> copy = New<TCondition>();
  // This item must be gone afterwards: Assign replaces the content and does not append to it.
  copy->Where("X", coEqual, 1);
  copy->Assign(source.get());
  EXPECT_EQ(copy->ToString(), source->ToString());
  // Identifiers are copied here, while FromString gives new ones, so a copied item can still be
  // found by the identifier of its source.
  EXPECT_EQ(copy->Item(0)->UID(), source->Item(0)->UID());
  // The copied item must point to its new owner; pointing to the source would send its
  // notifications to the wrong condition.
  EXPECT_EQ(copy->Item(0)->Parent(), copy.get());
  // The flag follows the source in both directions. Copying items is itself a change, so the flag
  // has to be taken over last for the second Assign to end with false.
  EXPECT_TRUE(copy->IsModified());
  source->IsModified(false);
  copy->Assign(source.get());
  EXPECT_FALSE(copy->IsModified());

  copy->IsModified(true);
  copy->Assign(nullptr);  // clears, flag kept
  EXPECT_EQ(copy->Count(), 0);
  EXPECT_TRUE(copy->IsModified());

  // A standalone item, without a condition, can be copied to as well.
  RefPtr<TConditionItem> item = New<TConditionItem>();
  item->Assign(source->Item(0));
  EXPECT_EQ(item->GetFieldName(), "NAME");
  // Assigning null resets the item: name and identifier become empty, and visible goes back to
  // true.
  item->Assign(nullptr);
  EXPECT_EQ(item->GetFieldName(), "");
  EXPECT_EQ(item->UID(), "");
  EXPECT_TRUE(item->GetVisible());
}

TEST(ValueTests, NeedsValueHonoursVisibleAndMust) {
  RefPtr<TCondition> c = New<TCondition>();
  // The empty text is a value that still has to be filled in, so the item asks for one. It is not
  // mandatory yet, so the must check stays false.
  c->Where("A", coEqual, "");
  EXPECT_TRUE(c->ConditionNeedsValue());
  EXPECT_TRUE(c->VisibleConditionNeedsValue());
  EXPECT_FALSE(c->MustConditionNeedsValue());
  c->Item(0)->SetMust(true);
  EXPECT_TRUE(c->MustConditionNeedsValue());
  // Hiding the item takes it out of both the visible and the mandatory check, although it is still
  // marked as must.
  c->Item(0)->SetVisible(false);
  EXPECT_FALSE(c->VisibleConditionNeedsValue());
  EXPECT_FALSE(c->MustConditionNeedsValue());
  EXPECT_EQ(c->VisibleCount(), 0);
  EXPECT_TRUE(c->Item(0)->Value().IsString());
  // Before this the item held one parameter with an empty text; now it holds none. Without a
  // parameter there is nothing to fill in, so the condition no longer asks for a value.
  c->Item(0)->ClearParams();
  EXPECT_TRUE(c->Item(0)->Value().IsEmpty());
  EXPECT_FALSE(c->ConditionNeedsValue());
}

// ---------------------------------------------------------------------------
// Lifetimes

TEST(Lifetime, ItemsOutliveTheirCondition) {
  RefPtr<TConditionItem> kept;
  RefPtr<ICondition> nested;
  {
    RefPtr<TCondition> c = New<TCondition>();
    c->Where("A", coEqual, 1);
    nested = c->OpenBracket();
    nested->Where("B", coEqual, 2);
    // The raw pointer is put into a counted one, so the item lives on when the condition is freed
    // at the end of the block.
    kept = RefPtr<TConditionItem>(c->Item(0));
  }
  // The condition clears the parent pointer of its items when it goes, because the items do not
  // keep it alive.
  EXPECT_EQ(kept->Parent(), nullptr);
  kept->SetFieldName("C");  // would write into the freed condition
  kept->SetOperator(coToday);
  EXPECT_EQ(kept->Level(), 0);
  // With its outer condition gone, the nested one has nothing to return to and behaves like a
  // root, yet Where still works on it.
  EXPECT_THROW(nested->CloseBracket(), Exception);
  nested->Where("D", coEqual, 3);

  RefPtr<TCondition> c = New<TCondition>();
  c->Where("A", coEqual, 1)->Where("B", coEqual, "");
  // Both items are held before the condition drops them, so that their parent can still be read
  // afterwards.
  RefPtr<TConditionItem> removed(c->Item(1));
  RefPtr<TConditionItem> cleared(c->Item(0));
  // Removes B, whose value is empty. An item taken out this way, or by Clear below, must lose its
  // parent just as when the condition is destroyed.
  c->ClearUpEmptyFields();
  EXPECT_EQ(removed->Parent(), nullptr);
  c->Clear();
  EXPECT_EQ(cleared->Parent(), nullptr);
  // With no parent the setter has nobody to notify and changes just the item.
  cleared->SetLabel("x");
}

}  // namespace
}  // namespace orv::test
