#pragma once
// The copies of a document that is not checked out are read-only, as a
// download leaves them: a write to one could otherwise pass for an edit
// that no save sends. A check-out makes them writable; an undone check-out,
// and one the server no longer holds, make them read-only again.
namespace orv {

class TDocumentFiles;

// For a stored document the user does not hold checked out: each copy of a
// stored file in the list and its folders that holds what its entry stores
// (the stored time, made for that entry and not changed since) becomes
// read-only. A copy changed since keeps its edit and its state. A copy whose
// mode cannot change is logged.
void ProtectStoredCopies(TDocumentFiles& AFiles);

// For a stored document the user holds checked out: each copy of a stored
// file that is read-only becomes writable, as the check-out made it. A copy
// read-only under a check-out was left so by a check-in that the server
// never kept (its transaction rolled back as the process ended), or by a
// retrieve through a record read before the check-out when no record that
// knows of the check-out lived (DocumentCheckedOutByMeInRun). Another
// entry's copy at the place is left as it is; a copy whose mode cannot
// change is logged.
void ReleaseCheckedOutCopies(TDocumentFiles& AFiles);

}  // namespace orv
