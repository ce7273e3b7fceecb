/*
 * Holds a class definition with its fields, indices, rights and SQL texts, plus the persistent
 * objects that wrap or list such definitions, and moves them to and from text, files and streams.
 * Each DeclareProperties ties text keys to members, and the serializer works from those tables, so
 * a renamed key no longer matches text written earlier. Reading a definition's name passes through
 * SetName, which renames indices to match unless the object is in the loading state. Code that
 * reads a definition as part of another object therefore has to set that state first. Definitions
 * keep their nested objects from construction on, and Assign copies into them instead of replacing
 * them.
 */
#include "common/data/class_definition.h"

#include "rtl/exception.h"
#include "rtl/text.h"

namespace orv {

namespace {

// Keeps an object in the loading state while it lives.
class TLoadingScope {
 public:
  // The state is set for exactly the life of this object, so it also ends when reading throws. The
  // destructor sets false without looking at the earlier state, so a scope must not be nested
  // inside another one for the same object.
  explicit TLoadingScope(TZRPersistent& object) : object_(object) { object_.SetIsLoading(true); }
  ~TLoadingScope() { object_.SetIsLoading(false); }
  TLoadingScope(const TLoadingScope&) = delete;
  TLoadingScope& operator=(const TLoadingScope&) = delete;

 private:
  TZRPersistent& object_;
};

// Drops "SYS$" wherever it occurs, not just at the start, and only in capitals: "SYS$A_SYS$B"
// gives "A_B", while "sys$A" stays as it is.
std::string WithoutSystemPrefix(std::string_view name) {
  std::string result;
  for (std::size_t i = 0; i < name.size();) {
    // Near the end compare sees fewer than four characters; these can't equal "SYS$" and are
    // copied one by one.
    if (name.compare(i, 4, "SYS$") == 0) {
      i += 4;
    } else {
      result += name[i++];
    }
  }
  return result;
}

// The position of the first occurrence of what in text, letter case
// ignored, or npos.
std::size_t FindText(std::string_view text, std::string_view what) {
  if (what.size() > text.size()) return std::string_view::npos;
  // The bound keeps each piece at full length: with 5 characters of text and 3 to find, i runs
  // from 0 to 2. An empty what is found at 0.
  for (std::size_t i = 0; i + what.size() <= text.size(); ++i)
    if (SameText(text.substr(i, what.size()), what)) return i;
  return std::string_view::npos;
}

}  // namespace

// ---------------------------------------------------------------------------
// TClassDefinitionSQLs

void TClassDefinitionSQLs::DeclareProperties(TPropertyTableBuilder<TClassDefinitionSQLs>& p) {
  p.Property("Select", &TClassDefinitionSQLs::fSelect);
  p.Property("Insert", &TClassDefinitionSQLs::fInsert);
  p.Property("Update", &TClassDefinitionSQLs::fUpdate);
  p.Property("Delete", &TClassDefinitionSQLs::fDelete);
}

void TClassDefinitionSQLs::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TClassDefinitionSQLs*>(&source);
  if (!other) {
    TZRPersistent::Assign(source);  // raises: only SQL texts assign to SQL texts
    return;
  }
  if (other == this) return;
  fSelect = other->fSelect;
  fInsert = other->fInsert;
  fUpdate = other->fUpdate;
  fDelete = other->fDelete;
}

void TClassDefinitionSQLs::Clear() {
  fSelect.clear();
  fInsert.clear();
  fUpdate.clear();
  fDelete.clear();
}

// ---------------------------------------------------------------------------
// TClassDefinition

void TClassDefinition::DeclareProperties(TPropertyTableBuilder<TClassDefinition>& p) {
  using D = TClassDefinition;
  p.Property("category", &D::fCategory);
  // Bound to the accessors, unlike the other entries, because a name that is read must also reach
  // the fields through SetName.
  p.Property("name", &D::GetName, &D::SetName);
  p.Property("jsName", &D::fJsName);
  p.Property("fields", &D::fFields);
  p.Property("indices", &D::fIndices);
  p.Property("sql", &D::fSql);
  p.Property("accessMonitoringPeriod", &D::fAccessMonitoringPeriod);
  p.Property("rights", &D::fRights);
  p.Property("rightsAdditional", &D::fRightsAdditional);
  p.Property("editorApp", &D::fEditorApp);
  p.Property("searchApp", &D::fSearchApp);
  p.Property("logClass", &D::fLogClass);
}

// All nested objects are made here, so the other methods use them without checking for null.
TClassDefinition::TClassDefinition()
    : fFields(std::make_unique<TClassFields>(static_cast<TObject*>(this))),
      fIndices(std::make_unique<TClassIndices>(this)),
      fSql(std::make_unique<TClassDefinitionSQLs>(this)),
      fRights(New<TRightInfos>()),
      fRightsAdditional(New<TRightInfos>()) {}

TClassDefinition::~TClassDefinition() = default;

// A source of another class is ignored silently, whereas TClassDefinitionSQLs raises. The name is
// copied straight into fName: going through SetName would rename the present indices, which are
// about to be overwritten with the source's anyway.
void TClassDefinition::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TClassDefinition*>(&source);
  if (!other || other == this) return;
  fName = other->fName;
  fCategory = other->fCategory;
  fJsName = other->fJsName;
  fFields->Assign(*other->fFields);
  fIndices->Assign(*other->fIndices);
  fSql->Assign(*other->fSql);
  fRights->Assign(other->fRights.get());
  fRightsAdditional->Assign(other->fRightsAdditional.get());
  fAccessMonitoringPeriod = other->fAccessMonitoringPeriod;
  fEditorApp = other->fEditorApp;
  fSearchApp = other->fSearchApp;
  fLogClass = other->fLogClass;
  fIsModified = other->fIsModified;
}

// Clears fName directly, so no index is renamed and the fields are not told.
void TClassDefinition::Clear() {
  fName.clear();
  fCategory.clear();
  fAccessMonitoringPeriod = 0;
  fSql->Clear();
}

// Renames the indices that carry the old class name. Going from "SYS$USERS" to "Clients", the
// prefixes are "IX_USERS_" and "IX_Clients_", so "ix_users_ID" becomes "IX_Clients_ID". The
// equality test is exact, so a change of letter case alone counts as a new name.
void TClassDefinition::SetName(std::string name) {
  if (name == fName) return;
  // While loading, index names come from the same text as the class name and must stay as read.
  if (!IsLoading()) {
    const std::string oldPrefix = "IX_" + WithoutSystemPrefix(fName) + "_";
    const std::string newPrefix = "IX_" + name + "_";
    for (TClassIndex* index : *fIndices) {
      std::string indexName = index->GetName();
      const std::size_t at = FindText(indexName, oldPrefix);
      // An index named by another pattern keeps its name; in the others only the first match is
      // replaced and the text around it stays.
      if (at == std::string::npos) continue;
      indexName.replace(at, oldPrefix.size(), newPrefix);
      index->SetName(std::move(indexName));
    }
  }
  // Must follow the renaming, which builds the old prefix from fName. The fields get the new name
  // during loading too.
  fName = std::move(name);
  fFields->SetDataClass(fName);
}

// Gives one entry per lookup field in field order, so a class referenced by two fields appears
// twice. Counts on GetLookUp returning an object wherever IsLookup is true.
std::vector<TDataClassDependence> TClassDefinition::Dependences() const {
  std::vector<TDataClassDependence> result;
  for (TClassField* field : *fFields) {
    if (!field->IsLookup()) continue;
    TClassFieldLookupDefinition* lookUp = field->GetLookUp();
    TDataClassDependence& dependence = result.emplace_back();
    // Only the exact text "master" makes a master-detail dependency; any other type, also an empty
    // one, counts as a plain lookup.
    dependence.Type = lookUp->GetType() == "master"
                          ? TDataClassTypes::DependencyType::MasterDetailDependency
                          : TDataClassTypes::DependencyType::LookupDependency;
    dependence.SrcField = field->GetName();
    dependence.RefClass = lookUp->GetDataClass();
    dependence.RefField = lookUp->GetKeyField();
  }
  return result;
}

void TClassDefinition::LoadFromFile(const std::string& fileName) {
  LoadNamingFile(fileName,
                 [&] { TZRPersistent::LoadFromFile(fileName, kDefinitionReadOptions); });
}

void TClassDefinition::LoadFromStream(TStream& stream) {
  TZRPersistent::LoadFromStream(stream, kDefinitionReadOptions);
}

void TClassDefinition::SaveToFile(const std::string& fileName) {
  TZRPersistent::SaveToFile(fileName, kDefinitionWriteOptions);
}

void TClassDefinition::SaveToStream(TStream& stream) {
  TZRPersistent::SaveToStream(stream, kDefinitionWriteOptions);
}

std::string TClassDefinition::ToString() { return TZRPersistent::ToString(kDefinitionWriteOptions); }

void TClassDefinition::FromString(std::string_view text) {
  TZRPersistent::FromString(text, kDefinitionWriteOptions);
}

// ---------------------------------------------------------------------------
// TDataClassPersistence

void TDataClassPersistence::DeclareProperties(TPropertyTableBuilder<TDataClassPersistence>& p) {
  using P = TDataClassPersistence;
  p.Property("category", &P::category);
  p.Property("name", &P::name);
  p.Property("jsName", &P::jsName);
  p.Property("base", &P::base);
  p.Property("label", &P::label);
  p.Property("description", &P::description);
  p.Property("definition", &P::fDefinition);
  p.Property("icon", &P::icon);
  // ToString writes with soIgnoreDefaults, so a flag equal to the default given here is left out
  // of the text.
  p.Property("hasFiles", &P::hasFiles).Default(0);
  p.Property("hasSecurity", &P::hasSecurity).Default(0);
  p.Property("hasRecordIntegrity", &P::hasRecordIntegrity).Default(0);
  p.Property("hasFileIntegrity", &P::hasFileIntegrity).Default(0);
  p.Property("hasDetails", &P::hasDetails).Default(0);
  p.Property("isMonitorUserAccess", &P::isMonitorUserAccess).Default(0);
  p.Property("isCustomClass", &P::isCustomClass).Default(0);
  p.Property("isMemoryClass", &P::isMemoryClass).Default(0);
  p.Property("isCompressFiles", &P::isCompressFiles).Default(0);
  p.Property("isEncryptFiles", &P::isEncryptFiles).Default(0);
  p.Property("isLogChanges", &P::isLogChanges).Default(0);
  p.Property("isForDeletition", &P::isForDeletition).Default(0);
  p.Property("isDontCheckSQL", &P::isDontCheckSQL).Default(0);
  p.Property("isUseRecycleBin", &P::isUseRecycleBin).Default(0);
  // The one flag whose default is 1, so here 1 is the value left out as default.
  p.Property("isValid", &P::isValid).Default(1);
}

// The definition has to exist from the start, since FromString dereferences it before reading
// anything.
TDataClassPersistence::TDataClassPersistence()
    : fDefinition(std::make_unique<TClassDefinition>()) {}

TDataClassPersistence::~TDataClassPersistence() = default;

std::string TDataClassPersistence::ToString() {
  return ObjectToString(*this, soPreferText | soIgnoreDefaults | soIgnoreEmptyValues | soXML);
}

void TDataClassPersistence::FromString(std::string_view text) {
  // The definition is read as part of this object: keep it in the loading
  // state so that its name does not rename its indices.
  TLoadingScope loading(*fDefinition);
  StringToObject(text, *this, soPreferText | soXML);
}

// ---------------------------------------------------------------------------
// TClassMetadatas

void TClassMetadata::DeclareProperties(TPropertyTableBuilder<TClassMetadata>& p) {
  p.Property("id", &TClassMetadata::id);
  p.Property("definition", &TClassMetadata::definition);
  p.Property("layout", &TClassMetadata::layout);
  p.Property("script", &TClassMetadata::script);
}

// Valid positions are 0 to Count() - 1, so an empty list rejects every index.
TClassMetadata* TClassMetadatas::Get(std::int32_t index) {
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index);
  return fList.Get(index);
}

void TClassMetadatas::Delete(std::int32_t index) {
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index);
  fList.Delete(index);
}

void TClassMetadatas::FromString(std::string_view text) {
  // Clearing first makes the text replace the entries instead of adding to them. If reading then
  // fails, the former entries are already gone.
  Clear();
  StringToObject(text, *this, soPreferText | soJSON);
}

std::string TClassMetadatas::ToString() {
  return ObjectToString(*this, soPreferText | soIgnoreDefaults | soIgnoreEmptyValues | soJSON);
}

}  // namespace orv
