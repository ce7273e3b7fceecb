#pragma once
// Data classes for the schema tests: the fake data class with the classes it
// depends on, and short ways to give it typed fields, lookups by class name
// and indices.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/data/fake_data_class.h"
#include "rtl/exception.h"

namespace orv::test {

// One dependency of a class on another class's field.
class TestDependency : public TInterfacedObject, public IDataClassDependency {
 public:
  TestDependency(TDataClassTypes::DependencyType type, std::string srcClass, std::string srcField,
                 std::string refClass, std::string refField)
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

class TestDependencies : public TInterfacedObject, public IDataClassDependencies {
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

class SchemaTestClass : public FakeDataClass {
 public:
  using FakeDataClass::FakeDataClass;
  using Kind = TDataClassField::Kind;
  using DataType = TDataClassField::DataType;

  // An own field with its type, size, scale, flags and default.
  TClassField* AddTyped(std::string_view name, DataType type, std::int32_t size = 0,
                        std::int32_t scale = 0, bool must = false, bool unique = false,
                        Kind kind = Kind::Data, const Variant& defaultValue = Variant()) {
    TClassField* field = AddField(std::string(name), "", kind);
    field->SetDataType(type);  // before the rest: a new type resets them
    field->SetSize(size);
    field->SetScale(scale);
    field->SetIsMust(must);
    field->SetIsUnique(unique);
    field->SetDefaultValue(defaultValue);
    return field;
  }
  // A lookup field (FixString 32) to keyField of the class named
  // lookupClass; the class object is set only when given.
  TClassField* AddLookupByName(std::string_view name, std::string lookupClass,
                               std::string keyField, IDataClass* lookupObject = nullptr,
                               bool byRef = true) {
    TClassField* field = AddTyped(name, TDataClassField::dtFixString, 32, 0, false, false,
                                  Kind::LookUp);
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
    dependencies_->Add(New<TestDependency>(type, GetName(), std::move(srcField),
                                           std::move(refClass), std::move(refField)));
  }

  RefPtr<IDataClassDependencies> GetIDependOnClasses() override { return dependencies_; }

 private:
  RefPtr<TestDependencies> dependencies_ = New<TestDependencies>();
};

}  // namespace orv::test
