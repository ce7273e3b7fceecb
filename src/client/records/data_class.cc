// TDataClass: the class record, its flags and columns, the bootstrap
// classes, the normalized field list and the rights catalogue.
#include "client/records/data_class.h"

#include <mutex>
#include <tuple>

#include "client/documents/storage.h"
#include "client/records/class_dependencies.h"
#include "client/records/data_record_save.h"
#include "client/records/localizations.h"
#include "client/records/ocr_templates.h"
#include "client/records/security.h"
#include "client/session/session.h"
#include "common/data/class_utils.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/safe_path.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

// Implements a data class that is itself a record: its own NAME, FLAGS and other columns sit at
// positions kept by its data class, while its own fidx_* members locate the columns of the records
// it describes. The definition determines the normalized field list, and building that list fills
// the fidx_* positions, so GetNormalizedFields has to run before they are used. Definition, field
// list, rights and security are cached in the object, and a setter that changes what a cache was
// built from drops that cache. The bootstrap classes break the circle of a class needing a class
// by reading their definitions from local files.
constexpr std::int32_t kChickenEggFlags = dcfHasFiles | dcfHasSecurity | dcfLogChanges;

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TDataClass::TDataClass(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords)
    : TDataRecord(ASession, ADataClass, ARecords) {
  // A new class record starts with HasSecurity, HasRecordIntegrity and
  // LogChanges, each or-ed into FLAGS on its own.
  for (const std::int32_t bit : {dcfHasSecurity, dcfHasRecordIntegrity, dcfLogChanges})
    SetColumnByName("FLAGS", GetFlags() | bit);
}

// Runs before the object exists, because the base constructor already needs the finished field
// list as an argument.
TDataClass::TChickenEggLayout TDataClass::LoadChickenEggLayout(const std::string& AFileName,
                                                               const std::string& AFieldListName) {
  TChickenEggLayout layout;
  layout.definition = std::make_unique<TClassDefinition>();
  layout.definition->LoadFromFile(Environment().ApplicationDir() + AFileName);
  layout.fields = RefPtr<TClassFields>(new TClassFields(AFieldListName, true));
  TClassFields::NormalizeFields(AFieldListName, layout.definition->Fields(), *layout.fields);
  return layout;
}

TDataClass::TDataClass(TSessionBase* ASession, TChickenEggLayout ALayout, const std::string& AName,
                       const std::string& ALabel, const std::string& AID)
    : TDataRecord(ASession, ALayout.fields.get(), nullptr),
      fDefinition(std::move(ALayout.definition)),
      fNormalizedFields(std::move(ALayout.fields)),
      fChickenEggClass(true) {
  // FLAGS is not written yet and fidx_Flags is still -1, so HasRecordIntegrity sees 0 and
  // fidx_Hash stays -1. That matches the value stored below, 0x80600, which lacks the 0x800 bit.
  InitFieldsAccessors(*fNormalizedFields);
  SetColumnByName("ID", AID);
  SetColumnByName("NAME", AName);
  SetColumnByName("LABEL", ALabel);
  SetColumnByName("JSNAME", fDefinition->GetJsName());
  SetColumnByName("FLAGS", kChickenEggFlags);
  SetModified(false);
}

TDataClass::~TDataClass() {
  // Storage records can outlive this class in the session's list, so they must let go of it before
  // the members are destroyed.
  DetachStorages(fArchiveStorages.get());
  DetachStorages(fWorkingStorages.get());
}

RefPtr<TDataClass> TDataClass::CreateChickenEggDataClass(TSession* ASession) {
  TChickenEggLayout layout = LoadChickenEggLayout("$class.def", "SYS$CLASS");
  return RefPtr<TDataClass>::adopt(new TDataClass(ASession, std::move(layout), "SYS$CLASS",
                                                  "Data Class", std::string(kChickenEggClassID)));
}

RefPtr<TDataClass> TDataClass::CreateChickenEggRecord(TSession* ASession,
                                                      const std::string& AFile) {
  TDataClass* bootstrap = ASession->GetChickenEggDataClass();
  RefPtr<TDataClass> record = New<TDataClass>(ASession, bootstrap, nullptr);
  auto definition = std::make_unique<TClassDefinition>();
  definition->LoadFromFile(Environment().ApplicationDir() + AFile);
  // The grantee and localization records both get this ID, so only their names tell them apart.
  record->SetColumnByName("ID", std::string(kChickenEggRecordID));
  record->SetColumnByName("NAME", definition->GetName());
  record->SetColumnByName("JSNAME", definition->GetJsName());
  // Replaces the 0x80C00 that the constructor put into FLAGS, leaving these records without
  // security, record integrity and change logging.
  record->SetColumnByName("FLAGS", std::int32_t(0));
  // Moved last, since the name and script name are read from the definition above.
  record->fDefinition = std::move(definition);
  record->SetModified(false);
  return record;
}

RefPtr<TDataClass> TDataClass::CreateChickenEggGrantee(TSession* ASession) {
  return CreateChickenEggRecord(ASession, "$grantee.def");
}

RefPtr<TDataClass> TDataClass::CreateChickenEggLocalization(TSession* ASession) {
  return CreateChickenEggRecord(ASession, "$local.def");
}

RefPtr<TRecord> TDataClass::CreateRecord() {
  return New<TDataClass>(fSession, static_cast<IDataClass*>(fDataClass), fRecords);
}

// ---------------------------------------------------------------------------
// Columns

std::int32_t TDataClass::ClassColumn(std::int32_t TDataClass::*position) const {
  // Reads the position from the data class, not from this object. A class whose records have no
  // NAME column has fidx_Name -1 itself, yet its own NAME is still found here.
  return fDataClass->*position;
}

std::string TDataClass::Column(std::int32_t index) const {
  // A position of -1 or one past the last field gives an empty text, so callers cannot tell a
  // missing column from an empty one.
  return index >= 0 && index < FieldCount() ? V2Str(fValues[index]) : std::string();
}

void TDataClass::SetColumn(std::int32_t TDataClass::*position, const Variant& value) {
  const std::int32_t index = ClassColumn(position);
  // A column the data class lacks is skipped silently.
  if (index >= 0) SetValueByIndex(index, value);
}

void TDataClass::SetColumnByName(std::string_view name, const Variant& value) {
  // Looks the column up by name, so it does not depend on any fidx_* position being set.
  const std::int32_t index = IndexOfField(name);
  if (index >= 0) InternalSetValueByIndex(index, value, false);
}

std::int32_t TDataClass::GetFlags() {
  const std::int32_t index = ClassColumn(&TDataClass::fidx_Flags);
  // Without a FLAGS column the result is 0, which makes every HasFlag test false.
  return index >= 0 && index < FieldCount() ? V2Int(fValues[index]) : 0;
}

void TDataClass::SetFlags(std::int32_t AValue) { SetColumn(&TDataClass::fidx_Flags, AValue); }

void TDataClass::MarkAsDocumentClass() {
  static std::mutex guard;
  // One lock serves all classes. The flag is tested under it, so a second thread finds the bit set
  // and does not rebuild the layout again.
  const std::lock_guard lock(guard);
  if (IsDocumentClass()) return;
  // The bit has to be in FLAGS before the field list is rebuilt from this class. For example,
  // 0x80400 becomes 0x80600.
  SetColumnByName("FLAGS", GetFlags() | dcfHasFiles);
  ReloadNormalizedFields();
  // Builds the list at once, while the lock is held, instead of leaving it to the first reader.
  GetNormalizedFields();
}

void TDataClass::SetDescription(const std::string& AValue) {
  SetColumn(&TDataClass::fidx_Description, AValue);
}

void TDataClass::SetJSName(const std::string& AValue) {
  SetColumn(&TDataClass::fidx_JSName, AValue);
  // The script name lives in both the column and the definition. Testing the member instead of
  // calling GetDefinition avoids loading a definition just to update it; SetCategory does the
  // same.
  if (fDefinition) fDefinition->SetJsName(AValue);
}

void TDataClass::SetCategory(const std::string& AValue) {
  SetColumn(&TDataClass::fidx_Category, AValue);
  if (fDefinition) fDefinition->SetCategory(AValue);
}

void TDataClass::SetIconName(const std::string& AValue) {
  if (AValue == GetIconName()) return;
  // Drops the icon found under the old name; an unchanged name returns above and keeps it.
  fIcon = nullptr;
  SetColumn(&TDataClass::fidx_Icon, AValue);
}

void TDataClass::SetBase(const std::string& AValue) {
  if (AValue == GetBase()) return;
  // The cached object belongs to the old name and must not survive the change.
  fBaseClass.reset();
  SetColumn(&TDataClass::fidx_Base, AValue);
}

void TDataClass::SetBaseClass(IDataClass* AClass) {
  if (AClass == fBaseClass.get()) return;
  // Sets the member and the column directly, because SetBase would reset the object just stored. A
  // null class writes Null to BASE, not an empty text.
  fBaseClass = RefPtr<IDataClass>(AClass);
  if (AClass)
    SetColumn(&TDataClass::fidx_Base, AClass->GetName());
  else
    SetColumn(&TDataClass::fidx_Base, Variant::Null());
}

bool TDataClass::IsSystemClass() {
  const std::string name = GetName();
  // Goes by the name prefix, case-sensitively, whereas BeforeDelete goes by the ID prefix; the two
  // tests are independent.
  return name.starts_with("SYS$") || name.starts_with("LOG$");
}

bool TDataClass::IsModified() const {
  // Edits to the definition do not pass through the record's columns, so they are checked
  // separately.
  return TDataRecord::IsModified() || (fDefinition && fDefinition->IsModified());
}

// ---------------------------------------------------------------------------
// Definition and fields

void TDataClass::SetDefinition(const TClassDefinition& ADefinition) {
  // The old list no longer fits the new definition. The fidx_* positions keep their old values
  // until GetNormalizedFields builds the next list.
  fNormalizedFields.reset();
  if (!fDefinition) fDefinition = std::make_unique<TClassDefinition>();
  fDefinition->Assign(ADefinition);
  // Empty values leave the columns as they are. SetColumn is used because SetCategory and
  // SetJSName would write back into the definition.
  if (!fDefinition->GetCategory().empty())
    SetColumn(&TDataClass::fidx_Category, fDefinition->GetCategory());
  if (!fDefinition->GetName().empty()) SetColumn(&TDataClass::fidx_Name, fDefinition->GetName());
  if (!fDefinition->GetJsName().empty())
    SetColumn(&TDataClass::fidx_JSName, fDefinition->GetJsName());
}

TClassFields* TDataClass::GetNormalizedFields() {
  if (!fNormalizedFields) {
    fNormalizedFields = CreateNormalizedFields(this);
    // Positions are refreshed together with the list, since an index is valid only for the layout
    // it came from.
    InitFieldsAccessors(*fNormalizedFields);
  }
  return fNormalizedFields.get();
}

void TDataClass::InitFieldsAccessors(TClassFields& fields) {
  fidx_Caption = fields.IndexOfCaptionField();
  const auto at = [&](std::string_view name) { return fields.IndexOfName(name); };
  fidx_ID = at("ID");
  fidx_ClassName = at("CLS");
  fidx_Status = at("STATUS");
  fidx_CreatorID = at("CUSR");
  fidx_OwnerID = at("OUSR");
  fidx_ModifierID = at("MUSR");
  fidx_CreationDate = at("CDAT");
  fidx_ModificationDate = at("MDAT");
  // Stays -1 without the integrity flag even if RHASH exists. The flag is read at this moment, so
  // a later change of FLAGS takes effect here only when the positions are looked up again.
  fidx_Hash = HasRecordIntegrity() ? at("RHASH") : -1;
  fidx_WorkingVersionID = at("WVER");
  fidx_WorkingVersionCreatorID = at("WVERC");
  fidx_WorkingVersionDate = at("WVERD");
  fidx_VersionMajor = at("MAJOR");
  fidx_VersionMinor = at("MINOR");
  fidx_VersionID = at("VER");
  fidx_VersionCreatorID = at("VERC");
  fidx_VersionDate = at("VERD");
  fidx_AccessStatus = at("ACSSTAT");
  fidx_AccessDate = at("ACSDAT");
  fidx_JSName = at("JSNAME");
  fidx_Name = at("NAME");
  fidx_Base = at("BASE");
  fidx_Label = at("LABEL");
  fidx_Description = at("DESCRIPTION");
  fidx_Category = at("CAT");
  fidx_Icon = at("ICON");
  fidx_Flags = at("FLAGS");
}

// ---------------------------------------------------------------------------
// Rights

TRightInfos* TDataClass::AvailableRights() {
  TClassDefinition* definition = GetDefinition();
  // Rights listed in the definition take precedence; an absent or empty list falls back to one
  // initialized from this class. Either way the caller gets a borrowed pointer.
  if (definition->Rights() && definition->Rights()->Count() > 0) return definition->Rights().get();
  if (!fRightInfos) {
    fRightInfos = New<TRightInfos>();
    fRightInfos->Init(this);
  }
  return fRightInfos.get();
}

TSecurity* TDataClass::Security() {
  // Asks the data class, because this guards the class record itself. The class's own HasSecurity
  // flag concerns its records.
  if (!fSecurity && fDataClass && fDataClass->HasSecurity()) {
    TSession* session = ClientSession();
    IUser* user = session ? session->GetLoggedUser() : nullptr;
    // The security object is given the rights list by pointer, so that list has to stay alive as
    // long as it is in use.
    fSecurity = std::make_unique<TClientSecurity>(session, fDataClass, nullptr, AvailableRights(),
                                                  fDataClass->fidx_ID, this, user);
    fSecurity->Load();
  }
  return fSecurity.get();
}

void TDataClass::ResetSecurity() {
  // The base reset comes before the rights list is released, because the security object was built
  // with a pointer to that list.
  TDataRecord::ResetSecurity();
  fRightInfos.reset();
}

// ---------------------------------------------------------------------------
// Saving and deleting

void TDataClass::Save() {
  // Lets callers save without calling Edit first.
  if (!IsEditing()) Edit();
  TDataRecord::Save();
}

void TDataClass::BeforeDelete(bool& allow, bool& keepInDeletedList) {
  // Raises before the base class is asked. An ID of 31 zeros and a 4 starts with the 26-zero
  // prefix and is refused, unless the record is new.
  if (!IsNew() && GetID().starts_with(kSystemClassIDPrefix))
    throw EClientError(ClassName(), "BeforeDelete", -1, TErrorSeverity::esWarning,
                       "You cannot delete system data class %s because it is necessary for the "
                       "proper functioning of the system.",
                       {GetName()});
  TDataRecord::BeforeDelete(allow, keepInDeletedList);
}

void TDataClass::Assign(TRecord& ASource) {
  auto* source = dynamic_cast<TDataClass*>(&ASource);
  // Checked before anything is changed, so a source of the wrong type leaves this class untouched.
  if (!source) throw Exception(ASource.ClassName() + " cannot be assigned to TDataClass");
  TDataRecord::Assign(ASource);
  fBaseClass = source->fBaseClass;
  fLogClass = source->fLogClass;
  // Equal pointers mean self-assignment or two absent definitions; without this test, the reset
  // would destroy the definition about to be copied.
  if (fDefinition.get() != source->fDefinition.get()) {
    fDefinition.reset();
    // The source's field list decides, not its definition: without one, this class is left with no
    // definition.
    if (source->fNormalizedFields) {
      // A copy, not a load from the cache: the source's definition is the one.
      fDefinition = std::make_unique<TClassDefinition>();
      fDefinition->Assign(*source->GetDefinition());
    }
  }
  if (fNormalizedFields != source->fNormalizedFields) {
    fNormalizedFields.reset();
    if (source->fNormalizedFields) {
      fNormalizedFields = RefPtr<TClassFields>(new TClassFields(std::string(), true));
      fNormalizedFields->Assign(*source->fNormalizedFields);
      // Follows the base Assign because the lookup reads FLAGS to decide on the hash position.
      InitFieldsAccessors(*fNormalizedFields);
    }
  }
  fAttributesLayoutCode = source->fAttributesLayoutCode;
  fScript = source->fScript;
  // Pairs each own list with the source's by address, so the loop can replace or clear the member
  // itself.
  for (auto [own, theirs, type] : {std::tuple{&fWorkingStorages, &source->fWorkingStorages, "W"},
                                   std::tuple{&fArchiveStorages, &source->fArchiveStorages, "A"}}) {
    if (!*theirs) {
      // Detaches first, while the list is still there to reach its storage records.
      DetachStorages(own->get());
      own->reset();
      continue;
    }
    if (!*own) *own = New<TDataClassStorages>(fSession, true, this, type);
    (*own)->Assign(**theirs);
    (*own)->SetOpened(true);
  }
  AssignDependencies(*source);
  AssignOCRTemplates(*source);
}

void TDataClass::Copy(TRecord& ASource) {
  TDataRecord::Copy(ASource);
  auto* source = dynamic_cast<TDataClass*>(&ASource);
  if (!source) throw Exception("Cannot copy " + ASource.ClassName() + " to TDataClass");
  // Unlike Assign, which mirrors absent parts as absent, this goes through the getters, so the
  // source's definition, fields and scripts are obtained if not yet present. Storage lists are not
  // copied here.
  TClassDefinition* definition = source->GetDefinition();
  if (fDefinition.get() != definition) {
    // The target takes the source's definition; its own cache is not read.
    if (!fDefinition) fDefinition = std::make_unique<TClassDefinition>();
    fDefinition->Assign(*definition);
  }
  if (GetNormalizedFields() != source->GetNormalizedFields()) {
    // Overwrites the existing list in place, so pointers to it stay valid, but the positions must
    // then be looked up again.
    GetNormalizedFields()->Assign(*source->GetNormalizedFields());
    InitFieldsAccessors(*fNormalizedFields);
  }
  fAttributesLayoutCode = source->GetAttributesLayoutCode();
  fScript = source->GetScript();
  AssignDependencies(*source);
  AssignOCRTemplates(*source);
}

// ---------------------------------------------------------------------------
// The class folder

std::string TDataClass::CacheDir() {
  // Named after NAME: labels need not be unique and are localized at login.
  return SafeJoin(Environment().ClassRootDir(), SafePathSegment(AdjustForFileSystem(GetName()))) +
         "/";
}

}  // namespace orv
