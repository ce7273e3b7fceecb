#pragma once
// The binary format of the serializer: every element goes straight to the
// bound stream in document order as one type byte, a length-prefixed name and
// the raw little-endian bytes of its value. There is no element tree; reading
// takes the elements from the stream one after the other, whatever their
// names, so a reader must know the layout it reads. Result tables and records
// travel in this format, and the server reads and writes the same bytes.
//
//   signature   string8 version, string8 class name
//   block/list  00 string8 name, int32 count
//   list item   00 string8 name+index
//   end         01
//   value       02 string8 name, payload
//
// (string8: int32 byte count, then the bytes.) Every read is bounds-checked:
// a length that is negative or longer than the data left, and data that ends
// inside an element, raise ESerializationError; nothing is ever read past the
// end of the stream.
#include <cstdint>
#include <string>

#include "common/serializer.h"
#include "rtl/text_block.h"

namespace orv {

class TBINSerializationContext : public TSerializationContext {
 public:
  enum ElementType : std::uint8_t { etBlockStart = 0, etBlockEnd = 1, etElement = 2 };

  explicit TBINSerializationContext(TSerializationOptions options);

  // The format honours none of the walk's options.
  TSerializationOptions SupportedOptions() const override { return 0; }

  // The stream bound by Prepare (not owned), or null.
  TStream* Stream() const { return fData; }

  // Texts of the variants read from now on go into that block (not owned;
  // null: each text on its own). A reader of many texts at once, a result
  // table, saves an allocation per text.
  void SetTextBlock(TTextBlock* block) { textBlock_ = block; }

  void Prepare(TStream* stream, TObject* instance) override;
  void Read(TStream& stream, TObject* instance) override;
  void Write(TStream& stream, TObject* instance) override;
  void Clear() override;
  void SetSignature(const TSerializationSignature& signature) override;
  void GetSignature(TSerializationSignature& signature) override;

  TElement WriteScalar(TElement block, std::string_view name, const TSerializationScalar& value,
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

  // Look at the next element without consuming it. The format cannot step
  // over an element: asking for child index + 1 while the child found at
  // index is still unread raises ESerializationError (the walk does that for
  // data that does not belong to the object, instead of asking forever).
  TElement GetElementInfo(TElement element, TSerializationChildElementInfo& info) override;
  TElement GetChildElementInfo(TElement block, std::int32_t index,
                               TSerializationChildElementInfo* info) override;
  bool IsElementEmpty(TElement element) override;
  // Begin and end operations consume their element when it is the next one
  // and otherwise leave the position alone.
  TElement ReadBlockBegin(TElement child) override;
  TElement ReadBlockEnd(TElement child) override;
  TElement ReadListBegin(TElement block, std::string_view name, std::int32_t& count) override;
  TElement ReadListElementBegin(TElement list, std::int32_t index) override;
  TElement ReadListElementEnd(TElement list) override;
  TElement ReadListEnd(TElement block) override;

  // Reads the next element when it is a value (whatever its name) and
  // returns null, leaving the position alone, when it is not.
  TElement ReadScalar(TElement block, std::int32_t index,
                      const TSerializationScalarTarget& target) override;

 private:
  TStream& Data() const;

  // Writing: an element is gathered in out_ and handed to the stream whole.
  void PutRaw(const void* data, std::size_t size) {
    out_.append(static_cast<const char*>(data), size);
  }
  template <class T>
  void Put(T value) {
    PutRaw(&value, sizeof value);
  }
  void PutString8(std::string_view bytes);
  void PutUnicode(std::string_view utf8);
  void PutHeader(ElementType type, std::string_view name);
  void PutVariant(std::string_view name, const Variant& value, int depth);
  void PutArray(std::string_view name, const Variant& array, int depth);
  void PutInterface(std::string_view name, const Variant& value);
  TElement Flush();

  // Reading.
  std::int64_t Position() const;
  void Restore(std::int64_t position) const;
  // Bytes left after the position; wanted is what the caller needs there.
  std::int64_t Remaining(std::int64_t position, std::int64_t wanted);
  // The next type byte, or -1 at the end of the data; consumed.
  int TakeType();
  // Exactly size bytes, or ESerializationError.
  void TakeRaw(void* data, std::size_t size);
  template <class T>
  T Take() {
    T value;
    TakeRaw(&value, sizeof value);
    return value;
  }
  // A length that the data left can hold (unit bytes per count), else
  // ESerializationError naming what was read.
  std::int32_t TakeLength(const char* what, std::int64_t unit = 1);
  // Raises as TakeLength does for a length read at byte at.
  void CheckLength(const char* what, std::int64_t at, std::int32_t length, std::int64_t unit);
  std::string TakeString8(const char* what);
  void SkipString8(const char* what);
  std::string TakeUnicode();
  // The text in a buffer kept between texts, valid until the next one.
  std::string_view TakeUnicodeView();
  // A text variant of the code (8 or 258) from the units that follow.
  Variant TakeTextVariant(TVarType code);
  // Consumes the header of a value element when it is the next element.
  bool BeginValue();
  void TakeVariant(Variant& value, int depth);
  void TakeArray(Variant& value, int depth);
  // The element after the position, without consuming it.
  TElement Peek(TSerializationChildElementInfo* info, std::int32_t& count);

  TStream* fData = nullptr;
  std::string out_;
  std::int64_t size_ = 0;  // the stream's size when last asked
  std::string name_;       // the name the last look-ahead reported
  std::u16string units_;   // the UTF-16 units of the text being read
  std::string text_;       // ... and the UTF-8 text they make
  TTextBlock* textBlock_ = nullptr;
  // Where the walk last looked ahead, to catch an element it cannot read.
  std::int64_t peekPosition_ = -1;
  std::int32_t peekIndex_ = -1;
};

}  // namespace orv
