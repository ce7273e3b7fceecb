/*
 * Keeps a table of variants as one flat row-major array, where the value of record r and field f
 * sits at r * fields + f, and saves and loads that table. The field names and the record count
 * define the shape; Reshape brings the array to that size, and code that indexes it directly
 * relies on this having happened. Saving writes a meta block and then the records through a
 * serialization context. Loading splits by format: JSON goes to a dedicated reader, while the
 * other supported formats go through a context and the loader, which needs the fields before it
 * can size and fill the records.
 */
#include "common/data/data.h"

#include <memory>

#include "common/data/data_json_reader.h"
#include "common/data/field_lookup.h"
#include "common/serializer.h"
#include "common/serializer_binary.h"
#include "common/serializer_json.h"
#include "common/variant_utils.h"
#include "rtl/date_time.h"
#include "rtl/exception.h"
#include "rtl/format.h"
#include "rtl/text.h"
#include "rtl/text_block.h"

namespace orv {

namespace {

using TElement = TSerializationContext::TElement;

constexpr std::string_view kFieldsNotInitialized =
    "Cannot set Data.RecordsCount while Data.Fields are not initialized.";

// The option sets of the stream forms: writing JSON adds plain values.
constexpr TSerializationOptions kTableOptions =
    soPreferText | soIgnoreDefaults | soIgnoreEmptyValues;                                 // 7
constexpr TSerializationOptions kTableJSONWriteOptions = kTableOptions | soSimpleVariant;  // 263

// The writing flag matters only in the default branch, which serves JSON. The callers refuse dsfJS
// before they get here.
TSerializationOptions ContextOptions(TDataSerializationFormat format, bool writing) {
  switch (format) {
    case dsfBinary:
      return kTableOptions | soBinary;
    case dsfXML:
      return kTableOptions | soXML;
    default:
      return writing ? kTableJSONWriteOptions : kTableOptions;
  }
}

// Never returns, so the loader can call it as the last step of a check without a return or else
// after it.
[[noreturn]] void Malformed(std::string_view what) {
  throw ESerializationError("Result table stream is malformed: " + std::string(what));
}

bool HasNoValue(const Variant& v) { return v.IsEmpty() || v.IsNull(); }

}  // namespace

// One instance serves the whole process and is handed out by reference, so a changed limit applies
// to every later CheckLoadCount.
TDataLoadLimits& DataLoadLimits() {
  static TDataLoadLimits limits;
  return limits;
}

// ---------------------------------------------------------------------------
// Values

void TData::Reshape() {
  // Both factors are widened before the multiplication, so the product is not formed in 32 bits.
  // With 3 fields and 4 records the array must hold 12 values.
  const std::size_t size =
      static_cast<std::size_t>(GetFieldsCount()) * static_cast<std::size_t>(fRecordsCount);
  // Values keep their flat position. A new record count therefore adds or drops rows at the end,
  // but a new field count regroups them: going from 2 to 3 fields, position 2 passes from record
  // 1, field 0 to record 0, field 2.
  if (fValues.size() != size) fValues.resize(size);
}

// The span points into the table's own array, so a later call that resizes the array invalidates
// it.
std::span<Variant> TData::GetValues() {
  if (fRecordsCount <= 0 || GetFieldsCount() <= 0) return {};
  Reshape();
  return fValues;
}

// An index outside the table gives an unassigned value, where SetValue raises for a negative
// record or a bad field.
Variant TData::GetValue(std::int32_t ARecordIndex, std::int32_t AFieldIndex) {
  const std::int32_t fields = GetFieldsCount();
  if (ARecordIndex < 0 || ARecordIndex >= fRecordsCount || AFieldIndex < 0 || AFieldIndex >= fields)
    return Variant();
  // Nothing is reshaped here, so after a change of the fields the array can still be shorter than
  // the shape says; the bounds test covers that. Record 2, field 1 of 3 fields is position 7.
  const std::size_t pos = static_cast<std::size_t>(ARecordIndex) * fields + AFieldIndex;
  return pos < fValues.size() ? fValues[pos] : Variant();
}

void TData::SetValue(std::int32_t ARecordIndex, std::int32_t AFieldIndex, const Variant& Value) {
  if (ARecordIndex < 0) throw EListError::IndexOutOfBounds(ARecordIndex);
  // Writing past the end grows the table. Setting record 5 of a table with 2 records gives 6
  // records, with 2 to 4 left unassigned.
  if (ARecordIndex >= fRecordsCount) SetRecordsCount(ARecordIndex + 1);
  const std::int32_t fields = GetFieldsCount();
  if (AFieldIndex < 0 || AFieldIndex >= fields) throw EListError::IndexOutOfBounds(AFieldIndex);
  // Needed even when the record count did not change, because the fields may have been altered
  // since the array was last sized.
  Reshape();
  fValues[static_cast<std::size_t>(ARecordIndex) * fields + AFieldIndex] = Value;
}

// With duplicate names the first field wins; -1 means that no field matches.
std::int32_t TData::FieldIndex(std::string_view name) const {
  const std::int32_t count = static_cast<std::int32_t>(fFields.Count());
  for (std::int32_t i = 0; i < count; ++i)
    if (TFieldLookup::SameName(fFields[i], name)) return i;
  return -1;
}

Variant TData::GetValueByName(std::int32_t ARecordIndex, std::string_view AFiledName) {
  const std::int32_t f = FieldIndex(AFiledName);
  return f < 0 ? Variant() : GetValue(ARecordIndex, f);
}

// Writes to every field whose name matches, so duplicates all receive the value. If none matches,
// nothing happens: the table does not grow and no index is checked.
void TData::SetValueByName(std::int32_t ARecordIndex, std::string_view AFiledName,
                           const Variant& Value) {
  for (std::int32_t f = 0, count = GetFieldsCount(); f < count; ++f)
    if (SameText(fFields[f], AFiledName)) SetValue(ARecordIndex, f, Value);
}

void TData::SetRecordsCount(std::int32_t count) {
  // Setting the current count again still reshapes, which picks up changed fields. It also lets a
  // table without fields be set to 0 records when it already has 0, since the check for fields
  // comes later.
  if (count == fRecordsCount) {
    Reshape();
    return;
  }
  if (fFields.IsEmpty()) throw Exception(std::string(kFieldsNotInitialized));
  if (count < 0) throw Exception(Format("Data.RecordsCount cannot be negative (%d).", {count}));
  // Runs before the count is stored, so a refused size leaves the table as it was.
  CheckRecordsCount(count, GetFieldsCount());
  fRecordsCount = count;
  Reshape();
}

// The product is taken in 64 bits: 1,000,000 records with 3,000 fields make 3,000,000,000 values,
// above 2,147,483,647, and are refused.
void TData::CheckRecordsCount(std::int32_t count, std::int32_t fields) {
  // Positions are 32-bit.
  if (static_cast<std::int64_t>(count) * fields > INT32_MAX)
    throw Exception(Format("Data.RecordsCount %d with %d fields is too large.", {count, fields}));
}

std::int32_t TData::Find(std::int32_t AFieldIndex, const Variant& AValue) {
  const std::int32_t fields = GetFieldsCount();
  if (AFieldIndex < 0 || AFieldIndex >= fields) return -1;
  // The scan indexes the array directly, so each cell of the current shape must exist first. The
  // first matching record is returned.
  Reshape();
  for (std::int32_t r = 0; r < fRecordsCount; ++r)
    if (TVarUtils::IsSame(fValues[static_cast<std::size_t>(r) * fields + AFieldIndex], AValue))
      return r;
  return -1;
}

std::int32_t TData::Find(std::string_view AFiledName, const Variant& AValue) {
  const std::int32_t f = FieldIndex(AFiledName);
  return f < 0 ? -1 : Find(f, AValue);
}

// Columns are matched by position, not by name. The source may have more fields than this table,
// and the surplus is ignored; fewer raise an exception before anything changes.
RefPtr<IData> TData::Append(IData* AData) {
  RefPtr<IData> self(this);
  if (!AData) return self;
  // Both counts are taken before the table grows, so appending a table to itself copies just the
  // original records.
  const std::int32_t start = fRecordsCount;
  const std::int32_t added = AData->GetRecordsCount();
  const std::int32_t fields = GetFieldsCount();
  if (added <= 0) return self;
  if (AData->GetFieldsCount() < fields)
    throw Exception(Format("Cannot append a table of %d fields to a table of %d fields.",
                           {AData->GetFieldsCount(), fields}));
  // The sum is checked in 64 bits because SetRecordsCount takes a 32-bit count.
  if (static_cast<std::int64_t>(start) + added > INT32_MAX)
    throw Exception(
        Format("Data.RecordsCount %d is too large.", {static_cast<std::int64_t>(start) + added}));
  SetRecordsCount(start + added);
  for (std::int32_t i = 0; i < added; ++i) {
    // The pointer is taken after the array has grown. It cannot be taken before SetRecordsCount,
    // which may move the values.
    Variant* row = &fValues[static_cast<std::size_t>(start + i) * fields];
    for (std::int32_t f = 0; f < fields; ++f) row[f] = AData->GetValue(i, f);
  }
  return self;
}

// ---------------------------------------------------------------------------
// Value types

void TData::EnsureValueType(Variant& AValue, TDataClassField::DataType AFieldType,
                            bool APrefferString) {
  // Unassigned and null values keep their state whatever the field type is.
  if (AValue.IsEmpty() || AValue.IsNull()) return;
  const TVarType target = TDataClassField::DataTypeToVarType(AFieldType, APrefferString);
  if (target == varEmpty) return;
  const TVarType type = AValue.VarType();
  // A number is read as a JavaScript date and a text as ISO 8601; text that does not parse leaves
  // the value unassigned. Values of other types stay unchanged, as this branch returns without
  // reaching ChangeType.
  if (target == varDate && type != varDate) {
    if (VarTypeIsNumeric(type)) {
      AValue = Variant(FromJSDate(AValue.ToDouble()));
    } else if (VarTypeIsStr(type)) {
      TDateTime date;
      if (TryISO8601ToDate(VarTextView(AValue), date))
        AValue = Variant(date);
      else
        AValue.Clear();
    }
    return;
  }
  // Text for a byte array field is decoded as hexadecimal digits rather than converted by
  // ChangeType.
  if (target == (varArray | varByte) && VarTypeIsStr(type)) {
    AValue = Variant::Bytes(HexToBytes(VarTextView(AValue)));
    return;
  }
  if (type == target) return;
  if (target == varBoolean && VarTypeIsStr(type)) {
    AValue = Variant(V2Bool(AValue, false));
    return;
  }
  AValue.ChangeType(target);
}

// ---------------------------------------------------------------------------
// Saving

Variant TData::FieldsVariant() const {
  const auto count = static_cast<std::int32_t>(fFields.Count());
  // The bounds are inclusive: 3 fields give 0 to 2, and no fields give 0 to -1.
  Variant names = Variant::Array(varOleStr, 0, count - 1);
  for (std::int32_t i = 0; i < count; ++i) names.PutElement(i, Variant::OleStr(fFields[i]));
  return names;
}

void TData::SaveToStream(TStream& AStream, TDataSerializationFormat AFormat) {
  if (AFormat == dsfJS) throw Exception("TData.Save(dsfJS) is not supported.");
  const bool binary = AFormat == dsfBinary;
  const std::unique_ptr<TSerializationContext> context =
      TSerializationContext::Create(ContextOptions(AFormat, true));
  TSerializationContext& c = *context;
  // The record loop below reads rows through a raw pointer, so the array must match the fields and
  // the record count.
  Reshape();

  c.Prepare(&AStream, this);
  c.SetSignature({std::string(kSerializationVersion), "TData"});
  TElement meta = c.WriteBlockBegin(nullptr, "meta", 0, saClass);
  // Binary writes the source even when it is empty; the other formats leave an empty one out.
  if (binary || !fSource.empty()) c.WriteUnicodeString(meta, "source", fSource, saValue);
  c.WriteVariant(meta, "fields", FieldsVariant(), saValue);
  c.WriteBlockEnd(meta, "meta");

  const std::int32_t fields = GetFieldsCount();
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(fields));
  for (std::int32_t f = 0; f < fields; ++f) {
    // Binary values are named V0, V1 and so on, and are read back by position. The field names
    // travel only in meta.
    if (binary) {
      names.emplace_back("V");
      names.back() += std::to_string(f);
    } else {
      names.push_back(fFields[f]);
    }
  }

  TElement list = c.WriteListBegin(nullptr, "records", fRecordsCount, saCollection);
  for (std::int32_t r = 0; r < fRecordsCount; ++r) {
    TElement record = c.WriteListElementBegin(list, "r", r, saCollectionItem);
    const Variant* row = fValues.data() + static_cast<std::size_t>(r) * fields;
    for (std::int32_t f = 0; f < fields; ++f) {
      // Binary must write empty cells too, since the loader expects exactly one value per field in
      // each record. The other formats drop unassigned and null cells alike, so their stream does
      // not tell the two apart.
      if (binary || !HasNoValue(row[f])) c.WriteVariant(record, names[f], row[f], saValue);
    }
    c.WriteListElementEnd(record);
  }
  c.WriteListEnd(list);
  c.Write(AStream, this);
}

// ---------------------------------------------------------------------------
// Loading

void TData::SetFieldsFrom(TStringList& fields, const Variant& value) {
  // Accepts the names either as an array variant or as one comma-separated text.
  fields.Clear();
  const Variant v = value.Deref();
  if (v.IsArray()) {
    // The array need not start at 0: with a low bound of 1 and 3 elements, elements 1 to 3 are
    // read.
    const std::int32_t low = v.ArrayLowBound(), count = v.ArrayCount();
    for (std::int32_t i = 0; i < count; ++i) fields.Add(V2Str(v.GetElement(low + i)));
  } else {
    fields.SetCommaText(V2Str(v));
  }
}

// This is the adjustable cap for loaded data, separate from the fixed 32-bit limit of
// CheckRecordsCount. A table of exactly MaxValues values still passes.
void TData::CheckLoadCount(std::int32_t count, std::int32_t fields) {
  const std::int64_t values = static_cast<std::int64_t>(fields) * count;
  if (values > DataLoadLimits().MaxValues)
    throw ESerializationError(
        Format("Result table of %d records with %d fields is larger than the limit of %d values",
               {count, static_cast<std::int64_t>(fields), DataLoadLimits().MaxValues}));
}

// Reads one stream into a table. The binary format is read strictly in
// order (it has no element tree to look things up in, and cannot skip what
// it does not know); the JSON and XML formats are looked up by name.
class TData::TLoader {
 public:
  TLoader(TData& data, TSerializationContext& context, TStream& stream, bool binary)
      : data_(data), c_(context), stream_(stream), binary_(binary) {}

  // The variable top is the index of the next top-level element and advances only past a block
  // that was really read. The records are thus expected at 0 without meta, at 1 after meta and at
  // 2 after meta and Source.
  void Run() {
    TSerializationSignature signature;
    c_.GetSignature(signature);  // any signature is accepted

    std::int32_t top = 0;
    TSerializationChildElementInfo info;
    if (TElement child = c_.GetChildElementInfo(nullptr, top, &info);
        child && info.Name == "meta") {
      if (TElement meta = c_.ReadBlockBegin(child)) {
        ReadMeta(meta);
        ++top;
      }
    }
    // A stream without meta can still be loaded if the caller has set the fields beforehand.
    if (data_.fFields.IsEmpty())
      throw Exception("Data.Fields can not be empty. Initialize Fields or send Metadata.");

    // An empty block "Source" may stand between the two.
    if (TElement child = c_.GetChildElementInfo(nullptr, top, &info);
        child && info.Name == "Source") {
      if (TElement block = c_.ReadBlockBegin(child)) {
        // The loader takes a true result from the end calls to mean that content is left over.
        // Only binary treats that as an error.
        if (c_.ReadBlockEnd(block) && binary_) Malformed("the block Source is not empty");
        ++top;
      }
    }
    ReadRecords(top);
  }

 private:
  void ReadMeta(TElement meta) {
    TSerializationChildElementInfo info;
    Variant fields;
    bool haveFields = false;
    // Cleared first, so that a meta block without a source does not keep the one from before.
    data_.fSource.clear();
    for (std::int32_t i = 0;; ++i) {
      TElement child = c_.GetChildElementInfo(meta, i, &info);
      if (!child) break;
      if (info.Name == "source") {
        if (!c_.ReadUnicodeString(meta, i, data_.fSource) && binary_)
          Malformed("the source is no text");
      } else if (info.Name == "fields") {
        if (!c_.ReadVariant(meta, i, fields) && binary_) Malformed("the fields are no value");
        haveFields = true;
      } else if (binary_) {
        Malformed("unknown element " + std::string(info.Name) + " in meta");
      }
    }
    if (c_.ReadBlockEnd(meta) && binary_) Malformed("meta does not end");
    // The fields are replaced only if meta carried them; otherwise those already in the table stay
    // in force.
    if (haveFields) SetFieldsFrom(data_.fFields, fields);
  }

  void ReadRecords(std::int32_t top) {
    TSerializationChildElementInfo info;
    if (binary_) {
      // Only the list "records" may follow; anything else ends the table.
      TElement child = c_.GetChildElementInfo(nullptr, top, &info);
      if (!child || info.Name != "records") return;
    }
    std::int32_t count = 0;
    TElement list = c_.ReadListBegin(nullptr, "records", count);
    if (!list) return;
    // Must come before SetRecordsCount, which allocates the values, so that an excessive count is
    // refused before it costs memory.
    CheckCount(count);
    data_.SetRecordsCount(count);
    const std::int32_t fields = data_.GetFieldsCount();
    TFieldLookup lookup(data_.fFields);
    // The pointer stays valid through the loop because nothing in it resizes the array.
    Variant* values = data_.fValues.data();
    for (std::int32_t r = 0; r < count; ++r) {
      TElement record = c_.ReadListElementBegin(list, r);
      Variant* row = values + static_cast<std::size_t>(r) * fields;
      if (binary_) {
        if (!record) Malformed("record " + std::to_string(r) + " is missing");
        for (std::int32_t f = 0; f < fields; ++f)
          if (!c_.ReadVariant(record, f, row[f]))
            Malformed("record " + std::to_string(r) + " has too few values");
        // Asked after all fields of the record have been read, so anything still there is a
        // surplus value.
        if (c_.ReadListElementEnd(list))
          Malformed("record " + std::to_string(r) + " has too many values");
      } else if (record) {
        // Here values may come in any order or be absent; a cell that is not named is not touched.
        ReadNamedValues(record, row, lookup);
        c_.ReadListElementEnd(list);
      }
    }
    if (c_.ReadListEnd(nullptr) && binary_) Malformed("the records do not end");
  }

  // Values named by their field; names that are no field are skipped.
  void ReadNamedValues(TElement record, Variant* row, TFieldLookup& lookup) {
    TSerializationChildElementInfo info;
    lookup.NextRecord();
    for (std::int32_t i = 0;; ++i) {
      if (!c_.GetChildElementInfo(record, i, &info)) break;
      const std::int32_t f = lookup.Field(info.Name);
      if (f >= 0) c_.ReadVariant(record, i, row[f]);
    }
  }

  // The count comes from the peer: it must fit the caps and, in binary,
  // the bytes that are left (every record takes at least 8 bytes and every
  // value 9).
  void CheckCount(std::int32_t count) {
    if (count < 0) Malformed("negative record count");
    const std::int64_t fields = data_.GetFieldsCount();
    CheckLoadCount(count, static_cast<std::int32_t>(fields));
    if (binary_) {
      const std::int64_t left = stream_.Size() - stream_.Position();
      // With 3 fields a record takes at least 8 + 27 = 35 bytes, so 1,000 announced records need
      // 35,000 bytes left in the stream; with fewer the load fails before any record is read.
      if (static_cast<std::int64_t>(count) * (8 + 9 * fields) > left)
        Malformed(Format("%d records announced in %d bytes", {count, left}));
    }
  }

  TData& data_;
  TSerializationContext& c_;
  TStream& stream_;
  bool binary_;
};

void TData::LoadFromStream(TStream& AStream, TDataSerializationFormat AFormat) {
  if (AFormat != dsfJson) {
    LoadFromDocument(AStream, AFormat);
    return;
  }
  const std::int64_t size = AStream.Size();
  const std::int64_t position = AStream.Position();
  // A stream with nothing left leaves the table unchanged and raises no error.
  if (position >= size) return;
  const std::size_t left = static_cast<std::size_t>(size - position);
  // Checked before the text is copied or parsed. For a memory stream it measures the rest after
  // the position, though the text may be read from the start.
  if (left > JSONParseLimits().MaxTextSize)
    throw EJSONError("JSON text of " + std::to_string(left) +
                     " bytes is larger than the limit of " +
                     std::to_string(JSONParseLimits().MaxTextSize) + " bytes");
  // The texts the serializer's JSON format reads: an in-memory stream whole,
  // from its start (unless the bare array of a list stands at the position),
  // any other stream from its position; a bare array is a list's items.
  const bool simpleList = TSerializationContext::IsSimpleListObject(this);
  TJSONReader reader(*this);
  if (auto* memory = dynamic_cast<TMemoryStream*>(&AStream)) {
    // The text is parsed in place, without a copy, so the stream's memory must stay unchanged
    // until Load returns.
    const char* data = reinterpret_cast<const char*>(memory->Memory());
    if (data[position] == '[' && simpleList)
      reader.Load(std::string_view(data + position, left), true);
    else
      reader.Load(std::string_view(data, static_cast<std::size_t>(size)), simpleList);
    return;
  }
  std::string text(left, '\0');
  // A read may deliver fewer bytes than asked for; the text is cut to what arrived, so no padding
  // zeros reach the parser.
  text.resize(static_cast<std::size_t>(AStream.Read(text.data(), size - position)));
  reader.Load(text, simpleList || (!text.empty() && text.front() == '['));
}

void TData::LoadFromDocument(TStream& AStream, TDataSerializationFormat AFormat) {
  if (AFormat == dsfJS) throw Exception("TData.Load(dsfJS) is not supported.");
  if (AStream.Position() >= AStream.Size()) return;
  const std::unique_ptr<TSerializationContext> context =
      TSerializationContext::Create(ContextOptions(AFormat, false));
  // The binary reader keeps the table's texts in one block.
  TTextBlock texts;
  // Only the binary context takes a text block; for XML the cast gives null and the step is
  // skipped.
  if (auto* binary = dynamic_cast<TBINSerializationContext*>(context.get()))
    binary->SetTextBlock(&texts);
  // The context must be prepared and have read the stream before the loader asks it for elements.
  context->Prepare(&AStream, this);
  context->Read(AStream, this);
  TLoader(*this, *context, AStream, AFormat == dsfBinary).Run();
  context->Clear();
}

}  // namespace orv
