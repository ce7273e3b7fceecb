/*
 * Keeps index definitions as a collection: an item carries a name, a field list and a unique flag,
 * and the list stamps its own table name on the items it creates. Setting the table name later
 * passes it on to the items already there. Lookup and deletion by name share one search. Checking
 * is a separate step: neither adding nor assigning calls Verify.
 */
#include "common/data/class_indices.h"

#include "rtl/exception.h"
#include "rtl/text.h"

namespace orv {

void TClassIndex::DeclareProperties(TPropertyTableBuilder<TClassIndex>& p) {
  p.Property("name", &TClassIndex::fName);
  p.Property("fieldsText", &TClassIndex::GetFieldsText, &TClassIndex::SetFieldsText);
  p.Property("unique", &TClassIndex::fUnique);
}

TClassIndex::TClassIndex(TCollection* collection) : TZRCollectionItem(collection) {}

void TClassIndex::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TClassIndex*>(&source);
  if (!other || other == this) return;
  fName = other->fName;
  fUnique = other->fUnique;
  SetFields(other->fFields);
}

void TClassIndex::SetFieldsText(std::string text) { fFields.SetCommaText(text); }

void TClassIndex::SetFields(const TStringList& fields) {
  // Clearing first would empty the source when a caller passes this index's own list.
  if (&fields == &fFields) return;
  fFields.Clear();
  for (std::size_t i = 0; i < fields.Count(); ++i) fFields.Add(fields[i]);
}

void TClassIndex::Verify() {
  if (fName.empty()) throw Exception("Index must have name!");
  if (fFields.Count() == 0) throw Exception("Index must be created on at least one field!");
}

TClassIndex* TClassIndices::Add() {
  TClassIndex* index = TZRCollection<TClassIndex>::Add();
  index->SetTableName(fTableName);
  return index;
}

void TClassIndices::Delete(std::string_view name) {
  // An unknown name is ignored; with duplicate names one call removes just the first match.
  if (TClassIndex* index = GetByName(name)) TCollection::Delete(index->Index());
}

TClassIndex* TClassIndices::GetByName(std::string_view name) const {
  for (TClassIndex* index : *this)
    if (SameText(index->GetName(), name)) return index;
  return nullptr;
}

void TClassIndices::SetTableName(std::string tableName) {
  fTableName = std::move(tableName);
  for (TClassIndex* index : *this) index->SetTableName(fTableName);
}

void TClassIndices::Assign(const TPersistent& source) {
  TZRCollection<TClassIndex>::Assign(source);
  // A source of another type leaves the table name as it was.
  if (const auto* other = dynamic_cast<const TClassIndices*>(&source))
    fTableName = other->fTableName;
}

void TClassIndices::Verify() {
  for (TClassIndex* index : *this) index->Verify();
}

}  // namespace orv
