#include "common/serializer_fakes.h"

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
  p.Property("Shared", &TFakeAll::GetShared, &TFakeAll::fShared);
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
  p.Property("level", &TFakeDerived::GetLevel, &TFakeDerived::SetLevel).Default(3);
}

void TFakeQuery::DeclareProperties(TPropertyTableBuilder<TFakeQuery>& p) {
  p.Property("__ClassName", &TFakeQuery::fClassName);
  p.Property("__Limit", &TFakeQuery::fLimit);
  p.Property("__Compare", &TFakeQuery::fCompare);
}

TObject* TFakeTreeList::_Add() {
  items.push_back(std::make_unique<TFakeTree>());
  return items.back().get();
}

TObject* TFakeTreeList::_Items(std::int32_t index) { return items.at(index).get(); }

void TFakeTree::DeclareProperties(TPropertyTableBuilder<TFakeTree>& p) {
  p.Property("Nodes", &TFakeTree::fNodes);
}

}  // namespace orv::test
