// The walk over persistent properties and the drivers around it.
#include "common/serializer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "rtl/number_text.h"
#include "rtl/string_list.h"
#include "rtl/unicode.h"

namespace orv {

TSerializationContext::~TSerializationContext() = default;

// soXML is tested first, so it wins when soBinary is set as well; with neither flag the format is
// JSON.
TSerializationFormat TSerializationContext::FormatOf(TSerializationOptions options) {
  if (options & soXML) return TSerializationFormat::sfXML;
  if (options & soBinary) return TSerializationFormat::sfBinary;
  return TSerializationFormat::sfJSON;
}

// The object may rename its item list through _MapProperty. The writing flag is true even when
// ReadObject asks, so both directions use the same name for the list.
std::string TSerializationContext::ItemsName(TObject* instance) {
  if (auto* serialization = dynamic_cast<ISerialization*>(instance))
    return serialization->_MapProperty("items", true);
  return "items";
}

// Removes all trailing "s" letters, not just one: "items" gives "item", but "class" gives "cla".
// The result is a view into listName and is valid only as long as that text is.
std::string_view TSerializationContext::ItemName(std::string_view listName) {
  while (!listName.empty() && listName.back() == 's') listName.remove_suffix(1);
  return listName;
}

// A list answers for itself. Another object counts as simple when it has no property table or an
// empty one, which means it has no persistent properties to write.
bool TSerializationContext::IsSimpleListObject(TObject* instance) {
  if (auto* list = dynamic_cast<IListSerialization*>(instance)) return list->_IsSimpleList();
  const TPropertyTable* table = PropertyTableOf(instance);
  return !table || table->IsEmpty();
}

namespace {

bool HasPersistentProperties(TObject* object) {
  const TPropertyTable* table = PropertyTableOf(object);
  return table && !table->IsEmpty();
}

// The name a property is written under.
std::string_view MappedName(ISerialization* serialization, const std::string& name,
                            std::string& storage, bool writing) {
  // The returned view points either into the caller's name or into storage, so both must outlive
  // its use. Storage is overwritten by the next mapped name, which ends the life of the earlier
  // view.
  if (!serialization) return name;
  storage = serialization->_MapProperty(name, writing);
  return storage;
}

// Brackets a collection read, also when it fails.
class TCollectionUpdate {
 public:
  explicit TCollectionUpdate(IItemCollection& c) : c_(c) { c_.BeginItemUpdate(); }
  ~TCollectionUpdate() { c_.EndItemUpdate(); }
  // A copy would run the destructor a second time and call EndItemUpdate without a matching
  // BeginItemUpdate.
  TCollectionUpdate(const TCollectionUpdate&) = delete;
  TCollectionUpdate& operator=(const TCollectionUpdate&) = delete;

 private:
  IItemCollection& c_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Writing

void TSerializationContext::WriteObject(TElement element, TObject* instance) {
  // An object that is both a list and a collection is treated as a list, so its items are written
  // once. Items go out before the properties, into the same element, and a simple list stops after
  // its items. A null instance fails both casts and writes nothing, which leaves the element the
  // caller opened empty.
  auto* list = dynamic_cast<IListSerialization*>(instance);
  if (list) {
    WriteList(element, list, ItemsName(instance));
  } else if (auto* collection = dynamic_cast<IItemCollection*>(instance)) {
    WriteCollection(element, collection, ItemsName(instance));
  }
  if (instance && !(list && list->_IsSimpleList())) WriteProperties(element, instance);
}

// A null list counts as one without items. The result is null when the list was left out;
// otherwise it is the element of the finished list, which WritePropertyObject still needs for its
// test for emptiness. Without soIgnoreEmptyValues an empty list is written with a count of 0.
TSerializationContext::TElement TSerializationContext::WriteList(TElement block,
                                                                 IListSerialization* list,
                                                                 std::string_view name) {
  const std::int32_t count = list ? list->Count() : 0;
  if (count == 0 && Honours(soIgnoreEmptyValues)) return nullptr;
  TElement l = WriteListBegin(block, name, count, saCollection);
  const std::string_view itemName = ItemName(name);
  for (std::int32_t i = 0; i < count; ++i) {
    TElement e = WriteListElementBegin(l, itemName, i, saCollectionItem);
    // The recursion handles items that are lists themselves. A null item leaves an empty list
    // element, so the items after it keep their positions.
    WriteObject(e, list->_Items(i));
    WriteListElementEnd(e);
  }
  WriteListEnd(l);
  return l;
}

// Makes the same begin and end calls with the same attributes as WriteList, so ReadListBegin and
// ReadListElementBegin serve both kinds of container on the way back. Keep the two methods in step
// when either changes.
TSerializationContext::TElement TSerializationContext::WriteCollection(TElement block,
                                                                       IItemCollection* collection,
                                                                       std::string_view name) {
  const std::int32_t count = collection ? collection->ItemCount() : 0;
  if (count == 0 && Honours(soIgnoreEmptyValues)) return nullptr;
  TElement l = WriteListBegin(block, name, count, saCollection);
  const std::string_view itemName = ItemName(name);
  for (std::int32_t i = 0; i < count; ++i) {
    TElement e = WriteListElementBegin(l, itemName, i, saCollectionItem);
    WriteObject(e, collection->ItemAt(i));
    WriteListElementEnd(e);
  }
  WriteListEnd(l);
  return l;
}

// Properties go out in table order. ReadProperties relies on that for speed, not for correctness,
// since it falls back to a search by name.
void TSerializationContext::WriteProperties(TElement block, TObject* instance) {
  const TPropertyTable* table = PropertyTableOf(instance);
  if (!table) return;
  auto* serialization = dynamic_cast<ISerialization*>(instance);
  for (const TPropInfo& prop : table->Properties())
    if (prop.IsStored(instance)) WriteProperty(block, instance, serialization, prop);
}

void TSerializationContext::WriteProperty(TElement block, TObject* instance,
                                          ISerialization* serialization, const TPropInfo& prop) {
  const TPropKind kind = prop.Kind();
  const bool objectLike = kind == TPropKind::tkObject || kind == TPropKind::tkInterface;
  // Objects and interfaces need no setter, because reading fills the object the getter returns
  // instead of assigning a new one. Any other kind without a setter could not be read back, so it
  // is not written.
  if (!prop.HasGetter() || (!prop.HasSetter() && !objectLike) || !prop.IsStored(instance)) return;
  const bool ignoreEmpty = Honours(soIgnoreEmptyValues);
  std::string storage;

  if (IsOrdinalKind(kind)) {
    const std::int64_t value = prop.GetOrdinal(instance);
    // A value dropped here comes back on reading: InitializeProperties finds the property missing
    // from the data and ResetProperty puts the default in.
    if (prop.HasDefault() && value == prop.Default() && Honours(soIgnoreDefaults)) return;
    // Zero may be dropped only where ResetProperty would restore zero. With a default of 5 and a
    // value of 0, leaving it out would read back as 5, so the 0 is written. IsAlwaysWritten
    // overrides this test but not the one for defaults above.
    if (ignoreEmpty && value == 0 && (!prop.HasDefault() || prop.Default() == 0) &&
        !prop.IsAlwaysWritten())
      return;
    const std::string_view name = MappedName(serialization, prop.Name(), storage, true);
    switch (kind) {
      case TPropKind::tkCardinal:
        WriteCardinal(block, name, static_cast<std::uint32_t>(value), saValue);
        break;
      case TPropKind::tkAnsiChar:
      case TPropKind::tkWideChar:
        WriteWideChar(block, name, static_cast<char16_t>(value), saValue);
        break;
      case TPropKind::tkBoolean:
        WriteBoolean(block, name, value != 0, saValue);
        break;
      case TPropKind::tkEnumeration: {
        const TEnumTypeInfo& type = *prop.EnumType();
        const auto ordinal = static_cast<std::int32_t>(value);
        // The type's own converter comes first, then the member name if the format supports
        // soPreferText, then the plain number. ReadProperty makes the same choice in the same
        // order; a change on one side only would make it read a text where a number was written,
        // or the reverse.
        if (TEnumerationToStringFunc toString = type.ToStringConverter()) {
          WriteUnicodeString(block, name, toString(ordinal), saValue);
        } else if (SupportedOptions() & soPreferText) {
          // An ordinal without a member name is written as its number in text form, so the value
          // is not lost from the output.
          const std::string_view member = type.NameOf(ordinal);
          WriteUnicodeString(block, name, member.empty() ? IntToStr(ordinal) : std::string(member),
                             saValue);
        } else {
          WriteInt64(block, name, value, saValue);
        }
        break;
      }
      case TPropKind::tkSet:
        // Sets travel as text whatever the format supports, and ReadProperty reads them as text
        // too. Only the low 32 bits of the ordinal take part.
        WriteUnicodeString(
            block, name, SetToString(*prop.EnumType(), static_cast<std::uint32_t>(value)), saValue);
        break;
      case TPropKind::tkUInt64:
        // The property table carries ordinals as signed 64-bit numbers, so a large unsigned value
        // arrives negative. The cast restores it: -1 becomes 18446744073709551615.
        WriteUInt64(block, name, static_cast<std::uint64_t>(value), saValue);
        break;
      default:  // other integers
        WriteInt64(block, name, value, saValue);
    }
    return;
  }

  switch (kind) {
    case TPropKind::tkDateTime: {
      const TDateTime value(prop.GetFloat(instance));
      // This holds without any option set. On reading, the absent property is set to kEmptyDate by
      // ResetProperty, so the empty date survives the round trip.
      if (IsEmptyDate(value)) return;  // a missing date is never written
      WriteDateTime(block, MappedName(serialization, prop.Name(), storage, true), value, saValue);
      return;
    }
    case TPropKind::tkFloat: {
      const double value = prop.GetFloat(instance);
      // Negative zero compares equal to 0 and is dropped as well; NaN does not and is written.
      // Unlike for ordinals, neither a default nor IsAlwaysWritten is consulted here.
      if (ignoreEmpty && value == 0) return;
      WriteDouble(block, MappedName(serialization, prop.Name(), storage, true), value, saValue);
      return;
    }
    case TPropKind::tkAnsiString:
    case TPropKind::tkWideString:
    case TPropKind::tkUnicodeString: {
      const std::string value = prop.GetString(instance);
      if (ignoreEmpty && value.empty()) return;
      const std::string_view name = MappedName(serialization, prop.Name(), storage, true);
      if (kind == TPropKind::tkAnsiString)
        WriteAnsiString(block, name, value, saValue);
      else if (kind == TPropKind::tkWideString)
        WriteWideString(block, name, value, saValue);
      else
        WriteUnicodeString(block, name, value, saValue);
      return;
    }
    case TPropKind::tkVariant:
    case TPropKind::tkDynArray: {
      const Variant value = prop.GetVariant(instance);
      // The test for zero elements applies to tkDynArray only; for a tkVariant property, IsEmpty
      // alone decides.
      if (ignoreEmpty && (value.IsEmpty() || (kind == TPropKind::tkDynArray && value.IsArray() &&
                                              value.ArrayCount() == 0)))
        return;
      WriteVariant(block, MappedName(serialization, prop.Name(), storage, true), value, saValue);
      return;
    }
    case TPropKind::tkObject: {
      // The object's actual class picks the form. A null pointer has none, so the declared class
      // decides instead: a null stream is written as an empty text and a null string list as an
      // empty block, the forms their empty counterparts take.
      TObject* object = prop.GetObject(instance);
      const std::string_view name = MappedName(serialization, prop.Name(), storage, true);
      if (auto* stream = dynamic_cast<TStream*>(object))
        WriteStreamProperty(block, name, stream);
      else if (auto* strings = dynamic_cast<TStringList*>(object))
        WriteStringListProperty(block, name, strings);
      else if (!object && prop.ObjectClass() == TPropObjectClass::ocStream)
        WriteStreamProperty(block, name, nullptr);
      else if (!object && prop.ObjectClass() == TPropObjectClass::ocStringList)
        WriteStringListProperty(block, name, nullptr);
      else
        WritePropertyObject(block, name, object);
      return;
    }
    case TPropKind::tkInterface: {
      // The RefPtr holds a reference while the raw pointer from get() is in use below.
      const RefPtr<IInterface> value = prop.GetInterface(instance);
      WriteInterfaceProperty(block, MappedName(serialization, prop.Name(), storage, true),
                             value.get());
      return;
    }
    default:
      return;
  }
}

// Writes the whole stream from its start, whatever position it had, and leaves it at position 0;
// the caller's position is not restored. A null or empty stream becomes an empty text unless
// soIgnoreEmptyValues drops it.
void TSerializationContext::WriteStreamProperty(TElement block, std::string_view name,
                                                TStream* stream) {
  const std::int64_t size = stream ? stream->Size() : 0;
  if (size == 0 && Honours(soIgnoreEmptyValues)) return;
  if (size <= 0) {
    WriteUnicodeString(block, name, "", saValue);
    return;
  }
  // WriteBytes takes a 32-bit size, so 2147483647 bytes is the most that fits. The test stands
  // before the buffer is allocated and before the size is narrowed.
  if (size > std::numeric_limits<std::int32_t>::max())
    throw ESerializationError("Serialization: stream property " + std::string(name) +
                              " is larger than 2 GiB");
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
  stream->SetPosition(0);
  stream->ReadBuffer(buffer.data(), size);
  stream->SetPosition(0);
  WriteBytes(block, name, buffer.data(), static_cast<std::int32_t>(size), saValue);
}

// Each line becomes a text named by its position: "item0", "item1" and so on. ReadObjectProperty
// fetches the lines by index, not by these names, so the order of writing is what counts.
void TSerializationContext::WriteStringListProperty(TElement block, std::string_view name,
                                                    TStringList* list) {
  const std::size_t count = list ? list->Count() : 0;
  if (count == 0 && Honours(soIgnoreEmptyValues)) return;
  TElement b = WriteBlockBegin(block, name, static_cast<std::int32_t>(count), saClass);
  for (std::size_t i = 0; i < count; ++i)
    WriteUnicodeString(b, "item" + std::to_string(i), (*list)[i], saValue);
  WriteBlockEnd(b, name);
}

void TSerializationContext::WriteInterfaceProperty(TElement block, std::string_view name,
                                                   IInterface* value) {
  auto* list = dynamic_cast<IListSerialization*>(value);
  if (!list) return;  // only lists travel through interface properties
  const bool ignoreEmpty = Honours(soIgnoreEmptyValues);
  const std::int32_t count = list->Count();
  if (count == 0 && ignoreEmpty) return;
  TElement written;
  // A simple list is written directly under the property's name. Any other list gets a block of
  // its own, in which WriteObject places the items under ItemsName beside the list's properties.
  // ReadProperty asks the same question to know where the items are.
  if (list->_IsSimpleList()) {
    written = WriteListBegin(block, name, count, saList);
    const std::string_view itemName = ItemName(name);
    for (std::int32_t i = 0; i < count; ++i) {
      TElement e = WriteListElementBegin(written, itemName, i, saCollectionItem);
      WriteObject(e, list->_Items(i));
      WriteListElementEnd(e);
    }
    WriteListEnd(written);
  } else {
    written = WriteBlockBegin(block, name, 1, saClass);
    // The cast goes from the list interface across to the object behind it. If that is not a
    // TObject the result is null, and WriteObject adds nothing to the block.
    WriteObject(written, dynamic_cast<TObject*>(list));
    WriteBlockEnd(written, name);
  }
  // Whether a block is empty shows only after writing, because its properties may each have been
  // left out by their own tests. It is therefore written first and taken out again.
  if (ignoreEmpty && IsElementEmpty(written)) DeleteBlock(block, name);
}

// Chooses between three forms: a simple list or a collection without properties stands directly
// under the property's name, and anything else gets a block that WriteObject fills.
// ReadObjectProperty repeats these tests, so a new case belongs in both methods.
TSerializationContext::TElement TSerializationContext::WritePropertyObject(TElement block,
                                                                           std::string_view name,
                                                                           TObject* object) {
  auto* list = dynamic_cast<IListSerialization*>(object);
  auto* collection = list ? nullptr : dynamic_cast<IItemCollection*>(object);
  const bool hasProperties = HasPersistentProperties(object);
  const bool ignoreEmpty = Honours(soIgnoreEmptyValues);
  // Drops what is known to be empty before anything is opened. Lists are not tested here:
  // WriteList drops a simple one itself, and another list may still have properties worth writing.
  // Without the option, a null object is written as an empty block.
  if (ignoreEmpty) {
    if (!object) return nullptr;
    if (collection && collection->ItemCount() == 0) return nullptr;
    if (!collection && !list && !hasProperties) return nullptr;
  }
  TElement written;
  if (list && list->_IsSimpleList()) {
    written = WriteList(block, list, name);
  } else if (collection && !hasProperties) {
    written = WriteCollection(block, collection, name);
  } else {
    written = WriteBlockBegin(block, name, 1, saClass);
    WriteObject(written, object);
    WriteBlockEnd(written, name);
  }
  // WriteList returns null when it wrote nothing, hence the test of written before the element is
  // examined.
  if (ignoreEmpty && written && IsElementEmpty(written)) DeleteBlock(block, name);
  return written;
}

// ---------------------------------------------------------------------------
// Reading

void TSerializationContext::ReadObject(TElement element, TObject* instance) {
  // Items are read before properties, in the order WriteObject wrote them, and a list again takes
  // precedence over a collection.
  if (auto* list = dynamic_cast<IListSerialization*>(instance))
    ReadList(element, list, ItemsName(instance));
  else if (auto* collection = dynamic_cast<IItemCollection*>(instance))
    ReadCollection(element, collection, ItemsName(instance));
  if (instance) ReadProperties(element, instance);
}

// Clearing comes first, so a list missing from the data ends up empty; that matters because
// WriteList leaves out empty lists under soIgnoreEmptyValues. The end calls take the enclosing
// element, l after an item and block after the list, whereas the writer's end calls take the
// element being closed.
void TSerializationContext::ReadList(TElement block, IListSerialization* list,
                                     std::string_view name) {
  list->Clear();
  std::int32_t count = 0;
  TElement l = ReadListBegin(block, name, count);
  if (!l) return;
  for (std::int32_t i = 0; i < count; ++i) {
    // A position without an element is passed over and adds no item, so the list may end up
    // shorter than count.
    if (TElement e = ReadListElementBegin(l, i)) {
      ReadObject(e, list->_Add());
      ReadListElementEnd(l);
    }
  }
  ReadListEnd(block);
}

void TSerializationContext::ReadCollection(TElement block, IItemCollection* collection,
                                           std::string_view name) {
  // Opened before ClearItems, so that removing the old items and adding the new ones fall into one
  // update. The destructor ends it on the early return and when an item fails to read.
  TCollectionUpdate update(*collection);
  collection->ClearItems();
  std::int32_t count = 0;
  TElement l = ReadListBegin(block, name, count);
  if (!l) return;
  // The count comes from the data: only a hint, kept modest.
  collection->SetItemCapacity(std::clamp(count, 0, 1 << 16));
  // The clamp above bounds only the capacity. With a count of 100000 it asks for 65536 places, yet
  // this loop visits all 100000 positions; a negative count asks for 0 and visits none.
  for (std::int32_t i = 0; i < count; ++i) {
    if (TElement e = ReadListElementBegin(l, i)) {
      ReadObject(e, collection->AddItem());
      ReadListElementEnd(l);
    }
  }
  ReadListEnd(block);
}

// Goes through the children by index until none is left, finds the property for each by name and
// hands it to ReadProperty. The set of properties met on the way then tells InitializeProperties
// which ones to reset, so values from an earlier use of the instance do not pass for data that was
// read.
void TSerializationContext::ReadProperties(TElement block, TObject* instance) {
  const TPropertyTable* table = PropertyTableOf(instance);
  if (!table) return;
  auto* serialization = dynamic_cast<ISerialization*>(instance);
  TPropertySet seen(table->Count());
  TSerializationChildElementInfo info;
  std::string storage;
  // Texts usually hold the properties in table order: try the one after the
  // last match before the name index.
  std::size_t expected = 0;
  for (std::int32_t index = 0;; ++index) {
    TElement child = GetChildElementInfo(block, index, &info);
    if (!child) break;
    std::string_view name = info.Name;
    if (serialization) {
      // Here false asks for the opposite mapping to the one used in writing: from the name in the
      // text to the name in the property table. The view into storage is good for this round of
      // the loop only.
      storage = serialization->_MapProperty(name, false);
      name = storage;
    }
    std::size_t found = expected;
    // After a match at position 2 the next guess is 3; if the child is property 5 instead, the
    // name index finds it and the guess moves to 6. After the last property the guess equals
    // Count, and the bounds test sends the child to the index.
    if (found >= table->Count() || !SameText((*table)[found].Name(), name)) {
      const std::ptrdiff_t i = table->IndexOf(name);
      // Names without a property are ignored, so texts with additional elements can still be read.
      // The element holding an object's own items comes past here as well, after ReadObject has
      // dealt with it.
      if (i < 0) continue;
      found = static_cast<std::size_t>(i);
    }
    expected = found + 1;
    // Marked before the value is read. A child whose value cannot be read still counts as present,
    // and InitializeProperties leaves its property alone.
    seen.Include(found);
    const TPropInfo& prop = (*table)[found];
    const bool objectLike =
        prop.Kind() == TPropKind::tkObject || prop.Kind() == TPropKind::tkInterface;
    if (prop.HasGetter() && (prop.HasSetter() || objectLike))
      ReadProperty(block, index, child, info, instance, prop);
  }
  InitializeProperties(instance, seen);
}

// Scalar values are fetched by block and index, while objects are entered through child. Where a
// read operation returns false, the setter is not called. Each kind has to use the operation that
// WriteProperty used for it, since the width and type of the stored value may depend on it.
void TSerializationContext::ReadProperty(TElement block, std::int32_t index, TElement child,
                                         const TSerializationChildElementInfo& info,
                                         TObject* instance, const TPropInfo& prop) {
  switch (prop.Kind()) {
    case TPropKind::tkCardinal: {
      std::uint32_t v = 0;
      if (ReadCardinal(block, index, v)) prop.SetOrdinal(instance, v);
      return;
    }
    case TPropKind::tkInteger: {
      // Written through the 64-bit operation, so read through it too: the
      // text formats carry the same number either way, and the binary format
      // needs the width it was written with.
      std::int64_t v = 0;
      if (!ReadInt64(block, index, v)) return;
      // The range is tested on the 64-bit number: 2147483648 raises an error here, where narrowing
      // it to 32 bits would have given -2147483648.
      if (v < std::numeric_limits<std::int32_t>::min() ||
          v > std::numeric_limits<std::int32_t>::max())
        throw EConvertError("'" + IntToStr(v) + "' is not a valid integer value");
      prop.SetOrdinal(instance, v);
      return;
    }
    case TPropKind::tkAnsiChar:
    case TPropKind::tkWideChar: {
      // An element without a character leaves the property as it is.
      auto v = static_cast<char16_t>(prop.GetOrdinal(instance));
      if (ReadWideChar(block, index, v)) prop.SetOrdinal(instance, v);
      return;
    }
    case TPropKind::tkBoolean: {
      bool v = prop.GetOrdinal(instance) != 0;
      if (ReadBoolean(block, index, v)) prop.SetOrdinal(instance, v);
      return;
    }
    case TPropKind::tkEnumeration: {
      const TEnumTypeInfo& type = *prop.EnumType();
      // The three ways match those in WriteProperty: converter, member name, number.
      if (TEnumerationFromStringFunc fromString = type.FromStringConverter()) {
        std::string text;
        if (ReadUnicodeString(block, index, text)) prop.SetOrdinal(instance, fromString(text));
      } else if (SupportedOptions() & soPreferText) {
        std::string text;
        if (ReadUnicodeString(block, index, text)) prop.SetOrdinal(instance, type.OrdinalOf(text));
      } else {
        // A number is checked as the text formats check names: only a
        // member's ordinal may reach the property.
        std::int64_t v = 0;
        if (!ReadInt64(block, index, v)) return;
        // The range test must come before the cast. Otherwise 4294967296 would narrow to 0 and
        // pass as the member with ordinal 0.
        if (v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max() ||
            type.NameOf(static_cast<std::int32_t>(v)).empty())
          throw ESerializationError("Serialization: " + IntToStr(v) + " is not a value of " +
                                    std::string(type.TypeName()) + " (property " +
                                    std::string(prop.Name()) + ")");
        prop.SetOrdinal(instance, v);
      }
      return;
    }
    case TPropKind::tkSet: {
      std::string text;
      if (ReadUnicodeString(block, index, text))
        prop.SetOrdinal(instance, StringToSet(*prop.EnumType(), text));
      return;
    }
    case TPropKind::tkDateTime: {
      TDateTime v;
      if (ReadDateTime(block, index, v)) prop.SetFloat(instance, v);
      return;
    }
    case TPropKind::tkFloat: {
      double v = 0;
      if (ReadDouble(block, index, v)) prop.SetFloat(instance, v);
      return;
    }
    case TPropKind::tkAnsiString: {
      std::string v;
      if (ReadAnsiString(block, index, v)) prop.SetString(instance, std::move(v));
      return;
    }
    case TPropKind::tkWideString: {
      std::string v;
      if (ReadWideString(block, index, v)) prop.SetString(instance, std::move(v));
      return;
    }
    case TPropKind::tkUnicodeString: {
      std::string v;
      if (ReadUnicodeString(block, index, v)) prop.SetString(instance, std::move(v));
      return;
    }
    case TPropKind::tkVariant:
    case TPropKind::tkDynArray: {
      // Values a format cannot read leave the property as it is.
      Variant v = prop.GetVariant(instance);
      if (ReadVariant(block, index, v)) prop.SetVariant(instance, v);
      return;
    }
    case TPropKind::tkInt64: {
      std::int64_t v = 0;
      if (ReadInt64(block, index, v)) prop.SetOrdinal(instance, v);
      return;
    }
    case TPropKind::tkUInt64: {
      std::uint64_t v = 0;
      // SetOrdinal takes a signed number; the cast keeps the bits, and the cast in WriteProperty
      // turns them back into the same unsigned value.
      if (ReadUInt64(block, index, v)) prop.SetOrdinal(instance, static_cast<std::int64_t>(v));
      return;
    }
    case TPropKind::tkObject:
      // The object the getter returns is filled in place, and no new one is assigned to the
      // property.
      ReadObjectProperty(block, index, child, info.Name, prop.GetObject(instance));
      return;
    case TPropKind::tkInterface: {
      const RefPtr<IInterface> value = prop.GetInterface(instance);
      auto* list = dynamic_cast<IListSerialization*>(value.get());
      // An element for an interface that holds no list has nothing to go to.
      if (!list) return;
      if (list->_IsSimpleList()) {
        // info.Name is the name as it stands in the text, before _MapProperty translated it.
        // ReadList passes it to ReadListBegin together with the enclosing block, so the property's
        // own name would not do where the two differ.
        ReadList(block, list, info.Name);
      } else {
        const std::string itemsName = ItemsName(dynamic_cast<TObject*>(list));
        ReadBlockBegin(child);
        ReadList(child, list, itemsName);
        ReadBlockEnd(child);
      }
      return;
    }
  }
}

// Tests the object in the order WriteProperty and WritePropertyObject do: stream, string list,
// simple list, collection without properties, and last an object in its own block. The first three
// dynamic types must stay ahead of the general case, which would look for properties inside an
// element that holds plain data.
void TSerializationContext::ReadObjectProperty(TElement block, std::int32_t index, TElement child,
                                               std::string_view name, TObject* object) {
  // Nothing is created for a null property: its element is entered and left again, and the content
  // is not used.
  if (!object) {
    ReadBlockBegin(child);
    ReadBlockEnd(child);
    return;
  }
  if (auto* stream = dynamic_cast<TStream*>(object)) {
    std::vector<std::uint8_t> bytes;
    // The old content goes only once the bytes have been read. Setting the size to 0 first keeps
    // the tail of a longer old content from surviving behind the new bytes, and the stream is left
    // at position 0, ready to be read.
    if (ReadBytes(block, index, bytes)) {
      stream->SetSize(0);
      stream->SetPosition(0);
      if (!bytes.empty())
        stream->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      stream->SetPosition(0);
    }
    return;
  }
  if (auto* strings = dynamic_cast<TStringList*>(object)) {
    ReadBlockBegin(child);
    std::string line;
    // Lines are taken by position until the first index that yields no text, which is how the end
    // of the list is found.
    for (std::int32_t j = 0; ReadUnicodeString(child, j, line); ++j) strings->Add(std::move(line));
    ReadBlockEnd(child);
    return;
  }
  auto* list = dynamic_cast<IListSerialization*>(object);
  // A simple list has no block of its own, so it is looked up by name in the enclosing block, not
  // inside child.
  if (list && list->_IsSimpleList()) {
    ReadList(block, list, name);
    return;
  }
  // Has to be the same condition as in WritePropertyObject. A collection with properties was
  // written as a block with its items one level deeper and is read by ReadObject below.
  if (auto* collection = list ? nullptr : dynamic_cast<IItemCollection*>(object);
      collection && !HasPersistentProperties(object)) {
    ReadCollection(block, collection, name);
    return;
  }
  ReadBlockBegin(child);
  ReadObject(child, object);
  ReadBlockEnd(child);
}

// Resets the properties that the data did not mention. A property that has no setter or that
// IsStored rejects keeps its value, since its absence from the data says nothing about it.
void TSerializationContext::InitializeProperties(TObject* instance, const TPropertySet& seen) {
  const TPropertyTable* table = PropertyTableOf(instance);
  if (!table) return;
  for (std::size_t i = 0; i < table->Count(); ++i) {
    const TPropInfo& prop = (*table)[i];
    if (!prop.HasSetter() || seen.Contains(i) || !prop.IsStored(instance)) continue;
    ResetProperty(instance, prop);
  }
}

void TSerializationContext::ResetProperty(TObject* instance, const TPropInfo& prop) {
  const TPropKind kind = prop.Kind();
  if (IsOrdinalKind(kind)) {
    // Restores what WriteProperty left out: a property with a default of 3 that was skipped under
    // soIgnoreDefaults becomes 3 again, and one without a default becomes 0.
    prop.SetOrdinal(instance, prop.HasDefault() ? prop.Default() : 0);
    return;
  }
  switch (kind) {
    case TPropKind::tkDateTime:
      prop.SetFloat(instance, kEmptyDate);
      return;
    case TPropKind::tkFloat:
      prop.SetFloat(instance, 0);
      return;
    case TPropKind::tkAnsiString:
    case TPropKind::tkWideString:
    case TPropKind::tkUnicodeString:
      prop.SetString(instance, std::string());
      return;
    case TPropKind::tkVariant:
      prop.SetVariant(instance, Variant());
      return;
    case TPropKind::tkInterface: {
      const RefPtr<IInterface> value = prop.GetInterface(instance);
      // The list is emptied and stays in place; the property goes on holding the same interface.
      if (auto* list = dynamic_cast<IListSerialization*>(value.get())) list->Clear();
      return;
    }
    case TPropKind::tkObject: {
      TObject* object = prop.GetObject(instance);
      if (!object) return;
      // The first matching type decides how the content is emptied. The object itself is kept, and
      // its own properties are reset after that.
      if (auto* strings = dynamic_cast<TStringList*>(object))
        strings->Clear();
      else if (auto* stream = dynamic_cast<TStream*>(object))
        stream->SetSize(0);
      else if (auto* list = dynamic_cast<IListSerialization*>(object))
        list->Clear();
      else if (auto* collection = dynamic_cast<IItemCollection*>(object))
        collection->ClearItems();
      // The empty set says that none of the nested object's properties was seen, so all that
      // qualify are reset, and objects nested deeper are reached the same way through
      // ResetProperty.
      InitializeProperties(object, TPropertySet(0));
      return;
    }
    default:  // dynamic arrays keep their values
      return;
  }
}

// ---------------------------------------------------------------------------
// Drivers and entry points

TWriter::TWriter(TSerializationOptions options)
    : context_(TSerializationContext::Create(options)) {}

void TSerializationContext::ReadText(std::string_view text, TObject* instance) {
  TStringStream stream(text);
  Read(stream, instance);
}

// The output is appended, so anything already in text stays in front of it.
void TSerializationContext::WriteText(std::string& text, TObject* instance) {
  TStringStream stream;
  Write(stream, instance);
  text += stream.DataString();
}

// The order matters: the context is cleared and prepared, the signature is set before the object
// is walked, and Write sends out the result only after the walk. If a step throws, the last Clear
// is skipped, but the next call starts with one of its own, so the writer can be used again.
void TWriter::WriteObject(TObject& instance, TStream& stream) {
  context_->Clear();
  context_->Prepare(&stream, &instance);
  context_->SetSignature({std::string(kSerializationVersion), instance.ClassName()});
  context_->WriteObject(nullptr, &instance);
  context_->Write(stream, &instance);
  context_->Clear();
}

void TWriter::WriteObject(TObject& instance, std::string& text) {
  // A context that does not build a document in memory needs a stream to write to, so this case
  // goes through the other overload. The text is appended after that has succeeded, which leaves
  // it unchanged on an exception.
  if (!context_->BuildsDocument()) {
    TStringStream stream;
    WriteObject(instance, stream);
    text += stream.DataString();
    return;
  }
  context_->Clear();
  context_->Prepare(nullptr, &instance);
  context_->SetSignature({std::string(kSerializationVersion), instance.ClassName()});
  context_->WriteObject(nullptr, &instance);
  context_->WriteText(text, &instance);
  context_->Clear();
}

TReader::TReader(TSerializationOptions options)
    : context_(TSerializationContext::Create(options)) {}

// The mirror of TWriter::WriteObject: Read takes in the stream, the signature is fetched, and only
// then are the properties filled. The instance is changed in place, so an exception during the
// walk can leave it partly read.
void TReader::ReadObject(TObject& instance, TStream& stream) {
  context_->Clear();
  context_->Prepare(&stream, &instance);
  context_->Read(stream, &instance);
  TSerializationSignature signature;
  context_->GetSignature(signature);  // any version and class are accepted
  context_->ReadObject(nullptr, &instance);
  context_->Clear();
}

void TReader::ReadObject(TObject& instance, std::string_view text) {
  // As in writing, a context that builds no document reads through a stream. The others get a null
  // stream in Prepare and take the text directly.
  if (!context_->BuildsDocument()) {
    TStringStream stream(text);
    ReadObject(instance, stream);
    return;
  }
  context_->Clear();
  context_->Prepare(nullptr, &instance);
  context_->ReadText(text, &instance);
  TSerializationSignature signature;
  context_->GetSignature(signature);
  context_->ReadObject(nullptr, &instance);
  context_->Clear();
}

// Each call makes its own writer, so nothing carries over from one object to the next. The context
// is created from the options before the stream is looked at, so StreamToObject has to be given
// the same format flags.
void ObjectToStream(TObject& object, TStream& stream, TSerializationOptions options) {
  TWriter(options).WriteObject(object, stream);
}

void StreamToObject(TStream& stream, TObject& object, TSerializationOptions options) {
  TReader(options).ReadObject(object, stream);
}

std::string ObjectToString(TObject& object, TSerializationOptions options) {
  std::string text;
  TWriter(options).WriteObject(object, text);
  return text;
}

void StringToObject(std::string_view text, TObject& object, TSerializationOptions options) {
  TReader(options).ReadObject(object, text);
}

// ---------------------------------------------------------------------------
// Shared value texts

std::string ScalarText(const TSerializationScalar& value) {
  // ScalarFromText is the reverse of this switch. A new kind needs a case in both, or it falls
  // through to the error for variants at the end.
  switch (value.Kind()) {
    case TScalarKind::skBoolean:
      return value.As<bool>() ? "True" : "False";
    case TScalarKind::skInteger:
      return IntToStr(value.As<std::int32_t>());
    case TScalarKind::skCardinal:
      return UIntToStr(value.As<std::uint32_t>());
    case TScalarKind::skInt64:
      return IntToStr(value.As<std::int64_t>());
    case TScalarKind::skUInt64:
      return UIntToStr(value.As<std::uint64_t>());
    case TScalarKind::skDateTime:
      return DateToISO8601(value.As<TDateTime>());
    case TScalarKind::skDouble:
      return SerializationFloatToStr(value.As<double>());
    case TScalarKind::skAnsiChar: {
      // A byte above 0x7F alone is no UTF-8; it stands for the character of
      // the same number, which is what reading takes back.
      std::string text;
      // The byte 0xE9 becomes U+00E9, which is C3 A9 in UTF-8. ScalarFromText decodes that to
      // 0x00E9 and keeps the low byte, 0xE9.
      AppendUtf8(text, static_cast<unsigned char>(value.As<char>()));
      return text;
    }
    case TScalarKind::skWideChar:
      return Utf16ToUtf8(std::u16string_view(&value.As<char16_t>(), 1));
    case TScalarKind::skAnsiString:
    case TScalarKind::skUnicodeString:
    case TScalarKind::skWideString:
      return std::string(value.As<std::string_view>());
    case TScalarKind::skBytes: {
      const auto& bytes = value.As<TScalarBytes>();
      // Null data or a size that is not positive gives an empty text. Without the test, a negative
      // size would turn into a huge unsigned one.
      return BytesToHex(bytes.Data,
                        bytes.Data && bytes.Size > 0 ? static_cast<std::size_t>(bytes.Size) : 0);
    }
    case TScalarKind::skVariant:
      break;
  }
  throw ESerializationError("Serialization: a variant has no plain text form");
}

void ScalarFromText(std::string_view text, const TSerializationScalarTarget& target) {
  char16_t unit;
  switch (target.Kind()) {
    case TScalarKind::skBoolean:
      target.As<bool>() = StrToBool(text);
      return;
    case TScalarKind::skInteger:
      target.As<std::int32_t>() = StrToInt(text);
      return;
    case TScalarKind::skCardinal:
      // Goes through 64 bits because a cardinal may be larger than a signed 32-bit number can
      // hold, such as 4294967295.
      target.As<std::uint32_t>() = static_cast<std::uint32_t>(StrToInt64(text));
      return;
    case TScalarKind::skInt64:
      target.As<std::int64_t>() = StrToInt64(text);
      return;
    case TScalarKind::skUInt64:
      target.As<std::uint64_t>() = StrToUInt64(text);
      return;
    case TScalarKind::skDateTime:
      // Text that is not an ISO 8601 date sets the target to TDateTime(0) and raises no error.
      if (!TryISO8601ToDate(text, target.As<TDateTime>())) target.As<TDateTime>() = TDateTime(0);
      return;
    case TScalarKind::skDouble:
      target.As<double>() = StrToFloat(text);
      return;
    case TScalarKind::skAnsiChar:
      // An empty text has no first unit and leaves the target as it was.
      if (FirstUtf16Unit(text, unit)) target.As<char>() = static_cast<char>(unit & 0xFF);
      return;
    case TScalarKind::skWideChar:
      if (FirstUtf16Unit(text, unit)) target.As<char16_t>() = unit;
      return;
    case TScalarKind::skAnsiString:
    case TScalarKind::skUnicodeString:
    case TScalarKind::skWideString:
      target.As<std::string>() = text;
      return;
    case TScalarKind::skBytes:
      target.As<std::vector<std::uint8_t>>() = HexToBytes(text);
      return;
    case TScalarKind::skVariant:
      break;
  }
  throw ESerializationError("Serialization: a variant has no plain text form");
}

std::string SerializationFloatToStr(double value) {
  // The texts for infinities and NaN must not have ".0" appended, so they leave before that step.
  if (!std::isfinite(value)) return FloatToStr(value);
  std::string text = FloatToShortestStr(value);
  // Integral values get ".0", so that a reader sees a floating value; texts
  // with an exponent stay as they are ("1E20", which reads back, not
  // "1E20.0", which would not).
  if (text.find_first_of(".E") == std::string::npos) text += ".0";
  return text;
}

// A whole amount gets ".0" as a double does: "12" becomes "12.0", while "12.5" stays.
std::string SerializationCurrencyToStr(Currency value) {
  std::string text = CurrToStr(value);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Returns false without touching value when the text is no number or the amount does not fit. A
// Currency holds a 64-bit count of ten-thousandths, so "-12.5" is gathered as whole 12 and
// fraction 5000, scaled to 125000 and then negated.
bool TryStrToCurrency(std::string_view text, Currency& value) {
  // Digits with up to four decimals are read exactly; anything else goes
  // through a double, rounded to four decimals.
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  bool negative = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::uint64_t whole = 0;
  std::size_t wholeDigits = 0, fractionDigits = 0;
  std::uint64_t fraction = 0;
  // A text that is empty or only a sign skips the exact path; TryStrToFloat decides on it.
  bool exact = i < s.size();
  for (; exact && i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++wholeDigits) {
    // Up to 1844674407370955160, ten times whole plus 9 still fits into 64 bits. Above that the
    // next digit could wrap around, so the exact path is given up and the wrapped number is not
    // used.
    if (whole > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) exact = false;
    whole = whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
  }
  if (exact && i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++fractionDigits) {
      // Zeros after the fourth decimal change nothing, so "1.23450" is still exact, while
      // "1.23456" needs rounding and goes through the double.
      if (fractionDigits < 4)
        fraction = fraction * 10 + static_cast<std::uint64_t>(s[i] - '0');
      else if (s[i] != '0')
        exact = false;
    }
  }
  // The whole text must have been used and at least one digit found, so "." and "1e3" both go on
  // to the conversion below.
  if (exact && i == s.size() && wholeDigits + fractionDigits > 0) {
    // Pads the fraction to four digits: for "2.5" it grows from 5 to 5000.
    for (std::size_t d = std::min<std::size_t>(fractionDigits, 4); d < 4; ++d) fraction *= 10;
    constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(INT64_MAX);
    // The first test limits whole to 922337203685477, which keeps the multiplication below within
    // 64 unsigned bits; the second then checks the exact bound. An amount that is too large is
    // refused here and does not get a second try as a double.
    if (whole > kLimit / Currency::kScale) return false;
    const std::uint64_t scaled = whole * Currency::kScale + fraction;
    // The negative range reaches one step further: "-922337203685477.5808" fits, the same amount
    // without the sign does not.
    if (scaled > kLimit + (negative ? 1 : 0)) return false;
    // Negating as an unsigned number avoids signed overflow for the lowest value, whose positive
    // counterpart does not exist in 64 signed bits.
    value = Currency::FromScaled(negative ? static_cast<std::int64_t>(0 - scaled)
                                          : static_cast<std::int64_t>(scaled));
    return true;
  }
  double number = 0;
  if (!TryStrToFloat(text, number)) return false;
  // FromDouble reports an amount it cannot convert by an exception, which becomes a plain false
  // here, as callers of a Try function expect.
  try {
    value = Currency::FromDouble(number);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

// Two digits a byte, high half first: 0x4A gives "4A". With size 0 the data pointer is not read,
// so ScalarText may pass null.
std::string BytesToHex(const void* data, std::size_t size) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::string text(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    text[2 * i] = kHex[p[i] >> 4];
    text[2 * i + 1] = kHex[p[i] & 15];
  }
  return text;
}

namespace {
// Accepts both letter cases, although BytesToHex writes capitals; -1 marks a character that is no
// hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// The result has half as many bytes as the text has characters, and an odd last digit is ignored:
// "4A7" gives the single byte 4A. The first pair with a wrong character ends the conversion and
// the bytes from there on stay 0, so "0AZZ10" gives 0A 00 00.
std::vector<std::uint8_t> HexToBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.size() / 2, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return bytes;
}

// Only the first character counts. One beyond U+FFFF needs two UTF-16 units, and just the leading
// one is returned: U+1F600 less 0x10000 is 0xF600, shifted by ten bits 0x3D, which gives 0xD83D.
// The unit stays unset for an empty text, so callers must test the result.
bool FirstUtf16Unit(std::string_view text, char16_t& unit) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  const char32_t cp = DecodeUtf8(text, pos);
  unit = cp >= 0x10000 ? static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10))
                       : static_cast<char16_t>(cp);
  return true;
}

namespace {
// One table serves both directions. The names are part of the written data, so a renamed entry
// makes VariantTypeFromName reject texts written under the former name.
struct TVariantTypeNameEntry {
  std::string_view name;
  TVarType type;
};
// Names in the order of their type codes; "oleString" and "ansiString" are
// only read.
constexpr TVariantTypeNameEntry kVariantTypeNames[] = {
    {"empty", varEmpty},       {"null", varNull},         {"small", varSmallint},
    {"int", varInteger},       {"single", varSingle},     {"double", varDouble},
    {"currency", varCurrency}, {"date", varDate},         {"string", varUString},
    {"oleString", varOleStr},  {"ansiString", varString}, {"bool", varBoolean},
    {"variant", varVariant},   {"short", varShortInt},    {"byte", varByte},
    {"word", varWord},         {"uint32", varUInt32},     {"int64", varInt64},
    {"uint64", varUInt64},
};
}  // namespace

// All three string types are written as "string", which the table reads back as varUString, so the
// distinction between them is not preserved. A type that is not in the table gives an empty view
// and no error, leaving the reaction to the caller.
std::string_view VariantTypeName(TVarType baseType) {
  switch (baseType) {
    case varOleStr:
    case varString:
    case varUString:
      return "string";
    default:
      for (const auto& e : kVariantTypeNames)
        if (e.type == baseType && e.type != varOleStr && e.type != varString) return e.name;
      return {};
  }
}

// The comparison is exact, including letter case, so "Int" is not accepted for "int". An unknown
// name ends in the exception from UnsupportedVariantType, which is why no return follows the loop.
TVarType VariantTypeFromName(std::string_view name) {
  for (const auto& e : kVariantTypeNames)
    if (e.name == name) return e.type;
  UnsupportedVariantType();
}

void UnsupportedVariantType() {
  throw ESerializationError("Serialization: Unsupported variant type");
}

// One set of limits for the whole process, created at the first call. The reference can be written
// through, and a change takes effect at the next check, since CheckVariantArrayDepth reads the
// limit each time.
TVariantReadLimits& VariantReadLimits() {
  static TVariantReadLimits limits;
  return limits;
}

// The limit itself is still allowed: with a maximum of 3, depth 3 passes and depth 4 raises the
// error. This lets the program, not the data, decide how deep nested arrays may go.
void CheckVariantArrayDepth(std::int32_t depth) {
  if (depth > VariantReadLimits().MaxArrayDepth)
    throw ESerializationError("Serialization: variant arrays nest deeper than " +
                              std::to_string(VariantReadLimits().MaxArrayDepth) +
                              " levels (MaxVariantArrayDepth)");
}

}  // namespace orv
