/*
 * Hands out the templates for new files, read as records of one system data class. The session
 * builds its list on the first request, opens it and gives out that same list afterwards. The list
 * adds its sort by file type when it is opened, and the lookups walk its records for the first
 * exact match. Text properties are read from and written to the record's fields directly, while
 * the icon is looked up once through the session and then kept.
 */
#include "client/documents/new_file_template.h"

#include "client/apps/icons.h"
#include "client/documents/registry_class.h"
#include "client/records/data_class.h"
#include "client/session/session.h"
#include "common/cache.h"
#include "common/data/sorting.h"
#include "common/variant_utils.h"

namespace orv {

namespace {
constexpr const char* kNewFileClassName = "SYS$NEWFILE";
}  // namespace

// ---------------------------------------------------------------------------
// TNewFileTemplate

TNewFileTemplate::TNewFileTemplate(TSessionBase* ASession, IDataClass* ADataClass,
                                   TRecords* ARecords)
    : TDataRecord(ASession, ADataClass, ARecords) {}

RefPtr<TRecord> TNewFileTemplate::CreateRecord() {
  return New<TNewFileTemplate>(fSession, static_cast<IDataClass*>(DataClass()), Records());
}

std::string TNewFileTemplate::GetName() const { return V2Str(GetValueByName("NAME")); }
void TNewFileTemplate::SetName(const std::string& AValue) {
  SetValueByName("NAME", Variant(AValue));
}
std::string TNewFileTemplate::GetFileTypeLabel() const { return V2Str(GetValueByName("TYP")); }
void TNewFileTemplate::SetFileTypeLabel(const std::string& AValue) {
  SetValueByName("TYP", Variant(AValue));
}

RefPtr<IIcon> TNewFileTemplate::GetIcon() {
  if (_icon) return _icon;
  TSession* session = ClientSession();
  TIcons* icons = session ? session->GetIcons() : nullptr;
  // Without a session or an icon list nothing is kept, so a later call can still find the icon.
  if (!icons) return {};
  _icon = RefPtr<IIcon>(static_cast<IIcon*>(icons->GetByName(V2Str(GetValueByName("ICON")))));
  return _icon;
}

void TNewFileTemplate::SetIcon(RefPtr<IIcon> AIcon) {
  _icon = std::move(AIcon);
  SetValueByName("ICON", _icon ? Variant(_icon->Name()) : Variant());
}

// ---------------------------------------------------------------------------
// TNewFileTemplates

TNewFileTemplates::TNewFileTemplates(TSessionBase* ASession)
    : TDataRecords(ASession, RegistryDataClass(ASession, kNewFileClassName, "TNewFileTemplates")) {
  SetDisableSecurity(true);
  Options()->ForceAllFieldsUpdate = true;
}

RefPtr<TRecords> TNewFileTemplates::CreateRecords() { return New<TNewFileTemplates>(fSession); }

RefPtr<TRecord> TNewFileTemplates::CreateRecord() {
  return New<TNewFileTemplate>(fSession, static_cast<IDataClass*>(DataClass()), this);
}

void TNewFileTemplates::BeforeOpen(ICondition* ACondition, ISorting* ASorting) {
  // The inherited step runs first; the file type is then added to whatever sorting it leaves.
  TDataRecords::BeforeOpen(ACondition, ASorting);
  ASorting->Add("TYP", "asc");
}

TNewFileTemplate* TNewFileTemplates::GetByFileTypeLabel(std::string_view ATypeLabel) const {
  for (TNewFileTemplate* found : ToArray<TNewFileTemplate>())
    if (found && found->GetFileTypeLabel() == ATypeLabel) return found;
  return nullptr;
}

TNewFileTemplate* TNewFileTemplates::GetByName(std::string_view AName) const {
  for (TNewFileTemplate* found : ToArray<TNewFileTemplate>())
    if (found && found->GetName() == AName) return found;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The session's list

TNewFileTemplates* TSession::GetNewFileTemplates() {
  if (!fNewFileTemplates) {
    // Checked before the list is made, because its constructor throws when the class is absent;
    // here that case gives null.
    if (!GetDataClasses()->GetByName(kNewFileClassName)) return nullptr;
    RefPtr<TNewFileTemplates> made = ::orv::New<TNewFileTemplates>(this);
    made->Open();
    Cache().Exclude(made->CacheDir());
    // Stored only after opening, so a failed Open leaves the field empty and the next call starts
    // afresh.
    fNewFileTemplates = made;
  }
  return fNewFileTemplates.get();
}

}  // namespace orv
