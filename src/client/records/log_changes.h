#pragma once
// TLogChanges and TLogChange: the change-log entries of a data record, read
// back from its class's log class.
//
// An entry is a record of the log class (USR, DAT, LABEL, ACTION, RCLS, RID,
// RATTRS, MID). A record's list holds the entries whose RID is the record's
// ID; an entry's detail list those whose MID is the entry's ID. Both read at
// most 15 entries, newest first.
#include <string>

#include "client/records/data_record.h"
#include "common/data/attributes.h"

namespace orv {

class TLogChanges;
class TUser;

class TLogChange : public TDataRecord {
 public:
  TLogChange(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);
  ~TLogChange() override;

  RefPtr<TRecord> CreateRecord() override;

  // The session's user whose NAME is USR; none when there is no such user.
  TUser* ChangedBy();
  TDateTime ChangeTime() const;
  std::string Label() const { return Text("LABEL"); }
  std::string ChangeAction() const { return Text("ACTION"); }
  std::string DataDataClass() const { return Text("RCLS"); }
  std::string DataID() const { return Text("RID"); }
  std::string MasterID() const { return Text("MID"); }
  // RATTRS parsed as a plain attribute list on first use, then kept.
  TLogAttributes* ChangedAttributes();
  // The entries whose MID is this entry's ID, read on first use, then kept.
  TLogChanges* DetailChanges();

 private:
  std::string Text(const char* AName) const;

  RefPtr<TLogAttributes> fAttributes;
  RefPtr<TLogChanges> fDetailChanges;
};

class TLogChanges : public TDataRecords {
 public:
  // The entries of a record, of its class's log class (which must exist).
  TLogChanges(TSessionBase* ASession, TDataRecord* ARecord);
  // The detail entries of an entry, of the entry's class.
  TLogChanges(TSessionBase* ASession, TLogChange* ALogChange);
  // A list of a log class that filters nothing (a plain list of the class).
  TLogChanges(TSessionBase* ASession, IDataClass* ADataClass, bool ASearchArchive = false);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  // Filters by RID (a record's list) or MID (a detail list) and sorts by
  // DAT, newest first.
  void BeforeOpen(ICondition* ACondition, ISorting* ASorting) override;

  TLogChange* Get(std::int32_t index) const { return TRecords::Get<TLogChange>(index); }
  TDataRecord* Record() const { return fRecord; }
  TLogChange* LogChange() const { return fLogChange; }
  // The record or entry is going: the list keeps working without it.
  void ForgetOwner() { fRecord = nullptr, fLogChange = nullptr; }

  static constexpr std::int32_t kMaxEntries = 15;

 private:
  TDataRecord* fRecord = nullptr;     // not owned
  TLogChange* fLogChange = nullptr;   // not owned
};

}  // namespace orv
