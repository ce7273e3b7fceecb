#pragma once
// Interfaces that the model's modules share.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/interfaced_object.h"
#include "common/data/types.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"
#include "rtl/variant.h"

namespace orv {

class TClassField;
class IQueryParameter;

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

// A data class of the server: the records of one table and its definition.
class IDataClass : public virtual IBaseInterface {
 public:
  virtual std::string GetID() = 0;
  // The class name, also the name of its table ("SYS$APP").
  virtual std::string GetName() = 0;
  virtual std::string GetLabel() = 0;
  // The class this one derives from; null for a class without a base.
  virtual RefPtr<IDataClass> GetBaseClass() = 0;
  // The first class without a base, following the bases from this class
  // (the class itself when it has none).
  virtual RefPtr<IDataClass> GetRootClass() = 0;
  // Records carry files.
  virtual bool IsDocumentClass() = 0;
  virtual bool HasSecurity() = 0;
  virtual bool IsMonitoredUserAccess() = 0;
  // Defined by SQL.
  virtual bool IsCustomClass() = 0;
  // Lives only in memory.
  virtual bool IsMemoryClass() = 0;

 protected:
  ~IDataClass() = default;
};

// A storage of data-class records on the server.
class IStorage : public virtual IBaseInterface {
 public:
  // The storage record's "NAME".
  virtual std::string GetName() = 0;
  // Its one-letter type: "W" working, "A" archive, "B" backup.
  virtual std::string GetType() = 0;

 protected:
  ~IStorage() = default;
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
