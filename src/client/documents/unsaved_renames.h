#pragma once
// A stored file renamed while this cache held no copy of it: the script may
// write its copy at the new name's place (the entry's path) itself. Such a
// copy carries no mark, so once the rename ends unsaved with the run, it
// would count as the content of whichever entry that place is then: the
// deleted file whose name the rename took, say, whose own copy waits aside.
// The run's end marks each such copy as the renamed entry's, changed since
// made, so the next run's list read takes it back to its entry's place as
// its edit (left_copies.h), and the other entry's copy comes back to its
// own. Plain paths and IDs only: the run's end may come after the client
// objects are gone.
#include <string>

namespace orv::unsaved_renames {

// The stored entry AEntryID, named AStoredName on the server, lies at APath
// now with no copy of its own. Any thread.
void Note(const std::string& AEntryID, const std::string& AStoredName, const std::string& APath);

// A noted entry's copy moved to APath with a later rename (none when the
// entry was not noted).
void Moved(const std::string& AEntryID, const std::string& APath);

// At the end of the run or of the process: each noted entry's copy that is
// there and carries no mark is marked for the entry; then nothing is noted.
// Never raises; failures are logged.
void MarkCopiesAtRunEnd() noexcept;

}  // namespace orv::unsaved_renames
