#pragma once
// TDataRecordEventDispatcher: the notifications of data records (server
// add, change and delete, check-out, files, access status) beside those of
// records and lists.
#include <cstdint>

#include "client/records/data_event_dispatcher.h"

namespace orv {

class TDataRecordEventDispatcher : public TRecordEventDispatcher {
 public:
  using TRecordEventDispatcher::TRecordEventDispatcher;

  void DoOnBeforePermanentAdd(TRecord* Sender);
  void DoOnAfterPermanentAdd(TRecord* Sender);
  void DoOnBeforePermanentChange(TRecord* Sender);
  void DoOnAfterPermanentChange(TRecord* Sender);
  void DoOnBeforePermanentDelete(TRecord* Sender);
  void DoOnAfterPermanentDelete(TRecord* Sender);
  // AOperation: 1 check-out, 2 check-in, 4 (before) or 3 (after) undo.
  void DoOnBeforeCheckOut(TRecord* Sender, std::uint16_t AOperation);
  void DoOnAfterCheckOut(TRecord* Sender, std::uint16_t AOperation);
  void DoOnFilesAdd(TRecord* Sender, TRecords* AFiles, TRecord* AFile);
  void DoOnFilesDelete(TRecord* Sender, TRecords* AFiles, TRecord* AFile);
  void DoOnFilesOpen(TRecord* Sender, TRecords* AFiles);
  void DoOnFilesClear(TRecord* Sender, TRecords* AFiles);
  void OnUserAccessChanged(TRecord* Sender, std::uint16_t APrevStatus, std::uint16_t AStatus);
};

}  // namespace orv
