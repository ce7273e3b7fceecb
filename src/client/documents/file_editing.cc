// Editing a document's files: adding files and folders (copied from disk or
// from another document), linking, moving, renaming, replacing content and
// deleting. Each keeps the working copies on disk in step with the names;
// the changes reach the server with the document's next save. Adding and
// replacing need a new document or one checked out by the user, and the
// right "fc"; the files of a version or of a file's history are read-only.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/documents/copy_owner.h"
#include "client/documents/deleted_copies.h"
#include "client/documents/files.h"
#include "client/documents/import_check_out.h"
#include "client/documents/left_copies.h"
#include "client/documents/local_names.h"
#include "client/documents/nested_copies.h"
#include "client/documents/script_written_copies.h"
#include "client/documents/working_copies_lock.h"
#include "common/cache.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/identifiers.h"
#include "common/log.h"
#include "common/safe_path.h"
#include "common/variant_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/date_time.h"
#include "rtl/guid.h"
#include "rtl/text.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCheckOutFirst =
    "Checkout the document before adding or modifying its files!";

// Raises the refusal of a change of a stored document's files without the
// user's check-out (AText says which). The document may read checked out
// meanwhile by the check-out of an import whose check-in waits for a save:
// the refusal then names that save, after which a check-out lets the files
// change.
[[noreturn]] void RefuseWithoutCheckOut(IDocumentFilesOwner* ADocument, const std::string& AClass,
                                        const char* AMethod, const char* AText = kCheckOutFirst) {
  if (ADocument != nullptr && ADocument->FilesImportCheckInWaits())
    throw EClientError(AClass, AMethod, -1, TErrorSeverity::esError,
                       "Cannot add or change the document's files: the check-in of the import "
                       "into it waits for the save() of the object that imported, which stores "
                       "the import. Call save() on that object first and check the document out "
                       "again to change its files, or undoCheckOut() to drop the import.");
  throw EClientError(AClass, AMethod, -1, TErrorSeverity::esError, AText);
}

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_directory(PathStatus(path, error));
}

bool IsFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(PathStatus(path, error));
}

// The server keeps a name as a text that ends at a NUL: a name holding one
// would be stored cut there, as another name than the entry's.
void CheckNoNul(const std::string& AName, const std::string& AClass, const char* AMethod,
                const std::string& AWhat) {
  if (AName.find('\0') == std::string::npos) return;
  throw EClientError(AClass, AMethod, -1, TErrorSeverity::esError,
                     AWhat + ": a file name cannot hold the character NUL.");
}

void CreateParent(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  std::error_code error;
  if (!parent.empty() && !MakeFolders(parent, error) && error)
    throw EFileAttributeError("Cannot create the folder \"" + parent.string() +
                              "\": " + error.message());
}

// The folders on the way to the path that do not exist yet, innermost
// first: what CreateParent would make.
std::vector<fs::path> MissingParents(const std::string& path) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path at = fs::path(path).parent_path(); !at.empty() && at != at.root_path();
       at = at.parent_path()) {
    if (fs::exists(PathStatus(at, error))) break;
    missing.push_back(at);
  }
  return missing;
}

// Takes back what a refused add made: the copy, then the folders, each
// only while empty. Best effort: the add's own error is the one reported.
void UndoMade(const std::string& path, bool madeCopy, const std::vector<fs::path>& folders) {
  std::error_code error;
  if (madeCopy) fs::remove_all(path, error);
  for (const fs::path& folder : folders) RemovePath(folder, error);
}

// The bytes below a folder, or a file's size.
std::int64_t SizeOf(const std::string& path) {
  if (!IsDirectory(path)) return GetFileSize(path);
  std::int64_t size = 0;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(path, error))
    if (entry.is_regular_file(error)) size += static_cast<std::int64_t>(entry.file_size(error));
  return size;
}

// The extension of a path's last part with its dot; empty without one.
std::string ExtensionOf(const std::string& path) {
  const std::string name = TDocumentFile::PathFileName(path);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The entry's name relative to its folder: the text after the folder's
// name and its "/", whole (a ":" or "\\" in it stays).
std::string NameInFolder(const TDocumentFile& file) {
  const std::string name = file.GetName();
  if (const TDocumentFile* parent = file.Parent()) {
    const std::string prefix = parent->GetName() + "/";
    if (name.starts_with(prefix)) return name.substr(prefix.size());
  }
  return TDocumentFile::PathFileName(name);
}

// Whether the entry's copy is a folder for others: a folder, or an entry
// the list holds others in (an entry's list of its own is made when first
// asked for, empty for a file).
bool IsFolderLike(TDocumentFile& file) {
  return file.GetIsFolder() || (file.HasFiles() && file.Files()->Count() > 0);
}

// Raises, naming both entries, when the copy of AName would be another
// entry's, lie where another entry needs a folder or lie inside another
// entry's file: one local path a folder level of the other ("g" a file
// beside "g/s.txt"). AShown is the entry that gets AName as the user knows
// it; entries `moving` takes on new names too and are left out;
// localPathOf gives an entry's cached local path.
template <class Moving, class LocalPathOfEntry>
void CheckLocalLevels(const TDocumentFiles& list, const std::string& AName,
                      const std::string& AShown, bool AIsFolder, Moving&& moving,
                      LocalPathOfEntry&& localPathOf) {
  const std::string local = LocalPathOf(AName);
  if (local.empty()) return;
  for (TDocumentFile* other : list.RootList()->AllFiles()) {
    if (moving(*other)) continue;
    const std::string& path = localPathOf(*other);
    if (path.empty()) continue;
    if (path == local || (!AIsFolder && path.starts_with(local + "/")))
      RaiseSharedLocalPath(AShown, other->GetName(), local);
    if (!IsFolderLike(*other) && local.starts_with(path + "/"))
      RaiseSharedLocalPath(AShown, other->GetName(), path);
  }
}

// Raises, naming both, when the copy of AName would lie below the copy of
// a deleted file that is still there: a stored entry's copy stays until
// the save that reports its delete has gone through (a failed save or a
// rolled-back one may still want it), so "h.txt/c.txt" waits for the save
// after "h.txt" was deleted.
void CheckBelowDeletedCopies(const TDocumentFiles& list, const std::string& AName,
                             const std::string& AShown) {
  const std::string local = LocalPathOf(AName);
  for (TDocumentFile* deleted : AllDeleted(*list.RootList())) {
    if (deleted->GetIsFolder()) continue;
    const std::string path = LocalPathOf(deleted->GetName());
    if (!path.empty() && local.starts_with(path + "/") && IsFile(deleted->Path()))
      RaiseSharedLocalPath(AShown, deleted->GetName(), path);
  }
}

// The entries an entry's new name takes along (its followers, with their
// names now) and everything that moves with it.
struct TMovingNames {
  std::vector<std::pair<RefPtr<TDocumentFile>, std::string>> followers;
  std::unordered_set<const TDocumentFile*> moving;
};

// Raises, naming both, when the new name of the entry or of one of its
// followers (each the new name and the whole text after the old one) would
// meet another entry's copy, lie where another needs a folder, or lie below
// a file or a deleted file's copy still there; the moving entries are left
// out. Nothing has changed yet. localPathOf gives an entry's cached local
// path.
template <class LocalPathOfEntry>
void CheckNewNames(const TDocumentFiles& list, TDocumentFile& file, const std::string& AOld,
                   const std::string& ANew, const TMovingNames& names,
                   LocalPathOfEntry&& localPathOf) {
  const auto isMoving = [&](const TDocumentFile& entry) { return names.moving.contains(&entry); };
  CheckLocalLevels(list, ANew, AOld, IsFolderLike(file), isMoving, localPathOf);
  CheckBelowDeletedCopies(list, ANew, AOld);
  for (const auto& [entry, name] : names.followers) {
    const std::string renamed = ANew + name.substr(AOld.size());
    CheckLocalLevels(list, renamed, name, IsFolderLike(*entry), isMoving, localPathOf);
    CheckBelowDeletedCopies(list, renamed, name);
  }
}

// Where the working copies of entries lie before their names or owners
// change, so that afterwards each copy moves, on its own, from its old
// place to where its entry's name now puts it. A folder's local folder is
// never carried as a whole: it may hold copies of entries whose names left
// it. Only the noted entries' places change: a local path depends on the
// entry's own name alone (local_names.h).
class TCopyPlaces {
 public:
  // A file's place that holds other entries' copies holds none of its own;
  // a copy made for another entry (copy_owner.h) stays where it is. A copy
  // set aside for a name that came to its place (deleted_copies.h) moves
  // from there; when the other entry of the place has one set aside, the
  // copy at the place is this file's, and the other's comes back once this
  // one has left.
  void Note(TDocumentFile& file) {
    std::string place;
    const std::string aside = file.GetIsFolder() ? std::string() : DeletedCopyAside(file);
    if (!aside.empty() && IsFile(aside)) {
      place = aside;
    } else if (!PlaceHoldsOthers(file)) {
      if (!ForeignCopyOwner(file)) place = file.Path();
    } else if (const TDocumentFile* other = EntryOfSamePlace(file);
               other && EntryBelowFile(file) == nullptr && IsFile(DeletedCopyAside(*other))) {
      place = file.Path();
      waiting_.emplace_back(const_cast<TDocumentFile*>(other));
    }
    places_.push_back({RefPtr<TDocumentFile>(&file), place, file.Path()});
  }
  // The entry and everything below it, the entry first.
  void NoteTree(TDocumentFile& file) {
    Note(file);
    if (!file.HasFiles()) return;
    TDocumentFiles& children = *file.Files();
    for (std::int32_t i = 0; i < children.Count(); ++i) NoteTree(*children.Get(i));
  }
  // Moves each file's copy to its entry's path now. A copy whose new place
  // is still taken waits until the copy there has moved on (a name moving
  // into the place another one leaves); folders' local folders are made
  // anew and the old ones go when empty.
  void Follow() {
    std::vector<std::pair<RefPtr<TDocumentFile>, std::string>> pending;
    std::vector<std::string> leftFolders;
    for (const auto& [file, place, was] : places_) {
      const std::string now = file->Path();
      if (now.empty() || now == was || file->IsDeleted()) continue;
      if (IsFolderLike(*file)) {
        if (!place.empty() && IsDirectory(place)) {
          CreateFolder(now);
          leftFolders.push_back(place);
        }
        continue;
      }
      if (place.empty() || place == now || (!IsFile(place) && !IsDirectory(place))) {
        // No copy of its own comes along (it was never downloaded, or the
        // one at its old place is another entry's): a deleted entry's copy
        // at the new place still steps aside, or it would pass for this
        // file's content.
        if (const auto* list = dynamic_cast<const TDocumentFiles*>(file->Records()))
          SetAsideDeletedCopyAt(*list, now);
        if (!file->IsNew())
          script_written_copies::Note(file->GetID(), StoredNameOf(*file), now);
        else
          script_written_copies::Moved(file->GetID(), now);
        continue;
      }
      pending.emplace_back(file, place);
    }
    while (!pending.empty()) {
      std::vector<std::pair<RefPtr<TDocumentFile>, std::string>> waiting;
      for (const auto& [file, place] : pending) {
        const std::string now = file->Path();
        if (IsTakenByPending(now, pending, place))
          waiting.emplace_back(file, place);
        else
          Arrive(*file, place, now);
      }
      if (waiting.size() == pending.size()) {
        // No order frees the places: what remains moves as before.
        for (const auto& [file, place] : waiting) Arrive(*file, place, file->Path());
        break;
      }
      pending = std::move(waiting);
    }
    for (const RefPtr<TDocumentFile>& file : waiting_) PutBackDeletedCopy(*file);
    for (auto at = leftFolders.rbegin(); at != leftFolders.rend(); ++at) {
      std::error_code error;
      if (ListFolder(*at, error).empty() && !error) RemovePath(*at, error);
    }
  }

 private:
  static void CreateFolder(const std::string& path) {
    std::error_code error;
    if (!MakeFolders(path, error) && error && !IsDirectory(path))
      throw EFileAttributeError("Cannot create the folder \"" + path + "\": " +
                                error.message());
  }
  // Moves the copy to its new place; a deleted entry's copy there steps
  // aside first (deleted_copies.h).
  static void Arrive(TDocumentFile& file, const std::string& place, const std::string& now) {
    if (const auto* list = dynamic_cast<const TDocumentFiles*>(file.Records()))
      SetAsideDeletedCopyAt(*list, now);
    file.PathChange(place, now);
  }
  // Whether another copy still waiting to move lies at `path`.
  static bool IsTakenByPending(
      const std::string& path,
      const std::vector<std::pair<RefPtr<TDocumentFile>, std::string>>& pending,
      const std::string& own) {
    if (!IsFile(path) && !IsDirectory(path)) return false;
    for (const auto& [file, place] : pending)
      if (place != own && place == path && (IsFile(place) || IsDirectory(place))) return true;
    return false;
  }

  // Each noted entry, where its copy lies (empty for none of its own), and
  // its path before the change.
  struct TPlace {
    RefPtr<TDocumentFile> file;
    std::string place;
    std::string was;
  };
  std::vector<TPlace> places_;
  std::vector<RefPtr<TDocumentFile>> waiting_;
};

// A copy without a mark counts as the content of the entry whose place it
// is (listed or deleted). One at a place no entry has is nobody's stored
// content: what a script wrote for a file it added without content and
// never saved (the add ended with its run), or a file another program put
// there. It may be the only place those bytes are, so a name coming there
// is refused, naming it, until the user moves it.
void CheckClaimedUnmarkedCopyAt(const TDocumentFiles& list, const std::string& path,
                                const std::string& AName, const char* AMethod,
                                const char* AUse, const TDocumentFile* AAdded,
                                const TUnmarkedCopyCheck& AUnmarked) {
  if (AUnmarked.OwnWrittenCopy) return;
  const bool claimed = AUnmarked.EntryPlaces ? AUnmarked.EntryPlaces->contains(path)
                                             : list.FilePlaces(AAdded).contains(path);
  if (claimed) return;
  throw EClientError("TDocumentFiles", AMethod, -1, TErrorSeverity::esError,
                     "The working copy \"%s\" holds unsaved changes of no file of the document "
                     "(a file added and never saved, or one another program wrote there), not "
                     "the content of %s. Move it elsewhere to %s.",
                     {path, QuotedName(AName), std::string(AUse)});
}

// A copy at a place a name comes to that holds another entry's unsaved
// edit (an entry another session renamed, replaced or deleted) stays where
// it is until the user moves it: the add or rename is refused before
// anything changes, naming it. A copy of an entry deleted in this list is
// discarded with its entry, as a deleted file's edits are never sent;
// isOwn tells the entries that come to the place themselves (a rename's
// own copy, or one a folder's rename takes along); AAdded is the entry an
// add makes, already in the list.
void CheckNoUnsavedCopyAt(const TDocumentFiles& list, const std::string& path,
                          const std::string& AName, const char* AMethod, const char* AUse,
                          const std::function<bool(const std::string&)>& isOwn = nullptr,
                          const TDocumentFile* AAdded = nullptr,
                          const TUnmarkedCopyCheck& AUnmarked = {}) {
  if (!IsFile(path)) return;
  const std::optional<TCopyOwner> owner = CopyOwnerOf(path);
  if (!owner) {
    CheckClaimedUnmarkedCopyAt(list, path, AName, AMethod, AUse, AAdded, AUnmarked);
    return;
  }
  if (!CopyChangedSinceMade(path, *owner)) return;
  if (isOwn && isOwn(owner->EntryID)) return;
  for (const TDocumentFile* deleted : AllDeleted(*list.RootList()))
    if (deleted->GetID() == owner->EntryID) return;
  CheckNotCopyOfWaitingImport(path, owner->EntryID, AName, "TDocumentFiles", AMethod);
  throw EClientError("TDocumentFiles", AMethod, -1, TErrorSeverity::esError,
                     "The working copy \"%s\" holds unsaved changes %s. Move it elsewhere to %s.",
                     {path, UnsavedChangesOf(list, *owner, AName), std::string(AUse)});
}

}  // namespace

namespace {

// A folder in the place of a file's copy goes whole when an import writes
// the file there: a link anywhere in it is refused first, naming it, as
// every link below the cache root is, so nothing goes with or through it.
void CheckNoLinkInFolderCopy(const std::string& APath) {
  std::error_code error;
  if (!fs::is_directory(PathStatus(APath, error))) return;
  std::vector<TFolderEntry> items = ListFolder(APath, error);
  if (error) throw EFOpenError("Cannot read the folder \"" + APath + "\": " + error.message());
  std::sort(items.begin(), items.end(),
            [](const TFolderEntry& a, const TFolderEntry& b) { return a.Name < b.Name; });
  for (const TFolderEntry& item : items) {
    const std::string path = APath + "/" + item.Name;
    if (item.Type == fs::file_type::symlink)
      throw ELinkRefused("The path \"" + path + "\" is a link, which is not followed here");
    if (item.Type == fs::file_type::directory) CheckNoLinkInFolderCopy(path);
  }
}

}  // namespace

void TDocumentFiles::CheckReplacingNames(const std::vector<std::string>& ANames,
                                         const std::vector<bool>& AFolders) const {
  const TDocumentFiles& root = *RootList();
  const std::vector<TDocumentFile*> going = root.AllFiles();
  std::unordered_set<std::string> goingIDs;
  for (const TDocumentFile* entry : going) goingIDs.insert(entry->GetID());
  // The copies that stay until the save: the deleted entries' and those of
  // the stored entries the import deletes (a new entry's copy goes with it).
  std::vector<std::pair<std::string, std::string>> staying;
  const auto stays = [&staying](const TDocumentFile& entry) {
    if (entry.GetIsFolder() || entry.GetName().empty() || !IsFile(entry.Path())) return;
    staying.emplace_back(entry.GetName(), LocalPathOf(entry.GetName()));
  };
  for (const TDocumentFile* entry : AllDeleted(root)) stays(*entry);
  for (const TDocumentFile* entry : going)
    if (!entry->IsNew()) stays(*entry);
  const auto isOwn = [&goingIDs](const std::string& id) { return goingIDs.contains(id); };
  // A file added since the last save goes with its copy. Only a copy as
  // the add made it from a file (marked as never stored, with that file's
  // bytes) holds nothing of the script's: one the script wrote (for a file
  // added without content, whatever a rolled-back save marked since) or
  // changed since is the only place of that work, so the import is
  // refused, naming it.
  const std::int64_t asAdded = DateTimeToUnixMs(kEmptyDate);
  for (const TDocumentFile* entry : going) {
    if (!entry->IsNew() || entry->GetIsFolder() || entry->GetName().empty()) continue;
    const std::string path = entry->Path();
    if (!IsFile(path)) continue;
    const std::optional<TCopyOwner> owner = CopyOwnerOf(path);
    if (owner && (owner->EntryID != entry->GetID() ||
                  (owner->StoredMs == asAdded && owner->Size && !CopyBytesChanged(path, *owner) &&
                   !script_written_copies::IsNoted(entry->GetID()))))
      continue;
    throw EClientError(ClassName(), "ImportData", -1, TErrorSeverity::esError,
                       "The working copy \"%s\" holds changes of %s, added and not saved, that "
                       "the import would discard. Save the document, or move the copy "
                       "elsewhere, to import.",
                       {path, QuotedName(entry->GetName())});
  }
  IDocumentFilesOwner* document = OwnerDocument();
  const std::string base = document && !IsVersionOwnedList() ? document->FilesCacheDir() : "";
  // Gathered once: a long list's names are each checked against them.
  const std::unordered_set<std::string> places = base.empty() ? std::unordered_set<std::string>{}
                                                              : FilePlaces();
  for (std::size_t i = 0; i < ANames.size(); ++i) {
    const std::string& name = ANames[i];
    CheckNoNul(name, ClassName(), "ImportData", "Cannot import " + QuotedName(name));
    const std::string local = LocalPathOf(name);
    if (local.empty()) continue;
    for (const auto& [other, path] : staying)
      if (local.starts_with(path + "/") ||
          (AFolders[i] ? local == path : path.starts_with(local + "/")))
        RaiseSharedLocalPath(name, other, path);
    if (!base.empty() && !AFolders[i]) {
      CheckNoLinkInFolderCopy(SafeJoin(base, local));
      CheckNoUnsavedCopyAt(*this, SafeJoin(base, local), name, "ImportData", "import this file",
                           isOwn, nullptr, {.EntryPlaces = &places});
    }
  }
}

namespace {

// Raises before a rename or move when the new name of the entry or of one
// of its followers comes to a place that holds another entry's unsaved edit.
void CheckNoUnsavedCopiesAtNewNames(const TDocumentFiles& list, TDocumentFile& file,
                                    const std::string& AOld, const std::string& ANew,
                                    const TMovingNames& names) {
  std::unordered_set<std::string> ownIDs;
  for (const TDocumentFile* entry : names.moving) ownIDs.insert(entry->GetID());
  const auto isOwn = [&ownIDs](const std::string& id) { return ownIDs.contains(id); };
  const auto check = [&](const TDocumentFile& entry, const std::string& name) {
    if (entry.GetIsFolder()) return;
    CheckNoUnsavedCopyAt(list, entry.PathFor(name), name, "Rename", "give a file this name",
                         isOwn);
  };
  check(file, ANew);
  for (const auto& [entry, name] : names.followers) check(*entry, ANew + name.substr(AOld.size()));
}

}  // namespace

void IDocumentFilesOwner::CheckFilesRight(std::string_view ARight) {
  if (!CheckRightSilent(ARight))
    throw EClientError("The right \"" + std::string(ARight) + "\" is not granted");
}

// ===========================================================================
// The list

void TDocumentFiles::BeforeAdd() {
  if (IsLoading()) return;
  if (IsVersionOwnedList()) throw EAbort();
  TRecords::BeforeAdd();
  if (IDocumentFilesOwner* document = OwnerDocument()) document->FilesModified();
}

std::unordered_set<std::string> TDocumentFiles::FilePlaces(const TDocumentFile* AExcept) const {
  const TDocumentFiles& root = *RootList();
  std::unordered_set<std::string> places;
  for (const std::vector<TDocumentFile*>& entries : {root.AllFiles(), AllDeleted(root)})
    for (const TDocumentFile* entry : entries)
      if (entry != AExcept && !entry->GetIsFolder()) places.insert(entry->Path());
  return places;
}

TDocumentFile* TDocumentFiles::InternalAdd(const std::string& AName, const std::string& ALocalPath,
                                           bool AIsFolder, const TUnmarkedCopyCheck& AUnmarked) {
  IDocumentFilesOwner* document = OwnerDocument();
  // The empty name is the document's own folder: a file there would have
  // the whole folder as its copy, which its delete or replace would remove.
  if (!IsLoading() && AName.empty() && !AIsFolder)
    throw EClientError(ClassName(), "InternalAdd", -1, TErrorSeverity::esError,
                       "Cannot add a file with the empty name.");
  if (!IsLoading()) CheckNoNul(AName, ClassName(), "Add", "Cannot add " + QuotedName(AName));
  if (!IsLoading()) {
    if (IsVersionOwnedList())
      throw EClientError(ClassName(), "InternalAdd", -1, TErrorSeverity::esError,
                         "Cannot add file. File version object is read-only!");
    if (!IsDocumentNew() && !IsDocumentCheckedOutForChanges())
      RefuseWithoutCheckOut(document, ClassName(), "InternalAdd");
  }
  if (document) document->CheckFilesRight("fc");

  if (!IsLoading()) {
    CheckOwnLocalPath(AName, nullptr);
    CheckLocalLevels(
        *this, AName, AName, AIsFolder, [](const TDocumentFile&) { return false; },
        [](const TDocumentFile& entry) -> const std::string& { return entry.LocalPath(); });
    CheckBelowDeletedCopies(*this, AName, AName);
  }
  const bool documentWasEditing = document && document->IsDocumentEditing();
  auto* file = static_cast<TDocumentFile*>(TRecords::Add());
  file->InternalSetValueByIndex(file->CheckedIndex("NAME"), Variant::UString(AName), false);
  const std::string version =
      fOwner.File ? fOwner.File->GetVersionID() : (document ? document->FilesVersionID() : "");
  file->InternalSetValueByIndex(file->CheckedIndex("VER"), Variant::UString(version), false);
  file->SetIsFolder(AIsFolder);

  const std::string path = file->Path();
  // An add refused on the way adds nothing: neither the entry nor the
  // copy and folders it made.
  const std::vector<fs::path> madeFolders = path.empty() ? std::vector<fs::path>{}
                                                         : MissingParents(path);
  std::error_code missing;
  const bool copyWasThere = !path.empty() && fs::exists(PathStatus(path, missing));
  if (!path.empty()) try {
    CreateParent(path);
    const bool samePath = SameText(ALocalPath, path);
    if (!samePath)
      CheckNoUnsavedCopyAt(*this, path, AName, "Add", "add this file", nullptr, file, AUnmarked);
    if (IsFile(ALocalPath)) {
      file->InternalSetValueByIndex(file->CheckedIndex("FSIZE"),
                                    Variant(GetFileSize(ALocalPath)), false);
      if (!samePath) {
        SetAsideDeletedCopyAt(*this, path);
        TDocumentFile::PathCopy(ALocalPath, path);
      }
    } else if (IsDirectory(ALocalPath)) {
      file->InternalSetValueByIndex(file->CheckedIndex("FSIZE"), Variant(SizeOf(ALocalPath)),
                                    false);
      if (!samePath) TDocumentFile::PathCopy(ALocalPath, path);
    } else if (!AIsFolder && !IsLoading() && IsFile(path)) {
      // No entry has this place (checked above): what lies there is a
      // discarded copy (of a deleted entry, kept until the save, or of a
      // name an undone check-out or a rollback left), never this new
      // entry's content. A deleted entry's copy steps aside for a rollback.
      SetAsideDeletedCopyAt(*this, path);
      if (IsFile(path)) TDocumentFile::PathDelete(path);
    }
    if (file->PathExists()) {
      SetPathReadOnly(path, false);
      SetPathLastWriteTimeUTC(path, NowUTC());
      // Marked for the new entry, as never stored: when the add is dropped
      // (a refresh, the run's end) the copy left at the place is never
      // taken as the content of a stored entry of that name.
      if (!AIsFolder && !IsLoading() && IsFile(path)) {
        MarkCopyOwner(path, *file, kEmptyDate);
        NoteAddedInRun(file->GetID(),
                       document ? CopiesHolderOf(*document).Session : std::shared_ptr<void>());
      }
    } else if (!AIsFolder && !IsLoading()) {
      // Added without content: the script may write the copy itself.
      script_written_copies::Note(file->GetID(), AName, path);
    }
  } catch (...) {
    if (!IsLoading()) {
      const RefPtr<TRecord> drop = file->Detach();
      UndoMade(path, !copyWasThere, madeFolders);
      // The edit the add began holds nothing now: left open, a check-in
      // would wait for a save of it that never comes.
      if (document && !documentWasEditing) document->FilesModifyUndone();
    }
    throw;
  }
  if (!IsLoading() && fOwner.Record)
    fOwner.Record->FilesChanged(IDocumentFilesOwner::TFilesEvent::Add, this, file);
  return file;
}

void TDocumentFiles::RemoveDiscardedCopies() {
  if (IsVersionOwnedList()) return;
  const auto remove = [](const std::string& path) {
    try {
      SetPathReadOnly(path, false);
      TDocumentFile::PathDelete(path);
    } catch (const std::exception& e) {
      Log().LogError("The discarded working copy of a file could not be removed", e.what());
    }
  };
  // Copies set aside stand for undone work: a deleted entry's bytes, or the
  // edit of one a rollback brought back beside a new entry of its name.
  for (const std::vector<TDocumentFile*>& entries : {AllFiles(), AllDeleted(*this)})
    for (const TDocumentFile* file : entries)
      if (!file->GetIsFolder()) RemoveDeletedCopyAside(*file);
  // A deleted file's own copy: the entry comes back as stored.
  for (const TDocumentFile* file : AllDeleted(*this)) {
    const std::string path = file->Path();
    if (file->GetIsFolder() || file->GetName().empty() || !IsFile(path)) continue;
    const std::optional<TCopyOwner> owner = CopyOwnerOf(path);
    if (owner ? owner->EntryID != file->GetID() : EntryOfSamePlace(*file) != nullptr) continue;
    remove(path);
  }
  std::vector<std::string> folders;
  for (TDocumentFile* file : AllFiles()) {
    if (file->GetName().empty() || !(file->IsNew() || file->IsModifiedLocally())) continue;
    const std::string path = file->Path();
    if (path.empty() || ForeignCopyOwner(*file)) continue;
    // A file sharing its place with another entry (a new one and one a
    // rollback brought back) owns the copy there when it is marked for it.
    if (PlaceHoldsOthers(*file)) {
      const std::optional<TCopyOwner> owner = IsFile(path) ? CopyOwnerOf(path) : std::nullopt;
      if (!owner || owner->EntryID != file->GetID()) continue;
    }
    if (file->GetIsFolder()) {
      folders.push_back(path);
      continue;
    }
    if (IsFile(path)) remove(path);
  }
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::error_code notEmpty;
  for (const std::string& folder : folders) RemovePath(folder, notEmpty);
}

std::vector<TDocumentFiles::TStoredCopy> TDocumentFiles::StoredCopies() const {
  std::vector<TStoredCopy> copies;
  if (IsVersionOwnedList()) return copies;
  for (const TDocumentFile* file : AllFiles()) {
    if (file->GetIsFolder() || file->IsNew() || file->GetName().empty() || PlaceHoldsOthers(*file))
      continue;
    const std::string path = file->Path();
    if (!path.empty() && IsFile(path))
      copies.push_back({file->GetID(), path, file->Hash(), DateTimeToUnixMs(file->LastWriteTime())});
  }
  return copies;
}

void TDocumentFiles::RemoveUndoneCopies(const std::vector<TStoredCopy>& ABefore) {
  std::unordered_map<std::string, const TDocumentFile*> byID;
  std::unordered_map<std::string, const TDocumentFile*> byPath;
  for (const TDocumentFile* file : AllFiles()) {
    byID.emplace(file->GetID(), file);
    if (!file->GetIsFolder()) byPath.emplace(file->Path(), file);
  }
  for (const TStoredCopy& copy : ABefore) {
    const auto now = byID.find(copy.EntryID);
    if (now != byID.end() && now->second->Path() == copy.Path &&
        now->second->Hash() == copy.Hash &&
        DateTimeToUnixMs(now->second->LastWriteTime()) == copy.StoredMs)
      continue;
    if (!IsFile(copy.Path)) continue;
    // A copy marked for another entry, or an unmarked one at another
    // entry's place, may be that entry's: it is left to its rules.
    const std::optional<TCopyOwner> owner = CopyOwnerOf(copy.Path);
    if (owner ? owner->EntryID != copy.EntryID : byPath.contains(copy.Path) &&
                                                     byPath.at(copy.Path)->GetID() != copy.EntryID)
      continue;
    try {
      SetPathReadOnly(copy.Path, false);
      TDocumentFile::PathDelete(copy.Path);
    } catch (const std::exception& e) {
      Log().LogError("The working copy of a file whose saved changes were undone could not be "
                     "removed",
                     e.what());
    }
  }
}

TDocumentFile* TDocumentFiles::Add(const std::string& AFileName, const std::string& AFilePath) {
  return InternalAdd(TDocumentFile::PathCombine(FolderPrefix(), UniqueName(AFileName)), AFilePath,
                     false);
}

TDocumentFile* TDocumentFiles::Add(TDocumentFile* AFile) {
  Assert(AFile != nullptr, "Add needs the entry to copy");
  AFile->Retrieve();
  TDocumentFile* file =
      InternalAdd(TDocumentFile::PathCombine(FolderPrefix(), UniqueName(NameInFolder(*AFile))),
                  AFile->Path(), AFile->GetIsFolder());
  if (AFile->HasFiles()) {
    TDocumentFiles* children = AFile->Files();
    for (std::int32_t i = 0; i < children->Count(); ++i) file->Files()->Add(children->Get(i));
  }
  return file;
}

TDocumentFile* TDocumentFiles::AddLink(TDocumentFile* AFile) {
  Assert(AFile != nullptr, "AddLink needs the entry to link");
  TDocumentFile* link = InternalAdd(
      TDocumentFile::PathCombine(FolderPrefix(), UniqueName(NameInFolder(*AFile))), "",
      AFile->GetIsFolder());
  for (const char* field :
       {"ID", "ARCHID", "FLAG", "FSIZE", "FHASH", "SHASH", "SDAT", "LWT", "LINKC", "LINKD"}) {
    const std::int32_t from = AFile->IndexOfField(field);
    const std::int32_t to = link->IndexOfField(field);
    if (from >= 0 && to >= 0) link->InternalSetValueByIndex(to, AFile->GetValueByIndex(from), false);
  }
  if (link->LinkID().empty()) {
    // The source is no link itself: the link names its document.
    IDocumentFilesOwner* source = AFile->OwnerDocument();
    IDataClass* sourceClass = source ? source->FilesDataClass() : nullptr;
    link->InternalSetValueByIndex(
        link->CheckedIndex("LINKC"),
        Variant::UString(sourceClass ? sourceClass->GetName() : std::string()), false);
    link->InternalSetValueByIndex(
        link->CheckedIndex("LINKD"),
        Variant::UString(source ? source->FilesDocumentID() : std::string()), false);
  }
  if (AFile->HasFiles()) {
    TDocumentFiles* children = AFile->Files();
    for (std::int32_t i = 0; i < children->Count(); ++i) link->Files()->AddLink(children->Get(i));
  }
  return link;
}

void TDocumentFiles::TakeOver(TDocumentFile& AFile) {
  AFile.fOwner = fOwner;
  if (!AFile.HasFiles()) return;
  TDocumentFiles& children = *AFile.fFiles;
  children.fOwner = fOwner;
  for (std::int32_t i = 0; i < children.Count(); ++i) children.TakeOver(*children.Get(i));
}

TDocumentFile* TDocumentFiles::Move(TDocumentFile* AFile) {
  Assert(AFile != nullptr, "Move needs the entry to move");
  if (AFile->Records() == this) return AFile;
  if (!IsLoading() && !IsVersionOwnedList() && !IsDocumentNew() &&
      !IsDocumentCheckedOutForChanges())
    RefuseWithoutCheckOut(OwnerDocument(), ClassName(), "Move");
  const std::string unique = UniqueName(NameInFolder(*AFile));
  // The entry and its tree move; those below its name take new names.
  TMovingNames names;
  const std::string old = AFile->GetName();
  const std::function<void(TDocumentFile&)> collect = [&](TDocumentFile& entry) {
    names.moving.insert(&entry);
    if (&entry != AFile && entry.GetName().starts_with(old + "/"))
      names.followers.emplace_back(RefPtr<TDocumentFile>(&entry), entry.GetName());
    if (!entry.HasFiles()) return;
    TDocumentFiles& children = *entry.Files();
    for (std::int32_t i = 0; i < children.Count(); ++i) collect(*children.Get(i));
  };
  collect(*AFile);
  CheckNewNames(*this, *AFile, old, TDocumentFile::PathCombine(FolderPrefix(), unique), names,
                [](const TDocumentFile& entry) -> const std::string& { return entry.LocalPath(); });
  CheckNoUnsavedCopiesAtNewNames(*this, *AFile, old,
                                 TDocumentFile::PathCombine(FolderPrefix(), unique), names);
  if (!AFile->IsEditing()) AFile->Edit();
  TCopyPlaces places;
  places.NoteTree(*AFile);
  const RefPtr<TRecord> hold(AFile);
  if (AFile->Records()) RefPtr<TRecord> detached = AFile->Detach();
  Append(AFile, false, true, true);
  TakeOver(*AFile);
  // The new names are changes of the entries, which the save reports.
  AFile->Rename(TDocumentFile::PathCombine(FolderPrefix(), unique));
  places.Follow();
  if (IDocumentFilesOwner* document = OwnerDocument()) document->FilesModified();
  return AFile;
}

TDocumentFile* TDocumentFiles::GetByNameOrAdd(const std::string& AFileName) {
  if (TDocumentFile* found = GetByName(AFileName, true)) return found;
  // The file at the place is one the program wrote itself for this entry.
  return InternalAdd(TDocumentFile::PathCombine(FolderPrefix(), UniqueName(AFileName)), "", false,
                     {.OwnWrittenCopy = true});
}

// ===========================================================================
// The entry

void TDocumentFile::BeforeEdit() {
  if (IsVersionOwned()) throw EAbort();
  TRecord::BeforeEdit();
  if (IDocumentFilesOwner* document = OwnerDocument()) document->FilesModified();
}

void TDocumentFile::RequireCheckOutToChange(const char* AMethod) const {
  if (auto* owner = dynamic_cast<TDocumentFiles*>(fRecords);
      owner && !owner->IsLoading() && !owner->IsVersionOwnedList() && !owner->IsDocumentNew() &&
      !owner->IsDocumentCheckedOutForChanges())
    RefuseWithoutCheckOut(OwnerDocument(), ClassName(), AMethod);
}

void TDocumentFile::SetName(const std::string& Value) {
  if (ReadOnly())
    throw EClientError(ClassName(), "Rename", -1, TErrorSeverity::esError,
                       "Cannot rename read-only file!");
  if (IsLink())
    throw EClientError(ClassName(), "Rename", -1, TErrorSeverity::esError, "Cannot rename a link!");
  // A rename of a stored document's file needs the check-out, as an add
  // does: without it the save stores nothing and the next check-out would
  // drop the new name.
  RequireCheckOutToChange("Rename");
  // The entry without name holds the document's whole folder, which stays.
  const std::string current = GetName();
  CheckNoNul(Value, ClassName(), "Rename",
             "Cannot rename " + QuotedName(current) + " to " + QuotedName(Value));
  if (current.empty()) return Rename(Value);
  // The empty name is the document's own folder: no entry moves there.
  if (Value.empty())
    throw EClientError(ClassName(), "Rename", -1, TErrorSeverity::esError,
                       "Cannot rename %s to the empty name.", {QuotedName(current)});
  auto* list = dynamic_cast<TDocumentFiles*>(fRecords);
  if (Value == current || !list) return Rename(Value);
  list->CheckOwnLocalPath(Value, this);
  // A folder takes along exactly the entries whose names lie below its name
  // now, wherever they sit in the lists (one moved in by its name alone
  // too); one whose name left it stays.
  TMovingNames names;
  names.moving.insert(this);
  if (IsFolderLike(*this))
    for (TDocumentFile* entry : list->RootList()->AllFiles())
      if (entry != this && entry->GetName().starts_with(current + "/")) {
        names.followers.emplace_back(RefPtr<TDocumentFile>(entry), entry->GetName());
        names.moving.insert(entry);
      }
  CheckNewNames(*list, *this, current, Value, names,
                [](const TDocumentFile& entry) -> const std::string& { return entry.LocalPath(); });
  CheckNoUnsavedCopiesAtNewNames(*list, *this, current, Value, names);
  TCopyPlaces places;
  places.Note(*this);
  for (const auto& [entry, name] : names.followers) places.Note(*entry);
  // The entries whose copies lie at their places now, with those places.
  std::vector<std::pair<TDocumentFile*, std::string>> copies;
  const auto noteCopy = [&copies](TDocumentFile& entry) {
    if (!entry.GetIsFolder() && IsFile(entry.Path())) copies.emplace_back(&entry, entry.Path());
  };
  noteCopy(*this);
  for (const auto& [entry, name] : names.followers) noteCopy(*entry);
  Rename(Value);
  for (const auto& [entry, name] : names.followers)
    entry->Rename(Value + name.substr(current.size()));
  try {
    places.Follow();
  } catch (const std::exception&) {
    // A copy that could not move refuses the rename: the names go back, and
    // the copies that had moved with them.
    std::vector<std::pair<TDocumentFile*, std::string>> moved;
    for (const auto& [entry, was] : copies)
      if (!IsFile(was) && IsFile(entry->Path())) moved.emplace_back(entry, entry->Path());
    Rename(current);
    for (const auto& [entry, name] : names.followers) entry->Rename(name);
    for (const auto& [entry, at] : moved) {
      try {
        entry->PathChange(at, entry->Path());
      } catch (const std::exception& e) {
        Log().LogError("A working copy could not go back with its name after a refused rename",
                       e.what());
      }
    }
    throw;
  }
}

void TDocumentFile::Rename(const std::string& Value) {
  if (!IsEditing()) Edit();
  const std::string current = GetName();
  // The icon follows the extension.
  const std::size_t cut = Value.find_last_of("/\\:");
  if (LowerCase(ExtensionOf(cut == std::string::npos ? Value : Value.substr(cut + 1))) != GetExt())
    fIcon = nullptr;
  if (Value == current) return;
  SetValueByName("NAME", Variant::UString(Value));
  if (!HasFiles()) return;
  // The children follow: the new name, then each child's text after the
  // old one, whole.
  for (std::int32_t i = 0; i < fFiles->Count(); ++i) {
    TDocumentFile* child = fFiles->Get(i);
    const std::string name = child->GetName();
    // A child whose name left the folder keeps it.
    if (name.starts_with(current + "/")) child->Rename(Value + name.substr(current.size()));
  }
}

void TDocumentFile::SetShortName(const std::string& Value) {
  if (Value == GetShortName()) return;
  if (Value.empty() && !GetName().empty())
    throw EClientError(ClassName(), "Rename", -1, TErrorSeverity::esError,
                       "Cannot rename %s to the empty name.", {QuotedName(GetName())});
  SetName(PathCombine(PathFolder(GetName()), Value));
}

void TDocumentFile::SetExt(const std::string& Value) {
  SetShortName(GetShortNameWithoutExtension() + Value);
}

void TDocumentFile::PathChange(const std::string& AOldPath, const std::string& ANewPath) {
  if (AOldPath.empty() || ANewPath.empty() || AOldPath == ANewPath) return;
  const bool folder = IsDirectory(AOldPath);
  if (!folder && !IsFile(AOldPath)) return;
  const bool readOnly = GetPathReadOnly(AOldPath);
  std::string from = AOldPath;
  std::error_code error;
  // A copy whose new place lies below its old one ("p.txt" to
  // "p.txt/sub.txt"), or above it, first steps aside under a name of its
  // own beside the outer of the two places, so that the folders on the way
  // can be made or the emptied ones go (the inner place's folders are
  // neither).
  const bool below = ANewPath.starts_with(AOldPath + "/");
  const bool nested = below || AOldPath.starts_with(ANewPath + "/");
  if (nested) {
    const std::string& outer = below ? AOldPath : ANewPath;
    from = (fs::path(outer).parent_path() / (std::string(kMovingCopyPrefix) + NewGuid())).string();
    RenamePath(AOldPath, from, error);
    if (error)
      throw EFileAttributeError("Cannot move \"" + AOldPath + "\" to \"" + ANewPath +
                                "\": " + error.message());
    // Folders left empty between the new place and the old one go.
    for (fs::path up = fs::path(AOldPath).parent_path();
         up.string().size() >= ANewPath.size() && up.string().starts_with(ANewPath);
         up = up.parent_path()) {
      if (!ListFolder(up, error).empty() || error || !RemovePath(up, error)) break;
    }
  }
  const auto stepBack = [&] {
    std::error_code ignored;
    if (nested) RenamePath(from, AOldPath, ignored);
  };
  try {
    CreateParent(ANewPath);
  } catch (...) {
    stepBack();
    throw;
  }
  RenamePath(from, ANewPath, error);
  // A folder in the new place is never removed for the copy: it may be the
  // document's own or hold other entries' copies.
  if (error && (error != std::errc::cross_device_link || IsDirectory(ANewPath))) {
    stepBack();
    throw EFileAttributeError("Cannot move \"" + AOldPath + "\" to \"" + ANewPath +
                              "\": " + error.message());
  }
  if (error) {
    // Another file system: a copy, and the old path is left to the cleaner.
    if (readOnly) SetPathReadOnly(from, false);
    PathCopy(from, ANewPath);
    Cache().AddWatch(from, true, false, 0);
  }
  SetPathReadOnly(ANewPath, readOnly);
  // Wherever a later rename or a rollback takes a copy the script wrote for
  // a file renamed without one, the run's end marks it there.
  if (!folder) script_written_copies::Moved(GetID(), ANewPath);
}

void TDocumentFile::ReplaceFile(const std::string& AFilePath) {
  if (IsLink())
    throw EClientError(ClassName(), "ReplaceFile", -1, TErrorSeverity::esError,
                       "Cannot replace link to a file!");
  if (IsVersionOwned())
    throw EClientError(ClassName(), "ReplaceFile", -1, TErrorSeverity::esError,
                       "Cannot replace file version!");
  if (!IsDocumentNew() && !IsDocumentCheckedOutForChanges())
    RefuseWithoutCheckOut(OwnerDocument(), ClassName(), "ReplaceFile",
                          "Checkout the document before replacing a file!");
  if (IDocumentFilesOwner* document = OwnerDocument()) document->CheckFilesRight("fc");
  // A place that holds other entries' copies is never replaced as this
  // file's content.
  if (const TDocumentFile* other = EntrySharingPlace(*this))
    RaiseSharedLocalPath(GetName(), other->GetName(), LocalPath());
  // A file of the empty name lies at the document's folder: its content is
  // never taken from there, nor is that folder removed for it.
  if (!GetIsFolder() && GetName().empty())
    throw EClientError(ClassName(), "ReplaceFile", -1, TErrorSeverity::esError,
                       "Cannot replace the content of the file with the empty name: rename it "
                       "first.");

  std::string path = Path();
  if (!SameText(AFilePath, path)) {
    try {
      if (PathExists()) SetPathReadOnly(path, false);
      PathDelete(path);
    } catch (const std::exception&) {
      // The copy below overwrites what could not go.
    }
  }
  if (!SameText(GetExt(), ExtensionOf(AFilePath))) {
    SetExt(ExtensionOf(AFilePath));
    path = Path();
  }
  SetValueByName("FSIZE", Variant(GetFileSize(AFilePath)));
  CreateParent(path);
  if (AFilePath != path) PathCopy(AFilePath, path);
  SetPathReadOnly(path, false);
  // The current time, not LWT: the next save of a stored document sends
  // only copies newer than LWT, and this content must reach the server.
  SetPathLastWriteTimeUTC(path, NowUTC());
  SetModified(true);
}

void TDocumentFile::Copy(TRecord& ASource) {
  auto* source = dynamic_cast<TDocumentFile*>(&ASource);
  if (source == nullptr) throw Exception("Cannot copy " + ASource.ClassName() + " to TDocumentFile");
  TRecord::Copy(ASource);
  if (Path() != source->Path()) {
    source->Retrieve();
    ReplaceFile(source->Path());
  }
}

void TDocumentFile::DeleteEntriesBelow() {
  const std::string name = GetName();
  auto* list = dynamic_cast<TDocumentFiles*>(fRecords);
  // The entry of the empty name and a file are no folder of other names
  // (a file "g" beside "g/s.txt" keeps them beside it): their own list's
  // entries go with them.
  if (!GetIsFolder() || name.empty() || list == nullptr) {
    if (HasFiles())
      for (std::int32_t i = fFiles->Count() - 1; i >= 0; --i) fFiles->Get(i)->Delete();
    return;
  }
  // A folder takes along exactly the entries whose names lie below its name
  // now, wherever they sit in the lists: one renamed into it goes, one
  // renamed out of it stays.
  const std::string prefix = name + "/";
  std::vector<RefPtr<TDocumentFile>> below;
  std::unordered_set<const TDocumentFile*> going{this};
  for (TDocumentFile* entry : list->RootList()->AllFiles())
    if (entry != this && entry->GetName().starts_with(prefix)) {
      below.emplace_back(entry);
      going.insert(entry);
    }
  // An entry whose name left sits on in a list the delete empties: it
  // leaves that list for the one this entry lies in (with its own entries),
  // so that it stays in the tree the save and the lookups walk.
  std::vector<RefPtr<TDocumentFile>> staying;
  const std::function<void(TDocumentFile&)> collect = [&](TDocumentFile& folder) {
    if (!folder.HasFiles()) return;
    TDocumentFiles& children = *folder.Files();
    for (std::int32_t i = 0; i < children.Count(); ++i) {
      TDocumentFile& child = *children.Get(i);
      if (!going.contains(&child))
        staying.emplace_back(&child);
      else if (child.GetIsFolder())
        collect(child);
    }
  };
  collect(*this);
  for (const RefPtr<TDocumentFile>& entry : staying) {
    const RefPtr<TRecord> detached = entry->Detach();
    list->Append(entry.get(), false, true, true);
  }
  for (const RefPtr<TDocumentFile>& entry : below) entry->Delete();
}

void TDocumentFile::Delete() {
  if (IsDeleted()) return;
  // As a rename: without the check-out the list would show the entry gone
  // while no save or check-in reports the delete.
  RequireCheckOutToChange("Delete");
  const RefPtr<TRecord> hold(this);
  DeleteEntriesBelow();
  // A stored entry's copy stays until the server took the save that reports
  // the delete (the upload's end removes it), so a failed save loses
  // nothing; a new entry's copy has nobody else to remove it. A copy marked
  // for another entry at its place (one a rollback brought back) is that
  // entry's.
  if (IsNew()) {
    script_written_copies::Forget(GetID());
    const std::string path = Path();
    const std::optional<TCopyOwner> owner = IsFile(path) ? CopyOwnerOf(path) : std::nullopt;
    // An import marks the copies it writes: one without a mark replaced it
    // (an editor saves by renaming a new file over the old), an edit too.
    const bool keptEdit =
        keepEditedCopy_ && IsFile(path) &&
        (!owner || (owner->EntryID == GetID() && (!owner->Size || CopyBytesChanged(path, *owner))));
    if ((!owner || owner->EntryID == GetID()) && !keptEdit) try {
        if (PathExists()) SetPathReadOnly(path, false);
        PathDelete();
      } catch (const std::exception&) {
        // A copy that cannot go stays; the entry goes all the same.
      }
    // Its work was never stored: a copy of it set aside goes too, and the
    // copy that stepped aside from its place for it comes back.
    if (!GetIsFolder()) {
      // An import's way back keeps an edit of its copy there too.
      if (!keepEditedCopy_ || !HoldsEditAside()) RemoveDeletedCopyAside(*this);
      if (const auto* list = dynamic_cast<const TDocumentFiles*>(fRecords))
        PutBackCopyAsideAt(*list, path, this);
    }
  }
  TRecord::Delete();
}

bool TDocumentFile::HoldsEditAside() const {
  const std::string aside = DeletedCopyAside(*this);
  if (aside.empty() || !IsFile(aside)) return false;
  const std::optional<TCopyOwner> owner = CopyOwnerOf(aside);
  return !owner ||
         (owner->EntryID == GetID() && (!owner->Size || CopyBytesChanged(aside, *owner)));
}

void TDocumentFile::DropImportedKeepingEdit(const std::vector<std::string>& AStoredPlaces) {
  const RefPtr<TRecord> hold(this);
  const std::string path = Path();
  const auto* list = dynamic_cast<const TDocumentFiles*>(fRecords);
  keepEditedCopy_ = true;
  try {
    Delete();
  } catch (...) {
    keepEditedCopy_ = false;
    throw;
  }
  keepEditedCopy_ = false;
  // The edit kept at the place of an entry the list holds again (the one
  // the import replaced) would pass for that entry's content: it steps
  // aside beside the place, under a name made from its own entry's ID, as a
  // later run sets such a copy aside, and the entry's own copy comes back.
  if (list == nullptr || path.empty() || !IsFile(path)) return;
  if (const std::optional<TCopyOwner> owner = CopyOwnerOf(path); owner && owner->EntryID != GetID())
    return;
  const TDocumentFiles& root = *list->RootList();
  bool placeTaken = std::find(AStoredPlaces.begin(), AStoredPlaces.end(), path) != AStoredPlaces.end();
  for (const std::vector<TDocumentFile*>& entries : {root.AllFiles(), AllDeleted(root)})
    for (const TDocumentFile* entry : entries)
      placeTaken = placeTaken || (entry != this && !entry->GetIsFolder() && entry->Path() == path);
  if (!placeTaken) return;
  const std::string aside =
      (fs::path(path).parent_path() / (std::string(kDeletedCopyPrefix) + GetID())).string();
  std::error_code error;
  if (!fs::exists(PathStatus(aside, error))) RenamePath(path, aside, error);
  if (error || fs::exists(PathStatus(path, error))) {
    Log().LogError("The edited copy of a file an import added stays at the place of \"" +
                       GetName() + "\"",
                   error ? error.message() : aside + " exists");
    return;
  }
  PutBackCopyAsideAt(*list, path, this);
}

void TDocumentFile::BeforeSave(bool& allow) {
  if (IsVersionOwned()) {
    allow = false;
    return;
  }
  if (fOwner.Record && !fOwner.Record->FilesSaveAllowed()) allow = false;
}

void TDocumentFile::BeforeDelete(bool& allow, bool& keepInDeletedList) {
  if (IsVersionOwned()) {
    allow = false;
    return;
  }
  TRecord::BeforeDelete(allow, keepInDeletedList);
  if (!allow) return;
  if (IDocumentFilesOwner* document = OwnerDocument()) document->FilesModified();
  if (fOwner.Record)
    fOwner.Record->FilesChanged(IDocumentFilesOwner::TFilesEvent::Delete,
                                dynamic_cast<TDocumentFiles*>(fRecords), this);
  DeleteEntriesBelow();
  // The upload reports a stored entry that is gone (a new one is dropped).
  keepInDeletedList = true;
}

}  // namespace orv
