#include "client/documents/left_copies.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "client/documents/copy_owner.h"
#include "client/documents/files.h"
#include "client/documents/restored_copies.h"
#include "common/file_utils.h"
#include "common/log.h"
#include "rtl/beneath_folder.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAsidePrefix = ".~deleted-";

bool Exists(const std::string& APath) {
  std::error_code error;
  return fs::exists(PathStatus(APath, error));
}

bool IsRegular(const std::string& APath) {
  std::error_code error;
  return fs::is_regular_file(PathStatus(APath, error));
}

// The entry the file at APath was left for: its mark, else the ID in the
// name of a set-aside copy; empty for none.
std::string LeftFor(const std::string& APath, const std::optional<TCopyOwner>& AOwner) {
  if (AOwner) return AOwner->EntryID;
  const std::string name = fs::path(APath).filename().string();
  return name.starts_with(kAsidePrefix) ? name.substr(kAsidePrefix.size()) : std::string();
}

struct TCandidate {
  std::string path;
  std::int64_t ms = 0;
};

// The root lists alive in this process, each with its document's folder
// as it was when the list was last read.
class TLiveLists {
 public:
  // Registers the list with its folder; whether another list of that
  // folder lives.
  bool Register(const TDocumentFiles* AList, const std::string& AFolder) {
    const std::lock_guard lock(mutex_);
    lists_[AList] = AFolder;
    return SharedLocked(AList, AFolder);
  }
  bool Shared(const TDocumentFiles* AList) {
    const std::lock_guard lock(mutex_);
    const auto own = lists_.find(AList);
    return own == lists_.end() || SharedLocked(AList, own->second);
  }
  void Forget(const TDocumentFiles* AList) noexcept {
    const std::lock_guard lock(mutex_);
    lists_.erase(AList);
  }

 private:
  bool SharedLocked(const TDocumentFiles* AList, const std::string& AFolder) const {
    for (const auto& [list, folder] : lists_)
      if (list != AList && folder == AFolder) return true;
    return false;
  }

  std::mutex mutex_;
  std::unordered_map<const TDocumentFiles*, std::string> lists_;
};

TLiveLists& LiveLists() {
  static TLiveLists lists;
  return lists;
}

}  // namespace

TLeftCopies::TLeftCopies(const std::string& AFolder) {
  std::error_code error;
  if (AFolder.empty() || !fs::is_directory(PathStatus(AFolder, error))) return;
  fs::recursive_directory_iterator it(AFolder, fs::directory_options::skip_permission_denied,
                                      error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code statusError;
    if (!it->is_regular_file(statusError) || it->is_symlink(statusError)) continue;
    const std::string path = it->path().string();
    const std::string id = LeftFor(path, CopyOwnerOf(path));
    if (!id.empty()) byID_[id].push_back(path);
  }
  if (error)
    Log().LogError("The folder of a document's working copies could not be read through",
                   AFolder + ": " + error.message());
}

bool TLeftCopies::BringBack(TDocumentFile& AFile,
                            const std::function<bool(const std::string&)>& AIsPlace,
                            bool AAsideOnly) noexcept {
  try {
    const auto found = byID_.find(AFile.GetID());
    if (found == byID_.end()) return false;
    const std::string place = AFile.Path();
    if (place.empty() || Exists(place)) return false;
    const std::string id = AFile.GetID();
    const std::int64_t stored = DateTimeToUnixMs(AFile.LastWriteTime());
    std::vector<TCandidate> changed;
    std::vector<TCandidate> current;
    std::vector<std::string> stale;
    for (const std::string& path : found->second) {
      if (path == place || !IsRegular(path)) continue;
      if (AAsideOnly && !fs::path(path).filename().string().starts_with(kAsidePrefix)) continue;
      // A copy at another entry's place is seen to by that entry's rules:
      // it stays, and that entry's retrieve names it.
      if (AIsPlace(path)) continue;
      const std::optional<TCopyOwner> owner = CopyOwnerOf(path);
      if (LeftFor(path, owner) != id) continue;
      TDateTime time;
      if (!GetPathLastWriteTimeUTC(path, time)) continue;
      const std::int64_t ms = DateTimeToUnixMs(time);
      const std::int64_t made = owner ? owner->StoredMs : stored;
      // A copy marked as made from a later state than the entry stores
      // holds what a save sent and the server never kept (its transaction
      // rolled back, or its reply was lost): an edit, never an old copy.
      const bool neverStored = made > stored;
      if ((ms > made || neverStored) && ms > stored)
        changed.push_back({path, ms});
      else if (ms > made || neverStored)
        // An edit of an earlier state, older than what the entry stores
        // now: its place would take it for current, so it stays.
        Log().LogError("A working copy left by an earlier run is older than its file and stays",
                       "\"" + AFile.GetName() + "\": " + path);
      else if (owner && owner->StoredMs == stored && ms == stored)
        current.push_back({path, ms});
      else
        stale.push_back(path);
    }
    std::string from;
    if (!changed.empty()) {
      const auto newest = std::max_element(
          changed.begin(), changed.end(),
          [](const TCandidate& a, const TCandidate& b) { return a.ms < b.ms; });
      from = newest->path;
      for (const TCandidate& other : changed)
        if (other.path != from)
          Log().LogError("A working copy left by an earlier run holds an older edit and stays",
                         "\"" + AFile.GetName() + "\": " + other.path + " (" + from +
                             " is newer and came back)");
    } else if (!current.empty()) {
      from = current.front().path;
    }
    for (const TCandidate& other : current) stale.push_back(other.path);
    // Copies as they were made hold nothing unsaved: they go.
    for (const std::string& path : stale) {
      if (path == from) continue;
      try {
        SetPathReadOnly(path, false);
        TDocumentFile::PathDelete(path);
      } catch (const std::exception& e) {
        Log().LogError("A working copy left by an earlier run could not be removed", e.what());
      }
    }
    if (from.empty()) return false;
    AFile.PathChange(from, place);
    std::erase(found->second, from);
    TRestoredCopies::RemoveEmptiedFolder(AFile, from);
    if (!changed.empty())
      Log().LogInfo("The unsaved edit of \"%s\" left at \"%s\" came back to its place",
                    {AFile.GetName(), from});
    return true;
  } catch (const std::exception& e) {
    Log().LogError("A working copy left by an earlier run could not come back to its place",
                   "\"" + AFile.GetName() + "\": " + e.what());
  }
  return false;
}

bool MayTakeBackCopy(const TDocumentFile& AFile) {
  return !AFile.GetIsFolder() && !AFile.IsNew() && !AFile.IsVersionOwned() && !AFile.IsLink() &&
         !AFile.GetName().empty() && !AFile.GetID().empty();
}

void BringBackLeftCopies(const TDocumentFiles& ARoot, const std::string& AFolder) noexcept {
  try {
    const bool shared = LiveLists().Register(&ARoot, AFolder);
    if (shared || !ARoot.IsDocumentCheckedOutByMe()) return;
    const std::vector<TDocumentFile*> all = ARoot.AllFiles();
    // The places of the entries and the folders holding them: a place
    // shared with another entry, or one that is another's folder, has no
    // copy of its own to take back.
    std::unordered_map<std::string, int> places;
    std::unordered_set<std::string> folders;
    for (const TDocumentFile* file : all) {
      if (file->GetIsFolder()) continue;
      std::string path = file->Path();
      if (path.empty()) continue;
      ++places[path];
      for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
           slash = path.rfind('/', slash - 1))
        if (!folders.insert(path.substr(0, slash)).second) break;
    }
    std::vector<TDocumentFile*> missing;
    for (TDocumentFile* file : all) {
      if (!MayTakeBackCopy(*file)) continue;
      const std::string path = file->Path();
      if (path.empty() || places[path] != 1 || folders.contains(path) || Exists(path)) continue;
      missing.push_back(file);
    }
    if (missing.empty()) return;
    TLeftCopies& left = ARoot.LeftCopies();
    const auto isPlace = [&places](const std::string& path) { return places.contains(path); };
    for (TDocumentFile* file : missing) left.BringBack(*file, isPlace, false);
  } catch (const std::exception& e) {
    Log().LogError("Working copies left by an earlier run could not come back", e.what());
  }
}

void ForgetLiveList(const TDocumentFiles* AList) noexcept { LiveLists().Forget(AList); }

void BringBackLeftCopy(TDocumentFile& AFile) noexcept {
  try {
    if (!MayTakeBackCopy(AFile)) return;
    const auto* list = dynamic_cast<const TDocumentFiles*>(AFile.Records());
    if (list == nullptr) return;
    const TDocumentFiles& root = *list->RootList();
    if (LiveLists().Shared(&root)) return;
    std::optional<std::unordered_set<std::string>> places;
    const auto isPlace = [&](const std::string& path) {
      if (!places) {
        places.emplace();
        for (const TDocumentFile* file : root.AllFiles())
          if (!file->GetIsFolder()) places->insert(file->Path());
      }
      return places->contains(path);
    };
    root.LeftCopies().BringBack(AFile, isPlace, true);
  } catch (const std::exception& e) {
    Log().LogError("A working copy left by an earlier run could not come back to its place",
                   e.what());
  }
}

}  // namespace orv
