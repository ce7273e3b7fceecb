// The shared enumerations: condition-operator words both ways, the data
// types' captions, value types and script texts, storage type words and
// identifier comparison.
#include "common/data/types.h"

#include <gtest/gtest.h>

#include "common/data/filtering.h"
#include "common/serializer.h"

namespace orv::test {
namespace {

// Every operator with the word it is written as, in ordinal order.
const std::pair<TConditionOperator, const char*> kWords[] = {
    {coEqual, "equal"},
    {coNotEqual, "not equal"},
    {coGreaterThan, "greater than"},
    {coLessThan, "less than"},
    {coGreaterThanOrEqual, "greater than or equal"},
    {coLessThanOrEqual, "less than or equal"},
    {coIsNull, "null"},
    {coIsNotNull, "not null"},
    {coIn, "in"},
    {coBetween, "between"},
    {coContaining, "containing"},
    {coLike, "like"},
    {coStartsWith, "starts with"},
    {coEndsWith, "ends with"},
    {coYesterday, "yesterday"},
    {coToday, "today"},
    {coTomorrow, "tomorrow"},
    {coLastWeek, "last week"},
    {coLastMonth, "last month"},
    {coLastYear, "last year"},
    {coThisWeek, "this week"},
    {coThisMonth, "this month"},
    {coThisYear, "this year"},
    {coNextWeek, "next week"},
    {coNextMonth, "next month"},
    {coNextYear, "next year"},
    {coOpenBracket, "("},
    {coCloseBracket, ")"},
    {coLastNDays, "last n days"},
    {coNextNDays, "next n days"},
    {coUntilToday, "until today"},
    {coFromToday, "from today"},
    {coLoggedUser, "user"},
    {coUntilNow, "until now"},
    {coFromNow, "from now"},
};

// The text comes in by value, so the loop changes a copy in place and the caller's word stays as
// it was.
std::string Upper(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

TEST(WireValuesTypes, EveryOperatorWrittenAndReadBack) {
  // This check stops the test before the loop, which uses the row number as the expected ordinal.
  // An operator added to the enumeration without a row in kWords ends the test here.
  ASSERT_EQ(std::size(kWords), static_cast<std::size_t>(kConditionOperatorCount));
  for (std::size_t i = 0; i < std::size(kWords); ++i) {
    const auto [op, word] = kWords[i];
    // The row number must be the ordinal: coEqual is 0 and coFromNow, the last of the 35 rows, is
    // 34. A row in the wrong place fails here even when its word is right.
    EXPECT_EQ(static_cast<std::size_t>(op), i);
    EXPECT_EQ(ConditionOperatorToSerializationString(op), word);
    EXPECT_EQ(SerializationStringToConditionOperator(word), op) << word;
    // Reading ignores case, so "NOT NULL" gives coIsNotNull just as "not null" does. The brackets
    // have no case and are simply read a second time.
    EXPECT_EQ(SerializationStringToConditionOperator(Upper(word)), op) << word;
  }
}

TEST(WireValuesTypes, ExtraWordsAccepted) {
  // Reading takes more texts than writing gives. "=" and the empty text both read as coEqual, but
  // coEqual is always written as "equal", so a text read and written again may come back changed.
  const std::pair<const char*, TConditionOperator> cases[] = {
      {"", coEqual},
      {"=", coEqual},
      {"EQUAL", coEqual},
      {"!=", coNotEqual},
      {"Not Equal", coNotEqual},
      {"nOT eQUAL", coNotEqual},
      {">", coGreaterThan},
      {"<", coLessThan},
      {">=", coGreaterThanOrEqual},
      {"is null", coIsNull},
      {"Is Null", coIsNull},
      {"is not null", coIsNotNull},
      {"current user", coLoggedUser},
      {"Current User", coLoggedUser},
  };
  for (const auto& [text, op] : cases)
    EXPECT_EQ(SerializationStringToConditionOperator(text), op) << text;
}

TEST(WireValuesTypes, UnknownWordsFail) {
  // The whole text has to match: blanks at either end are not trimmed, "is" is not completed to
  // "is null", and "users" is not cut down to "user".
  for (const char* text : {"((", "<=", "=>", " equal", "equal ", "is", "users", "n days", "=="}) {
    try {
      SerializationStringToConditionOperator(text);
      // This line is reached only when the call returned. Without it, a text that had begun to
      // read as some operator would pass unnoticed.
      ADD_FAILURE() << text;
    } catch (const EAssertionFailed& e) {
      EXPECT_TRUE(std::string_view(e.what()).starts_with("fix enum")) << e.what();
    }
  }
  // 35 is one past coFromNow, so it is the first ordinal without a word. It has to move up when an
  // operator is added at the end.
  EXPECT_THROW(ConditionOperatorToSerializationString(static_cast<TConditionOperator>(35)),
               EAssertionFailed);
}

TEST(WireValuesTypes, FilterWritesAndReadsOperatorWords) {
  for (const auto& [op, word] : kWords) {
    RefPtr<TFiltering> filter = New<TFiltering>();
    filter->SetField("F");
    filter->fOperator = op;
    // The filter's value was never set and is still written, as null. The whole text is compared,
    // so the order of the three keys counts as well.
    const std::string text = ObjectToString(*filter, kReadOptions);
    std::string expected = R"({"field":"F","operator":")";
    expected += word;
    expected += R"(","value":null})";
    EXPECT_EQ(text, expected);
    RefPtr<TFiltering> back = New<TFiltering>();
    // The target starts with a different operator from the one expected, so a read that left the
    // field alone could not pass. Only coFromNow itself needs the other start, coEqual.
    back->fOperator = op == coFromNow ? coEqual : coFromNow;
    StringToObject(text, *back, kReadOptions);
    EXPECT_EQ(back->fOperator, op) << word;
  }
  RefPtr<TFiltering> back = New<TFiltering>();
  // The additional words work inside a filter's text too, and the value beside them is kept even
  // for an operator that tests for null.
  StringToObject(R"({"field":"F","operator":"is not null","value":1})", *back, kReadOptions);
  EXPECT_EQ(back->GetOperator(), coIsNotNull);
  EXPECT_EQ(back->GetValue().ToInt32(), 1);
  // An unknown word comes out of StringToObject as an exception; the filter does not quietly fall
  // back to some operator.
  EXPECT_THROW(StringToObject(R"({"operator":"sometimes"})", *back, kReadOptions),
               EAssertionFailed);
}

TEST(WireValuesTypes, DataTypeTable) {
  using F = TDataClassField;
  // The rows stand in ordinal order, because the loop compares each row number with its type.
  // Types may share a value type and script text: dtFloat and dtDouble agree in both and differ
  // only in their captions.
  const struct {
    F::DataType type;
    const char* caption;
    TVarType varType;
    const char* js;
  } rows[] = {
      {F::dtSpec, "Reserved", 0, "AttributeRawType.Empty"},
      {F::dtBoolean, "Yes/No", 11, "AttributeRawType.Boolean"},
      {F::dtInteger, "Whole number", 3, "AttributeRawType.Integer"},
      {F::dtLargeint, "Large whole number", 20, "AttributeRawType.Integer64"},
      {F::dtNumeric, "Decimal number", 5, "AttributeRawType.Double"},
      {F::dtCurrency, "Currency", 6, "AttributeRawType.Currency"},
      {F::dtFloat, "Floating-point numbers", 5, "AttributeRawType.Double"},
      {F::dtDouble, "Floating-point numbers(double precision)", 5, "AttributeRawType.Double"},
      {F::dtFMTBcd, "", 0, "AttributeRawType.Empty"},
      {F::dtDate, "Date", 7, "AttributeRawType.Date"},
      {F::dtTime, "Time", 7, "AttributeRawType.Date"},
      {F::dtDateTime, "Date and time", 7, "AttributeRawType.Date"},
      {F::dtFixString, "Fixed length text", 258, "AttributeRawType.String"},
      {F::dtVarString, "Variable length text", 258, "AttributeRawType.String"},
      {F::dtPassword, "Masked text", 258, "AttributeRawType.String"},
      {F::dtHyperLink, "HyperLink", 258, "AttributeRawType.String"},
      {F::dtMemo, "Large text", 258, "AttributeRawType.String"},
      {F::dtRichText, "Large rich text", 258, "AttributeRawType.String"},
      {F::dtBlob, "Binary", 0x2011, "AttributeRawType.ByteArray"},
      {F::dtImage, "Image", 0x2011, "AttributeRawType.ByteArray"},
      {F::dtObject, "Object", 73, "AttributeRawType.Object"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    EXPECT_EQ(static_cast<std::size_t>(row.type), i);
    EXPECT_EQ(F::DataTypeToStr(row.type), row.caption) << i;
    EXPECT_EQ(F::DataTypeToVarType(row.type, false), row.varType) << i;
    // The second argument matters for dtBoolean alone: its value type goes from 11 to 258, the one
    // the text types have. Every other row must give the same answer for true and false.
    EXPECT_EQ(F::DataTypeToVarType(row.type, true),
              row.type == F::dtBoolean ? TVarType{258} : row.varType)
        << i;
    EXPECT_EQ(F::DataTypeToVarTypeJSText(row.type), row.js) << i;
  }
  // 21 is one past dtObject, the last row. Unlike the operator writer, these lookups do not throw
  // for an unknown ordinal; they answer with an empty caption, 0 and the empty script type.
  const auto unknown = static_cast<F::DataType>(21);
  EXPECT_EQ(F::DataTypeToStr(unknown), "");
  EXPECT_EQ(F::DataTypeToVarType(unknown, true), 0);
  EXPECT_EQ(F::DataTypeToVarTypeJSText(unknown), "AttributeRawType.Empty");
  // The type information gives the enumerator's own name, which is not the caption "Fixed length
  // text" from the table.
  EXPECT_EQ(EnumTypeInfo<F::DataType>().NameOf(F::dtFixString), "dtFixString");
}

TEST(WireValuesTypes, StorageTypeWords) {
  // Only the first character decides, so "Ax" is read like "A". Case matters here: "w" is not "W".
  // An unknown letter and the empty text both give "W", which is a different answer from
  // "Working".
  const std::pair<const char*, const char*> cases[] = {
      {"W", "Working"}, {"A", "Archive"}, {"B", "Backup"},   {"w", "W"},
      {"X", "W"},       {"", "W"},        {"Ax", "Archive"},
  };
  for (const auto& [letter, word] : cases) EXPECT_EQ(StorageTypeToStr(letter), word) << letter;
}

TEST(WireValuesTypes, GuidComparisonIgnoresCaseOnly) {
  // Letters are compared without case, but nothing is stripped: the same digits with braces around
  // them are a different identifier.
  EXPECT_TRUE(IsGuidEqual("00000000000000000000000000ABCDEF", "00000000000000000000000000abcdef"));
  EXPECT_FALSE(
      IsGuidEqual("{0000000000000000000000000000000A}", "0000000000000000000000000000000A"));
  EXPECT_FALSE(IsGuidEqual("0A", "0B"));
}

TEST(WireValuesTypes, OperatorSetsHoldAllThirtyFive) {
  // coLoggedUser is ordinal 32 and coFromNow is 34, so a set kept in 32 bits would have no room
  // for them. Both are used here for that reason.
  TConditionOperators set{coEqual, coFromNow, coLoggedUser};
  EXPECT_TRUE(set.Contains(coFromNow));
  EXPECT_TRUE(set.Contains(coLoggedUser));
  EXPECT_FALSE(set.Contains(coCloseBracket));
  set.Exclude(coFromNow);
  // Exclude changes the set itself, and equality compares the members that are left, however the
  // set came about.
  EXPECT_EQ(set, (TConditionOperators{coEqual, coLoggedUser}));
  TStringArray texts;
  TStringArrayHelper::Add(texts, "a");
  TStringArrayHelper::Add(texts, "b");
  EXPECT_EQ(TStringArrayHelper::Count(texts), 2);
  EXPECT_EQ(texts.back(), "b");
}

}  // namespace
}  // namespace orv::test
