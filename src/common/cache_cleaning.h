#pragma once
// The folder walks of the cache and its cleaner (common/cache.h). They never
// follow a symbolic link: a link is an entry of its own, deleted as a link
// or kept, and a folder is entered only when it is a real folder.
//
// "Read-only" is the owner write bit. Deleting an entry needs its folder to
// be writable on Linux, so a folder inside the walked tree gets its owner
// write bit back before something in it is deleted; the folder a walk starts
// from is never changed above it.
//
// Failures report only through the results: nothing here raises, except for
// an empty path.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

using TFileTime = std::chrono::system_clock::time_point;

// Whether a folder is excluded from clean-ups; asked with the folder's path
// both without and with its trailing "/".
using TIsExcludedFolder = std::function<bool(std::string_view path)>;

// Removes the folder tree, keeping excluded folders and, unless forced,
// every file that is not read-only (links count as not read-only); the
// folders above a kept entry stay too. Every entry is visited, so what goes
// does not depend on the listing order. True when the folder is gone
// afterwards. An empty path raises EAssertionFailed ("Dir path is empty in
// ClearCacheDirectories").
bool ClearCacheFolder(const std::string& dir, bool force, const TIsExcludedFolder& isExcluded);

// Empties and removes the folder: every file written at or before the
// threshold (any file without the age test) is deleted, read-only or not.
// False when a file is too young; then the folders above it stay. A failed
// deletion does not count.
bool ForceRemContentDirectories(const std::string& folder, bool ageTest, TFileTime threshold);

// One pass of a content watch over the folder's entries: those written at or
// before the threshold (all of them with removeAll) go; a file that is
// read-only stays, a folder is emptied by ForceRemContentDirectories with the
// age test unless removeAll. shouldStop is asked before each entry; false
// when the pass stopped early.
bool CleanFolderContent(const std::string& folder, bool removeAll, TFileTime threshold,
                        const std::function<bool()>& shouldStop);

// The last-write time of the path itself (a link's own time); nothing when
// there is no such entry.
std::optional<TFileTime> LastWriteTime(std::string_view path);

// Whether there is an entry of that name (a dangling link counts).
bool EntryExists(std::string_view path);

// Deletes what the path names: a folder with everything in it, a file, or a
// link (never its target). True when nothing of that name is left.
bool RemoveEntry(std::string_view path);

}  // namespace orv
