/*
 * Adds the events that only data records have to those of the base dispatcher: changes on the
 * server, check-out, files and access status. Each method passes its arguments unchanged to the
 * matching listener interface through Deliver, so the shared rule applies to all of them and none
 * is forced through. The record code calls them around the operation concerned; nothing is kept
 * here between a before and an after event.
 */
#include "client/records/data_record_event_dispatcher.h"

namespace orv {

// Before and after are separate interfaces, so a subscriber can take one without the other.
void TDataRecordEventDispatcher::DoOnBeforePermanentAdd(TRecord* Sender) {
  Deliver<IOnBeforePermanentAdd>([&](IOnBeforePermanentAdd& s) { s.OnBeforePermanentAdd(Sender); });
}

void TDataRecordEventDispatcher::DoOnAfterPermanentAdd(TRecord* Sender) {
  Deliver<IOnAfterPermanentAdd>([&](IOnAfterPermanentAdd& s) { s.OnAfterPermanentAdd(Sender); });
}

void TDataRecordEventDispatcher::DoOnBeforePermanentChange(TRecord* Sender) {
  Deliver<IOnBeforePermanentChange>(
      [&](IOnBeforePermanentChange& s) { s.OnBeforePermanentChange(Sender); });
}

void TDataRecordEventDispatcher::DoOnAfterPermanentChange(TRecord* Sender) {
  Deliver<IOnAfterPermanentChange>(
      [&](IOnAfterPermanentChange& s) { s.OnAfterPermanentChange(Sender); });
}

void TDataRecordEventDispatcher::DoOnBeforePermanentDelete(TRecord* Sender) {
  Deliver<IOnBeforePermanentDelete>(
      [&](IOnBeforePermanentDelete& s) { s.OnBeforePermanentDelete(Sender); });
}

void TDataRecordEventDispatcher::DoOnAfterPermanentDelete(TRecord* Sender) {
  Deliver<IOnAfterPermanentDelete>(
      [&](IOnAfterPermanentDelete& s) { s.OnAfterPermanentDelete(Sender); });
}

// One interface covers every check-out operation, so a subscriber must look at AOperation to tell
// them apart.
void TDataRecordEventDispatcher::DoOnBeforeCheckOut(TRecord* Sender, std::uint16_t AOperation) {
  Deliver<IOnBeforeCheckOut>(
      [&](IOnBeforeCheckOut& s) { s.OnBeforeCheckOut(Sender, AOperation); });
}

void TDataRecordEventDispatcher::DoOnAfterCheckOut(TRecord* Sender, std::uint16_t AOperation) {
  Deliver<IOnAfterCheckOut>([&](IOnAfterCheckOut& s) { s.OnAfterCheckOut(Sender, AOperation); });
}

// Sender is a record and not the file list, which follows as AFiles together with the file
// concerned.
void TDataRecordEventDispatcher::DoOnFilesAdd(TRecord* Sender, TRecords* AFiles, TRecord* AFile) {
  Deliver<IOnFilesAdd>([&](IOnFilesAdd& s) { s.OnFilesAdd(Sender, AFiles, AFile); });
}

void TDataRecordEventDispatcher::DoOnFilesDelete(TRecord* Sender, TRecords* AFiles,
                                                 TRecord* AFile) {
  Deliver<IOnFilesDelete>([&](IOnFilesDelete& s) { s.OnFilesDelete(Sender, AFiles, AFile); });
}

void TDataRecordEventDispatcher::DoOnFilesOpen(TRecord* Sender, TRecords* AFiles) {
  Deliver<IOnFilesOpen>([&](IOnFilesOpen& s) { s.OnFilesOpen(Sender, AFiles); });
}

void TDataRecordEventDispatcher::DoOnFilesClear(TRecord* Sender, TRecords* AFiles) {
  Deliver<IOnFilesClear>([&](IOnFilesClear& s) { s.OnFilesClear(Sender, AFiles); });
}

// TDataRecord::MarkAsRead calls this after the new access date is set, so Sender already carries
// AStatus. It finds this class by a dynamic cast; a record with another kind of dispatcher sends
// no event.
void TDataRecordEventDispatcher::OnUserAccessChanged(TRecord* Sender, std::uint16_t APrevStatus,
                                                     std::uint16_t AStatus) {
  Deliver<IOnUserAccessChanged>(
      [&](IOnUserAccessChanged& s) { s.OnUserAccessChanged(Sender, APrevStatus, AStatus); });
}

}  // namespace orv
