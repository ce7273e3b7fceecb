#include "client/api/classes/condition_values.h"

#include <cmath>

#include "client/v8/js_object.h"
#include "rtl/date_range.h"
#include "rtl/number_text.h"

namespace orv {

namespace {

// The operators that compare with exactly one value.
constexpr TConditionOperators kOneValue = {
    coEqual,           coNotEqual,   coGreaterThan, coLessThan,   coGreaterThanOrEqual,
    coLessThanOrEqual, coContaining, coLike,        coStartsWith, coEndsWith};

// Of those, the two that read no value as a question: Equal asks whether the
// field holds no value, NotEqual whether it holds one (as IsNull and
// IsNotNull). Without a value every other one would match every text (a
// pattern of nothing) or no row at all.
constexpr TConditionOperators kNoValueAsNullTest = {coEqual, coNotEqual};

bool IsNone(const Variant& value) { return value.IsEmpty() || value.IsNull(); }

// Whether the operator compares with a value of its own (not a null test,
// not a relative date that takes none).
bool TakesValue(TConditionOperator op) {
  return kOneValue.Contains(op) || op == coIn || op == coBetween || op == coLastNDays ||
         op == coNextNDays;
}

[[noreturn]] void Refuse(TConditionOperator op, const TConditionSubject& subject,
                         const std::string& what) {
  throw Tv8Exception(3, "The condition '" + ConditionOperatorToSerializationString(op) + "' on " +
                            subject.field + " " + what);
}

// A byte array (a Uint8Array) is one value, compared with a binary field.
bool IsByteArray(const Variant& value) {
  return value.IsArray() && value.ArrayElementType() == varByte;
}

bool IsList(const Variant& value) { return value.IsArray() && !IsByteArray(value); }

// Whether values of the type hold infinities (and the server compares with
// them): the floating-point types, or a type the query does not know.
bool HoldsInfinity(const std::optional<TDataClassField::DataType>& type) {
  if (!type) return true;
  const TVarType code = TDataClassField::DataTypeToVarType(*type, false);
  return code == varDouble || code == varSingle || code == varEmpty;
}

// Whether values of the type are whole numbers, which the server keeps in
// 64 bits.
bool HoldsWholeNumbers(const std::optional<TDataClassField::DataType>& type) {
  return type && VarTypeIsOrdinal(TDataClassField::DataTypeToVarType(*type, false));
}

constexpr double kTwoTo63 = 9223372036854775808.0;

// Why a Date cannot be compared with values of a field that holds no dates,
// or nothing: it would reach the server as a day count, compared with
// numbers as that count and with texts as the count's text.
std::string DateOnOtherField(const TConditionSubject& subject) {
  if (!subject.type) return {};
  const TVarType code = TDataClassField::DataTypeToVarType(*subject.type, false);
  if (code == varDate || code == varEmpty) return {};
  std::string why = "is given a Date, which a " + TDataClassField::DataTypeToStr(*subject.type) +
                    " field does not hold";
  if (VarTypeIsStr(code))
    return why + ": compare with the text it should be, such as date.toISOString()";
  if (code != varBoolean && VarTypeIsNumeric(code))
    return why + ": compare with the number it should be, such as date.getTime()";
  return why;
}

// Why one value cannot be compared with, or nothing.
std::string Unfit(const Variant& given, const TConditionSubject& subject) {
  const Variant value = given.Deref();
  const TVarType type = value.VarType();
  if (value.IsEmpty() || value.IsNull() || value.IsString() || IsByteArray(value)) return {};
  if (type == varDate) {
    const TDateTime date = value.ToDateTime();
    if (!std::isfinite(date.fValue)) return "is given an Invalid Date";
    // The server reads a date it cannot keep as no date: the condition
    // would hold for every row without one, or for none.
    if (!IsDateOfYears1To9999(date)) return "is given a date outside the years 1 to 9999";
    return DateOnOtherField(subject);
  }
  if (type == varDouble || type == varSingle) {
    const double number = value.ToDouble();
    if (std::isnan(number)) return "is given NaN, which compares with no value";
    if (std::isinf(number) && !HoldsInfinity(subject.type))
      return std::string("is given ") + (number < 0 ? "-Infinity" : "Infinity") +
             ", which only a floating-point field holds";
    if (std::isfinite(number) && HoldsWholeNumbers(subject.type) &&
        (number < -kTwoTo63 || number >= kTwoTo63))
      return "is given " + FloatToStr(number) + ", beyond the whole numbers a field holds";
    return {};
  }
  if (VarTypeIsNumeric(type)) return {};
  if (value.IsArray()) return "is given a list inside its list";
  return "is given an object, which it cannot compare with";
}

void CheckItem(TConditionOperator op, const Variant& item, const TConditionSubject& subject) {
  if (const std::string why = Unfit(item, subject); !why.empty()) Refuse(op, subject, why);
}

// The items of an In or Between list. A null among them compares with no
// value: SQL's "IN (1, NULL)" never holds for the null, and negated never
// holds at all; a bound of null makes a between hold for no row.
void CheckItems(TConditionOperator op, const Variant& list, const TConditionSubject& subject) {
  const std::int32_t low = list.ArrayLowBound();
  for (std::int32_t i = 0; i < list.ArrayCount(); ++i) {
    const Variant item = list.GetElement(low + i).Deref();
    if (item.IsEmpty() || item.IsNull())
      Refuse(op, subject, "is given null in its list, which compares with no value");
    CheckItem(op, item, subject);
  }
}

}  // namespace

void CheckConditionValue(TConditionOperator op, const Variant& given,
                         const TConditionSubject& subject) {
  const Variant value = given.Deref();
  if (op == coBetween) {
    // The low and the high bound, in an array: a third would be dropped.
    if (!IsList(value)) {
      const bool none = value.IsEmpty() || value.IsNull();
      Refuse(op, subject,
             std::string("takes two values, the low and the high one in an array, not ") +
                 (none ? "none" : "one"));
    }
    if (value.ArrayCount() != 2)
      Refuse(op, subject, "takes two values, not " + std::to_string(value.ArrayCount()));
    CheckItems(op, value, subject);
  } else if (op == coIn) {
    if (IsNone(value)) Refuse(op, subject, "takes a value or a list of values, not none");
    // An empty list holds for no row, and negated for every row.
    if (IsList(value) && value.ArrayCount() == 0)
      Refuse(op, subject, "takes a value or a list of values, not an empty list");
    if (IsList(value))
      CheckItems(op, value, subject);
    else
      CheckItem(op, value, subject);
  } else if (op == coLastNDays || op == coNextNDays) {
    // Without a count the range would shrink to today alone.
    if (IsNone(value)) Refuse(op, subject, "takes a number of days, not none");
  } else if (kOneValue.Contains(op)) {
    // Taking one item of the list would answer a question nobody asked.
    if (IsList(value)) Refuse(op, subject, "takes one value, not a list");
    if (IsNone(value) && !kNoValueAsNullTest.Contains(op))
      Refuse(op, subject, "takes a value, not none");
    CheckItem(op, value, subject);
  }
}

void CheckParameterFilled(TConditionOperator op, const Variant& value,
                          const TConditionSubject& subject, const std::string& name) {
  if (TakesValue(op) && IsNone(value.Deref()))
    Refuse(op, subject,
           "is given the QueryParameter '" + name +
               "', which holds no value: fill it before the query runs");
}

}  // namespace orv
