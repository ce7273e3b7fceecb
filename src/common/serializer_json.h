#pragma once
// The JSON format of the serializer. Blocks and list items are JSON objects,
// lists are arrays, values are members; the whole document is built in
// memory and written in one piece, and reading parses the whole text first
// and then hands out members by position. Element handles are the document's
// values (TJSONValue*); a null handle is the root object.
#include "common/json.h"
#include "common/serializer.h"

namespace orv {

// A JSON number as a variant: integers as signed 64-bit (unsigned 64-bit or
// double beyond that range); numbers with a fraction or exponent as doubles,
// or as integers when their value is whole and fits. Raises EConvertError for
// digits no conversion takes.
Variant JSONNumberVariant(std::string_view digits);

class TJSONSerializationContext : public TSerializationContext {
 public:
  explicit TJSONSerializationContext(TSerializationOptions options);

  TSerializationOptions SupportedOptions() const override {
    return soPreferText | soIgnoreDefaults | soIgnoreEmptyValues;
  }

  // The document between Prepare and Clear, and the caps on the text Read
  // accepts (the process-wide JSONParseLimits unless set).
  TJSONDocument& Document() { return doc_; }
  void SetParseLimits(const TJSONParseLimits& limits) { limits_ = limits; }

  // The JSON value that writing a variant produces, not yet added anywhere.
  // Raises ESerializationError for variants without a JSON form (a variant
  // holding an interface included: WriteVariant writes that as an object).
  TJSONValue* VariantValue(const Variant& value);
  // A variant from a JSON value by the reading rules of the format;
  // arrayDepth counts the variant arrays the value stands in.
  void ReadVariantValue(const TJSONValue& json, Variant& value, std::int32_t arrayDepth = 0);
  // The JSON text of a variant: compact, or indented with soPrettyJSON.
  static std::string VariantToJSON(const Variant& value, TSerializationOptions options);

  void Prepare(TStream* stream, TObject* instance) override;
  void Read(TStream& stream, TObject* instance) override;
  void Write(TStream& stream, TObject* instance) override;
  void Clear() override;
  bool BuildsDocument() const override { return true; }
  void ReadText(std::string_view text, TObject* instance) override;
  void WriteText(std::string& text, TObject* instance) override;
  void SetSignature(const TSerializationSignature& signature) override;
  void GetSignature(TSerializationSignature& signature) override;

  TElement WriteBoolean(TElement block, std::string_view name, bool value,
                        TSerializationAtributes attr) override;
  TElement WriteInteger(TElement block, std::string_view name, std::int32_t value,
                        TSerializationAtributes attr) override;
  TElement WriteCardinal(TElement block, std::string_view name, std::uint32_t value,
                         TSerializationAtributes attr) override;
  TElement WriteInt64(TElement block, std::string_view name, std::int64_t value,
                      TSerializationAtributes attr) override;
  TElement WriteUInt64(TElement block, std::string_view name, std::uint64_t value,
                       TSerializationAtributes attr) override;
  TElement WriteDateTime(TElement block, std::string_view name, TDateTime value,
                         TSerializationAtributes attr) override;
  TElement WriteDouble(TElement block, std::string_view name, double value,
                       TSerializationAtributes attr) override;
  TElement WriteAnsiChar(TElement block, std::string_view name, char value,
                         TSerializationAtributes attr) override;
  TElement WriteWideChar(TElement block, std::string_view name, char16_t value,
                         TSerializationAtributes attr) override;
  TElement WriteAnsiString(TElement block, std::string_view name, std::string_view value,
                           TSerializationAtributes attr) override;
  TElement WriteUnicodeString(TElement block, std::string_view name, std::string_view value,
                              TSerializationAtributes attr) override;
  TElement WriteWideString(TElement block, std::string_view name, std::string_view value,
                           TSerializationAtributes attr) override;
  TElement WriteVariant(TElement block, std::string_view name, const Variant& value,
                        TSerializationAtributes attr) override;
  TElement WriteBytes(TElement block, std::string_view name, const void* data, std::int32_t size,
                      TSerializationAtributes attr) override;

  TElement WriteBlockBegin(TElement block, std::string_view name, std::int32_t count,
                           TSerializationAtributes attr) override;
  void WriteBlockEnd(TElement child, std::string_view name) override;
  void DeleteBlock(TElement block, std::string_view name) override;
  TElement WriteListBegin(TElement block, std::string_view name, std::int32_t count,
                          TSerializationAtributes attr) override;
  TElement WriteListElementBegin(TElement list, std::string_view name, std::int32_t index,
                                 TSerializationAtributes attr) override;
  TElement WriteListElementEnd(TElement element) override;
  void WriteListEnd(TElement list) override;

  TElement GetElementInfo(TElement element, TSerializationChildElementInfo& info) override;
  TElement GetChildElementInfo(TElement block, std::int32_t index,
                               TSerializationChildElementInfo* info) override;
  bool IsElementEmpty(TElement element) override;
  TElement ReadBlockBegin(TElement child) override;
  TElement ReadBlockEnd(TElement child) override;
  TElement ReadListBegin(TElement block, std::string_view name, std::int32_t& count) override;
  TElement ReadListElementBegin(TElement list, std::int32_t index) override;
  TElement ReadListElementEnd(TElement list) override;
  TElement ReadListEnd(TElement block) override;

  TElement ReadBoolean(TElement block, std::int32_t index, bool& value) override;
  TElement ReadInteger(TElement block, std::int32_t index, std::int32_t& value) override;
  TElement ReadCardinal(TElement block, std::int32_t index, std::uint32_t& value) override;
  TElement ReadInt64(TElement block, std::int32_t index, std::int64_t& value) override;
  TElement ReadUInt64(TElement block, std::int32_t index, std::uint64_t& value) override;
  TElement ReadDateTime(TElement block, std::int32_t index, TDateTime& value) override;
  TElement ReadDouble(TElement block, std::int32_t index, double& value) override;
  TElement ReadAnsiChar(TElement block, std::int32_t index, char& value) override;
  TElement ReadWideChar(TElement block, std::int32_t index, char16_t& value) override;
  TElement ReadAnsiString(TElement block, std::int32_t index, std::string& value) override;
  TElement ReadUnicodeString(TElement block, std::int32_t index, std::string& value) override;
  TElement ReadWideString(TElement block, std::int32_t index, std::string& value) override;
  TElement ReadVariant(TElement block, std::int32_t index, Variant& value) override;
  TElement ReadBytes(TElement block, std::int32_t index, std::vector<std::uint8_t>& bytes) override;

 private:
  TJSONValue* Node(TElement element) const {
    return element ? static_cast<TJSONValue*>(element) : doc_.Root();
  }
  // Member number index of an object block, or null.
  TJSONValue* Member(TElement block, std::int32_t index) const;
  TElement Add(TElement block, std::string_view name, TJSONValue* value);
  TJSONValue* ArrayValue(const Variant& array);
  // Parses text into the document; a bare array becomes the item list of a
  // simple list, or of any object with arrayIsItems.
  void Parse(std::string_view text, TObject* instance, bool arrayIsItems = false);
  void ReadArrayValue(TVarType elementType, const TJSONValue& json, Variant& value,
                      std::int32_t arrayDepth);

  TJSONDocument doc_;
  TJSONParseLimits limits_;
};

}  // namespace orv
