#include "client/documents/left_copies.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/documents/copy_owner.h"
#include "client/documents/files.h"
#include "client/documents/local_names.h"
#include "client/documents/restored_copies.h"
#include "client/documents/working_copies_lock.h"
#include "common/file_utils.h"
#include "common/log.h"
#include "rtl/beneath_folder.h"
#include "rtl/date_time.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAsidePrefix = kDeletedCopyPrefix;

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

// A session as the working-copy locks know it (none: the process).
using TSessionKey = std::optional<std::weak_ptr<void>>;

TSessionKey SessionKey(const std::shared_ptr<void>& ASession) {
  if (ASession) return ASession;
  return std::nullopt;
}

bool IsSession(const TSessionKey& AKey, const std::shared_ptr<void>& ASession) {
  return AKey && !AKey->owner_before(ASession) && !ASession.owner_before(*AKey);
}

// The root lists alive in this process, each with its document's folder
// as it was when the list was last read, and the session it was read in.
// A session that let go of its copies no longer holds them through its
// lists: they count as gone.
class TLiveLists {
 public:
  // Registers the list with its folder; whether another list of that
  // folder lives.
  bool Register(const TDocumentFiles* AList, const std::string& AFolder,
                const std::shared_ptr<void>& ASession) {
    const std::lock_guard lock(mutex_);
    lists_[AList] = {AFolder, SessionKey(ASession)};
    return SharedLocked(AList, AFolder);
  }
  bool Shared(const TDocumentFiles* AList) {
    const std::lock_guard lock(mutex_);
    const auto own = lists_.find(AList);
    return own == lists_.end() || SharedLocked(AList, own->second.folder);
  }
  // Whether another list of the list's folder, of a session that still
  // holds its copies, reads its document checked out by the user.
  bool CheckedOutInAnother(const TDocumentFiles* AList) {
    const std::lock_guard lock(mutex_);
    const auto own = lists_.find(AList);
    if (own == lists_.end()) return false;
    for (const auto& [list, live] : lists_)
      if (list != AList && live.folder == own->second.folder &&
          !(live.session && live.session->expired()) && list->IsDocumentCheckedOutByMe())
        return true;
    return false;
  }
  void Forget(const TDocumentFiles* AList) noexcept {
    const std::lock_guard lock(mutex_);
    lists_.erase(AList);
  }
  void ForgetSession(const std::shared_ptr<void>& ASession) noexcept {
    const std::lock_guard lock(mutex_);
    std::erase_if(lists_, [&ASession](const auto& item) {
      return IsSession(item.second.session, ASession);
    });
  }

 private:
  struct TLive {
    std::string folder;
    TSessionKey session;
  };

  bool SharedLocked(const TDocumentFiles* AList, const std::string& AFolder) const {
    for (const auto& [list, live] : lists_)
      if (list != AList && live.folder == AFolder && !(live.session && live.session->expired()))
        return true;
    return false;
  }

  std::mutex mutex_;
  std::unordered_map<const TDocumentFiles*, TLive> lists_;
};

TLiveLists& LiveLists() {
  static TLiveLists lists;
  return lists;
}

bool IsFolderOfMarkedCopies(const std::string& APath);

// A copy lifted from another file's place: it waits beside, under the
// moving name, until its own place is free.
struct TWaitingCopy {
  std::string aside;
  TDocumentFile* owner = nullptr;
};

// The lifted copies whose places are free come there; the others are
// returned (with ALast: they stay beside, logged).
std::vector<TWaitingCopy> ArriveWaitingCopies(const std::vector<TWaitingCopy>& AWaiting,
                                              bool ALast) {
  std::vector<TWaitingCopy> still;
  for (const auto& [aside, owner] : AWaiting) {
    try {
      const std::string place = owner->Path();
      if (Exists(place)) {
        if (ALast)
          Log().LogError("A working copy left at another file's place waits beside it",
                         "\"" + owner->GetName() + "\": " + aside + " (" + place + " is taken)");
        still.push_back({aside, owner});
        continue;
      }
      owner->PathChange(aside, place);
      Log().LogInfo(
          "The working copy of \"%s\" left at another file's place came back to its "
          "place",
          {owner->GetName()});
    } catch (const std::exception& e) {
      Log().LogError("A working copy left at another file's place could not come back",
                     "\"" + owner->GetName() + "\": " + aside + ": " + e.what());
    }
  }
  return still;
}

// Copies that a run left at other stored entries' places: its unsaved
// renames swapped names or passed them along a chain, and the next run reads
// the stored names, each place holding another entry's copy. Each such copy
// goes to its own entry's place when that is free or its copy leaves too,
// so the copies move as a set: first each to a name of its own beside its
// place (".~moving-<ID>", where a later run finds one that could not land),
// then each to its entry's place. Only where this cache's renames brought
// the copy there: the file whose place holds it has a copy of its own
// elsewhere in the folder (the renames moved both), or the copy's mark
// names another name than that file's (a swap with a file never
// downloaded here). A copy marked with that file's name, at the place of a
// file this cache never had, was left there when another session renamed
// its entry away and gave the name to a new one: it stays there under that
// file's rules. AEntries are the stored files with a place of
// their own. A copy that a second copy of the same entry's competes with
// stays where it is, logged, as does every copy whose way is blocked.
std::vector<TWaitingCopy> ReturnDisplacedCopies(const std::vector<TDocumentFile*>& AEntries,
                                                const TLeftCopies& ALeft) {
  std::unordered_map<std::string, TDocumentFile*> byID;
  std::unordered_map<std::string, TDocumentFile*> byPlace;
  for (TDocumentFile* file : AEntries) {
    byID.emplace(file->GetID(), file);
    byPlace.emplace(file->Path(), file);
  }
  // Place -> the entry whose copy lies there; an entry whose copies lie at
  // two places is left alone.
  std::unordered_map<std::string, TDocumentFile*> displaced;
  std::unordered_map<std::string, int> claims;
  for (const auto& [place, file] : byPlace) {
    if (!IsRegular(place)) continue;
    const std::optional<TCopyOwner> owner = CopyOwnerOf(place);
    if (!owner || owner->EntryID == file->GetID()) continue;
    const auto own = byID.find(owner->EntryID);
    // The copy's mark names the name its entry was stored under when the
    // copy was made: another than this file's, so this cache moved it here.
    const bool broughtHere =
        !owner->StoredName.empty() && owner->StoredName != NameMark(file->GetName());
    if (own == byID.end() || !(broughtHere || ALeft.HoldsCopyOf(file->GetID()))) continue;
    displaced.emplace(place, own->second);
    ++claims[owner->EntryID];
  }
  for (auto it = displaced.begin(); it != displaced.end();) {
    if (claims[it->second->GetID()] == 1) {
      ++it;
      continue;
    }
    Log().LogError("A working copy left at another file's place stays: its file has more copies",
                   "\"" + it->second->GetName() + "\": " + it->first);
    it = displaced.erase(it);
  }
  // A copy moves when the way from its place ends at a free place, or comes
  // back to it (the names went round): every place on the way is left by
  // its copy. No two copies go to one place, so each way is a chain.
  std::vector<std::pair<std::string, TDocumentFile*>> moving;
  for (const auto& [place, owner] : displaced) {
    bool free = false;
    std::string at = owner->Path();
    for (std::size_t step = 0; step <= displaced.size(); ++step) {
      // A folder other names made at the place on their way goes once
      // their copies came back.
      if (at == place || !Exists(at) || IsFolderOfMarkedCopies(at)) {
        free = true;
        break;
      }
      const auto next = displaced.find(at);
      if (next == displaced.end()) break;
      at = next->second->Path();
    }
    if (free)
      moving.emplace_back(place, owner);
    else
      Log().LogError("A working copy left at another file's place stays: its own place is taken",
                     "\"" + owner->GetName() + "\": " + place + " (" + owner->Path() + " is taken)");
  }
  std::vector<TWaitingCopy> lifted;
  for (const auto& [place, owner] : moving) {
    const std::string aside =
        (fs::path(place).parent_path() / (std::string(kMovingCopyPrefix) + owner->GetID())).string();
    std::error_code error;
    if (Exists(aside)) {
      Log().LogError("A working copy left at another file's place stays: its way is taken",
                     place + ": " + aside + " exists");
      continue;
    }
    RenamePath(place, aside, error);
    if (error) {
      Log().LogError("A working copy left at another file's place could not move",
                     place + ": " + error.message());
      continue;
    }
    lifted.push_back({aside, owner});
  }
  return ArriveWaitingCopies(lifted, false);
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

bool TLeftCopies::HoldsCopyOf(const std::string& AID, const std::string& AExcept) const {
  const auto found = byID_.find(AID);
  if (found == byID_.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(), [&](const std::string& path) {
    return path != AExcept && IsRegular(path) && LeftFor(path, CopyOwnerOf(path)) == AID;
  });
}

namespace {

// Whether APath is a folder holding nothing but marked copies (or
// nothing): one that other names made at a file's place on their way below
// its name, never a folder the user made of the file's copy.
bool IsFolderOfMarkedCopies(const std::string& APath) {
  std::error_code error;
  if (!fs::is_directory(PathStatus(APath, error))) return false;
  for (fs::recursive_directory_iterator at(APath, error), end; !error && at != end;
       at.increment(error)) {
    if (at->is_directory(error)) continue;
    if (!at->is_regular_file(error) || !CopyOwnerOf(at->path().string())) return false;
  }
  return !error;
}

// Frees the file's place APath from a folder of marked copies for the copy
// at AFrom: a copy below the place steps aside beside it first (AFrom names
// it then), and the folder goes once nothing is left in it. Whether the
// place is free; if not, the copy is back where it was.
bool FreeFolderOnTheWay(const std::string& APath, const std::string& AID, std::string& AFrom) {
  std::error_code error;
  const std::string was = AFrom;
  if (AFrom.starts_with(APath + "/")) {
    const std::string aside =
        (fs::path(APath).parent_path() / (std::string(kMovingCopyPrefix) + AID)).string();
    if (Exists(aside)) return false;
    RenamePath(AFrom, aside, error);
    if (error) return false;
    AFrom = aside;
  }
  bool empty = true;
  for (fs::recursive_directory_iterator at(APath, error), end; !error && at != end && empty;
       at.increment(error))
    empty = at->is_directory(error);
  if (empty && !error && ForceRemDirectories(APath)) return true;
  if (AFrom != was) {
    RenamePath(AFrom, was, error);
    AFrom = was;
  }
  return false;
}

// Whether the copy at APath is the entry's own as downloaded of its stored
// state AStoredMs, unchanged since.
bool IsUnchangedDownload(const std::string& APath, const std::string& AID, std::int64_t AStoredMs) {
  if (!IsRegular(APath)) return false;
  const std::optional<TCopyOwner> owner = CopyOwnerOf(APath);
  return owner && owner->EntryID == AID && owner->StoredMs == AStoredMs && owner->Size &&
         !CopyChangedSinceMade(APath, *owner);
}

}  // namespace

bool TLeftCopies::BringBack(TDocumentFile& AFile,
                            const std::function<bool(const std::string&)>& AIsPlace,
                            bool AAsideOnly) noexcept {
  try {
    const auto found = byID_.find(AFile.GetID());
    if (found == byID_.end()) return false;
    const std::string place = AFile.Path();
    if (place.empty()) return false;
    const std::string id = AFile.GetID();
    const std::int64_t stored = DateTimeToUnixMs(AFile.LastWriteTime());
    const bool folderOnTheWay = IsFolderOfMarkedCopies(place);
    const bool downloaded = !folderOnTheWay && Exists(place);
    if (downloaded && !IsUnchangedDownload(place, id, stored)) return false;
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
      // Bytes other than the ones marked are an edit whatever the time says
      // (kept or set back, or made under a stored time ahead of the clock);
      // an edit of the state the entry stores now is its content.
      const bool edited = ms > made || neverStored || (owner && CopyBytesChanged(path, *owner));
      const bool ofStored = owner && owner->StoredMs == stored;
      if (edited && (ms > stored || ofStored))
        changed.push_back({path, ms});
      else if (edited)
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
    } else if (downloaded) {
      return false;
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
    std::string arriving = from;
    if (folderOnTheWay && !FreeFolderOnTheWay(place, id, arriving)) return false;
    AFile.PathChange(arriving, place);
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

namespace {

// The entries added in the run under way, by ID, with the session that
// added them. A session that is gone took its adds along.
struct TAddedInRun {
  std::mutex mutex;
  std::unordered_map<std::string, TSessionKey> ids;
};

TAddedInRun& AddedInRun() {
  static TAddedInRun added;
  return added;
}

bool WasAddedInRun(const std::string& AID) {
  TAddedInRun& added = AddedInRun();
  const std::lock_guard lock(added.mutex);
  const auto found = added.ids.find(AID);
  return found != added.ids.end() && (!found->second || !found->second->expired());
}

// A copy at a stored entry's place made for an added entry that no longer
// is in the list: the add (an import's, say) ended unsaved with an earlier
// run.
// Left there, it would pass for the stored entry's content in every read
// of the place, and a save or check-in would report it stored while the
// server keeps the entry's own. It steps aside beside the place, under a
// name made from its entry's ID, keeping its bytes; the place is free for
// the entry's own copy. A name taken there already leaves it, logged.
void SetAsideForgottenAddCopies(const std::vector<TDocumentFile*>& AEntries,
                                const std::unordered_set<std::string>& AListed) {
  // An add marks its copy with the empty date; one that outlived a
  // rolled-back save, with time zero.
  const std::int64_t neverStored = DateTimeToUnixMs(kEmptyDate);
  const auto forgotten = [&](const std::string& APath) -> std::optional<std::string> {
    const std::optional<TCopyOwner> owner = CopyOwnerOf(APath);
    if (!owner || (owner->StoredMs != neverStored && owner->StoredMs != 0) ||
        AListed.contains(owner->EntryID) || WasAddedInRun(owner->EntryID))
      return std::nullopt;
    return owner->EntryID;
  };
  const auto stepAside = [](const std::string& APath, const std::string& AAsideIn,
                            const std::string& AEntryID, const std::string& AName) {
    const std::string aside =
        (fs::path(AAsideIn) / (std::string(kAsidePrefix) + AEntryID)).string();
    std::error_code error;
    if (!Exists(aside)) RenamePath(APath, aside, error);
    if (Exists(APath))
      Log().LogError("The working copy of a file added and never saved stays at the place of \"" +
                         AName + "\"",
                     error ? error.message() : aside + " exists");
  };
  for (const TDocumentFile* file : AEntries) {
    const std::string path = file->Path();
    if (IsRegular(path)) {
      if (const std::optional<std::string> id = forgotten(path))
        stepAside(path, fs::path(path).parent_path().string(), *id, file->GetName());
      continue;
    }
    // A folder at the file's place that another name made on its way (an
    // add renamed below the file's name): the forgotten adds' copies in it
    // step aside beside it, and the folders they leave empty go, so the
    // place is free for the file's own copy.
    std::error_code error;
    if (!fs::is_directory(PathStatus(path, error))) continue;
    std::vector<std::pair<std::string, std::string>> adds;
    bool other = false;
    for (fs::recursive_directory_iterator at(path, error), end; !error && at != end;
         at.increment(error)) {
      if (at->is_directory(error)) continue;
      const std::string inside = at->path().string();
      const std::optional<std::string> id = IsRegular(inside) ? forgotten(inside) : std::nullopt;
      if (id)
        adds.emplace_back(inside, *id);
      else
        other = true;
    }
    if (error || adds.empty()) continue;
    for (const auto& [inside, id] : adds)
      stepAside(inside, fs::path(path).parent_path().string(), id, file->GetName());
    if (!other) ForceRemDirectories(path);
  }
}

}  // namespace

void NoteAddedInRun(const std::string& AID, const std::shared_ptr<void>& ASession) {
  TAddedInRun& added = AddedInRun();
  const std::lock_guard lock(added.mutex);
  added.ids.insert_or_assign(AID, SessionKey(ASession));
}

void ForgetSession(const std::shared_ptr<void>& ASession) noexcept {
  if (!ASession) return;
  LiveLists().ForgetSession(ASession);
  TAddedInRun& added = AddedInRun();
  const std::lock_guard lock(added.mutex);
  std::erase_if(added.ids,
                [&ASession](const auto& item) { return IsSession(item.second, ASession); });
}

void ForgetAddsOfRun() noexcept {
  TAddedInRun& added = AddedInRun();
  const std::lock_guard lock(added.mutex);
  added.ids.clear();
}

bool MayTakeBackCopy(const TDocumentFile& AFile) {
  return !AFile.GetIsFolder() && !AFile.IsNew() && !AFile.IsVersionOwned() && !AFile.IsLink() &&
         !AFile.GetName().empty() && !AFile.GetID().empty();
}

void BringBackLeftCopies(const TDocumentFiles& ARoot, const std::string& AFolder) noexcept {
  try {
    IDocumentFilesOwner* document = ARoot.OwnerDocument();
    const bool shared = LiveLists().Register(
        &ARoot, AFolder, document ? CopiesHolderOf(*document).Session : std::shared_ptr<void>());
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
    std::vector<TDocumentFile*> own;
    for (TDocumentFile* file : all) {
      if (!MayTakeBackCopy(*file)) continue;
      const std::string path = file->Path();
      if (!path.empty() && places[path] == 1 && !folders.contains(path)) own.push_back(file);
    }
    if (own.empty()) return;
    std::unordered_set<std::string> listed;
    for (const TDocumentFile* file : all) listed.insert(file->GetID());
    SetAsideForgottenAddCopies(own, listed);
    TLeftCopies& left = ARoot.LeftCopies();
    const std::vector<TWaitingCopy> waiting = ReturnDisplacedCopies(own, left);
    // Files with no copy at their places, or one as downloaded, which an
    // edit left elsewhere replaces, or a folder other names made there on
    // their way. A copy coming back may free another file's place (the
    // folder it lay in goes once empty): a second round brings that file's.
    const auto isPlace = [&places](const std::string& path) { return places.contains(path); };
    for (int round = 0; round < 2; ++round) {
      bool cameBack = false;
      for (TDocumentFile* file : own)
        if (!IsRegular(file->Path()) || left.HoldsCopyOf(file->GetID(), file->Path()))
          cameBack = left.BringBack(*file, isPlace, false) || cameBack;
      if (!cameBack) break;
    }
    ArriveWaitingCopies(waiting, true);
  } catch (const std::exception& e) {
    Log().LogError("Working copies left by an earlier run could not come back", e.what());
  }
}

void ForgetLiveList(const TDocumentFiles* AList) noexcept { LiveLists().Forget(AList); }

bool DocumentCheckedOutByMeInRun(const TDocumentFile& AFile) {
  if (AFile.IsDocumentCheckedOutByMe()) return true;
  if (AFile.IsVersionOwned()) return false;
  const auto* list = dynamic_cast<const TDocumentFiles*>(AFile.Records());
  return list != nullptr && LiveLists().CheckedOutInAnother(list->RootList());
}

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
    // The read of a list the user has checked out brought back the copies
    // left at names never saved; one not checked out brought back none, and
    // an edit an earlier run left at such a name (made under a check-out
    // the server no longer held) would hide behind the download.
    root.LeftCopies().BringBack(AFile, isPlace, root.IsDocumentCheckedOutByMe());
  } catch (const std::exception& e) {
    Log().LogError("A working copy left by an earlier run could not come back to its place",
                   e.what());
  }
}

}  // namespace orv
