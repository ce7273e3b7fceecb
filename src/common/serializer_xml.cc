// The XML format over pugixml. Only this file knows the library.
#include "common/serializer_xml.h"

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rtl/number_text.h"
#include "rtl/text.h"
#include "rtl/unicode.h"

namespace orv {

// Keeps a serialized object as a pugixml tree and converts it to and from XML text. Writing
// appends elements one by one and then prints the tree with its own printer; reading parses the
// whole text, checks its size and depth, and then hands out element children by position. Element
// handles are raw pugixml node pointers into the tree that TDocument owns, with null standing for
// the root, so resetting the tree or parsing a new text makes earlier handles invalid. Variants
// take a path of their own: AddVariant records their type in attributes, and ReadVariantElement
// rebuilds them from those.
TXMLParseLimits& XMLParseLimits() {
  // Returned by reference, so a caller can change the limits; the context constructor takes its
  // starting limits from here.
  static TXMLParseLimits limits;
  return limits;
}

namespace {

using Node = pugi::xml_node;
using NodeRef = pugi::xml_node_struct*;

// Texts keep what they hold: line breaks stay as written (no end-of-line
// normalisation), attribute values are not reflowed, and a text of blanks
// alone survives when it is all an element holds. The indentation between
// elements is dropped.
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata_single;

// CDATA sections count as text like plain character data, so both are read, joined and written
// back alike.
bool IsText(const Node& n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

Node FirstElement(const Node& parent) {
  Node n = parent.first_child();
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  return n;
}

Node NextElement(const Node& node) {
  Node n = node.next_sibling();
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  return n;
}

// Walks the children on every call. Text nodes are not counted, so the result matches the
// positions that TDocument::Child accepts: 0 to count - 1.
std::int32_t ElementCount(const Node& parent) {
  std::int32_t count = 0;
  for (Node n = FirstElement(parent); n; n = NextElement(n)) ++count;
  return count;
}

// The first element child named name, letters compared without regard to
// case.
Node FindElement(const Node& parent, std::string_view name) {
  for (Node n = FirstElement(parent); n; n = NextElement(n))
    if (SameText(n.name(), name)) return n;
  return Node();
}

// The text of an element: all text below it, in document order.
std::string TextOf(const Node& element) {
  // The common case, one text and nothing else, needs no walk; an element without children gives
  // an empty string.
  const Node first = element.first_child();
  if (!first) return {};
  if (IsText(first) && !first.next_sibling()) return first.value();
  std::string text;
  // A depth-first walk without recursion. For <a>x<b>y</b>z</a> it takes x, goes down into b for
  // y, climbs back to b, moves on to z and returns "xyz".
  Node n = first;
  while (n) {
    if (IsText(n)) text += n.value();
    if (Node child = n.first_child()) {
      n = child;
      continue;
    }
    while (n != element && !n.next_sibling()) n = n.parent();
    // The climb has reached the starting element, so everything below it has been seen; going on
    // would collect text from its siblings.
    if (n == element) break;
    n = n.next_sibling();
  }
  return text;
}

// Escapes the markup characters, and writes malformed UTF-8 as U+FFFD (as
// the JSON writers do), so that a written document is always UTF-8.
void AppendEscaped(std::string& out, std::string_view text) {
  // Everything before start is already in out. Unchanged characters are copied in runs: for a<b,
  // the stop at i = 1 appends "a" and "&lt;" and sets start to 2, and the final append adds "b".
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      std::size_t next = i;
      const char32_t cp = DecodeUtf8(text, next);
      // DecodeUtf8 gives U+FFFD for a malformed sequence; a well-formed
      // U+FFFD in the text is three bytes beginning with 0xEF.
      if (cp == kReplacementChar &&
          !(next - i == 3 && static_cast<unsigned char>(text[i]) == 0xEF)) {
        out.append(text, start, i - start);
        AppendUtf8(out, kReplacementChar);
        start = next;
      }
      // The loop's ++i then lands on the first byte after the decoded sequence. A well-formed
      // sequence leaves start alone and stays part of the current run.
      i = next - 1;
      continue;
    }
    const char* entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&apos;";
        break;
      default:
        continue;
    }
    out.append(text, start, i - start);
    out += entity;
    start = i + 1;
  }
  // Copies the run after the last replacement; when nothing was replaced, this is the whole text.
  out.append(text, start, std::string_view::npos);
}

// Prints one element and, by recursion, those below it, without a line break after the closing
// tag: the caller places breaks between elements. The recursion is as deep as the tree.
void AppendElement(std::string& out, const Node& element, int level) {
  const std::size_t indent = static_cast<std::size_t>(level) * 2;
  out.append(indent, ' ');
  out += '<';
  out += element.name();
  for (const pugi::xml_attribute& a : element.attributes()) {
    out += ' ';
    out += a.name();
    out += "=\"";
    AppendEscaped(out, a.value());
    out += '"';
  }
  const Node first = element.first_child();
  // No children gives the short form <name />, which reads back as an empty text, so an empty
  // value needs no text node.
  if (!first) {
    out += " />";
    return;
  }
  out += '>';
  // A lone text stands directly between the tags. Indentation or line breaks here would become
  // part of the value when it is read back.
  if (IsText(first) && !first.next_sibling()) {
    AppendEscaped(out, first.value());
  } else {
    for (Node child = first; child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element) {
        out += "\r\n";
        AppendElement(out, child, level + 1);
      } else if (IsText(child)) {
        // Text beside other children gets a line of its own, indented like a child element; here
        // the added blanks do become part of that text.
        out += "\r\n";
        out.append(indent + 2, ' ');
        AppendEscaped(out, child.value());
      }
    }
    out += "\r\n";
    out.append(indent, ' ');
  }
  out += "</";
  out += element.name();
  out += '>';
}

// Replaces the value of an existing attribute, so setting the same name twice leaves one
// attribute. The name must match exactly, case included.
void SetAttribute(Node& element, const char* name, std::string_view value) {
  pugi::xml_attribute a = element.attribute(name);
  if (!a) a = element.append_attribute(name);
  // pugixml expects a zero-terminated string here, which a string_view does not promise; the
  // temporary copy lives until the call has returned.
  a.set_value(std::string(value).c_str());
}

// Null means the attribute is absent, which callers can tell from an attribute with an empty
// value. The pointer refers to memory of the document.
const char* AttributeText(const Node& element, const char* name) {
  const pugi::xml_attribute a = element.attribute(name);
  return a ? a.value() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// The document

struct TOmniXMLSerializationContext::TDocument {
  pugi::xml_document xml;
  // The element a null handle stands for. It is a node inside xml, so it has to be assigned again
  // whenever xml is reset or loaded.
  Node root;
  // Where the last lookup by index in each parent stopped, so that reading
  // children one after the other does not count from the first each time.
  struct Cursor {
    std::int32_t index;
    NodeRef node;
  };
  // Keyed by parent node. The entries hold raw node pointers, so they must be dropped before nodes
  // are removed or the tree is replaced. Appending children does not disturb them, because the
  // positions of existing elements stay the same.
  std::unordered_map<NodeRef, Cursor> cursors;

  TDocument() { Reset(); }

  void Reset() {
    cursors.clear();
    xml.reset();
    root = xml.append_child("object");
  }

  // Empties the document down to the root and its attributes.
  void Clear() {
    // The names and values are copied into strings first, because Reset frees the memory that the
    // attributes point to. A signature set earlier thus survives Clear.
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const pugi::xml_attribute& a : root.attributes())
      attributes.emplace_back(a.name(), a.value());
    Reset();
    for (const auto& [name, value] : attributes)
      root.append_attribute(name.c_str()).set_value(value.c_str());
  }

  Node At(void* element) const { return element ? Node(static_cast<NodeRef>(element)) : root; }

  // Element child number index of block, or an empty node.
  Node Child(void* block, std::int32_t index) {
    if (index < 0) return Node();
    const Node parent = At(block);
    // The key is the resolved node, so a null handle and an explicit handle to the root share one
    // cursor.
    auto [it, added] = cursors.try_emplace(parent.internal_object(), Cursor{-1, nullptr});
    Cursor& cursor = it->second;
    Node n;
    std::int32_t i;
    // Siblings are walked forwards from the cursor only. With the cursor at 4, index 5 takes one
    // step, while index 2 starts again from the first element and takes two.
    if (cursor.node && cursor.index <= index) {
      n = Node(cursor.node);
      i = cursor.index;
    } else {
      n = FirstElement(parent);
      i = 0;
    }
    while (n && i < index) {
      n = NextElement(n);
      ++i;
    }
    // A lookup past the end returns an empty node and leaves the cursor on the last element found,
    // so the cursor never holds an empty node with a position.
    if (n) cursor = {index, n.internal_object()};
    return n;
  }

  // A new child element of block with a text (none when empty).
  NodeRef Add(void* block, std::string_view name, std::string_view text) {
    Node element = At(block).append_child(std::string(name).c_str());
    // The length is passed along because the view need not be zero-terminated.
    if (!text.empty()) element.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
    return element.internal_object();
  }

  void Parse(std::string_view text, const TXMLParseLimits& limits) {
    // Checked before anything is changed, so a text that is too large leaves the current document
    // as it was.
    if (text.size() > limits.MaxTextSize)
      throw EXMLError("XML text of " + std::to_string(text.size()) +
                      " bytes is larger than the limit of " + std::to_string(limits.MaxTextSize) +
                      " bytes");
    // The keys and nodes belong to the tree that load_buffer is about to discard.
    cursors.clear();
    const pugi::xml_parse_result result =
        xml.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_auto);
    if (!result) {
      // Leaves a document with a bare root instead of a partly parsed one, so root is valid again
      // when the exception leaves.
      Reset();
      throw EXMLError(std::string("XML: ") + result.description() + " at byte " +
                      std::to_string(result.offset));
    }
    // Has to come before the tree is used: ReadVariantElement and AppendElement recurse. It walks
    // from xml and not from root, which still refers to the discarded tree at this point.
    CheckDepth(limits.MaxDepth);
    root = FindElement(xml, "object");
    // A document without the root element reads as one without elements.
    if (!root) root = xml.append_child("object");
  }

  // The parser itself does not recurse, but whoever walks the tree (the
  // variant reader, the writer) does.
  void CheckDepth(std::size_t maxDepth) {
    // Top-level nodes are level 1, and a text counts as a level below its element:
    // <object><a>1</a></object> has three levels.
    std::size_t depth = 1;
    Node n = xml.first_child();
    while (n) {
      if (depth > maxDepth) {
        Reset();
        throw EXMLError("XML elements are nested deeper than " + std::to_string(maxDepth) +
                        " levels");
      }
      if (Node child = n.first_child()) {
        n = child;
        ++depth;
        continue;
      }
      // Climbs until a node has a next sibling, lowering depth with each step. It stops at the top
      // level, where a missing sibling makes n empty and ends the outer loop.
      while (!n.next_sibling() && n.parent() != xml) {
        n = n.parent();
        --depth;
      }
      n = n.next_sibling();
    }
  }

  void Save(std::string& out) const {
    bool first = true;
    // Writes every top-level element, not just root, and appends to out without clearing it. There
    // is no XML declaration and no line break at the end.
    for (Node n = FirstElement(xml); n; n = NextElement(n)) {
      if (!first) out += "\r\n";
      first = false;
      AppendElement(out, n, 0);
    }
  }
};

TOmniXMLSerializationContext::TOmniXMLSerializationContext(TSerializationOptions options)
    : TDocumentSerializationContext(options),
      doc_(std::make_unique<TDocument>()),
      limits_(XMLParseLimits()) {}

// Defined here because the owning pointer doc_ needs the complete TDocument type to delete it.
TOmniXMLSerializationContext::~TOmniXMLSerializationContext() = default;

void TOmniXMLSerializationContext::Clear() { doc_->Clear(); }

void TOmniXMLSerializationContext::WriteText(std::string& text, TObject*) { doc_->Save(text); }

void TOmniXMLSerializationContext::Write(TStream& stream, TObject* instance) {
  std::string text;
  WriteText(text, instance);
  stream.WriteBuffer(text);
}

void TOmniXMLSerializationContext::ReadText(std::string_view text, TObject*) {
  doc_->Parse(text, limits_);
}

void TOmniXMLSerializationContext::Read(TStream& stream, TObject* instance) {
  const std::int64_t size = stream.Size();
  // A position beyond the end is taken as the end, so the length below cannot become negative.
  const std::int64_t position = std::min(stream.Position(), size);
  const auto length = static_cast<std::uint64_t>(size - position);
  // Tested here as well as in Parse, so that an oversized stream is refused before a buffer of its
  // length is allocated.
  if (length > limits_.MaxTextSize)
    throw EXMLError("XML text of " + std::to_string(length) +
                    " bytes is larger than the limit of " + std::to_string(limits_.MaxTextSize) +
                    " bytes");
  // A memory stream already holds its bytes, so they are parsed from the current position onwards
  // without a copy in between.
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    ReadText(std::string_view(reinterpret_cast<const char*>(memory->Memory()) + position,
                              static_cast<std::size_t>(length)),
             instance);
    return;
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  // Cuts the buffer to the number of bytes actually read, so a short read leaves no zero bytes at
  // the end of the text.
  text.resize(static_cast<std::size_t>(stream.Read(text.data(), size - position)));
  ReadText(text, instance);
}

void TOmniXMLSerializationContext::SetSignature(const TSerializationSignature& signature) {
  SetAttribute(doc_->root, "version", signature.Version);
  SetAttribute(doc_->root, "className", signature.ClassName);
}

void TOmniXMLSerializationContext::GetSignature(TSerializationSignature& signature) {
  // Goes through all attributes because names are compared without regard to case, which a pugixml
  // lookup by name would not do. A field whose attribute is missing keeps the value it had.
  for (const pugi::xml_attribute& a : doc_->root.attributes()) {
    if (SameText(a.name(), "version"))
      signature.Version = a.value();
    else if (SameText(a.name(), "className"))
      signature.ClassName = a.value();
  }
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Adds a variant as an element of parent; returns it, or null when the
// value is a missing date (which is not written at all).
NodeRef AddVariant(TOmniXMLSerializationContext& context, Node parent, std::string_view name,
                   const Variant& value) {
  // A variant that refers to another is resolved first, so the type tests below see the value
  // itself.
  const Variant v = value.Deref();
  auto add = [&](std::string_view text, const char* typeName) {
    Node element = parent.append_child(std::string(name).c_str());
    if (!text.empty()) element.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
    if (typeName) element.append_attribute("type").set_value(typeName);
    return element;
  };
  // The pointer is used as a zero-terminated string, so the names VariantTypeName returns must end
  // in a zero.
  const auto typeName = [](TVarType type) { return VariantTypeName(type).data(); };

  if (v.IsArray()) {
    const TVarType elementType = v.ArrayElementType();
    const std::int32_t low = v.ArrayLowBound(), count = v.ArrayCount();
    Node element = parent.append_child(std::string(name).c_str());
    if (VarTypeIsStr(elementType) || elementType == varVariant) {
      const std::string itemName(TSerializationContext::ItemName(name));
      for (std::int32_t i = 0; i < count; ++i) {
        // Items are named by their index in the array: with a low bound of 1, three items get the
        // numbers 1 to 3. Reading goes by position and builds an array that starts at 0.
        const std::string itemElement = itemName + std::to_string(low + i);
        const Variant item = v.GetElement(low + i);
        if (elementType == varVariant) {
          AddVariant(context, element, itemElement, item);
        } else {
          Node child = element.append_child(itemElement.c_str());
          const std::string& text = item.StrRef();
          if (!text.empty())
            child.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
        }
      }
    } else if (VarTypeElementSize(elementType)) {
      // Elements of fixed size go out as the raw bytes of the array, in one hexadecimal text.
      // Three 2-byte elements make 6 bytes, or 12 digits, and the reader divides by the element
      // size to get three again.
      const std::span<const std::uint8_t> data = v.ArrayData();
      const std::string hex = BytesToHex(data.data(), data.size());
      if (!hex.empty()) element.append_child(pugi::node_pcdata).set_value(hex.c_str());
    }
    const std::string_view elementName = VariantTypeName(elementType);
    if (elementName.empty()) UnsupportedVariantType();
    // This attribute is what makes ReadVariantElement treat the element as an array; "type" then
    // names the type of its elements and not of the element itself.
    element.append_attribute("kind").set_value("array");
    element.append_attribute("type").set_value(std::string(elementName).c_str());
    return element.internal_object();
  }

  switch (v.VarType()) {
    case varEmpty:
    case varNull:
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      // Empty and null have no text; the type attribute alone tells them apart from each other and
      // from an empty string.
      return add(v.VarType() <= varNull ? "" : IntToStr(v.ToInt32()), typeName(v.VarType()))
          .internal_object();
    case varSingle:
    case varDouble:
      return add(SerializationFloatToStr(v.ToDouble()), typeName(v.VarType())).internal_object();
    case varCurrency:
      return add(SerializationCurrencyToStr(v.ToCurrency()), typeName(v.VarType()))
          .internal_object();
    case varDate: {
      const TDateTime date = v.ToDateTime();
      if (IsEmptyDate(date)) return nullptr;
      return add(DateToISO8601(date), "date").internal_object();
    }
    case varOleStr:
    case varUString:
    case varString:
      // Strings carry no type attribute, and TypeOf reads a missing one as varUString, so each of
      // the three string types comes back as that one.
      return add(v.StrRef(), nullptr).internal_object();
    case varBoolean:
      return add(v.ToBool() ? "True" : "False", "bool").internal_object();
    case varUInt32:
    case varInt64:
      // Goes through 64 bits because an unsigned 32-bit value such as 4294967295 does not fit a
      // signed 32-bit integer.
      return add(IntToStr(v.ToInt64()), typeName(v.VarType())).internal_object();
    case varUInt64:
      return add(UIntToStr(v.ToUInt64()), "uint64").internal_object();
    case varUnknown: {
      // The object behind the interface, as the text of a document of its
      // own; without a type it reads back as that text.
      std::string text;
      // An interface that is null or whose object is not a TObject fails the cast and is written
      // as an element without text.
      if (auto* object = dynamic_cast<TObject*>(v.Interface())) {
        TWriter writer(context.Options());
        writer.WriteObject(*object, text);
      }
      return add(text, nullptr).internal_object();
    }
    default:
      UnsupportedVariantType();
  }
}

// A single value of a type named in the "type" attribute, from its text.
Variant TypedValue(TVarType type, const std::string& text) {
  switch (type) {
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varSmallint:
      // The casts pick the Variant constructor for the named type; without them each of these
      // small integers would be built as a plain 32-bit one.
      return Variant(static_cast<std::int16_t>(StrToInt(text)));
    case varInteger:
      return Variant(StrToInt(text));
    case varShortInt:
      return Variant(static_cast<std::int8_t>(StrToInt(text)));
    case varByte:
      return Variant(static_cast<std::uint8_t>(StrToInt(text)));
    case varWord:
      return Variant(static_cast<std::uint16_t>(StrToInt(text)));
    case varSingle:
    case varDouble:
      return Variant(StrToFloat(text));
    case varCurrency: {
      Currency amount;
      if (!TryStrToCurrency(text, amount))
        throw EConvertError("'" + std::string(text) + "' is not a valid currency value");
      return Variant(amount);
    }
    case varDate: {
      TDateTime date;
      // A text that is not a valid date gives date 0 and raises nothing, unlike an invalid
      // currency text above.
      return Variant(TryISO8601ToDate(text, date) ? date : TDateTime(0));
    }
    case varOleStr:
      return Variant::OleStr(text);
    case varBoolean:
      return Variant(StrToBool(text));
    case varUInt32:
    case varInt64:
      return Variant(StrToInt64(text));
    case varUInt64:
      return Variant(StrToUInt64(text));
    case varString:
      return Variant::AnsiString(text);
    case varUString:
      return Variant::UString(text);
    default:  // "variant" outside an array
      UnsupportedVariantType();
  }
}

TVarType TypeOf(const Node& element) {
  const char* name = AttributeText(element, "type");
  return name ? VariantTypeFromName(name) : varUString;
}

// arrayDepth counts the variant arrays the element stands in.
Variant ReadVariantElement(const Node& element, std::int32_t arrayDepth = 0) {
  const char* kind = AttributeText(element, "kind");
  // The comparison is exact, so any other "kind" is read as a single value from the element's
  // text.
  if (!kind || std::strcmp(kind, "array") != 0) return TypedValue(TypeOf(element), TextOf(element));
  // The outermost array counts as 1 and an array inside it as 2. The check comes before the items
  // are read, so it bounds the recursion.
  CheckVariantArrayDepth(arrayDepth + 1);

  const TVarType type = TypeOf(element);
  if (VarTypeIsStr(type) || type == varVariant) {
    // Counted beforehand because the array is created at its final size; the loop below visits the
    // same elements, so i stays within bounds. No items gives an upper bound of -1, an empty
    // array.
    const std::int32_t count = ElementCount(element);
    Variant array = Variant::Array(type == varVariant ? varVariant : varOleStr, 0, count - 1);
    std::int32_t i = 0;
    for (Node item = FirstElement(element); item; item = NextElement(item), ++i)
      array.PutElement(i, type == varVariant ? ReadVariantElement(item, arrayDepth + 1)
                                             : Variant::OleStr(TextOf(item)));
    return array;
  }
  const std::size_t size = VarTypeElementSize(type);
  if (size == 0) UnsupportedVariantType();
  const std::vector<std::uint8_t> bytes = HexToBytes(TextOf(element));
  // Only whole elements count: 7 bytes of a 4-byte type give one item, and the last 3 bytes are
  // ignored.
  const std::size_t items = bytes.size() / size;
  Variant array = Variant::Array(type, 0, static_cast<std::int32_t>(items) - 1);
  // Copies items * size bytes, which is what the new array holds; with no items there is nothing
  // to copy and no data pointer is needed.
  if (items) std::memcpy(array.MutableArrayData().data(), bytes.data(), items * size);
  return array;
}

}  // namespace

TSerializationContext::TElement TOmniXMLSerializationContext::WriteScalar(
    TElement block, std::string_view name, const TSerializationScalar& value,
    TSerializationAtributes) {
  // Only variants record their type, since the reader of any other scalar names the kind it wants
  // in its target. The result is null for a variant holding an empty date, as no element is added.
  if (value.Kind() == TScalarKind::skVariant)
    return AddVariant(*this, doc_->At(block), name, value.As<Variant>());
  return doc_->Add(block, name, ScalarText(value));
}

TSerializationContext::TElement TOmniXMLSerializationContext::WriteBlockBegin(
    TElement block, std::string_view name, std::int32_t, TSerializationAtributes) {
  return doc_->Add(block, name, {});
}

void TOmniXMLSerializationContext::DeleteBlock(TElement block, std::string_view name) {
  // Null does not stand for the root here: nothing is removed.
  if (!block) return;
  Node parent = doc_->At(block);
  for (Node n = parent.first_child(); n; n = n.next_sibling()) {
    if (SameText(n.name(), name)) {
      // Lookups remembered in and below the removed node go with it.
      doc_->cursors.clear();
      parent.remove_child(n);
      // Only the first match is removed, and the loop must end here because n no longer belongs to
      // the tree.
      return;
    }
  }
}

TSerializationContext::TElement TOmniXMLSerializationContext::WriteListBegin(
    TElement block, std::string_view name, std::int32_t, TSerializationAtributes) {
  return doc_->Add(block, name, {});
}

TSerializationContext::TElement TOmniXMLSerializationContext::WriteListElementBegin(
    TElement list, std::string_view name, std::int32_t index, TSerializationAtributes) {
  std::string element(name);
  // Name and index make the element name, so "Item" with index 3 becomes Item3.
  // ReadListElementBegin goes by position and ignores the number.
  element += std::to_string(index);
  return doc_->Add(list, element, {});
}

// ---------------------------------------------------------------------------
// Reading: structure

TSerializationContext::TElement TOmniXMLSerializationContext::GetElementInfo(
    TElement element, TSerializationChildElementInfo& info) {
  const Node n = doc_->At(element);
  // At most 255 bytes of the name are passed on; substr leaves shorter names whole.
  info.Name = std::string_view(n.name()).substr(0, 255);
  info.Count = ElementCount(n);
  info.Attr = 0;
  return element;
}

TSerializationContext::TElement TOmniXMLSerializationContext::GetChildElementInfo(
    TElement block, std::int32_t index, TSerializationChildElementInfo* info) {
  const Node n = doc_->Child(block, index);
  if (!n) return nullptr;
  // A caller that wants only the handle passes null and saves the count, which walks all children.
  if (info) {
    info->Name = std::string_view(n.name()).substr(0, 255);
    info->Count = ElementCount(n);
    info->Attr = 0;
  }
  return n.internal_object();
}

bool TOmniXMLSerializationContext::IsElementEmpty(TElement element) {
  // Any child counts, a text included, while attributes do not: <a x="1" /> is empty and <a>0</a>
  // is not.
  return !doc_->At(element).first_child();
}

TSerializationContext::TElement TOmniXMLSerializationContext::Resolve(TElement element) {
  // Turns a null handle into the root's actual node pointer; other handles come back unchanged.
  return doc_->At(element).internal_object();
}

TSerializationContext::TElement TOmniXMLSerializationContext::ReadListBegin(TElement block,
                                                                            std::string_view name,
                                                                            std::int32_t& count) {
  // Set before the search, so a missing list gives a null handle together with a count of 0.
  count = 0;
  const Node list = FindElement(doc_->At(block), name);
  if (!list) return nullptr;
  count = ElementCount(list);
  return list.internal_object();
}

TSerializationContext::TElement TOmniXMLSerializationContext::ReadListElementBegin(
    TElement list, std::int32_t index) {
  // An index outside the list gives an empty node, whose internal pointer is null.
  return doc_->Child(list, index).internal_object();
}

// ---------------------------------------------------------------------------
// Reading: values, from the text of element child number index

TSerializationContext::TElement TOmniXMLSerializationContext::ReadScalar(
    TElement block, std::int32_t index, const TSerializationScalarTarget& target) {
  const Node element = doc_->Child(block, index);
  // Without such an element the target is left untouched, and null tells the caller so.
  if (!element) return nullptr;
  if (target.Kind() == TScalarKind::skVariant)
    target.As<Variant>() = ReadVariantElement(element);
  else
    ScalarFromText(TextOf(element), target);
  return element.internal_object();
}

}  // namespace orv
