#pragma once
// The saves of a document's file changes made in this process, counted per
// document. Two record objects of one document (the script read it twice)
// each hold a file list read at some moment; a save through one of them
// changes what the server stores, while the other list still shows the
// names and contents from before it. Saved as it stands, that list would
// undo the first save's renames, adds and edits (the server takes the list
// as the whole truth of its entries). Each root list notes the count when
// it is read and after its own saves; a save of file changes whose list
// noted an older count is refused, storing nothing.
//
// Runs side by side are kept apart by the lock on the document's working
// copies, other users by the check-out: this counts within one process.
#include <cstdint>
#include <string>

namespace orv {

// How many saves of file changes of the document this process has made.
std::uint64_t FileListSavesOf(const std::string& AClass, const std::string& AID);
// Counts one more save of file changes of the document; the new count.
std::uint64_t NoteFileListSave(const std::string& AClass, const std::string& AID);

}  // namespace orv
