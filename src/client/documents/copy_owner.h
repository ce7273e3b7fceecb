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
// The mark also carries the size and SHA-256 of the bytes the copy held
// when marked: an edit that keeps or sets back the copy's file time, or one
// made under a stored time ahead of the clock, is still told by its bytes.
#include <cstdint>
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
  // The bytes the copy held when marked; none in a mark made before.
  std::optional<std::uint64_t> Size;
  std::string Hash;
  // 16 hexadecimal digits of the SHA-256 of the name the entry had on the
  // server when the copy was marked (NameMark); none in a mark made before.
  // A copy at another entry's place whose mark names that entry's name
  // was left there when its own entry was renamed elsewhere; one that
  // names another was brought there by this cache's renames.
  std::string StoredName;
};

// The name mark of an entry's name as the server stores it.
std::string NameMark(const std::string& AName);

// The name the entry has on the server: a new entry's own, else the one
// before an unsaved rename.
std::string StoredNameOf(const TDocumentFile& AFile);

// Marks the file at APath as the copy of the entry at that stored time,
// with the name the entry has on the server (its unsaved rename aside).
// A file system that keeps no user attributes leaves it unmarked; any other
// failure raises EFileAttributeError naming the path.
void MarkCopyOwner(const std::string& APath, const TDocumentFile& AFile, TDateTime AStored);
// The same for the entry AEntryID, whose name on the server is AStoredName.
void MarkCopyOwner(const std::string& APath, const std::string& AEntryID,
                   const std::string& AStoredName, TDateTime AStored);

// Puts a mark read earlier back on the file at APath as it was.
void RestoreCopyOwner(const std::string& APath, const TCopyOwner& AOwner);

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
// stored time it was marked with, or its bytes differ from the ones marked.
bool CopyChangedSinceMade(const std::string& APath, const TCopyOwner& AOwner);

// Whether the bytes of the file at APath differ from the ones its mark
// carries: the size first, the hash only where the size is the same and
// the mark has one. A mark without a size tells nothing (false).
bool CopyBytesChanged(const std::string& APath, const TCopyOwner& AOwner);

// SHA-256 of the file's bytes as 64 upper-case digits, remembered while the
// file's identity, size and change times stay the same; empty when it is
// no regular file. A read that fails raises.
std::string CopyContentHash(const std::string& APath);

}  // namespace orv
