#pragma once
// Entries whose copy the script writes itself: a stored file renamed while
// this cache held no copy of it, or a file added without content; the
// script writes the copy at the entry's path. Such a copy carries no mark,
// so once the rename or the add ends unsaved with the run, it would count
// as the content of whichever entry that place is then: the deleted or
// stored file whose name the rename or the add took, say, whose own copy
// waits aside or elsewhere. The run's end marks each such copy as its
// entry's, changed since made (an add's as never stored), so the next
// run's list read takes a renamed file's copy back to its entry's place as
// its edit, and sets an add's aside (left_copies.h); the other entry's copy
// comes back to its own. Plain paths and IDs only: the run's end may come
// after the client objects are gone.
#include <string>

namespace orv::script_written_copies {

// The entry AEntryID, named AStoredName on the server (its name, for a new
// one), lies at APath now with no copy of its own. Any thread.
void Note(const std::string& AEntryID, const std::string& AStoredName, const std::string& APath);

// A noted entry's copy moved to APath with a later rename (none when the
// entry was not noted).
void Moved(const std::string& AEntryID, const std::string& APath);

// The entry's copy is no longer the script's to mark: the add went (its
// delete, a refresh that dropped it).
void Forget(const std::string& AEntryID);

// Whether the entry is noted (its copy, if any, is the script's). Any thread.
bool IsNoted(const std::string& AEntryID);

// Whether any entry is noted. Any thread.
bool AnyNoted() noexcept;

// At the end of the run or of the process: each noted entry's copy that is
// there and carries no mark is marked for the entry; then nothing is noted.
// Never raises; failures are logged.
void MarkCopiesAtRunEnd() noexcept;

}  // namespace orv::script_written_copies
