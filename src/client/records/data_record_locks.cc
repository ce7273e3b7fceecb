// TDataRecord: exclusive locks on the server. One request covers the record
// (with its master chain when locking, and on request its master-dependent
// details); a refusal names the first refused record, its class, the holder
// and, for a lock held elsewhere, since when.
#include <vector>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/grantees.h"
#include "client/records/relations.h"
#include "client/session/session.h"
#include "common/exceptions.h"
#include "common/lock_infos.h"
#include "rtl/date_time.h"

namespace orv {

namespace {

constexpr std::string_view kForceUnlockHint =
    "Use 'System Management\xE2\x86\x92Locked Records' app to force unlock, or contact your "
    "administrator!";

// One lock or unlock request: the entries and the records they stand for.
class TLockRequest {
 public:
  TLockRequest(TDataRecord& AOwner, bool ALock) : owner_(AOwner), lock_(ALock) {}

  // Adds the record when it takes part; a finalized one stops everything.
  void Collect(TDataRecord& ARecord) {
    if (ARecord.IsFinalized())
      throw EClientError(owner_.ClassName(), "InternalProtect", -1, TErrorSeverity::esWarning,
                         "Record '%s' (%s) is finalized and cannot be locked.",
                         {ARecord.Caption(), ARecord.DataClass()->GetLabel()});
    if (!lock_ && ARecord.IsModified()) return;  // a modified record stays locked
    if (lock_ && ARecord.IsExclusivelyLocked()) return;
    if (ARecord.IsNew() || ARecord.IsNewDeleted() || ARecord.DataClass()->IsMemoryClass()) return;
    IRecordLockInfo* entry = infos_->Add();
    entry->SetCls(owner_.DataClass()->GetName());
    entry->SetID(ARecord.GetID());
    entry->SetUser(UserName());
    records_.emplace_back(&ARecord);
  }

  // The record's master-dependent details that exist already, each before
  // its own details.
  void CollectDetails(TDataRecord& ARecord) {
    if (!ARecord.DetailRelationsCreated()) return;
    TDataRecordDetailRelations* relations = ARecord.DetailRelations();
    for (std::int32_t i = 0; i < relations->Count(); ++i) {
      TDataRecordDetailRelation* relation = relations->Get(i);
      if (!relation->IsMasterDependent() || !relation->RecordsCreated()) continue;
      TDataRecords* details = relation->TDataRecordRelation::Records();
      for (std::int32_t j = 0; j < details->Count(); ++j) {
        TDataRecord* detail = details->Get(j);
        Collect(*detail);
        CollectDetails(*detail);
      }
    }
  }

  bool Send(TSession& ASession) {
    const bool granted = lock_ ? ASession.RecordsLock(infos_.get())
                               : ASession.RecordsUnlock(false, infos_.get());
    if (granted) {
      for (const RefPtr<TDataRecord>& record : records_) record->SetExclusivelyLocked(lock_);
      return true;
    }
    for (std::int32_t i = 0; i < infos_->Count(); ++i) RaiseRefusal(ASession, *infos_->Get(i));
    return false;
  }

 private:
  std::string UserName() const {
    TSession* session = owner_.ClientSession();
    IUser* user = session ? session->GetLoggedUser() : nullptr;
    return user ? user->GetName() : std::string();
  }

  TDataRecord* CollectedByID(const std::string& AID) const {
    for (const RefPtr<TDataRecord>& record : records_)
      if (record->GetID() == AID) return record.get();
    return nullptr;
  }

  // "name (label)" of the session's user with that ID, else the text itself.
  static std::string UserLabel(TSession& ASession, const std::string& AUser) {
    if (TUsers* users = ASession.GetUsers())
      if (TGrantee* user = users->GetByID(AUser))
        return user->GetName() + " (" + user->GetLabel() + ")";
    return AUser;
  }

  void RaiseRefusal(TSession& ASession, IRecordLockInfo& AEntry) const {
    const std::string status = AEntry.GetStatus();
    std::string text;
    if (status == "locked")
      text = AEntry.GetUser() == UserName()
                 ? "Record '%s' (%s) is locked by %s on %s in another session!\n" +
                       std::string(kForceUnlockHint)
                 : "Record '%s' (%s) is locked by %s on %s\n" + std::string(kForceUnlockHint);
    else if (status == "modified")
      text = "Record '%s' (%s) is changed by %s.\nPlease, refresh the record query.";
    else if (status == "checked-out")
      text = "Record '%s' (%s) is checked out by %s and cannot be locked.";
    else if (status == "finalized")
      text = "Record '%s' (%s) is finalized and cannot be locked.";
    else
      return;
    const TDataRecord* record = CollectedByID(AEntry.GetID());
    const std::string caption = record ? record->Caption() : AEntry.GetID();
    const std::string label = record ? record->DataClass()->GetLabel() : AEntry.GetCls();
    const std::string holder = UserLabel(ASession, AEntry.GetUser());
    const std::string since = DateTimeToStr(UTCToLocal(AEntry.GetLockDate()));
    throw EExclusivelyLockError(owner_.ClassName(), "ExclusivelyLock", -1,
                                TErrorSeverity::esWarning, text,
                                {caption, label, holder, since});
  }

  TDataRecord& owner_;
  bool lock_;
  RefPtr<TRecordLockInfos> infos_ = New<TRecordLockInfos>();
  std::vector<RefPtr<TDataRecord>> records_;
};

}  // namespace

bool TDataRecord::ExclusiveLock(bool ALockDetails) {
  TSession* session = ClientSession();
  Assert(session != nullptr, "A data record without a session cannot be locked");
  TLockRequest request(*this, true);
  request.Collect(*this);
  // The masters a detail is saved with are locked with it.
  for (TDataRecord* record = this; record->IsMasterDependent();) {
    record = record->MasterRecord();
    if (!record) break;
    request.Collect(*record);
  }
  if (ALockDetails) request.CollectDetails(*this);
  return request.Send(*session);
}

void TDataRecord::ExclusiveUnlock() {
  TSession* session = ClientSession();
  Assert(session != nullptr, "A data record without a session cannot be unlocked");
  TLockRequest request(*this, false);
  request.Collect(*this);
  request.CollectDetails(*this);
  request.Send(*session);
}

}  // namespace orv
