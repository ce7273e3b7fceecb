#pragma once
// The check-out an import takes of a stored document that was not checked
// out, while its check-in waits for the record's save (the import changed
// fields, so the record is in edit). A run that ends without that save
// would leave the document checked out on the server with nothing of the
// import stored, locked for every other user: the run's end drops it, as a
// failed import does. Any save, check-in, check-out or undo of the document
// in the same session settles it first.
//
// What the drop needs is kept apart from the record, so that a record the
// script lets go is released as any other: its file list must not stay
// registered as live for a later read of the document in the run.
#include <string>

namespace orv {

class TDataClass;
class TSession;

// Notes the working version the import took; the drop is left for the end
// of the session's context. Main thread.
void AwaitSaveOfImportCheckOut(TSession& ASession, TDataClass& AClass, const std::string& AID,
                               const std::string& AWorking);

// The document's work is the script's again (saved, checked in, checked out
// or undone through any of its records): the run's end drops nothing.
void SettleImportCheckOut(TSession* ASession, TDataClass* AClass, const std::string& AID) noexcept;

}  // namespace orv
