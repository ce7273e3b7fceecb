#pragma once
// The client state of a record and of everything saved with it: its
// master-dependent detail lists (their records and deleted lists), level by
// level, and a document's file list (its entries, whose stored state the
// save changes, and its deleted files). A save takes it before the first
// request, when it runs in a transaction of its own or in a transaction
// scope's; when that transaction rolls back, the server holds none of what
// the save sent, so every record and file entry gets back the state it had
// (new stays new, changed flags, old values and deleted details and files
// come back) and saving again sends everything again.
//
// The working copies of deleted files are set aside, not removed, while the
// transaction is open: a rollback puts them back; when the state goes
// without a rollback (the transaction committed), they are removed.
#include <string>
#include <utility>
#include <vector>

#include "client/records/data.h"

namespace orv {

class TDataRecord;
class TDocumentFiles;

class TRecordTreeState {
 public:
  explicit TRecordTreeState(TDataRecord& ARoot);
  ~TRecordTreeState();
  TRecordTreeState(const TRecordTreeState&) = delete;
  TRecordTreeState& operator=(const TRecordTreeState&) = delete;

  void Restore();

  // Moves the working copies of the files the record's document deletes out
  // of the way (the save's request is out); Restore puts them back.
  void SetAsideDeletedCopies(TDataRecord& ARecord);

 private:
  struct RecordEntry {
    RefPtr<TRecord> record;
    TRecordState state;
  };
  struct ListEntry {
    RefPtr<TRecords> list;
    std::vector<RefPtr<TRecord>> deleted;
  };

  void Take(TDataRecord& ARecord);
  void TakeFiles(TDocumentFiles& AFiles);
  void SetAside(TDocumentFiles& AFiles);
  void PutBackCopies() noexcept;

  std::vector<RecordEntry> records_;
  std::vector<ListEntry> lists_;
  // Working copies set aside: where each was, where it is.
  std::vector<std::pair<std::string, std::string>> asideCopies_;
};

}  // namespace orv
