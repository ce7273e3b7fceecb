// TDataClass: the server add, edit and delete of a class record. They carry
// the class's definition, attribute layout and script besides the record's
// values and files; afterwards the class joins or leaves the session's and
// the user's class lists, and its script module is unloaded so that the next
// import sees the saved class.
#include <memory>

#include "client/records/class_dependencies.h"
#include "client/records/data_class.h"
#include "client/records/data_record_save.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "common/data/class_definition.h"
#include "common/log.h"

namespace orv {
namespace {

// The grantee whose class list the session keeps for its logged-in user;
// null without one.
TGrantee* LoggedGrantee(TSession* session) {
  return session ? dynamic_cast<TGrantee*>(session->GetLoggedUser()) : nullptr;
}

// Appended attached unless the list holds the class (by ID) already.
void JoinList(TDataClasses* list, TDataClass* dataClass) {
  if (list && list->GetByID(dataClass->GetID()) == nullptr)
    list->Append(dataClass, false, false, true);
}

void LeaveList(TDataClasses* list, const std::string& id) {
  if (list == nullptr) return;
  const std::int32_t index =
      list->IndexOf<TDataClass>([&](TDataClass* each) { return each->GetID() == id; });
  list->Remove(index);
}

}  // namespace

std::unique_ptr<TDataRecordWrite> TDataClass::NewClassWrite(TDataRecordWriteKind AKind,
                                                            RefPtr<TParameters> AParams,
                                                            RefPtr<TLogAttributes> AChangeLog) {
  const std::int32_t flagsColumn = ClassColumn(&TDataClass::fidx_Flags);
  if (HasFlag(dcfCustomClass) && flagsColumn >= 0) {
    const std::int32_t flags = GetFlags() & ~(dcfHasSecurity | dcfMonitorUserAccess);
    InternalSetValueByIndex(flagsColumn, Variant(flags), true);
    // The parameters were taken before: the request carries the masked flags.
    if (AParams) AParams->Add(NameOfField(flagsColumn), Variant(flags));
  }
  SaveClassMeta();

  auto write = NewServerWrite(AKind);
  write->Params = std::move(AParams);
  write->ChangeLog = std::move(AChangeLog);
  PrepareFilesUpload(*write);
  // What the request sends is copied here: the send may run on a worker.
  auto definition = std::make_shared<TClassDefinition>();
  definition->Assign(*GetDefinition());
  const std::string layout = GetAttributesLayoutCode();
  const std::string script = GetScript();
  if (AKind == TDataRecordWriteKind::Add) {
    write->Request = [definition, layout, script](const TDataRecordWrite& w) {
      w.Session->DataClassAdd(w.Transaction.get(), w.ID, w.Params.get(), *definition, layout,
                              script, w.Files ? w.Files->FileTransfer() : nullptr,
                              w.ChangeLog.get());
    };
  } else {
    write->VersionID = VersionID();
    write->Request = [definition, layout, script](const TDataRecordWrite& w) {
      w.Session->DataClassEdit(w.Transaction.get(), w.ID, w.VersionID, w.Params.get(), *definition,
                               layout, script, w.Files ? w.Files->FileTransfer() : nullptr,
                               w.UnlockRecord, w.ChangeLog.get());
    };
  }
  return write;
}

std::unique_ptr<TDataRecordWrite> TDataClass::ServerRecordAdd(RefPtr<TParameters> AParams,
                                                              RefPtr<TLogAttributes> AChangeLog) {
  return NewClassWrite(TDataRecordWriteKind::Add, std::move(AParams), std::move(AChangeLog));
}

std::unique_ptr<TDataRecordWrite> TDataClass::ServerRecordEdit(RefPtr<TParameters> AParams,
                                                               bool AUnlockRecord, bool ACheckIn,
                                                               RefPtr<TLogAttributes> AChangeLog) {
  // A class record is never checked in by its edit.
  (void)ACheckIn;
  auto write =
      NewClassWrite(TDataRecordWriteKind::Edit, std::move(AParams), std::move(AChangeLog));
  write->UnlockRecord = AUnlockRecord;
  return write;
}

std::unique_ptr<TDataRecordWrite> TDataClass::ServerRecordDelete(
    RefPtr<TLogAttributes> AChangeLog) {
  auto write = NewServerWrite(TDataRecordWriteKind::Delete);
  write->ChangeLog = std::move(AChangeLog);
  write->Request = [name = GetName()](const TDataRecordWrite& w) {
    w.Session->DataClassDelete(w.Transaction.get(), w.ID, name, w.ChangeLog.get());
  };
  return write;
}

void TDataClass::AfterServerRequest(const TDataRecordWrite& AWrite) {
  switch (AWrite.Kind) {
    case TDataRecordWriteKind::Add:
      if (fDefinition) fDefinition->SetIsModified(false);
      JoinClassLists();
      break;
    case TDataRecordWriteKind::Edit:
      if (fDefinition) fDefinition->SetIsModified(false);
      // The edit may have changed what the class depends on.
      if (fIDependOnClasses) {
        fIDependOnClasses->Close();
        fIDependOnClasses->Open();
      }
      RefreshVersions(true);
      UnloadClass(true);
      break;
    case TDataRecordWriteKind::Delete:
      LeaveClassLists();
      UnloadClass(false);
      // A document class's folder goes with the record's delete.
      if (!fDataClass->IsDocumentClass()) DeleteCacheDir();
      break;
  }
}

void TDataClass::JoinClassLists() {
  TSession* session = ClientSession();
  if (session == nullptr) return;
  const RefPtr<TDataClass> hold(this);
  JoinList(session->GetDataClasses(), this);
  if (TGrantee* user = LoggedGrantee(session)) JoinList(user->GetDataClasses(), this);
}

void TDataClass::LeaveClassLists() {
  TSession* session = ClientSession();
  if (session == nullptr) return;
  const RefPtr<TDataClass> hold(this);
  LeaveList(session->GetDataClasses(), GetID());
  if (TGrantee* user = LoggedGrantee(session)) LeaveList(user->GetDataClasses(), GetID());
}

}  // namespace orv
