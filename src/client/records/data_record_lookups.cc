// TDataRecord: lookup fields (the relation of a field, its candidate
// records, the record it points to, the label of a static lookup value) and
// moving values between a record and attribute lists, another record or a
// filter condition.
#include <cmath>
#include <vector>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/lookup_relations.h"
#include "common/data/class_fields.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

// Reads and writes the lookup fields of a record and moves values in bulk from and to attribute
// lists, other records and filter conditions. The relation objects behind the lookups are created
// on first use, and the overloads by name turn the name into an index and share the code of those
// by index. Setting a lookup writes the key, then the child columns that lie right behind it, and
// only then hands over the record and announces the changes. ResetLookupRecords goes the other way
// and drops a kept record whose key no longer equals the field's value.
TDataRecordLookupRelations* TDataRecord::LookupInfos() {
  if (!fLookupInfos) fLookupInfos = New<TDataRecordLookupRelations>(this);
  return fLookupInfos.get();
}

// An index out of range gives null instead of an error, which also covers the -1 that the overload
// by name passes on for an unknown field. Callers must test the result.
TDataRecordLookupRelation* TDataRecord::GetLookupInfo(std::int32_t AFieldIndex) {
  if (AFieldIndex < 0 || AFieldIndex >= FieldCount()) return nullptr;
  return LookupInfos()->Get(fFields->Get(AFieldIndex));
}

TDataRecordLookupRelation* TDataRecord::GetLookupInfo(std::string_view AFieldName) {
  return GetLookupInfo(IndexOfField(AFieldName));
}

// Unlike GetLookupValue, a missing relation is an error here and not a null result.
TDataRecords* TDataRecord::GetLookupData(std::int32_t AFieldIndex) {
  TDataRecordLookupRelation* relation = GetLookupInfo(AFieldIndex);
  Assert(relation != nullptr, Format("Field with index %d on data class %s is not lookup.",
                                     {AFieldIndex, fDataClass->GetName()}));
  TDataRecords* records = relation->LookupRecords();
  // The list is opened on access unless the options turn that off; the caller then gets it in
  // whatever state it is and has to open it. A relation without a list gives null.
  if (records && !Options()->DisableAutoOpenLookupRecords) records->Open();
  return records;
}

TDataRecords* TDataRecord::GetLookupData(std::string_view AFieldName) {
  return GetLookupData(CheckedIndex(AFieldName));
}

TDataRecord* TDataRecord::GetLookupValue(std::int32_t AFieldIndex) {
  TDataRecordLookupRelation* relation = GetLookupInfo(AFieldIndex);
  return relation ? relation->GetLookupRecord() : nullptr;
}

TDataRecord* TDataRecord::GetLookupValue(std::string_view AFieldName) {
  return GetLookupValue(CheckedIndex(AFieldName));
}

// A null record clears the lookup, since every value read from it below is Null. A field without a
// relation is left alone silently.
void TDataRecord::SetLookupValue(std::int32_t AFieldIndex, TDataRecord* ALookupRecord) {
  TDataRecordLookupRelation* relation = GetLookupInfo(AFieldIndex);
  if (!relation) return;
  TClassField* field = relation->LookupField();
  TClassFieldLookupDefinition* lookup = field->LookUpDefinition();
  const std::string given = ALookupRecord && ALookupRecord->DataClass()
                                ? ALookupRecord->DataClass()->GetName()
                                : std::string();
  // Class names are compared without regard to case, and a record of another class is refused
  // before any value has been written.
  if (ALookupRecord && !SameText(given, lookup->GetDataClass()))
    throw EClientError(given, "DataRecord.LookupValue", -1, TErrorSeverity::esError,
                       Format("Cannot set lookup %s (%s) value of data class %s where %s is "
                              "expected!",
                              {field->GetName(), field->GetLabel(), given,
                               lookup->GetDataClass()}));
  // A column the lookup record does not have is written as Null, just as for a null record, so a
  // child never keeps the text of the previous choice.
  auto valueOf = [ALookupRecord](const std::string& AName) {
    const std::int32_t index = ALookupRecord ? ALookupRecord->IndexOfField(AName) : -1;
    return index < 0 ? Variant::Null() : ALookupRecord->GetValueByIndex(index);
  };
  // The key and the children are written with the before-change
  // notification only; the after-change notifications follow once every
  // value is in.
  std::vector<std::int32_t> changed;
  // Only values reported as changed are remembered; the others get no after-change notification.
  if (SetValueByIndex(AFieldIndex, valueOf(lookup->GetKeyField()), true, false, true, false))
    changed.push_back(AFieldIndex);
  if (!field->IsSystem()) {
    TClassFields& children = lookup->NormalizedFields();
    const bool track = !lookup->GetByRef();
    for (std::int32_t i = 0; i < children.Count(); ++i) {
      // Children are found by position, not by name: with the key at index 4 and three children,
      // they are written to 5, 6 and 7. Field order must therefore keep them directly behind their
      // key. A record that ends earlier stops the loop.
      const std::int32_t position = AFieldIndex + 1 + i;
      if (position >= FieldCount()) break;
      if (SetValueByIndex(position, valueOf(children.Get(i)->GetName()), track, false, true,
                          false))
        changed.push_back(position);
    }
  }
  // Done after the key is written, so that the record and the field's value agree by the test
  // ResetLookupRecords makes. It also happens when no value changed, as the caller may pass
  // another instance with the same key.
  relation->SetLookupRecord(ALookupRecord);
  if (changed.empty()) return;
  // Runs once for all written values and before the first notification.
  CalcFieldsSafe();
  for (std::int32_t index : changed) AfterDataChange(index, NameOfField(index));
}

void TDataRecord::SetLookupValue(std::string_view AFieldName, TDataRecord* ALookupRecord) {
  SetLookupValue(CheckedIndex(AFieldName), ALookupRecord);
}

// Sets the current lookup record once more, so that the child columns take over the values it has
// now.
void TDataRecord::RefreshLookupDetails(std::string_view AFieldName) {
  const std::int32_t index = CheckedIndex(AFieldName);
  SetLookupValue(index, GetLookupValue(index));
}

std::string TDataRecord::GetStaticLookupText(std::int32_t AFieldIndex) {
  if (AFieldIndex < 0 || AFieldIndex >= FieldCount()) return {};
  TClassField* field = fFields->Get(AFieldIndex);
  TClassFieldStaticLookupDefinition* lookup = field->StaticLookUpDefinition();
  if (!field->IsStaticLookup() || !lookup) return {};
  const Variant& value = GetValueByIndex(AFieldIndex);
  // The first item with the same value wins; a value that matches no item gives an empty text.
  for (std::int32_t i = 0; i < lookup->Values().Count(); ++i) {
    const TClassFieldStaticLookupItem* item = lookup->Values().Get(i);
    if (TVarUtils::IsSame(item->GetValue(), value)) return item->GetLabel();
  }
  return {};
}

std::string TDataRecord::GetStaticLookupText(std::string_view AFieldName) {
  return GetStaticLookupText(CheckedIndex(AFieldName));
}

// ---------------------------------------------------------------------------
// Attribute transfer

bool TDataRecord::CopiesValueField(std::int32_t AIndex, bool ACopyExact) const {
  TClassField* field = fFields->Get(AIndex);
  return ACopyExact || (field->IsValue() && !field->IsAutoGenerated());
}

// Attributes are matched by name. Names the record does not know are skipped, fields missing from
// the list keep their values, and of two attributes with one name the later wins.
void TDataRecord::InitializeAttributes(IAttributes* AAttributes, bool ACopyExact) {
  if (!AAttributes) return;
  for (std::int32_t i = 0; i < AAttributes->Count(); ++i) {
    RefPtr<IAttribute> attribute = AAttributes->Get(i);
    const std::int32_t index = IndexOfField(attribute->GetName());
    if (index >= 0 && (fFields->Get(index)->IsLookupChild() || CopiesValueField(index, ACopyExact)))
      SetValueByIndex(index, attribute->GetValue());
  }
}

// Matching by name lets the two records differ in their fields and field order: i counts the
// source's fields, index is the place in this record.
void TDataRecord::InitializeAttributes(TDataRecord& ASource, bool ACopyExact) {
  for (std::int32_t i = 0; i < ASource.FieldCount(); ++i) {
    const std::int32_t index = IndexOfField(ASource.NameOfField(i));
    if (index >= 0 && (fFields->Get(index)->IsLookupChild() || CopiesValueField(index, ACopyExact)))
      SetValueByIndex(index, ASource.GetValueByIndex(i));
  }
}

// The list is emptied first, so nothing of its former content survives. Lookup children get no
// exception here, unlike in InitializeAttributes: they must pass CopiesValueField like other
// fields.
void TDataRecord::CopyAttributes(IAttributes* AAttributes, bool ACopyExact) {
  if (!AAttributes) return;
  AAttributes->Clear();
  for (std::int32_t i = 0; i < FieldCount(); ++i)
    if (CopiesValueField(i, ACopyExact)) AAttributes->Add(NameOfField(i), GetValueByIndex(i));
}

void TDataRecord::InitializeAttributesFromCondition(ICondition* ACondition,
                                                    TConditionOperators AConditionOperators) {
  // One of the four supported operators in the set is enough. Others may be present too, but their
  // items produce no value below. The check comes before the null test, so a wrong call is
  // reported even without a condition.
  if (!AConditionOperators.Contains(coEqual) && !AConditionOperators.Contains(coYesterday) &&
      !AConditionOperators.Contains(coToday) && !AConditionOperators.Contains(coTomorrow))
    throw Exception(
        "InitializeAttributesFromCondition mo\xC5\xBE"
        "ete pozvati samo sa relacijama: =, Ju\xC4\x8D"
        "e, Danas i Sutra");
  if (!ACondition) return;
  // Cuts off the time of day: 45000.75 becomes 45000, which makes yesterday 44999 and tomorrow
  // 45001. The day is that of UTC, not of the local clock.
  const double today = std::floor(NowUTC().fValue);
  for (std::int32_t i = 0; i < ACondition->Count(); ++i) {
    RefPtr<IConditionItem> item = ACondition->Get(i);
    // Nested lists are not entered; only items directly in this condition give values.
    if (item->IsItemList()) continue;
    const std::int32_t index = IndexOfField(item->GetFieldName());
    if (index < 0) continue;
    const TConditionOperator op = item->GetOperator();
    if (!AConditionOperators.Contains(op)) continue;
    Variant value = Variant::Null();
    if (op == coEqual)
      value = item->Value();
    else if (op == coYesterday)
      value = Variant(today - 1);  // a plain day number, as lists have always stored it
    else if (op == coToday)
      value = Variant(TDateTime(today));
    else if (op == coTomorrow)
      value = Variant(today + 1);
    // An item without a usable value leaves the field as it is instead of clearing it.
    if (VarIsNullOrEmptyOrClear(value)) continue;
    SetValueByIndex(index, value);
    // Setting the key alone does not fill the child columns, so the record found for it is set as
    // well. Without one the call must be skipped, as a null record would clear the key just
    // written.
    if (fFields->Get(index)->IsLookup())
      if (TDataRecord* current = GetLookupValue(index)) SetLookupValue(index, current);
  }
}

// ---------------------------------------------------------------------------
// A kept lookup record follows the field's value

void TDataRecord::ResetLookupRecords(std::int32_t AFieldIdx) {
  // Tests the field and not LookupInfos(), which would create the relations only to find nothing
  // kept.
  if (!fLookupInfos) return;
  auto reset = [this](TDataRecordLookupRelation& relation) {
    if (!relation.LookupRecordKept()) return;
    TClassField* field = relation.LookupField();
    const std::int32_t index = IndexOfField(field->GetName());
    TDataRecord* kept = relation.GetLookupRecord();
    const std::int32_t key = kept->IndexOfField(field->LookUpDefinition()->GetKeyField());
    // The kept record also goes when either column cannot be found, since the match can then no
    // longer be checked.
    if (index < 0 || key < 0 ||
        !TVarUtils::IsSame(kept->GetValueByIndex(key), GetValueByIndex(index)))
      relation.SetLookupRecord(nullptr);
  };
  // Index -1 stands for every field (a whole record copied in).
  if (AFieldIdx < 0) {
    fLookupInfos->ForEach(reset);
    return;
  }
  if (AFieldIdx >= FieldCount() || !fFields->Get(AFieldIdx)->IsLookup()) return;
  if (TDataRecordLookupRelation* relation = fLookupInfos->Get(fFields->Get(AFieldIdx)))
    reset(*relation);
}

}  // namespace orv
