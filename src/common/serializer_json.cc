/*
 * Turns a serialization walk into a JSON document and back, with the tree in doc_ as the shared
 * state. Writing adds members and items to that tree, and Write makes the text from it at the end.
 * Reading runs the other way: Read hands the text to Parse, which leaves an object at the root,
 * and the walk then finds members by index and lists by name. Variants take two mutually recursive
 * routines in each direction, which must agree on the wrapper objects that carry type names.
 */
#include "common/serializer_json.h"

#include <cmath>
#include <cstring>

#include "rtl/number_text.h"
#include "rtl/text_block.h"
#include "rtl/unicode.h"

namespace orv {

TJSONSerializationContext::TJSONSerializationContext(TSerializationOptions options)
    : TDocumentSerializationContext(options), limits_(JSONParseLimits()) {}

void TJSONSerializationContext::Clear() { doc_.Clear(); }

// ---------------------------------------------------------------------------
// The whole document

void TJSONSerializationContext::WriteText(std::string& text, TObject* instance) {
  const bool pretty = Options() & soPrettyJSON;
  // The count test also decides whether a signature survives: SetSignature adds a member of its
  // own, so the root then has two members and the object form is kept.
  const TJSONValue* root = doc_.Root();
  // A simple list goes out as its bare item array, as it stands inside the
  // object ("{"items":[...]}" without "{"items":" and the final "}").
  if (instance && root->Count() == 1 && root->Child(0)->IsArray() && IsSimpleListObject(instance) &&
      root->Child(0)->Name() == ItemsName(instance)) {
    AppendJSON(text, *root->Child(0), pretty, 1);
    if (pretty) text += "\r\n";
    return;
  }
  AppendJSON(text, *root, pretty);
}

void TJSONSerializationContext::Write(TStream& stream, TObject* instance) {
  std::string text;
  WriteText(text, instance);
  stream.WriteBuffer(text);
}

// Leaves an object at the root or raises. The lookups by member that follow depend on this, since
// Member finds nothing in a root that is an array.
void TJSONSerializationContext::Parse(std::string_view text, TObject* instance, bool arrayIsItems) {
  doc_.Parse(text, limits_);
  TJSONValue* root = doc_.Root();
  if (root->IsArray() && (arrayIsItems || (instance && IsSimpleListObject(instance)))) {
    // The bare array of a simple list is its item list.
    TJSONValue* object = doc_.NewObject();
    // The parsed array is hung below the new object before that object becomes the root, so [1,2]
    // ends up as {"items":[1,2]} when the items name is "items", and the walk reads both forms
    // alike.
    doc_.AddMember(object, ItemsName(instance), root);
    doc_.SetRoot(object);
  } else if (!root->IsObject()) {
    // Cleared before raising, so that a caller who catches the error does not go on with the
    // rejected document.
    doc_.Clear();
    throw EJSONError("The JSON text is not an object");
  }
}

void TJSONSerializationContext::ReadText(std::string_view text, TObject* instance) {
  Parse(text, instance);
}

void TJSONSerializationContext::Read(TStream& stream, TObject* instance) {
  const std::int64_t size = stream.Size();
  // A position beyond the end is pulled back to the size. Otherwise the difference below would be
  // negative and turn into a huge number in the unsigned comparison.
  const std::int64_t position = std::min(stream.Position(), size);
  // Tested before the buffer for a stream that is not in memory is allocated, so an oversized
  // stream fails with this message and not by exhausting memory.
  if (static_cast<std::uint64_t>(size - position) > limits_.MaxTextSize)
    throw EJSONError("JSON text of " + std::to_string(size - position) +
                     " bytes is larger than the limit of " + std::to_string(limits_.MaxTextSize) +
                     " bytes");
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    const char* data = reinterpret_cast<const char*>(memory->Memory());
    // In-memory texts are read whole, from their start, unless they hold the
    // bare array of a simple list at the position.
    if (position < size && data[position] == '[' && instance && IsSimpleListObject(instance))
      Parse(std::string_view(data + position, static_cast<std::size_t>(size - position)), instance);
    else
      Parse(std::string_view(data, static_cast<std::size_t>(size)), instance);
    return;
  }
  std::string text(static_cast<std::size_t>(size - position), '\0');
  // The stream may deliver fewer bytes than asked for; the text is cut to what arrived, or the
  // parser would meet the zero bytes the buffer was filled with.
  text.resize(static_cast<std::size_t>(stream.Read(text.data(), size - position)));
  // Read from elsewhere (a file), a text that starts with a bare array is
  // the item list of whatever object is read, simple list or not.
  Parse(text, instance, !text.empty() && text.front() == '[');
}

void TJSONSerializationContext::SetSignature(const TSerializationSignature& signature) {
  // The option governs writing alone: GetSignature looks for the member whatever the options are.
  if (!(Options() & soSignature)) return;
  TJSONValue* object = doc_.AddMember(doc_.Root(), "signature", doc_.NewObject());
  doc_.AddMember(object, "version", doc_.NewString(signature.Version));
  doc_.AddMember(object, "className", doc_.NewString(signature.ClassName));
}

// A missing signature, or a version or class name that is not a string, leaves the caller's field
// as it was, so the caller should set its defaults beforehand.
void TJSONSerializationContext::GetSignature(TSerializationSignature& signature) {
  const TJSONValue* object = doc_.Root()->Find("signature");
  if (!object) return;
  if (const TJSONValue* v = object->Find("version"); v && v->IsString())
    signature.Version = v->Text();
  if (const TJSONValue* v = object->Find("className"); v && v->IsString())
    signature.ClassName = v->Text();
}

// ---------------------------------------------------------------------------
// Writing

TSerializationContext::TElement TJSONSerializationContext::Add(TElement block,
                                                               std::string_view name,
                                                               TJSONValue* value) {
  return doc_.AddMember(Node(block), name, value);
}

TSerializationContext::TElement TJSONSerializationContext::WriteScalar(
    TElement block, std::string_view name, const TSerializationScalar& value,
    TSerializationAtributes) {
  switch (value.Kind()) {
    case TScalarKind::skBoolean:
      return Add(block, name, doc_.NewBool(value.As<bool>()));
    case TScalarKind::skInteger:
      return Add(block, name, doc_.NewNumber(value.As<std::int32_t>()));
    case TScalarKind::skCardinal:
      return Add(block, name, doc_.NewNumber(value.As<std::uint32_t>()));
    case TScalarKind::skInt64:
      return Add(block, name, doc_.NewNumber(value.As<std::int64_t>()));
    case TScalarKind::skUInt64:
      return Add(block, name, doc_.NewNumber(value.As<std::uint64_t>()));
    case TScalarKind::skAnsiString:
    case TScalarKind::skUnicodeString:
    case TScalarKind::skWideString:
      return Add(block, name, doc_.NewString(value.As<std::string_view>()));
    case TScalarKind::skVariant: {
      const Variant v = value.As<Variant>().Deref();
      // An interface is written as a nested object through the walk, which needs the block and the
      // name. That is why it is handled here and not in VariantValue, which knows neither and
      // raises for it. An interface that is not a TObject is passed on as null.
      if (v.VarType() == varUnknown)
        return WritePropertyObject(block, name, dynamic_cast<TObject*>(v.Interface()));
      // Built apart first: a variant that cannot be written adds nothing.
      return Add(block, name, VariantValue(v));
    }
    default:  // dates, doubles, characters and bytes as their texts
      return Add(block, name, doc_.NewString(ScalarText(value)));
  }
}

// Builds the value without attaching it to the tree; the caller does that. ArrayValue calls back
// here for the items of a variant array, so nested arrays and dates get their wrappers at every
// level.
TJSONValue* TJSONSerializationContext::VariantValue(const Variant& value) {
  const Variant v = value.Deref();
  if (v.IsArray()) return ArrayValue(v);
  const bool simple = Options() & soSimpleVariant;
  switch (v.VarType()) {
    case varEmpty:
    case varNull:
      return doc_.NewNull();
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      return doc_.NewNumber(v.ToInt32());
    case varSingle:
    case varDouble:
      // Floating-point and currency values go out as strings without a type wrapper, so
      // ReadVariantValue returns them as string variants. Changing that here changes what readers
      // receive.
      return doc_.NewString(SerializationFloatToStr(v.ToDouble()));
    case varCurrency:
      return doc_.NewString(SerializationCurrencyToStr(v.ToCurrency()));
    case varDate: {
      const TDateTime date = v.ToDateTime();
      if (IsEmptyDate(date)) return doc_.NewNull();
      if (simple) return doc_.NewString(DateToISO8601(date));
      // The wrapper {"type":"date","value":"..."} lets ReadVariantValue restore a date through
      // TypedValue. With soSimpleVariant the bare string is written instead and comes back as a
      // string.
      TJSONValue* object = doc_.NewObject();
      doc_.AddMember(object, "type", doc_.NewString("date"));
      doc_.AddMember(object, "value", doc_.NewString(DateToISO8601(date)));
      return object;
    }
    case varOleStr:
    case varUString:
    case varString:
      return doc_.NewString(VarTextView(v));
    case varBoolean:
      return doc_.NewBool(v.ToBool());
    case varUInt32:
    case varInt64:
      // A 32-bit unsigned value takes the 64-bit route because 4000000000, for one, does not fit a
      // signed 32-bit integer.
      return doc_.NewNumber(v.ToInt64());
    case varUInt64:
      return doc_.NewNumber(v.ToUInt64());
    case varUnknown:
      throw ESerializationError("Serialization: Unsupported nested variant IUnknown type");
    default:
      UnsupportedVariantType();
  }
}

// Strings and variants become JSON arrays, and other element types one hex string of their raw
// bytes. Unless soSimpleVariant is set, the result is wrapped with its kind and element type,
// without which ReadArrayValue could not interpret the hex.
TJSONValue* TJSONSerializationContext::ArrayValue(const Variant& array) {
  const TVarType elementType = array.ArrayElementType();
  const std::string_view typeName = VariantTypeName(elementType);
  const bool simple = Options() & soSimpleVariant;
  if (!simple && typeName.empty()) UnsupportedVariantType();
  // The elements are fetched by the array's own bounds, but the lower bound is not written. An
  // array with bounds 1 to 3 is therefore read back with bounds 0 to 2.
  const std::int32_t low = array.ArrayLowBound(), count = array.ArrayCount();
  TJSONValue* value;
  if (VarTypeIsStr(elementType)) {
    value = doc_.NewArray();
    for (std::int32_t i = 0; i < count; ++i)
      doc_.AddItem(value, doc_.NewString(array.GetElement(low + i).StrRef()));
  } else if (elementType == varVariant) {
    value = doc_.NewArray();
    for (std::int32_t i = 0; i < count; ++i)
      doc_.AddItem(value, VariantValue(array.GetElement(low + i)));
  } else {
    if (VarTypeElementSize(elementType) == 0) UnsupportedVariantType();
    const std::span<const std::uint8_t> data = array.ArrayData();
    // The bytes are taken as they lie in memory: on a little-endian machine the smallints 1 and 2
    // give 01000200. ReadArrayValue copies them back the same way, so both sides need the same
    // byte order.
    value = doc_.NewString(BytesToHex(data.data(), data.size()));
  }
  if (simple) return value;
  TJSONValue* object = doc_.NewObject();
  doc_.AddMember(object, "kind", doc_.NewString("array"));
  doc_.AddMember(object, "type", doc_.NewString(typeName));
  doc_.AddMember(object, "value", value);
  return object;
}

std::string TJSONSerializationContext::VariantToJSON(const Variant& value,
                                                     TSerializationOptions options) {
  TJSONSerializationContext context(options);
  // The value belongs to the local context's document, so its text has to be made before the
  // context goes out of scope.
  return JSONText(*context.VariantValue(value), options & soPrettyJSON);
}

TSerializationContext::TElement TJSONSerializationContext::WriteBlockBegin(
    TElement block, std::string_view name, std::int32_t, TSerializationAtributes) {
  return Add(block, name, doc_.NewObject());
}

void TJSONSerializationContext::DeleteBlock(TElement block, std::string_view name) {
  doc_.RemoveMember(Node(block), name);
}

TSerializationContext::TElement TJSONSerializationContext::WriteListBegin(TElement block,
                                                                          std::string_view name,
                                                                          std::int32_t,
                                                                          TSerializationAtributes) {
  return Add(block, name, doc_.NewArray());
}

TSerializationContext::TElement TJSONSerializationContext::WriteListElementBegin(
    TElement list, std::string_view, std::int32_t, TSerializationAtributes) {
  // The name and index are dropped, as an item is identified by its place in the array. Items must
  // therefore be written in order.
  return doc_.AddItem(Node(list), doc_.NewObject());
}

// ---------------------------------------------------------------------------
// Reading: structure

TJSONValue* TJSONSerializationContext::Member(TElement block, std::int32_t index) const {
  const TJSONValue* b = Node(block);
  // Items of an array are deliberately not members: they are reached through ReadListElementBegin,
  // which in turn refuses anything but an array.
  return b->IsObject() && index >= 0 ? b->Child(static_cast<std::size_t>(index)) : nullptr;
}

TSerializationContext::TElement TJSONSerializationContext::GetElementInfo(
    TElement element, TSerializationChildElementInfo& info) {
  info.Count = static_cast<std::int32_t>(Node(element)->Count());
  info.Attr = 0;
  return element;
}

TSerializationContext::TElement TJSONSerializationContext::GetChildElementInfo(
    TElement block, std::int32_t index, TSerializationChildElementInfo* info) {
  TJSONValue* m = Member(block, index);
  if (m && info) {
    // A longer name is reported by its first 255 bytes; the member itself is still reached, since
    // the walk reads it by index.
    info->Name = m->Name().substr(0, 255);
    info->Count = static_cast<std::int32_t>(m->Count());
    info->Attr = 0;
  }
  return m;
}

bool TJSONSerializationContext::IsElementEmpty(TElement element) {
  return Node(element)->Count() == 0;
}

TSerializationContext::TElement TJSONSerializationContext::ReadListBegin(TElement block,
                                                                         std::string_view name,
                                                                         std::int32_t& count) {
  TJSONValue* list = Node(block)->Find(name);
  // A member of this name that is not an array is still returned, but count keeps the caller's
  // value and ReadListElementBegin then finds no items in it.
  if (list && list->IsArray()) count = static_cast<std::int32_t>(list->Count());
  return list;
}

TSerializationContext::TElement TJSONSerializationContext::ReadListElementBegin(
    TElement list, std::int32_t index) {
  const TJSONValue* l = Node(list);
  return l->IsArray() && index >= 0 ? l->Child(static_cast<std::size_t>(index)) : nullptr;
}

// ---------------------------------------------------------------------------
// Reading: values. The text of a member is a string's content, a number's
// digits, the word of a literal, and nothing for an object or array.

TSerializationContext::TElement TJSONSerializationContext::ReadScalar(
    TElement block, std::int32_t index, const TSerializationScalarTarget& target) {
  TJSONValue* m = Member(block, index);
  if (!m) return nullptr;
  switch (target.Kind()) {
    case TScalarKind::skBoolean:
      // A member of another kind leaves the target unchanged, yet the element is returned below
      // and so counts as read.
      if (m->IsBool()) target.As<bool>() = m->IsTrue();
      break;
    case TScalarKind::skVariant:
      ReadVariantValue(*m, target.As<Variant>());
      break;
    default:
      // Working from the text makes the number 12 and the string "12" equivalent for these
      // targets.
      ScalarFromText(m->Text(), target);
  }
  return m;
}

// Picks the narrowest fitting choice in the order Int64, UInt64, double: 12 becomes an Int64,
// 18446744073709551615 a UInt64, and a longer run of digits a double.
Variant JSONNumberVariant(std::string_view text) {
  if (text.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t i;
    if (TryStrToInt64(text, i)) return Variant(i);
    std::uint64_t u;
    if (TryStrToUInt64(text, u)) return Variant(u);
    return Variant(StrToFloat(text));
  }
  double d;
  if (!TryStrToFloat(text, d)) return Variant(StrToInt64(text));
  // Whole values lose their fraction or exponent form: 1e3 becomes the Int64 1000, while 1.5 stays
  // a double. The upper bound is exclusive because 2 to the power of 63 is one more than an Int64
  // holds, and casting it would be undefined.
  if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
    return Variant(static_cast<std::int64_t>(d));
  return Variant(d);
}

namespace {

// A single value of a named type from its text.
void TypedValue(std::string_view typeName, std::string_view text, Variant& value) {
  switch (VariantTypeFromName(typeName)) {
    case varEmpty:
      value = Variant();
      return;
    case varNull:
      value = Variant::Null();
      return;
    case varSmallint:
      value = Variant(static_cast<std::int16_t>(StrToInt(text)));
      return;
    case varInteger:
      value = Variant(StrToInt(text));
      return;
    case varSingle:
    case varDouble:
      value = Variant(StrToFloat(text));
      return;
    case varCurrency: {
      Currency amount;
      if (!TryStrToCurrency(text, amount))
        throw EConvertError("'" + std::string(text) + "' is not a valid currency value");
      value = Variant(amount);
      return;
    }
    case varDate: {
      TDateTime d;
      // Text that is not a date leaves value as it was instead of raising as the currency case
      // does.
      if (TryISO8601ToDate(text, d)) value = Variant(d);
      return;
    }
    case varOleStr:
    case varUString:
      value = Variant::UString(std::string(text));
      return;
    case varString:
      value = Variant::AnsiString(std::string(text));
      return;
    case varBoolean:
      value = Variant(StrToBool(text));
      return;
    case varVariant:
      value = Variant::OleStr(std::string(text));
      return;
    case varShortInt:
      value = Variant(static_cast<std::int8_t>(StrToInt(text)));
      return;
    case varByte:
      value = Variant(static_cast<std::uint8_t>(StrToInt(text)));
      return;
    case varWord:
      value = Variant(static_cast<std::uint16_t>(StrToInt(text)));
      return;
    case varUInt32:
    case varInt64:
      value = Variant(StrToInt64(text));
      return;
    case varUInt64:
      value = Variant(StrToUInt64(text));
      return;
    default:
      UnsupportedVariantType();
  }
}

}  // namespace

// arrayDepth is the number of arrays around this value. It grows by one per nested array and is
// checked before each array is created, which bounds the recursion.
void TJSONSerializationContext::ReadVariantValue(const TJSONValue& json, Variant& value,
                                                 std::int32_t arrayDepth) {
  switch (json.Kind()) {
    case TJSONKind::jkNumber:
      value = JSONNumberVariant(json.Text());
      return;
    case TJSONKind::jkString:
      value = Variant::UString(std::string(json.Text()));
      return;
    case TJSONKind::jkNull:
      value = Variant::Null();
      return;
    case TJSONKind::jkTrue:
    case TJSONKind::jkFalse:
      value = Variant(json.IsTrue());
      return;
    case TJSONKind::jkArray: {
      // The first item alone decides. [[1],2] is kept as its JSON text, while [1,[2]] becomes a
      // variant array holding another. Arrays in the typed wrapper go through ReadArrayValue,
      // which has no such test.
      const TJSONValue* first = json.Child(0);
      if (first && first->IsContainer()) {
        value = Variant::UString(JSONText(json));
        return;
      }
      CheckVariantArrayDepth(arrayDepth + 1);
      // The upper bound is the count less one, so an empty JSON array gives the bounds 0 to -1, an
      // array without elements.
      Variant array = Variant::Array(varVariant, 0, static_cast<std::int32_t>(json.Count()) - 1);
      std::int32_t i = 0;
      for (const TJSONValue* item : json.Children()) {
        // A fresh variant for each item, because some objects leave their target untouched; a
        // reused one would repeat the previous item's value.
        Variant v;
        ReadVariantValue(*item, v, arrayDepth + 1);
        array.PutElement(i++, v);
      }
      // Moved over after the last item, so an error in the middle leaves the caller's variant as
      // it was.
      value = std::move(array);
      return;
    }
    case TJSONKind::jkObject: {
      const TJSONValue* inner = json.Find("value");
      if (!inner) {
        value = Variant::UString(JSONText(json));
        return;
      }
      const TJSONValue* type = json.Find("type");
      if (const TJSONValue* kind = json.Find("kind"); kind && kind->Text() == "array") {
        // Without a type the array is read as strings.
        ReadArrayValue(type ? VariantTypeFromName(type->Text()) : varUString, *inner, value,
                       arrayDepth);
        return;
      }
      switch (inner->Kind()) {
        case TJSONKind::jkNumber:
        case TJSONKind::jkNull:
        case TJSONKind::jkTrue:
        case TJSONKind::jkFalse:
          // The type is ignored for these kinds, as the JSON kind already settles the result:
          // {"type":"date","value":null} gives a null variant. The depth stays the same since no
          // array is entered.
          ReadVariantValue(*inner, value, arrayDepth);
          return;
        case TJSONKind::jkString:
          TypedValue(type ? type->Text() : "string", inner->Text(), value);
          return;
        default:  // an object or array as the value: nothing to read
          return;
      }
    }
  }
}

void TJSONSerializationContext::ReadArrayValue(TVarType elementType, const TJSONValue& json,
                                               Variant& value, std::int32_t arrayDepth) {
  CheckVariantArrayDepth(arrayDepth + 1);
  const auto count = static_cast<std::int32_t>(json.Count());
  if (VarTypeIsStr(elementType)) {
    if (!json.IsArray()) return;
    // The elements come back as varOleStr whichever string type was named, and an item that is a
    // number contributes its digits.
    Variant array = Variant::Array(varOleStr, 0, count - 1);
    std::int32_t i = 0;
    for (const TJSONValue* item : json.Children())
      array.PutElement(i++, Variant::OleStr(std::string(item->Text())));
    value = std::move(array);
    return;
  }
  if (elementType == varVariant) {
    if (!json.IsArray()) return;
    Variant array = Variant::Array(varVariant, 0, count - 1);
    std::int32_t i = 0;
    for (const TJSONValue* item : json.Children()) {
      Variant v;
      ReadVariantValue(*item, v, arrayDepth + 1);
      array.PutElement(i++, v);
    }
    value = std::move(array);
    return;
  }
  const std::size_t size = VarTypeElementSize(elementType);
  if (size == 0) UnsupportedVariantType();
  const std::vector<std::uint8_t> bytes = HexToBytes(json.Text());
  // Rounds down to whole elements: 5 bytes of a 2-byte type make 2 elements, and the copy below
  // takes 4 bytes and leaves the last one out.
  const std::size_t items = bytes.size() / size;
  Variant array = Variant::Array(elementType, 0, static_cast<std::int32_t>(items) - 1);
  // Skipped for an empty array, where the data pointers may be null and memcpy must not be given
  // them even for zero bytes.
  if (items) std::memcpy(array.MutableArrayData().data(), bytes.data(), items * size);
  value = std::move(array);
}

}  // namespace orv
