/*
 * Implements the handles through which scripts see data classes and their fields. A field handle
 * refers to the handle of its data class and, when reached through a lookup, to the handle of the
 * lookup field, so a path such as customer.name is a chain of handles. The full names, labels and
 * SQL names are built by recursing up that chain to the topmost field. The Create functions build
 * a handle first and then fill in its names and links, so a handle made by a constructor alone
 * lacks them. A field handle may have no definition, in which case its getters answer with neutral
 * values.
 */
#include "client/api/wrappers_part1.h"

#include "client/records/data_class.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/exceptions.h"
#include "rtl/text.h"

namespace orv {

namespace {

// `text` and the separator, or nothing when `text` is empty.
std::string Prefix(const std::string& text, char separator) {
  // With '_' the text "o" becomes "o_", while an empty text stays empty, so callers can put the
  // result in front of a name without a stray separator.
  return text.empty() ? std::string() : text + separator;
}

}  // namespace

// ---- TDataClassJS ------------------------------------------------------------------------

TDataClassJS::TDataClassJS() = default;

TDataClassJS::TDataClassJS(TDataClass* ADataClass) : _data_class(ADataClass) {}

// The cast yields null for a null argument or another implementation of IDataClass, and the handle
// then wraps no class.
TDataClassJS::TDataClassJS(IDataClass* ADataClass)
    : _data_class(dynamic_cast<TDataClass*>(ADataClass)) {}

TDataClassJS::~TDataClassJS() {
  // The class keeps no pointer to a handle that is gone.
  if (_data_class && _data_class->_js_class_instance == this) {
    _data_class->_js_class_instance = nullptr;
  }
}

// Finds the class by its database name in the context's session and wraps it in a new handle. A
// handle with a parent class is one reached through another class and is not recorded in the class
// itself.
RefPtr<TDataClassJS> TDataClassJS::Create(Tv8Context& context, const std::string& dcDBName,
                                          const std::string& dcJSname, const std::string& dcAlias,
                                          RefPtr<TDataClassJS> parentClass) {
  auto* session = dynamic_cast<TSession*>(context.Session());
  // A session that is not a TSession ends in the same assertion as an unknown name.
  TDataClass* found = session ? session->GetDataClasses()->GetByName(dcDBName) : nullptr;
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
    // The newest own handle wins. An older one finds a different address here when it is destroyed
    // and leaves the entry alone, which is why the destructor compares before clearing.
    found->_js_class_instance = handle.get();
  }
  return handle;
}

// Empty without an alias, unlike sql_AliasOrNamePrefix, which then falls back to the name.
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

// Returns a copy that carries the aggregate function's name and leaves this handle unchanged. The
// copy shares the definition, data class and parent field handles. A member added to the class
// must be copied here too, or aggregated fields lose it.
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

// A field without a definition counts as a variable-length string.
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

// Climbs to the topmost field and returns its data class handle, which can differ from this
// field's own _jsDataClass when the field is reached through a lookup.
TDataClassJS* TClassFieldJS::RootDataClassJS() const {
  return _jsParentField ? _jsParentField->RootDataClassJS() : _jsDataClass.get();
}

TDataClass* TClassFieldJS::RootDataClass() const {
  TDataClassJS* root = RootDataClassJS();
  return root ? root->DataClass() : nullptr;
}

// An alias replaces only this field's own part of the path. A field NAME under CUSTOMER gives
// "CUSTOMER_NAME"; with the alias "n" it gives "CUSTOMER_n".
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

// Here the parent's alias stands for the whole path above, not just for one part. For A, then B
// with alias "x", then C, this gives "x_C", while FullName gives "A_x_C". The field's own alias is
// left out; sql_AliasOrName puts it first.
std::string TClassFieldJS::sql_Name() const {
  return _jsParentField ? _jsParentField->sql_AliasOrName() + "_" + _name : _name;
}

std::string TClassFieldJS::sql_AliasOrName() const {
  if (!_alias.empty()) return _alias;
  return sql_Name();
}

// Ignores aliases altogether, so the path stays the same however the fields are aliased: A, B and
// C always give "A_B_C".
std::string TClassFieldJS::sql_FieldPath() const {
  return _jsParentField ? _jsParentField->sql_FieldPath() + "_" + _name : _name;
}

// The prefix and the source both come from the topmost field. With class alias "c" and source "t"
// the result is "c_t"; without an alias the prefix appears only when forceClassAlias asks for the
// class name.
std::string TClassFieldJS::sql_SourceRoot(bool forceClassAlias) const {
  if (_jsParentField) return _jsParentField->sql_SourceRoot(forceClassAlias);
  if (!_jsDataClass) return _source;
  return (forceClassAlias ? _jsDataClass->sql_AliasOrNamePrefix()
                          : _jsDataClass->sql_AliasPrefix()) +
         _source;
}

// Joins the root source, the parent's path of names and this field's own source. With root source
// "c_S1", a parent named CUST and own source "S2", the result is "c_S1_CUST_S2".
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

// A negative fieldIndex makes a handle without a definition; otherwise the index must lie within
// the normalized fields of the data class. The parent is null for a field that belongs directly to
// the class.
RefPtr<TClassFieldJS> TClassFieldJS::Create(const RefPtr<TDataClassJS>& dataClass,
                                            std::int32_t fieldIndex,
                                            const std::string& fieldSource,
                                            const std::string& fieldName,
                                            const std::string& fieldJSname,
                                            const RefPtr<TClassFieldJS>& parent) {
  TClassField* definition = nullptr;
  RefPtr<TClassFields> fields;
  if (fieldIndex >= 0) {
    TDataClass* cls = dataClass ? dataClass->DataClass() : nullptr;
    // The list is passed on to the handle along with the definition taken from it, so it stays
    // referenced as long as the handle exists.
    fields = RefPtr<TClassFields>(cls ? cls->GetNormalizedFields() : nullptr);
    // Positions count from 0: with five fields, 4 is the last valid index and 5 raises, as does a
    // missing data class.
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
    // For the lookup "customer" and the field "NAME", the message rejects "customer.NAME" and
    // offers "customerNAME".
    const std::string lookup = parent->FullNameJS();
    throw Tv8Exception(3, Format("Field %s cannot be reached through lookup field %s, which does "
                                 "not hold its record; use %s.",
                                 {lookup + "." + fieldName, lookup, lookup + fieldName}));
  }
  auto handle = New<TClassFieldJS>(definition, fieldIndex, std::move(fields));
  handle->_jsDataClass = dataClass;
  // Replaces the source that the constructor read from the definition, and supplies one when there
  // is no definition.
  handle->_source = fieldSource;
  handle->_name = fieldName;
  handle->_jsName = fieldJSname;
  handle->_jsParentField = parent;
  return handle;
}

// Folds related data types into one script number per group, so scripts need not tell an integer
// from a large integer. The result is 0 without a definition.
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
    // Types outside the groups keep their own ordinal up to and including dtObject; later ones
    // become 0. The order of the enum therefore shows through to scripts.
    default: {
      const auto ordinal = static_cast<std::int32_t>(type);
      return ordinal <= static_cast<std::int32_t>(dtObject) ? ordinal : 0;
    }
  }
}

// The names come in the fixed order search, result, attribute, and the list is empty when no flag
// is set.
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
  // Bit n stands for the operator with ordinal n, so the bits 1011 yield 0, 1 and 3, in ascending
  // order. The bound must not exceed the width of Bits(), since shifting by the full width or more
  // is undefined in C++.
  for (std::int32_t op = 0; op < 64; ++op) {
    if ((supported.Bits() >> op) & 1U) ordinals.push_back(op);
  }
  return ordinals;
}

// Walks the fields of the lookup's definition but reads each one by its script name on this
// handle, so the results are what a script gets from the same property. A field that is no lookup,
// or has no lookup definition, gives an empty list.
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

}  // namespace orv
