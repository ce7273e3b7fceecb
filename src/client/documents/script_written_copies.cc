/*
 * Keeps a process-wide map from an entry's ID to its stored name and the path where a script
 * writes its copy. Note, Moved and Forget keep the map current; MarkCopiesAtRunEnd empties it and
 * marks the copies it finds on disk. Each access holds the mutex that lives in the same static
 * object as the map.
 */
#include "client/documents/script_written_copies.h"

#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "client/documents/copy_owner.h"
#include "common/log.h"
#include "rtl/beneath_folder.h"
#include "rtl/date_time.h"

namespace orv::script_written_copies {

namespace {

struct TRenamed {
  std::string storedName;
  std::string path;
};

struct TNoted {
  std::mutex mutex;
  std::map<std::string, TRenamed> byID;
};

TNoted& Noted() {
  static TNoted noted;
  return noted;
}

}  // namespace

void Note(const std::string& AEntryID, const std::string& AStoredName, const std::string& APath) {
  if (AEntryID.empty() || APath.empty()) return;
  TNoted& noted = Noted();
  const std::lock_guard lock(noted.mutex);
  // A second note for an ID replaces both its name and its path.
  noted.byID.insert_or_assign(AEntryID, TRenamed{AStoredName, APath});
}

void Moved(const std::string& AEntryID, const std::string& APath) {
  TNoted& noted = Noted();
  const std::lock_guard lock(noted.mutex);
  // Only the path changes; the stored name stays as noted, for the mark written at the run's end.
  if (const auto at = noted.byID.find(AEntryID); at != noted.byID.end()) at->second.path = APath;
}

void Forget(const std::string& AEntryID) {
  TNoted& noted = Noted();
  const std::lock_guard lock(noted.mutex);
  noted.byID.erase(AEntryID);
}

bool IsNoted(const std::string& AEntryID) {
  TNoted& noted = Noted();
  const std::lock_guard lock(noted.mutex);
  return noted.byID.contains(AEntryID);
}

bool AnyNoted() noexcept {
  TNoted& noted = Noted();
  const std::lock_guard lock(noted.mutex);
  return !noted.byID.empty();
}

void MarkCopiesAtRunEnd() noexcept {
  std::map<std::string, TRenamed> renamed;
  {
    TNoted& noted = Noted();
    const std::lock_guard lock(noted.mutex);
    // Swapped out under the lock, so the file work runs without it and a second call finds nothing
    // left to mark.
    renamed.swap(noted.byID);
  }
  for (const auto& [id, entry] : renamed) {
    try {
      std::error_code missing;
      // A copy that already has a mark keeps it, whichever entry it names.
      if (!std::filesystem::is_regular_file(PathStatus(entry.path, missing)) ||
          CopyOwnerOf(entry.path))
        continue;
      MarkCopyOwner(entry.path, id, entry.storedName, kEmptyDate);
    } catch (const std::exception& e) {
      Log().LogError("The copy a script wrote for a file could not be marked as its own", e.what());
    }
  }
}

}  // namespace orv::script_written_copies
