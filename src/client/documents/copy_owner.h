#pragma once
// Which entry a working copy was made for. A copy lies at a place made from
// its entry's name, so after another session replaced an entry by a new one
// of the same name, this cache still holds the old entry's copy there,
// perhaps edited and never saved. Its times say nothing about the new
// entry: each copy this program downloads or saves carries its entry's ID
// and the stored time it was made from in an extended attribute of the
// file, which a rename takes along. A copy carrying another entry's ID is
// foreign to the entry now at its place: never shown, flagged or sent as
// that entry's content. On a file system without user attributes, and for
// copies made before, a copy carries nothing and counts as its entry's own.
#include <optional>
#include <string>

#include "rtl/date_time.h"

namespace orv {

class TDocumentFile;
class TDocumentFiles;

struct TCopyOwner {
  std::string EntryID;
  // The stored last write time the copy was made with (Unix milliseconds).
  std::int64_t StoredMs = 0;
};

// Marks the file at APath as the copy of that entry at that stored time.
// A file system that keeps no user attributes leaves it unmarked; any other
// failure raises EFileAttributeError naming the path.
void MarkCopyOwner(const std::string& APath, const std::string& AEntryID, TDateTime AStored);

// Takes the mark off the file at APath: it counts as its entry's own again.
// Failures other than a missing mark raise EFileAttributeError.
void UnmarkCopyOwner(const std::string& APath);

// The entry the file at APath was marked for, if any.
std::optional<TCopyOwner> CopyOwnerOf(const std::string& APath);

// The owner of the file's copy when the copy exists and was made for
// another entry (a stored, named file of a document only).
std::optional<TCopyOwner> ForeignCopyOwner(const TDocumentFile& AFile);

// Whose unsaved changes a copy at the place of the name AName holds, for an
// error: the entry of the list's document it was marked for ("of the file
// "b.txt", not the content of "a.txt""), else an earlier entry of the name
// that is no longer in the list.
std::string UnsavedChangesOf(const TDocumentFiles& AList, const TCopyOwner& AOwner,
                             const std::string& AName);

// Whether the copy was changed since it was made: it is newer than the
// stored time it was marked with.
bool CopyChangedSinceMade(const std::string& APath, const TCopyOwner& AOwner);

}  // namespace orv
