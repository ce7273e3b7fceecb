#pragma once
// TRecordEventDispatcher: the notifications of records and record lists.
// Every operation delivers by the shared rule of TEventDispatcher, except
// where its comment says otherwise.
#include <cstdint>
#include <string>

#include "client/records/event_dispatcher.h"

namespace orv {

class TRecordEventDispatcher : public TEventDispatcher {
 public:
  using TEventDispatcher::TEventDispatcher;

  void DoBeforeEdit(TRecord* Sender);
  void DoAfterEdit(TRecord* Sender);
  void DoOnBeforeSave(TRecord* Sender);
  void DoOnAfterSave(TRecord* Sender);
  void DoBeforeCancel(TRecord* Sender);
  void DoAfterCancel(TRecord* Sender);
  void DoBeforeDelete(TRecord* Sender);
  void DoAfterDelete(TRecord* Sender);
  void DoBeforeChange(TRecord* Sender, std::int32_t AFieldIdx, const std::string& AFieldName);
  void DoAfterChange(TRecord* Sender, std::int32_t AFieldIdx, const std::string& AFieldName);
  // To every subscriber, whatever Enabled and the locks say.
  void DoUpdateStatusChanged(TRecord* Sender, std::int32_t APrevStatus, std::int32_t AStatus);
  void DoCalcFields(TRecord* Sender);

  void DoBeforeInsert(TRecords* Sender);
  void DoAfterInsert(TRecords* Sender, TRecord* NewRecord);
  void DoOpen(TRecords* Sender);
  // With AForceEvent to every subscriber, whatever Enabled and the locks say.
  void DoClear(TRecords* Sender, bool AForceEvent);
  void DoClose(TRecords* Sender, bool AForceEvent);
  void DoBeforeSort(TRecords* Sender);
  void DoAfterSort(TRecords* Sender);

  // From the last subscriber to the first.
  void DoDestroy(TRecord* Sender);
  void DoDestroy(TRecords* Sender);
};

}  // namespace orv
