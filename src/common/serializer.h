#pragma once
// The object serializer's frame: option sets, the element interface that
// every format implements (TSerializationContext), the walk over an object's
// persistent properties that decides what is written under which name and how
// it is read back, the writer and reader drivers, and the entry points that
// turn objects into streams and texts.
//
// A format knows nothing of objects: it stores named values, blocks and lists
// and hands them back by position. The walk knows nothing of bytes: it only
// calls the element operations. Formats plug in by deriving from
// TSerializationContext and implementing its abstract operations (the value
// operations of every kind through one scalar hook per direction); the format
// of an option set is chosen in one place (TSerializationContext::Create).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/property_table.h"
#include "rtl/currency.h"
#include "rtl/date_time.h"
#include "rtl/exception.h"
#include "rtl/object.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"
#include "rtl/variant.h"

namespace orv {

// Errors of the formats ("Serialization: Unsupported variant type", ...).
class ESerializationError : public Exception {
 public:
  using Exception::Exception;
};

// Variant arrays inside one another, as a peer's data may nest them: their
// item names grow with every level, so a small document could otherwise
// write back as a huge one. Set at start-up ("MaxVariantArrayDepth" of the
// limits node, common/limit_settings.h).
struct TVariantReadLimits {
  std::int32_t MaxArrayDepth = 64;
};
TVariantReadLimits& VariantReadLimits();
// Raises ESerializationError when an array read at nesting level depth (1
// for an array that is no item of another) passes MaxArrayDepth.
void CheckVariantArrayDepth(std::int32_t depth);

// ---------------------------------------------------------------------------
// Options and attributes

using TSerializationOptions = std::uint16_t;
inline constexpr TSerializationOptions soPreferText = 1;
inline constexpr TSerializationOptions soIgnoreDefaults = 2;
inline constexpr TSerializationOptions soIgnoreEmptyValues = 4;
inline constexpr TSerializationOptions soBinary = 8;
inline constexpr TSerializationOptions soXML = 16;  // wins over soBinary
inline constexpr TSerializationOptions soJSON = 32;
inline constexpr TSerializationOptions soPrettyJSON = 64;
inline constexpr TSerializationOptions soSignature = 128;
inline constexpr TSerializationOptions soSimpleVariant = 256;

// The option sets in common use.
inline constexpr TSerializationOptions kReadOptions = soPreferText | soJSON;  // 33
inline constexpr TSerializationOptions kWriteOptions =
    kReadOptions | soIgnoreDefaults | soIgnoreEmptyValues;  // 39

// What the walk tells a format about each element it writes.
using TSerializationAtributes = std::uint8_t;
inline constexpr TSerializationAtributes saNull = 1;
inline constexpr TSerializationAtributes saNil = 2;
inline constexpr TSerializationAtributes saClass = 4;  // an object or string-list block
inline constexpr TSerializationAtributes saList = 8;   // a list held by an interface property
inline constexpr TSerializationAtributes saArray = 16;
inline constexpr TSerializationAtributes saCollection = 32;      // a collection or list object
inline constexpr TSerializationAtributes saCollectionItem = 64;  // every list item
inline constexpr TSerializationAtributes saValue = 128;          // every value

struct TSerializationSignature {
  std::string Version;    // "4.0" when written
  std::string ClassName;  // class of the root object
};

inline constexpr std::string_view kSerializationVersion = "4.0";

struct TSerializationChildElementInfo {
  // UTF-8, at most 255 bytes. Valid until the next GetChildElementInfo or
  // GetElementInfo call on the context.
  std::string_view Name;
  TSerializationAtributes Attr = 0;
  std::int32_t Count = 0;  // children of a block or list
};

// An element of a format's tree, owned by the context: a block, a list, a
// list item or a value. Null as a block argument means the root. A format
// without element objects returns any non-null value where it found one.
using TSerializationElement = void*;

enum class TSerializationFormat { sfBinary, sfJSON, sfXML };

// ---------------------------------------------------------------------------
// What serialized objects may implement

// Renames properties: called with writing true for every property name that
// is written and for the name of an item list, with writing false for every
// element name that is read.
class ISerialization : public virtual IInterface {
 public:
  virtual std::string _MapProperty(std::string_view name, bool writing) = 0;

 protected:
  ~ISerialization() = default;
};

// List objects. An item list named "items" (or its mapped name) carries the
// items; a list whose _IsSimpleList is false also carries its properties.
class IListSerialization : public virtual IInterface {
 public:
  // Creates a new item, appends it and returns it.
  virtual TObject* _Add() = 0;
  virtual TObject* _Items(std::int32_t index) = 0;
  virtual std::int32_t Count() const = 0;
  virtual void Clear() = 0;
  // True when the object is nothing but its items.
  virtual bool _IsSimpleList() = 0;

 protected:
  ~IListSerialization() = default;
};

// Item collections: owners of items of one item class, read and written as a
// list named after the property that holds them ("items" at the root). The
// collection base classes implement it; it is not counted.
class IItemCollection {
 public:
  virtual std::int32_t ItemCount() const = 0;
  virtual TObject* ItemAt(std::int32_t index) = 0;
  // Creates a new item at the end and returns it.
  virtual TObject* AddItem() = 0;
  virtual void ClearItems() = 0;
  // A hint before count items are added.
  virtual void SetItemCapacity(std::int32_t count) = 0;
  // Brackets a read, so that the collection can defer its change handling.
  virtual void BeginItemUpdate() = 0;
  virtual void EndItemUpdate() = 0;

 protected:
  ~IItemCollection() = default;
};

// ---------------------------------------------------------------------------
// Scalar values of the element operations

// The kinds of value the walk writes and reads one at a time.
enum class TScalarKind : std::uint8_t {
  skBoolean,        // bool
  skInteger,        // std::int32_t
  skCardinal,       // std::uint32_t
  skInt64,          // std::int64_t
  skUInt64,         // std::uint64_t
  skDateTime,       // TDateTime
  skDouble,         // double
  skAnsiChar,       // char
  skWideChar,       // char16_t
  skAnsiString,     // an 8-bit string: its bytes as they are
  skUnicodeString,  // UTF-8
  skWideString,     // UTF-8
  skVariant,        // Variant
  skBytes,          // a byte block
};

// The bytes of a byte block that is written.
struct TScalarBytes {
  const void* Data;
  std::int32_t Size;
};

// A scalar handed to a format to write: its kind and where its value is.
// The value's type follows from the kind: the type noted beside each kind,
// std::string_view for the strings, TScalarBytes for a byte block.
class TSerializationScalar {
 public:
  TSerializationScalar(TScalarKind kind, const void* value) : kind_(kind), value_(value) {}
  TScalarKind Kind() const { return kind_; }
  template <class T>
  const T& As() const {
    return *static_cast<const T*>(value_);
  }
  const void* Address() const { return value_; }

 private:
  TScalarKind kind_;
  const void* value_;
};

// Where a format stores a scalar it reads: its kind and the variable. The
// variable's type follows from the kind as for TSerializationScalar, but
// std::string for the strings and std::vector<std::uint8_t> for a byte block.
class TSerializationScalarTarget {
 public:
  TSerializationScalarTarget(TScalarKind kind, void* target) : kind_(kind), target_(target) {}
  TScalarKind Kind() const { return kind_; }
  template <class T>
  T& As() const {
    return *static_cast<T*>(target_);
  }
  void* Address() const { return target_; }

 private:
  TScalarKind kind_;
  void* target_;
};

// The rules the text formats share for every kind but skVariant: the text a
// scalar is written as ("True"/"False", decimal digits, ISO 8601 dates,
// SerializationFloatToStr, a character as its UTF-8, bytes as hexadecimal),
// and the value a text reads back as (a date that does not parse reads as 0;
// a character is the text's first UTF-16 unit, and an empty text leaves it
// unchanged).
std::string ScalarText(const TSerializationScalar& value);
void ScalarFromText(std::string_view text, const TSerializationScalarTarget& target);

// ---------------------------------------------------------------------------
// The element interface and the walk

// Which properties of a table an element named (indexes into the table).
class TPropertySet {
 public:
  explicit TPropertySet(std::size_t count)
      : heap_(count > kInline * 64 ? (count + 63) / 64 : 0, 0) {}
  void Include(std::size_t i) { Words()[i / 64] |= std::uint64_t{1} << (i % 64); }
  bool Contains(std::size_t i) const {
    const std::size_t word = i / 64;
    if (heap_.empty()) return word < kInline && (inline_[word] >> (i % 64) & 1);
    return word < heap_.size() && (heap_[word] >> (i % 64) & 1);
  }

 private:
  static constexpr std::size_t kInline = 4;
  std::uint64_t* Words() { return heap_.empty() ? inline_ : heap_.data(); }
  std::uint64_t inline_[kInline] = {};
  std::vector<std::uint64_t> heap_;
};

class TSerializationContext {
 public:
  using TElement = TSerializationElement;

  explicit TSerializationContext(TSerializationOptions options) : options_(options) {}
  TSerializationContext(const TSerializationContext&) = delete;
  TSerializationContext& operator=(const TSerializationContext&) = delete;
  virtual ~TSerializationContext();

  // The format of an option set: XML when soXML is in it, else binary when
  // soBinary is, else JSON.
  static TSerializationFormat FormatOf(TSerializationOptions options);
  // A new context of that format.
  static std::unique_ptr<TSerializationContext> Create(TSerializationOptions options);

  TSerializationOptions Options() const { return options_; }
  // Which of soPreferText, soIgnoreDefaults and soIgnoreEmptyValues the format
  // honours.
  virtual TSerializationOptions SupportedOptions() const = 0;
  // An option that the format honours and the options contain.
  bool Honours(TSerializationOptions option) const {
    return (options_ & option) && (SupportedOptions() & option);
  }

  // Binding and the whole document.
  virtual void Prepare(TStream* stream, TObject* instance) = 0;
  virtual void Read(TStream& stream, TObject* instance) = 0;
  virtual void Write(TStream& stream, TObject* instance) = 0;
  virtual void Clear() = 0;
  // Formats that build a document in memory (JSON, XML) need no stream
  // until Write and Read; they can also take and give the whole text
  // directly, which the text entry points use. The defaults go through a
  // memory stream.
  virtual bool BuildsDocument() const { return false; }
  virtual void ReadText(std::string_view text, TObject* instance);
  virtual void WriteText(std::string& text, TObject* instance);
  virtual void SetSignature(const TSerializationSignature& signature) = 0;
  virtual void GetSignature(TSerializationSignature& signature) = 0;

  // Writing. Each adds a named child to block and returns it (where the
  // format has element objects). A format writes every scalar through
  // WriteScalar.
  virtual TElement WriteScalar(TElement block, std::string_view name,
                               const TSerializationScalar& value, TSerializationAtributes attr) = 0;
  TElement WriteBoolean(TElement block, std::string_view name, bool value,
                        TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skBoolean, &value}, attr);
  }
  TElement WriteInteger(TElement block, std::string_view name, std::int32_t value,
                        TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skInteger, &value}, attr);
  }
  TElement WriteCardinal(TElement block, std::string_view name, std::uint32_t value,
                         TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skCardinal, &value}, attr);
  }
  TElement WriteInt64(TElement block, std::string_view name, std::int64_t value,
                      TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skInt64, &value}, attr);
  }
  TElement WriteUInt64(TElement block, std::string_view name, std::uint64_t value,
                       TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skUInt64, &value}, attr);
  }
  TElement WriteDateTime(TElement block, std::string_view name, TDateTime value,
                         TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skDateTime, &value}, attr);
  }
  TElement WriteDouble(TElement block, std::string_view name, double value,
                       TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skDouble, &value}, attr);
  }
  TElement WriteAnsiChar(TElement block, std::string_view name, char value,
                         TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skAnsiChar, &value}, attr);
  }
  TElement WriteWideChar(TElement block, std::string_view name, char16_t value,
                         TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skWideChar, &value}, attr);
  }
  // An 8-bit string: its bytes as they are.
  TElement WriteAnsiString(TElement block, std::string_view name, std::string_view value,
                           TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skAnsiString, &value}, attr);
  }
  TElement WriteUnicodeString(TElement block, std::string_view name, std::string_view value,
                              TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skUnicodeString, &value}, attr);
  }
  TElement WriteWideString(TElement block, std::string_view name, std::string_view value,
                           TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skWideString, &value}, attr);
  }
  TElement WriteVariant(TElement block, std::string_view name, const Variant& value,
                        TSerializationAtributes attr) {
    return WriteScalar(block, name, {TScalarKind::skVariant, &value}, attr);
  }
  TElement WriteBytes(TElement block, std::string_view name, const void* data, std::int32_t size,
                      TSerializationAtributes attr) {
    const TScalarBytes bytes{data, size};
    return WriteScalar(block, name, {TScalarKind::skBytes, &bytes}, attr);
  }

  virtual TElement WriteBlockBegin(TElement block, std::string_view name, std::int32_t count,
                                   TSerializationAtributes attr) = 0;
  virtual void WriteBlockEnd(TElement child, std::string_view name) = 0;
  // Removes the child named name from block.
  virtual void DeleteBlock(TElement block, std::string_view name) = 0;
  virtual TElement WriteListBegin(TElement block, std::string_view name, std::int32_t count,
                                  TSerializationAtributes attr) = 0;
  // Adds item number index to the list; returns the item's block.
  virtual TElement WriteListElementBegin(TElement list, std::string_view name, std::int32_t index,
                                         TSerializationAtributes attr) = 0;
  virtual TElement WriteListElementEnd(TElement element) = 0;
  virtual void WriteListEnd(TElement list) = 0;

  // Reading. Children are found by position within their block.
  virtual TElement GetElementInfo(TElement element, TSerializationChildElementInfo& info) = 0;
  // Child number index of block: fills info (when given) and returns the
  // child, or null when there is none.
  virtual TElement GetChildElementInfo(TElement block, std::int32_t index,
                                       TSerializationChildElementInfo* info) = 0;
  // True when a block or list holds nothing.
  virtual bool IsElementEmpty(TElement element) = 0;
  virtual TElement ReadBlockBegin(TElement child) = 0;
  virtual TElement ReadBlockEnd(TElement child) = 0;
  // The list named name in block, or null; sets count to its item count.
  virtual TElement ReadListBegin(TElement block, std::string_view name, std::int32_t& count) = 0;
  virtual TElement ReadListElementBegin(TElement list, std::int32_t index) = 0;
  // Called with the list after each item, and with the parent block after
  // the last.
  virtual TElement ReadListElementEnd(TElement list) = 0;
  virtual TElement ReadListEnd(TElement block) = 0;

  // The value of child number index of block; null when there is no such
  // child (value then unchanged). A format reads every scalar through
  // ReadScalar.
  virtual TElement ReadScalar(TElement block, std::int32_t index,
                              const TSerializationScalarTarget& target) = 0;
  TElement ReadBoolean(TElement block, std::int32_t index, bool& value) {
    return ReadScalar(block, index, {TScalarKind::skBoolean, &value});
  }
  TElement ReadInteger(TElement block, std::int32_t index, std::int32_t& value) {
    return ReadScalar(block, index, {TScalarKind::skInteger, &value});
  }
  TElement ReadCardinal(TElement block, std::int32_t index, std::uint32_t& value) {
    return ReadScalar(block, index, {TScalarKind::skCardinal, &value});
  }
  TElement ReadInt64(TElement block, std::int32_t index, std::int64_t& value) {
    return ReadScalar(block, index, {TScalarKind::skInt64, &value});
  }
  TElement ReadUInt64(TElement block, std::int32_t index, std::uint64_t& value) {
    return ReadScalar(block, index, {TScalarKind::skUInt64, &value});
  }
  TElement ReadDateTime(TElement block, std::int32_t index, TDateTime& value) {
    return ReadScalar(block, index, {TScalarKind::skDateTime, &value});
  }
  TElement ReadDouble(TElement block, std::int32_t index, double& value) {
    return ReadScalar(block, index, {TScalarKind::skDouble, &value});
  }
  TElement ReadAnsiChar(TElement block, std::int32_t index, char& value) {
    return ReadScalar(block, index, {TScalarKind::skAnsiChar, &value});
  }
  TElement ReadWideChar(TElement block, std::int32_t index, char16_t& value) {
    return ReadScalar(block, index, {TScalarKind::skWideChar, &value});
  }
  TElement ReadAnsiString(TElement block, std::int32_t index, std::string& value) {
    return ReadScalar(block, index, {TScalarKind::skAnsiString, &value});
  }
  TElement ReadUnicodeString(TElement block, std::int32_t index, std::string& value) {
    return ReadScalar(block, index, {TScalarKind::skUnicodeString, &value});
  }
  TElement ReadWideString(TElement block, std::int32_t index, std::string& value) {
    return ReadScalar(block, index, {TScalarKind::skWideString, &value});
  }
  TElement ReadVariant(TElement block, std::int32_t index, Variant& value) {
    return ReadScalar(block, index, {TScalarKind::skVariant, &value});
  }
  // bytes is replaced by the block's bytes (empty when the element holds none).
  TElement ReadBytes(TElement block, std::int32_t index, std::vector<std::uint8_t>& bytes) {
    return ReadScalar(block, index, {TScalarKind::skBytes, &bytes});
  }

  // The walk. The drivers call them with the root (null).
  void WriteObject(TElement element, TObject* instance);
  void ReadObject(TElement element, TObject* instance);
  // An object as the value of a property named name (also what a format
  // writes for a variant that holds an interface); returns what was added.
  TElement WritePropertyObject(TElement block, std::string_view name, TObject* object);

  // The name of an object's item list: "items", or what its ISerialization
  // maps "items" to.
  static std::string ItemsName(TObject* instance);
  // The name of a list's items: the list name without its trailing "s"
  // characters ("items" gives "item", "address" gives "addre").
  static std::string_view ItemName(std::string_view listName);
  // Whether an object is nothing but an item list when written as a whole: a
  // class without persistent properties, or a list whose _IsSimpleList is
  // true.
  static bool IsSimpleListObject(TObject* instance);

 protected:
  TElement WriteList(TElement block, IListSerialization* list, std::string_view name);
  TElement WriteCollection(TElement block, IItemCollection* collection, std::string_view name);
  void WriteProperties(TElement block, TObject* instance);
  void WriteProperty(TElement block, TObject* instance, ISerialization* serialization,
                     const TPropInfo& prop);
  void ReadList(TElement block, IListSerialization* list, std::string_view name);
  void ReadCollection(TElement block, IItemCollection* collection, std::string_view name);
  void ReadProperties(TElement block, TObject* instance);
  // Resets every stored, writable property of instance that seen does not
  // contain.
  void InitializeProperties(TObject* instance, const TPropertySet& seen);

 private:
  void WriteStreamProperty(TElement block, std::string_view name, TStream* stream);
  void WriteStringListProperty(TElement block, std::string_view name, TStringList* list);
  void WriteInterfaceProperty(TElement block, std::string_view name, IInterface* value);
  void ReadProperty(TElement block, std::int32_t index, TElement child,
                    const TSerializationChildElementInfo& info, TObject* instance,
                    const TPropInfo& prop);
  void ReadObjectProperty(TElement block, std::int32_t index, TElement child, std::string_view name,
                          TObject* object);
  void ResetProperty(TObject* instance, const TPropInfo& prop);

  TSerializationOptions options_;
};

// ---------------------------------------------------------------------------
// Drivers

// Writes one object with the signature {"4.0", class name} in the format of
// its option set.
class TWriter {
 public:
  explicit TWriter(TSerializationOptions options);
  void WriteObject(TObject& instance, TStream& stream);
  // The same bytes, appended to text.
  void WriteObject(TObject& instance, std::string& text);
  TSerializationContext& Context() { return *context_; }

 private:
  std::unique_ptr<TSerializationContext> context_;
};

// Reads one object; any signature is accepted.
class TReader {
 public:
  explicit TReader(TSerializationOptions options);
  void ReadObject(TObject& instance, TStream& stream);
  // From the bytes of a text, as from a memory stream holding them.
  void ReadObject(TObject& instance, std::string_view text);
  TSerializationContext& Context() { return *context_; }

 private:
  std::unique_ptr<TSerializationContext> context_;
};

// The usual entry points.
void ObjectToStream(TObject& object, TStream& stream, TSerializationOptions options);
void StreamToObject(TStream& stream, TObject& object, TSerializationOptions options);
// The text is the bytes the format writes (UTF-8); StringToObject reads it
// back.
std::string ObjectToString(TObject& object, TSerializationOptions options);
void StringToObject(std::string_view text, TObject& object, TSerializationOptions options);

// ---------------------------------------------------------------------------
// Value texts that the text formats share

// The shortest text that reads back as the same double (at most 17
// significant digits), "." as decimal separator; ".0" is appended when that
// text has neither a decimal point nor an exponent (3 gives "3.0", 0.25
// "0.25", 0.1 + 0.2 "0.30000000000000004", 1e20 "1E20"). Infinities and NaN
// as FloatToStr writes them.
std::string SerializationFloatToStr(double value);
// A currency's exact decimal text, with ".0" where it has no decimals.
std::string SerializationCurrencyToStr(Currency value);
// Reads a currency text exactly where it has at most four decimals, else as
// a double rounded to four decimals; false for a text that is no number or
// a value beyond the currency's range.
bool TryStrToCurrency(std::string_view text, Currency& value);
// Two upper-case hexadecimal digits per byte.
std::string BytesToHex(const void* data, std::size_t size);
// Text length / 2 bytes; digits of either case; a pair that is not two
// hexadecimal digits ends the conversion and the remaining bytes stay zero.
std::vector<std::uint8_t> HexToBytes(std::string_view text);

// The first UTF-16 unit of a text (the high surrogate of a character beyond
// U+FFFF); false for an empty text. The text formats read characters so.
bool FirstUtf16Unit(std::string_view text, char16_t& unit);

// Variant type names of the text formats ("int", "string", "uint64", ...):
// the name written for a base type, or empty when it has none.
std::string_view VariantTypeName(TVarType baseType);
// The type code a name reads as: single values ("string" and "oleString" as
// 258, "ansiString" 256, the others as written). Raises ESerializationError
// "Serialization: Unsupported variant type" for an unknown name.
TVarType VariantTypeFromName(std::string_view name);
[[noreturn]] void UnsupportedVariantType();

}  // namespace orv
