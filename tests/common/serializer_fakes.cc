/*
 * Binds each fake class's fields and accessors to the names they are serialized under, and
 * provides one filled object and a comparison for round trips. The serializer walks these tables
 * in declaration order, so moving a line changes the texts the tests expect. FillEveryKind gives a
 * TFakeAll a value other than the default in each kind of property, and ExpectSameEveryKind checks
 * a copy against it. The tree list builds its nodes here, where both tree classes are complete.
 */
#include "common/serializer_fakes.h"

#include <gtest/gtest.h>

namespace orv::test {

void TFakeChild::DeclareProperties(TPropertyTableBuilder<TFakeChild>& p) {
  p.Property("Flag", &TFakeChild::fFlag);
  p.Property("Caption", &TFakeChild::fCaption);
}

void TFakeItem::DeclareProperties(TPropertyTableBuilder<TFakeItem>& p) {
  p.Property("Value", &TFakeItem::fValue);
  p.Property("Text", &TFakeItem::fText);
}

void TFakeList::DeclareProperties(TPropertyTableBuilder<TFakeList>& p) {
  p.Property("Title", &TFakeList::fTitle);
}

void TFakeAll::DeclareProperties(TPropertyTableBuilder<TFakeAll>& p) {
  p.Property("Int", &TFakeAll::fInt);
  // The default repeats the field's initializer, so a fresh object leaves the member out and a
  // text without it resets the field to 7.
  p.Property("IntWithDefault", &TFakeAll::fIntWithDefault).Default(7);
  p.Property("Card", &TFakeAll::fCard);
  p.Property("AnsiChar", &TFakeAll::fAnsiChar);
  p.Property("WideChar", &TFakeAll::fWideChar);
  p.Property("Bool", &TFakeAll::fBool);
  p.Property("Color", &TFakeAll::fColor);
  p.Property("Shape", &TFakeAll::fShape).Default(TShape::Circle);
  p.Property("Colors", &TFakeAll::fColors);
  p.Property("Date", &TFakeAll::fDate);
  p.Property("Float", &TFakeAll::fFloat);
  p.Property("Ansi", &TFakeAll::fAnsi).AsAnsiString();
  p.Property("Wide", &TFakeAll::fWide).AsWideString();
  p.Property("Text", &TFakeAll::fText);
  p.Property("Var", &TFakeAll::fVar);
  p.Property("Big", &TFakeAll::fBig);
  p.Property("UBig", &TFakeAll::fUBig);
  p.Property("Ints", &TFakeAll::fInts);
  p.Property("Child", &TFakeAll::fChild);
  p.Property("Data", &TFakeAll::fData);
  p.Property("Lines", &TFakeAll::fLines);
  p.Property("List", &TFakeAll::fList);
  p.Property("Values", &TFakeAll::fValues);
  // GetShared hands out an interface reference to the member itself. TFakeList counts no
  // references, so dropping the last one does not free it.
  p.Property("Shared", &TFakeAll::GetShared, &TFakeAll::fShared);
  // With a getter and no setter the property stays out of the written text, though the field holds
  // "fixed".
  p.Property("ReadOnly", &TFakeAll::GetReadOnly);
  p.Property("Hidden", &TFakeAll::fHidden).Stored(false);
  p.Property("Note", &TFakeAll::fNote).Stored(&TFakeAll::NoteStored);
}

void TFakeBase::DeclareProperties(TPropertyTableBuilder<TFakeBase>& p) {
  p.Property("Name", &TFakeBase::fName);
  p.Property("Level", &TFakeBase::fLevel);
}

void TFakeDerived::DeclareProperties(TPropertyTableBuilder<TFakeDerived>& p) {
  p.Property("Weight", &TFakeDerived::fWeight);
  // Differs from the base's "Level" in case only. A fresh object holds 0, not the declared default
  // 3.
  p.Property("level", &TFakeDerived::GetLevel, &TFakeDerived::SetLevel).Default(3);
}

void TFakeQuery::DeclareProperties(TPropertyTableBuilder<TFakeQuery>& p) {
  // _MapProperty strips the underscores for writing and puts two back for reading: "__Limit"
  // becomes "Limit" and then "__Limit" again.
  p.Property("__ClassName", &TFakeQuery::fClassName);
  p.Property("__Limit", &TFakeQuery::fLimit);
  p.Property("__Compare", &TFakeQuery::fCompare);
}

// Expects a fresh object: the lists and lines are appended to, so a second call would double them.
void FillEveryKind(TFakeAll& o) {
  o.fInt = 5;
  o.fIntWithDefault = 8;
  // Above 2147483647, so a detour through a signed 32-bit integer would show.
  o.fCard = 4000000000u;
  o.fAnsiChar = 'A';
  o.fWideChar = u'\u03A9';
  o.fBool = true;
  o.fColor = clBlue;
  o.fShape = TShape::Square;
  o.fColors = {clRed, clBlue};
  o.fDate = EncodeDateTime({2024, 1, 31, 13, 5, 9, 250});
  o.fFloat = 2.5;
  o.fAnsi = "a";
  o.fWide = "w";
  o.fText = "t";
  o.fVar = Variant(std::int32_t{3});
  o.fBig = -9;
  o.fUBig = UINT64_MAX;
  o.fInts = {1, 2};
  o.fChild.fFlag = true;
  o.fChild.fCaption = "c";
  o.fData.WriteBuffer("xyz");
  o.fLines.Add("l1");
  o.fLines.Add("l2");
  o.fList.Add(1, "one");
  o.fValues.Add(2, "two");
  o.fValues.Add(3, "three");
  o.fShared.Add(4, "four");
  o.fNote = "n";
}

void ExpectSameEveryKind(const TFakeAll& a, const TFakeAll& b) {
  EXPECT_EQ(b.fInt, a.fInt);
  EXPECT_EQ(b.fIntWithDefault, a.fIntWithDefault);
  EXPECT_EQ(b.fCard, a.fCard);
  EXPECT_EQ(b.fAnsiChar, a.fAnsiChar);
  EXPECT_EQ(b.fWideChar, a.fWideChar);
  EXPECT_EQ(b.fBool, a.fBool);
  EXPECT_EQ(b.fColor, a.fColor);
  EXPECT_EQ(b.fShape, a.fShape);
  EXPECT_EQ(b.fColors, a.fColors);
  EXPECT_EQ(b.fDate.fValue, a.fDate.fValue);
  EXPECT_EQ(b.fFloat, a.fFloat);
  EXPECT_EQ(b.fAnsi, a.fAnsi);
  EXPECT_EQ(b.fWide, a.fWide);
  EXPECT_EQ(b.fText, a.fText);
  // The type is compared besides the value, so a number that returns in another variant type is
  // noticed.
  EXPECT_EQ(b.fVar.VarType(), a.fVar.VarType());
  EXPECT_TRUE(VarSameValue(b.fVar, a.fVar));
  EXPECT_EQ(b.fBig, a.fBig);
  EXPECT_EQ(b.fUBig, a.fUBig);
  EXPECT_EQ(b.fInts, a.fInts);
  EXPECT_EQ(b.fChild.fFlag, a.fChild.fFlag);
  EXPECT_EQ(b.fChild.fCaption, a.fChild.fCaption);
  auto bytes = [](const TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.Memory()),
                       static_cast<std::size_t>(const_cast<TMemoryStream&>(s).Size()));
  };
  EXPECT_EQ(bytes(b.fData), bytes(a.fData));
  EXPECT_EQ(b.fLines.Lines(), a.fLines.Lines());
  // Works for TFakeList and TFakeCollection alike, and compares contents because the item pointers
  // differ between objects.
  auto items = [](const auto& list) {
    std::vector<std::pair<std::int32_t, std::string>> v;
    for (const auto& item : list.items) v.emplace_back(item->fValue, item->fText);
    return v;
  };
  EXPECT_EQ(items(b.fList), items(a.fList));
  EXPECT_EQ(items(b.fValues), items(a.fValues));
  EXPECT_EQ(items(b.fShared), items(a.fShared));
  EXPECT_EQ(b.fNote, a.fNote);
}

TObject* TFakeTreeList::_Add() {
  // The list owns the node; the returned pointer survives growth of the vector, since each node is
  // allocated on its own.
  items.push_back(std::make_unique<TFakeTree>());
  return items.back().get();
}

// An index outside the list, negative ones included, throws std::out_of_range.
TObject* TFakeTreeList::_Items(std::int32_t index) { return items.at(index).get(); }

void TFakeTree::DeclareProperties(TPropertyTableBuilder<TFakeTree>& p) {
  p.Property("Nodes", &TFakeTree::fNodes);
}

}  // namespace orv::test
