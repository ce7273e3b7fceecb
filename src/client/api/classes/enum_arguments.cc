/*
 * Turns script arguments into native enumeration values, counts and whole numbers, and raises a
 * script error naming the value and its place when one does not fit. The functions that take a
 * `Variant` dereference it first, so the test and the error text see the same value. Membership is
 * looked up in a table parsed once from the generated script of the enumeration classes. The table
 * holds text, so a numeric member is compared by its decimal digits.
 */
#include "client/api/classes/enum_arguments.h"

#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "client/v8/js_object.h"
#include "common/js.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

// The value as a script would write it: undefined, null, NaN, 4.7, 26n,
// true, 'text'.
std::string ScriptText(const Variant& value) {
  const Variant v = value.Deref();
  if (v.IsEmpty()) return "undefined";
  if (v.IsNull()) return "null";
  // Booleans are answered before the numeric branch, which could otherwise print them as numbers.
  if (v.VarType() == varBoolean) return v.ToBool() ? "true" : "false";
  if (v.IsString()) return "'" + v.StrRef() + "'";
  // A script's numbers arrive as 32-bit integers or doubles: a 64-bit one
  // was a BigInt.
  if (v.VarType() == varInt64) return std::to_string(v.ToInt64()) + "n";
  if (v.VarType() == varUInt64) return std::to_string(v.ToUInt64()) + "n";
  if (VarTypeIsNumeric(v.VarType())) {
    const double number = v.ToDouble();
    // NaN and the infinities are spelled out because `to_chars` would write "nan" and "inf", which
    // no script would.
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    // Gives the shortest text that reads back as the same double: 3.0 becomes "3", 4.7 stays
    // "4.7". At most 24 characters are needed, and no terminator is written, hence the end pointer
    // below.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, written.ptr);
  }
  if (v.IsArray()) return "an array";
  return "an object";
}

namespace {

// Position 0 stands for a property's value, and an item above 0 for an element inside the
// argument: position 2, item 3 of member "sort" reads "item 3 of argument 2 of sort". Being
// noreturn, it lets callers end on it without a return value.
[[noreturn]] void Refuse(const Variant& value, std::string_view enumeration,
                         const TEnumArgumentPlace& place) {
  const std::string member(place.member);
  std::string where;
  if (place.position == 0)
    where = "value of " + member;
  else if (place.item > 0)
    where = Format("item %d of argument %d of %s", {place.item, place.position, member});
  else
    where = Format("argument %d of %s", {place.position, member});
  const bool vowel = !enumeration.empty() &&
                     std::string_view("AEIOU").find(enumeration.front()) != std::string_view::npos;
  throw Tv8Exception(3, ScriptText(value) + (vowel ? " is not an " : " is not a ") +
                            std::string(enumeration) + " (" + where + ")");
}

// Only undefined: null is a value given, and no member.
// The member values of every enumeration-like class, as the prelude's
// script of those classes writes them ("  static Equal = 0;",
// "  static Asc = \"asc\";"), read once from that script.
using TEnumerationValues = std::map<std::string, std::set<std::string>, std::less<>>;

// Reads the script line by line, with `current` pointing at the value set of the class being read,
// or null between classes. The pointer stays good while classes are added, since a map does not
// move its entries.
TEnumerationValues ReadEnumerationValues() {
  std::string script;
  std::string declarations;
  JSGenerate_BaseTypes(script, declarations, false);
  TEnumerationValues values;
  std::set<std::string>* current = nullptr;
  std::size_t start = 0;
  while (start < script.size()) {
    std::size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    const std::string_view line = Trim(std::string_view(script).substr(start, end - start));
    start = end + 1;
    if (line.starts_with("class ")) {
      const std::string_view rest = line.substr(6);
      // "class SortOrder {" gives "SortOrder": the name ends at the first space.
      current = &values[std::string(rest.substr(0, rest.find(' ')))];
    } else if (line.starts_with("}")) {
      // Lines are trimmed, so one that begins with a closing brace ends the class at whatever
      // depth it stood; the static values have to come before it.
      current = nullptr;
    } else if (current && line.starts_with("static ")) {
      const std::size_t equals = line.find('=');
      // A static line without "=" declares no value and is passed over.
      if (equals == std::string_view::npos) continue;
      std::string_view value = Trim(line.substr(equals + 1));
      if (value.ends_with(';')) value.remove_suffix(1);
      // `"asc";` has lost its semicolon by now and loses its quotes here, leaving asc; 0 stays as
      // it is. The size test keeps a lone quote from counting as both ends.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '`') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      current->emplace(value);
    }
  }
  return values;
}

bool IsMemberValue(std::string_view enumeration, const std::string& value) {
  // Parsed on the first call and kept for the life of the process.
  static const TEnumerationValues values = ReadEnumerationValues();
  const auto found = values.find(enumeration);
  // An enumeration the script does not define has no members, so its values are refused.
  return found != values.end() && found->second.contains(value);
}

// Undefined and null count alike as left out.
bool IsLeftOut(const Variant& value) { return value.IsEmpty() || value.IsNull(); }

// The value as a 32-bit whole number, if it is one.
std::optional<std::int32_t> WholeNumber(const Variant& value) {
  // Booleans are excluded by hand so that true does not pass as 1.
  if (!VarTypeIsNumeric(value.VarType()) || value.VarType() == varBoolean) return std::nullopt;
  const double number = value.ToDouble();
  // The range is tested before the cast, which is undefined for a double that does not fit:
  // 2147483647 passes, 2147483648 does not.
  if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) >= 2147483648.0)
    return std::nullopt;
  return static_cast<std::int32_t>(number);
}

}  // namespace

std::int32_t RowCountArgument(const Variant& given, const TEnumArgumentPlace& place) {
  const Variant value = given.Deref();
  const std::optional<std::int32_t> count = WholeNumber(value);
  // 4.0 gives 4, while 4.7 and -1 are refused.
  if (count && *count >= 0) return *count;
  throw Tv8Exception(
      3, ScriptText(value) + " is not a whole number from 0 to 2147483647 (" +
             Format("argument %d of %s", {place.position, std::string(place.member)}) + ")");
}

std::int32_t WholePartArgument(double value, const TEnumArgumentPlace& place) {
  // The fraction is cut toward zero before the range test, so 2147483647.9 gives 2147483647 and
  // -0.5 gives 0; NaN and the infinities are refused.
  const double whole = std::trunc(value);
  if (std::isfinite(whole) && whole >= INT32_MIN && whole <= INT32_MAX)
    return static_cast<std::int32_t>(whole);
  throw Tv8Exception(
      3, ScriptText(Variant(value)) + " is not a number from -2147483648 to 2147483647 (" +
             Format("argument %d of %s", {place.position, std::string(place.member)}) + ")");
}

std::int32_t NumericEnumArgument(const Variant& given, std::string_view enumeration,
                                 const TEnumArgumentPlace& place,
                                 std::optional<std::int32_t> absent) {
  const Variant value = given.Deref();
  // Without an `absent` value, undefined and null go on to the member test and are refused there.
  if (absent && IsLeftOut(value)) return *absent;
  const std::optional<std::int32_t> member = WholeNumber(value);
  if (member && IsMemberValue(enumeration, std::to_string(*member))) return *member;
  Refuse(value, enumeration, place);
}

std::int32_t WholeNumberEnumArgument(const Variant& given, std::string_view enumeration,
                                     const TEnumArgumentPlace& place) {
  const Variant value = given.Deref();
  // Any whole number passes, member or not; the enumeration only supplies the name for the error
  // text.
  if (const std::optional<std::int32_t> number = WholeNumber(value)) return *number;
  Refuse(value, enumeration, place);
}

std::string TextEnumArgument(const Variant& given, std::string_view enumeration,
                             const TEnumArgumentPlace& place,
                             std::optional<std::string_view> absent) {
  const Variant value = given.Deref();
  if (absent && IsLeftOut(value)) return std::string(*absent);
  if (value.IsString()) {
    // Matching ignores the case the script used, and the lower-case form is returned. Only members
    // whose value is itself lower case can match.
    const std::string text = LowerCase(value.StrRef());
    if (IsMemberValue(enumeration, text)) return text;
  }
  Refuse(value, enumeration, place);
}

std::string SortDirectionArgument(const Variant& given, const TEnumArgumentPlace& place) {
  const Variant value = given.Deref();
  if (IsLeftOut(value)) return "asc";
  // Compared exactly, unlike in `TextEnumArgument`: "ASC" is refused.
  if (value.IsString() && (value.StrRef() == "asc" || value.StrRef() == "desc"))
    return value.StrRef();
  // Given its own message, since the general one would deny that a SortOrder value is a SortOrder.
  if (value.IsString() && value.StrRef() == "none")
    throw Tv8Exception(3, "SortOrder.None sorts neither way: a sort takes SortOrder.Asc or "
                          "SortOrder.Desc (" +
                              Format("argument %d of %s", {place.position,
                                                           std::string(place.member)}) +
                              ")");
  Refuse(value, "SortOrder", place);
}

}  // namespace orv
