#include "client/session/session.h"

#include "client/records/data_class.h"
#include "common/cache.h"
#include "common/exceptions.h"

namespace orv {

TSession::TSession(RefPtr<ISession> op) : fOp(std::move(op)) {}

TSession::~TSession() = default;

ISession* TSession::op() const {
  if (!fOp) throw EClientError("The session has no server session");
  return fOp.get();
}

std::string TSession::LoggedUserID() const {
  return fLoggedUser ? fLoggedUser->GetID() : std::string();
}

bool TSession::IsLoggedUserAdministrator() const {
  return fLoggedUser && fLoggedUser->IsAdministrator();
}

bool TSession::HasSwitch(std::string_view name) const {
  return fSwitches.find(std::string(name)) != fSwitches.end();
}

std::string TSession::Switch(std::string_view name) const {
  const auto it = fSwitches.find(std::string(name));
  return it == fSwitches.end() ? std::string() : it->second;
}

void TSession::SetSwitch(std::string name, std::string value) {
  fSwitches[std::move(name)] = std::move(value);
}

IDataArray TSession::RecordsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                 IStorage* AStorage, bool ASearchArchive, ICondition* ACondition,
                                 ISorting* ASorting, std::int32_t AMaxRecordCount,
                                 bool ACheckSecurity) {
  RefPtr<ISession> session(op());
  return session->RecordsRead(ATransaction, ADataClass, AStorage, ASearchArchive, ACondition,
                              ASorting, AMaxRecordCount, ACheckSecurity);
}

RefPtr<IData> TSession::RecordRead(ITransaction* ATransaction, IStorage* AStorage,
                                   const std::string& AID) {
  RefPtr<ISession> session(op());
  return session->RecordRead(ATransaction, AStorage, AID);
}

RefPtr<IData> TSession::RecordRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                   IStorage* AStorage, const std::string& AID) {
  RefPtr<ISession> session(op());
  return session->RecordRead(ATransaction, ADataClass, AStorage, AID);
}

RefPtr<IData> TSession::RecordRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                   bool ASearchArchive, const std::string& AID) {
  RefPtr<ISession> session(op());
  return session->RecordRead(ATransaction, ADataClass, ASearchArchive, AID);
}

RefPtr<ITransaction> TSession::AcquireTransaction() {
  RefPtr<ISession> session(op());
  return session->AcquireTransaction();
}

TDataClass* TSession::GetChickenEggDataClass() {
  if (!fChickenEggDataClass) fChickenEggDataClass = TDataClass::CreateChickenEggDataClass(this);
  return fChickenEggDataClass.get();
}

TDataClasses* TSession::GetDataClasses() {
  if (!fDataClasses) {
    fDataClasses = ::orv::New<TDataClasses>(this, true, true);
    try {
      fDataClasses->Open();
    } catch (...) {
      fDataClasses.reset();
      throw;
    }
    Cache().Exclude(fDataClasses->CacheDir());
  }
  return fDataClasses.get();
}

IDataClass* TSession::GetAppDataClass() {
  if (!fAppDataClass)
    fAppDataClass =
        RefPtr<IDataClass>(static_cast<IDataClass*>(GetDataClasses()->GetByName("SYS$APP")));
  return fAppDataClass.get();
}

}  // namespace orv
