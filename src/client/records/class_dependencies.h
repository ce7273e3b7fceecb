#pragma once
// The dependencies between data classes: a class looks up records of
// another, is the master of another's records, or derives from another. The
// server keeps them as rows of "SYS$DEPENDENCY"; a data class holds two
// lists of them, the classes it depends on and the classes that depend on
// it. In both lists a row is seen from the list's class: CLASS_NAME is that
// class, REF_CLASS_NAME the other one.
#include <cstdint>
#include <string>
#include <string_view>

#include "client/records/data.h"
#include "common/data/types.h"
#include "common/interfaces.h"

namespace orv {

class TDataClass;
class TDataClassDependencys;
class TSession;

class TDataClassDependency : public TRecord, public IDataClassDependency {
 public:
  TDataClassDependency(TSessionBase* ASession, TClassFields* AFields,
                       TDataClassTypes::DependencyRelation ARelation, TRecords* ARecords);

  // --- TRecord
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "DEPENDENCY"; }
  std::string KeyField() const override { return "CLASS_NAME"; }
  // Stores a changed dependency on the server; an unchanged one sends
  // nothing.
  void BeforeSave(bool& allow) override;
  // Puts the record into edit when it is not, then saves it.
  void Save() override;

  // --- Columns
  std::string GetSrcDataClass() override { return Text("CLASS_NAME"); }
  std::string GetSrcField() override { return Text("FIELD_NAME"); }
  void SetSrcField(const std::string& AValue) { Write("FIELD_NAME", Variant(AValue)); }
  std::string GetRefDataClass() override { return Text("REF_CLASS_NAME"); }
  void SetRefDataClass(const std::string& AValue) { Write("REF_CLASS_NAME", Variant(AValue)); }
  std::string GetRefField() override { return Text("REF_FIELD_NAME"); }
  void SetRefField(const std::string& AValue) { Write("REF_FIELD_NAME", Variant(AValue)); }
  TDataClassTypes::DependencyType GetType() override;
  void SetType(TDataClassTypes::DependencyType AValue);
  // 0 when empty.
  std::int32_t GetPosition() const;
  void SetPosition(std::int32_t AValue) { Write("POS", Variant(AValue)); }
  std::string GetLabel() const { return Text("LABEL"); }
  void SetLabel(const std::string& AValue) { Write("LABEL", Variant(AValue)); }
  std::string GetJSName() const { return Text("JS"); }
  void SetJSName(const std::string& AValue) { Write("JS", Variant(AValue)); }

  // REF_CLASS_NAME, "-", REF_FIELD_NAME.
  std::string GetName() const;
  TDataClassTypes::DependencyRelation Relation() const { return fRelation; }
  // The other class, looked up by REF_CLASS_NAME in the session's class list
  // and kept until that name changes; none when no class has the name.
  TDataClass* GetRefDataClassObject();
  // The class of the owning list; none outside a list.
  TDataClass* GetSrcDataClassObject() const;

 private:
  std::string Text(std::string_view AColumn) const;
  void Write(std::string_view AColumn, const Variant& AValue);
  TSession* ClientSession() const;

  TDataClass* fDataClass = nullptr;  // the cached other class; the session's list owns it
  TDataClassTypes::DependencyRelation fRelation;
};

class TDataClassDependencys : public TRecords, public IDataClassDependencies {
 public:
  // Laid out by the shared "SYS$DEPENDENCY" layout, read from the install
  // folder's "dependencys.fields" on first need.
  TDataClassDependencys(TSessionBase* ASession, TDataClass* ADataClass,
                        TDataClassTypes::DependencyRelation ARelation);

  // --- TRecords
  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "DEPENDENCY"; }
  std::string KeyField() const override { return "CLASS_NAME"; }
  // Reads the rows of the class and relation, unless the class record is
  // new (its list opens empty).
  void Open() override;
  void Assign(TRecords& Source) override;

  // --- IDataClassDependencies
  std::int32_t Count() override { return TRecords::Count(); }
  RefPtr<IDataClassDependency> Get(std::int32_t index) override;
  TDataClassDependency* GetObject(std::int32_t index) const {
    return TRecords::Get<TDataClassDependency>(index);
  }
  // The first dependency whose Name equals the text, letter case ignored.
  TDataClassDependency* GetByName(std::string_view AName) const;

  TDataClass* DataClass() const { return fDataClass; }
  TDataClassTypes::DependencyRelation Relation() const { return fRelation; }

 private:
  TDataClass* fDataClass;  // the class owns its lists
  TDataClassTypes::DependencyRelation fRelation;
};

// The shared layout of dependency records, made once for the process.
TClassFields* DependencyFields();

}  // namespace orv
