// The walk over persistent properties, seen through a context that records
// every element operation and keeps a small tree to read back from.
#include <gtest/gtest.h>

#include <memory>

#include "common/serializer.h"
#include "common/serializer_fakes.h"
#include "rtl/number_text.h"

namespace orv::test {
namespace {

// Runs the serializer's walk over persistent properties against a recording context and checks
// which element operations it issues, in what order and with which attributes. The context logs
// each write as a line of text and also stores the written values in a tree of nodes, from which
// ReadObject can fill another object. Tests may edit that tree between writing and reading to
// imitate data with missing, unknown or repeated names. Log and tree outlive a single call, so a
// test that reuses a context clears the log before comparing again.
class TRecordingContext : public TSerializationContext {
 public:
  // Children are held by pointer so that a node keeps its address when the vector grows; the walk
  // holds these addresses as TElement while siblings are added. Removing a node destroys its whole
  // subtree and ends the life of elements that point into it.
  struct Node {
    std::string name;
    Variant value;  // values only
    std::vector<std::unique_ptr<Node>> children;

    // Appends without looking for an existing child of that name. Order is kept and duplicates are
    // allowed, which the test for repeated names relies on.
    Node* Add(std::string_view childName, Variant v = Variant()) {
      children.push_back(std::make_unique<Node>());
      children.back()->name = childName;
      children.back()->value = std::move(v);
      return children.back().get();
    }
    // Returns the first child with exactly this name, case included, or null if there is none.
    Node* Find(std::string_view childName) {
      for (auto& c : children)
        if (c->name == childName) return c.get();
      return nullptr;
    }
    void Remove(std::string_view childName) {
      for (auto it = children.begin(); it != children.end(); ++it)
        if ((*it)->name == childName) {
          // Only the first match goes. The erase invalidates the iterator, so the method has to
          // leave right after it.
          children.erase(it);
          return;
        }
    }
  };

  // The two option sets are separate on purpose: options is what the caller asks for, supported is
  // what this pretend format claims to honour. Tests vary one while holding the other to see which
  // of them decides.
  TRecordingContext(TSerializationOptions options, TSerializationOptions supported)
      : TSerializationContext(options), supported_(supported) {}

  TSerializationOptions SupportedOptions() const override { return supported_; }

  std::vector<std::string> log;
  Node root;

  void Prepare(TStream*, TObject*) override {}
  void Read(TStream&, TObject*) override {}
  void Write(TStream&, TObject*) override {}
  // Empties the tree but leaves the log alone.
  void Clear() override { root.children.clear(); }
  void SetSignature(const TSerializationSignature&) override {}
  void GetSignature(TSerializationSignature&) override {}

  // Each kind supplies two forms of the value: a text for the log line and a Variant for the tree.
  // ReadScalar converts the Variant back, so a change to the stored type here must still suit the
  // conversion there.
  TElement WriteScalar(TElement b, std::string_view n, const TSerializationScalar& v,
                       TSerializationAtributes a) override {
    switch (v.Kind()) {
      case TScalarKind::skBoolean:
        return Value(b, n, "Boolean", v.As<bool>() ? "true" : "false", Variant(v.As<bool>()), a);
      case TScalarKind::skInteger:
        return Value(b, n, "Integer", std::to_string(v.As<std::int32_t>()),
                     Variant(v.As<std::int32_t>()), a);
      case TScalarKind::skCardinal:
        return Value(b, n, "Cardinal", std::to_string(v.As<std::uint32_t>()),
                     Variant(v.As<std::uint32_t>()), a);
      case TScalarKind::skInt64:
        return Value(b, n, "Int64", std::to_string(v.As<std::int64_t>()),
                     Variant(v.As<std::int64_t>()), a);
      case TScalarKind::skUInt64:
        return Value(b, n, "UInt64", std::to_string(v.As<std::uint64_t>()),
                     Variant(v.As<std::uint64_t>()), a);
      case TScalarKind::skDateTime:
        return Value(b, n, "DateTime", DateToISO8601(v.As<TDateTime>()), Variant(v.As<TDateTime>()),
                     a);
      case TScalarKind::skDouble:
        return Value(b, n, "Double", FloatToStr(v.As<double>()), Variant(v.As<double>()), a);
      // Stored as an unsigned number, so character codes above 127 stay positive; ReadScalar
      // narrows the number back to a char.
      case TScalarKind::skAnsiChar:
        return Value(b, n, "AnsiChar", std::string(1, v.As<char>()),
                     Variant(static_cast<std::uint8_t>(v.As<char>())), a);
      // Logged as a code number rather than a character: U+03A9 appears as 937.
      case TScalarKind::skWideChar:
        return Value(b, n, "WideChar", std::to_string(v.As<char16_t>()),
                     Variant(static_cast<std::uint16_t>(v.As<char16_t>())), a);
      case TScalarKind::skAnsiString: {
        const std::string text(v.As<std::string_view>());
        return Value(b, n, "AnsiString", text, Variant::AnsiString(text), a);
      }
      case TScalarKind::skUnicodeString: {
        const std::string_view text = v.As<std::string_view>();
        return Value(b, n, "UnicodeString", std::string(text), Variant(text), a);
      }
      case TScalarKind::skWideString: {
        const std::string text(v.As<std::string_view>());
        return Value(b, n, "WideString", text, Variant::OleStr(text), a);
      }
      case TScalarKind::skVariant: {
        const Variant& value = v.As<Variant>();
        std::string text;
        if (value.IsArray()) {
          // i counts from 0 for the comma test and is shifted by the low bound for the lookup, so
          // arrays with other bounds work too. Elements 1 and 2 give "[1,2]"; the tree keeps the
          // variant itself, not this text.
          for (std::int32_t i = 0; i < value.ArrayCount(); ++i)
            text += (i ? "," : "") + VarToStr(value.GetElement(value.ArrayLowBound() + i));
          text = "[" + text + "]";
        } else {
          text = VarToStr(value);
        }
        return Value(b, n, "Variant", text, value, a);
      }
      case TScalarKind::skBytes: {
        const auto& bytes = v.As<TScalarBytes>();
        // The log shows the bytes in hexadecimal, so "xyz" reads 78797A, while the tree holds them
        // as a byte array.
        return Value(b, n, "Bytes", BytesToHex(bytes.Data, static_cast<std::size_t>(bytes.Size)),
                     Variant::Bytes(std::string_view(static_cast<const char*>(bytes.Data),
                                                     static_cast<std::size_t>(bytes.Size))),
                     a);
      }
    }
    return nullptr;
  }
  // The log line holds name, announced count and attributes, as in "BlockBegin Child 1 4". The
  // count is not stored; reads count the children actually present. The returned node is the
  // parent for what is written inside the block.
  TElement WriteBlockBegin(TElement b, std::string_view n, std::int32_t count,
                           TSerializationAtributes a) override {
    log.push_back("BlockBegin " + std::string(n) + " " + std::to_string(count) + " " +
                  std::to_string(a));
    return N(b)->Add(n);
  }
  // Nothing to close in the tree, because each write names its parent explicitly; the entry only
  // lets tests check that begin and end pair up.
  void WriteBlockEnd(TElement, std::string_view n) override {
    log.push_back("BlockEnd " + std::string(n));
  }
  // Takes the parent and the name, not the block's own element.
  void DeleteBlock(TElement b, std::string_view n) override {
    log.push_back("DeleteBlock " + std::string(n));
    N(b)->Remove(n);
  }
  TElement WriteListBegin(TElement b, std::string_view n, std::int32_t count,
                          TSerializationAtributes a) override {
    log.push_back("ListBegin " + std::string(n) + " " + std::to_string(count) + " " +
                  std::to_string(a));
    return N(b)->Add(n);
  }
  // The index is only logged. When reading, an item's position is the order in which it was added.
  TElement WriteListElementBegin(TElement l, std::string_view n, std::int32_t index,
                                 TSerializationAtributes a) override {
    log.push_back("ItemBegin " + std::string(n) + " " + std::to_string(index) + " " +
                  std::to_string(a));
    return N(l)->Add(n);
  }
  TElement WriteListElementEnd(TElement e) override {
    log.push_back("ItemEnd");
    return e;
  }
  void WriteListEnd(TElement) override { log.push_back("ListEnd"); }

  TElement GetElementInfo(TElement e, TSerializationChildElementInfo& info) override {
    info.Count = static_cast<std::int32_t>(N(e)->children.size());
    return e;
  }
  // The index may be out of range, which gives null and leaves info untouched. info itself may be
  // null when the caller wants only the element.
  TElement GetChildElementInfo(TElement b, std::int32_t index,
                               TSerializationChildElementInfo* info) override {
    Node* c = Child(b, index);
    if (c && info) {
      info->Name = c->name;
      info->Count = static_cast<std::int32_t>(c->children.size());
    }
    return c;
  }
  // Looks at children alone, so a node that holds a scalar value also counts as empty.
  bool IsElementEmpty(TElement e) override { return N(e)->children.empty(); }
  TElement ReadBlockBegin(TElement c) override {
    log.push_back("ReadBlockBegin " + N(c)->name);
    return c;
  }
  TElement ReadBlockEnd(TElement c) override {
    log.push_back("ReadBlockEnd " + N(c)->name);
    return c;
  }
  // Lists are found by name, whereas scalars are read by position. For a missing list the result
  // is null and count keeps whatever the caller had in it.
  TElement ReadListBegin(TElement b, std::string_view n, std::int32_t& count) override {
    log.push_back("ReadListBegin " + std::string(n));
    Node* l = N(b)->Find(n);
    if (l) count = static_cast<std::int32_t>(l->children.size());
    return l;
  }
  TElement ReadListElementBegin(TElement l, std::int32_t index) override { return Child(l, index); }
  TElement ReadListElementEnd(TElement l) override { return l; }
  TElement ReadListEnd(TElement b) override { return b; }

  // An index without a child returns null before anything is logged or assigned, so the target
  // keeps its value. Otherwise the target's kind, not the kind that was written, picks the
  // conversion.
  TElement ReadScalar(TElement b, std::int32_t i, const TSerializationScalarTarget& t) override {
    Node* c = Child(b, i);
    if (!c) return nullptr;
    const Variant& x = c->value;
    log.push_back("Read" + std::string(KindName(t.Kind())) + " " + c->name);
    switch (t.Kind()) {
      case TScalarKind::skBoolean:
        t.As<bool>() = x.ToBool();
        break;
      case TScalarKind::skInteger:
        t.As<std::int32_t>() = x.ToInt32();
        break;
      case TScalarKind::skCardinal:
        // Goes through 64 bits because a cardinal such as 4000000000 does not fit a signed 32-bit
        // integer.
        t.As<std::uint32_t>() = static_cast<std::uint32_t>(x.ToInt64());
        break;
      case TScalarKind::skInt64:
        t.As<std::int64_t>() = x.ToInt64();
        break;
      case TScalarKind::skUInt64:
        t.As<std::uint64_t>() = x.ToUInt64();
        break;
      case TScalarKind::skDateTime:
        t.As<TDateTime>() = x.ToDateTime();
        break;
      case TScalarKind::skDouble:
        t.As<double>() = x.ToDouble();
        break;
      case TScalarKind::skAnsiChar:
        t.As<char>() = static_cast<char>(x.ToInt32());
        break;
      case TScalarKind::skWideChar:
        t.As<char16_t>() = static_cast<char16_t>(x.ToInt32());
        break;
      case TScalarKind::skAnsiString:
        t.As<std::string>() = VarToStr(x);
        break;
      case TScalarKind::skUnicodeString:
        t.As<std::string>() = VarToStr(x);
        break;
      case TScalarKind::skWideString:
        t.As<std::string>() = VarToStr(x);
        break;
      case TScalarKind::skVariant:
        t.As<Variant>() = x;
        break;
      case TScalarKind::skBytes: {
        auto& v = t.As<std::vector<std::uint8_t>>();
        // Written bytes are in the tree as a byte array and are copied directly; anything else is
        // taken as hexadecimal text.
        if (x.IsArray()) {
          const auto data = x.ArrayData();
          v.assign(data.begin(), data.end());
        } else {
          v = HexToBytes(VarToStr(x));  // an empty stream is written as an empty text
        }
        break;
      }
    }
    return c;
  }

 private:
  // A null element stands for the root, which is how the tests' calls with nullptr as the parent
  // reach the top level.
  Node* N(TElement e) { return e ? static_cast<Node*>(e) : &root; }
  // Gives null for a negative index or one past the last child, and the callers hand that on as
  // "no such element".
  Node* Child(TElement b, std::int32_t index) {
    Node* n = N(b);
    return index >= 0 && static_cast<std::size_t>(index) < n->children.size()
               ? n->children[static_cast<std::size_t>(index)].get()
               : nullptr;
  }
  // Common end of the scalar kinds: logs "type name=text attributes", for example "Int64 Int=5
  // 128", then adds the value under the parent.
  TElement Value(TElement b, std::string_view n, const char* type, const std::string& text,
                 Variant v, TSerializationAtributes a) {
    log.push_back(std::string(type) + " " + std::string(n) + "=" + text + " " + std::to_string(a));
    return N(b)->Add(n, std::move(v));
  }
  static std::string_view KindName(TScalarKind kind) {
    // Indexed by the numeric value of the kind, so the order must match the declaration of
    // TScalarKind, and a new kind needs an entry at its own position.
    static constexpr std::string_view kNames[] = {
        "Boolean",  "Integer",  "Cardinal",   "Int64",         "UInt64",     "DateTime", "Double",
        "AnsiChar", "WideChar", "AnsiString", "UnicodeString", "WideString", "Variant",  "Bytes"};
    return kNames[static_cast<std::size_t>(kind)];
  }

  TSerializationOptions supported_;
};

// Passed as the supported set to play a format that honours all three options; tests pass 0 for
// one that honours none.
constexpr TSerializationOptions kText = soPreferText | soIgnoreDefaults | soIgnoreEmptyValues;

// Every property set to something worth writing, the hidden one included.
void Fill(TFakeAll& o) {
  FillEveryKind(o);
  o.fHidden = "h";
}

TEST(SerializerWalk, WritesPropertiesInTableOrderWithNamesAndAttributes) {
  TFakeAll o;
  Fill(o);
  TRecordingContext ctx(soPreferText | soJSON, kText);
  ctx.WriteObject(nullptr, &o);
  // Worth noting: integers arrive as Int64, an 8-bit character as WideChar, the integer array as a
  // Variant, and sets as one bracketed text. Items of "Values" are named "Value", while "List" has
  // no trailing s to drop and names its items "List".
  const std::vector<std::string> expected = {
      "Int64 Int=5 128",
      "Int64 IntWithDefault=8 128",
      "Cardinal Card=4000000000 128",
      "WideChar AnsiChar=65 128",
      "WideChar WideChar=937 128",
      "Boolean Bool=true 128",
      "UnicodeString Color=clBlue 128",
      "UnicodeString Shape=Square 128",
      "UnicodeString Colors=[clRed,clBlue] 128",
      "DateTime Date=2024-01-31T13:05:09.250Z 128",
      "Double Float=2.5 128",
      "AnsiString Ansi=a 128",
      "WideString Wide=w 128",
      "UnicodeString Text=t 128",
      "Variant Var=3 128",
      "Int64 Big=-9 128",
      "UInt64 UBig=18446744073709551615 128",
      "Variant Ints=[1,2] 128",
      "BlockBegin Child 1 4",
      "Boolean Flag=true 128",
      "UnicodeString Caption=c 128",
      "BlockEnd Child",
      "Bytes Data=78797A 128",
      "BlockBegin Lines 2 4",
      "UnicodeString item0=l1 128",
      "UnicodeString item1=l2 128",
      "BlockEnd Lines",
      "ListBegin List 1 32",
      "ItemBegin List 0 64",
      "Int64 Value=1 128",
      "UnicodeString Text=one 128",
      "ItemEnd",
      "ListEnd",
      "ListBegin Values 2 32",
      "ItemBegin Value 0 64",
      "Int64 Value=2 128",
      "UnicodeString Text=two 128",
      "ItemEnd",
      "ItemBegin Value 1 64",
      "Int64 Value=3 128",
      "UnicodeString Text=three 128",
      "ItemEnd",
      "ListEnd",
      "ListBegin Shared 1 8",
      "ItemBegin Shared 0 64",
      "Int64 Value=4 128",
      "UnicodeString Text=four 128",
      "ItemEnd",
      "ListEnd",
      // ReadOnly (no setter) and Hidden (not stored) are left out.
      "UnicodeString Note=n 128",
  };
  EXPECT_EQ(ctx.log, expected);
}

TEST(SerializerWalk, SkipsDefaultsAndEmptyValuesWhereTheFormatHonoursThem) {
  TFakeAll o;
  o.fIntWithDefault = 7;  // its declared default
  // A zero date counts as no date, so it must produce no entry.
  o.fDate = TDateTime(0);
  TRecordingContext ctx(kWriteOptions, kText);
  ctx.WriteObject(nullptr, &o);
  // Only the child block, which stays empty and is taken out again.
  EXPECT_EQ(ctx.log, (std::vector<std::string>{"BlockBegin Child 1 4", "BlockEnd Child",
                                               "DeleteBlock Child"}));
  // Checks the effect of DeleteBlock on the tree, not just its log line: the opened child block
  // must really be gone.
  EXPECT_TRUE(ctx.root.children.empty());

  // A zero that is not the declared default is a value.
  o.fIntWithDefault = 0;
  o.fShape = TShape::Square;
  ctx.log.clear();
  ctx.WriteObject(nullptr, &o);
  // Compared by position: with the values before it skipped, this has to be the first entry.
  EXPECT_EQ(ctx.log[0], "Int64 IntWithDefault=0 128");
  EXPECT_EQ(ctx.log[1], "UnicodeString Shape=Square 128");
}

TEST(SerializerWalk, FormatThatHonoursNoOptionGetsEveryValue) {
  TFakeAll o;
  o.fDate = TDateTime(0);
  // Same requested options as in the test before; only the supported set differs, so the extra
  // entries come from what the format declares.
  TRecordingContext ctx(kWriteOptions, 0);
  ctx.WriteObject(nullptr, &o);
  // Looks for single entries anywhere in the log, because order is already covered by the
  // table-order test.
  const auto has = [&](const std::string& entry) {
    return std::find(ctx.log.begin(), ctx.log.end(), entry) != ctx.log.end();
  };
  EXPECT_TRUE(has("Int64 IntWithDefault=7 128"));
  EXPECT_TRUE(has("Int64 Color=0 128")) << "enumerations as ordinals";
  // An untouched Shape has ordinal 1, yet the previous test leaves it out, so a skipped default
  // need not be zero.
  EXPECT_TRUE(has("Int64 Shape=1 128"));
  EXPECT_TRUE(has("UnicodeString Text= 128"));
  EXPECT_TRUE(has("UnicodeString Data= 128")) << "an empty stream as an empty text";
  EXPECT_TRUE(has("ListBegin Values 0 32"));
  EXPECT_TRUE(has("BlockBegin Lines 0 4"));
  EXPECT_FALSE(has("DeleteBlock Child"));
  // The leading space and the equals sign make this match the property name only, not the type
  // word DateTime.
  for (const std::string& entry : ctx.log)
    EXPECT_EQ(entry.find(" Date="), std::string::npos) << "a missing date is never written";
}

TEST(SerializerWalk, EnumerationNamesDependOnTheFormatNotTheOptions) {
  TFakeAll o;
  o.fColor = clGreen;
  TRecordingContext ctx(soJSON, kText);  // no soPreferText in the options
  ctx.WriteObject(nullptr, &o);
  // Int=0 is written although the format supports skipping defaults, because the options did not
  // ask for it. Skipping needs both sides to agree; enumeration names need only the format's
  // support.
  EXPECT_EQ(ctx.log[0], "Int64 Int=0 128");
  EXPECT_NE(std::find(ctx.log.begin(), ctx.log.end(), "UnicodeString Color=clGreen 128"),
            ctx.log.end());
}

std::string CompareToText(std::int32_t ordinal) {
  static const char* words[] = {"=", "<", ">"};
  // The position in the table is the ordinal, so the words must follow the order of TCompare, and
  // only 0 to 2 are valid.
  return words[ordinal];
}
std::int32_t CompareFromText(std::string_view text) {
  // Any text other than "<" and ">" reads as equal, not just "=".
  return text == "<" ? cmpLess : text == ">" ? cmpGreater : cmpEqual;
}
// The second pair gives answers unlike the first, "other" and cmpGreater, so the checks below
// would fail if it took over.
std::string OtherToText(std::int32_t) { return "other"; }
std::int32_t OtherFromText(std::string_view) { return cmpGreater; }

TEST(SerializerWalk, MappedNamesAndCustomEnumerationConverter) {
  RegisterCustomEnumerationConverter(EnumTypeInfo<TCompare>(), &CompareToText, &CompareFromText);
  // A second registration for the same type is ignored.
  RegisterCustomEnumerationConverter(EnumTypeInfo<TCompare>(), &OtherToText, &OtherFromText);

  TFakeQuery query;
  query.fClassName = "DOC";
  query.fLimit = 10;
  query.fCompare = cmpLess;
  TRecordingContext ctx(kWriteOptions, kText);
  ctx.WriteObject(nullptr, &query);
  EXPECT_EQ(ctx.log,
            (std::vector<std::string>{"UnicodeString ClassName=DOC 128", "Int64 Limit=10 128",
                                      "UnicodeString Compare=< 128"}));
  // Also on a format that would write other enumerations as ordinals.
  TRecordingContext binary(kWriteOptions, 0);
  binary.WriteObject(nullptr, &query);
  // The converter is registered per type, not per context, and wins even where the supported set
  // is 0. Compare is the last property, hence back().
  EXPECT_EQ(binary.log.back(), "UnicodeString Compare=< 128");

  TFakeQuery back;
  // Clearing the log leaves the tree intact, so the read below still finds what the first context
  // wrote.
  ctx.log.clear();
  ctx.ReadObject(nullptr, &back);
  EXPECT_EQ(back.fClassName, "DOC");
  EXPECT_EQ(back.fLimit, 10);
  EXPECT_EQ(back.fCompare, cmpLess);
}

TEST(SerializerWalk, ListObjectsWriteTheirItemsAndPropertiesWhenNotSimple) {
  TFakeList list;
  list.Add(1, "a");
  list.fTitle = "T";
  TRecordingContext ctx(kWriteOptions, kText);
  ctx.WriteObject(nullptr, &list);
  const std::vector<std::string> items = {"ListBegin items 1 32",
                                          "ItemBegin item 0 64",
                                          "Int64 Value=1 128",
                                          "UnicodeString Text=a 128",
                                          "ItemEnd",
                                          "ListEnd"};
  // Title is set but absent: while the list is simple, only its items are written.
  EXPECT_EQ(ctx.log, items);

  list.simple = false;
  ctx.log.clear();
  ctx.WriteObject(nullptr, &list);
  std::vector<std::string> withTitle = items;
  // Items keep their place at the front and the list's own properties follow them.
  withTitle.push_back("UnicodeString Title=T 128");
  EXPECT_EQ(ctx.log, withTitle);

  TFakeCollection collection;
  collection.Add(5, "x");
  ctx.log.clear();
  ctx.WriteObject(nullptr, &collection);
  // Collections must use the same "items" and "item" names as list objects; only the opening
  // entries are checked here.
  EXPECT_EQ(ctx.log[0], "ListBegin items 1 32");
  EXPECT_EQ(ctx.log[1], "ItemBegin item 0 64");
}

TEST(SerializerWalk, ReadsBackWhatItWrote) {
  TFakeAll o;
  Fill(o);
  TRecordingContext ctx(kReadOptions, kText);
  ctx.WriteObject(nullptr, &o);
  TFakeAll back;
  // Neither property was written, so these values must survive; they differ from what the source
  // holds in order to expose a stray read.
  back.fReadOnly = "mine";
  back.fHidden = "kept";
  ctx.ReadObject(nullptr, &back);
  EXPECT_EQ(back.fInt, 5);
  EXPECT_EQ(back.fIntWithDefault, 8);
  EXPECT_EQ(back.fCard, 4000000000u);
  EXPECT_EQ(back.fAnsiChar, 'A');
  EXPECT_EQ(back.fWideChar, u'\u03A9');
  EXPECT_TRUE(back.fBool);
  EXPECT_EQ(back.fColor, clBlue);
  EXPECT_EQ(back.fShape, TShape::Square);
  EXPECT_EQ(back.fColors, (TEnumSet<TColor>{clRed, clBlue}));
  EXPECT_EQ(back.fDate.fValue, o.fDate.fValue);
  EXPECT_EQ(back.fFloat, 2.5);
  EXPECT_EQ(back.fAnsi, "a");
  EXPECT_EQ(back.fWide, "w");
  EXPECT_EQ(back.fText, "t");
  EXPECT_EQ(back.fVar.ToInt32(), 3);
  EXPECT_EQ(back.fBig, -9);
  EXPECT_EQ(back.fUBig, UINT64_MAX);
  EXPECT_EQ(back.fInts, (std::vector<std::int32_t>{1, 2}));
  EXPECT_TRUE(back.fChild.fFlag);
  EXPECT_EQ(back.fChild.fCaption, "c");
  EXPECT_EQ(back.fData.Size(), 3);
  // After reading, the stream must stand at its start, so that the next user reads the three bytes
  // and not the end.
  EXPECT_EQ(back.fData.Position(), 0);
  EXPECT_EQ(back.fLines.Lines(), (std::vector<std::string>{"l1", "l2"}));
  ASSERT_EQ(back.fList.items.size(), 1u);
  EXPECT_EQ(back.fList.items[0]->fText, "one");
  ASSERT_EQ(back.fValues.items.size(), 2u);
  EXPECT_EQ(back.fValues.items[1]->fValue, 3);
  EXPECT_EQ(back.fValues.updates, 0) << "the update bracket is closed";
  ASSERT_EQ(back.fShared.items.size(), 1u);
  EXPECT_EQ(back.fShared.items[0]->fText, "four");
  EXPECT_EQ(back.fReadOnly, "mine") << "read-only properties are not read";
  EXPECT_EQ(back.fHidden, "kept");
  EXPECT_EQ(back.fNote, "n");
}

TEST(SerializerWalk, SecondPassResetsWhatTheDataDoesNotMention) {
  TFakeAll o;
  Fill(o);
  TRecordingContext ctx(kReadOptions, kText);
  ctx.WriteObject(nullptr, &o);
  // Dropping nodes from the tree imitates data that does not mention these properties.
  for (const char* name : {"Int", "IntWithDefault", "Color", "Shape", "Date", "Float", "Text",
                           "Var", "Ints", "Lines", "Values", "Shared", "Note", "Data"})
    ctx.root.Remove(name);
  // The child block itself remains, so this tests a reset one level down; losing the whole block
  // is tested at the end.
  ctx.root.Find("Child")->Remove("Caption");
  ctx.root.Add("Bogus", Variant("ignored"));
  // Lower case on purpose: "big" must match the property Big. The original -9 is still in the tree
  // ahead of it, so 77 must overwrite it.
  ctx.root.Add("big", Variant(std::int64_t{77}));  // named twice: the later value wins

  TFakeAll back;
  // The target is filled beforehand, since resetting a fresh object would change nothing and prove
  // nothing.
  Fill(back);
  back.fIntWithDefault = 99;
  back.fShape = TShape::Square;
  back.fHidden = "kept";
  ctx.ReadObject(nullptr, &back);
  EXPECT_EQ(back.fInt, 0);
  EXPECT_EQ(back.fIntWithDefault, 7) << "reset to its declared default";
  EXPECT_EQ(back.fColor, clRed);
  EXPECT_EQ(back.fShape, TShape::Circle);
  EXPECT_EQ(back.fDate.fValue, kEmptyDate.fValue);
  EXPECT_EQ(back.fFloat, 0);
  EXPECT_EQ(back.fText, "");
  EXPECT_TRUE(back.fVar.IsEmpty());
  EXPECT_EQ(back.fInts, (std::vector<std::int32_t>{1, 2})) << "dynamic arrays keep their values";
  EXPECT_TRUE(back.fLines.IsEmpty());
  EXPECT_TRUE(back.fValues.items.empty());
  EXPECT_TRUE(back.fShared.items.empty());
  EXPECT_EQ(back.fData.Size(), 0);
  EXPECT_EQ(back.fNote, "");
  EXPECT_EQ(back.fHidden, "kept") << "properties that are not stored are not reset";
  EXPECT_EQ(back.fReadOnly, "fixed");
  EXPECT_TRUE(back.fChild.fFlag);
  EXPECT_EQ(back.fChild.fCaption, "") << "reset inside the child block too";
  EXPECT_EQ(back.fBig, 77);
  // Bool was not removed from the data, so it is read as usual rather than reset.
  EXPECT_EQ(back.fBool, true);

  // An object property missing altogether is emptied and its own properties
  // reset.
  ctx.root.Remove("Child");
  ctx.root.Remove("List");
  // Reads again into the same object, whose Flag was true and whose list had an item after the
  // first pass; both have to be undone.
  ctx.ReadObject(nullptr, &back);
  EXPECT_FALSE(back.fChild.fFlag);
  EXPECT_TRUE(back.fList.items.empty());
}

TEST(SerializerWalk, StringListReadKeepsExistingLines) {
  TFakeAll o;
  o.fLines.Add("new");
  TRecordingContext ctx(kReadOptions, kText);
  ctx.WriteObject(nullptr, &o);
  TFakeAll back;
  back.fLines.Add("old");
  ctx.ReadObject(nullptr, &back);
  // Lines from the data are appended to those already there. Without a Lines element at all, the
  // list is emptied instead, as the previous test shows.
  EXPECT_EQ(back.fLines.Lines(), (std::vector<std::string>{"old", "new"}));
}

TEST(SerializerWalk, ItemNamesDropTrailingS) {
  EXPECT_EQ(TSerializationContext::ItemName("items"), "item");
  EXPECT_EQ(TSerializationContext::ItemName("Values"), "Value");
  // More than one letter can go: both final s of "address" are dropped.
  EXPECT_EQ(TSerializationContext::ItemName("address"), "addre");
  // A name made only of s leaves an empty item name, and the next check shows that a capital S is
  // kept.
  EXPECT_EQ(TSerializationContext::ItemName("s"), "");
  EXPECT_EQ(TSerializationContext::ItemName("ITEMS"), "ITEMS");
}

TEST(SerializerWalk, FormatChoice) {
  // With both bits set XML wins over binary; with neither, as in the last two checks, the format
  // is JSON.
  EXPECT_EQ(TSerializationContext::FormatOf(soXML | soBinary), TSerializationFormat::sfXML);
  EXPECT_EQ(TSerializationContext::FormatOf(soBinary), TSerializationFormat::sfBinary);
  EXPECT_EQ(TSerializationContext::FormatOf(0), TSerializationFormat::sfJSON);
  EXPECT_EQ(TSerializationContext::FormatOf(kWriteOptions), TSerializationFormat::sfJSON);
}

}  // namespace
}  // namespace orv::test
