#pragma once
// A data class over a class definition for the tests of what is built from
// data classes (queries, schemas): the stub data class (name, flags, base
// class, definition, flat field list) plus the classes it depends on, and
// short ways to give its definition fields, lookups and indices.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/data/class_definition.h"
#include "common/interfaces.h"
#include "common/stub_data_class.h"
#include "rtl/exception.h"

namespace orv::test {

// One dependency of a class on another class's field.
class FakeDataClassDependency : public TInterfacedObject, public IDataClassDependency {
 public:
  FakeDataClassDependency(TDataClassTypes::DependencyType type, std::string srcClass,
                          std::string srcField, std::string refClass, std::string refField)
      : type_(type),
        srcClass_(std::move(srcClass)),
        srcField_(std::move(srcField)),
        refClass_(std::move(refClass)),
        refField_(std::move(refField)) {}

  TDataClassTypes::DependencyType GetType() override { return type_; }
  std::string GetSrcDataClass() override { return srcClass_; }
  std::string GetSrcField() override { return srcField_; }
  std::string GetRefDataClass() override { return refClass_; }
  std::string GetRefField() override { return refField_; }

 private:
  TDataClassTypes::DependencyType type_;
  std::string srcClass_, srcField_, refClass_, refField_;
};

class FakeDataClassDependencies : public TInterfacedObject, public IDataClassDependencies {
 public:
  std::int32_t Count() override { return static_cast<std::int32_t>(items_.size()); }
  RefPtr<IDataClassDependency> Get(std::int32_t index) override {
    if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index);
    return items_[static_cast<std::size_t>(index)];
  }
  void Add(RefPtr<IDataClassDependency> dependency) { items_.push_back(std::move(dependency)); }

 private:
  std::vector<RefPtr<IDataClassDependency>> items_;
};

class FakeDataClass : public StubDataClass {
 public:
  using StubDataClass::StubDataClass;

  // A field of the definition with the values stored as given.
  TClassField* AddField(std::string_view name, TDataClassField::DataType type,
                        std::int32_t size = 0, std::int32_t scale = 0, bool must = false,
                        bool unique = false,
                        TDataClassField::Kind kind = TDataClassField::Kind::Data,
                        const Variant& defaultValue = Variant()) {
    return Definition().Fields().Add(name, "", name, kind, type, defaultValue, size, scale, must,
                                     unique, -1, {}, "", false, "", false);
  }
  // A lookup field (FixString 32) to keyField of lookupClass; the lookup
  // class object is set when given.
  TClassField* AddLookup(std::string_view name, std::string lookupClass, std::string keyField,
                         IDataClass* lookupObject = nullptr, bool byRef = true) {
    TClassField* field = AddField(name, TDataClassField::dtFixString, 32, 0, false, false,
                                  TDataClassField::Kind::LookUp);
    TClassFieldLookupDefinition* lookup = field->GetLookUp();
    lookup->SetDataClass(std::move(lookupClass));
    lookup->SetKeyField(std::move(keyField));
    lookup->SetByRef(byRef);
    lookup->SetDataClassObject(lookupObject);
    return field;
  }
  // fieldsText: the indexed columns separated by commas.
  TClassIndex* AddIndex(std::string name, bool unique, std::string fieldsText) {
    TClassIndex* index = Definition().Indices().Add();
    index->SetName(std::move(name));
    index->SetUnique(unique);
    index->SetFieldsText(std::move(fieldsText));
    return index;
  }
  void AddDependency(TDataClassTypes::DependencyType type, std::string srcField,
                     std::string refClass, std::string refField) {
    dependencies_->Add(New<FakeDataClassDependency>(type, GetName(), std::move(srcField),
                                                    std::move(refClass), std::move(refField)));
  }

  RefPtr<IDataClassDependencies> GetIDependOnClasses() override { return dependencies_; }

 private:
  RefPtr<FakeDataClassDependencies> dependencies_ = New<FakeDataClassDependencies>();
};

}  // namespace orv::test
