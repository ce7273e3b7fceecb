// TDataRecord: replacing a record by another on the server, and finalizing.
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/session/session.h"
#include "rtl/exception.h"
#include "rtl/string_list.h"

namespace orv {

namespace {

TSession& RequireSession(TSession* session) {
  Assert(session != nullptr, "A data record without a session cannot reach the server");
  return *session;
}

}  // namespace

// Only the two IDs go to the server. Neither record is changed locally, and unsaved values of
// AWithRecord are not sent.
void TDataRecord::Replace(TDataRecord* AWithRecord, bool ATakeOverDetails) {
  Assert(AWithRecord != nullptr, "Replace needs the record that takes the place of this one");
  CheckRight("w");
  RequireSession(ClientSession())
      .RecordReplace(Transaction(), fDataClass, GetID(), AWithRecord->GetID(), ATakeOverDetails);
}

// Returns silently where finalizing does not apply, before the right is checked; a missing right
// is therefore reported only for a record that could be finalized.
void TDataRecord::FinalizeRecord() {
  if (fDataClass->IsMemoryClass() || IsFinalized() || IsCheckedOut() || IsNew() ||
      IsNewDeleted())
    return;
  CheckRight("f");
  RequireSession(ClientSession()).RecordFinalize(Transaction(), fDataClass, GetID());
  // Set only after the server call succeeded. The bit is added with OR, so the other bits of the
  // status survive.
  InternalSetValueByIndex(ColumnStatus(),
                          Variant(static_cast<std::int32_t>(RecordStatus() | rsFinalized)), true);
}

bool TDataRecord::CanFinalize() {
  if (IsFinalized() || !CheckRightSilent("f", true)) return false;
  if (fDataClass->IsDocumentClass() && (IsCheckedOut() || IsNew() || IsNewDeleted())) return false;
  return true;
}

}  // namespace orv
