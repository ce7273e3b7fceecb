#pragma once
// The saves of a document's file changes, counted per document. Two record
// objects of one document (the script read it twice, or another run of the
// user in the same cache read it too) each hold a file list read at some
// moment; a save through one of them changes what the server stores, while
// the other list still shows the names and contents from before it. Saved
// as it stands, that list would undo the first save's renames, adds and
// edits (the server takes the list as the whole truth of its entries). Each
// root list notes the counts when it is read and after its own saves; a
// save of file changes whose list noted older counts is refused, storing
// nothing.
//
// Two counts are kept: this process's, and that of every run in the
// document's cache, in its lock file (read and bumped under the lock the
// process holds). Across commands of an apprunner, which let go of the lock
// between them, a record kept from an earlier command thus sees the saves
// another run made meanwhile.
#include <cstdint>
#include <optional>

namespace orv {

class IDocumentFilesOwner;

// The cache's count is known only while the process holds the document's
// lock (the document is checked out here): a list read before that is
// compared by this process's count alone.
struct TFileListSaves {
  std::uint64_t Process = 0;
  std::optional<std::uint64_t> Cache;
};

// Whether saves were made since the noted counts.
bool FileListSavedSince(const TFileListSaves& noted, const TFileListSaves& now);

// How many saves of file changes of the document were made.
TFileListSaves FileListSavesOf(IDocumentFilesOwner& document);
// Counts one more save of file changes of the document; the new counts.
TFileListSaves NoteFileListSave(IDocumentFilesOwner& document);

}  // namespace orv
