#include "common/serializer_binary.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "rtl/unicode.h"

namespace orv {

static_assert(std::endian::native == std::endian::little,
              "the binary format stores values in the machine's byte order");

namespace {

// What the read operations hand back when the element was there: the format
// has no element objects.
const TSerializationContext::TElement kMarker =
    reinterpret_cast<TSerializationContext::TElement>(~std::uintptr_t{0});

// The bytes of a value of a fixed-size kind, stored as they are in memory
// (little-endian); 0 for the other kinds.
std::size_t FixedSize(TScalarKind kind) {
  static_assert(sizeof(TDateTime) == sizeof(double));
  switch (kind) {
    case TScalarKind::skInteger:
    case TScalarKind::skCardinal:
      return 4;
    case TScalarKind::skInt64:
    case TScalarKind::skUInt64:
    case TScalarKind::skDateTime:
    case TScalarKind::skDouble:
      return 8;
    case TScalarKind::skAnsiChar:
      return 1;
    case TScalarKind::skWideChar:
      return 2;
    default:
      return 0;
  }
}

// Variant arrays of variants nest; data that nests deeper is refused rather
// than followed down the stack.
constexpr int kMaxVariantDepth = 1000;

// The fewest bytes an item can take: a list item is its start (type byte and
// name length) and its end; a string item of an array its type byte, name
// length and text length; a variant item its type byte, name length and type
// word.
constexpr std::int64_t kMinListItemSize = 6;
constexpr std::int64_t kMinStringItemSize = 9;
constexpr std::int64_t kMinVariantItemSize = 7;

[[noreturn]] void Truncated(std::int64_t position) {
  throw ESerializationError("Serialization: the binary data ends inside an element (byte " +
                            std::to_string(position) + ")");
}

[[noreturn]] void TooDeep() {
  throw ESerializationError("Serialization: variant arrays nest deeper than " +
                            std::to_string(kMaxVariantDepth) + " levels");
}

}  // namespace

TBINSerializationContext::TBINSerializationContext(TSerializationOptions options)
    : TSerializationContext(options) {}

TStream& TBINSerializationContext::Data() const {
  if (!fData) throw ESerializationError("Serialization: no stream is bound to the binary format");
  return *fData;
}

void TBINSerializationContext::Prepare(TStream* stream, TObject*) {
  fData = stream;
  size_ = stream ? stream->Size() : 0;
  peekPosition_ = -1;
  peekIndex_ = -1;
}

void TBINSerializationContext::Read(TStream&, TObject*) {}
void TBINSerializationContext::Write(TStream&, TObject*) {}
void TBINSerializationContext::Clear() {
  // A long text read last would otherwise keep its buffer for the context's life.
  units_ = std::u16string();
}

// ---------------------------------------------------------------------------
// Writing

void TBINSerializationContext::PutString8(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw ESerializationError("Serialization: a string of " + std::to_string(bytes.size()) +
                              " bytes is too long for the binary format");
  Put(static_cast<std::int32_t>(bytes.size()));
  PutRaw(bytes.data(), bytes.size());
}

void TBINSerializationContext::PutUnicode(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  if (units.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2))
    throw ESerializationError("Serialization: a text of " + std::to_string(units.size()) +
                              " characters is too long for the binary format");
  Put(static_cast<std::int32_t>(units.size()));
  PutRaw(units.data(), units.size() * 2);
}

void TBINSerializationContext::PutHeader(ElementType type, std::string_view name) {
  Put(static_cast<std::uint8_t>(type));
  PutString8(name);
}

TSerializationContext::TElement TBINSerializationContext::Flush() {
  // The element goes out whole or not at all: a value that cannot be written
  // leaves nothing of itself in the stream.
  std::string bytes;
  bytes.swap(out_);
  Data().WriteBuffer(bytes);
  bytes.clear();
  out_.swap(bytes);  // keep the buffer's capacity for the next element
  return nullptr;
}

void TBINSerializationContext::SetSignature(const TSerializationSignature& signature) {
  out_.clear();
  PutString8(signature.Version);
  PutString8(signature.ClassName);
  Flush();
}

TSerializationContext::TElement TBINSerializationContext::WriteScalar(
    TElement, std::string_view name, const TSerializationScalar& value, TSerializationAtributes) {
  out_.clear();
  PutHeader(etElement, name);
  if (const std::size_t size = FixedSize(value.Kind())) {
    // Numbers, dates and characters: their little-endian bytes as they are.
    PutRaw(value.Address(), size);
    return Flush();
  }
  switch (value.Kind()) {
    case TScalarKind::skBoolean:
      Put(static_cast<std::uint8_t>(value.As<bool>() ? 1 : 0));
      break;
    case TScalarKind::skAnsiString:
      PutString8(value.As<std::string_view>());
      break;
    case TScalarKind::skBytes: {
      const auto& bytes = value.As<TScalarBytes>();
      const std::int32_t n = bytes.Data ? std::max(bytes.Size, 0) : 0;
      Put(n);
      PutRaw(bytes.Data, static_cast<std::size_t>(n));
      break;
    }
    case TScalarKind::skVariant:
      try {
        PutVariant(name, value.As<Variant>(), 0);
      } catch (...) {
        out_.clear();
        throw;
      }
      break;
    default:  // the Unicode and wide strings
      PutUnicode(value.As<std::string_view>());
  }
  return Flush();
}

void TBINSerializationContext::PutVariant(std::string_view name, const Variant& value, int depth) {
  if (depth > kMaxVariantDepth) TooDeep();
  // A reference is written as the value it refers to.
  const Variant v = value.Deref();
  if (v.IsArray()) {
    PutArray(name, v, depth);
    return;
  }
  const TVarType type = v.VarType();
  Put(type);
  switch (type) {
    case varEmpty:
    case varNull:
      return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      Put(v.ToInt32());
      return;
    case varUInt32:
      // The bit pattern: the reader takes the four bytes back as unsigned.
      Put(static_cast<std::uint32_t>(v.ToUInt64()));
      return;
    case varSingle:
    case varDouble:
    case varCurrency:
      Put(v.ToDouble());
      return;
    case varDate:
      Put(v.ToDateTime().fValue);
      return;
    case varOleStr:
    case varUString:
      PutUnicode(VarTextView(v));
      return;
    case varBoolean:
      Put(static_cast<std::int32_t>(v.ToBool() ? -1 : 0));
      return;
    case varInt64:
      Put(v.ToInt64());
      return;
    case varUInt64:
      Put(v.ToUInt64());
      return;
    case varString:
      PutString8(VarTextView(v));
      return;
    case varUnknown:
      PutInterface(name, v);
      return;
    default:
      UnsupportedVariantType();
  }
}

void TBINSerializationContext::PutArray(std::string_view name, const Variant& array, int depth) {
  const TVarType elementType = array.ArrayElementType();
  const std::size_t size = VarTypeElementSize(elementType);
  if (size == 0 && !VarTypeIsStr(elementType) && elementType != varVariant)
    UnsupportedVariantType();
  const std::int32_t low = array.ArrayLowBound(), count = array.ArrayCount();
  Put(static_cast<TVarType>(varArray | elementType));
  Put(elementType);
  Put(count);
  if (size) {
    const std::span<const std::uint8_t> data = array.ArrayData();
    PutRaw(data.data(), data.size());
    return;
  }
  const std::string itemName(ItemName(name));
  std::string element;
  for (std::int32_t i = 0; i < count; ++i) {
    const Variant item = array.GetElement(low + i);
    element = itemName;
    element += std::to_string(low + i);
    PutHeader(etElement, element);
    switch (elementType) {
      case varString:
        PutString8(item.StrRef());
        break;
      case varVariant:
        PutVariant(element, item, depth + 1);
        break;
      default:  // OLE and Unicode strings
        PutUnicode(item.StrRef());
    }
  }
}

void TBINSerializationContext::PutInterface(std::string_view name, const Variant& value) {
  // A second element carries the object behind the interface, written by a
  // writer of its own in this format. Nothing reads it back; each byte of it
  // becomes one character, so that the text keeps every byte.
  std::string bytes;
  if (auto* object = dynamic_cast<TObject*>(value.Interface())) {
    TWriter writer(Options());
    writer.WriteObject(*object, bytes);
  }
  PutHeader(etElement, name);
  std::u16string units(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) units[i] = static_cast<unsigned char>(bytes[i]);
  if (units.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2))
    throw ESerializationError("Serialization: an object of " + std::to_string(units.size()) +
                              " bytes is too large for a variant of the binary format");
  Put(static_cast<std::int32_t>(units.size()));
  PutRaw(units.data(), units.size() * 2);
}

TSerializationContext::TElement TBINSerializationContext::WriteBlockBegin(TElement,
                                                                          std::string_view name,
                                                                          std::int32_t count,
                                                                          TSerializationAtributes) {
  out_.clear();
  PutHeader(etBlockStart, name);
  Put(count);
  return Flush();
}

void TBINSerializationContext::WriteBlockEnd(TElement, std::string_view) {
  out_.assign(1, static_cast<char>(etBlockEnd));
  Flush();
}

void TBINSerializationContext::DeleteBlock(TElement, std::string_view) {}

TSerializationContext::TElement TBINSerializationContext::WriteListBegin(
    TElement block, std::string_view name, std::int32_t count, TSerializationAtributes attr) {
  return WriteBlockBegin(block, name, count, attr);
}

TSerializationContext::TElement TBINSerializationContext::WriteListElementBegin(
    TElement, std::string_view name, std::int32_t index, TSerializationAtributes) {
  out_.clear();
  std::string element(name);
  element += std::to_string(index);
  PutHeader(etBlockStart, element);
  return Flush();
}

TSerializationContext::TElement TBINSerializationContext::WriteListElementEnd(TElement) {
  WriteBlockEnd(nullptr, {});
  return nullptr;
}

void TBINSerializationContext::WriteListEnd(TElement) { WriteBlockEnd(nullptr, {}); }

// ---------------------------------------------------------------------------
// Reading: primitives

std::int64_t TBINSerializationContext::Position() const { return Data().Position(); }

void TBINSerializationContext::Restore(std::int64_t position) const {
  Data().SetPosition(position);
}

std::int64_t TBINSerializationContext::Remaining(std::int64_t position, std::int64_t wanted) {
  // The stream may have grown since it was bound: ask it again before
  // calling data short.
  if (wanted > size_ - position) size_ = Data().Size();
  return std::max<std::int64_t>(size_ - position, 0);
}

int TBINSerializationContext::TakeType() {
  std::uint8_t type;
  return Data().Read(&type, 1) == 1 ? type : -1;
}

void TBINSerializationContext::TakeRaw(void* data, std::size_t size) {
  if (size == 0) return;
  TStream& stream = Data();
  if (stream.Read(data, static_cast<std::int64_t>(size)) != static_cast<std::int64_t>(size))
    Truncated(stream.Position());
}

std::int32_t TBINSerializationContext::TakeLength(const char* what, std::int64_t unit) {
  const std::int64_t at = Position();
  const auto length = Take<std::int32_t>();
  CheckLength(what, at, length, unit);
  return length;
}

void TBINSerializationContext::CheckLength(const char* what, std::int64_t at, std::int32_t length,
                                           std::int64_t unit) {
  const std::int64_t left = Remaining(at + 4, length * unit);
  if (length < 0 || length * unit > left)
    throw ESerializationError("Serialization: " + std::string(what) + " length " +
                              std::to_string(length) + " at byte " + std::to_string(at) +
                              " is negative or longer than the " + std::to_string(left) +
                              " bytes left");
}

std::string TBINSerializationContext::TakeString8(const char* what) {
  std::string bytes(static_cast<std::size_t>(TakeLength(what)), '\0');
  TakeRaw(bytes.data(), bytes.size());
  return bytes;
}

void TBINSerializationContext::SkipString8(const char* what) {
  const std::int32_t length = TakeLength(what);
  if (length) Data().Seek(length, TSeekOrigin::soCurrent);
}

std::string TBINSerializationContext::TakeUnicode() { return std::string(TakeUnicodeView()); }

std::string_view TBINSerializationContext::TakeUnicodeView() {
  // The units land in a buffer kept between texts: a result table holds tens
  // of thousands of them, and each would otherwise cost an allocation of its
  // own besides the UTF-8 text it becomes.
  units_.resize(static_cast<std::size_t>(TakeLength("text", 2)));
  TakeRaw(units_.data(), units_.size() * 2);
  // Most texts are ASCII (identifiers, numbers, names): those are narrowed
  // in one pass once a pass over all units has found none above U+007F.
  char16_t bits = 0;
  for (const char16_t unit : units_) bits |= unit;
  if (bits < 0x80)
    text_.assign(units_.begin(), units_.end());
  else
    text_ = Utf16ToUtf8(units_);
  return text_;
}

Variant TBINSerializationContext::TakeTextVariant(TVarType code) {
  if (textBlock_) return textBlock_->Add(TakeUnicodeView(), code);
  return code == varOleStr ? Variant::OleStr(TakeUnicode()) : Variant::UString(TakeUnicode());
}

bool TBINSerializationContext::BeginValue() {
  // A table holds hundreds of thousands of values: the type byte and the
  // name's length come in one read, and the name is stepped over unread.
  TStream& stream = Data();
  const std::int64_t position = stream.Position();
  std::uint8_t header[5];
  const std::int64_t got = stream.Read(header, sizeof header);
  if (got < 1 || header[0] != etElement) {
    // The format's rule: a value read that meets another element type has
    // consumed its type byte (only the end of the stream leaves nothing
    // consumed). A reader that is not sure looks ahead first.
    stream.SetPosition(got < 1 ? position : position + 1);
    return false;
  }
  if (got < static_cast<std::int64_t>(sizeof header)) Truncated(stream.Position());
  std::int32_t length;
  std::memcpy(&length, header + 1, sizeof length);
  CheckLength("name", position + 1, length, 1);
  if (length) stream.Seek(length, TSeekOrigin::soCurrent);
  return true;
}

void TBINSerializationContext::GetSignature(TSerializationSignature& signature) {
  std::string version = TakeString8("signature");
  signature.ClassName = TakeString8("signature");
  signature.Version = std::move(version);
}

// ---------------------------------------------------------------------------
// Reading: structure

TSerializationContext::TElement TBINSerializationContext::Peek(TSerializationChildElementInfo* info,
                                                               std::int32_t& count) {
  const std::int64_t position = Position();
  const int type = TakeType();
  TElement result = nullptr;
  if (type == etBlockStart || type == etElement) {
    name_ = TakeString8("name");
    count = 0;
    // A list item start has no count; a look-ahead must not fail on the end
    // of the data where a block's count would be.
    if (type == etBlockStart && Remaining(Position(), 4) >= 4) count = Take<std::int32_t>();
    if (info) {
      info->Name = std::string_view(name_).substr(0, 255);
      info->Count = count;
      info->Attr = 0;
    }
    result = kMarker;
  }
  Restore(position);
  if (result && type == etElement) count = -1;  // tells IsElementEmpty it is a value
  return result;
}

TSerializationContext::TElement TBINSerializationContext::GetElementInfo(
    TElement, TSerializationChildElementInfo& info) {
  std::int32_t count;
  return Peek(&info, count);
}

TSerializationContext::TElement TBINSerializationContext::GetChildElementInfo(
    TElement, std::int32_t index, TSerializationChildElementInfo* info) {
  // The walk asks for child after child and reads each one it knows. An
  // element it cannot take (a name of no property, a read-only property) is
  // not consumed, and without a guard the walk would ask about it forever:
  // such data does not belong to the object.
  const std::int64_t position = Position();
  if (index > 0 && index == peekIndex_ + 1 && position == peekPosition_) {
    throw ESerializationError("Serialization: the binary element \"" + name_ + "\" at byte " +
                              std::to_string(position) +
                              " cannot be read into the object (no such writable property)");
  }
  std::int32_t count;
  TElement result = Peek(info, count);
  // Only a child that was found can be left unread; after the end of a
  // block the walk moves on by itself.
  peekPosition_ = result ? position : -1;
  peekIndex_ = index;
  return result;
}

bool TBINSerializationContext::IsElementEmpty(TElement) {
  std::int32_t count = 0;
  if (!Peek(nullptr, count)) return true;
  return count <= 0;  // a value element counts as empty too
}

TSerializationContext::TElement TBINSerializationContext::ReadBlockBegin(TElement) {
  const std::int64_t position = Position();
  if (TakeType() != etBlockStart) {
    Restore(position);
    return nullptr;
  }
  SkipString8("name");
  Take<std::int32_t>();
  return kMarker;
}

TSerializationContext::TElement TBINSerializationContext::ReadListBegin(TElement, std::string_view,
                                                                        std::int32_t& count) {
  const std::int64_t position = Position();
  if (TakeType() != etBlockStart) {
    Restore(position);
    return nullptr;
  }
  SkipString8("name");
  const std::int64_t at = Position();
  const auto n = Take<std::int32_t>();
  // Every item takes a few bytes: a count the data cannot hold is damage,
  // not a reason to loop two billion times.
  const std::int64_t left = Remaining(at + 4, n * kMinListItemSize);
  if (n < 0 || n * kMinListItemSize > left)
    throw ESerializationError("Serialization: list count " + std::to_string(n) + " at byte " +
                              std::to_string(at) + " does not fit the " + std::to_string(left) +
                              " bytes left");
  count = n;
  return kMarker;
}

TSerializationContext::TElement TBINSerializationContext::ReadListElementBegin(TElement,
                                                                               std::int32_t) {
  const std::int64_t position = Position();
  if (TakeType() != etBlockStart) {
    Restore(position);
    return nullptr;
  }
  SkipString8("name");
  return kMarker;
}

TSerializationContext::TElement TBINSerializationContext::ReadBlockEnd(TElement) {
  const std::int64_t position = Position();
  if (TakeType() == etBlockEnd) return nullptr;
  Restore(position);
  return kMarker;
}

TSerializationContext::TElement TBINSerializationContext::ReadListElementEnd(TElement list) {
  return ReadBlockEnd(list);
}

TSerializationContext::TElement TBINSerializationContext::ReadListEnd(TElement block) {
  return ReadBlockEnd(block);
}

// ---------------------------------------------------------------------------
// Reading: values

TSerializationContext::TElement TBINSerializationContext::ReadScalar(
    TElement, std::int32_t, const TSerializationScalarTarget& target) {
  if (!BeginValue()) return nullptr;
  if (const std::size_t size = FixedSize(target.Kind())) {
    TakeRaw(target.Address(), size);
    return kMarker;
  }
  switch (target.Kind()) {
    case TScalarKind::skBoolean:
      target.As<bool>() = Take<std::uint8_t>() != 0;
      break;
    case TScalarKind::skAnsiString:
      target.As<std::string>() = TakeString8("string");
      break;
    case TScalarKind::skBytes: {
      std::vector<std::uint8_t> data(static_cast<std::size_t>(TakeLength("byte block")));
      TakeRaw(data.data(), data.size());
      target.As<std::vector<std::uint8_t>>() = std::move(data);
      break;
    }
    case TScalarKind::skVariant: {
      Variant v;
      TakeVariant(v, 0);
      target.As<Variant>() = std::move(v);
      break;
    }
    default:  // the Unicode and wide strings
      target.As<std::string>() = TakeUnicode();
  }
  return kMarker;
}

void TBINSerializationContext::TakeVariant(Variant& value, int depth) {
  if (depth > kMaxVariantDepth) TooDeep();
  const auto type = Take<TVarType>();
  if (type & varArray) {
    TakeArray(value, depth);
    return;
  }
  switch (type & varTypeMask) {
    case varEmpty:
      value = Variant();
      return;
    case varNull:
      value = Variant::Null();
      return;
    case varSmallint:
      value = Variant(static_cast<std::int16_t>(Take<std::int32_t>()));
      return;
    case varInteger:
      value = Variant(Take<std::int32_t>());
      return;
    case varShortInt:
      value = Variant(static_cast<std::int8_t>(Take<std::int32_t>()));
      return;
    case varByte:
      value = Variant(static_cast<std::uint8_t>(Take<std::int32_t>()));
      return;
    case varWord:
      value = Variant(static_cast<std::uint16_t>(Take<std::int32_t>()));
      return;
    case varUInt32:
      value = Variant(Take<std::uint32_t>());
      return;
    case varSingle:
    case varDouble:
    case varCurrency:
      value = Variant(Take<double>());
      return;
    case varDate:
      value = Variant(TDateTime(Take<double>()));
      return;
    case varOleStr:
    case varUString:
      value = TakeTextVariant(type & varTypeMask);
      return;
    case varBoolean:
      value = Variant((Take<std::int32_t>() & 0xFF) != 0);
      return;
    case varInt64:
      value = Variant(Take<std::int64_t>());
      return;
    case varUInt64:
      value = Variant(Take<std::uint64_t>());
      return;
    case varString:
      value = Variant::AnsiString(TakeString8("string"));
      return;
    default:  // interfaces included: their object cannot be read back
      UnsupportedVariantType();
  }
}

void TBINSerializationContext::TakeArray(Variant& value, int depth) {
  CheckVariantArrayDepth(depth + 1);
  const TVarType elementType = Take<TVarType>() & varTypeMask;
  const std::size_t size = VarTypeElementSize(elementType);
  if (size) {
    const std::int32_t count = TakeLength("array", static_cast<std::int64_t>(size));
    Variant array = Variant::Array(elementType, 0, count - 1);
    TakeRaw(array.MutableArrayData().data(), static_cast<std::size_t>(count) * size);
    value = std::move(array);
    return;
  }
  const bool strings = VarTypeIsStr(elementType);
  if (!strings && elementType != varVariant) UnsupportedVariantType();
  const std::int32_t count =
      TakeLength("array", strings ? kMinStringItemSize : kMinVariantItemSize);
  // Every kind of string array reads back as OLE strings.
  Variant array = Variant::Array(strings ? varOleStr : varVariant, 0, count - 1);
  for (std::int32_t i = 0; i < count; ++i) {
    if (!BeginValue())
      throw ESerializationError("Serialization: item " + std::to_string(i) + " of " +
                                std::to_string(count) + " of a variant array is missing");
    Variant item;
    if (elementType == varString)
      item = Variant::OleStr(TakeString8("string"));
    else if (strings)
      item = Variant::OleStr(TakeUnicode());
    else
      TakeVariant(item, depth + 1);
    array.PutElement(i, item);
  }
  value = std::move(array);
}

}  // namespace orv
