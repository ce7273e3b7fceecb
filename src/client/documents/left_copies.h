#pragma once
// Working copies a run left away from their entries' places. Unsaved
// renames, deletes and adds end with the run that made them: the next run
// reads the stored names. Their copies stay where that run put them: at an
// unsaved name's place, set aside beside the place (".~deleted-<ID>"), or
// lifted by a rollback that could not land them (".~moving-<ID>"). An edit
// among them would stay hidden there while the entry is downloaded afresh
// and saved unchanged. So when a list of a document the user has checked
// out is read and an entry's place holds no copy, the copy carrying the
// entry's ID elsewhere in its document's folder comes back to the place: a
// changed one with its edit (shown modified, sent by the next save), else
// one holding what the entry stores now. A copy marked for another entry is
// never taken, and nothing at the place is overwritten. One at another
// entry's place stays there, unless this cache's unsaved renames brought it
// there (that entry's own copy lies elsewhere too, or the copy's mark names
// another name than that entry's: a swap with a file never downloaded):
// names swapped or passed along, whose copies then go back to their own
// places as a set.
//
// One scan of the document's folder, the first time a read list needs it,
// finds them all (entry ID -> paths): never a scan per file.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv {

class TDocumentFile;
class TDocumentFiles;

class TLeftCopies {
 public:
  // Scans the folder: each regular file below it marked for an entry
  // (copy_owner.h), and each unmarked one set aside as ".~deleted-<ID>".
  explicit TLeftCopies(const std::string& AFolder);

  // When the file's place holds nothing, brings back its copy left
  // elsewhere: of its changed copies the newest (the others stay where they
  // are, logged), else one as the entry stores it now; copies as they were
  // made of an earlier stored state go. A copy at the place as downloaded
  // of what the entry stores now (nobody's work) gives way to a changed
  // one only. A copy at a place AIsPlace says is
  // an entry's stays there, for that entry's rules; with AAsideOnly only
  // set-aside copies count. Whether a copy came back; failures are logged.
  bool BringBack(TDocumentFile& AFile, const std::function<bool(const std::string&)>& AIsPlace,
                 bool AAsideOnly) noexcept;

  // Whether a copy marked for the entry (or set aside for it) lies in the
  // folder, wherever it is (but at AExcept).
  bool HoldsCopyOf(const std::string& AID, const std::string& AExcept = {}) const;

 private:
  std::unordered_map<std::string, std::vector<std::string>> byID_;
};

// Whether the entry's copy may be taken back from elsewhere: a stored file
// of a document (no folder, link or entry of a version) with a name and ID.
bool MayTakeBackCopy(const TDocumentFile& AFile);

// When the list is read while the document is checked out by the user
// (whose earlier runs' unsaved renames, deletes and adds left the copies),
// the copies its stored files left at each other's places go back to their
// own, and every such file of the document's root list whose own place
// holds no copy gets back the one left elsewhere; none that shares its
// place with another entry. AFolder is the document's folder.
void BringBackLeftCopies(const TDocumentFiles& ARoot, const std::string& AFolder) noexcept;

// An entry added in the run (or apprunner command) under way by the session
// (known as in working_copies_lock.h; none: the process), whose copy is
// marked as never stored. When a refresh drops the add in the same run,
// its copy at a stored entry's place steps aside (files.h). The copy of an add an
// earlier run, or a session that let go of its copies, left at a stored
// entry's place steps aside beside it when the list is read
// (BringBackLeftCopies).
void NoteAddedInRun(const std::string& AID, const std::shared_ptr<void>& ASession);
// The session let go of its copies (its script context closed): its lists
// no longer hold them, and its adds count as an earlier run's.
void ForgetSession(const std::shared_ptr<void>& ASession) noexcept;
// The run ends: its adds count as an earlier run's.
void ForgetAddsOfRun() noexcept;

// A root list of a document being read registers itself with the
// document's folder; it is forgotten when it goes. While another list of
// the same document lives in this run (the script read it twice), the copies
// of that list's unsaved renames and deletes are its own, not left by an
// earlier run: nothing is brought back.
void ForgetLiveList(const TDocumentFiles* AList) noexcept;

// Whether the file's document is checked out by the user as this run knows
// it: through the file's own record, or through another record of the
// document whose list lives (read before the check-out, the file's record
// still reads the document as it was then). A retrieve through either
// leaves the copy writable, as the check-out made it.
bool DocumentCheckedOutByMeInRun(const TDocumentFile& AFile);

// Before one file whose place holds no copy is downloaded: its copy set
// aside beside the place (".~deleted-<ID>"), which waited for the place
// another copy held, comes back; for a document the user has not checked
// out (whose list read brought nothing back), also one left at a name never
// saved.
void BringBackLeftCopy(TDocumentFile& AFile) noexcept;

}  // namespace orv
