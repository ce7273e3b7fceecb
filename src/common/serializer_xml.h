#pragma once
// The XML format of the serializer. The document is built in memory under
// one root element "object" that carries the signature as the attributes
// "version" and "className"; blocks, lists and list items are elements,
// values are elements whose text is the value, and variants carry their type
// in the attributes "kind" and "type". Reading loads the whole text first and
// hands out elements by their position among the element children of their
// parent; names are looked up without regard to case.
//
// The XML library parses; the text is written by our own writer: UTF-8
// without byte-order mark or declaration, indented by two blanks, lines
// separated by CR LF, empty elements as "<name />", and the five predefined
// entities in texts and attribute values.
#include <cstddef>
#include <memory>
#include <string>

#include "common/serializer.h"

namespace orv {

// Malformed XML text, or text beyond the limits.
class EXMLError : public ESerializationError {
 public:
  using ESerializationError::ESerializationError;
};

// Caps on what a text can make the reader do; exceeding one is an EXMLError.
struct TXMLParseLimits {
  // Elements open at one time.
  std::size_t MaxDepth = 1000;
  // Bytes of text.
  std::size_t MaxTextSize = std::size_t{512} << 20;
};

// The process-wide limits every XML context uses unless told otherwise. Set
// them at start-up, before other threads read.
TXMLParseLimits& XMLParseLimits();

class TOmniXMLSerializationContext : public TSerializationContext {
 public:
  explicit TOmniXMLSerializationContext(TSerializationOptions options);
  ~TOmniXMLSerializationContext() override;

  TSerializationOptions SupportedOptions() const override {
    return soPreferText | soIgnoreDefaults | soIgnoreEmptyValues;
  }
  void SetParseLimits(const TXMLParseLimits& limits) { limits_ = limits; }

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
  // Removes the first child of block named name (any case); nothing for the
  // root (a null block).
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
  // The document and everything that knows the XML library.
  struct TDocument;
  std::unique_ptr<TDocument> doc_;
  TXMLParseLimits limits_;
};

}  // namespace orv
