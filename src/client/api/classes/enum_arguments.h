#pragma once
// Arguments of the script API that take a member of one of the prelude's
// enumeration-like classes (WhereOperator, SortOrder, FileAttribute ...).
// A script that misspells a member passes undefined, and one that computes
// a value may pass NaN or a fraction: each such value is refused, naming
// the value, the enumeration, the argument's position and the member, as a
// value of the wrong script type is; none silently becomes the first member.
// Counts of rows are checked here the same way.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rtl/variant.h"

namespace orv {

// Where an enumeration value was given: the member and the argument's
// position (1 for the first; 0: the value assigned to a property); item
// counts from 1 within an array argument (0: the argument itself).
struct TEnumArgumentPlace {
  std::string_view member;
  std::int32_t position = 1;
  std::int32_t item = 0;
};

// The value as a script would write it: undefined, null, NaN, 4.7, 26n,
// true, 'text'.
std::string ScriptText(const Variant& value);

// A count of rows (a query's limit or offset): a whole number from 0 to
// 2^31 - 1. A fraction, NaN, an infinity, a negative number or a value of
// another type is refused, naming the value and the argument, rather than
// cut to a count the script did not ask for.
std::int32_t RowCountArgument(const Variant& value, const TEnumArgumentPlace& place);

// A number where a fraction changes nothing that matters (a timer's interval
// in milliseconds, a point's coordinates): its whole part, as a 32-bit
// integer argument took it. NaN, an infinity or a number beyond 32 bits is
// refused, naming the value and the argument, rather than made another
// number.
std::int32_t WholePartArgument(double value, const TEnumArgumentPlace& place);

// A member of a numeric enumeration. An optional argument left out gives
// `absent`; without one, that is refused too. (A script's null reaches
// native code as undefined does: both count as left out.)
std::int32_t NumericEnumArgument(const Variant& value, std::string_view enumeration,
                                 const TEnumArgumentPlace& place,
                                 std::optional<std::int32_t> absent = std::nullopt);

// A value of an enumeration whose values carry more than the member in
// their higher bits (FileAttribute): any whole number; undefined, null,
// NaN, fractions and other types are refused as above.
std::int32_t WholeNumberEnumArgument(const Variant& value, std::string_view enumeration,
                                     const TEnumArgumentPlace& place);

// A member of an enumeration of texts, as the enumeration writes it ("Desc"
// gives "desc"). An optional argument left out gives `absent`.
std::string TextEnumArgument(const Variant& value, std::string_view enumeration,
                             const TEnumArgumentPlace& place,
                             std::optional<std::string_view> absent = std::nullopt);

// The direction of a sort (a SortOrder member): "asc" or "desc" as the
// members hold them, "asc" when left out. SortOrder.None sorts neither way
// and is refused, saying so; so is a text written otherwise ("DESC"), as
// any value that is no member.
std::string SortDirectionArgument(const Variant& value, const TEnumArgumentPlace& place);

}  // namespace orv
