// The storages of a data class. A class's storage lists are views of the session's
// class-storage list: they hold the session list's records themselves, so a
// change of an assignment shows in both.
#include "client/documents/storage.h"
#include "client/records/data_class.h"
#include "client/session/session.h"

namespace orv {

namespace {

RefPtr<IStorages> AsStorages(TDataClassStorages* AList) {
  return RefPtr<IStorages>(AList ? static_cast<IStorages*>(AList) : nullptr);
}

}  // namespace

// Builds the list of one type on the first call and keeps it in AList, which later calls return as
// it stands. Without a session the result is null and AList stays empty, so the next call tries
// again.
TDataClassStorages* TDataClass::StoragesOfType(RefPtr<TDataClassStorages>& AList,
                                               const char* AType) {
  if (AList) return AList.get();
  TSession* session = ClientSession();
  if (!session) return nullptr;
  TDataClassStorages* assignments = session->GetDataClassStorages();
  RefPtr<TDataClassStorages> list = New<TDataClassStorages>(session, true, this, AType);
  const std::string id = GetID();
  for (std::int32_t i = 0; i < assignments->Count(); ++i) {
    TDataClassStorage* storage = assignments->GetObject(i);
    // An assignment that is inactive at the moment of filling is left out, and the kept list is
    // not filtered again afterwards.
    if (storage->GetDataClassID() == id && storage->GetType() == AType && storage->GetActive())
      list->Append(storage);
  }
  // Filled from the session's list: opening must not read the rows again.
  list->SetOpened(true);
  // Kept only once it is complete: an exception while filling leaves AList empty rather than half
  // filled.
  AList = list;
  return AList.get();
}

RefPtr<IStorages> TDataClass::GetWorkingStorages() {
  return AsStorages(StoragesOfType(fWorkingStorages, "W"));
}

RefPtr<IStorages> TDataClass::GetArchiveStorages() {
  return AsStorages(StoragesOfType(fArchiveStorages, "A"));
}

// The first active working storage in the order of the session's list, or null if there is none.
RefPtr<IStorage> TDataClass::GetPrimaryStorage() {
  TDataClassStorages* working = StoragesOfType(fWorkingStorages, "W");
  return working && working->Count() > 0 ? working->Get(0) : RefPtr<IStorage>();
}

// Working storages are asked first, so a name found in both lists gives the working one.
RefPtr<IStorage> TDataClass::GetStorageByName(std::string_view name) {
  if (TDataClassStorages* working = StoragesOfType(fWorkingStorages, "W"))
    if (RefPtr<IStorage> storage = working->GetByName(name)) return storage;
  if (TDataClassStorages* archive = StoragesOfType(fArchiveStorages, "A"))
    return archive->GetByName(name);
  return {};
}

// The result follows the order of names, and a name that matches nothing is skipped. The list is
// made with type "W" but may hold archive storages too, because GetStorageByName searches both.
RefPtr<IStorages> TDataClass::GetStoragesByNames(const std::vector<std::string>& names) {
  TSession* session = ClientSession();
  if (!session) return {};
  RefPtr<TDataClassStorages> list = New<TDataClassStorages>(session, true, this, "W");
  for (const std::string& name : names)
    if (RefPtr<IStorage> storage = GetStorageByName(name))
      list->Append(static_cast<TDataClassStorage*>(storage.get()));
  list->SetOpened(true);
  return AsStorages(list.get());
}

// The records are shared with the session's list, so the back pointer is cleared only where it
// still points to this class; a storage that names another class keeps its link.
void TDataClass::DetachStorages(TDataClassStorages* AList) {
  if (!AList) return;
  for (std::int32_t i = 0; i < AList->Count(); ++i)
    if (AList->GetObject(i)->DataClass() == this) AList->GetObject(i)->SetDataClass(nullptr);
}

}  // namespace orv
