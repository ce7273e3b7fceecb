/*
 * Holds, checks and converts the fields of a data class, including the lookup and value-list
 * definitions a field can own. A field creates its lookup definition on demand; that definition
 * owns a nested field list, so lists and fields form a tree which levels, attribute defaults and
 * normalizing walk. On reading, a field's kind has to be known before its definitions can be made,
 * and its data type before its size. NormalizeFields flattens the tree into one list with composed
 * names, and a lookup definition caches such a list for its own fields. A field list is either
 * reference counted or owned in the plain way, which decides how it must be released.
 */
#include "common/data/class_fields.h"

#include <array>
#include <utility>

#include "rtl/exception.h"
#include "rtl/text.h"

namespace orv {

namespace {

using DT = TDataClassField::DataType;

// Pairs a data type with the word that stands for it in the text form of a field.
struct TTypeWord {
  DT type;
  std::string_view word;
};

// Both directions use this table: GetTypeName looks up by type, SetTypeName by word. A data type
// without a row makes GetTypeName raise, so a new type needs a row and a larger array size. dtSpec
// has no row because both methods treat it as the empty word.
constexpr std::array<TTypeWord, 20> kTypeWords{{
    {TDataClassField::dtBoolean, "Bool"},       {TDataClassField::dtInteger, "Int"},
    {TDataClassField::dtLargeint, "LargeInt"},  {TDataClassField::dtNumeric, "Numeric"},
    {TDataClassField::dtCurrency, "Currency"},  {TDataClassField::dtFloat, "Float"},
    {TDataClassField::dtDouble, "Double"},      {TDataClassField::dtFMTBcd, "FMTBcd"},
    {TDataClassField::dtDate, "Date"},          {TDataClassField::dtTime, "Time"},
    {TDataClassField::dtDateTime, "DateTime"},  {TDataClassField::dtFixString, "FixString"},
    {TDataClassField::dtVarString, "VarString"}, {TDataClassField::dtPassword, "Password"},
    {TDataClassField::dtHyperLink, "HyperLink"}, {TDataClassField::dtMemo, "Memo"},
    {TDataClassField::dtRichText, "RichText"},  {TDataClassField::dtBlob, "Blob"},
    {TDataClassField::dtImage, "Image"},        {TDataClassField::dtObject, "Object"},
}};

// Types whose size the setter keeps.
bool SizeIsStored(DT type) {
  // This list and the one in SizeReadsZero are not complements. A Boolean is in neither: SetSize
  // turns its size into 0, yet a size written straight into fSize, as the long Add() does, is
  // still returned by GetSize.
  switch (type) {
    case TDataClassField::dtNumeric:
    case TDataClassField::dtFixString:
    case TDataClassField::dtVarString:
    case TDataClassField::dtPassword:
    case TDataClassField::dtHyperLink:
      return true;
    default:
      return false;
  }
}

// Types whose size always reads as 0.
bool SizeReadsZero(DT type) {
  // These types hide whatever fSize holds instead of resetting it, so a VarString of size 50 that
  // becomes a Memo reads 0, and reads 50 again if SetDataType turns it back.
  switch (type) {
    case TDataClassField::dtSpec:
    case TDataClassField::dtInteger:
    case TDataClassField::dtLargeint:
    case TDataClassField::dtDate:
    case TDataClassField::dtMemo:
    case TDataClassField::dtRichText:
    case TDataClassField::dtImage:
      return true;
    default:
      return false;
  }
}

// The operators from first to last, both included.
TConditionOperators OperatorRange(TConditionOperator first, TConditionOperator last) {
  // Walks the numeric values of the enum, so the result depends on the order in which the
  // operators are declared. An operator inserted between two bounds used below joins those ranges
  // without further change here.
  TConditionOperators result;
  for (int op = first; op <= last; ++op) result.Include(static_cast<TConditionOperator>(op));
  return result;
}

// Builds the sets on top of one another: numeric extends the common comparisons, date extends
// numeric with the calendar ranges, and date-time adds the two operators relative to the current
// moment. Character types start again from the common set, because they offer text matching but
// not coBetween.
TConditionOperators OperatorsOfType(DT type) {
  const TConditionOperators firstEight = OperatorRange(coEqual, coIsNotNull);
  const TConditionOperators numeric = firstEight + TConditionOperators{coIn, coBetween, coLike};
  const TConditionOperators date = numeric + OperatorRange(coYesterday, coNextYear) +
                                   TConditionOperators{coLastNDays, coNextNDays, coUntilToday,
                                                       coFromToday};
  switch (type) {
    case TDataClassField::dtBoolean:
      return {coEqual, coNotEqual, coIsNull, coIsNotNull};
    case TDataClassField::dtInteger:
    case TDataClassField::dtLargeint:
    case TDataClassField::dtNumeric:
    case TDataClassField::dtCurrency:
    case TDataClassField::dtFloat:
    case TDataClassField::dtDouble:
    case TDataClassField::dtTime:
      return numeric;
    case TDataClassField::dtDate:
      return date;
    case TDataClassField::dtDateTime:
      return date + TConditionOperators{coUntilNow, coFromNow};
    case TDataClassField::dtFixString:
    case TDataClassField::dtVarString:
      return firstEight +
             TConditionOperators{coIn, coContaining, coLike, coStartsWith, coEndsWith};
    // Types not named above, such as Password, Memo or Blob, get the whole run from coEqual to
    // coEndsWith.
    default:
      return OperatorRange(coEqual, coEndsWith);
  }
}

// Compares without regard to case, so the reserved names are recognised as "id" as well as "ID".
bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (SameText(name, n)) return true;
  return false;
}

// Each flag whose word the text contains (case-sensitive).
template <class E, std::size_t N>
TEnumSet<E> FlagsOfText(std::string_view text, const std::array<std::string_view, N>& words) {
  // The position of a word is taken as the numeric value of its flag, so a word array must follow
  // the order of its enum. Words are found as substrings, and brackets and commas are not parsed:
  // "[search,attribute]" finds positions 0 and 2. Unknown words are ignored. A new word that is
  // part of another one would be found inside it.
  TEnumSet<E> flags;
  for (std::size_t i = 0; i < N; ++i)
    if (text.find(words[i]) != std::string_view::npos) flags.Include(static_cast<E>(i));
  return flags;
}

// Inverse of FlagsOfText. Flags 0 and 2 of the visibility words give "[search,attribute]", and an
// empty set gives "[]", which reads back as an empty set.
template <class E, std::size_t N>
std::string TextOfFlags(TEnumSet<E> flags, const std::array<std::string_view, N>& words) {
  std::string text = "[";
  for (std::size_t i = 0; i < N; ++i) {
    if (!flags.Contains(static_cast<E>(i))) continue;
    // A length above 1 means that a word already follows the opening bracket, so a comma is due.
    if (text.size() > 1) text += ',';
    text += words[i];
  }
  return text + "]";
}

// The order must match TDataClassField::VisibilityFlag, because the index is cast to the flag.
constexpr std::array<std::string_view, 3> kVisibilityWords{"search", "result", "attribute"};
// The order must match TClassFieldAttribute, for the same reason.
constexpr std::array<std::string_view, 3> kAttributeWords{"system", "value", "access"};

}  // namespace

// Runs the load and rethrows the two handled error types with the file name in front, so a caller
// that catches by type still works. Other exceptions pass through unchanged.
void LoadNamingFile(const std::string& fileName, const std::function<void()>& load) {
  try {
    load();
  } catch (const ESerializationError& error) {
    throw ESerializationError(fileName + ": " + error.what());
  } catch (const EAssertionFailed& error) {
    throw EAssertionFailed(fileName + ": " + error.what());
  }
}

// ---------------------------------------------------------------------------
// TClassField

void TClassField::DeclareProperties(TPropertyTableBuilder<TClassField>& p) {
  // The getter falls back to the data class of the owning list, so a field without a source of its
  // own still reports one.
  p.Property("source", &TClassField::GetSource, &TClassField::SetSource);
  p.Property("name", &TClassField::fName);
  p.Property("jsName", &TClassField::fJsName).Stored(&TClassField::StoredJsName);
  p.Property("label", &TClassField::fLabel);
  // GetLookUp and GetStaticLookUp create their objects only for the matching kind, so the kind has
  // to be set before "lookUp" or "staticLookUp" is read. SetKind also clears an existing lookup
  // definition, which would lose one read earlier.
  p.Property("kind", &TClassField::GetKind, &TClassField::SetKind).Default(0);
  // The type has to be applied before "size", because SetSize replaces the size with 0 while the
  // current type does not store one.
  p.Property("type", &TClassField::GetTypeName, &TClassField::SetTypeName);
  p.Property("scale", &TClassField::fScale).Default(0);
  p.Property("size", &TClassField::GetSize, &TClassField::SetSize).Default(0);
  p.Property("must", &TClassField::fMust).Default(0).Stored(&TClassField::StoredTopLevel);
  p.Property("unique", &TClassField::fUnique).Default(0).Stored(&TClassField::StoredTopLevel);
  p.Property("defaultValue", &TClassField::fDefaultValue).Stored(&TClassField::StoredTopLevel);
  p.Property("captionField", &TClassField::fCaptionField)
      .Default(0)
      .Stored(&TClassField::StoredTopLevel);
  p.Property("displayWidth", &TClassField::fDisplayWidth);
  p.Property("displayHeight", &TClassField::fDisplayHeight);
  p.Property("formatEdit", &TClassField::fFormatEdit).Stored(&TClassField::StoredFormat);
  p.Property("formatDisplay", &TClassField::fFormatDisplay).Stored(&TClassField::StoredFormat);
  p.Property("generator", &TClassField::fGenerator).Stored(&TClassField::StoredTopLevel);
  p.Property("visibility", &TClassField::GetVisibility, &TClassField::SetVisibility)
      .Stored(&TClassField::StoredTopLevel);
  // The getter returns an empty text for the usual set, value alone, so that writing with
  // soIgnoreEmptyValues can leave the key out. SetAttributes turns an empty text back into that
  // set.
  p.Property("attributes", &TClassField::GetAttributes, &TClassField::SetAttributes)
      .Stored(&TClassField::StoredTopLevel);
  p.Property("description", &TClassField::fDescription).Stored(&TClassField::StoredTopLevel);
  p.Property("hint", &TClassField::fHint).Stored(&TClassField::StoredTopLevel);
  p.Property("staticLookUp", &TClassField::GetStaticLookUp)
      .Stored(&TClassField::StoredStaticLookUp);
  p.Property("lookUp", &TClassField::GetLookUp).Stored(&TClassField::StoredLookUp);
  p.Property("overridden", &TClassField::fOverridden)
      .Default(0)
      .Stored(&TClassField::StoredTopLevel);
}

TClassField::TClassField(TCollection* collection) : TZRCollectionItem(collection) {}

TClassField::TClassField(TObject* owner) : TZRCollectionItem(owner) {}

TClassField::~TClassField() = default;

// Copies into the members directly instead of using the setters, whose side effects, such as
// SetDataType clearing the default value, would destroy values copied before. A source that is not
// a TClassField, or is this field itself, changes nothing.
void TClassField::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TClassField*>(&source);
  if (!other || other == this) return;
  fName = other->fName;
  fJsName = other->fJsName;
  fJsPath = other->fJsPath;
  // Stores the computed level, not the raw member, since this field may sit in another list where
  // the parent chain gives a different answer. From then on the level is fixed and no longer
  // follows the parents.
  fLevel = other->GetLevel();
  fSource = other->fSource;
  fAttributes = other->fAttributes;
  fLabel = other->fLabel;
  fHint = other->fHint;
  fCaptionField = other->fCaptionField;
  fDisplayWidth = other->fDisplayWidth;
  fDisplayHeight = other->fDisplayHeight;
  fDataType = other->fDataType;
  fKind = other->fKind;
  // Takes the size as it reads, so a size hidden by the source's type arrives as 0.
  fSize = other->GetSize();
  fScale = other->fScale;
  fMust = other->fMust;
  fUnique = other->fUnique;
  fDefaultValue = other->fDefaultValue;
  fVisibility = other->fVisibility;
  fDescription = other->fDescription;
  fGenerator = other->fGenerator;
  fFormatEdit = other->fFormatEdit;
  fFormatDisplay = other->fFormatDisplay;
  // A source of the matching kind that has not made its definition yet
  // stands for a new, empty one.
  if (other->IsLookup()) {
    if (other->fLookUp)
      GetLookUp()->Assign(*other->fLookUp);
    else
      GetLookUp()->Assign(TClassFieldLookupDefinition(nullptr));
  } else {
    // A definition left from the previous kind must go, because GetLookUp returns an existing one
    // whatever the kind is.
    fLookUp.reset();
  }
  if (other->IsStaticLookup()) {
    if (other->fStaticLookUp)
      GetStaticLookUp()->Assign(*other->fStaticLookUp);
    else
      GetStaticLookUp()->Assign(TClassFieldStaticLookupDefinition(nullptr));
  } else {
    fStaticLookUp.reset();
  }
  fIsReference = other->fIsReference;
  fOverridden = other->fOverridden;
}

// A lookup by reference compares keys, so it offers equality, null tests and membership whatever
// its data type is. A lookup that is not by reference falls through to the operators of its data
// type.
TConditionOperators TClassField::GetSupportConditionOperators() const {
  // A lookup whose definition was never made has the definition's default
  // byRef (true).
  if (fKind == Kind::LookUp && (!fLookUp || fLookUp->GetByRef())) {
    TConditionOperators result{coEqual, coNotEqual, coIsNull, coIsNotNull, coIn};
    // For these two classes the referenced record can be compared with the logged-in user, so they
    // get one more operator.
    if (fLookUp && (SameText(fLookUp->GetDataClass(), "SYS$GRANTEE") ||
                    SameText(fLookUp->GetDataClass(), "SYS$DSGRANTEE")))
      result.Include(coLoggedUser);
    return result;
  }
  // Calculated fields are filtered by the values they compute, so they
  // offer the operators of their data type, as every other kind does.
  return OperatorsOfType(fDataType);
}

// Setting the same kind again changes nothing, which protects an existing lookup definition from
// being cleared. On a real change the definition object stays allocated but loses its class, key
// and fields, so pointers to the object remain valid.
void TClassField::SetKind(Kind kind) {
  if (kind == fKind) return;
  fKind = kind;
  if (fLookUp) fLookUp->Clear();
  // A calculated field takes its value from a computation, so the constraints and the default of a
  // stored value are dropped.
  if (kind == Kind::Calculated) {
    fMust = false;
    fUnique = false;
    fDefaultValue.Clear();
  }
}

void TClassField::Empty() {
  fName.clear();
  fLabel.clear();
  fJsName.clear();
  fJsPath.clear();
  fCaptionField = false;
  fDataType = TDataClassField::dtSpec;
  fKind = Kind::Data;
  fSize = 0;
  fScale = 0;
  fMust = false;
  fUnique = false;
  fDefaultValue.Clear();
  fVisibility = {};
  fDescription.clear();
  fGenerator.clear();
  fOverridden = false;
  if (fLookUp) {
    for (TClassField* field : fLookUp->Fields()) field->Empty();
    fLookUp->Clear();
  }
}

// Throws at the first rule that is broken. It also changes the field: default attributes are
// added, and a lookup without a definition gets an empty one.
void TClassField::Verify() {
  if (fName.empty()) throw Exception("Field must have name!");
  // Has to run before the checks, because the lookup rule below asks IsSystem() and a reserved
  // name may not carry its system flag yet.
  CalcDefaultFieldAttributes();
  // Size counts the digits in total and scale those after the point, so at least one must remain
  // before it. The defaults 18 and 4 pass; 4 and 4 fail the last test, and a scale of 0 fails the
  // second.
  if (fDataType == TDataClassField::dtNumeric) {
    if (GetSize() < 1)
      throw Exception("Float fields must have size specified grater than zero!");
    if (fScale < 1) throw Exception("Float fields must have scale specified grater than zero!");
    if (GetSize() <= fScale) throw Exception("Float fields must have size grater then scale!");
  }
  // Stored definitions may carry sizes above 256, so only the lower bound
  // is checked.
  if ((fDataType == TDataClassField::dtFixString || fDataType == TDataClassField::dtVarString) &&
      GetSize() < 1)
    throw Exception("Character fields must have size specified between 1 and 256!");
  // The record identifier has a fixed shape, a mandatory FixString of size 32, and a field with
  // this name is refused in any other form.
  if (fName == "ID") {
    if (fDataType != TDataClassField::dtFixString)
      throw Exception("Data type for document unique identifier can not be changed!");
    if (fSize != 32) throw Exception("Data size for document unique identifier can not be changed!");
    if (!fMust) throw Exception("Document unique identifier must be a mandatory field!");
  }
  if (fKind == Kind::LookUp) {
    // Cannot be null here, since the kind is LookUp and the getter creates what is missing. A
    // definition just created has no data class and so fails the next test.
    TClassFieldLookupDefinition* lookUp = GetLookUp();
    if (lookUp->GetDataClass().empty())
      throw Exception("Field [" + fName +
                      "] is a lookup, please specify the source data class.");
    if (lookUp->GetKeyField().empty())
      throw Exception("Field [" + fName + "] is a lookup, please specify the lookup key field.");
    // System lookups may go without display fields. For the others the nested fields are counted
    // here, but their own Verify() is not called.
    if (!IsSystem() && lookUp->Fields().Count() == 0)
      throw Exception("Field [" + fName +
                      "] is a lookup, please specify at leas one display field from lookup data "
                      "class.");
  }
}

// Only adds flags and removes none, so repeated calls give the same result. For example, "CDAT"
// gains system, "ID" gains system and value, "ACSUSR" gains system and access, and an ordinary
// field gains value.
void TClassField::CalcDefaultFieldAttributes() {
  if (IsOneOf(fName, {"ID", "CLS", "OUSR", "CUSR", "MUSR", "CDAT", "MDAT", "STATUS", "RHASH",
                      "VER", "VERC", "VERD", "WVER", "WVERC", "WVERD", "MAJOR", "MINOR", "ACSUSR",
                      "ACSDAT", "ACSSTAT"}))
    fAttributes.Include(faSystem);
  // Depends on the step before: a reserved name must already have its system flag, or it would be
  // given the value flag like an ordinary field.
  if (!fAttributes.Contains(faSystem) || IsOneOf(fName, {"ID", "RHASH"}))
    fAttributes.Include(faValue);
  if (IsOneOf(fName, {"ACSUSR", "ACSDAT", "ACSSTAT"})) fAttributes.Include(faAccess);
  // Reads fLookUp directly, so that calculating attributes does not create a definition as
  // GetLookUp() would. The list calls back into this method for its fields and so reaches deeper
  // lookups too.
  if (fKind == Kind::LookUp && fLookUp) fLookUp->Fields().CalcDefaultFieldAttributes();
}

bool TClassField::IsBlob() const {
  return fDataType == TDataClassField::dtMemo || fDataType == TDataClassField::dtRichText ||
         fDataType == TDataClassField::dtBlob || fDataType == TDataClassField::dtImage;
}

// This test and the five after it are const and do not create a definition; while none exists they
// answer false. The type words are compared exactly, including case.
bool TClassField::IsListLookup() const {
  return IsLookup() && fLookUp && fLookUp->GetType() == "list";
}
bool TClassField::IsSearchLookup() const {
  return IsLookup() && fLookUp && fLookUp->GetType() == "search";
}
bool TClassField::IsMasterLookup() const {
  return IsLookup() && fLookUp && fLookUp->GetType() == "master";
}
bool TClassField::IsDataLink() const {
  return IsLookup() && fLookUp && fLookUp->GetDataClass() == "SYS$DATA";
}
// While the definition is missing, both this test and IsLookupNotByReference are false, so one is
// not the negation of the other. GetSupportConditionOperators treats that state as by reference.
bool TClassField::IsLookupByReference() const {
  return IsLookup() && fLookUp && fLookUp->GetByRef();
}
bool TClassField::IsLookupNotByReference() const {
  return IsLookup() && fLookUp && !fLookUp->GetByRef();
}

// Creates the definition on first use, with this field as its owner. Returns null for a field of
// another kind that has no definition, so callers must check the kind or the result. The
// definition stays owned by the field.
TClassFieldLookupDefinition* TClassField::GetLookUp() {
  if (!fLookUp && fKind == Kind::LookUp)
    fLookUp = std::make_unique<TClassFieldLookupDefinition>(this);
  return fLookUp.get();
}

// Works like GetLookUp, for the value list: null unless the kind is StaticLookUp or a definition
// already exists.
TClassFieldStaticLookupDefinition* TClassField::GetStaticLookUp() {
  if (!fStaticLookUp && fKind == Kind::StaticLookUp)
    fStaticLookUp = std::make_unique<TClassFieldStaticLookupDefinition>(this);
  return fStaticLookUp.get();
}

std::string TClassField::GetSource() const { return fSource.empty() ? GetDataClass() : fSource; }

// A real change of type drops the default value, which belonged to the old type. SetTypeName
// assigns the member directly and so keeps the default.
void TClassField::SetDataType(DataType type) {
  if (type == fDataType) return;
  fDataType = type;
  fDefaultValue.Clear();
  if (type == TDataClassField::dtNumeric) {
    // fDataType must be set before this call, since SetSize looks at it to decide whether the size
    // is kept.
    SetSize(18);
    fScale = 4;
  }
}

std::string TClassField::GetTypeName() const {
  if (fDataType == TDataClassField::dtSpec) return {};
  for (const TTypeWord& entry : kTypeWords)
    if (entry.type == fDataType) return std::string(entry.word);
  // Reached by a type that has no row in kTypeWords.
  RaiseAssertionFailed("Add Field type to TClassField.GetTypeName method");
}

void TClassField::SetTypeName(std::string word) {
  if (word.empty()) {
    fDataType = TDataClassField::dtSpec;
    return;
  }
  // "Boolean" and "Integer" are accepted on reading in addition to the table's "Bool" and "Int";
  // GetTypeName writes the table's words, so text read with the long forms is written back with
  // the short ones.
  if (SameText(word, "Boolean")) {
    fDataType = TDataClassField::dtBoolean;
    return;
  }
  if (SameText(word, "Integer")) {
    fDataType = TDataClassField::dtInteger;
    return;
  }
  for (const TTypeWord& entry : kTypeWords) {
    if (SameText(word, entry.word)) {
      fDataType = entry.type;
      return;
    }
  }
  // An unknown word raises and leaves the previous type in place.
  RaiseAssertionFailed("Add Field type to TClassField.SetTypeName method!");
}

std::int32_t TClassField::GetSize() const { return SizeReadsZero(fDataType) ? 0 : fSize; }

// The type must be set first: 50 is kept for a VarString but becomes 0 for a Date.
void TClassField::SetSize(std::int32_t size) {
  if (size == fSize) return;
  fSize = SizeIsStored(fDataType) ? size : 0;
}

std::string TClassField::GetVisibility() const {
  return TextOfFlags(fVisibility, kVisibilityWords);
}

void TClassField::SetVisibility(std::string text) {
  fVisibility = FlagsOfText<TDataClassField::VisibilityFlag>(text, kVisibilityWords);
}

std::string TClassField::GetAttributes() const {
  // Only the set with value alone becomes an empty text. The empty set is written as "[]", which
  // keeps the two apart when read back.
  if (fAttributes == TClassFieldAttributes{faValue}) return {};
  return TextOfFlags(fAttributes, kAttributeWords);
}

void TClassField::SetAttributes(std::string text) {
  fAttributes = text.empty() ? TClassFieldAttributes{faValue}
                             : FlagsOfText<TClassFieldAttribute>(text, kAttributeWords);
}

// A negative fLevel means that no level was fixed, and it is then counted through the parents. A
// field in a top-level list gives 0, and one in the lookup of such a field gives 1. Assign and
// Expand store a fixed level.
std::int32_t TClassField::GetLevel() const {
  if (fLevel >= 0) return fLevel;
  if (const TClassField* parent = GetParentField()) return parent->GetLevel() + 1;
  return 0;
}

// Empty when the field belongs to no list or to a collection of another type.
std::string TClassField::GetDataClass() const {
  const auto* list = dynamic_cast<const TClassFields*>(Collection());
  return list ? list->DataClass() : std::string();
}

// Climbs from the field to its list, to the lookup definition that owns the list, and to the field
// that owns the definition. A top-level list has no lookup definition as parent, so the result is
// null there.
TClassField* TClassField::GetParentField() const {
  const auto* list = dynamic_cast<const TClassFields*>(Collection());
  if (!list) return nullptr;
  const auto* lookUp = dynamic_cast<const TClassFieldLookupDefinition*>(list->Parent());
  return lookUp ? lookUp->OwnerField() : nullptr;
}

// Compares enum positions, so the answer depends on the declared order of the data types. A type
// inserted between dtInteger and dtVarString would gain formatting.
bool TClassField::SupportsFormatting() const {
  return fKind == Kind::Data && fDataType >= TDataClassField::dtInteger &&
         fDataType <= TDataClassField::dtVarString;
}

// ---------------------------------------------------------------------------
// TClassFields

void TClassFields::DeclareProperties(TPropertyTableBuilder<TClassFields>&) {}

TClassFields::TClassFields() : TZRCollection<TClassField>(nullptr) {}

// With countReference true, the lifetime follows __AddRef and __Release; with false, those calls
// have no effect and the owner deletes the list.
TClassFields::TClassFields(std::string dataClass, bool countReference)
    : TZRCollection<TClassField>(nullptr),
      fDataClass(std::move(dataClass)),
      fCountReference(countReference) {}

TClassFields::TClassFields(TObject* owner) : TZRCollection<TClassField>(owner) {}

TClassFields::~TClassFields() = default;

// Returns -1 without counting when the list is not reference counted, so interface references do
// not keep such a list alive.
std::int32_t TClassFields::__AddRef() noexcept {
  if (!fCountReference) return -1;
  return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::int32_t TClassFields::__Release() noexcept {
  if (!fCountReference) return -1;
  const std::int32_t count = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    // Marks the count before deleting. If code run by the destructor takes and drops a reference,
    // the count then falls back to the mark instead of 0, and the list is not deleted a second
    // time.
    fRefCount.fetch_or(kDestroying, std::memory_order_acq_rel);
    delete this;
  }
  return count;
}

std::int32_t TClassFields::RefCount() const {
  if (!fCountReference) return -1;
  // Masks the destruction mark, so a list being destroyed reports its plain number of references.
  return fRefCount.load(std::memory_order_relaxed) & ~kDestroying;
}

// Accepts both kinds of list: a counted one loses one reference and may live on for other holders,
// while an uncounted one is deleted at once. The caller's pointer is null before the release runs,
// so code called during destruction does not find the old list through it.
void TClassFields::ReleaseAndNil(TClassFields*& list) {
  TClassFields* old = std::exchange(list, nullptr);
  if (!old) return;
  if (old->fCountReference)
    old->__Release();
  else
    delete old;
}

// Deletes directly, so a counted list that still has references raises instead of leaving its
// holders with a dangling pointer. A counted list that was never referenced has a count of 0 and
// may be deleted here.
void TClassFields::Free(TClassFields* list) {
  if (!list) return;
  if (list->fCountReference && list->RefCount() > 0)
    RaiseAssertionFailed(
        "TClassFields with CountReference = True cannot be destroyed with Free/FreeAndNil. Please "
        "Call TClassFields.ReleaseAndNil()");
  delete list;
}

TClassField* TClassFields::Add(std::string_view name, std::string_view jsName,
                               std::string_view label, TClassField::Kind kind,
                               TClassField::DataType dataType, const Variant& defaultValue,
                               std::int32_t size, std::int32_t scale, bool must, bool unique,
                               std::int32_t position, TDataClassField::Visibility visibility,
                               std::string_view description, bool captionField,
                               std::string_view source, bool overridden) {
  TClassField* field = Add();
  // The values go straight into the members, because the setters would interfere: SetKind and
  // SetDataType reset other values, and SetSize drops sizes of types that do not store one.
  field->fName = name;
  field->fJsName = jsName;
  field->fLabel = label;
  field->fKind = kind;
  field->fDataType = dataType;
  field->fDefaultValue = defaultValue;
  field->fSize = size;
  field->fScale = scale;
  field->fMust = must;
  field->fUnique = unique;
  field->fVisibility = visibility;
  field->fDescription = description;
  field->fCaptionField = captionField;
  field->fSource = source;
  field->fOverridden = overridden;
  // The new field is already in the list and counted, so with three fields before it the valid
  // positions are 0 to 3. A position outside the range leaves it at the end.
  if (position >= 0 && position < Count()) field->SetIndex(position);
  return field;
}

TClassField* TClassFields::Add(const TClassField& field) {
  TClassField* added = Add();
  added->Assign(field);
  return added;
}

// The base class copies the items; the data class name is taken over only from another field list.
void TClassFields::Assign(const TPersistent& source) {
  TZRCollection<TClassField>::Assign(source);
  if (const auto* other = dynamic_cast<const TClassFields*>(&source))
    fDataClass = other->fDataClass;
}

// Removes the first field with that name, and does nothing when there is none.
void TClassFields::Delete(std::string_view name) {
  const std::int32_t index = IndexOfName(name);
  if (index >= 0) TCollection::Delete(index);
}

// Ignores case and returns the first match, or -1. ByName turns the -1 into null.
std::int32_t TClassFields::IndexOfName(std::string_view name) const {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (SameText(Get(i)->fName, name)) return i;
  return -1;
}

TClassField* TClassFields::ByName(std::string_view name) const {
  const std::int32_t i = IndexOfName(name);
  return i < 0 ? nullptr : Get(i);
}

// JavaScript names are case-sensitive, so this search compares exactly, unlike the searches by
// name and by full name.
std::int32_t TClassFields::IndexOfJsName(std::string_view jsName) const {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (Get(i)->fJsName == jsName) return i;
  return -1;
}

TClassField* TClassFields::ByJsName(std::string_view jsName) const {
  const std::int32_t i = IndexOfJsName(jsName);
  return i < 0 ? nullptr : Get(i);
}

std::int32_t TClassFields::IndexOfFullName(std::string_view fullName) const {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (SameText(Get(i)->FullName(), fullName)) return i;
  return -1;
}

TClassField* TClassFields::ByFullName(std::string_view fullName) const {
  const std::int32_t i = IndexOfFullName(fullName);
  return i < 0 ? nullptr : Get(i);
}

// Nothing here keeps the caption mark unique; if several fields carry it, the first in list order
// wins.
std::int32_t TClassFields::IndexOfCaptionField() const {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (Get(i)->fCaptionField) return i;
  return -1;
}

TClassField* TClassFields::CaptionField() const {
  const std::int32_t i = IndexOfCaptionField();
  return i < 0 ? nullptr : Get(i);
}

std::string TClassFields::CaptionFieldName() const {
  const TClassField* field = CaptionField();
  return field ? field->fName : std::string();
}

void TClassFields::CalcDefaultFieldAttributes() {
  for (TClassField* field : *this) field->CalcDefaultFieldAttributes();
}

void TClassFields::Verify() {
  for (TClassField* field : *this) field->Verify();
}

void TClassFields::LoadFromFile(const std::string& fileName) {
  LoadNamingFile(fileName, [&] { TZRCollectionBase::LoadFromFile(fileName, soXML); });
}

void TClassFields::SaveToFile(const std::string& fileName) {
  TZRCollectionBase::SaveToFile(fileName, soIgnoreDefaults | soIgnoreEmptyValues | soXML);
}

// The collection's "items" key appears as "fields" in the text of a field list; other names stay
// as they are.
std::string TClassFields::_MapProperty(std::string_view name, bool) {
  return name == "items" ? std::string("fields") : std::string(name);
}

// Appends to target without emptying it, so callers pass a new list to get just the fields of
// source. className is only checked for being present; the composed names come from the fields.
void TClassFields::NormalizeFields(std::string_view className, const TClassFields& source,
                                   TClassFields& target) {
  Assert(!className.empty(),
         "TClassDefinition.NormalizeFields() must be called with specified Data Class Name!");
  Expand(source, target, nullptr, 0);
}

// Writes a field and then, before the next one, the fields of its lookup, so parents come before
// their children. The composed copy is passed down as parent, so names grow with depth: a field C
// in the lookup of B, itself in the lookup of A, becomes "A_B_C" at level 2.
void TClassFields::Expand(const TClassFields& source, TClassFields& target, TClassField* parent,
                          std::int32_t level) {
  for (TClassField* field : source) {
    TClassField* normalized = target.Add();
    normalized->Assign(*field);
    // Assign has just copied the source's own level, so the level in this expansion must be set
    // afterwards.
    normalized->fLevel = level;
    if (parent && level > 0) {
      normalized->fSource = parent->GetSource();
      normalized->fName = parent->fName + "_" + field->fName;
      normalized->fLabel = parent->fLabel + "/" + field->fLabel;
      std::string jsName = field->fJsName;
      // The first letter is raised to join the names in camel case: "customer" and "name" give
      // "customerName". The empty test keeps the index valid. The path below uses the name
      // unchanged, after a dot.
      if (!jsName.empty()) jsName[0] = AsciiUpper(jsName[0]);
      normalized->fJsName = parent->fJsName + jsName;
      normalized->fJsPath = parent->GetJavaScriptPath() + "." + field->fJsName;
    }
    normalized->fIsReference = field->IsLookupByReference();
    // The lookups of system fields stay a single field, as do those whose definition was not made.
    // The source member is read directly, so expanding does not create definitions in the source.
    if (field->IsLookup() && !field->IsSystem() && field->fLookUp)
      Expand(field->fLookUp->Fields(), target, normalized, level + 1);
  }
}

// ---------------------------------------------------------------------------
// TClassFieldLookupDefinition

void TClassFieldLookupDefinition::DeclareProperties(
    TPropertyTableBuilder<TClassFieldLookupDefinition>& p) {
  using L = TClassFieldLookupDefinition;
  p.Property("dataClass", &L::GetDataClass, &L::SetDataClass);
  p.Property("type", &L::fType);
  // The default has to agree with the value set by Clear(), because writing with soIgnoreDefaults
  // leaves out a byRef of true.
  p.Property("byRef", &L::fByRef).Default(1);
  p.Property("keyField", &L::fKeyField);
  p.Property("fields", &L::fFields);
  p.Property("sortField", &L::fSortField);
  p.Property("sortOrder", &L::fSortOrder);
  p.Property("condition", &L::fCondition);
  p.Property("props", &L::fProps);
}

// The nested list gets this definition as its parent, which is the link GetParentField and
// GetLevel climb. Condition and properties exist from the start, so other methods use them without
// a null check.
TClassFieldLookupDefinition::TClassFieldLookupDefinition(TClassField* field)
    : TZRPersistent(field),
      fFields(std::make_unique<TClassFields>(this)),
      fCondition(New<TCondition>()),
      fProps(New<TNamedProperties>()) {}

TClassFieldLookupDefinition::~TClassFieldLookupDefinition() = default;

void TClassFieldLookupDefinition::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TClassFieldLookupDefinition*>(&source);
  if (!other || other == this) return;
  // Written directly, since SetDataClass would clear the key field, the condition and the nested
  // fields on a change of class.
  fDataClass = other->fDataClass;
  fDataClassObject = other->fDataClassObject;
  fType = other->fType;
  fByRef = other->fByRef;
  fFields->Assign(*other->fFields);
  fKeyField = other->fKeyField;
  fSortField = other->fSortField;
  fSortOrder = other->fSortOrder;
  fDefaultValueRecord = other->fDefaultValueRecord;
  fCondition->Assign(other->fCondition.get());
  fProps->Assign(other->fProps.get());
  // The cached list was built from the previous fields; dropping it makes NormalizedFields() build
  // a new one on its next call.
  fNormalizedFields.reset();
}

void TClassFieldLookupDefinition::Clear() {
  fDataClass.clear();
  fKeyField.clear();
  fType = "list";
  fFields->Clear();
  fByRef = true;
  fSortField.clear();
  fSortOrder = "asc";
  fProps->Clear();
}

// Key, sorting, condition, fields and properties refer to the old class, so a change of class
// discards them. While loading they are kept, as they come from the same text as the class name.
// Setting the same class again changes nothing.
void TClassFieldLookupDefinition::SetDataClass(std::string dataClass) {
  if (dataClass == fDataClass) return;
  if (!IsLoading()) {
    fKeyField.clear();
    fSortField.clear();
    fSortOrder = "asc";
    fCondition->Clear();
    fFields->Clear();
    fProps->Clear();
  }
  // Must come before the move below, which leaves dataClass without a dependable value.
  fFields->SetDataClass(dataClass);
  fDataClass = std::move(dataClass);
}

// Copies the content into the definition's own condition instead of keeping the caller's object;
// null empties it.
void TClassFieldLookupDefinition::SetCondition(ICondition* condition) {
  if (condition)
    fCondition->Assign(condition);
  else
    fCondition->Clear();
}

void TClassFieldLookupDefinition::SetAdditionalProps(INamedProperties* props) {
  fProps->Assign(props);
}

// Builds the flat list on first use and returns the same one afterwards. The data class must be
// set, because NormalizeFields asserts a non-empty name.
TClassFields& TClassFieldLookupDefinition::NormalizedFields() {
  if (!fNormalizedFields) {
    // Not reference counted, since the unique pointer deletes it. The list is filled before it is
    // stored, so an exception in between leaves the cache empty and the next call tries again.
    auto fields = std::make_unique<TClassFields>(fDataClass, false);
    TClassFields::NormalizeFields(fDataClass, *fFields, *fields);
    fNormalizedFields = std::move(fields);
  }
  return *fNormalizedFields;
}

// ---------------------------------------------------------------------------
// Value lists

void TClassFieldStaticLookupItem::DeclareProperties(
    TPropertyTableBuilder<TClassFieldStaticLookupItem>& p) {
  p.Property("value", &TClassFieldStaticLookupItem::fValue);
  p.Property("label", &TClassFieldStaticLookupItem::fLabel);
  p.Property("image", &TClassFieldStaticLookupItem::fImage);
}

void TClassFieldStaticLookupItem::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TClassFieldStaticLookupItem*>(&source);
  if (!other || other == this) return;
  SetValue(other->fValue);
  SetLabel(other->fLabel);
  SetImage(other->fImage);
}

// Climbs from the item to its collection, to the value-list definition and to the field. The
// result is null when a step is missing, for instance for an item outside a collection.
TClassField* TClassFieldStaticLookupItem::Parent() const {
  const auto* list = dynamic_cast<const TZRCollectionBase*>(Collection());
  if (!list) return nullptr;
  const auto* definition = dynamic_cast<const TClassFieldStaticLookupDefinition*>(list->Parent());
  return definition ? dynamic_cast<TClassField*>(definition->Parent()) : nullptr;
}

void TClassFieldStaticLookupDefinition::DeclareProperties(
    TPropertyTableBuilder<TClassFieldStaticLookupDefinition>& p) {
  p.Property("values", &TClassFieldStaticLookupDefinition::fValues);
  // A missing key stands for fixed, since a true value is left out when defaults are ignored.
  p.Property("fixed", &TClassFieldStaticLookupDefinition::fFixed).Default(1);
}

void TClassFieldStaticLookupDefinition::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TClassFieldStaticLookupDefinition*>(&source);
  if (!other || other == this) return;
  fValues.Assign(other->fValues);
  fFixed = other->fFixed;
}

// Returns the first item with an equal value, or null. The item stays owned by the list.
TClassFieldStaticLookupItem* TClassFieldStaticLookupDefinition::ByValue(
    const Variant& value) const {
  for (TClassFieldStaticLookupItem* item : fValues)
    if (item->GetValue() == value) return item;
  return nullptr;
}

// The default label serves both a value that is not listed and an item with an empty label. With 1
// labelled "Open" and 2 unlabelled, a default of "?" gives "Open" for 1 and "?" for 2 and 3.
std::string TClassFieldStaticLookupDefinition::ValueLabel(const Variant& value,
                                                          std::string_view defaultLabel) const {
  const TClassFieldStaticLookupItem* item = ByValue(value);
  if (!item || item->GetLabel().empty()) return std::string(defaultLabel);
  return item->GetLabel();
}

}  // namespace orv
