// TSession: the native classes of the records and lists of data classes
// whose records are more than data records. An application ("SYS$APP") must
// arrive as a TApplication so that it can be launched, a grantee as a
// TGrantee, a class record ("SYS$CLASS") as a TDataClass and a change-log
// entry ("LOG$...") as a TLogChange, because their
// script classes are bound to those native types; so every generic record
// or list the session makes goes through here.
#include "client/apps/application.h"
#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/records/log_changes.h"
#include "client/session/session.h"

namespace orv {

namespace {

enum class TRecordKind { Data, Application, Grantee, DataClass, ChangeLog };

TRecordKind KindOfClass(IDataClass* ADataClass) {
  if (ADataClass == nullptr) return TRecordKind::Data;
  const std::string name = ADataClass->GetName();
  if (name == "SYS$APP") return TRecordKind::Application;
  if (name == "SYS$GRANTEE" || name == "SYS$DSGRANTEE") return TRecordKind::Grantee;
  if (name == "SYS$CLASS") return TRecordKind::DataClass;
  if (name.starts_with("LOG$")) return TRecordKind::ChangeLog;
  return TRecordKind::Data;
}

}  // namespace

RefPtr<TDataRecord> TSession::NewRecordOfClass(IDataClass* ADataClass, TRecords* ARecords) {
  switch (KindOfClass(ADataClass)) {
    case TRecordKind::Application:
      return ::orv::New<TApplication>(this, ADataClass, ARecords);
    case TRecordKind::Grantee:
      return ::orv::New<TGrantee>(this, ADataClass, ARecords);
    case TRecordKind::DataClass:
      return ::orv::New<TDataClass>(this, ADataClass, ARecords);
    case TRecordKind::ChangeLog:
      return ::orv::New<TLogChange>(this, ADataClass, ARecords);
    case TRecordKind::Data:
      break;
  }
  return ::orv::New<TDataRecord>(this, ADataClass, ARecords);
}

RefPtr<TDataRecords> TSession::NewRecordsOfClass(IDataClass* ADataClass, bool ASearchArchive) {
  switch (KindOfClass(ADataClass)) {
    case TRecordKind::Application:
      return ::orv::New<TApplications>(this, ADataClass, ASearchArchive);
    case TRecordKind::Grantee:
      return ::orv::New<TGrantees>(this, ADataClass, ASearchArchive);
    case TRecordKind::DataClass:
      // A list of class records shares the session list's class objects.
      return ::orv::New<TDataClasses>(this, false, false);
    case TRecordKind::ChangeLog:
      return ::orv::New<TLogChanges>(this, ADataClass, ASearchArchive);
    case TRecordKind::Data:
      break;
  }
  return ::orv::New<TDataRecords>(this, ADataClass, ASearchArchive);
}

}  // namespace orv
