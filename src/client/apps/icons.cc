/*
 * Looks icons up in the one list that the session keeps, and picks from it the icons of data
 * classes, searches and document files. TSession::GetIcons creates and opens the list on first use
 * and yields null while the icon class is not found, so its callers here test for that. The
 * pointers that lookups return are bare, and code that keeps an icon wraps it in a RefPtr<IIcon>.
 * Each GetIcon method remembers its result in fIcon, but only the one of TSearch also remembers
 * that nothing was found.
 */
#include "client/apps/icons.h"

#include "client/documents/files.h"
#include "client/records/data_class.h"
#include "client/records/searches.h"
#include "client/session/session.h"
#include "common/data/sorting.h"
#include "common/variant_utils.h"
#include "client/v8/type_helper.h"
#include "rtl/text.h"

namespace orv {

namespace {
constexpr const char* kIconClassName = "SYS$ICON";
}  // namespace

// ---------------------------------------------------------------------------
// TIcon

TIcon::TIcon(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords)
    : TDataRecord(ASession, ADataClass, ARecords) {}

RefPtr<TRecord> TIcon::CreateRecord() {
  return New<TIcon>(fSession, static_cast<IDataClass*>(DataClass()), Records());
}

std::string TIcon::Name() { return V2Str(GetValueByName("NAME")); }

std::string TIcon::Format() { return V2Str(GetValueByName("EXT")); }

void TIcon::Format(const std::string& AExt) {
  const std::int32_t index = IndexOfField("EXT");
  if (index >= 0) InternalSetValueByIndex(index, AExt, false);
}

Variant TIcon::IconData() { return GetValueByName("DATA"); }

void TIcon::SaveToStream(TStream& AStream) {
  TVarUtils::VariantToStream(IconData(), AStream, false);
}

// ---------------------------------------------------------------------------
// TIcons

TIcons::TIcons(TSessionBase* ASession, IDataClass* AIconClass)
    : TDataRecords(ASession, AIconClass) {}

RefPtr<TRecords> TIcons::CreateRecords() {
  return New<TIcons>(fSession, static_cast<IDataClass*>(DataClass()));
}

RefPtr<TRecord> TIcons::CreateRecord() {
  return New<TIcon>(fSession, static_cast<IDataClass*>(DataClass()), this);
}

// The inherited step runs first, so a NAME order that it or the caller has set, descending for
// example, is kept. The default is added only when NAME is not yet sorted on.
void TIcons::BeforeOpen(ICondition* ACondition, ISorting* ASorting) {
  TDataRecords::BeforeOpen(ACondition, ASorting);
  if (ASorting && !ASorting->Exists("NAME")) ASorting->Add("NAME", "asc");
}

// Walks the list from the start, so of names that differ only in letter case the first in list
// order wins.
TIcon* TIcons::GetByName(std::string_view AName) {
  Open();
  for (TIcon* icon : ToArray<TIcon>())
    if (icon && SameText(icon->Name(), AName)) return icon;
  return nullptr;
}

// The cast gives null both for an unknown ID and for a record that is not a TIcon.
TIcon* TIcons::GetByIconID(std::string_view AID) {
  Open();
  return dynamic_cast<TIcon*>(GetByID(std::string(AID)));
}

// Icons start with index -1, so asking for -1 gives the first icon that has no index assigned.
TIcon* TIcons::GetByIconIndex(std::int32_t AIndex) {
  Open();
  for (TIcon* icon : ToArray<TIcon>())
    if (icon && icon->IconIndex() == AIndex) return icon;
  return nullptr;
}

bool IconFromScriptValue(TSession* ASession, const Variant& AValue, RefPtr<IIcon>& AIcon,
                         std::string& AName) {
  TIcons* icons = ASession ? ASession->GetIcons() : nullptr;
  // An unknown name is still an accepted value: the answer is true, with both AIcon and AName
  // emptied.
  if (AValue.IsString()) {
    TIcon* found = icons ? icons->GetByName(V2Str(AValue)) : nullptr;
    AIcon = RefPtr<IIcon>(static_cast<IIcon*>(found));
    AName = found ? found->Name() : std::string();
    return true;
  }
  // Tested before the general record case because a TIcon is a TDataRecord too; here the given
  // object itself is used, without a search in the list.
  if (auto* icon = TTypeHelper::VariantAsObject<TIcon>(AValue)) {
    AIcon = RefPtr<IIcon>(static_cast<IIcon*>(icon));
    AName = icon->Name();
    return true;
  }
  auto* record = TTypeHelper::VariantAsObject<TDataRecord>(AValue);
  if (!record || !record->DataClass() || record->DataClass()->GetName() != kIconClassName)
    return false;
  // The record may be missing from the session's list. AIcon is then none, but AName still
  // receives the record's own NAME, unlike the text case above.
  TIcon* listed = icons ? icons->GetByIconID(record->GetID()) : nullptr;
  AIcon = RefPtr<IIcon>(static_cast<IIcon*>(listed));
  AName = V2Str(record->GetValueByName("NAME"));
  return true;
}

// ---------------------------------------------------------------------------
// The session's list

TIcons* TSession::GetIcons() {
  // A missing icon class is not remembered, so a later call looks for it again. The list is stored
  // only after Open has succeeded.
  if (!fIcons) {
    TDataClass* iconClass = GetDataClasses()->GetByName(kIconClassName);
    if (!iconClass) return nullptr;
    RefPtr<TIcons> made = ::orv::New<TIcons>(this, static_cast<IDataClass*>(iconClass));
    made->Open();
    fIcons = made;
  }
  return fIcons.get();
}

// Falls back to the icon named "class" when the class's own icon name is unknown. If that is
// missing as well, fIcon stays none and the next call searches again.
RefPtr<IIcon> TDataClass::GetIcon() {
  if (fIcon) return fIcon;
  TSession* session = ClientSession();
  TIcons* icons = session ? session->GetIcons() : nullptr;
  if (!icons) return {};
  TIcon* found = icons->GetByName(GetIconName());
  if (!found) found = icons->GetByName("class");
  fIcon = RefPtr<IIcon>(static_cast<IIcon*>(found));
  return fIcon;
}

RefPtr<IIcon> TSearch::GetIcon() {
  if (fIconLooked) return fIcon;
  // Set before the search, so every outcome is final, including a missing session or list: later
  // calls return fIcon as it is.
  fIconLooked = true;
  const std::string name = GetIconName();
  TSession* session = ClientSession();
  // An empty name skips GetIcons, so a search without an icon name does not cause the list to be
  // loaded.
  TIcons* icons = session && !name.empty() ? session->GetIcons() : nullptr;
  if (!icons) return {};
  fIcon = RefPtr<IIcon>(static_cast<IIcon*>(icons->GetByName(name)));
  return fIcon;
}

RefPtr<IIcon> TDocumentFile::GetIcon() {
  if (fIcon) return fIcon;
  TSession* session = dynamic_cast<TSession*>(Session());
  TIcons* icons = session ? session->GetIcons() : nullptr;
  if (!icons) return {};
  TIcon* found = nullptr;
  if (GetIsFolder()) {
    found = icons->GetByName("folder");
  } else {
    const std::string ext = GetExt();
    // The extension is appended just as GetExt gives it: ".pdf" would ask for "file.pdf". Files
    // without an extension, or with one that has no icon, take "file"; folders have no such second
    // choice.
    if (!ext.empty()) found = icons->GetByName("file" + ext);
    if (!found) found = icons->GetByName("file");
  }
  fIcon = RefPtr<IIcon>(static_cast<IIcon*>(found));
  return fIcon;
}

}  // namespace orv
