#pragma once
// A data class over its own TClassDefinition for tests of queries and
// schemas: a name, flags, an optional base class, own fields added with
// their source table, and lookups that point at other fake classes.
#include <string>
#include <utility>

#include "common/data/class_fields.h"
#include "common/stub_data_class.h"

namespace orv::test {

class FakeDataClass : public StubDataClass {
 public:
  using Field = TDataClassField;
  using StubDataClass::StubDataClass;

  // An own field of kind Data; its source is the class's table unless given.
  TClassField* AddField(const std::string& name, const std::string& source = "",
                        Field::Kind kind = Field::Kind::Data) {
    TClassField* field = Definition().Fields().Add(
        name, "", name, kind, Field::dtVarString, Variant(), 40, 0, false, false, -1, {}, "",
        false, source.empty() ? GetName() : source, false);
    return field;
  }

  // An own lookup field keyed on key of target, showing the shown fields of
  // target (by reference unless byRef is false).
  TClassField* AddLookup(const std::string& name, FakeDataClass& target, const std::string& key,
                         std::initializer_list<std::string> shown, bool byRef = true) {
    TClassField* field = AddField(name, "", Field::Kind::LookUp);
    TClassFieldLookupDefinition* lookup = field->GetLookUp();
    lookup->SetDataClass(target.GetName());
    lookup->SetKeyField(key);
    lookup->SetByRef(byRef);
    lookup->SetDataClassObject(&target);
    for (const std::string& shownName : shown)
      if (TClassField* source = target.GetNormalizedFields()->ByName(shownName))
        lookup->Fields().Add(*source);
    return field;
  }
};

}  // namespace orv::test
