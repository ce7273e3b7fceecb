/*
 * Keeps a process-wide table of tokens, each with a copy's path, its entry and the mark it had
 * before. Note adds a row and Forget erases it; RestoreAtProcessEnd empties the table and passes
 * what is left to GiveBack, which reads the mark on disk again before changing it. One mutex
 * guards the table and the token counter.
 */
#include "client/documents/pending_copy_marks.h"

#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/log.h"

namespace orv::pending_copy_marks {

namespace {

struct TNoted {
  std::string path;
  std::string entryID;
  std::optional<TCopyOwner> before;
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

// Guarded by Lock().
std::unordered_map<TToken, TNoted>& Noted() {
  static std::unordered_map<TToken, TNoted> noted;
  return noted;
}

TToken next_token = 0;  // Guarded by Lock().

bool SameMark(const TCopyOwner& A, const TCopyOwner& B) {
  return A.EntryID == B.EntryID && A.StoredMs == B.StoredMs && A.Size == B.Size &&
         A.Hash == B.Hash && A.StoredName == B.StoredName;
}

void GiveBack(const TNoted& ANoted) {
  const std::optional<TCopyOwner> now = CopyOwnerOf(ANoted.path);
  // Only the entry's own copy: one at the place marked for another, or
  // none there, stays as it is.
  if (!now || now->EntryID != ANoted.entryID) return;
  // No former mark means the copy was unmarked, so its mark goes; a former one is written back
  // only if it names the same entry and differs in some field.
  if (!ANoted.before) {
    UnmarkCopyOwner(ANoted.path);
  } else if (ANoted.before->EntryID == now->EntryID && !SameMark(*ANoted.before, *now)) {
    RestoreCopyOwner(ANoted.path, *ANoted.before);
  }
}

}  // namespace

TToken Note(const std::string& APath, const std::string& AEntryID,
            const std::optional<TCopyOwner>& ABefore) {
  const std::lock_guard hold(Lock());
  const TToken token = ++next_token;
  Noted().emplace(token, TNoted{APath, AEntryID, ABefore});
  return token;
}

void Forget(TToken AToken) noexcept {
  const std::lock_guard hold(Lock());
  Noted().erase(AToken);
}

void RestoreAtProcessEnd() noexcept {
  std::unordered_map<TToken, TNoted> noted;
  try {
    const std::lock_guard hold(Lock());
    // Emptied under the lock but used after it, so the file work blocks no other thread and a late
    // Forget finds no row.
    noted = std::exchange(Noted(), {});
  } catch (...) {
    return;
  }
  for (const auto& [token, copy] : noted) {
    try {
      GiveBack(copy);
    } catch (const std::exception& e) {
      Log().LogError("The working copy of a file whose save the end of the process rolled back "
                     "could not get its mark back",
                     e.what());
    }
  }
}

}  // namespace orv::pending_copy_marks
