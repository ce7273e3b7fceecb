#pragma once
// One run at a time holds a checked-out document's working copies in one
// cache. Runs of one user share the cache: two of them editing, renaming
// and saving the same copies side by side would undo each other's work
// while every call returns. The first run that reads such a document's
// files takes an OS lock (fcntl) on a lock file named after the document's
// ID in the folder ".locks" of the cache root, so the lock follows the
// document when its folder is renamed, and dies with the process that holds
// it. Another run that reaches the document waits up to the setting
// Limits\WorkingCopiesWaitMs (3000 ms by default) and is then refused with
// an error naming the document and the process that holds it. The lock is
// held until the run or the apprunner command ends (ReleaseWorkingCopies).
#include <string>

namespace orv {

class IDocumentFilesOwner;

// Takes the lock of the document's copies for this process, once; the
// label names the document in the refusal (EClientError).
void HoldWorkingCopies(const std::string& documentID, const std::string& label);
// The same for a stored document this user has checked out, named after its
// cache folder; nothing for any other (a version, a new document, one not
// checked out here).
void HoldWorkingCopies(IDocumentFilesOwner& document);

// Lets go of every lock this process holds.
void ReleaseWorkingCopies() noexcept;

}  // namespace orv
