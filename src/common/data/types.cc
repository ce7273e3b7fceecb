/*
 * Translates data types and condition operators to and from text, using constant tables indexed by
 * enum ordinal. Data type lookups give an empty result for a value outside the table, while
 * operator conversions raise an assertion failure. An operator is written in one word form but
 * read from several spellings, so reading and writing it back normalizes the text.
 */
#include "common/data/types.h"

#include <array>

#include "rtl/exception.h"
#include "rtl/text.h"

namespace orv {

namespace {

// One row per data type. The views point at string literals, so they stay valid for the whole run.
struct TDataTypeRow {
  std::string_view caption;
  TVarType varType;
  std::string_view jsText;
};

// Indexed by TDataClassField::DataType.
constexpr std::array<TDataTypeRow, TDataClassField::dtObject + 1> kDataTypes = {{
    {"Reserved", varEmpty, "AttributeRawType.Empty"},
    {"Yes/No", varBoolean, "AttributeRawType.Boolean"},
    {"Whole number", varInteger, "AttributeRawType.Integer"},
    {"Large whole number", varInt64, "AttributeRawType.Integer64"},
    {"Decimal number", varDouble, "AttributeRawType.Double"},
    {"Currency", varCurrency, "AttributeRawType.Currency"},
    {"Floating-point numbers", varDouble, "AttributeRawType.Double"},
    {"Floating-point numbers(double precision)", varDouble, "AttributeRawType.Double"},
    {"", varEmpty, "AttributeRawType.Empty"},
    {"Date", varDate, "AttributeRawType.Date"},
    {"Time", varDate, "AttributeRawType.Date"},
    {"Date and time", varDate, "AttributeRawType.Date"},
    {"Fixed length text", varUString, "AttributeRawType.String"},
    {"Variable length text", varUString, "AttributeRawType.String"},
    {"Masked text", varUString, "AttributeRawType.String"},
    {"HyperLink", varUString, "AttributeRawType.String"},
    {"Large text", varUString, "AttributeRawType.String"},
    {"Large rich text", varUString, "AttributeRawType.String"},
    {"Binary", varArray | varByte, "AttributeRawType.ByteArray"},
    {"Image", varArray | varByte, "AttributeRawType.ByteArray"},
    {"Object", varObject, "AttributeRawType.Object"},
}};

// The cast to an unsigned type turns a negative value into a huge one, so the single upper bound
// check rejects both ends. Callers must handle the null result.
const TDataTypeRow* DataTypeRow(TDataClassField::DataType type) {
  const auto i = static_cast<std::size_t>(type);
  return i < kDataTypes.size() ? &kDataTypes[i] : nullptr;
}

// Indexed by TConditionOperator.
constexpr std::array<std::string_view, kConditionOperatorCount> kOperatorWords = {
    "equal",
    "not equal",
    "greater than",
    "less than",
    "greater than or equal",
    "less than or equal",
    "null",
    "not null",
    "in",
    "between",
    "containing",
    "like",
    "starts with",
    "ends with",
    "yesterday",
    "today",
    "tomorrow",
    "last week",
    "last month",
    "last year",
    "this week",
    "this month",
    "this year",
    "next week",
    "next month",
    "next year",
    "(",
    ")",
    "last n days",
    "next n days",
    "until today",
    "from today",
    "user",
    "until now",
    "from now"};

// The symbols of the comparison operators, in ordinal order; <= has none.
constexpr std::array<std::string_view, coLessThanOrEqual + 1> kComparisonSymbols = {"=", "!=", ">",
                                                                                    "<", ">=", ""};

// Being noreturn, it lets the conversion functions end on this call without a return value.
[[noreturn]] void FixEnum() { RaiseAssertionFailed("fix enum"); }

// This and WordToOperator adapt the typed conversions to the plain ordinals the converter
// registration takes; range checking is left to the functions they call.
std::string OperatorToWord(std::int32_t ordinal) {
  return ConditionOperatorToSerializationString(static_cast<TConditionOperator>(ordinal));
}

std::int32_t WordToOperator(std::string_view text) {
  return SerializationStringToConditionOperator(text);
}

}  // namespace

std::string TDataClassField::DataTypeToStr(DataType type) {
  const TDataTypeRow* row = DataTypeRow(type);
  return row ? std::string(row->caption) : std::string();
}

// The asText flag matters only for dtBoolean, which becomes varUString instead of varBoolean.
// Several data types share one variant type, for example date, time and date with time all give
// varDate, so the result cannot be mapped back.
TVarType TDataClassField::DataTypeToVarType(DataType type, bool asText) {
  if (type == dtBoolean && asText) return varUString;
  const TDataTypeRow* row = DataTypeRow(type);
  return row ? row->varType : varEmpty;
}

std::string TDataClassField::DataTypeToVarTypeJSText(DataType type) {
  const TDataTypeRow* row = DataTypeRow(type);
  return std::string(row ? row->jsText : "AttributeRawType.Empty");
}

std::string ConditionOperatorToSerializationString(TConditionOperator op) {
  const auto i = static_cast<std::size_t>(op);
  // Checked before indexing, because the ordinal may come from a plain integer cast to the enum.
  if (i >= kOperatorWords.size()) FixEnum();
  return std::string(kOperatorWords[i]);
}

TConditionOperator SerializationStringToConditionOperator(std::string_view text) {
  if (text == "(") return coOpenBracket;
  if (text == ")") return coCloseBracket;
  // A missing operator reads as equality, so empty text never reaches the failure at the end.
  if (text.empty()) return coEqual;
  // Each comparison operator matches by its exact symbol or by its word in any letter case. For
  // example ">=" matches at ordinal 4 and is written back as "greater than or equal".
  for (int op = coEqual; op <= coLessThanOrEqual; ++op) {
    const std::string_view symbol = kComparisonSymbols[op];
    if ((!symbol.empty() && text == symbol) || SameText(text, kOperatorWords[op]))
      return static_cast<TConditionOperator>(op);
  }
  if (SameText(text, "null") || SameText(text, "is null")) return coIsNull;
  if (SameText(text, "not null") || SameText(text, "is not null")) return coIsNotNull;
  // The remaining operators have one spelling each, their table word. Brackets were matched above,
  // and the logged user is skipped because it accepts two spellings below.
  for (int op = coIn; op < kConditionOperatorCount; ++op) {
    if (op == coOpenBracket || op == coCloseBracket || op == coLoggedUser) continue;
    if (SameText(text, kOperatorWords[op])) return static_cast<TConditionOperator>(op);
  }
  if (SameText(text, "user") || SameText(text, "current user")) return coLoggedUser;
  FixEnum();
}

// Ties the two adapters to the enum's type information, so converted text follows the operator
// word table rather than the enumerator names.
void RegisterConditionOperatorConverter() {
  RegisterCustomEnumerationConverter(EnumTypeInfo<TConditionOperator>(), &OperatorToWord,
                                     &WordToOperator);
}

std::string StorageTypeToStr(std::string_view letter) {
  // Calling front() on an empty view is undefined, hence the test. Only the first character
  // counts, and its case matters: "Bx" gives "Backup".
  if (!letter.empty()) {
    switch (letter.front()) {
      case 'W':
        return "Working";
      case 'A':
        return "Archive";
      case 'B':
        return "Backup";
      default:
        break;
    }
  }
  return "W";
}

// Only letter case is ignored; the same identifier with and without braces compares as different.
bool IsGuidEqual(std::string_view a, std::string_view b) { return SameText(a, b); }

}  // namespace orv
