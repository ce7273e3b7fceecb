/*
 * Turns each event of a record or record list into a call on the listener interface for that
 * event. A method wraps its arguments in a small callback and hands it to a delivery routine of
 * the base class, and the choice of routine decides who hears it: Deliver follows the shared rule,
 * DeliverToAll passes over locks, and DeliverBackwards reverses the order. The methods keep no
 * state of their own, so the order of before and after events is up to the caller.
 */
#include "client/records/data_event_dispatcher.h"

namespace orv {

// The callback captures Sender by reference, so it is valid only while Deliver runs and must not
// be stored for a later delivery. The same holds for the other methods here.
void TRecordEventDispatcher::DoBeforeEdit(TRecord* Sender) {
  Deliver<IOnBeforeEdit>([&](IOnBeforeEdit& s) { s.OnBeforeEdit(Sender); });
}

void TRecordEventDispatcher::DoAfterEdit(TRecord* Sender) {
  Deliver<IOnAfterEdit>([&](IOnAfterEdit& s) { s.OnAfterEdit(Sender); });
}

void TRecordEventDispatcher::DoOnBeforeSave(TRecord* Sender) {
  Deliver<IOnBeforeSave>([&](IOnBeforeSave& s) { s.OnBeforeSave(Sender); });
}

void TRecordEventDispatcher::DoOnAfterSave(TRecord* Sender) {
  Deliver<IOnAfterSave>([&](IOnAfterSave& s) { s.OnAfterSave(Sender); });
}

void TRecordEventDispatcher::DoBeforeCancel(TRecord* Sender) {
  Deliver<IOnBeforeCancel>([&](IOnBeforeCancel& s) { s.OnBeforeCancel(Sender); });
}

void TRecordEventDispatcher::DoAfterCancel(TRecord* Sender) {
  Deliver<IOnAfterCancel>([&](IOnAfterCancel& s) { s.OnAfterCancel(Sender); });
}

void TRecordEventDispatcher::DoBeforeDelete(TRecord* Sender) {
  Deliver<IOnBeforeDelete>([&](IOnBeforeDelete& s) { s.OnBeforeDelete(Sender); });
}

void TRecordEventDispatcher::DoAfterDelete(TRecord* Sender) {
  Deliver<IOnAfterDelete>([&](IOnAfterDelete& s) { s.OnAfterDelete(Sender); });
}

// The field is given by index and by name, but its value is not passed; a subscriber has to read
// it from Sender.
void TRecordEventDispatcher::DoBeforeChange(TRecord* Sender, std::int32_t AFieldIdx,
                                            const std::string& AFieldName) {
  Deliver<IOnBeforeChange>(
      [&](IOnBeforeChange& s) { s.OnBeforeChange(Sender, AFieldIdx, AFieldName); });
}

void TRecordEventDispatcher::DoAfterChange(TRecord* Sender, std::int32_t AFieldIdx,
                                           const std::string& AFieldName) {
  Deliver<IOnAfterChange>(
      [&](IOnAfterChange& s) { s.OnAfterChange(Sender, AFieldIdx, AFieldName); });
}

// Unlike the edit and save events, a status change made while events are locked still arrives, so
// a subscriber that mirrors the status does not fall behind.
void TRecordEventDispatcher::DoUpdateStatusChanged(TRecord* Sender, std::int32_t APrevStatus,
                                                   std::int32_t AStatus) {
  DeliverToAll<IOnUpdateStatusChanged>([&](IOnUpdateStatusChanged& s) {
    s.OnUpdateStatusChanged(Sender, APrevStatus, AStatus);
  });
}

void TRecordEventDispatcher::DoCalcFields(TRecord* Sender) {
  Deliver<IOnCalcFields>([&](IOnCalcFields& s) { s.OnCalcFields(Sender); });
}

// No record is passed here, only the list; DoAfterInsert adds the new record.
void TRecordEventDispatcher::DoBeforeInsert(TRecords* Sender) {
  Deliver<IOnBeforeInsert>([&](IOnBeforeInsert& s) { s.OnBeforeInsert(Sender); });
}

void TRecordEventDispatcher::DoAfterInsert(TRecords* Sender, TRecord* NewRecord) {
  Deliver<IOnAfterInsert>([&](IOnAfterInsert& s) { s.OnAfterInsert(Sender, NewRecord); });
}

void TRecordEventDispatcher::DoOpen(TRecords* Sender) {
  Deliver<IOnOpen>([&](IOnOpen& s) { s.OnOpen(Sender); });
}

// One callback serves both routes. AForceEvent is not passed on, so a subscriber cannot tell a
// forced clear from an ordinary one.
void TRecordEventDispatcher::DoClear(TRecords* Sender, bool AForceEvent) {
  auto send = [&](IOnClear& s) { s.OnClear(Sender); };
  if (AForceEvent)
    DeliverToAll<IOnClear>(send);
  else
    Deliver<IOnClear>(send);
}

void TRecordEventDispatcher::DoClose(TRecords* Sender, bool AForceEvent) {
  auto send = [&](IOnClose& s) { s.OnClose(Sender); };
  if (AForceEvent)
    DeliverToAll<IOnClose>(send);
  else
    Deliver<IOnClose>(send);
}

// Both sort events share the interface IOnSort, so a subscriber to one has to implement the other
// as well.
void TRecordEventDispatcher::DoBeforeSort(TRecords* Sender) {
  Deliver<IOnSort>([&](IOnSort& s) { s.OnBeforeSort(Sender); });
}

void TRecordEventDispatcher::DoAfterSort(TRecords* Sender) {
  Deliver<IOnSort>([&](IOnSort& s) { s.OnAfterSort(Sender); });
}

// Reverse order lets a later subscriber, which may rely on an earlier one, let go first. The
// overload, and with it the interface, is chosen by the static type of Sender.
void TRecordEventDispatcher::DoDestroy(TRecord* Sender) {
  DeliverBackwards<IOnRecordDestroy>([&](IOnRecordDestroy& s) { s.OnDestroy(Sender); });
}

void TRecordEventDispatcher::DoDestroy(TRecords* Sender) {
  DeliverBackwards<IOnRecordsDestroy>([&](IOnRecordsDestroy& s) { s.OnDestroy(Sender); });
}

}  // namespace orv
