// TDataRecord: the logged-in user's access to the records of classes that
// monitor it (ACSDAT, ACSSTAT): the status computed from the access and
// modification dates, and marking a record read or unread.
#include <optional>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/data_record_event_dispatcher.h"
#include "client/session/session.h"
#include "common/data/class_definition.h"
#include "common/variant_utils.h"
#include "rtl/exception.h"

namespace orv {

namespace {

constexpr std::uint16_t kNotRead = 0;
constexpr std::uint16_t kRead = 1;
// The user has read the record, but it was modified after that.
constexpr std::uint16_t kReadBeforeChange = 2;

// The date a value holds; none for no value or one that is no date.
std::optional<double> DateOf(const Variant& value) {
  if (VarIsNullOrEmptyOrClear(value)) return std::nullopt;
  try {
    // A value that cannot be converted throws here; the handler turns that into "no date", so a
    // bad value does not break the calculation of fields.
    return V2DateTime(value).fValue;
  } catch (const Exception&) {
    return std::nullopt;
  }
}

}  // namespace

// The status is computed only if the class monitors access, the options do not turn it off, and
// the record really has the status column.
bool TDataRecord::ComputesAccessStatus() const {
  return fDataClass->IsMonitoredUserAccess() &&
         !(fOptions && fOptions->DisableMonitoredUserAccess) && fDataClass->fidx_AccessStatus > 0 &&
         fDataClass->fidx_AccessStatus < FieldCount();
}

// A record without the status column counts as read, which makes MarkAsRead return without a
// server call.
std::uint16_t TDataRecord::AccessStatus() const {
  const std::int32_t index = fDataClass->fidx_AccessStatus;
  if (index < 0 || index >= FieldCount()) return kRead;
  return static_cast<std::uint16_t>(V2Int(fValues[index], kNotRead));
}

void TDataRecord::CalcFields() {
  TRecord::CalcFields();
  if (ComputesAccessStatus()) CalcAccessStatus();
}

// With a period of 30, a record modified 40 days ago is read even if it was never opened. Modified
// 5 days ago, it is kNotRead without an access date, kReadBeforeChange if accessed 10 days ago and
// kRead if accessed 3 days ago. With an access date but no modification date the stored status
// stays as it is.
void TDataRecord::CalcAccessStatus() {
  std::optional<std::uint16_t> status;
  if (IsNew() || IsNewDeleted()) {
    status = kRead;
  } else {
    const std::optional<double> modified = DateOf(GetValueByIndex(ColumnModificationDate()));
    const std::int32_t period = fDataClass->GetDefinition()->GetAccessMonitoringPeriod();
    const std::int32_t accessColumn = fDataClass->fidx_AccessDate;
    const std::optional<double> accessed =
        accessColumn >= 0 && accessColumn < FieldCount() ? DateOf(fValues[accessColumn])
                                                         : std::nullopt;
    // Dates count in days, so the period is subtracted directly. This test comes first because it
    // must win over a missing access date.
    if (period > 0 && modified && *modified < NowUTC().fValue - period)
      status = kRead;
    else if (!accessed)
      status = kNotRead;
    else if (modified)
      status = *accessed >= *modified ? kRead : kReadBeforeChange;
  }
  if (status)
    InternalSetValueByIndex(fDataClass->fidx_AccessStatus,
                            Variant(static_cast<std::int32_t>(*status)), true);
}

bool TDataRecord::TracksAccessOnServer() const {
  return !IsNew() && !IsNewDeleted() && fDataClass->IsMonitoredUserAccess() &&
         !fDataClass->IsMemoryClass();
}

// The status depends on the access date, so it is computed again right after the date is set.
void TDataRecord::SetAccessDate(TDateTime AAccessDate) {
  const std::int32_t index = fDataClass->fidx_AccessDate;
  if (index >= 0 && index < FieldCount()) InternalSetValueByIndex(index, Variant(AAccessDate), true);
  if (ComputesAccessStatus()) CalcAccessStatus();
}

void TDataRecord::MarkAsRead() {
  if (ReadOnly() || !TracksAccessOnServer() || AccessStatus() == kRead) return;
  TSession* session = ClientSession();
  Assert(session != nullptr, "A data record without a session cannot reach the server");
  const TDateTime now = NowUTC();
  // The server is told first: if the call throws, the local access date and status remain
  // unchanged.
  session->RecordMarkAsRead(Transaction(), fDataClass, GetID(), now);
  // Must be taken before SetAccessDate, which overwrites the status.
  const std::uint16_t previous = AccessStatus();
  SetAccessDate(now);
  const std::uint16_t current = AccessStatus();
  // The record's own subscribers only: a list does not hear of it.
  if (auto* dispatcher = dynamic_cast<TDataRecordEventDispatcher*>(fEventDispatcher.get()))
    dispatcher->OnUserAccessChanged(this, previous, current);
}

// There is no server call for "unread"; an access date one day before the modification is sent
// instead. Modified at 45000.5 gives 44999.5, which the date comparison in CalcAccessStatus rates
// as kReadBeforeChange, not kNotRead. Without a modification date there is nothing to count back
// from, so nothing happens.
void TDataRecord::MarkAsUnRead() {
  if (!TracksAccessOnServer() || AccessStatus() != kRead) return;
  const std::optional<double> modified = DateOf(GetValueByIndex(ColumnModificationDate()));
  if (!modified) return;
  TSession* session = ClientSession();
  Assert(session != nullptr, "A data record without a session cannot reach the server");
  const TDateTime before(*modified - 1);
  session->RecordMarkAsRead(Transaction(), fDataClass, GetID(), before);
  SetAccessDate(before);
}

}  // namespace orv
