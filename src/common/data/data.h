#pragma once
// The result table: field names and records of one variant per field, all
// values in one array, record after record. The server sends query results,
// login data and other tabular replies as result-table streams attached to
// its replies.
//
// Stream forms (signature "4.0"/"TData" in binary and XML, none in JSON):
//   block "meta": "source" (always in binary, only when not empty
//                 elsewhere) and "fields" (an array of the names);
//   list "records": one item per record, holding in binary every value as
//                 "V0", "V1", ... and elsewhere the values that are neither
//                 null nor unassigned, named by their field.
// JSON: {"meta":{"source":"...","fields":["A","B"]},"records":[{"A":1},...]}
// with plain values.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/interfaces.h"
#include "common/data/types.h"
#include "common/v8_object.h"
#include "rtl/string_list.h"
#include "rtl/variant.h"

namespace orv {

// Caps on what a result-table stream can make the reader allocate. Set them
// at start-up, before other threads read tables.
struct TDataLoadLimits {
  // Values (records x fields) of one table.
  std::int64_t MaxValues = std::int64_t{1} << 27;
};
TDataLoadLimits& DataLoadLimits();

class TData : public Tv8Object, public IData {
 public:
  TData() = default;

  std::span<Variant> GetValues() override;
  Variant GetValue(std::int32_t ARecordIndex, std::int32_t AFieldIndex) override;
  void SetValue(std::int32_t ARecordIndex, std::int32_t AFieldIndex, const Variant& Value) override;
  Variant GetValueByName(std::int32_t ARecordIndex, std::string_view AFiledName) override;
  void SetValueByName(std::int32_t ARecordIndex, std::string_view AFiledName,
                      const Variant& Value) override;
  // Raises "Cannot set Data.RecordsCount while Data.Fields are not
  // initialized." when the count changes on a table without field names.
  // Values of records that remain are kept; new records are unassigned.
  void SetRecordsCount(std::int32_t count) override;
  std::int32_t GetFieldsCount() override { return static_cast<std::int32_t>(fFields.Count()); }
  TStringList& GetFields() override { return fFields; }
  std::int32_t GetRecordsCount() override { return fRecordsCount; }
  std::string GetSource() override { return fSource; }
  void SetSource(std::string source) override { fSource = std::move(source); }
  void SaveToStream(TStream& AStream, TDataSerializationFormat AFormat) override;
  // Reads from the stream's position. A stream with nothing left to read
  // leaves the table as it is (a reply without an attachment gives the
  // empty table it started with). JSON is read straight from its text,
  // without building the document first; a JSON text that raises an error
  // leaves the table as it was.
  void LoadFromStream(TStream& AStream, TDataSerializationFormat AFormat) override;
  // LoadFromStream through the serializer's element tree, as every format
  // can be read: for JSON the document is parsed whole first. It accepts and
  // refuses the same streams as LoadFromStream.
  void LoadFromDocument(TStream& AStream, TDataSerializationFormat AFormat);
  std::int32_t Find(std::int32_t AFieldIndex, const Variant& AValue) override;
  std::int32_t Find(std::string_view AFiledName, const Variant& AValue) override;
  // Raises when AData has fewer fields than this table.
  RefPtr<IData> Append(IData* AData) override;

  // The index of the first field of that name (letter case ignored), or -1.
  std::int32_t FieldIndex(std::string_view name) const;

  // Coerces a value to the variant type of a field's data type (texts, and
  // Booleans when APrefferString, to Unicode strings). Dates accept
  // milliseconds since 1970 and ISO 8601 texts (a text that is no date
  // becomes unassigned), byte arrays accept hexadecimal texts, Booleans
  // accept Boolean texts; anything else converts as variants do and raises
  // EConvertError when it cannot. Null and unassigned stay as they are.
  static void EnsureValueType(Variant& AValue, TDataClassField::DataType AFieldType,
                              bool APrefferString);

 private:
  class TLoader;
  class TJSONReader;

  // Resizes the values to FieldsCount x RecordsCount (field names may have
  // been added since the last resize).
  void Reshape();
  Variant FieldsVariant() const;
  // The field names a stream supplies: an array of names, or comma text.
  static void SetFieldsFrom(TStringList& fields, const Variant& value);
  // A stream's record count against the load limits (ESerializationError).
  static void CheckLoadCount(std::int32_t count, std::int32_t fields);
  // Records x fields must stay below 2^31.
  static void CheckRecordsCount(std::int32_t count, std::int32_t fields);

  TStringList fFields;
  std::int32_t fRecordsCount = 0;
  std::vector<Variant> fValues;
  std::string fSource;
};

}  // namespace orv
