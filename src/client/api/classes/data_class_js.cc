#include "client/api/classes/data_class_js.h"

#include "client/api/classes/temporary_data_class.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "client/v8/value_slot.h"
#include "common/exceptions.h"
#include "common/serializer.h"
#include "common/variant_utils.h"
#include "rtl/date_range.h"
#include "rtl/date_time.h"
#include "rtl/format.h"
#include "rtl/number_text.h"
#include "rtl/text.h"

namespace orv {

namespace {

// The script error type a TypeError is thrown with.
constexpr std::int32_t kTypeError = 4;

// `text` and the separator, or nothing when `text` is empty.
std::string Prefix(const std::string& text, char separator) {
  return text.empty() ? std::string() : text + separator;
}

// Whether a text can name a result column: the server takes it as an
// unquoted SQL name, the result class as a field and script name.
bool IsColumnAlias(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto inner = [&letter](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$';
  };
  return !text.empty() && (letter(text.front()) || text.front() == '_') &&
         std::all_of(text.begin(), text.end(), inner);
}

}  // namespace

// ---- TDataClassJS ------------------------------------------------------------------------

TDataClassJS::TDataClassJS() = default;

TDataClassJS::TDataClassJS(TDataClass* ADataClass) : _data_class(ADataClass) {}

TDataClassJS::TDataClassJS(IDataClass* ADataClass)
    : _data_class(dynamic_cast<TDataClass*>(ADataClass)) {}

TDataClassJS::~TDataClassJS() {
  // The class keeps no pointer to a handle that is gone.
  if (_data_class && _data_class->_js_class_instance == this) {
    _data_class->_js_class_instance = nullptr;
  }
}

RefPtr<TDataClassJS> TDataClassJS::Create(Tv8Context& context, const std::string& dcDBName,
                                          const std::string& dcJSname, const std::string& dcAlias,
                                          RefPtr<TDataClassJS> parentClass) {
  auto* session = dynamic_cast<TSession*>(context.Session());
  TDataClass* found = session ? session->GetDataClasses()->GetByName(dcDBName) : nullptr;
  // A result class of a select or of free SQL is known by its script name.
  if (!found) found = TTemporaryDataClass::Get(dcJSname);
  if (!found) {
    RaiseAssertionFailed(Format(
        "Cannot create %s record object because Data Class cannot be found. Data Class index is "
        "incorect. Please, check JavaScript generation.!",
        {dcDBName}));
  }
  auto handle = New<TDataClassJS>(found);
  handle->_parent_js_data_class = std::move(parentClass);
  handle->_name = dcDBName;
  handle->_jsName = dcJSname;
  handle->_alias = dcAlias;
  // The class's own handle gives the class this context, where the class's
  // records then reach scripts. Handles reached through another class (and
  // their aliased copies) leave both alone.
  if (!handle->_parent_js_data_class) {
    Tv8ObjectHelper::AdoptContext(*found, context);
    found->_js_class_instance = handle.get();
  }
  return handle;
}

TDataClass& TDataClassJS::CurrentClass(Tv8Context& context, const TDataClassJS& handle) {
  TDataClass* own = handle.DataClass();
  if (!own) throw EClientError("The __class object has no data class");
  auto* session = dynamic_cast<TSession*>(context.Session());
  if (!session || own->ClientSession() == session || dynamic_cast<TTemporaryDataClass*>(own))
    return *own;
  TDataClass* found = session->GetDataClasses()->GetByName(own->GetName());
  if (!found)
    throw EClientError("The data class " + own->GetName() +
                       " is not available in the current session of the script context");
  return *found;
}

std::string TDataClassJS::sql_AliasPrefix() const { return Prefix(_alias, '_'); }

std::string TDataClassJS::sql_AliasOrNamePrefix() const { return Prefix(sql_AliasOrName(), '_'); }

TSessionBase* TDataClassJS::js_session() const { return Tv8ObjectHelper::js_session(*this); }
bool TDataClassJS::FunctionExists(std::string_view name) {
  return Tv8ObjectHelper::FunctionExists(*this, name);
}
void TDataClassJS::MakeStrong() { Tv8ObjectHelper::MakeStrong(*this); }
void TDataClassJS::MakeWeak() { Tv8ObjectHelper::MakeWeak(*this); }
void TDataClassJS::Seal() { Tv8ObjectHelper::Seal(*this); }

// ---- TClassFieldJS -----------------------------------------------------------------------

TClassFieldJS::TClassFieldJS(TClassField* AField, std::int32_t AFieldIndex,
                             RefPtr<TClassFields> AFields)
    : _field(AField),
      _fieldIndex(AFieldIndex),
      _source(AField ? AField->GetSource() : std::string()),
      fields_(std::move(AFields)) {}

TClassFieldJS::~TClassFieldJS() = default;

RefPtr<TClassFieldJS> TClassFieldJS::Aggregated(std::string_view AFunction) const {
  auto copy = New<TClassFieldJS>(_field, _fieldIndex, fields_);
  copy->_jsDataClass = _jsDataClass;
  copy->_source = _source;
  copy->_name = _name;
  copy->_alias = _alias;
  copy->_jsName = _jsName;
  copy->_jsParentField = _jsParentField;
  copy->_aggregate = std::string(AFunction);
  return copy;
}

TDataClass* TClassFieldJS::DataClass() const {
  return _jsDataClass ? _jsDataClass->DataClass() : nullptr;
}

TDataClassField::DataType TClassFieldJS::DataType() const {
  return _field ? _field->GetDataType() : TClassField::DataType::dtVarString;
}

std::int32_t TClassFieldJS::Size() const { return _field ? _field->GetSize() : 0; }

std::string TClassFieldJS::FormatDisplay() const {
  return _field ? _field->GetFormatDisplay() : std::string();
}

std::string TClassFieldJS::FormatEdit() const {
  return _field ? _field->GetFormatEdit() : std::string();
}

std::string TClassFieldJS::Hint() const { return _field ? _field->GetHint() : std::string(); }

std::string TClassFieldJS::Label() const { return _field ? _field->GetLabel() : std::string(); }

Variant TClassFieldJS::DisplayWidth() const {
  return Variant(_field ? _field->GetDisplayWidth() : std::string());
}

Variant TClassFieldJS::DisplayHeight() const {
  return Variant(_field ? _field->GetDisplayHeight() : std::string());
}

std::string TClassFieldJS::DefaultValue() const {
  return _field ? VarToStr(_field->GetDefaultValue()) : std::string();
}

bool TClassFieldJS::IsLookup() const { return _field && _field->IsLookup(); }

bool TClassFieldJS::IsLookupByReference() const { return _field && _field->IsLookupByReference(); }

bool TClassFieldJS::IsLookupNotByReference() const {
  return _field && _field->IsLookupNotByReference();
}

std::int32_t TClassFieldJS::Level() const { return _field ? _field->GetLevel() : 0; }

TDataClassJS* TClassFieldJS::RootDataClassJS() const {
  return _jsParentField ? _jsParentField->RootDataClassJS() : _jsDataClass.get();
}

TDataClass* TClassFieldJS::RootDataClass() const {
  TDataClassJS* root = RootDataClassJS();
  return root ? root->DataClass() : nullptr;
}

std::string TClassFieldJS::ScriptRootDataClassName() const {
  TDataClass* root = RootDataClass();
  return root ? root->GetName() : std::string();
}

std::string TClassFieldJS::FullName() const {
  const std::string& own = _alias.empty() ? _name : _alias;
  return _jsParentField ? _jsParentField->FullName() + "_" + own : own;
}

std::string TClassFieldJS::FullNameJS() const {
  const std::string& own = _alias.empty() ? _jsName : _alias;
  return _jsParentField ? _jsParentField->FullNameJS() + "." + own : own;
}

std::string TClassFieldJS::FullLabel() const {
  return _jsParentField ? _jsParentField->FullLabel() + "/" + Label() : Label();
}

std::string TClassFieldJS::sql_Name() const {
  return _jsParentField ? _jsParentField->sql_AliasOrName() + "_" + _name : _name;
}

std::string TClassFieldJS::sql_AliasOrName() const {
  if (!_alias.empty()) return _alias;
  return sql_Name();
}

std::string TClassFieldJS::sql_FieldPath() const {
  return _jsParentField ? _jsParentField->sql_FieldPath() + "_" + _name : _name;
}

std::string TClassFieldJS::sql_SourceRoot(bool forceClassAlias) const {
  if (_jsParentField) return _jsParentField->sql_SourceRoot(forceClassAlias);
  if (!_jsDataClass) return _source;
  return (forceClassAlias ? _jsDataClass->sql_AliasOrNamePrefix()
                          : _jsDataClass->sql_AliasPrefix()) +
         _source;
}

std::string TClassFieldJS::sql_Source(bool forceClassAlias) const {
  std::string source = sql_SourceRoot(forceClassAlias);
  if (_jsParentField) source += "_" + _jsParentField->sql_FieldPath() + "_" + _source;
  return source;
}

TSessionBase* TClassFieldJS::js_session() const { return Tv8ObjectHelper::js_session(*this); }
bool TClassFieldJS::FunctionExists(std::string_view name) {
  return Tv8ObjectHelper::FunctionExists(*this, name);
}
void TClassFieldJS::MakeStrong() { Tv8ObjectHelper::MakeStrong(*this); }
void TClassFieldJS::MakeWeak() { Tv8ObjectHelper::MakeWeak(*this); }
void TClassFieldJS::Seal() { Tv8ObjectHelper::Seal(*this); }

RefPtr<TClassFieldJS> TClassFieldJS::Create(const RefPtr<TDataClassJS>& dataClass,
                                            std::int32_t fieldIndex,
                                            const std::string& fieldSource,
                                            const std::string& fieldName,
                                            const std::string& fieldJSname,
                                            const RefPtr<TClassFieldJS>& parent,
                                            const std::string& alias) {
  TClassField* definition = nullptr;
  RefPtr<TClassFields> fields;
  if (fieldIndex >= 0) {
    TDataClass* cls = dataClass ? dataClass->DataClass() : nullptr;
    fields = RefPtr<TClassFields>(cls ? cls->GetNormalizedFields() : nullptr);
    if (!fields || fieldIndex >= fields->Count()) {
      RaiseAssertionFailed(Format(
          "Cannot find data class field at position %d in the data class %s. Check data class "
          "JavaScript generation.!",
          {fieldIndex, dataClass ? dataClass->NameJS() : std::string()}));
    }
    definition = fields->Get(fieldIndex);
  }
  // A lookup that does not hold its record cannot be walked through: its
  // fields are read under the joined name.
  if (parent && parent->IsLookupNotByReference()) {
    const std::string lookup = parent->FullNameJS();
    throw Tv8Exception(3, Format("Field %s cannot be reached through lookup field %s, which does "
                                 "not hold its record; use %s.",
                                 {lookup + "." + fieldName, lookup, lookup + fieldName}));
  }
  if (!alias.empty() && !IsColumnAlias(alias)) {
    const TDataClassJS* root = parent ? parent->RootDataClassJS() : dataClass.get();
    // A class under an alias goes by the alias, as the script wrote it.
    const std::string owner =
        !root ? std::string()
              : (root->sql_Alias().empty() ? root->NameJS() : root->sql_Alias()) + ".";
    const std::string field = (parent ? parent->FullNameJS() + "." : std::string()) + fieldJSname;
    throw Tv8Exception(3, Format("'%s' cannot be the alias of %s%s: an alias begins with a letter "
                                 "or _ and holds only letters, digits, _ and $",
                                 {alias, owner, field}));
  }
  auto handle = New<TClassFieldJS>(definition, fieldIndex, std::move(fields));
  handle->_alias = alias;
  handle->_jsDataClass = dataClass;
  handle->_source = fieldSource;
  handle->_name = fieldName;
  handle->_jsName = fieldJSname;
  handle->_jsParentField = parent;
  return handle;
}

std::int32_t TClassFieldJS::ScriptType() const {
  if (!_field) return 0;
  using enum TDataClassField::DataType;
  switch (const auto type = _field->GetDataType()) {
    case dtInteger:
    case dtLargeint:
      return 2;
    case dtNumeric:
    case dtCurrency:
    case dtFloat:
    case dtDouble:
    case dtFMTBcd:
      return 7;
    case dtFixString:
    case dtVarString:
      return 13;
    default: {
      const auto ordinal = static_cast<std::int32_t>(type);
      return ordinal <= static_cast<std::int32_t>(dtObject) ? ordinal : 0;
    }
  }
}

std::vector<std::string> TClassFieldJS::Visibility() const {
  std::vector<std::string> where;
  if (!_field) return where;
  const TDataClassField::Visibility flags = _field->GetVisibilityFlags();
  if (flags.Contains(TDataClassField::inSearch)) where.emplace_back("search");
  if (flags.Contains(TDataClassField::inResult)) where.emplace_back("result");
  if (flags.Contains(TDataClassField::inAttribute)) where.emplace_back("attribute");
  return where;
}

std::vector<std::int32_t> TClassFieldJS::SupportedWhereOperators() const {
  std::vector<std::int32_t> ordinals;
  if (!_field) return ordinals;
  const TConditionOperators supported = _field->GetSupportConditionOperators();
  for (std::int32_t op = 0; op < 64; ++op) {
    if ((supported.Bits() >> op) & 1U) ordinals.push_back(op);
  }
  return ordinals;
}

std::vector<Variant> TClassFieldJS::LookupFields() {
  std::vector<Variant> handles;
  if (!_field || !_field->IsLookup() || !_field->LookUpDefinition()) return handles;
  for (TClassField* field : _field->LookUpDefinition()->Fields()) {
    handles.push_back(Get(field->GetJsName()));
  }
  return handles;
}

Variant TClassFieldJS::Get(std::string_view name) {
  return Tv8ObjectHelper::Get<Variant>(*this, name);
}

// ---- TDataRecordJS ------------------------------------------------------------------------

namespace {

// The session's class of a script class's handle, or the assertion that
// names what could not be made.
TDataClass& HandleClass(TDataClassJS* dataClass, const char* missing,
                        const std::string& className) {
  if (dataClass == nullptr || dataClass->DataClass() == nullptr) {
    RaiseAssertionFailed(Format(missing, {className}));
  }
  return *dataClass->DataClass();
}

}  // namespace

RefPtr<TDataRecord> TDataRecordJS::Create(Tv8Context& context, const std::string& className,
                                          TDataClassJS* dataClass) {
  TDataClass& cls = HandleClass(
      dataClass,
      "Cannot create %s record object because Data Class parameter is missing!", className);
  RefPtr<TDataRecord> record = New<TDataRecord>(context.Session(), &cls, nullptr);
  record->InitDefaultValues();
  return record;
}

namespace {

// The script's name of a value's type, for messages.
std::string ScriptTypeName(const Variant& value) {
  const TVarType type = value.VarType();
  if (value.IsArray()) return value.ArrayElementType() == varByte ? "Uint8Array" : "array";
  if (value.IsString()) return "string";
  switch (type) {
    case varBoolean:
      return "boolean";
    case varDate:
      return "Date";
    case varInt64:
    case varUInt64:
      return "bigint";
    default:
      return VarTypeIsNumeric(type) ? "number" : "object";
  }
}

// A short text of the value for messages.
std::string ValueText(const Variant& value) {
  if (value.VarType() == varDate) {
    const double days = value.ToDateTime().fValue;
    if (!std::isfinite(days)) return "Invalid Date";
    try {
      return DateToISO8601(value.ToDateTime());
    } catch (const EConvertError&) {
      return "out of range";
    }
  }
  if (value.IsArray()) return std::to_string(value.ArrayCount()) + " elements";
  if (value.VarType() == varDouble || value.VarType() == varSingle) {
    // As the script writes the number.
    const double number = value.ToDouble();
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number < 0 ? "-Infinity" : "Infinity";
    std::string text = SerializationFloatToStr(number);
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
  }
  std::string text;
  try {
    text = value.IsString() ? value.StrRef() : V2Str(value);
  } catch (const Exception&) {
    return "";
  }
  if (text.size() > 40) text = text.substr(0, 40) + "...";
  return value.IsString() ? "\"" + text + "\"" : text;
}

// The value given as the script has it: its type as typeof names it and,
// when it has one, its text.
[[noreturn]] void RaiseFieldValue(const TClassField& field, TDataClass* dataClass,
                                  const std::string& type, const std::string& text,
                                  const std::string& why) {
  std::string className = dataClass ? dataClass->GetJSName() : std::string();
  if (className.empty() && dataClass) className = dataClass->GetName();
  const std::string fieldName = field.GetJsName().empty() ? field.GetName() : field.GetJsName();
  throw EConvertError(Format("%s.%s (%s field) cannot take the %s value%s: %s",
                             {className, fieldName,
                              TDataClassField::DataTypeToStr(field.GetDataType()), type,
                              text.empty() ? std::string() : " " + text, why}));
}

[[noreturn]] void RaiseFieldValue(const TClassField& field, TDataClass* dataClass,
                                  const Variant& value, const std::string& why) {
  RaiseFieldValue(field, dataClass, ScriptTypeName(value), ValueText(value), why);
}

[[noreturn]] void RaiseFieldValue(const TDataRecord& record, std::int32_t index,
                                  const Variant& value, const std::string& why) {
  RaiseFieldValue(*record.Fields()->Get(index), record.DataClass(), value, why);
}

bool IsWholeNumberCode(TVarType code) {
  return code == varSmallint || code == varInteger || code == varShortInt || code == varByte ||
         code == varWord || code == varUInt32 || code == varInt64 || code == varUInt64;
}

// Whether a number, currency or text of a number has a fractional part.
bool HasFraction(const Variant& value) {
  double number = 0;
  const TVarType type = value.VarType();
  if (type == varDouble || type == varSingle || type == varCurrency) {
    number = value.ToDouble();
  } else if (!value.IsString() || !TryStrToFloat(value.StrRef(), number)) {
    return false;
  }
  return std::isfinite(number) && std::trunc(number) != number;
}

// Why a value of another kind cannot go into the field without turning into
// something the script never had, or empty when it can: a Date would become
// a day count or a text in the program's own date format, a Boolean a date
// near 1899-12-30.
std::string MismatchedKind(const Variant& value, TVarType code) {
  const TVarType type = value.VarType();
  if (type == varDate && code != varDate) {
    if (VarTypeIsStr(code))
      return "the field keeps texts; store the text the date should have, such as "
             "date.toISOString()";
    if (VarTypeIsNumeric(code))
      return "the field keeps numbers; store the number the date should have, such as "
             "date.getTime()";
  }
  if (type == varBoolean && code == varDate) return "the field keeps dates";
  return {};
}

// Whether a number equals a 64-bit whole number to the last digit. 2^63
// and 2^64 themselves are no such numbers: they lie beyond the types.
bool HoldsWholeExactly(const Variant& whole, double number) {
  if (whole.VarType() == varUInt64) {
    return number >= 0 && number < 18446744073709551616.0 &&
           static_cast<std::uint64_t>(number) == whole.ToUInt64();
  }
  return number >= -9223372036854775808.0 && number < 9223372036854775808.0 &&
         static_cast<std::int64_t>(number) == whole.ToInt64();
}

// The characters of a text, as the field's size counts them.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

bool IsSizedText(TDataClassField::DataType type) {
  return type == TDataClassField::dtFixString || type == TDataClassField::dtVarString ||
         type == TDataClassField::dtPassword || type == TDataClassField::dtHyperLink;
}

// The variant conversion reads the texts "True" (-1) and "False" (0) as
// numbers, which no script means: Number("true") is NaN.
bool IsBooleanWord(std::string_view text) {
  return SameText(Trim(text), "True") || SameText(Trim(text), "False");
}

// Whether a text is the decimal text of a number beyond the doubles
// ("1E400", "-1e309"), which the variant conversion takes as no number at
// all.
bool IsNumberTextBeyondDoubles(std::string_view text) {
  std::int64_t whole = 0;
  double number = 0;
  return DecimalTextToInt64(Trim(text), whole) != TDecimalWhole::dwNoNumber &&
         !TryStrToFloat(text, number);
}

// Whether a text reads as a finite number beyond the amounts a Currency
// field holds.
bool IsNumberTextBeyondCurrency(std::string_view text) {
  double number = 0;
  return TryStrToFloat(text, number) && std::isfinite(number) &&
         std::fabs(number) >= 922337203685477.0;
}

// Whether a text begins as an ISO 8601 date (yyyy-mm-dd), the one text form
// of a date that does not depend on the program's own date format.
bool IsIsoDateText(std::string_view text) {
  const auto digits = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (text[i] < '0' || text[i] > '9') return false;
    return true;
  };
  return text.size() >= 10 && digits(0, 4) && text[4] == '-' && digits(5, 7) && text[7] == '-' &&
         digits(8, 10);
}

}  // namespace

void TDataRecordJS::CheckTakesValues(const TDataRecord& record, std::int32_t index) {
  record.GetValueByIndex(index);  // raises for a field the record does not have
  // A read-only row of a select keeps no value; other read-only records are
  // not the script's to change either, but are none of a select's rows.
  if (!record.ReadOnly() || dynamic_cast<TTemporaryDataClass*>(record.DataClass()) == nullptr)
    return;
  const TClassField& field = *record.Fields()->Get(index);
  TDataClass* dataClass = record.DataClass();
  std::string className = dataClass->GetJSName();
  if (className.empty()) className = dataClass->GetName();
  const std::string& fieldName = field.GetJsName().empty() ? field.GetName() : field.GetJsName();
  const auto* result = static_cast<const TTemporaryDataClass*>(dataClass);
  if (!result->SqlRows().empty())
    throw Tv8Exception(kTypeError,
                       Format("%s.%s takes no value: a row of %s stands for no stored record, "
                              "so a value given to it would be lost",
                              {className, fieldName, result->SqlRows()}));
  throw Tv8Exception(kTypeError,
                     Format("%s.%s takes no value: a row of a select of distinct values, of "
                            "aggregates or of several classes stands for no stored record, so a "
                            "value given to it would be lost",
                            {className, fieldName}));
}

Variant TDataRecordJS::FieldValue(const TDataRecord& record, std::int32_t index,
                                  const Variant& value, std::int32_t typeCode) {
  CheckTakesValues(record, index);
  return FieldValue(*record.Fields()->Get(index), record.DataClass(), value,
                    static_cast<TVarType>(typeCode));
}

Variant TDataRecordJS::FieldValue(const TClassField& field, TDataClass* dataClass,
                                  const Variant& value, TVarType code) {
  const auto raise = [&](const std::string& why) { RaiseFieldValue(field, dataClass, value, why); };
  // Empty asks for no type: converting to it would drop the value.
  if (code == varEmpty || value.IsNull() || value.IsEmpty()) return value;
  const TVarType type = value.VarType();
  // A Boolean counts as the number JavaScript gives it (true is 1), not as
  // the variant conversion's -1.
  if (type == varBoolean && VarTypeIsNumeric(code) && code != varBoolean)
    return FieldValue(field, dataClass, Variant(value.ToBool() ? 1 : 0), code);
  if ((IsWholeNumberCode(code) || code == varCurrency) &&
      (type == varDouble || type == varSingle) && !std::isfinite(value.ToDouble()))
    raise("it is no finite number");
  // The server has no NaN: refused here rather than at the save.
  if (VarTypeIsFloat(code) && (type == varDouble || type == varSingle) &&
      std::isnan(value.ToDouble()))
    raise("the server cannot store NaN");
  // Converting a fraction to a whole number would round it in silence.
  if (IsWholeNumberCode(code) && HasFraction(value)) raise("the field holds whole numbers only");
  if (const std::string why = MismatchedKind(value, code); !why.empty()) raise(why);
  if (value.IsString() && VarTypeIsNumeric(code) && code != varBoolean &&
      IsBooleanWord(value.StrRef()))
    raise("the text is no number");
  // Day counts and texts in the program's own date format are no dates a
  // script means ("1.5" would be the 1st of May of this year, 1e-9 the
  // instant kept as no date); an ISO 8601 text is read as the date it names.
  if (code == varDate && type != varDate && !(value.IsString() && IsIsoDateText(value.StrRef())))
    raise("the field keeps dates; give a Date");
  Variant converted;
  Currency amount;
  // A text for a whole-number field is read on its digits: through the
  // nearest double, "-9223372036854775809" would be taken as the least 64-bit
  // value and "2147483647.00000000001" as 2147483647. A whole number beyond a
  // narrower field's range gets that field's own range refusal below.
  std::int64_t whole = 0;
  const TDecimalWhole wholeText = IsWholeNumberCode(code) && code != varUInt64 && value.IsString()
                                      ? DecimalTextToInt64(Trim(value.StrRef()), whole)
                                      : TDecimalWhole::dwNoNumber;
  if (wholeText == TDecimalWhole::dwFraction) raise("the field holds whole numbers only");
  if (wholeText == TDecimalWhole::dwBeyond && code == varInt64) raise("it does not fit 64 bits");
  if (value.IsString() && VarTypeIsNumeric(code) && code != varBoolean &&
      IsNumberTextBeyondDoubles(value.StrRef()))
    raise("the number lies beyond the range of a double");
  if (type == code) {
    converted = value;
  } else if (wholeText == TDecimalWhole::dwWhole) {
    try {
      converted = Variant(whole).AsType(code);
    } catch (const Exception& error) {
      raise(error.Message());
    }
  } else if (code == varCurrency && (type == varDouble || type == varSingle || value.IsString()) &&
             TryDecimalTextToCurrency(value.IsString() ? std::string(Trim(value.StrRef()))
                                                       : FloatToShortestStr(value.ToDouble()),
                                      amount)) {
    converted = Variant(amount);
  } else if (code == varCurrency &&
             (type == varDouble || type == varSingle ||
              (value.IsString() && IsNumberTextBeyondCurrency(value.StrRef())))) {
    raise("it does not fit a Currency field");
  } else if (VarTypeIsStr(code) && (type == varDouble || type == varSingle)) {
    // The conversion's own text keeps 15 digits: 0.1 + 0.2 would be "0.3".
    // The shortest text that reads back as the same number keeps them all.
    converted = Variant::UString(FloatToShortestStr(value.ToDouble()));
  } else {
    try {
      converted = value.AsType(code);
    } catch (const Exception& error) {
      raise(error.Message());
    }
  }
  // A text that spells NaN ("NaN", "nan") converts to it: refused as the
  // number itself is.
  if ((converted.VarType() == varDouble || converted.VarType() == varSingle) &&
      std::isnan(converted.ToDouble()))
    raise("the server cannot store NaN");
  // A BigInt that no number of the field holds would be rounded in silence.
  if ((type == varInt64 || type == varUInt64) &&
      (converted.VarType() == varDouble || converted.VarType() == varSingle) &&
      !HoldsWholeExactly(value, converted.ToDouble()))
    raise(Format("the field's numbers cannot hold it exactly (it would be %s)",
                 {ValueText(converted)}));
  // An amount travels to the server and back to scripts as a double: one
  // that does not survive it would be stored with other decimals.
  if (converted.VarType() == varCurrency && !converted.ToCurrency().SurvivesDouble())
    raise(Format("a Currency value travels as a double, which cannot hold this amount's four "
                 "decimals (it would read back as %s)",
                 {FloatToShortestStr(converted.ToCurrency().ToDouble())}));
  // A longer text would be cut or refused by the server at the save.
  if (converted.IsString() && IsSizedText(field.GetDataType()) && field.GetSize() > 0) {
    const std::size_t count = CharacterCount(converted.StrRef());
    if (count > std::size_t(field.GetSize()))
      raise(Format("the field holds at most %d characters, the text has %d",
                   {field.GetSize(), std::int64_t(count)}));
  }
  if (code == varDate) {
    const TDateTime date = converted.ToDateTime();
    if (!std::isfinite(date.fValue)) raise("it is an Invalid Date");
    // The server keeps 1899-12-30 00:00 (the date-time 0) as no date.
    if (IsEmptyDate(date)) raise("the server keeps that instant as no date; null is no date");
    if (!IsDateOfYears1To9999(date)) raise("dates run from the year 1 to 9999");
  }
  return converted;
}

namespace {

// Whether the record is a row of values of a select (distinct values,
// aggregates, columns of joined classes) rather than a record of a class.
bool HoldsValueRows(const TDataRecord& record) {
  const auto* result = dynamic_cast<const TTemporaryDataClass*>(record.DataClass());
  return result != nullptr && (result->IsValueRows() || result->IsJoinedRows());
}

}  // namespace

Variant TDataRecordJS::ScriptValue(const TDataRecord& record, std::int32_t index) {
  const Variant& value = record.GetValueByIndex(index);
  switch (record.Fields()->Get(index)->GetDataType()) {
    case TDataClassField::dtBoolean:
      // A Boolean a select did not read is not there, as any other field
      // is; one read without a value (never set) reads false in a record.
      // A row of values (distinct, aggregated, joined) stands for no record:
      // there a missing value reads as any other field's does, or a group of
      // rows without the value would read as the group of false.
      if (value.IsEmpty() && !record.WasRead(index)) return value;
      if ((value.IsEmpty() || value.IsNull()) && HoldsValueRows(record)) return Variant();
      return Variant::UString(FieldValueIsTrue(value) ? "T" : "F");
    case TDataClassField::dtLargeint: {
      constexpr std::int64_t kSafe = (std::int64_t{1} << 53) - 1;
      if (value.VarType() != varInt64 && value.VarType() != varUInt64) return value;
      if (value.VarType() == varUInt64 && value.ToUInt64() > std::uint64_t(kSafe)) return value;
      const std::int64_t whole = value.VarType() == varInt64 ? value.ToInt64()
                                                              : std::int64_t(value.ToUInt64());
      if (whole < -kSafe || whole > kSafe) return value;
      return Variant(static_cast<double>(whole));
    }
    default:
      return value;
  }
}

Variant TDataRecordJS::JsonValue(const TDataRecord& record, std::int32_t index) {
  Variant value = ScriptValue(record, index);
  switch (record.Fields()->Get(index)->GetDataType()) {
    case TDataClassField::dtBoolean:
      return value.IsEmpty() ? value : Variant(value.StrRef() == "T");
    case TDataClassField::dtLargeint:
      if (value.VarType() == varInt64) return Variant::UString(std::to_string(value.ToInt64()));
      if (value.VarType() == varUInt64) return Variant::UString(std::to_string(value.ToUInt64()));
      return value;
    default:
      return value;
  }
}

TDataRecord* TDataRecordJS::LookupValue(const TDataRecord& record, std::int32_t index,
                                        const Variant& value) {
  CheckTakesValues(record, index);
  if (value.IsNull() || value.IsEmpty()) return nullptr;
  if (TDataRecord* looked = TTypeHelper::VariantAsObject<TDataRecord>(value)) return looked;
  RaiseFieldValue(record, index, value, "a lookup field takes a record or null");
}

namespace {

// The field a name given to getField names: the field that reads under
// that script name first, so that getField("first_2") reads what the
// property first_2 reads, even where another column's own name is
// "first_2"; then the database name in its own letter case (the columns of
// free SQL may differ in case only), then the database name in any case;
// -1 for none.
std::int32_t FieldIndexOfName(const TDataRecord& record, const std::string& name) {
  const TClassFields* fields = record.Fields();
  if (fields == nullptr) return -1;
  const std::int32_t count = std::min(fields->Count(), record.FieldCount());
  for (std::int32_t i = 0; i < count; ++i)
    if (!name.empty() && fields->Get(i)->GetJsName() == name) return i;
  for (std::int32_t i = 0; i < count; ++i)
    if (fields->Get(i)->GetName() == name) return i;
  return record.IndexOfField(name);
}

}  // namespace

RefPtr<TDataRecordFieldJS> TDataRecordJS::GetField(TDataRecord& record,
                                                   const Variant& fieldIndexOrName) {
  const std::int32_t index = fieldIndexOrName.IsString()
                                 ? FieldIndexOfName(record, fieldIndexOrName.ToString())
                                 : fieldIndexOrName.ToInt32();
  if (index < 0 || index >= record.FieldCount()) return {};
  return New<TDataRecordFieldJS>(&record, index);
}

// ---- TDataRecordFieldJS ------------------------------------------------------------------

TDataRecordFieldJS::TDataRecordFieldJS(TDataRecord* ARecord, std::int32_t AFieldIndex)
    : _record(ARecord), _fieldIndex(AFieldIndex), _field(ARecord->Fields()->Get(AFieldIndex)) {}

TDataRecordFieldJS::~TDataRecordFieldJS() = default;

Variant TDataRecordFieldJS::GetValue() const {
  if (!_field->IsLookup()) return _record->GetValueByIndex(_fieldIndex);
  // An interface variant, also when empty: scripts see null, not undefined.
  TDataRecord* looked = _record->GetLookupValue(_fieldIndex);
  return Variant::FromInterface(
      RefPtr<IInterface>(looked ? static_cast<IInvokable*>(looked) : nullptr));
}

bool TDataRecordFieldJS::IsScriptObject(const Variant& value) {
  const Variant v = value.Deref();
  const TVarType type = v.VarType();
  if (type == varDispatch || type == varUnknown || (type >= varJsObject && type < varJsArray)) {
    return dynamic_cast<Tv8Object*>(v.Interface()) != nullptr;
  }
  return type == varObject && dynamic_cast<Tv8Object*>(v.Object()) != nullptr;
}

void TDataRecordFieldJS::SetValue(const Variant& value, const TScriptValueLoss* loss) {
  TDataRecordJS::CheckTakesValues(*_record, _fieldIndex);
  // None arrives as the script gave it: a symbol as the empty text, a lone
  // surrogate as U+FFFD, a BigInt beyond 64 bits as its low bits. Refused as
  // the generated setters refuse them.
  const TDataClassField::DataType type = _field->GetDataType();
  if (type == TDataClassField::dtBoolean && (loss == nullptr || loss->type != "symbol")) {
    // The truth the generated setter finds, kept as a Boolean (as a record
    // read from the server holds it), so that the record reads the same
    // truth before and after the save. Of a text that lost a lone
    // surrogate only its being neither "T" nor "1" counts, of a BigInt
    // beyond 64 bits only its not being 0.
    const bool truth = loss == nullptr ? ScriptTruth(value) : loss->type == "bigint";
    _record->GiveValueByIndex(_fieldIndex, Variant(truth));
    return;
  }
  if (loss != nullptr) {
    const bool symbol = loss->type == "symbol";
    RaiseFieldValue(*_field, _record->DataClass(), loss->type, loss->Shown(),
                    symbol ? "a symbol has no value a field can keep" : loss->why);
  }
  if (_field->IsLookup()) {
    if (TDataRecord* looked = TTypeHelper::VariantAsObject<TDataRecord>(value))
      _record->SetLookupValue(_fieldIndex, looked);
    else
      _record->GiveValueByIndex(_fieldIndex, value);
    return;
  }
  if (IsScriptObject(value)) {
    throw Tv8Exception(3, Format("Invalid parameter! Cannot set record object as field value for "
                                 "non-lookup field %s.",
                                 {_field->GetName()}));
  }
  _record->GiveValueByIndex(
      _fieldIndex, TDataRecordJS::FieldValue(*_record, _fieldIndex, value,
                                             TDataClassField::DataTypeToVarType(type, false)));
}

bool TDataRecordFieldJS::ScriptTruth(const Variant& given) {
  // Of texts only "T" and "1" are true (the generated setters' rule); any
  // other value is as true as JavaScript's Boolean() finds it.
  const Variant value = given.Deref();
  if (value.IsNull() || value.IsEmpty()) return false;
  if (value.IsString()) return value.StrRef() == "T" || value.StrRef() == "1";
  const TVarType type = value.VarType();
  if (type == varBoolean) return value.ToBool();
  if (type == varDate) return true;  // a Date is an object, Invalid Date included
  if (type == varDouble || type == varSingle || type == varCurrency) {
    const double number = value.ToDouble();
    return !std::isnan(number) && number != 0;
  }
  if (type == varUInt64) return value.ToUInt64() != 0;
  if (VarTypeIsNumeric(type)) return value.ToInt64() != 0;
  return true;  // objects, arrays and bytes
}

// ---- TDataRecordsJS ----------------------------------------------------------------------

RefPtr<TDataRecords> TDataRecordsJS::Create(Tv8Context& context, const std::string& className,
                                            TDataClassJS* dataClass) {
  TDataClass& cls = HandleClass(
      dataClass,
      "Cannot create %s records object because Data Class parameter is missing!", className);
  return New<TDataRecords>(context.Session(), &cls, false);
}

TDataRecord* TDataRecordsJS::Append(TDataRecords& list, TDataRecord* record) {
  if (record == nullptr) throw EClientError("append needs a record");
  // A detail list fills its records' links to the master only through add.
  if (TSession* session = list.ClientSession();
      session && session->IsDeveloperMode() && list.IsMasterDependent())
    session->Error(1, kAppendToDetails, kAppendWarningDepth);
  return dynamic_cast<TDataRecord*>(list.Append(record, false, false, true));
}

int TDataRecordsJS::CompareResult(const Variant& result) {
  const Variant value = result.Deref();
  double number = 0;
  if (value.VarType() == varBoolean) {
    number = value.ToBool() ? 1 : 0;
  } else if (VarTypeIsNumeric(value.VarType()) || value.IsString()) {
    // A text counts as the number it spells; one that spells none is NaN.
    try {
      number = value.ToDouble();
    } catch (const EConvertError&) {
      number = 0;
    }
  }
  if (std::isnan(number) || number == 0) return 0;
  return number < 0 ? -1 : 1;
}

void TDataRecordsJS::Sort(TDataRecords& list, const RefPtr<Tv8Function>& comparer) {
  if (!comparer) throw EClientError("sort needs a compare function");
  // The closure holds the list and the function for the whole sort.
  const RefPtr<TDataRecords> self(&list);
  const RefPtr<Tv8Function> compare = comparer;
  list.Sort(
      [self, compare](TRecord* left, TRecord* right) {
        return CompareResult(compare->CallAsFunction<Variant>(
            self.get(), {}, {}, static_cast<Tv8Object*>(left), static_cast<Tv8Object*>(right)));
      },
      true);
}

void TDataRecordsJS::TopologicalSort(TDataRecords& list,
                                     const RefPtr<Tv8Function>& dependencies) {
  if (!dependencies) throw EClientError("topologicalSort needs a dependencies function");
  const RefPtr<TDataRecords> self(&list);
  const RefPtr<Tv8Function> depends = dependencies;
  list.TopologicalSort([self, depends](TRecord* record) {
    const Variant answer = depends->CallAsFunction<Variant>(self.get(), {}, {},
                                                            static_cast<Tv8Object*>(record));
    std::vector<TRecord*> needed;
    if (answer.IsNull() || answer.IsEmpty()) return needed;
    if (!answer.IsArray()) {
      throw EClientError("The dependencies function of topologicalSort must return an array of "
                         "records");
    }
    for (std::int32_t i = answer.ArrayLowBound(); i <= answer.ArrayHighBound(); ++i) {
      if (TRecord* found = TRecord::FromVariant(answer.GetElement(i))) needed.push_back(found);
    }
    return needed;
  });
}

}  // namespace orv
