#pragma once
// Interfaces that the model's modules share.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/interfaced_object.h"
#include "common/data/types.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"
#include "rtl/variant.h"

namespace orv {

// A result table: field names and records of one variant per field. Field
// names are compared without regard to letter case.
class IData : public virtual IBaseInterface {
 public:
  // All values, record after record; empty when there are no records or no
  // fields.
  virtual std::span<Variant> GetValues() = 0;
  // Unassigned past the last record.
  virtual Variant GetValue(std::int32_t ARecordIndex, std::int32_t AFieldIndex) = 0;
  // A record index past the last record first extends the table to it.
  virtual void SetValue(std::int32_t ARecordIndex, std::int32_t AFieldIndex,
                        const Variant& Value) = 0;
  // The first field of that name; unassigned when there is none.
  virtual Variant GetValueByName(std::int32_t ARecordIndex, std::string_view AFiledName) = 0;
  // Every field of that name.
  virtual void SetValueByName(std::int32_t ARecordIndex, std::string_view AFiledName,
                              const Variant& Value) = 0;
  virtual void SetRecordsCount(std::int32_t count) = 0;
  virtual std::int32_t GetFieldsCount() = 0;
  // The field names, owned by the table and edited in place.
  virtual TStringList& GetFields() = 0;
  virtual std::int32_t GetRecordsCount() = 0;
  virtual std::string GetSource() = 0;
  virtual void SetSource(std::string source) = 0;
  virtual void SaveToStream(TStream& AStream, TDataSerializationFormat AFormat) = 0;
  virtual void LoadFromStream(TStream& AStream, TDataSerializationFormat AFormat) = 0;
  // The first record whose value in the field equals AValue, or -1.
  virtual std::int32_t Find(std::int32_t AFieldIndex, const Variant& AValue) = 0;
  virtual std::int32_t Find(std::string_view AFiledName, const Variant& AValue) = 0;
  // Appends the records of AData (columns matched by position) and returns
  // this table.
  virtual RefPtr<IData> Append(IData* AData) = 0;

 protected:
  ~IData() = default;
};

// A storage of data-class records on the server.
class IStorage : public virtual IBaseInterface {
 public:
  // The storage record's "NAME".
  virtual std::string GetName() = 0;
  // Its one-letter type: "W" working, "A" archive, "B" backup.
  virtual std::string GetType() = 0;

 protected:
  ~IStorage() = default;
};

}  // namespace orv
