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

#include "common/serializer_document.h"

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

class TOmniXMLSerializationContext : public TDocumentSerializationContext {
 public:
  explicit TOmniXMLSerializationContext(TSerializationOptions options);
  ~TOmniXMLSerializationContext() override;

  void SetParseLimits(const TXMLParseLimits& limits) { limits_ = limits; }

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
  // Removes the first child of block named name (any case); nothing for the
  // root (a null block).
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
  TElement Resolve(TElement element) override;

 private:
  // The document and everything that knows the XML library.
  struct TDocument;
  std::unique_ptr<TDocument> doc_;
  TXMLParseLimits limits_;
};

}  // namespace orv
