#pragma once
// TRemarks and TRemark: the notes users attach to a data record.
//
// Notes share one field layout ("$REMARK", read once from the install
// folder's "remarks.fields"). A note list reads its notes through the
// session's note read; a new note is sent with its first save and removed on
// the server by its record and date. Notes have no edit request: a stored
// note whose text or date changed cannot be saved.
#include <string>

#include "client/records/data.h"
#include "rtl/date_time.h"

namespace orv {

class TDataRecord;
class TGrantee;
class TRemarks;
class TSession;

class TRemark : public TRecord {
 public:
  TRemark(TSessionBase* ASession, TClassFields* AFields, TRecords* ARecords);

  // --- TRecord
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "REMARK"; }
  std::string KeyField() const override { return "ID"; }
  std::string CacheDir() override;
  // A new note is added on the server (a note of a record not stored yet
  // raises); a stored note whose NOTE or DAT changed raises (nothing is sent).
  void BeforeSave(bool& allow) override;
  // Only the author deletes a note; a stored note is removed on the server.
  void BeforeDelete(bool& allow, bool& keepInDeletedList) override;

  // --- The note
  TDataRecord* DataRecord() const { return fDataRecord; }
  void SetDataRecord(TDataRecord* ARecord) { fDataRecord = ARecord; }
  // The session's user whose ID is CUSR, looked up on first use; none when
  // there is no such user.
  TGrantee* Creator();
  void SetCreator(TGrantee* ACreator);
  // NOTE as text (its bytes are UTF-8); writing stores the UTF-8 bytes.
  std::string RemarkAsText() const;
  void SetRemarkAsText(const std::string& AText);
  TDateTime RemarkDate() const;
  std::string CreatorID() const;

 private:
  TSession* ClientSession() const;

  TDataRecord* fDataRecord = nullptr;  // not owned
  RefPtr<TGrantee> fCreator;
};

class TRemarks : public TRecords {
 public:
  // An empty, unopened list of the record's notes (over the shared layout).
  TRemarks(TSessionBase* ASession, TDataRecord* ARecord);

  // --- TRecords
  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "REMARK"; }
  std::string KeyField() const override { return "ID"; }
  std::string CacheDir() override;
  // Reads the record's notes once; nothing without a record, none for a
  // record not stored (new).
  void Open() override;
  // A new note: ID, DAT (now, UTC, to the millisecond, and later than every
  // other note of the list), CUSR (the logged-in user), empty NOTE.
  void AfterAdd(TRecord* ARecord) override;
  void Assign(TRecords& Source) override;

  TRemark* Add() override;
  TRemark* Get(std::int32_t index) const { return TRecords::Get<TRemark>(index); }
  TDataRecord* DataRecord() const { return fDataRecord; }
  // The record is going: the list and its notes keep working without it.
  void ForgetRecord();

  // The shared "$REMARK" layout, built once (thread-safe).
  static RefPtr<TClassFields> SharedFields();

 private:
  TDataRecord* fDataRecord;  // not owned
};

}  // namespace orv
