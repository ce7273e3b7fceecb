// The persistent-property table: order, lookup, kinds, accessors.
#include "common/property_table.h"

#include <gtest/gtest.h>

#include "common/serializer_fakes.h"

namespace orv::test {
namespace {

// Keeps the order of the table, so comparing the result checks positions as well as names.
std::vector<std::string> Names(const TPropertyTable& table) {
  std::vector<std::string> names;
  for (const TPropInfo& p : table.Properties()) names.push_back(p.Name());
  return names;
}

TEST(PropertyTable, AncestorsFirstAndRedeclaredInPlace) {
  TFakeDerived derived;
  const TPropertyTable& table = derived.PropertyTable();
  // "level" declared again by the derived class keeps the base's place and
  // takes the new accessors and default.
  EXPECT_EQ(Names(table), (std::vector<std::string>{"Name", "level", "Weight"}));
  // Index 1 is the place the base class gave to Level; the default 3 comes from the derived
  // declaration.
  EXPECT_EQ(table[1].Default(), 3);
  EXPECT_EQ(Names(TFakeBase::StaticPropertyTable()), (std::vector<std::string>{"Name", "Level"}));
  EXPECT_EQ(&table, &TFakeDerived::StaticPropertyTable()) << "built once per class";

  // Lookup ignores case. The setter it finds must be the redeclared one, so the value 12 has to
  // arrive in the derived object's fLevel.
  const TPropInfo* level = table.Find("LEVEL");
  ASSERT_NE(level, nullptr);
  level->SetOrdinal(&derived, 12);
  EXPECT_EQ(derived.fLevel, 12);
  EXPECT_EQ(table.Find("Missing"), nullptr);
  EXPECT_EQ(table.IndexOf("weight"), 2);
}

TEST(PropertyTable, KindsFollowTheTypes) {
  // The static table needs no object, since kinds depend on the declared types alone.
  const TPropertyTable& t = TFakeAll::StaticPropertyTable();
  const std::pair<const char*, TPropKind> expected[] = {
      {"Int", TPropKind::tkInteger},       {"Card", TPropKind::tkCardinal},
      {"AnsiChar", TPropKind::tkAnsiChar}, {"WideChar", TPropKind::tkWideChar},
      {"Bool", TPropKind::tkBoolean},      {"Color", TPropKind::tkEnumeration},
      {"Colors", TPropKind::tkSet},        {"Date", TPropKind::tkDateTime},
      {"Float", TPropKind::tkFloat},       {"Ansi", TPropKind::tkAnsiString},
      {"Wide", TPropKind::tkWideString},   {"Text", TPropKind::tkUnicodeString},
      {"Var", TPropKind::tkVariant},       {"Big", TPropKind::tkInt64},
      {"UBig", TPropKind::tkUInt64},       {"Ints", TPropKind::tkDynArray},
      {"Child", TPropKind::tkObject},      {"Shared", TPropKind::tkInterface},
  };
  for (const auto& [name, kind] : expected) {
    const TPropInfo* p = t.Find(name);
    // Stops the test on a missing name, as the next line would follow a null pointer.
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->Kind(), kind) << name;
  }
  // Stream and string list properties are told apart by their object class; the kind alone says
  // only that a property is an object.
  EXPECT_EQ(t.Find("Data")->ObjectClass(), TPropObjectClass::ocStream);
  EXPECT_EQ(t.Find("Lines")->ObjectClass(), TPropObjectClass::ocStringList);
  EXPECT_EQ(t.Find("Ints")->ArrayElementType(), varInteger);
  EXPECT_FALSE(t.Find("ReadOnly")->HasSetter());
  EXPECT_TRUE(t.Find("Shared")->HasSetter());
  EXPECT_FALSE(t.Find("Int")->HasDefault());
}

TEST(PropertyTable, AccessorsMoveValues) {
  TFakeAll o;
  const TPropertyTable& t = o.PropertyTable();
  t.Find("AnsiChar")->SetOrdinal(&o, 0xE9);
  // 0xE9 is 233, but a signed char holds it as -23. The cast here and the unsigned ordinal below
  // keep it from turning negative.
  EXPECT_EQ(static_cast<unsigned char>(o.fAnsiChar), 0xE9);
  EXPECT_EQ(t.Find("AnsiChar")->GetOrdinal(&o), 0xE9) << "characters are unsigned ordinals";
  t.Find("Shape")->SetOrdinal(&o, 4);
  EXPECT_EQ(o.fShape, TShape::Square);
  // Bit n stands for the member with ordinal n, so 0b101 sets bits 0 and 2, which are clRed and
  // clBlue.
  t.Find("Colors")->SetOrdinal(&o, 0b101);
  EXPECT_EQ(o.fColors, (TEnumSet<TColor>{clRed, clBlue}));
  // Ordinals travel as 64 bits: -1 has all of them set, which an unsigned property reads as its
  // largest value.
  t.Find("UBig")->SetOrdinal(&o, -1);
  EXPECT_EQ(o.fUBig, UINT64_MAX);
  t.Find("Date")->SetFloat(&o, 45000.5);
  EXPECT_EQ(o.fDate.fValue, 45000.5);

  o.fInts = {1, -2, 3};
  const Variant array = t.Find("Ints")->GetVariant(&o);
  EXPECT_EQ(array.VarType(), varArray | varInteger);
  EXPECT_EQ(array.ArrayCount(), 3);
  EXPECT_EQ(array.GetElement(1).ToInt32(), -2);
  // Both bounds are inclusive, so 0 to 1 makes two elements. Each is converted by itself: the text
  // "5" becomes 5 and 6.0 becomes 6. A value that is no array is refused.
  Variant strings = Variant::Array(varVariant, 0, 1);
  strings.PutElement(0, Variant("5"));
  strings.PutElement(1, Variant(6.0));
  t.Find("Ints")->SetVariant(&o, strings);
  EXPECT_EQ(o.fInts, (std::vector<std::int32_t>{5, 6}));
  EXPECT_THROW(t.Find("Ints")->SetVariant(&o, Variant("x")), EConvertError);

  // An object property hands out the address of the member itself, not of a copy.
  EXPECT_EQ(t.Find("Child")->GetObject(&o), &o.fChild);
  EXPECT_EQ(t.Find("ReadOnly")->GetString(&o), "fixed");
  // Whether Note is stored depends on this flag of the object, so IsStored needs the instance.
  // Hidden answers false without one being set here.
  o.fStoreNote = false;
  EXPECT_FALSE(t.Find("Note")->IsStored(&o));
  EXPECT_FALSE(t.Find("Hidden")->IsStored(&o));
  EXPECT_TRUE(t.Find("Text")->IsStored(&o));
}

TEST(PropertyTable, EnumerationNamesAndSets) {
  const TEnumTypeInfo& shape = EnumTypeInfo<TShape>();
  EXPECT_EQ(shape.TypeName(), "TShape");
  EXPECT_EQ(shape.NameOf(4), "Square");
  // An ordinal without a name gives an empty text, whereas an unknown name raises. Names are
  // matched without regard to case.
  EXPECT_EQ(shape.NameOf(2), "");
  EXPECT_EQ(shape.OrdinalOf("circle"), 1);
  EXPECT_THROW(shape.OrdinalOf("Triangle"), EPropertyConvertError);

  const TEnumTypeInfo& color = EnumTypeInfo<TColor>();
  EXPECT_EQ(SetToString(color, 0), "[]");
  EXPECT_EQ(SetToString(color, 0b110), "[clGreen,clBlue]");
  // Order and blanks do not matter on reading: clBlue gives 0b100 and clRed 0b001. The brackets
  // may be left out, but one unknown name refuses the whole text.
  EXPECT_EQ(StringToSet(color, "[clBlue, clRed]"), 0b101u);
  EXPECT_EQ(StringToSet(color, "clGreen"), 0b010u);
  EXPECT_EQ(StringToSet(color, " [ ] "), 0u);
  EXPECT_THROW(StringToSet(color, "[clRed,clPink]"), EPropertyConvertError);
}

TEST(PropertyTable, PersistentTableOfAnObject) {
  TFakeCollection collection;
  TFakeItem item;
  // An object without a persistent table gives null, just as a null object does, so callers have
  // to test the result.
  EXPECT_EQ(PropertyTableOf(&collection), nullptr);
  EXPECT_EQ(PropertyTableOf(&item), &TFakeItem::StaticPropertyTable());
  EXPECT_EQ(PropertyTableOf(nullptr), nullptr);
}

}  // namespace
}  // namespace orv::test
