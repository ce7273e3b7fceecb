// TDataClasses: the session's list of all data classes and the class lists
// of grantees, which share the session list's class objects.
#include <chrono>
#include <filesystem>
#include <system_error>

#include "client/records/data_class.h"
#include "client/records/localizations.h"
#include "client/session/session.h"
#include "common/atomic_file.h"
#include "common/environment.h"
#include "common/variant_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/date_time.h"
#include "rtl/ini_file.h"

namespace orv {

// Data classes are themselves records, and their class is the session's bootstrap class. FindBy,
// AfterAdd and Load take their column positions from it.
TDataClasses::TDataClasses(TSession* ASession, bool AAllClasses, bool ATopologicalSort)
    : TDataRecords(ASession, ASession->GetChickenEggDataClass(), false),
      fAllClasses(AAllClasses),
      fTopologicalSort(ATopologicalSort) {
  if (fAllClasses) SetDisableSecurity(true);
}

// Identity decides, not content: Add, Load and Refresh act directly on the session's own list,
// while other lists go through it to share its class objects.
bool TDataClasses::IsSessionList() const {
  TSession* session = ClientSession();
  return session && session->DataClassesCreated() == this;
}

RefPtr<TRecords> TDataClasses::CreateRecords() {
  return New<TDataClasses>(ClientSession(), fAllClasses, fTopologicalSort);
}

RefPtr<TRecord> TDataClasses::CreateRecord() {
  return New<TDataClass>(fSession, static_cast<IDataClass*>(DataClass()), this);
}

std::string TDataClasses::CacheDir() { return Environment().ClassRootDir() + "/"; }

// ---------------------------------------------------------------------------
// Finding

TDataClass* TDataClasses::FindBy(std::int32_t TDataClass::*position, std::string_view text) const {
  // The member pointer selects which column position to read from the bootstrap class. A negative
  // position means the column is not there, so nothing can match.
  const std::int32_t index = DataClass()->*position;
  if (index < 0) return nullptr;
  for (std::int32_t i = 0; i < Count(); ++i) {
    TDataClass* cls = Get(i);
    // The count check skips a record too short to hold the column: position 5 needs at least 6
    // fields. The comparison respects letter case, and the first match wins.
    if (index < cls->FieldCount() && V2Str(cls->GetValueByIndex(index)) == text) return cls;
  }
  return nullptr;
}

TDataClass* TDataClasses::GetByID(std::string_view AID) const {
  return FindBy(&TDataClass::fidx_ID, AID);
}

TDataClass* TDataClasses::GetByName(std::string_view AName) const {
  return FindBy(&TDataClass::fidx_Name, AName);
}

TDataClass* TDataClasses::GetByJSName(std::string_view AJSName) const {
  return FindBy(&TDataClass::fidx_JSName, AJSName);
}

// ---------------------------------------------------------------------------
// Adding

TDataClass* TDataClasses::Add() {
  // The session's list creates the class itself. For any other list the session's list creates it
  // first and the same object is then appended here, so both hold one instance.
  if (IsSessionList()) return static_cast<TDataClass*>(TDataRecords::Add());
  TDataClass* added = ClientSession()->GetDataClasses()->Add();
  Append(added, false, false, true);
  return added;
}

void TDataClasses::AfterAdd(TRecord* ARecord) {
  TDataRecords::AfterAdd(ARecord);
  // The millisecond ticks make a provisional name for the new class, so a count of 81234567 gives
  // "CLS81234567".
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  TDataClass* bootstrap = DataClass();
  // Columns the bootstrap class lacks are skipped. The values go in directly, so SetName's checks
  // and folder move do not run for the provisional name.
  const auto write = [&](std::int32_t index, const Variant& value) {
    if (index >= 0) ARecord->InternalSetValueByIndex(index, value, true);
  };
  write(bootstrap->fidx_Name, "CLS" + std::to_string(ticks));
  write(bootstrap->fidx_Label, "New Class");
  write(bootstrap->fidx_Flags, std::int32_t(0));
}

// ---------------------------------------------------------------------------
// Loading

void TDataClasses::Load(IData* AData) {
  // The session's own list, or a call without data, uses the plain record loading. The other
  // branch builds a list out of the session's class objects.
  if (IsSessionList() || !AData) {
    TDataRecords::Load(AData);
  } else {
    TDataClasses* all = ClientSession()->GetDataClasses();
    const std::int32_t aclColumn = static_cast<std::int32_t>(AData->GetFields().IndexOf("ACL"));
    for (std::int32_t row = 0; row < AData->GetRecordsCount(); ++row) {
      // Column 0 of the data must hold the class ID, as it is the key into the session's list.
      RefPtr<TDataClass> cls(all->GetByID(V2Str(AData->GetValue(row, 0))));
      // Only a class the session's list does not hold is created and filled from the row. A known
      // class keeps its loaded values, apart from the ACL and label set below.
      if (!cls) {
        RefPtr<TRecord> made = all->CreateRecord();
        cls = RefPtr<TDataClass>(static_cast<TDataClass*>(made.get()));
        cls->Load(AData, row);
      }
      // A result without an ACL column leaves the ACL of the shared class object as it was.
      if (aclColumn >= 0)
        cls->SetAcl(TVarUtils::VariantToAnsiString(AData->GetValue(row, aclColumn)));
      if (TObjectLocalization* localization = cls->Localization())
        if (DataClass()->fidx_Label >= 0)
          cls->InternalSetValueByIndex(DataClass()->fidx_Label, localization->Get(cls->GetLabel()),
                                       false);
      Append(cls.get(), false, false, false);
    }
    // This branch does not pass through TDataRecords::Load, so the list has to be marked open
    // here.
    SetOpened(true);
  }
  if (fTopologicalSort) SortAfterBases();
}

// Each class names its base as its one dependency, so with Invoice based on Document, Document
// comes first. A class without a base depends on nothing.
void TDataClasses::SortAfterBases() {
  NamedTopologicalSort([](TRecord* record) { return static_cast<TDataClass*>(record)->GetName(); },
                       [](TRecord* record) {
                         const std::string base = static_cast<TDataClass*>(record)->GetBase();
                         return base.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{base};
                       });
}

void TDataClasses::Refresh(bool AClearCache) {
  // The session's list goes first because Load takes its class objects from there; in the other
  // order this list would pick up the values from before the refresh.
  if (!IsSessionList())
    if (TSession* session = ClientSession()) session->GetDataClasses()->Refresh(AClearCache);
  TDataRecords::Refresh(AClearCache);
}

void TDataClasses::Assign(TRecords& Source) {
  // Checked before the base method runs, so a list of another kind is refused with this list
  // unchanged.
  if (!dynamic_cast<TDataClasses*>(&Source))
    throw Exception(Source.ClassName() + " cannot be assigned to TDataClasses");
  TDataRecords::Assign(Source);
}

// ---------------------------------------------------------------------------
// Class metadata

namespace {

constexpr std::string_view kMetasIniFile = "$cache";
constexpr std::string_view kMetasSection = "General";
constexpr std::string_view kMetasTimeKey = "ClassMetasTime";

}  // namespace

void TDataClasses::RetrieveClassMetas() {
  TSession* session = ClientSession();
  if (!session) return;
  // Taken before the request, so a class that changes while the server answers falls after the
  // stored time and is asked for again next time.
  const TDateTime retrievedAt = LocalToUTC(Now());
  const std::string folder = CacheDir();
  const std::string iniPath = folder + std::string(kMetasIniFile);
  TDateTime since{0.0};
  try {
    since.fValue = TMemIniFile(iniPath).ReadFloat(kMetasSection, kMetasTimeKey, 0.0);
  } catch (const Exception&) {
    since.fValue = 0.0;  // an unreadable file asks for everything
  }
  RefPtr<IClassMetadatas> items = session->DataClassGetMetadata(GetTransaction(), nullptr, since);
  // With nothing new the stored time stays as it is, and the next call asks from the same moment
  // again.
  if (!items || items->Count() == 0) return;
  std::error_code error;
  MakeFolders(folder, error);
  // The file is read again before the one key is set, so its other entries are written back with
  // it.
  TMemIniFile ini(iniPath);
  ini.WriteFloat(kMetasSection, kMetasTimeKey, retrievedAt.fValue);
  WriteFileAtomically(iniPath, ini.Text());
  for (std::int32_t i = 0; i < items->Count(); ++i) {
    const TClassMetadata& item = *items->Get(i);
    // Metadata for a class that is not in this list is passed over.
    if (TDataClass* cls = GetByID(item.id)) cls->LoadClassMeta(item);
  }
}

}  // namespace orv
