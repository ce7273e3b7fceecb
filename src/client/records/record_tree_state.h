#pragma once
// The client state of a record and of everything saved with it: its
// master-dependent detail lists (their records and deleted lists), level by
// level. A save that runs in a transaction of its own takes it before the
// first request; when the transaction rolls back, the server holds none of
// what the save sent, so every record gets back the state it had (new stays
// new, changed flags, old values and deleted details come back) and saving
// again sends everything again.
#include <vector>

#include "client/records/data.h"

namespace orv {

class TDataRecord;
class TDataRecords;

class TRecordTreeState {
 public:
  explicit TRecordTreeState(TDataRecord& ARoot);

  void Restore();

 private:
  struct RecordEntry {
    RefPtr<TRecord> record;
    TRecordState state;
  };
  struct ListEntry {
    RefPtr<TDataRecords> list;
    std::vector<RefPtr<TRecord>> deleted;
  };

  void Take(TDataRecord& ARecord);

  std::vector<RecordEntry> records_;
  std::vector<ListEntry> lists_;
};

}  // namespace orv
