#pragma once
// The working copy of a deleted stored file stays at its place until the
// save that reports the delete, and a transaction that rolls back brings
// the entry back with it. A name that comes to that place meanwhile (a
// rename, a move, an add) does not overwrite it: the copy steps aside
// beside its place, under a name made from its entry's ID, where a
// rollback finds it for the entry coming back and the save's end removes
// it. It comes back when the new entry that took the place is deleted
// before it was stored, and an undone check-out removes it.
#include <string>

namespace orv {

class TDocumentFile;
class TDocumentFiles;

// Where the copy of a deleted entry waits beside its place.
std::string DeletedCopyAside(const TDocumentFile& AFile);

// Moves the copy of an entry deleted in the list that lies at APath (its
// own: unmarked or marked for it) aside; nothing when no such copy is
// there. A copy that cannot move raises EFileAttributeError.
void SetAsideDeletedCopyAt(const TDocumentFiles& AList, const std::string& APath);

// The set-aside copy of the entry comes back to its place when the place
// is free; whether it came back.
bool PutBackDeletedCopy(const TDocumentFile& AFile) noexcept;

// Once the place APath is free again (the new entry that came to it went
// before it was ever stored), the copy set aside there comes back: of an
// entry at that place (one a rollback brought back, its edit unsaved again)
// before one of a deleted entry. AExcept is the entry that left.
void PutBackCopyAsideAt(const TDocumentFiles& AList, const std::string& APath,
                        const TDocumentFile* AExcept) noexcept;

// Moves the copy at APath of an entry that left the list without a save
// (an import rolled back or dropped, a list read again) beside the place,
// under the entry's ID, as a deleted entry's: a copy marked for the entry
// (its edit), or one without a mark, which replaced it (an editor saves by
// renaming a new file over the old). A copy marked for another entry stays.
// Whether the place is free now. Never raises.
bool SetAsideCopyOfGoneEntry(const std::string& APath, const std::string& AEntryID) noexcept;

// Removes the set-aside copy of the deleted entry, if any.
void RemoveDeletedCopyAside(const TDocumentFile& AFile) noexcept;

// Once a folder's delete is stored: removes the copies of the entries
// deleted with the folder from its local folder, which lies at AAt now (its
// place, or where a transaction set it aside), then the folders left
// empty. A file there that is no such copy (an add of an earlier run that
// no save stored, a file the user put there) stays, with the folders on its
// way. Whether nothing is left at AAt.
bool RemoveDeletedFolderCopies(const TDocumentFile& AFolder, const std::string& AAt);

}  // namespace orv
