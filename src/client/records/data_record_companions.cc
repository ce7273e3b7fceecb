// TDataRecord: its notes and its change log, made on first use.
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/log_changes.h"
#include "client/records/remark.h"

namespace orv {

TRemarks* TDataRecord::Remarks() {
  if (!fRemarks && !fDataClass->IsMemoryClass()) fRemarks = New<TRemarks>(fSession, this);
  return fRemarks.get();
}

TLogChanges* TDataRecord::LogChanges() {
  if (!fLogChanges && fDataClass->IsLoggingChanges() && fDataClass->GetLogClass()) {
    RefPtr<TLogChanges> log = New<TLogChanges>(fSession, this);
    log->Open();
    fLogChanges = std::move(log);
  }
  return fLogChanges.get();
}

void TDataRecord::ResetLogChanges() {
  if (!fLogChanges) return;
  fLogChanges->ForgetOwner();
  fLogChanges = nullptr;
}

}  // namespace orv
