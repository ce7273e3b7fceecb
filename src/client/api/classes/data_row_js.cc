/*
 * Gives a script one row of a result table as a table reference and a row index, copying no
 * values, so reads and writes go straight to the table.
 */
#include "client/api/classes/data_row_js.h"

#include "rtl/string_list.h"

namespace orv {

// The row count is asked for on each read, so an index that no longer fits the table yields an
// empty Variant.
Variant TDataRowJS::Get(std::int32_t AFieldIndex) const {
  if (!fData || fRecordIndex < 0 || fRecordIndex >= fData->GetRecordsCount()) return Variant();
  return fData->GetValue(fRecordIndex, AFieldIndex);
}

void TDataRowJS::Set(std::int32_t AFieldIndex, const Variant& AValue) {
  if (fData) fData->SetValue(fRecordIndex, AFieldIndex, AValue);
}

Variant TDataRowJS::GetByName(std::string_view AName) const {
  if (!fData || fRecordIndex < 0 || fRecordIndex >= fData->GetRecordsCount()) return Variant();
  return fData->GetValueByName(fRecordIndex, AName);
}

void TDataRowJS::SetByName(std::string_view AName, const Variant& AValue) {
  if (fData) fData->SetValueByName(fRecordIndex, AName, AValue);
}

std::vector<std::string> TDataRowJS::Names() const {
  std::vector<std::string> names;
  if (!fData) return names;
  TStringList& fields = fData->GetFields();
  for (std::size_t i = 0; i < fields.Count(); ++i) names.push_back(fields[i]);
  return names;
}

// The new row takes its own counted reference from the plain one, so AData must already be owned
// by reference counting.
RefPtr<TDataRowJS> TDataRowJS::RowOf(TData& AData, std::int32_t AIndex) {
  if (AIndex < 0 || AIndex >= AData.GetRecordsCount()) return {};
  return New<TDataRowJS>(RefPtr<TData>(&AData), AIndex);
}

}  // namespace orv
