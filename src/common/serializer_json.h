#pragma once
// The JSON format of the serializer. Blocks and list items are JSON objects,
// lists are arrays, values are members; the whole document is built in
// memory and written in one piece, and reading parses the whole text first
// and then hands out members by position. Element handles are the document's
// values (TJSONValue*); a null handle is the root object.
#include "common/json.h"
#include "common/serializer_document.h"

namespace orv {

// A JSON number as a variant: integers as signed 64-bit (unsigned 64-bit or
// double beyond that range); numbers with a fraction or exponent as doubles,
// or as integers when their value is whole and fits. Raises EConvertError for
// digits no conversion takes.
Variant JSONNumberVariant(std::string_view digits);

class TJSONSerializationContext : public TDocumentSerializationContext {
 public:
  explicit TJSONSerializationContext(TSerializationOptions options);

  // The document between Prepare and Clear, and the caps on the text Read
  // accepts (the process-wide JSONParseLimits unless set).
  TJSONDocument& Document() { return doc_; }
  void SetParseLimits(const TJSONParseLimits& limits) { limits_ = limits; }

  // The JSON value that writing a variant produces, not yet added anywhere.
  // Raises ESerializationError for variants without a JSON form (a variant
  // holding an interface included: WriteScalar writes that as an object).
  TJSONValue* VariantValue(const Variant& value);
  // A variant from a JSON value by the reading rules of the format;
  // arrayDepth counts the variant arrays the value stands in.
  void ReadVariantValue(const TJSONValue& json, Variant& value, std::int32_t arrayDepth = 0);
  // The JSON text of a variant: compact, or indented with soPrettyJSON.
  static std::string VariantToJSON(const Variant& value, TSerializationOptions options);

  void Read(TStream& stream, TObject* instance) override;
  void Write(TStream& stream, TObject* instance) override;
  void Clear() override;
  void ReadText(std::string_view text, TObject* instance) override;
  void WriteText(std::string& text, TObject* instance) override;
  void SetSignature(const TSerializationSignature& signature) override;
  void GetSignature(TSerializationSignature& signature) override;

  TElement WriteScalar(TElement block, std::string_view name, const TSerializationScalar& value,
                       TSerializationAtributes attr) override;
  TElement WriteBlockBegin(TElement block, std::string_view name, std::int32_t count,
                           TSerializationAtributes attr) override;
  void DeleteBlock(TElement block, std::string_view name) override;
  TElement WriteListBegin(TElement block, std::string_view name, std::int32_t count,
                          TSerializationAtributes attr) override;
  TElement WriteListElementBegin(TElement list, std::string_view name, std::int32_t index,
                                 TSerializationAtributes attr) override;

  TElement GetElementInfo(TElement element, TSerializationChildElementInfo& info) override;
  TElement GetChildElementInfo(TElement block, std::int32_t index,
                               TSerializationChildElementInfo* info) override;
  bool IsElementEmpty(TElement element) override;
  TElement ReadListBegin(TElement block, std::string_view name, std::int32_t& count) override;
  TElement ReadListElementBegin(TElement list, std::int32_t index) override;

  TElement ReadScalar(TElement block, std::int32_t index,
                      const TSerializationScalarTarget& target) override;

 protected:
  TElement Resolve(TElement element) override { return Node(element); }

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
