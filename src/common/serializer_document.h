#pragma once
// The base of the formats that build their whole document in memory (JSON,
// XML): they honour the walk's text options and need no stream until Write
// and Read. Their elements close by themselves: the end operations of
// writing do nothing, and those of reading hand back the element they were
// given (the root for null).
#include <string_view>

#include "common/serializer.h"

namespace orv {

class TDocumentSerializationContext : public TSerializationContext {
 public:
  using TSerializationContext::TSerializationContext;

  TSerializationOptions SupportedOptions() const override {
    return soPreferText | soIgnoreDefaults | soIgnoreEmptyValues;
  }
  void Prepare(TStream*, TObject*) override {}
  bool BuildsDocument() const override { return true; }

  void WriteBlockEnd(TElement, std::string_view) override {}
  TElement WriteListElementEnd(TElement element) override { return element; }
  void WriteListEnd(TElement) override {}

  TElement ReadBlockBegin(TElement child) override { return Resolve(child); }
  TElement ReadBlockEnd(TElement child) override { return Resolve(child); }
  TElement ReadListElementEnd(TElement list) override { return Resolve(list); }
  TElement ReadListEnd(TElement block) override { return Resolve(block); }

 protected:
  // The document's element behind a handle: the root for null.
  virtual TElement Resolve(TElement element) = 0;
};

}  // namespace orv
