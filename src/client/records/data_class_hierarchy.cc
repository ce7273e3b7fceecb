// TDataClass: the classes around a class (base, root, log class), renaming,
// the package header, localization and storages by name.
#include "client/records/data_class.h"
#include "client/session/session.h"

namespace orv {

RefPtr<IDataClass> TDataClass::GetBaseClass() { return fBaseClass; }

RefPtr<IDataClass> TDataClass::GetRootClass() {
  RefPtr<IDataClass> current(static_cast<IDataClass*>(this));
  while (RefPtr<IDataClass> base = current->GetBaseClass()) current = base;
  return current;
}

RefPtr<IDataClass> TDataClass::GetLogClass() { return fLogClass; }

std::string TDataClass::EffectiveEditorApp() {
  RefPtr<IDataClass> base = GetBaseClass();
  if (GetName() != "SYS$APP" && base) return base->EffectiveEditorApp();
  return EditorApp();
}

std::string TDataClass::EffectiveSearchApp() {
  RefPtr<IDataClass> base = GetBaseClass();
  if (GetName() != "SYS$APP" && base) return base->EffectiveSearchApp();
  return SearchApp();
}

RefPtr<IStorage> TDataClass::GetStorageByName(std::string_view name) {
  if (RefPtr<IStorages> working = GetWorkingStorages())
    if (RefPtr<IStorage> storage = working->GetByName(name)) return storage;
  if (RefPtr<IStorages> archive = GetArchiveStorages()) return archive->GetByName(name);
  return {};
}

RefPtr<IStorages> TDataClass::GetStoragesByNames(const std::vector<std::string>& names) {
  (void)names;
  return {};
}

TObjectLocalization* TDataClass::Localization() { return nullptr; }

void TDataClass::SetName(const std::string& AValue) { SetColumn(&TDataClass::fidx_Name, AValue); }

void TDataClass::SetLabel(const std::string& AValue) { SetColumn(&TDataClass::fidx_Label, AValue); }

std::unique_ptr<TDataClassPersistence> TDataClass::ExportMetadata() {
  return std::make_unique<TDataClassPersistence>();
}

void TDataClass::ImportMetadata(const TDataClassPersistence& APersistence) { (void)APersistence; }

}  // namespace orv
