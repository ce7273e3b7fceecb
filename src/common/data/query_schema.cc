/*
 * Works out which table a data class expects, with its columns, indexes and constraints, and
 * records what a check of such a structure found. TSchema keeps separate table lists for creating,
 * altering, dropping and deleting; Schema_Create, Alter, Drop and Delete take a fresh table from
 * NewTable and let SchemaFromDataClass fill it from the class definition. Tables and their lists
 * point back to the schema without owning it, so the schema's destructor has them forget it.
 * Schemas and findings are saved and loaded as text through the property tables. TSchemaVerifies
 * gathers the findings and decides whether the structure is still usable.
 */
#include "common/data/query_schema.h"

#include <utility>
#include <vector>

#include "common/data/class_definition.h"
#include "common/data/class_indices.h"
#include "common/exceptions.h"
#include "rtl/exception.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

// ---------------------------------------------------------------------------
// Persistent properties: the keys keep their two leading underscores.

void TSchemaField::DeclareProperties(TPropertyTableBuilder<TSchemaField>& p) {
  // These names are the stored format: after renaming one, text saved earlier no longer matches
  // its field. The description of a column is not declared here and so is not saved through this
  // table.
  p.Property("__dataType", &TSchemaField::fDataType);
  p.Property("__name", &TSchemaField::fName);
  p.Property("__scale", &TSchemaField::fScale);
  p.Property("__size", &TSchemaField::fSize);
  p.Property("__isMust", &TSchemaField::fIsMust);
  p.Property("__default", &TSchemaField::fDefault);
}

void TSchemaIndex::DeclareProperties(TPropertyTableBuilder<TSchemaIndex>& p) {
  p.Property("__name", &TSchemaIndex::fName);
  p.Property("__fields", &TSchemaIndex::fFields);
  p.Property("__isUnique", &TSchemaIndex::fIsUnique);
}

void TSchemaConstraint::DeclareProperties(TPropertyTableBuilder<TSchemaConstraint>& p) {
  p.Property("__name", &TSchemaConstraint::fName);
  p.Property("__tableName", &TSchemaConstraint::fTableName);
  p.Property("__fieldName", &TSchemaConstraint::fFieldName);
  p.Property("__refTableName", &TSchemaConstraint::fRefTableName);
  p.Property("__refFieldName", &TSchemaConstraint::fRefFieldName);
  p.Property("__updateRule", &TSchemaConstraint::fUpdateRule);
  p.Property("__deleteRule", &TSchemaConstraint::fDeleteRule);
  p.Property("__isPrimaryKey", &TSchemaConstraint::fIsPrimaryKey);
  p.Property("__isForeignKey", &TSchemaConstraint::fIsForeignKey);
  p.Property("__isUniqueKey", &TSchemaConstraint::fIsUniqueKey);
}

void TSchemaTable::DeclareProperties(TPropertyTableBuilder<TSchemaTable>& p) {
  p.Property("__table", &TSchemaTable::fTableName);
  // The lists are declared through their accessors, so the saved text of a table contains its
  // columns, indexes and constraints.
  p.Property("__fields", &TSchemaTable::FieldList);
  p.Property("__indices", &TSchemaTable::IndexList);
  p.Property("__constraints", &TSchemaTable::ConstraintList);
}

void TSchema::DeclareProperties(TPropertyTableBuilder<TSchema>& p) {
  // The data class, session and storage are not part of the saved text. A schema that is only
  // loaded still needs a data class before its structure can be built from one.
  p.Property("__supported", &TSchema::fSupported);
  p.Property("__tables", &TSchema::TableList);
  p.Property("__create", &TSchema::CreateList);
  p.Property("__alter", &TSchema::AlterList);
  p.Property("__drop", &TSchema::DropList);
  p.Property("__delete", &TSchema::DeleteList);
}

// ---------------------------------------------------------------------------
// Columns and lists

TSchemaField::TSchemaField(TDataClassField::DataType ADataType, std::string AName,
                           std::int32_t ASize, std::int32_t AScale, bool AIsMust,
                           const Variant& ADefault, std::string ADescription)
    : fDataType(ADataType),
      fName(std::move(AName)),
      fDescription(std::move(ADescription)),
      fScale(AScale),
      fSize(ASize),
      fIsMust(AIsMust),
      fDefault(ADefault),
      fSchemaFields(nullptr) {}

TSchemaField* TSchemaFields::Find(std::string_view AName) const {
  // A linear search by SameText; null means that the name is free, which Add relies on.
  for (std::int32_t i = 0; i < list_.Count(); ++i) {
    TSchemaField* field = list_.GetObject(i);
    if (SameText(field->fName, AName)) return field;
  }
  return nullptr;
}

TSchemaField* TSchemaFields::Add(std::string_view AName, TDataClassField::DataType ADataType,
                                 std::int32_t ASize, std::int32_t AScale, bool AIsMust,
                                 const Variant& ADefault) {
  // A known name returns the column already there, unchanged: the type, size and default of the
  // second call are dropped. SchemaFromDataClass depends on this for the key column.
  if (TSchemaField* existing = Find(AName)) return existing;
  TSchemaField* field = Append(Create<TSchemaField>(this));
  field->fDataType = ADataType;
  field->fName = AName;
  field->fSize = ASize;
  field->fScale = AScale;
  field->fIsMust = AIsMust;
  field->fDefault = ADefault;
  return field;
}

TSchemaIndex* TSchemaIndices::Add(std::string_view AName, bool AIsUnique,
                                  std::span<const std::string> AFields) {
  // Unlike columns, indexes are not checked for an equal name: adding one twice gives two entries.
  TSchemaIndex* index = Append(Create<TSchemaIndex>(this));
  index->fName = AName;
  index->fIsUnique = AIsUnique;
  index->fFields.assign(AFields.begin(), AFields.end());
  return index;
}

TSchemaConstraint* TSchemaConstraints::Add(std::string_view AName, std::string_view ATableName,
                                           std::string_view AFieldName, bool AIsPrimaryKey,
                                           bool AIsForeignKey, bool AIsUniqueKey,
                                           std::string_view ARefTableName,
                                           std::string_view ARefFieldName,
                                           TSchemaConstraintUpdateRule AUpdateRule,
                                           TSchemaConstraintDeleteRule ADeleteRule) {
  // No check for an equal name here either. The three flags tell the kind of key, and the
  // reference table and field carry meaning for foreign keys; the callers in this file pass them
  // empty for the other kinds.
  TSchemaConstraint* constraint = Append(Create<TSchemaConstraint>(this));
  constraint->fName = AName;
  constraint->fTableName = ATableName;
  constraint->fFieldName = AFieldName;
  constraint->fIsPrimaryKey = AIsPrimaryKey;
  constraint->fIsForeignKey = AIsForeignKey;
  constraint->fIsUniqueKey = AIsUniqueKey;
  constraint->fRefTableName = ARefTableName;
  constraint->fRefFieldName = ARefFieldName;
  constraint->fUpdateRule = AUpdateRule;
  constraint->fDeleteRule = ADeleteRule;
  return constraint;
}

// ---------------------------------------------------------------------------
// Tables

TSchemaTable::TSchemaTable(TSchema* ASchema)
    : fSchema(ASchema),
      fFields(New<TSchemaFields>(ASchema)),
      fIndices(New<TSchemaIndices>(ASchema)),
      fConstraints(New<TSchemaConstraints>(ASchema)) {}

// Makes a table that belongs to no schema; its three lists get the same null owner.
TSchemaTable::TSchemaTable(std::string ATable) : TSchemaTable(static_cast<TSchema*>(nullptr)) {
  fTableName = std::move(ATable);
}

void TSchemaTable::ForgetOwner(const void* owner) {
  // A table is told by address which schema is going, and ignores the call if it belongs to
  // another one. Its three lists hold the same back pointer and have to drop it too.
  if (fSchema != owner) return;
  fSchema = nullptr;
  fFields->ForgetSchema(static_cast<const TSchema*>(owner));
  fIndices->ForgetSchema(static_cast<const TSchema*>(owner));
  fConstraints->ForgetSchema(static_cast<const TSchema*>(owner));
}

RefPtr<ISchemaField> TSchemaTable::AddField(std::string_view AName,
                                            TDataClassField::DataType ADataType,
                                            std::int32_t ASize, std::int32_t AScale, bool AIsMust,
                                            const Variant& ADefaultValue) {
  // Adding a column whose name exists hands back the existing one, as the list's Add does.
  return RefPtr<ISchemaField>(fFields->Add(AName, ADataType, ASize, AScale, AIsMust, ADefaultValue));
}

RefPtr<ISchemaIndex> TSchemaTable::AddIndex(std::string_view AName, bool AIsUnique,
                                            std::span<const std::string> AFields) {
  return RefPtr<ISchemaIndex>(fIndices->Add(AName, AIsUnique, AFields));
}

RefPtr<ISchemaConstraint> TSchemaTable::AddConstraint(
    std::string_view AName, std::string_view ATableName, std::string_view AFieldName,
    bool AIsPrimaryKey, bool AIsForeignKey, bool AIsUniqueKey, std::string_view ARefTableName,
    std::string_view ARefFieldName, TSchemaConstraintUpdateRule AUpdateRule,
    TSchemaConstraintDeleteRule ADeleteRule) {
  return RefPtr<ISchemaConstraint>(
      fConstraints->Add(AName, ATableName, AFieldName, AIsPrimaryKey, AIsForeignKey, AIsUniqueKey,
                        ARefTableName, ARefFieldName, AUpdateRule, ADeleteRule));
}

TSchemaTable* TSchemaTables::Find(std::string_view AName) const {
  for (std::int32_t i = 0; i < list_.Count(); ++i) {
    TSchemaTable* table = list_.GetObject(i);
    if (SameText(table->fTableName, AName)) return table;
  }
  return nullptr;
}

TSchemaTable* TSchemaTables::AddTable(std::string_view AName) {
  // Finds before it creates, so asking for the same name again continues with the same table.
  if (TSchemaTable* existing = Find(AName)) return existing;
  TSchemaTable* table = AddTable();
  table->fTableName = AName;
  return table;
}

// The new table has no name yet. No duplicate test is made, so the caller has to name it.
TSchemaTable* TSchemaTables::AddTable() { return Append(Create<TSchemaTable>(fSchema)); }

void TSchemaTables::ForgetSchema(const TSchema* ASchema) {
  if (fSchema != ASchema) return;
  fSchema = nullptr;
  // Clearing the list's own pointer is not enough, as the tables in it hold one each.
  for (std::int32_t i = 0; i < list_.Count(); ++i) list_.GetObject(i)->ForgetOwner(ASchema);
}

// ---------------------------------------------------------------------------
// The schema

TSchema::TSchema(RefPtr<IDataClass> ADataClass)
    : fDataClass(std::move(ADataClass)),
      fTables(New<TSchemaTables>(this)),
      fTablesCreate(New<TSchemaTables>(this)),
      fTablesAlter(New<TSchemaTables>(this)),
      fTablesDrop(New<TSchemaTables>(this)),
      fTablesDelete(New<TSchemaTables>(this)) {}

TSchema::TSchema(RefPtr<ISession> ASession, RefPtr<IStorage> AStorage,
                 RefPtr<IDataClass> ADataClass)
    : TSchema(std::move(ADataClass)) {
  // The delegated constructor has already made the five lists; only the session and storage remain
  // to be set.
  fSession = std::move(ASession);
  fStorage = std::move(AStorage);
}

TSchema::~TSchema() {
  // Lists and tables that callers still hold must not name a schema that
  // is gone.
  for (const RefPtr<TSchemaTables>* list :
       {&fTables, &fTablesCreate, &fTablesAlter, &fTablesDrop, &fTablesDelete})
    (*list)->ForgetSchema(this);
}

// Reading, writing and making DDL all throw at this level; the messages name TransactionSchema as
// the place for them.
void TSchema::Read() { throw Exception("Schema.Read is not implemented use TransactionSchema.Read"); }

void TSchema::Write() {
  throw Exception("Schema.Write is not implemented use TransactionSchema.Write");
}

std::string TSchema::DDL() {
  throw Exception("Schema.DDL is not implemented use TransactionSchema.CreateDDL");
}

RefPtr<ISchemaTable> TSchema::AddTable(std::string_view AName) {
  return Writer(fTables->AddTable(AName));
}
RefPtr<ISchemaTable> TSchema::AddCreateTable(std::string_view AName) {
  return Writer(fTablesCreate->AddTable(AName));
}
RefPtr<ISchemaTable> TSchema::AddAlterTable(std::string_view AName) {
  return Writer(fTablesAlter->AddTable(AName));
}
RefPtr<ISchemaTable> TSchema::AddDeleteTable(std::string_view AName) {
  return Writer(fTablesDelete->AddTable(AName));
}
RefPtr<ISchemaTable> TSchema::AddDropTable(std::string_view AName) {
  return Writer(fTablesDrop->AddTable(AName));
}

void TSchema::LoadFromString(std::string_view AValue) { StringToObject(AValue, *this, kReadOptions); }

std::string TSchema::SaveToString() { return ObjectToString(*this, kWriteOptions); }

// ---------------------------------------------------------------------------
// The expected structure of the data class

namespace {

constexpr std::string_view kKeyColumn = "ID";

bool HasAny(TSchemaKinds kinds, TSchemaKind a, TSchemaKind b) {
  // Lets the general kind sdkConstraints stand for each single kind of key, so callers may ask for
  // either.
  return kinds.Contains(a) || kinds.Contains(b);
}

std::vector<std::string> IndexColumns(const TClassIndex& index) {
  return {index.GetFields().begin(), index.GetFields().end()};
}

}  // namespace

std::string SchemaConstraintStem(std::string_view AClassName) {
  constexpr std::string_view kSystemPrefix = "SYS$";
  std::string stem;
  stem.reserve(AClassName.size());
  for (std::size_t i = 0; i < AClassName.size();) {
    // The prefix is tested at each position, not only at the start: "SYS$ACL" gives "ACL" and
    // "APP$SYS$LOG" gives "APP_LOG". The comparison is case-sensitive.
    if (AClassName.substr(i, kSystemPrefix.size()) == kSystemPrefix) {
      i += kSystemPrefix.size();
      continue;
    }
    // A remaining "$" becomes an underscore, so "APP$ORDER" gives "APP_ORDER" for use in key names
    // such as "PK_APP_ORDER".
    stem += AClassName[i] == '$' ? '_' : AClassName[i];
    ++i;
  }
  return stem;
}

IDataClass& TSchema::RequireDataClass() const {
  // Building from a class cannot start without one. Checking here lets both SchemaFromDataClass
  // methods work with a reference.
  Assert(fDataClass != nullptr, "Cannot initialize Schema form Data Class without data class!");
  return *fDataClass;
}

std::string TSchema::CalcLookupKeyFieldSource(const TClassField& AField) {
  // The result is the table a foreign key must refer to. Without a lookup definition both names
  // stay empty, and the assertion below then stops the call.
  const TClassFieldLookupDefinition* lookup = AField.LookUpDefinition();
  const std::string dataClass = lookup ? lookup->GetDataClass() : std::string();
  const std::string keyField = lookup ? lookup->GetKeyField() : std::string();
  // A key named "ID" is the lookup class's own key: no need to load it.
  if (keyField == kKeyColumn) return dataClass;
  IDataClass* lookupClass = lookup ? lookup->DataClassObject() : nullptr;
  Assert(lookupClass != nullptr, "LookUp.DataClass object not initialized. Expecting class " + dataClass);
  TClassFields* fields = lookupClass->GetFields();
  const TClassField* key = fields ? fields->ByName(keyField) : nullptr;
  if (!key)
    throw Exception(Format("Key field %s for lookup %s does not exist in lookup class %s",
                           {keyField, AField.GetName(), dataClass}));
  std::string source = key->GetSource();
  // A key field without a source of its own is taken to live in the lookup class's table.
  return source.empty() ? lookupClass->GetName() : source;
}

// The keys a field brings: the foreign key of a by-reference lookup and the
// unique key of a unique field (not of the key column "ID" itself).
void TSchema::AddFieldKeys(TSchemaTable& ATable, const TClassField& AField,
                           const std::string& AClassName, const std::string& AStem,
                           bool AForeignKeys, bool AUniqueKeys) {
  const std::string& name = AField.GetName();
  if (AForeignKeys && AField.IsLookupByReference()) {
    const TClassFieldLookupDefinition* lookup = AField.LookUpDefinition();
    // If the field points to the master of a master-detail dependency, deleting the master deletes
    // its details. For other references no action is declared, so the database refuses to delete a
    // record still in use.
    const TSchemaConstraintDeleteRule onDelete =
        IsDetailsMasterField(fDataClass.get(), AField) ? scrDeleteCascade : scrDeleteNoAction;
    // For stem "APP_ORDER" and field "OWNER" the key is named "FK_APP_ORDER_OWNER". The field name
    // in it keeps the foreign keys of one table apart.
    ATable.ConstraintList()->Add("FK_" + AStem + "_" + name, AClassName, name, false, true, false,
                                 CalcLookupKeyFieldSource(AField), lookup->GetKeyField(),
                                 scrUpdateNoAction, onDelete);
  }
  // "ID" is left out because it is the primary key, which is unique already.
  if (AUniqueKeys && AField.GetIsUnique() && name != kKeyColumn)
    ATable.ConstraintList()->Add("UK_" + AStem + "_" + name, AClassName, name, false, false, true,
                                 "", "", scrUpdateNoAction, scrDeleteNoAction);
}

void TSchema::AddColumn(TSchemaTable& ATable, const TClassField& AField) {
  // The list returns an existing column of the same name untouched, so a repeated column does no
  // harm.
  ATable.FieldList()->Add(AField.GetName(), AField.GetDataType(), AField.GetSize(),
                          AField.GetScale(), AField.GetIsMust(), AField.GetDefaultValue());
}

void TSchema::SchemaFromDataClass(TSchemaTable& ATable, TSchemaKinds AKinds) {
  IDataClass& dataClass = RequireDataClass();
  const std::string className = dataClass.GetName();
  const std::string stem = SchemaConstraintStem(className);
  // The kinds are worked out once, before the fields are visited: sdkConstraints switches on
  // primary, foreign and unique keys together.
  const bool table = AKinds.Contains(sdkTable);
  const bool foreignKeys = HasAny(AKinds, sdkForeignKeys, sdkConstraints);
  const bool uniqueKeys = HasAny(AKinds, sdkUniqueKeys, sdkConstraints);
  TSchemaConstraints& constraints = *ATable.ConstraintList();

  // Without sdkTable the table keeps its empty name and gets no columns; its constraints still
  // carry the class name themselves.
  if (table) ATable.fTableName = className;
  if (HasAny(AKinds, sdkPrimaryKeys, sdkConstraints))
    constraints.Add("PK_" + stem, className, kKeyColumn, true, false, false, "", "",
                    scrUpdateNoAction, scrDeleteNoAction);
  if (foreignKeys) {
    // A derived class shares its key with its base: "ID" here refers to "ID" in the base table.
    // The cascade removes this row when the base row is deleted. The name "FK_" plus the stem has
    // no field part, which sets it apart from the keys made by AddFieldKeys.
    if (RefPtr<IDataClass> base = dataClass.GetBaseClass())
      constraints.Add("FK_" + stem, className, kKeyColumn, false, true, false, base->GetName(),
                      kKeyColumn, scrUpdateNoAction, scrDeleteCascade);
  }
  // The key column is added ahead of the fields: 32 fixed characters, required. Should the
  // definition also have a field "ID", the list finds this column and keeps it as it is, so the
  // order decides which version counts.
  if (table)
    ATable.FieldList()->Add(kKeyColumn, TDataClassField::dtFixString, 32, 0, true, Variant());

  TClassDefinition& definition = *dataClass.GetDefinition();
  // Only the fields of this class's own definition are visited; inherited ones belong to the base
  // class's table, reached through the shared key.
  for (const TClassField* field : definition.Fields()) {
    // A calculated field has no column, so it can bring no key either.
    if (field->IsCalculated()) continue;
    if (table) AddColumn(ATable, *field);
    // Called even when no columns were asked for, so the keys can be built alone; the two flags
    // decide what is added.
    AddFieldKeys(ATable, *field, className, stem, foreignKeys, uniqueKeys);
  }
  if (AKinds.Contains(sdkIndices)) {
    for (const TClassIndex* index : definition.Indices())
      ATable.IndexList()->Add(index->GetName(), index->GetUnique(), IndexColumns(*index));
  }
}

void TSchema::SchemaFromDataClass(TSchemaTable& ATable, std::span<const std::string> AFields,
                                  std::span<const std::string> AIndices) {
  IDataClass& dataClass = RequireDataClass();
  const std::string className = dataClass.GetName();
  // Named parts always come with the table name, as this form has no kinds to switch it off. No
  // primary key, base key or key column is added; only what the caller lists.
  ATable.fTableName = className;
  TClassDefinition& definition = *dataClass.GetDefinition();

  for (const std::string& name : AFields) {
    const TClassField* field = definition.Fields().ByName(name);
    if (!field) {
      // Separates two mistakes: a field that exists further up the chain must be changed in the
      // class that owns it, and the message names that class, while an unknown field gets the
      // plain message below.
      if (RefPtr<IDataClass> owner = GetFieldDataClass(&dataClass, name))
        throw Exception(Format(
            "Schema alter is not possible. The field %s does not exist in data class %s. It "
            "belongs to base data class. To change it, please edit %s",
            {name, className, owner->GetName()}));
      throw Exception(Format("Schema alter is not possible. The field %s does not exist in data "
                             "class %s",
                             {name, className}));
    }
    // Adding the same name twice leaves one column, but its keys are added again, since the
    // constraint list does not look for duplicates.
    AddColumn(ATable, *field);
    // Named columns keep the class name in their key names as it is.
    AddFieldKeys(ATable, *field, className, className, true, true);
  }
  // Indexes are resolved after all the fields, so an unknown index throws with the columns already
  // in the table.
  for (const std::string& name : AIndices) {
    const TClassIndex* index = definition.Indices().GetByName(name);
    if (!index)
      throw Exception(Format("Schema alter is not possible. The index %s does not exist in data "
                             "class %s",
                             {name, className}));
    ATable.IndexList()->Add(index->GetName(), index->GetUnique(), IndexColumns(*index));
  }
}

TSchemaTable& TSchema::NewTable(TSchemaTables& list, bool clear) {
  // Clearing makes the list describe the latest request alone; without it the new table joins
  // those already there.
  if (clear) list.Clear();
  return *list.AddTable();
}

void TSchema::Schema_Create(TSchemaKinds ACreateKinds) {
  // The create list is emptied before the class is examined, so a failure in the build leaves the
  // new, partly filled table there and not the earlier one.
  SchemaFromDataClass(NewTable(*fTablesCreate, true), ACreateKinds);
}

void TSchema::Alter(TSchemaKinds AAlterKinds) {
  SchemaFromDataClass(NewTable(*fTablesAlter, true), AAlterKinds);
}

void TSchema::Alter(std::span<const std::string> AFields, std::span<const std::string> AIndices) {
  // Shares the alter list with the form that takes kinds, so whichever is called last replaces the
  // other's result.
  SchemaFromDataClass(NewTable(*fTablesAlter, true), AFields, AIndices);
}

void TSchema::Drop(std::span<const std::string> AFields, std::span<const std::string> AIndices) {
  // Uses the same builder as Alter: the table lists the columns, keys and indexes to be dropped
  // with their full definitions, and a name the class does not have throws.
  SchemaFromDataClass(NewTable(*fTablesDrop, true), AFields, AIndices);
}

// Passes false, unlike Schema_Create, Alter and Drop: calling it again adds another table to the
// delete list and does not replace the first.
void TSchema::Delete() { SchemaFromDataClass(NewTable(*fTablesDelete, false), kAllSchemaKinds); }

bool IsDetailsMasterField(IDataClass* ADataClass, const TClassField& AField) {
  // The by-reference test comes first because the lookup definition is dereferenced right after
  // it.
  if (!ADataClass || !AField.IsLookupByReference()) return false;
  const TClassFieldLookupDefinition& lookup = *AField.LookUpDefinition();
  RefPtr<IDataClassDependencies> dependencies = ADataClass->GetIDependOnClasses();
  if (!dependencies) return false;
  for (std::int32_t i = 0, n = dependencies->Count(); i < n; ++i) {
    RefPtr<IDataClassDependency> dependency = dependencies->Get(i);
    // Type, class and key field must all match. A class may depend on another without being its
    // detail, and a detail may refer to its master's class through a different key. Names are
    // compared exactly, including case.
    if (dependency->GetType() == TDataClassTypes::DependencyType::MasterDetailDependency &&
        dependency->GetRefDataClass() == lookup.GetDataClass() &&
        dependency->GetRefField() == lookup.GetKeyField())
      return true;
  }
  return false;
}

RefPtr<IDataClass> GetFieldDataClass(IDataClass* ADataClass, std::string_view AFieldName) {
  // Starts with the class itself, so the nearest owner is returned, or null if no class in the
  // chain has the field.
  for (RefPtr<IDataClass> dataClass(ADataClass); dataClass; dataClass = dataClass->GetBaseClass()) {
    const TClassFields* fields = dataClass->GetFields();
    if (fields && fields->ByName(AFieldName)) return dataClass;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// TSchemaVerify

void TSchemaVerify::DeclareProperties(TPropertyTableBuilder<TSchemaVerify>& p) {
  // The field, index or constraint a finding refers to is not saved, so a loaded finding has its
  // name, kind and description only.
  p.Property("__name", &TSchemaVerify::fName);
  p.Property("__kind", &TSchemaVerify::fKind);
  p.Property("__description", &TSchemaVerify::fDescription);
}

// ---------------------------------------------------------------------------
// TSchemaVerifies

RefPtr<ISchemaVerify> TSchemaVerifies::Add(const std::string& AName, TSchemaVerifyError AKind,
                                           const std::string& ADescription,
                                           IBaseInterface* AObject) {
  TSchemaVerify* finding = fList.AddSelf(Create<TSchemaVerify>(this));
  finding->fName = AName;
  finding->fKind = AKind;
  finding->fDescription = ADescription;
  // Sorted by the class that implements the object; any other object is
  // kept nowhere.
  TObject* object = AObject ? AObject->_obj() : nullptr;
  // A dynamic_cast of null gives null, so a finding without an object passes all three tests and
  // still enters the list with its name, kind and description.
  if (auto* field = dynamic_cast<TSchemaField*>(object))
    finding->fField = RefPtr<ISchemaField>(field);
  else if (auto* index = dynamic_cast<TSchemaIndex*>(object))
    finding->fIndex = RefPtr<ISchemaIndex>(index);
  else if (auto* constraint = dynamic_cast<TSchemaConstraint*>(object))
    finding->fConstraint = RefPtr<ISchemaConstraint>(constraint);
  return RefPtr<ISchemaVerify>(finding);
}

RefPtr<ISchemaVerify> TSchemaVerifies::ByIndex(std::int32_t index) {
  return RefPtr<ISchemaVerify>(fList.GetObject(index));
}

bool TSchemaVerifies::IsOperational() {
  for (TSchemaVerify* finding : fList) {
    // Missing tables or columns and wrong column types stop the structure from being used. Other
    // kinds of findings leave it operational, and so does an empty list.
    switch (finding->fKind) {
      case mdvMissingTable:
      case mdvMissingVersionTable:
      case mdvMissingAccessTable:
      case mdvMissingField:
      case mdvMismatchedFieldType:
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string TSchemaVerifies::Description() {
  std::string text;
  // Each description is followed by a line break, the last one included; with no findings the text
  // is empty.
  for (TSchemaVerify* finding : fList) text.append(finding->fDescription).append("\r\n");
  return text;
}

void TSchemaVerifies::LoadFromString(std::string_view AValue) {
  // Emptied before reading, so findings from an earlier check cannot mix with the loaded ones.
  Clear();
  StringToObject(AValue, *this, kReadOptions);
}

std::string TSchemaVerifies::SaveToString() { return ObjectToString(*this, kWriteOptions); }

}  // namespace orv
