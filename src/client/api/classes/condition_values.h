#pragma once
// The values a script gives a query condition (where, having), checked
// before the condition is built. What the server would cut, drop or compare
// into no answer is refused here, naming the condition and the field, so a
// query never answers a question its script did not ask: a between with
// other than two values, a list where one value is compared, NaN (which
// compares with nothing), an infinity where the field holds no such number,
// an Invalid Date, an object or a list inside a list.
#include <optional>
#include <string>

#include "common/data/types.h"
#include "rtl/variant.h"

namespace orv {

// What a condition compares: the field as the script names it
// ("RegionRow.qty", "RegionRow.qty.SUM", or the text given for it) and the
// type of its values where the query knows it.
struct TConditionSubject {
  std::string field;
  std::optional<TDataClassField::DataType> type;
};

// Raises a script error (code 3) for a value the operator cannot compare
// with as given, or for none where it compares with one (Equal and NotEqual
// take none as a null test); values of operators that compare with none
// (null tests, relative dates other than the last or next n days) are left
// as they are.
void CheckConditionValue(TConditionOperator op, const Variant& value,
                         const TConditionSubject& subject);

// Raises a script error (code 3) for a query parameter that holds no value
// when its query runs, under an operator that compares with one: a
// parameter stands for a value the script meant to give, so even Equal and
// NotEqual, which read a null given to them as a null test, refuse it
// rather than change or read the rows that hold none.
void CheckParameterFilled(TConditionOperator op, const Variant& value,
                          const TConditionSubject& subject, const std::string& name);

}  // namespace orv
