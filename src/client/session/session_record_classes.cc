// TSession: the native classes of the records and lists of data classes
// whose records are more than data records. An application ("SYS$APP") is
// read, listed and queried like any record, but must arrive as a
// TApplication so that it can be launched; so every generic record or list
// the session makes goes through here.
#include "client/apps/application.h"
#include "client/session/session.h"

namespace orv {

namespace {

bool IsApplicationClass(IDataClass* ADataClass) {
  return ADataClass != nullptr && ADataClass->GetName() == "SYS$APP";
}

}  // namespace

RefPtr<TDataRecord> TSession::NewRecordOfClass(IDataClass* ADataClass, TRecords* ARecords) {
  if (IsApplicationClass(ADataClass)) return ::orv::New<TApplication>(this, ADataClass, ARecords);
  return ::orv::New<TDataRecord>(this, ADataClass, ARecords);
}

RefPtr<TDataRecords> TSession::NewRecordsOfClass(IDataClass* ADataClass, bool ASearchArchive) {
  if (IsApplicationClass(ADataClass))
    return ::orv::New<TApplications>(this, ADataClass, ASearchArchive);
  return ::orv::New<TDataRecords>(this, ADataClass, ASearchArchive);
}

}  // namespace orv
