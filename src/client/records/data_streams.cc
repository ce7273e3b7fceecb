// Record and record-list streams (signature "4.0"):
//
//   block "meta"      "fields": the layout's names ("," joined text for a
//                     record, an array for a list); in the script form also
//                     "jsfields" with the script names. Always in binary,
//                     else only when asked for.
//   block "record"    a record's values; JSON and script forms without meta
//                     write the values straight into the root instead.
//   list "records"    a list's records, items "r" holding the values.
//
// Values: binary writes every field as "V0", "V1", ... (Null and unassigned
// included) and is read by position through the meta field list; the text
// forms write the values that hold something, named by field (script names
// in the script form), of the fields that pass the attribute filter, and
// are read by name.
//
// A reader takes the field list from the meta element named "fields", and
// from the second element only when none has that name (the result-table
// form, whose meta block holds "source" first).
#include <memory>

#include "client/records/data.h"
#include "common/data/data.h"
#include "common/serializer.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"
#include "rtl/text.h"

namespace orv {

namespace {

using TElement = TSerializationContext::TElement;

constexpr std::string_view kNoMetadata =
    "Records.Load() metadata can not be empty. Initialize Fields or send Metadata.";

constexpr TSerializationOptions kWriteOptions5 = soPreferText | soIgnoreEmptyValues;
constexpr TSerializationOptions kWriteJSONOptions =
    soPreferText | soIgnoreEmptyValues | soPrettyJSON | soSimpleVariant;  // 325
constexpr TSerializationOptions kReadOptions7 =
    soPreferText | soIgnoreDefaults | soIgnoreEmptyValues;

bool IsJsonForm(TDataSerializationFormat format) { return format == dsfJson || format == dsfJS; }

std::unique_ptr<TSerializationContext> NewContext(TDataSerializationFormat format, bool writing) {
  TSerializationOptions options;
  if (IsJsonForm(format))
    options = writing ? kWriteJSONOptions : kReadOptions7;
  else
    options = (writing ? kWriteOptions5 : kReadOptions7) | (format == dsfXML ? soXML : soBinary);
  return TSerializationContext::Create(options);
}

}  // namespace

// Writes the values of records into blocks of one stream.
class TRecordValuesWriter {
 public:
  TRecordValuesWriter(const TClassFields& fields, TDataSerializationFormat format,
                      TClassFieldAttributes filter)
      : binary_(format == dsfBinary) {
    const std::int32_t count = fields.Count();
    for (std::int32_t i = 0; i < count; ++i) {
      const TClassField& field = *fields.Get(i);
      if (binary_) {
        written_.emplace_back(i, "V" + std::to_string(i));
        continue;
      }
      const TClassFieldAttributes attributes = field.GetAttributesFlags();
      const bool passes = !(attributes * filter).IsEmpty() ||
                          (attributes.IsEmpty() && filter.Contains(faSystem)) ||
                          SameText(field.GetName(), "ID");
      if (!passes) continue;
      const std::string& name = format == dsfJS ? field.GetJsName() : field.GetName();
      if (!name.empty()) written_.emplace_back(i, name);
    }
  }

  void Write(TSerializationContext& c, TElement block, const TRecord& record) const {
    for (const auto& [index, name] : written_) {
      if (index >= record.FieldCount()) continue;
      const Variant& value = record.GetValueByIndex(index);
      if (binary_ || !VarIsNullOrEmptyOrClear(value)) c.WriteVariant(block, name, value, saValue);
    }
  }

 private:
  bool binary_;
  std::vector<std::pair<std::int32_t, std::string>> written_;
};

// Reads the values of records from blocks of one stream.
class TRecordValuesReader {
 public:
  TRecordValuesReader(const TClassFields& fields, TDataSerializationFormat format,
                      const std::vector<std::string>& fieldList)
      : fields_(fields), format_(format) {
    if (format != dsfBinary) return;
    for (std::size_t p = 0; p < fieldList.size(); ++p) {
      map_.push_back(fields.IndexOfName(fieldList[p]));
      if (aclPosition_ < 0 && SameText(fieldList[p], "ACL"))
        aclPosition_ = static_cast<std::int32_t>(p);
    }
  }

  // The values of a block (null: the root) into the record; with no record
  // they are read and dropped.
  void Read(TSerializationContext& c, TElement block, TRecord* record) const {
    if (format_ == dsfBinary) {
      ReadByPosition(c, block, record);
      return;
    }
    TSerializationChildElementInfo info;
    for (std::int32_t i = 0; c.GetChildElementInfo(block, i, &info); ++i) {
      const std::int32_t field =
          format_ == dsfJS ? fields_.IndexOfJsName(info.Name) : fields_.IndexOfName(info.Name);
      if (field < 0 || record == nullptr || field >= record->FieldCount()) continue;
      Variant value;
      c.ReadVariant(block, i, value);
      Store(*record, field, value);
    }
  }

 private:
  void ReadByPosition(TSerializationContext& c, TElement block, TRecord* record) const {
    Variant value;
    for (std::int32_t p = 0; c.ReadVariant(block, p, value); ++p) {
      if (record == nullptr) continue;
      if (p == aclPosition_) {
        record->fAcl = TVarUtils::VariantToAnsiString(value);
      } else if (static_cast<std::size_t>(p) < map_.size() && map_[p] >= 0 &&
                 map_[p] < record->FieldCount()) {
        Store(*record, map_[p], value);
      }
      value.Clear();
    }
  }

  void Store(TRecord& record, std::int32_t field, Variant& value) const {
    TData::EnsureValueType(value, fields_.Get(field)->GetDataType(), false);
    record.fValues[field] = std::move(value);
  }

  const TClassFields& fields_;
  TDataSerializationFormat format_;
  std::vector<std::int32_t> map_;  // stream position -> own field index
  std::int32_t aclPosition_ = -1;
};

// The parts of a stream before the values that records and lists share.
class TRecordsStreamer {
 public:
  struct TMeta {
    std::string source;
    std::vector<std::string> fields;
  };

  // Reads the optional "meta" block and skips a following "Source" block;
  // returns the position of the next element of the root.
  static std::int32_t ReadHead(TSerializationContext& c, TDataSerializationFormat format,
                               bool listStream, TMeta& meta) {
    TSerializationSignature signature;
    c.GetSignature(signature);  // not checked
    std::int32_t position = 0;
    TSerializationChildElementInfo info;
    if (TElement child = c.GetChildElementInfo(nullptr, position, &info);
        child && info.Name == "meta") {
      if (TElement block = c.ReadBlockBegin(child)) {
        ReadMeta(c, block, listStream, meta);
        c.ReadBlockEnd(block);
        ++position;
      }
    }
    if (format == dsfBinary && meta.fields.empty()) throw Exception(std::string(kNoMetadata));
    if (TElement child = c.GetChildElementInfo(nullptr, position, &info);
        child && info.Name == "Source") {
      if (TElement block = c.ReadBlockBegin(child)) {
        c.ReadBlockEnd(block);
        ++position;
      }
    }
    return position;
  }

  static void WriteHead(TSerializationContext& c, const std::string& className,
                        const TClassFields& fields, TDataSerializationFormat format, bool meta,
                        bool namesAsArray) {
    c.SetSignature({std::string(kSerializationVersion), className});
    if (!meta && format != dsfBinary) return;
    TElement block = c.WriteBlockBegin(nullptr, "meta", 0, saClass);
    WriteNames(c, block, "fields", fields, namesAsArray,
               [](const TClassField& f) { return f.GetName(); });
    if (format == dsfJS)
      WriteNames(c, block, "jsfields", fields, namesAsArray,
                 [](const TClassField& f) { return f.GetJsName(); });
    c.WriteBlockEnd(block, "meta");
  }

 private:
  template <class NameOf>
  static void WriteNames(TSerializationContext& c, TElement block, std::string_view element,
                         const TClassFields& fields, bool asArray, NameOf nameOf) {
    const std::int32_t count = fields.Count();
    if (asArray) {
      Variant names = Variant::Array(varOleStr, 0, count - 1);
      for (std::int32_t i = 0; i < count; ++i)
        names.PutElement(i, Variant::OleStr(nameOf(*fields.Get(i))));
      c.WriteVariant(block, element, names, saValue);
      return;
    }
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) {
      if (i > 0) text += ',';
      text += nameOf(*fields.Get(i));
    }
    c.WriteUnicodeString(block, element, text, saValue);
  }

  // Element 0 is the source text, the field list is the element named
  // "fields" (else element 1). The binary format cannot tell a text from a
  // value, so each element is read as its writer wrote it: a record's meta
  // holds texts, a list's (and a result table's) a "source" text and values.
  static void ReadMeta(TSerializationContext& c, TElement block, bool listStream, TMeta& meta) {
    TSerializationChildElementInfo info;
    Variant first, second, named;
    bool haveNamed = false;
    for (std::int32_t i = 0; c.GetChildElementInfo(block, i, &info); ++i) {
      const bool isFields = info.Name == "fields";
      Variant value;
      if (!listStream || info.Name == "source") {
        std::string text;
        c.ReadUnicodeString(block, i, text);
        value = Variant(std::move(text));
      } else {
        c.ReadVariant(block, i, value);
      }
      if (i == 0) first = value;
      if (i == 1) second = value;
      if (isFields && !haveNamed) {
        named = value;
        haveNamed = true;
      }
    }
    meta.source = V2Str(first);
    const Variant list = (haveNamed ? named : second).Deref();
    if (list.IsArray()) {
      const std::int32_t low = list.ArrayLowBound(), count = list.ArrayCount();
      for (std::int32_t i = 0; i < count; ++i) meta.fields.push_back(V2Str(list.GetElement(low + i)));
    } else {
      meta.fields = SplitString(V2Str(list), ',');
    }
  }
};

// ---------------------------------------------------------------------------
// Record

void TRecord::SaveToStream(TStream& AStream, TDataSerializationFormat AFormat, bool AMeta,
                           TClassFieldAttributes AFilter) {
  const std::unique_ptr<TSerializationContext> context = NewContext(AFormat, true);
  TSerializationContext& c = *context;
  c.Prepare(&AStream, nullptr);
  TRecordsStreamer::WriteHead(c, ClassName(), *fFields, AFormat, AMeta, false);
  const bool inRoot = IsJsonForm(AFormat) && !AMeta;
  TElement block =
      inRoot ? nullptr : c.WriteBlockBegin(nullptr, "record", fFields->Count(), saCollection);
  TRecordValuesWriter(*fFields, AFormat, AFilter).Write(c, block, *this);
  if (!inRoot) c.WriteBlockEnd(block, "record");
  c.Write(AStream, nullptr);
}

void TRecord::LoadFromStream(TStream& AStream, TDataSerializationFormat AFormat) {
  Clear();
  InitDefaultValues();
  const std::unique_ptr<TSerializationContext> context = NewContext(AFormat, false);
  TSerializationContext& c = *context;
  c.Prepare(&AStream, nullptr);
  c.Read(AStream, nullptr);
  TRecordsStreamer::TMeta meta;
  const std::int32_t position = TRecordsStreamer::ReadHead(c, AFormat, false, meta);
  const TRecordValuesReader reader(*fFields, AFormat, meta.fields);
  // The values stand in the block "record" (always after a meta block), or
  // straight in the root.
  TSerializationChildElementInfo info;
  TElement child = c.GetChildElementInfo(nullptr, position, &info);
  if (child && (info.Name == "record" || !meta.fields.empty())) {
    if (TElement block = c.ReadBlockBegin(child)) {
      reader.Read(c, block, this);
      c.ReadBlockEnd(block);
    }
  } else if (AFormat != dsfBinary) {
    reader.Read(c, nullptr, this);
  }
  CalcFieldsSafe();
}

// ---------------------------------------------------------------------------
// List

void TRecords::SaveToStream(TStream& AStream, TDataSerializationFormat AFormat, bool AMeta,
                            TClassFieldAttributes AFilter) {
  // The hook decides first, so that the list announces the count it writes.
  std::vector<TRecord*> accepted;
  accepted.reserve(fList.size());
  for (const RefPtr<TRecord>& record : fList) {
    bool accept = true;
    OnSavingRecord(static_cast<std::int32_t>(accepted.size()), record.get(), accept);
    if (accept) accepted.push_back(record.get());
  }
  const std::unique_ptr<TSerializationContext> context = NewContext(AFormat, true);
  TSerializationContext& c = *context;
  c.Prepare(&AStream, nullptr);
  TRecordsStreamer::WriteHead(c, ClassName(), *fFields, AFormat, AMeta, true);
  const TRecordValuesWriter writer(*fFields, AFormat, AFilter);
  const auto count = static_cast<std::int32_t>(accepted.size());
  TElement list = c.WriteListBegin(nullptr, "records", count, saArray);
  for (std::int32_t i = 0; i < count; ++i) {
    TElement item = c.WriteListElementBegin(list, "r", i, saCollectionItem);
    writer.Write(c, item, *accepted[static_cast<std::size_t>(i)]);
    c.WriteListElementEnd(item);
  }
  c.WriteListEnd(list);
  c.Write(AStream, nullptr);
}

void TRecords::LoadFromStream(TStream& AStream, TDataSerializationFormat AFormat) {
  Clear();
  const std::unique_ptr<TSerializationContext> context = NewContext(AFormat, false);
  TSerializationContext& c = *context;
  c.Prepare(&AStream, nullptr);
  c.Read(AStream, nullptr);
  TRecordsStreamer::TMeta meta;
  TRecordsStreamer::ReadHead(c, AFormat, true, meta);
  const TRecordValuesReader reader(*fFields, AFormat, meta.fields);
  std::int32_t count = 0;
  if (TElement list = c.ReadListBegin(nullptr, "records", count)) {
    for (std::int32_t i = 0; i < count; ++i) {
      TElement item = c.ReadListElementBegin(list, i);
      if (!item) break;
      bool accept = true;
      OnLoadingRecord(meta.source, i, accept);
      RefPtr<TRecord> record;
      if (accept) {
        record = CreateRecord();
        record->InitDefaultValues();
      }
      reader.Read(c, item, record.get());
      c.ReadListElementEnd(list);
      if (!record) continue;
      record->fRecords = this;
      fList.push_back(record);
      record->CalcFieldsSafe();
      OnLoadedRecord(meta.source, i, record.get());
    }
    c.ReadListEnd(nullptr);
  }
  fDataFetched = true;
}

}  // namespace orv
