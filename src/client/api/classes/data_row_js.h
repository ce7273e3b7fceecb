#pragma once
// The native class of the script class __record_row, a row of a result
// table (data classes, class fields, records and record fields:
// data_class_js.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "client/api/classes/rights_js.h"
#include "common/data/data.h"
#include "common/v8_object.h"

namespace orv {

// One row of a result table. The row holds a counted reference on its
// table, so that a row a script keeps stays readable after the table went.
// Reads outside the table give undefined; writes follow the table's rules.
class TDataRowJS : public Tv8Object {
 public:
  TDataRowJS() = default;
  TDataRowJS(RefPtr<TData> AData, std::int32_t ARecordIndex)
      : fData(std::move(AData)), fRecordIndex(ARecordIndex) {}

  TData* Data() const { return fData.get(); }
  std::int32_t RecordIndex() const { return fRecordIndex; }
  std::int32_t Length() const { return fData ? fData->GetFieldsCount() : 0; }

  Variant Get(std::int32_t AFieldIndex) const;
  void Set(std::int32_t AFieldIndex, const Variant& AValue);
  Variant GetByName(std::string_view AName) const;
  // An unknown name writes nothing.
  void SetByName(std::string_view AName, const Variant& AValue);
  // The table's field names, for enumeration.
  std::vector<std::string> Names() const;

  // The row at the index of the table; none outside 0 to the row count - 1.
  static RefPtr<TDataRowJS> RowOf(TData& AData, std::int32_t AIndex);

 private:
  RefPtr<TData> fData;
  std::int32_t fRecordIndex = 0;
};

}  // namespace orv
