#pragma once
// The definition of a data class (its fields, indices, SQL texts, right
// catalogues and the applications that edit and search its records), the
// exchange form of a whole class for packages and metadata export, the list
// of per-class metadata texts that the server returns in one reply, and the
// lookup references of a definition.
//
// A definition travels as XML: root "object" with className
// "TClassDefinition", its keys as elements, the fields and indices as lists.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/class_fields.h"
#include "common/data/class_indices.h"
#include "common/data/security.h"
#include "common/data/types.h"
#include "common/interfaced_object.h"
#include "common/object_lists.h"
#include "common/persistent.h"
#include "common/serializer.h"

namespace orv {

// The options definitions are written and read with.
inline constexpr TSerializationOptions kDefinitionWriteOptions =
    soIgnoreDefaults | soIgnoreEmptyValues | soXML;
inline constexpr TSerializationOptions kDefinitionReadOptions = soXML;

class TClassDefinitionSQLs : public TZRPersistent {
 public:
  ORV_PERSISTENT(TClassDefinitionSQLs, TZRPersistent)

  explicit TClassDefinitionSQLs(TObject* owner) : TZRPersistent(owner) {}

  // Only from another TClassDefinitionSQLs.
  void Assign(const TPersistent& source) override;
  void Clear();

  const std::string& GetSelect() const { return fSelect; }
  void SetSelect(std::string select) { fSelect = std::move(select); }
  const std::vector<std::string>& GetInsert() const { return fInsert; }
  void SetInsert(std::vector<std::string> statements) { fInsert = std::move(statements); }
  const std::vector<std::string>& GetUpdate() const { return fUpdate; }
  void SetUpdate(std::vector<std::string> statements) { fUpdate = std::move(statements); }
  const std::vector<std::string>& GetDelete() const { return fDelete; }
  void SetDelete(std::vector<std::string> statements) { fDelete = std::move(statements); }

 private:
  std::string fSelect;
  std::vector<std::string> fInsert;
  std::vector<std::string> fUpdate;
  std::vector<std::string> fDelete;
};

// One lookup reference of a definition.
struct TDataClassDependence {
  TDataClassTypes::DependencyType Type = TDataClassTypes::DependencyType::LookupDependency;
  std::string SrcField;
  std::string RefClass;
  std::string RefField;
};

class TClassDefinition : public TZRPersistent {
 public:
  ORV_PERSISTENT(TClassDefinition, TZRPersistent)

  TClassDefinition();
  ~TClassDefinition() override;

  // Everything of another TClassDefinition, the name without renaming the
  // indices; any other source changes nothing.
  void Assign(const TPersistent& source) override;
  // Empties name and category, the period and the SQL texts.
  void Clear();

  const std::string& GetCategory() const { return fCategory; }
  void SetCategory(std::string category) { fCategory = std::move(category); }
  const std::string& GetName() const { return fName; }
  // Outside loading, renames the indices from "IX_<old>_" to "IX_<new>_";
  // the field list takes the new class name.
  void SetName(std::string name);
  const std::string& GetJsName() const { return fJsName; }
  void SetJsName(std::string jsName) { fJsName = std::move(jsName); }
  TClassFields& Fields() const { return *fFields; }
  TClassIndices& Indices() const { return *fIndices; }
  TClassDefinitionSQLs& Sql() const { return *fSql; }
  std::int32_t GetAccessMonitoringPeriod() const { return fAccessMonitoringPeriod; }
  void SetAccessMonitoringPeriod(std::int32_t period) { fAccessMonitoringPeriod = period; }
  const RefPtr<TRightInfos>& Rights() const { return fRights; }
  const RefPtr<TRightInfos>& RightsAdditional() const { return fRightsAdditional; }
  const std::string& GetEditorApp() const { return fEditorApp; }
  void SetEditorApp(std::string app) { fEditorApp = std::move(app); }
  const std::string& GetSearchApp() const { return fSearchApp; }
  void SetSearchApp(std::string app) { fSearchApp = std::move(app); }
  const std::string& GetLogClass() const { return fLogClass; }
  void SetLogClass(std::string logClass) { fLogClass = std::move(logClass); }
  bool IsModified() const { return fIsModified; }
  void SetIsModified(bool modified) { fIsModified = modified; }

  // One entry per lookup field, in field order.
  std::vector<TDataClassDependence> Dependences() const;

  // XML with the definition options; reading errors name the file
  // (LoadNamingFile).
  void LoadFromFile(const std::string& fileName);
  void LoadFromStream(TStream& stream);
  void SaveToFile(const std::string& fileName);
  void SaveToStream(TStream& stream);
  std::string ToString();
  void FromString(std::string_view text);
  using TZRPersistent::FromString;
  using TZRPersistent::LoadFromFile;
  using TZRPersistent::LoadFromStream;
  using TZRPersistent::SaveToFile;
  using TZRPersistent::SaveToStream;
  using TZRPersistent::ToString;

 private:
  std::string fCategory;
  std::string fName;
  std::string fJsName;
  std::unique_ptr<TClassFields> fFields;
  std::unique_ptr<TClassIndices> fIndices;
  std::unique_ptr<TClassDefinitionSQLs> fSql;
  std::int32_t fAccessMonitoringPeriod = 0;
  RefPtr<TRightInfos> fRights;
  RefPtr<TRightInfos> fRightsAdditional;
  std::string fEditorApp;
  std::string fSearchApp;
  std::string fLogClass;
  bool fIsModified = false;
};

// A whole data class: header values, definition and flags.
class TDataClassPersistence : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TDataClassPersistence, TObject)

  TDataClassPersistence();
  ~TDataClassPersistence() override;

  TClassDefinition& Definition() const { return *fDefinition; }

  // XML text; FromString reads what ToString writes.
  std::string ToString();
  void FromString(std::string_view text);

  std::string category;
  std::string name;
  std::string jsName;
  std::string base;
  std::string label;
  std::string description;
  std::string icon;
  bool hasFiles = false;
  bool hasSecurity = false;
  bool hasRecordIntegrity = false;
  bool hasFileIntegrity = false;
  bool hasDetails = false;
  bool isMonitorUserAccess = false;
  bool isCustomClass = false;
  bool isMemoryClass = false;
  bool isCompressFiles = false;
  bool isEncryptFiles = false;
  bool isLogChanges = false;
  bool isForDeletition = false;
  bool isDontCheckSQL = false;
  bool isUseRecycleBin = false;
  // False after construction; an absent key reads as true.
  bool isValid = false;

 private:
  std::unique_ptr<TClassDefinition> fDefinition;
};

class TClassMetadata : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TClassMetadata, TObject)

  std::string id;
  std::string definition;
  std::string layout;
  std::string script;
};

class IClassMetadatas : public virtual IInterface {
 public:
  virtual TClassMetadata* Add() = 0;
  // Positions 0 to Count - 1; EListError outside.
  virtual TClassMetadata* Get(std::int32_t index) = 0;
  virtual void Delete(std::int32_t index) = 0;
  virtual std::int32_t Count() const = 0;
  virtual void Clear() = 0;
  // Empties the list, then reads the JSON text ("{}" or an array).
  virtual void FromString(std::string_view text) = 0;
  // A JSON array; "{}" for an empty list.
  virtual std::string ToString() = 0;

 protected:
  ~IClassMetadatas() = default;
};

class TClassMetadatas : public TInterfacedObject,
                        public IClassMetadatas,
                        public IListSerialization {
 public:
  TClassMetadata* Add() override { return fList.AddSelf(new TClassMetadata()); }
  TClassMetadata* Get(std::int32_t index) override;
  void Delete(std::int32_t index) override;
  std::int32_t Count() const override { return fList.Count(); }
  void Clear() override { fList.Clear(); }
  void FromString(std::string_view text) override;
  std::string ToString() override;

  TObject* _Add() override { return Add(); }
  TObject* _Items(std::int32_t index) override { return Get(index); }
  bool _IsSimpleList() override { return true; }

 private:
  TObjectList<TClassMetadata> fList;
};

}  // namespace orv
