#pragma once
// Interfaces that the model's modules share.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/interfaced_object.h"
#include "common/data/types.h"
#include "rtl/date_time.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"
#include "rtl/variant.h"

namespace orv {

class TClassField;
class TClassFields;
class TClassDefinition;
class TRightInfos;
class IQueryParameter;
class IDataStorage;
class IFileStorage;

// A result table: field names and records of one variant per field. Field
// names are compared without regard to letter case.
class IData : public virtual IBaseInterface {
 public:
  // All values, record after record; empty when there are no records or no
  // fields.
  virtual std::span<Variant> GetValues() = 0;
  // Unassigned past the last record.
  virtual Variant GetValue(std::int32_t ARecordIndex, std::int32_t AFieldIndex) = 0;
  // A record index past the last record first extends the table to it.
  virtual void SetValue(std::int32_t ARecordIndex, std::int32_t AFieldIndex,
                        const Variant& Value) = 0;
  // The first field of that name; unassigned when there is none.
  virtual Variant GetValueByName(std::int32_t ARecordIndex, std::string_view AFiledName) = 0;
  // Every field of that name.
  virtual void SetValueByName(std::int32_t ARecordIndex, std::string_view AFiledName,
                              const Variant& Value) = 0;
  virtual void SetRecordsCount(std::int32_t count) = 0;
  virtual std::int32_t GetFieldsCount() = 0;
  // The field names, owned by the table and edited in place.
  virtual TStringList& GetFields() = 0;
  virtual std::int32_t GetRecordsCount() = 0;
  virtual std::string GetSource() = 0;
  virtual void SetSource(std::string source) = 0;
  virtual void SaveToStream(TStream& AStream, TDataSerializationFormat AFormat) = 0;
  virtual void LoadFromStream(TStream& AStream, TDataSerializationFormat AFormat) = 0;
  // The first record whose value in the field equals AValue, or -1.
  virtual std::int32_t Find(std::int32_t AFieldIndex, const Variant& AValue) = 0;
  virtual std::int32_t Find(std::string_view AFiledName, const Variant& AValue) = 0;
  // Appends the records of AData (columns matched by position) and returns
  // this table.
  virtual RefPtr<IData> Append(IData* AData) = 0;

 protected:
  ~IData() = default;
};

// A user or a group of users, as the access lists name them.
class IGrantee : public virtual IBaseInterface {
 public:
  virtual std::string GetID() = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(std::string name) = 0;
  virtual std::string GetLabel() = 0;
  virtual void SetLabel(std::string label) = 0;
  virtual std::string GetDistinguishedName() = 0;
  virtual void SetDistinguishedName(std::string name) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(std::string description) = 0;
  // 1 a user, 2 a group.
  virtual std::int32_t GetGranteeType() = 0;
  virtual void SetGranteeType(std::int32_t type) = 0;
  virtual std::string GetEmail() = 0;
  virtual void SetEmail(std::string email) = 0;
  // Whether the grantee belongs to the group of that name.
  virtual bool IsMemberOf(std::string_view groupName) = 0;
  // The root user and the members of the administrators' group.
  virtual bool IsAdministrator() = 0;
  virtual bool IsDeveloper() = 0;
  virtual bool IsAnonymous() = 0;

 protected:
  ~IGrantee() = default;
};

// A user: a grantee with a language of its own.
class IUser : public virtual IGrantee {
 public:
  // "LANG"; empty when not set.
  virtual std::string GetLanguage() = 0;
  // Tells the server; the local record is not changed.
  virtual void ChangeLanguage(std::string language) = 0;

 protected:
  ~IUser() = default;
};

// An icon of the server's icon list.
class IIcon : public virtual IBaseInterface {
 public:
  virtual std::string Name() = 0;
  // The image format (a file extension).
  virtual std::string Format() = 0;
  // The image bytes (a byte-array variant).
  virtual Variant IconData() = 0;
  // A position a user interface may assign; -1 when none.
  virtual std::int32_t IconIndex() = 0;

 protected:
  ~IIcon() = default;
};

// A storage of data-class records on the server: a storage record, or the
// assignment of a data class to one.
class IStorage : public virtual IBaseInterface {
 public:
  virtual std::string GetID() = 0;
  // The storage record's "NAME".
  virtual std::string GetName() = 0;
  virtual void SetName(std::string name) = 0;
  virtual std::string GetLabel() = 0;
  virtual void SetLabel(std::string label) = 0;
  virtual std::string GetDescripiton() = 0;
  virtual void SetDescripiton(std::string description) = 0;
  // Its one-letter type: "W" working, "A" archive, "B" backup.
  virtual std::string GetType() = 0;
  virtual void SetType(std::string type) = 0;
  // A comma-separated list ending with ",".
  virtual std::string GetOptions() = 0;
  virtual void SetOptions(std::string options) = 0;
  virtual TDateTime GetArchivalPeriodStart() = 0;
  virtual void SetArchivalPeriodStart(TDateTime date) = 0;
  virtual TDateTime GetArchivalPeriodEnd() = 0;
  virtual void SetArchivalPeriodEnd(TDateTime date) = 0;
  virtual bool GetActive() = 0;
  virtual void SetActive(bool active) = 0;
  virtual bool GetIsValid() = 0;
  virtual bool GetIsOperational() = 0;
  // The database and file-store views, owned by the storage.
  virtual IDataStorage* GetDataStorage() = 0;
  virtual IFileStorage* GetFileStorage() = 0;
  virtual bool GetReplicateGrantees() = 0;
  virtual void SetReplicateGrantees(bool replicate) = 0;
  virtual bool GetReadonly() = 0;
  virtual void SetReadonly(bool readonly) = 0;
  // The system storage ("ID" of 32 zeros).
  virtual bool GetIsSystem() = 0;

 protected:
  ~IStorage() = default;
};

// A list of storages.
class IStorages : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() = 0;
  // Raises EListError outside the list.
  virtual RefPtr<IStorage> Get(std::int32_t index) = 0;
  // Null when there is none.
  virtual RefPtr<IStorage> GetByID(std::string_view id) = 0;
  virtual RefPtr<IStorage> GetByName(std::string_view name) = 0;
  // A new list of the storages of that type.
  virtual RefPtr<IStorages> GetByType(std::string_view type) = 0;
  virtual std::vector<RefPtr<IStorage>> ToArray() = 0;

 protected:
  ~IStorages() = default;
};

// One dependency between two data classes: the source class's field refers
// to the referenced class's field.
class IDataClassDependency : public virtual IBaseInterface {
 public:
  virtual TDataClassTypes::DependencyType GetType() = 0;
  virtual std::string GetSrcDataClass() = 0;
  virtual std::string GetSrcField() = 0;
  // The referenced class name and field name.
  virtual std::string GetRefDataClass() = 0;
  virtual std::string GetRefField() = 0;

 protected:
  ~IDataClassDependency() = default;
};

class IDataClassDependencies : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() = 0;
  // Raises EListError outside the list.
  virtual RefPtr<IDataClassDependency> Get(std::int32_t index) = 0;

 protected:
  ~IDataClassDependencies() = default;
};

// A data class of the server: the records of one table and its definition.
// The class record is itself a record of the system class "SYS$CLASS".
class IDataClass : public virtual IBaseInterface {
 public:
  // The position of the class record in its list; -1 without one.
  virtual std::int32_t GetIndex() = 0;
  // "BASE": the name of the base class; empty for a root class.
  virtual std::string GetBaseClassName() = 0;
  // The class this one derives from; null for a class without a base.
  virtual RefPtr<IDataClass> GetBaseClass() = 0;
  // The first class without a base, following the bases from this class
  // (the class itself when it has none).
  virtual RefPtr<IDataClass> GetRootClass() = 0;
  // The class that records the changes of this one's records; null when it
  // logs none.
  virtual RefPtr<IDataClass> GetLogClass() = 0;
  virtual std::string GetID() = 0;
  // The class name, also the name of its table ("SYS$APP").
  virtual std::string GetName() = 0;
  // The name of the class in scripts.
  virtual std::string GetJSName() = 0;
  virtual std::string GetLabel() = 0;
  virtual std::string GetDescription() = 0;
  // "FLAGS"; 0 when empty.
  virtual std::int32_t GetFlags() = 0;
  virtual std::string GetCategory() = 0;
  virtual std::string GetIconName() = 0;
  virtual RefPtr<IIcon> GetIcon() = 0;
  // The definition, made on first use and owned by the class.
  virtual TClassDefinition* GetDefinition() = 0;
  virtual std::string GetAttributesLayoutCode() = 0;
  virtual std::string GetScript() = 0;
  // The definition's own fields (without the base classes' ones).
  virtual TClassFields* GetFields() = 0;
  // Every field of the class's records, system columns and lookups
  // included; built once and kept by the class (a counted list: a caller
  // that keeps it takes a reference).
  virtual TClassFields* GetNormalizedFields() = 0;
  virtual RefPtr<IDataClassDependencies> GetClassesDependOnMe() = 0;
  virtual RefPtr<IDataClassDependencies> GetIDependOnClasses() = 0;
  // The storage that holds the class's current records; null without one.
  virtual RefPtr<IStorage> GetPrimaryStorage() = 0;
  virtual RefPtr<IStorages> GetWorkingStorages() = 0;
  virtual RefPtr<IStorages> GetArchiveStorages() = 0;
  virtual RefPtr<IStorages> GetStoragesByNames(const std::vector<std::string>& names) = 0;
  virtual RefPtr<IStorage> GetStorageByName(std::string_view name) = 0;
  // The FLAGS bits.
  virtual bool HasFiles() = 0;
  // Records carry files.
  virtual bool IsDocumentClass() = 0;
  virtual bool HasSecurity() = 0;
  virtual bool HasRecordIntegrity() = 0;
  virtual bool HasFileIntegrity() = 0;
  // Lives only in memory.
  virtual bool IsMemoryClass() = 0;
  // Defined by SQL.
  virtual bool IsCustomClass() = 0;
  virtual bool IsLoggingChanges() = 0;
  virtual bool IsMonitoredUserAccess() = 0;
  virtual bool DontCheckSQL() = 0;
  virtual bool HasDetails() = 0;
  virtual bool IsFilesCompressed() = 0;
  virtual bool IsFilesEncrypted() = 0;
  // NAME begins with "SYS$" or "LOG$".
  virtual bool IsSystemClass() = 0;
  // Saves the class record.
  virtual void Save() = 0;
  // The rights checks of the class record.
  virtual bool CheckRightSilent(std::string_view ARight, bool AIgnoreUnknownRights) = 0;
  virtual bool CheckRight(std::string_view ARight, bool AIgnoreUnknownRights) = 0;
  virtual bool CheckAnyRight(const std::vector<std::string>& ARights,
                             bool AIgnoreUnknownRights) = 0;
  // The catalogue of the rights the class offers (owned by the class).
  virtual TRightInfos* AvailableRights() = 0;
  // The names of the applications that edit and search its records, as the
  // definition gives them and as the class hierarchy resolves them.
  virtual std::string EditorApp() = 0;
  virtual std::string EffectiveEditorApp() = 0;
  virtual std::string SearchApp() = 0;
  virtual std::string EffectiveSearchApp() = 0;

 protected:
  ~IDataClass() = default;
};

// One wanted select column of a query, as the data-class side describes it.
struct TQuerySelect {
  TClassField* Field = nullptr;  // the class field, or null for a free column
  std::string FieldSource;       // table or alias the column comes from
  std::string FieldName;
  std::string FieldAlias;        // result column name
  std::string FieldAliasJS;      // name of the column in script results (not sent)
  std::string Function;          // aggregate function text, or empty
};

// Called when a query parameter changes: 2 its value was set, 3 its
// operator changed.
using TQueryParameterChange = std::function<void(IQueryParameter* parameter, std::int32_t code)>;

}  // namespace orv
