#pragma once
// One run at a time holds a checked-out document's working copies in one
// cache. Runs of one user share the cache: two of them editing, renaming
// and saving the same copies side by side would undo each other's work
// while every call returns. The first run that reads such a document's
// files takes an OS lock (fcntl) on a lock file named after the document's
// ID in the folder ".locks" of the cache root that holds the copies (the
// session's own: another user's copies lie below that user's root), so the
// lock guards them against every run that reaches them, and it follows the
// document when its folder is renamed, and dies with the process that holds
// it. Another run that reaches the document waits up to the setting
// Limits\WorkingCopiesWaitMs (3000 ms by default) and is then refused with
// an error naming the document and the process that holds it. The lock is
// held until the run or the apprunner command ends (ReleaseWorkingCopies).
//
// Within the process, the copies are held by one session at a time: two
// sessions of the user in one run (a script's second Session) share the
// cache as two runs do. A session that reaches a document's copies while
// another session of the process holds them is refused at once, naming the
// document. The holder lets go when it ends or its script context closes
// (LetGoOfWorkingCopies); the process keeps the lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orv {

class IDocumentFilesOwner;

// The session that holds a document's copies: known by an object that lives
// as long as it (none: the process itself, which no session is refused
// for), its user, and the cache root its copies lie below (empty: the
// run's). Sessions of other users keep their copies apart.
struct TCopiesHolder {
  std::shared_ptr<void> Session;
  std::string UserID;
  std::string CacheRoot;
};

// The session a document's copies are held by: the document's own.
TCopiesHolder CopiesHolderOf(IDocumentFilesOwner& document);

// Takes the lock of the document's copies for this process, once, for the
// holder; the label names the document in the refusal (EClientError).
void HoldWorkingCopies(const std::string& documentID, const std::string& label,
                       const TCopiesHolder& holder = {});
// The same for a stored document this user has checked out, named after its
// cache folder, held by the document's session; nothing for any other (a
// version, a new document, one not checked out here).
void HoldWorkingCopies(IDocumentFilesOwner& document);

// The holder lets go of the copies it holds: another session of the
// process may take them. The process keeps their locks. The entries the
// holder added and never saved end with it, as a run's do when it ends
// (ForgetSession).
void LetGoOfWorkingCopies(const std::shared_ptr<void>& session) noexcept;

// Lets go of every lock this process holds.
void ReleaseWorkingCopies() noexcept;

// The saves of the document's file changes made by every run in its cache,
// counted in the document's lock file: a list read before another run saved
// the document notes a count lower than the file holds. Read and bumped
// under the lock, which these take for the process as HoldWorkingCopies
// does; none for a document no lock guards (one not checked out here).
std::optional<std::uint64_t> CacheFileListSavesOf(IDocumentFilesOwner& document);
// Counts one more save of the document's file changes; the new count.
std::optional<std::uint64_t> NoteCacheFileListSave(IDocumentFilesOwner& document);

}  // namespace orv
