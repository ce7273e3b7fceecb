#pragma once
// Database schemas of data classes: the relational structure one data class
// needs in one storage of the server (its tables with their columns, indices
// and constraints), and the findings of their verification.
//
// A TSchema belongs to one data class and, through a server transaction, to
// one storage. It holds five lists of tables: the tables that exist (as the
// server reports them) and four lists of changes (to create, to alter, to
// drop and to delete). The client builds the expected structure of a class
// from its definition (SchemaFromDataClass), and exchanges schemas with the
// server as JSON text:
//
//   RefPtr<TSchema> schema = New<TSchema>(dataClass);
//   schema->Schema_Create(kAllSchemaKinds);   // the create list: the whole table
//   std::string text = schema->SaveToString();
//
// Every table, column, index and constraint is counted; a list holds one
// reference on each of its items, and one object may sit in several lists at
// once. The back links from an item to its owner keep nothing alive; an owner
// that goes clears the links that name it.
//
// A findings list (TSchemaVerifies) is what comparing the structure that a
// data class expects in one storage with the structure there yields: one
// TSchemaVerify per difference, with the name of the object concerned, the
// kind of difference and a readable message. The server answers the
// class-storage operations with such a list as JSON text:
//
//   RefPtr<TSchemaVerifies> findings = New<TSchemaVerifies>(session, storage, dataClass);
//   findings->LoadFromString(R"([{"__name":"NOTE","__kind":"mdvMissingField",
//                                 "__description":"Field NOTE is missing"}])");
//   if (!findings->IsOperational()) Log(findings->Description());
//
// Serialized keys are the property names themselves, two leading
// underscores included ("__tables", "__name"); enumerations travel as their
// member names ("dtFixString", "scrDeleteCascade", "mdvMissingField").
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/class_fields.h"
#include "common/data/types.h"
#include "common/interfaced_object.h"
#include "common/interfaces.h"
#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"
#include "common/v8_object.h"
#include "common/session_interface.h"
#include "rtl/variant.h"

namespace orv {

class TSchema;
class TSchemaTable;
class TSchemaFields;
class TSchemaIndices;
class TSchemaConstraints;
class TSchemaVerifies;
class ISchema;
class ISchemaVerifies;

// ---------------------------------------------------------------------------
// Interfaces: a reader side (what a schema holds) and a building side

class ISchemaFieldReader : public virtual IBaseInterface {
 public:
  virtual std::string Name() = 0;
  virtual TDataClassField::DataType DataType() = 0;
  virtual std::int32_t Size() = 0;
  virtual std::int32_t Scale() = 0;
  // The column must have a value (it is not nullable).
  virtual bool IsMust() = 0;
  virtual Variant Default() = 0;
  virtual std::string Description() = 0;

 protected:
  ~ISchemaFieldReader() = default;
};

class ISchemaField : public virtual IBaseInterface {
 public:
  virtual std::string Name() = 0;

 protected:
  ~ISchemaField() = default;
};

class ISchemaIndexReader : public virtual IBaseInterface {
 public:
  virtual std::string Name() = 0;
  // The indexed column names in index order.
  virtual std::vector<std::string> Fields() = 0;
  virtual bool IsUnique() = 0;

 protected:
  ~ISchemaIndexReader() = default;
};

class ISchemaIndex : public virtual IBaseInterface {
 public:
  virtual std::string Name() = 0;

 protected:
  ~ISchemaIndex() = default;
};

class ISchemaConstraintReader : public virtual IBaseInterface {
 public:
  virtual std::string Name() = 0;
  virtual std::string TableName() = 0;
  // The constrained column.
  virtual std::string FieldName() = 0;
  // The referenced table and column of a foreign key; empty otherwise.
  virtual std::string RefTableName() = 0;
  virtual std::string RefFieldName() = 0;
  virtual bool IsPrimaryKey() = 0;
  virtual bool IsForeignKey() = 0;
  virtual bool IsUniqueKey() = 0;
  virtual TSchemaConstraintUpdateRule UpdateRule() = 0;
  virtual TSchemaConstraintDeleteRule DeleteRule() = 0;

 protected:
  ~ISchemaConstraintReader() = default;
};

class ISchemaConstraint : public virtual IBaseInterface {
 public:
  virtual std::string Name() = 0;

 protected:
  ~ISchemaConstraint() = default;
};

// The item lists address their items from 0; a position outside 0 to
// Count - 1 raises EListError.
class ISchemaFieldsReader : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<ISchemaFieldReader> ByIndex(std::int32_t index) = 0;

 protected:
  ~ISchemaFieldsReader() = default;
};

class ISchemaFields : public virtual IBaseInterface {
 protected:
  ~ISchemaFields() = default;
};

class ISchemaIndicesReader : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<ISchemaIndexReader> ByIndex(std::int32_t index) = 0;

 protected:
  ~ISchemaIndicesReader() = default;
};

class ISchemaIndices : public virtual IBaseInterface {
 protected:
  ~ISchemaIndices() = default;
};

class ISchemaConstraintsReader : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<ISchemaConstraintReader> ByIndex(std::int32_t index) = 0;

 protected:
  ~ISchemaConstraintsReader() = default;
};

class ISchemaConstraints : public virtual IBaseInterface {
 protected:
  ~ISchemaConstraints() = default;
};

class ISchemaTableReader : public virtual IBaseInterface {
 public:
  virtual std::string TableName() = 0;
  virtual RefPtr<ISchemaFieldsReader> Fields() = 0;
  virtual RefPtr<ISchemaIndicesReader> Indices() = 0;
  virtual RefPtr<ISchemaConstraintsReader> Constraints() = 0;

 protected:
  ~ISchemaTableReader() = default;
};

class ISchemaTable : public virtual IBaseInterface {
 public:
  // Each forwards to its list's Add (see there for the merge rule).
  virtual RefPtr<ISchemaField> AddField(std::string_view AName, TDataClassField::DataType ADataType,
                                        std::int32_t ASize, std::int32_t AScale, bool AIsMust,
                                        const Variant& ADefaultValue) = 0;
  virtual RefPtr<ISchemaIndex> AddIndex(std::string_view AName, bool AIsUnique,
                                        std::span<const std::string> AFields) = 0;
  virtual RefPtr<ISchemaConstraint> AddConstraint(
      std::string_view AName, std::string_view ATableName, std::string_view AFieldName,
      bool AIsPrimaryKey, bool AIsForeignKey, bool AIsUniqueKey, std::string_view ARefTableName,
      std::string_view ARefFieldName, TSchemaConstraintUpdateRule AUpdateRule,
      TSchemaConstraintDeleteRule ADeleteRule) = 0;

 protected:
  ~ISchemaTable() = default;
};

class ISchemaTablesReader : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<ISchemaTableReader> ByIndex(std::int32_t index) = 0;

 protected:
  ~ISchemaTablesReader() = default;
};

class ISchemaTables : public virtual IBaseInterface {
 public:
  // The table of that name (letter case ignored), appended when missing.
  virtual RefPtr<ISchemaTable> Add(std::string_view AName) = 0;

 protected:
  ~ISchemaTables() = default;
};

class ISchemaReader : public virtual IBaseInterface {
 public:
  virtual RefPtr<ISchemaTablesReader> Tables() = 0;
  virtual RefPtr<ISchemaTablesReader> TablesCreate() = 0;
  virtual RefPtr<ISchemaTablesReader> TablesAlter() = 0;
  virtual RefPtr<ISchemaTablesReader> TablesDrop() = 0;
  virtual RefPtr<ISchemaTablesReader> TablesDelete() = 0;

 protected:
  ~ISchemaReader() = default;
};

class ISchema : public virtual IBaseInterface {
 public:
  // Fills the tables list from the server.
  virtual void Read() = 0;
  // Stores the schema on the server.
  virtual void Write() = 0;
  // Clears the create list and adds the expected table of the data class
  // built for those kinds.
  virtual void Schema_Create(TSchemaKinds ACreateKinds) = 0;
  // The same on the alter list.
  virtual void Alter(TSchemaKinds AAlterKinds) = 0;
  // Clears the alter list and adds a table with just the named columns and
  // indices.
  virtual void Alter(std::span<const std::string> AFields,
                     std::span<const std::string> AIndices) = 0;
  // The same on the drop list.
  virtual void Drop(std::span<const std::string> AFields,
                    std::span<const std::string> AIndices) = 0;
  // Appends (without clearing) the expected table built for all kinds.
  virtual void Delete() = 0;
  // The differences between the expected and the actual structure.
  virtual RefPtr<ISchemaVerifies> Verify() = 0;
  // Fills the change lists for the findings; returns this schema.
  virtual RefPtr<ISchema> Difference(ISchemaVerifies* AVerifies, TSchemaKinds AKindsToVerify,
                                     bool AIgnoreCompatibleMismatch) = 0;
  // The statement text of the schema.
  virtual std::string DDL() = 0;
  // Add (or find) a table by name in one of the five lists.
  virtual RefPtr<ISchemaTable> AddTable(std::string_view AName) = 0;
  virtual RefPtr<ISchemaTable> AddCreateTable(std::string_view AName) = 0;
  virtual RefPtr<ISchemaTable> AddAlterTable(std::string_view AName) = 0;
  virtual RefPtr<ISchemaTable> AddDeleteTable(std::string_view AName) = 0;
  virtual RefPtr<ISchemaTable> AddDropTable(std::string_view AName) = 0;
  virtual RefPtr<IDataClass> DataClass() = 0;
  virtual RefPtr<IStorage> Storage() = 0;
  virtual bool IsSupported() = 0;
  virtual void SetSupported(bool AValue) = 0;
  // JSON text, read with option set 33 and written with 39.
  virtual void LoadFromString(std::string_view AValue) = 0;
  virtual std::string SaveToString() = 0;

 protected:
  ~ISchema() = default;
};

// ---------------------------------------------------------------------------
// Columns, indices, constraints

class TSchemaField : public TInterfacedObject,
                     public ISchemaFieldReader,
                     public ISchemaField,
                     public IPersistentProperties {
 public:
  ORV_PERSISTENT(TSchemaField, TObject)

  explicit TSchemaField(TSchemaFields* ASchemaFields = nullptr) : fSchemaFields(ASchemaFields) {}
  // A column outside any list.
  TSchemaField(TDataClassField::DataType ADataType, std::string AName, std::int32_t ASize,
               std::int32_t AScale, bool AIsMust, const Variant& ADefault,
               std::string ADescription);

  std::string Name() override { return fName; }
  TDataClassField::DataType DataType() override { return fDataType; }
  std::int32_t Size() override { return fSize; }
  std::int32_t Scale() override { return fScale; }
  bool IsMust() override { return fIsMust; }
  Variant Default() override { return fDefault; }
  std::string Description() override { return fDescription; }

  // The list that made it; null outside a list or once that list is gone.
  TSchemaFields* SchemaFields() const { return fSchemaFields; }
  void ForgetOwner(const void* owner) {
    if (fSchemaFields == owner) fSchemaFields = nullptr;
  }

  TDataClassField::DataType fDataType = TDataClassField::dtSpec;
  std::string fName;
  std::string fDescription;
  std::int32_t fScale = 0;
  std::int32_t fSize = 0;
  bool fIsMust = false;
  Variant fDefault;

 private:
  TSchemaFields* fSchemaFields;  // owner, not counted
};

class TSchemaIndex : public TInterfacedObject,
                     public ISchemaIndexReader,
                     public ISchemaIndex,
                     public IPersistentProperties {
 public:
  ORV_PERSISTENT(TSchemaIndex, TObject)

  explicit TSchemaIndex(TSchemaIndices* ASchemaIndices = nullptr)
      : fSchemaIndices(ASchemaIndices) {}

  std::string Name() override { return fName; }
  std::vector<std::string> Fields() override { return fFields; }
  bool IsUnique() override { return fIsUnique; }

  TSchemaIndices* SchemaIndices() const { return fSchemaIndices; }
  void ForgetOwner(const void* owner) {
    if (fSchemaIndices == owner) fSchemaIndices = nullptr;
  }

  std::string fName;
  bool fIsUnique = false;
  std::vector<std::string> fFields;

 private:
  TSchemaIndices* fSchemaIndices;  // owner, not counted
};

class TSchemaConstraint : public TInterfacedObject,
                          public ISchemaConstraintReader,
                          public ISchemaConstraint,
                          public IPersistentProperties {
 public:
  ORV_PERSISTENT(TSchemaConstraint, TObject)

  explicit TSchemaConstraint(TSchemaConstraints* ASchemaConstrains = nullptr)
      : fSchemaConstrains(ASchemaConstrains) {}

  std::string Name() override { return fName; }
  std::string TableName() override { return fTableName; }
  std::string FieldName() override { return fFieldName; }
  std::string RefTableName() override { return fRefTableName; }
  std::string RefFieldName() override { return fRefFieldName; }
  bool IsPrimaryKey() override { return fIsPrimaryKey; }
  bool IsForeignKey() override { return fIsForeignKey; }
  bool IsUniqueKey() override { return fIsUniqueKey; }
  TSchemaConstraintUpdateRule UpdateRule() override { return fUpdateRule; }
  TSchemaConstraintDeleteRule DeleteRule() override { return fDeleteRule; }

  TSchemaConstraints* SchemaConstraints() const { return fSchemaConstrains; }
  void ForgetOwner(const void* owner) {
    if (fSchemaConstrains == owner) fSchemaConstrains = nullptr;
  }

  std::string fName;
  std::string fTableName;
  std::string fFieldName;
  std::string fRefTableName;
  std::string fRefFieldName;
  TSchemaConstraintUpdateRule fUpdateRule = scrUpdateNoAction;
  TSchemaConstraintDeleteRule fDeleteRule = scrDeleteNoAction;
  bool fIsPrimaryKey = false;
  bool fIsForeignKey = false;
  bool fIsUniqueKey = false;

 private:
  TSchemaConstraints* fSchemaConstrains;  // owner, not counted
};

// ---------------------------------------------------------------------------
// Lists

// What the schema lists share: one counted reference per item, insertion
// order, the serializer's list protocol (a plain array of items), and the
// owner links of the items they made, cleared when they let go of them.
template <class T>
class TSchemaItemList : public TInterfacedObject, public IListSerialization {
 public:
  ~TSchemaItemList() override { ForgetItems(); }

  std::int32_t Count() const override { return list_.Count(); }
  // EListError outside 0 to Count - 1.
  T* Item(std::int32_t index) const { return list_.GetObject(index); }
  // Appends an existing object (taking a reference) without any name check.
  T* Append(T* item) { return list_.AddSelf(item); }

  TObject* _Items(std::int32_t index) override { return Item(index); }
  void Clear() override {
    ForgetItems();
    list_.Clear();
  }
  bool _IsSimpleList() override { return true; }

 protected:
  // self: the concrete list, as its items name their owner.
  explicit TSchemaItemList(const void* self) : self_(self) {}
  void ForgetItems() {
    for (std::int32_t i = 0; i < list_.Count(); ++i) list_.GetObject(i)->ForgetOwner(self_);
  }
  TInterfacedObjectList<T> list_;

 private:
  const void* self_;
};

class TSchemaFields : public TSchemaItemList<TSchemaField>,
                      public ISchemaFieldsReader,
                      public ISchemaFields {
 public:
  explicit TSchemaFields(TSchema* ASchema)
      : TSchemaItemList<TSchemaField>(this), fSchema(ASchema) {}

  std::int32_t Count() const override { return list_.Count(); }
  RefPtr<ISchemaFieldReader> ByIndex(std::int32_t index) override {
    return RefPtr<ISchemaFieldReader>(Item(index));
  }
  // The first column of that name (letter case ignored), unchanged; else a
  // new column with these values.
  TSchemaField* Add(std::string_view AName, TDataClassField::DataType ADataType, std::int32_t ASize,
                    std::int32_t AScale, bool AIsMust, const Variant& ADefault);
  // The first column of that name (letter case ignored), or null.
  TSchemaField* Find(std::string_view AName) const;
  TObject* _Add() override { return Append(Create<TSchemaField>(this)); }

  // The schema goes: the link that names it is cleared.
  void ForgetSchema(const TSchema* ASchema) {
    if (fSchema == ASchema) fSchema = nullptr;
  }

 private:
  TSchema* fSchema;  // not counted
};

class TSchemaIndices : public TSchemaItemList<TSchemaIndex>,
                       public ISchemaIndicesReader,
                       public ISchemaIndices {
 public:
  explicit TSchemaIndices(TSchema* ASchema)
      : TSchemaItemList<TSchemaIndex>(this), fSchema(ASchema) {}

  std::int32_t Count() const override { return list_.Count(); }
  RefPtr<ISchemaIndexReader> ByIndex(std::int32_t index) override {
    return RefPtr<ISchemaIndexReader>(Item(index));
  }
  // Always appends a new index.
  TSchemaIndex* Add(std::string_view AName, bool AIsUnique, std::span<const std::string> AFields);
  TObject* _Add() override { return Append(Create<TSchemaIndex>(this)); }

  // The schema goes: the link that names it is cleared.
  void ForgetSchema(const TSchema* ASchema) {
    if (fSchema == ASchema) fSchema = nullptr;
  }

 private:
  TSchema* fSchema;  // not counted
};

class TSchemaConstraints : public TSchemaItemList<TSchemaConstraint>,
                           public ISchemaConstraintsReader,
                           public ISchemaConstraints {
 public:
  explicit TSchemaConstraints(TSchema* ASchema)
      : TSchemaItemList<TSchemaConstraint>(this), fSchema(ASchema) {}

  std::int32_t Count() const override { return list_.Count(); }
  RefPtr<ISchemaConstraintReader> ByIndex(std::int32_t index) override {
    return RefPtr<ISchemaConstraintReader>(Item(index));
  }
  // Always appends a new constraint.
  TSchemaConstraint* Add(std::string_view AName, std::string_view ATableName,
                         std::string_view AFieldName, bool AIsPrimaryKey, bool AIsForeignKey,
                         bool AIsUniqueKey, std::string_view ARefTableName,
                         std::string_view ARefFieldName, TSchemaConstraintUpdateRule AUpdateRule,
                         TSchemaConstraintDeleteRule ADeleteRule);
  TObject* _Add() override { return Append(Create<TSchemaConstraint>(this)); }

  // The schema goes: the link that names it is cleared.
  void ForgetSchema(const TSchema* ASchema) {
    if (fSchema == ASchema) fSchema = nullptr;
  }

 private:
  TSchema* fSchema;  // not counted
};

// ---------------------------------------------------------------------------
// Tables

class TSchemaTable : public Tv8Object,
                     public ISchemaTableReader,
                     public ISchemaTable,
                     public IPersistentProperties {
 public:
  ORV_PERSISTENT(TSchemaTable, TObject)

  // An unnamed table of the schema (none allowed).
  explicit TSchemaTable(TSchema* ASchema);
  // A named table of no schema.
  explicit TSchemaTable(std::string ATable);

  std::string TableName() override { return fTableName; }
  RefPtr<ISchemaFieldsReader> Fields() override {
    return RefPtr<ISchemaFieldsReader>(fFields.get());
  }
  RefPtr<ISchemaIndicesReader> Indices() override {
    return RefPtr<ISchemaIndicesReader>(fIndices.get());
  }
  RefPtr<ISchemaConstraintsReader> Constraints() override {
    return RefPtr<ISchemaConstraintsReader>(fConstraints.get());
  }

  RefPtr<ISchemaField> AddField(std::string_view AName, TDataClassField::DataType ADataType,
                                std::int32_t ASize, std::int32_t AScale, bool AIsMust,
                                const Variant& ADefaultValue) override;
  RefPtr<ISchemaIndex> AddIndex(std::string_view AName, bool AIsUnique,
                                std::span<const std::string> AFields) override;
  RefPtr<ISchemaConstraint> AddConstraint(std::string_view AName, std::string_view ATableName,
                                          std::string_view AFieldName, bool AIsPrimaryKey,
                                          bool AIsForeignKey, bool AIsUniqueKey,
                                          std::string_view ARefTableName,
                                          std::string_view ARefFieldName,
                                          TSchemaConstraintUpdateRule AUpdateRule,
                                          TSchemaConstraintDeleteRule ADeleteRule) override;

  // Append existing objects (taking a reference) without any name check.
  void AppendField(TSchemaField* AField) { fFields->Append(AField); }
  void AppendIndex(TSchemaIndex* AIndex) { fIndices->Append(AIndex); }
  void AppendConstraint(TSchemaConstraint* AConstraint) { fConstraints->Append(AConstraint); }

  void SetTableName(std::string name) { fTableName = std::move(name); }
  TSchemaFields* FieldList() const { return fFields.get(); }
  TSchemaIndices* IndexList() const { return fIndices.get(); }
  TSchemaConstraints* ConstraintList() const { return fConstraints.get(); }
  // The owning schema; null for a table of no schema, and once the schema
  // is gone for a table that was in one of its lists.
  TSchema* Schema() const { return fSchema; }
  // Clears the links to the schema, its own and its lists'.
  void ForgetOwner(const void* owner);

  std::string fTableName;

 private:
  TSchema* fSchema;  // not counted
  RefPtr<TSchemaFields> fFields;
  RefPtr<TSchemaIndices> fIndices;
  RefPtr<TSchemaConstraints> fConstraints;
};

class TSchemaTables : public TSchemaItemList<TSchemaTable>,
                      public ISchemaTablesReader,
                      public ISchemaTables {
 public:
  explicit TSchemaTables(TSchema* ASchema)
      : TSchemaItemList<TSchemaTable>(this), fSchema(ASchema) {}

  std::int32_t Count() const override { return list_.Count(); }
  RefPtr<ISchemaTableReader> ByIndex(std::int32_t index) override {
    return RefPtr<ISchemaTableReader>(Item(index));
  }
  RefPtr<ISchemaTable> Add(std::string_view AName) override {
    return RefPtr<ISchemaTable>(AddTable(AName));
  }
  // The first table of that name (letter case ignored); else a new table of
  // the list's schema with that name.
  TSchemaTable* AddTable(std::string_view AName);
  // Always a new unnamed table of the list's schema.
  TSchemaTable* AddTable();
  // The first table of that name (letter case ignored), or null.
  TSchemaTable* Find(std::string_view AName) const;
  TObject* _Add() override { return AddTable(); }

  TSchema* Schema() const { return fSchema; }
  // The schema goes: its link, and the links of its tables in this list,
  // are cleared.
  void ForgetSchema(const TSchema* ASchema);

 private:
  TSchema* fSchema;  // not counted
};

// ---------------------------------------------------------------------------
// The schema

class TSchema : public Tv8Object, public ISchemaReader, public ISchema, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TSchema, TObject)

  // A schema of the data class alone (no session, no storage).
  explicit TSchema(RefPtr<IDataClass> ADataClass);
  TSchema(RefPtr<ISession> ASession, RefPtr<IStorage> AStorage, RefPtr<IDataClass> ADataClass);
  ~TSchema() override;

  // ISchemaReader
  RefPtr<ISchemaTablesReader> Tables() override { return Reader(fTables); }
  RefPtr<ISchemaTablesReader> TablesCreate() override { return Reader(fTablesCreate); }
  RefPtr<ISchemaTablesReader> TablesAlter() override { return Reader(fTablesAlter); }
  RefPtr<ISchemaTablesReader> TablesDrop() override { return Reader(fTablesDrop); }
  RefPtr<ISchemaTablesReader> TablesDelete() override { return Reader(fTablesDelete); }

  // ISchema. Read, Write and DDL need a server: a transaction's schema
  // overrides them; here they raise.
  void Read() override;
  void Write() override;
  void Schema_Create(TSchemaKinds ACreateKinds) override;
  void Alter(TSchemaKinds AAlterKinds) override;
  void Alter(std::span<const std::string> AFields, std::span<const std::string> AIndices) override;
  void Drop(std::span<const std::string> AFields, std::span<const std::string> AIndices) override;
  void Delete() override;
  // Compares the expected table of the data class with the actual one of
  // the tables list (read first when the list is empty). Empty for an
  // unsupported schema.
  RefPtr<ISchemaVerifies> Verify() override;
  // Appends the changes for the findings to the change lists, for the kinds
  // asked; an object already in its target table is not appended again.
  // Findings read from a text carry no schema object and raise EClientError
  // before anything changes.
  RefPtr<ISchema> Difference(ISchemaVerifies* AVerifies, TSchemaKinds AKindsToVerify,
                             bool AIgnoreCompatibleMismatch) override;
  std::string DDL() override;
  RefPtr<ISchemaTable> AddTable(std::string_view AName) override;
  RefPtr<ISchemaTable> AddCreateTable(std::string_view AName) override;
  RefPtr<ISchemaTable> AddAlterTable(std::string_view AName) override;
  RefPtr<ISchemaTable> AddDeleteTable(std::string_view AName) override;
  RefPtr<ISchemaTable> AddDropTable(std::string_view AName) override;
  RefPtr<IDataClass> DataClass() override { return fDataClass; }
  RefPtr<IStorage> Storage() override { return fStorage; }
  bool IsSupported() override { return fSupported; }
  void SetSupported(bool AValue) override { fSupported = AValue; }
  void LoadFromString(std::string_view AValue) override;
  std::string SaveToString() override;

  // Builds the expected table of the data class into ATable, for the kinds:
  // the table's name, the key column "ID", the columns of the class's own
  // non-calculated fields, the primary key, the key to the base class, the
  // keys of by-reference lookups and of unique fields, and the indices.
  // Key names use the class name without "SYS$" and with "_" for "$".
  void SchemaFromDataClass(TSchemaTable& ATable, TSchemaKinds AKinds);
  // Builds the named columns (calculated ones too, with their keys, named
  // after the class name as it is) and the named indices into ATable. A name
  // the class's definition lacks raises Exception; what was added before
  // stays in the table.
  void SchemaFromDataClass(TSchemaTable& ATable, std::span<const std::string> AFields,
                           std::span<const std::string> AIndices);
  // The table the key of a lookup field lives in: the lookup class's name
  // for the key "ID", else the key field's source table (the lookup class
  // object must then be set).
  std::string CalcLookupKeyFieldSource(const TClassField& AField);

  RefPtr<ISession> Session() const { return fSession; }
  TSchemaTables* TableList() const { return fTables.get(); }
  TSchemaTables* CreateList() const { return fTablesCreate.get(); }
  TSchemaTables* AlterList() const { return fTablesAlter.get(); }
  TSchemaTables* DropList() const { return fTablesDrop.get(); }
  TSchemaTables* DeleteList() const { return fTablesDelete.get(); }

  bool fSupported = true;

 private:
  static RefPtr<ISchemaTablesReader> Reader(const RefPtr<TSchemaTables>& list) {
    return RefPtr<ISchemaTablesReader>(list.get());
  }
  static RefPtr<ISchemaTable> Writer(TSchemaTable* table) { return RefPtr<ISchemaTable>(table); }
  // Clears the list (when asked) and adds an unnamed table to it.
  static TSchemaTable& NewTable(TSchemaTables& list, bool clear);
  // The data class, checked to be there.
  IDataClass& RequireDataClass() const;
  static void AddColumn(TSchemaTable& ATable, const TClassField& AField);
  // The keys a field brings, named with the stem given.
  void AddFieldKeys(TSchemaTable& ATable, const TClassField& AField, const std::string& AClassName,
                    const std::string& AStem, bool AForeignKeys, bool AUniqueKeys);

  RefPtr<ISession> fSession;
  RefPtr<IStorage> fStorage;
  RefPtr<IDataClass> fDataClass;
  RefPtr<TSchemaTables> fTables;
  RefPtr<TSchemaTables> fTablesCreate;
  RefPtr<TSchemaTables> fTablesAlter;
  RefPtr<TSchemaTables> fTablesDrop;
  RefPtr<TSchemaTables> fTablesDelete;
};

// ---------------------------------------------------------------------------
// Findings

// The kind of a finding; stored in one byte, written as its member name.
enum TSchemaVerifyError : std::uint8_t {
  mdvNone,                  // no finding (never produced by the client)
  mdvMissingTable,          // the class's table does not exist
  mdvMissingVersionTable,   // a version or file table of a document class does not exist
  mdvMissingAccessTable,    // the access table does not exist
  mdvMissingField,          // an expected column does not exist
  mdvRedundantField,        // a column exists that the class does not expect
  mdvCompatibleFieldType,   // a column's type differs but can hold the values
  mdvMismatchedFieldType,   // a column's type, size or scale does not match
  mdvMismatchedFieldMust,   // a column's nullability does not match
  mdvMissingIndex,          // an expected index does not exist
  mdvRedundantIndex,        // an index exists that the class does not expect
  mdvMismatchedIndex,       // an index differs in uniqueness
  mdvMissingConstraint,     // an expected constraint does not exist
  mdvRedundantConstraint,   // a constraint exists that the class does not expect
  mdvMismatchedConstraint,  // a constraint differs in kind or referential rules
};
ORV_ENUM_NAMES(TSchemaVerifyError, mdvNone, mdvMissingTable, mdvMissingVersionTable,
               mdvMissingAccessTable, mdvMissingField, mdvRedundantField, mdvCompatibleFieldType,
               mdvMismatchedFieldType, mdvMismatchedFieldMust, mdvMissingIndex, mdvRedundantIndex,
               mdvMismatchedIndex, mdvMissingConstraint, mdvRedundantConstraint,
               mdvMismatchedConstraint)

// One finding.
class ISchemaVerify : public virtual IBaseInterface {
 public:
  // The table, column, index or constraint concerned.
  virtual std::string Name() = 0;
  virtual TSchemaVerifyError Kind() = 0;
  // The readable message.
  virtual std::string Description() = 0;
  // The object the finding is about: at most one of the three is set.
  virtual RefPtr<ISchemaField> Field() = 0;
  virtual RefPtr<ISchemaIndex> Index() = 0;
  virtual RefPtr<ISchemaConstraint> Constraint() = 0;

 protected:
  ~ISchemaVerify() = default;
};

// The findings for one data class in one storage.
class ISchemaVerifies : public virtual IBaseInterface {
 public:
  // Appends a finding; the object (may be null) is kept as the finding's
  // field, index or constraint according to what it is.
  virtual RefPtr<ISchemaVerify> Add(const std::string& AName, TSchemaVerifyError AKind,
                                    const std::string& ADescription, IBaseInterface* AObject) = 0;
  virtual std::int32_t Count() const = 0;
  // Positions 0 to Count - 1; EListError outside.
  virtual RefPtr<ISchemaVerify> ByIndex(std::int32_t index) = 0;
  virtual RefPtr<IStorage> Storage() = 0;
  virtual RefPtr<IDataClass> DataClass() = 0;
  // No findings at all.
  virtual bool IsValid() = 0;
  // No finding that makes the storage unusable for the class: a missing
  // table, version table, access table or column, or a mismatched column
  // type. Redundant objects, compatible types, nullability, indices and
  // constraints leave it usable.
  virtual bool IsOperational() = 0;
  // The findings' descriptions in order, each followed by CR LF.
  virtual std::string Description() = 0;
  // Fills the change lists of ADifference with the changes for these
  // findings.
  virtual void Difference(ISchema* ADifference, TSchemaKinds AKindsToVerify,
                          bool AIgnoreCompatibleMismatch) = 0;
  // Reading replaces the findings: a JSON array of findings, or an object
  // whose "items" holds it. Serializer errors pass to the caller.
  virtual void LoadFromString(std::string_view AValue) = 0;
  // A JSON array of the findings; "{}" when there are none.
  virtual std::string SaveToString() = 0;

 protected:
  ~ISchemaVerifies() = default;
};

class TSchemaVerify : public TInterfacedObject, public ISchemaVerify, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TSchemaVerify, TObject)

  // The owner is a back link that keeps nothing alive (may be null).
  explicit TSchemaVerify(TSchemaVerifies* ASchemaVerifies) : fSchemaVerifies(ASchemaVerifies) {}

  std::string Name() override { return fName; }
  TSchemaVerifyError Kind() override { return fKind; }
  std::string Description() override { return fDescription; }
  RefPtr<ISchemaField> Field() override { return fField; }
  RefPtr<ISchemaIndex> Index() override { return fIndex; }
  RefPtr<ISchemaConstraint> Constraint() override { return fConstraint; }
  TSchemaVerifies* Owner() const { return fSchemaVerifies; }

 private:
  friend class TSchemaVerifies;

  TSchemaVerifies* fSchemaVerifies;
  std::string fName;
  TSchemaVerifyError fKind = mdvNone;
  std::string fDescription;
  RefPtr<ISchemaField> fField;
  RefPtr<ISchemaIndex> fIndex;
  RefPtr<ISchemaConstraint> fConstraint;
};

class TSchemaVerifies : public TInterfacedObject,
                        public ISchemaVerifies,
                        public IListSerialization {
 public:
  // Findings for the data class in the storage, reached through the session
  // (each may be null).
  TSchemaVerifies(ISession* ASession, IStorage* AStorage, IDataClass* ADataClass)
      : fSession(ASession), fStorage(AStorage), fDataClass(ADataClass) {}

  RefPtr<ISchemaVerify> Add(const std::string& AName, TSchemaVerifyError AKind,
                            const std::string& ADescription, IBaseInterface* AObject) override;
  std::int32_t Count() const override { return fList.Count(); }
  RefPtr<ISchemaVerify> ByIndex(std::int32_t index) override;
  RefPtr<IStorage> Storage() override { return fStorage; }
  RefPtr<IDataClass> DataClass() override { return fDataClass; }
  RefPtr<ISession> Session() { return fSession; }
  bool IsValid() override { return fList.Count() == 0; }
  bool IsOperational() override;
  std::string Description() override;
  // ADifference->Difference(this, ...).
  void Difference(ISchema* ADifference, TSchemaKinds AKindsToVerify,
                  bool AIgnoreCompatibleMismatch) override;
  void LoadFromString(std::string_view AValue) override;
  std::string SaveToString() override;

  // The serializer's list protocol: a simple list of findings.
  TObject* _Add() override { return fList.AddSelf(Create<TSchemaVerify>(this)); }
  TObject* _Items(std::int32_t index) override { return fList.GetObject(index); }
  void Clear() override { fList.Clear(); }
  bool _IsSimpleList() override { return true; }

 private:
  RefPtr<ISession> fSession;
  RefPtr<IStorage> fStorage;
  RefPtr<IDataClass> fDataClass;
  TInterfacedObjectList<TSchemaVerify> fList;
};

// ---------------------------------------------------------------------------
// Free functions over data classes

// Whether the field is a by-reference lookup to the master of a
// master-detail dependency of the class (deleting the master then cascades).
bool IsDetailsMasterField(IDataClass* ADataClass, const TClassField& AField);
// The class of the chain (the class, then its bases) whose own field list
// holds a field of that name (letter case ignored); null when none has it.
RefPtr<IDataClass> GetFieldDataClass(IDataClass* ADataClass, std::string_view AFieldName);
// "SYS$GRANTEE" -> "GRANTEE", "A$B" -> "A_B": the stem of constraint names.
std::string SchemaConstraintStem(std::string_view AClassName);
// The one-line statement text of a constraint, as findings show it:
// "CONSTRAINT PK_X PRIMARY KEY (ID)", then its update and delete rules.
// Raises Exception for a constraint that is no primary, foreign or unique key.
std::string SchemaConstraintSql(ISchemaConstraintReader& AConstraint);

}  // namespace orv
