#include "client/records/record_tree_state.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "client/documents/copy_owner.h"
#include "client/documents/deleted_copies.h"
#include "client/documents/files.h"
#include "client/documents/left_copies.h"
#include "client/documents/local_names.h"
#include "client/documents/nested_copies.h"
#include "client/documents/pending_copy_marks.h"
#include "client/documents/restored_copies.h"
#include "client/documents/working_copies_lock.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/relations.h"
#include "client/session/session.h"
#include "common/file_utils.h"
#include "common/identifiers.h"
#include "common/log.h"
#include "rtl/beneath_folder.h"
#include "rtl/threading.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

// The entries of a file list that are not among its members: files added
// since the members were taken, new, or stored by a later save of the
// transaction.
std::vector<RefPtr<TRecord>> AddedFilesSince(TRecords& AList,
                                             const std::vector<RefPtr<TRecord>>& AMembers,
                                             const std::unordered_set<const TRecord*>& ATakenLater) {
  std::vector<RefPtr<TRecord>> added;
  if (dynamic_cast<TDocumentFiles*>(&AList) == nullptr) return added;
  for (TRecord* record : AList.ToArray<TRecord>()) {
    const bool member = std::any_of(AMembers.begin(), AMembers.end(),
                                    [record](const RefPtr<TRecord>& m) { return m.get() == record; });
    if (!member && (record->IsNew() || ATakenLater.contains(record)))
      added.emplace_back(record);
  }
  return added;
}

// A copy of a file added since, marked for it as changed: it is never taken
// as another entry's content, also when the added file goes without a save.
void MarkAddedCopy(const TDocumentFile& AFile, const std::string& APath) noexcept {
  try {
    std::error_code missing;
    if (!APath.empty() && fs::is_regular_file(PathStatus(APath, missing)))
      MarkCopyOwner(APath, AFile, UnixMsToDateTime(0));
  } catch (const std::exception& e) {
    Log().LogError("The working copy of a file added after a rolled-back save could not be marked",
                   e.what());
  }
}

// Whether the file at APath is the added file's copy: unmarked (the script
// wrote it at the new name) or marked for it.
bool IsAddedCopy(const TDocumentFile& AAdded, const std::string& APath) {
  std::error_code missing;
  if (APath.empty() || !fs::is_regular_file(PathStatus(APath, missing))) return false;
  const std::optional<TCopyOwner> owner = CopyOwnerOf(APath);
  return !owner || owner->EntryID == AAdded.GetID();
}

// A file added since that shares its place with an entry coming back:
// where the added file's copy waits (empty for none).
struct TMeeting {
  RefPtr<TDocumentFile> added;
  std::string returning;
  std::string waiting;
};

// A file added after the save meets an entry coming back at one place. The
// place is the returning entry's, as it was before the save: the added
// file's copy there steps aside beside it (".~deleted-<its ID>"), where it
// stays the added file's own, and the returning entry's copy waiting there
// comes back, so its path never shows the added file's bytes as its own
// content, and its edit lies at its place when the run ends.
TMeeting GiveBackPlace(TDocumentFile& AAdded, const TDocumentFile& AReturning) noexcept {
  TMeeting meeting{RefPtr<TDocumentFile>(&AAdded), AReturning.GetName(), {}};
  try {
    const std::string place = AAdded.Path();
    std::error_code status;
    if (IsAddedCopy(AAdded, place)) {
      // Where the added file has a copy aside already, this one stays.
      meeting.waiting = place;
      const std::string aside = DeletedCopyAside(AAdded);
      if (aside.empty() || fs::exists(PathStatus(aside, status))) return meeting;
      std::error_code error;
      RenamePath(place, aside, error);
      if (error) {
        Log().LogError("The working copy of a file added after a rolled-back save stays at the "
                       "place it shares",
                       place + ": " + error.message());
        return meeting;
      }
      MarkAddedCopy(AAdded, aside);
      meeting.waiting = aside;
    }
    const std::string returning = DeletedCopyAside(AReturning);
    if (returning.empty() || fs::exists(PathStatus(place, status)) ||
        !fs::is_regular_file(PathStatus(returning, status)))
      return meeting;
    std::error_code error;
    RenamePath(returning, place, error);
    if (error)
      Log().LogError("The working copy of a file whose save rolled back could not go back",
                     returning + ": " + error.message());
  } catch (const std::exception& e) {
    Log().LogError("The working copy of a file added after a rolled-back save could not step "
                   "aside",
                   e.what());
  }
  return meeting;
}

}  // namespace

TRecordTreeState::TRecordTreeState(TDataRecord& ARoot) {
  if (!ARoot.IsMasterDependent() && ARoot.Records() != nullptr) {
    rootList_ = RefPtr<TRecords>(ARoot.Records());
    rootIndex_ = rootList_->IndexOf(&ARoot);
  }
  Take(ARoot);
}

std::shared_ptr<TRecordTreeState> TRecordTreeState::OfFiles(TDataRecord& ADocument) {
  // Only a list that exists is taken; reading one would send a request.
  if (!ADocument.FilesCreated()) return nullptr;
  std::shared_ptr<TRecordTreeState> state(new TRecordTreeState());
  state->TakeFiles(*ADocument.Files());
  // No save sends the list under this state: the copies keep the marks a
  // save gives them, and a save's own state gives them back.
  state->ForgetPendingMarks();
  state->marks_.clear();
  return state;
}

std::shared_ptr<TRecordTreeState> TRecordTreeState::RememberInScope(TDataRecord& ARecord) {
  if (ARecord.IsMasterDependent() || ARecord.DataClass()->IsMemoryClass()) return nullptr;
  TSession* session = ARecord.ClientSession();
  if (session == nullptr) return nullptr;
  ITransaction* scope = session->OpenScopeTransaction();
  if (scope == nullptr || ARecord.Transaction() != scope) return nullptr;
  TScopeStack& scopes = *session->Scopes();
  if (std::shared_ptr<void> kept = scopes.SavedState(&ARecord)) {
    auto state = std::static_pointer_cast<TRecordTreeState>(kept);
    if (std::exchange(state->copyAtRead_, false))
      state->TakeCopyAgain(ARecord);
    else
      state->TakeNewSince(ARecord);
    state->NoteCreations(scopes);
    return state;
  }
  auto before = std::make_shared<TRecordTreeState>(ARecord);
  scopes.RememberSave(&ARecord, before, [before] { before->Restore(); });
  before->NoteCreations(scopes);
  return before;
}

void TRecordTreeState::NoteCreations(TScopeStack& AScopes) const {
  for (const RecordEntry& entry : records_)
    if (entry.state.status == usNew)
      if (auto* record = dynamic_cast<TDataRecord*>(entry.record.get()))
        AScopes.NoteCreated(record->GetID());
}

void TRecordTreeState::FollowCreationInScope(TDataRecord& ARecord) {
  if (!IsMainThread() || ARecord.DataClass()->IsMemoryClass()) return;
  TSession* session = ARecord.ClientSession();
  if (session == nullptr) return;
  TScopeStack& scopes = *session->Scopes();
  // The record that made the row, read again, has its way back already.
  if (!scopes.CreatedInTransaction(ARecord.GetID()) || scopes.SavedState(&ARecord)) return;
  auto copy = std::make_shared<TRecordTreeState>(ARecord);
  copy->records_.front().state.status = usNew;
  copy->copyAtRead_ = true;
  scopes.RememberSave(&ARecord, copy, [copy] { copy->Restore(); });
}

void TRecordTreeState::TakeCopyAgain(TDataRecord& ARecord) {
  records_.clear();
  lists_.clear();
  unread_.clear();
  unreadOwners_.clear();
  takenLater_.clear();
  Take(ARecord);
  records_.front().state.status = usNew;
}

std::string TRecordTreeState::WhereAsideNow(const std::string& AAside) const {
  std::error_code error;
  if (fs::exists(PathStatus(AAside, error))) return AAside;
  for (const AsideCopy& folder : asideCopies_) {
    if (!folder.file->GetIsFolder() || folder.was.empty()) continue;
    const fs::path relative = fs::path(AAside).lexically_relative(folder.was);
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") continue;
    return (fs::path(folder.aside) / relative).string();
  }
  return AAside;
}

// Without a rollback the transaction committed: the deleted files' copies
// go, as they would have at once outside a transaction.
// A record renamed in it takes the folder of its stored name now.
TRecordTreeState::~TRecordTreeState() {
  ForgetPendingMarks();
  for (const AsideCopy& copy : asideCopies_) {
    try {
      // A deleted folder's local folder: a file in it that was no deleted
      // entry's copy goes back to its place when that is free.
      if (fs::is_directory(PathStatus(copy.aside))) {
        std::error_code error;
        if (!RemoveDeletedFolderCopies(*copy.file, copy.aside) &&
            !fs::exists(PathStatus(copy.was))) {
          MakeFolders(fs::path(copy.was).parent_path(), error);
          RenamePath(copy.aside, copy.was, error);
        }
        if (error)
          Log().LogError("The local folder of a deleted folder stays set aside",
                         copy.aside + ": " + error.message());
        continue;
      }
      const std::string aside = WhereAsideNow(copy.aside);
      SetPathReadOnly(aside, false);
      TDocumentFile::PathDelete(aside);
    } catch (const std::exception& e) {
      Log().LogError("The working copy of a deleted file could not be removed", e.what());
    }
  }
  for (const RecordEntry& entry : records_)
    if (auto* record = dynamic_cast<TDataRecord*>(entry.record.get()))
      record->FollowStoredCaptionNow();
}

void TRecordTreeState::Take(TDataRecord& ARecord) {
  records_.push_back({RefPtr<TRecord>(&ARecord), ARecord.TakeState()});
  // Only a file list that exists is saved; reading one would send a request.
  if (ARecord.FilesCreated()) TakeFiles(*ARecord.Files());
  if (!ARecord.DetailRelationsCreated()) {
    unreadOwners_.push_back(&ARecord);
    return;
  }
  TDataRecordDetailRelations* relations = ARecord.DetailRelations();
  for (std::int32_t i = 0; i < relations->Count(); ++i) {
    TDataRecordDetailRelation* relation = relations->Get(i);
    // Only lists that exist are saved; reading one here would send a request.
    if (!relation->IsMasterDependent()) continue;
    if (!relation->RecordsCreated()) {
      // Read later, perhaps inside the transaction that rolls back: such a
      // list is read again rather than trusted.
      unread_.push_back(relation);
      continue;
    }
    TDataRecords* list = relation->TDataRecordRelation::Records();
    lists_.push_back({RefPtr<TRecords>(list), list->Members(), list->DeletedRecords()});
    for (std::int32_t j = 0; j < list->Count(); ++j) Take(*list->Get(j));
  }
}

void TRecordTreeState::TakeFiles(TDocumentFiles& AFiles) {
  lists_.push_back({RefPtr<TRecords>(&AFiles), AFiles.Members(), AFiles.DeletedRecords()});
  for (std::int32_t i = 0; i < AFiles.Count(); ++i) {
    TDocumentFile& file = *AFiles.Get(i);
    records_.push_back({RefPtr<TRecord>(&file), file.TakeState()});
    TakeMark(file);
    if (file.GetIsFolder() && file.HasFiles()) TakeFiles(*file.Files());
  }
}

void TRecordTreeState::TakeLater(TRecord& ARecord) {
  if (!ARecord.IsNew() || takenLater_.contains(&ARecord)) return;
  for (const RecordEntry& entry : records_)
    if (entry.record.get() == &ARecord) return;
  records_.push_back({RefPtr<TRecord>(&ARecord), ARecord.TakeState()});
  takenLater_.insert(&ARecord);
  if (auto* file = dynamic_cast<TDocumentFile*>(&ARecord)) TakeMark(*file);
}

void TRecordTreeState::TakeMark(TDocumentFile& AFile) {
  if (AFile.GetIsFolder() || AFile.GetName().empty() || AFile.IsVersionOwned()) return;
  const std::string path = AFile.Path();
  std::error_code missing;
  if (path.empty() || !fs::is_regular_file(fs::symlink_status(path, missing))) return;
  std::optional<TCopyOwner> owner = CopyOwnerOf(path);
  // Should the process end with the transaction open, its rollback tells no
  // client object: the end of the process gives the mark back from there.
  const pending_copy_marks::TToken pending = pending_copy_marks::Note(path, AFile.GetID(), owner);
  marks_.push_back({RefPtr<TDocumentFile>(&AFile), std::move(owner), pending});
}

// A stored entry whose copy was not there when the state was taken (the
// copy was downloaded since, say for the script to write it): this save
// may send it and mark it as stored, so its mark now, which no save of
// the transaction gave it, is the one a rollback gives back. Left
// unnoted, the copy would keep the mark of the rolled-back save, and an
// edit written under a file time older than the entry's would read as
// stored, unmodified, and go with the next retrieve.
void TRecordTreeState::TakeMarkOfCopyMadeSince(TDocumentFile& AFile) {
  if (AFile.IsNew()) return;
  const std::string id = AFile.GetID();
  for (const CopyMark& mark : marks_)
    if (mark.file.get() == &AFile || mark.file->GetID() == id) return;
  TakeMark(AFile);
}

void TRecordTreeState::ForgetPendingMarks() noexcept {
  for (const CopyMark& mark : marks_) pending_copy_marks::Forget(mark.pending);
}

void TRecordTreeState::RestoreMarks() noexcept {
  for (const CopyMark& mark : marks_) {
    try {
      // A file new again has its copy marked as never stored below.
      if (mark.file->IsNew()) continue;
      const std::string path = mark.file->Path();
      std::error_code missing;
      if (path.empty() || !fs::is_regular_file(fs::symlink_status(path, missing))) continue;
      // Only the entry's own copy: one that is another's stays as marked.
      const std::optional<TCopyOwner> now = CopyOwnerOf(path);
      if (!now || now->EntryID != mark.file->GetID()) continue;
      if (mark.owner && mark.owner->EntryID == now->EntryID) {
        if (mark.owner->StoredMs != now->StoredMs || mark.owner->Size != now->Size ||
            mark.owner->Hash != now->Hash)
          RestoreCopyOwner(path, *mark.owner);
      } else if (!mark.owner) {
        UnmarkCopyOwner(path);
      }
    } catch (const std::exception& e) {
      Log().LogError("The working copy of a file whose save rolled back could not get its mark "
                     "back",
                     e.what());
    }
  }
  MarkUnstoredAdds();
  ForgetPendingMarks();
  marks_.clear();
}

// A file the rolled-back save stored is new again: its copy was marked as
// stored by the save, or carried no mark before it (added without content,
// written since). Either would let the next run take the bytes for the
// content of a stored entry that holds the name there (one whose delete or
// rename away ends unsaved with the run), whose own copy, perhaps an edit,
// waits aside. Marked as never stored, the copy is this add's own, as an
// add with content marks it: it steps aside when the add ends unsaved, and
// the stored entry's copy comes back to its place.
void TRecordTreeState::MarkUnstoredAdds() noexcept {
  for (const RecordEntry& entry : records_) {
    auto* file = dynamic_cast<TDocumentFile*>(entry.record.get());
    if (file == nullptr || !file->IsNew() || file->GetIsFolder() || file->IsVersionOwned() ||
        file->GetName().empty())
      continue;
    try {
      const std::string path = file->Path();
      std::error_code missing;
      if (path.empty() || !fs::is_regular_file(fs::symlink_status(path, missing))) continue;
      const std::optional<TCopyOwner> now = CopyOwnerOf(path);
      if (now && now->EntryID != file->GetID()) continue;
      MarkCopyOwner(path, *file, kEmptyDate);
      // The add's content is what its copy held before the rolled-back save
      // (as the add or an import marked it), else the bytes that save sent:
      // the script's writes past that are an edit, which the add's end
      // without a save keeps as it keeps any edit of an added copy.
      std::optional<TCopyOwner> content = now;
      for (const CopyMark& mark : marks_)
        if (mark.file.get() == file && mark.owner && mark.owner->EntryID == file->GetID() &&
            mark.owner->Size)
          content = mark.owner;
      if (content && content->Size)
        if (std::optional<TCopyOwner> unstored = CopyOwnerOf(path);
            unstored && (unstored->Size != content->Size || unstored->Hash != content->Hash)) {
          unstored->Size = content->Size;
          unstored->Hash = content->Hash;
          RestoreCopyOwner(path, *unstored);
        }
      IDocumentFilesOwner* document = file->OwnerDocument();
      NoteAddedInRun(file->GetID(),
                     document ? CopiesHolderOf(*document).Session : std::shared_ptr<void>());
    } catch (const std::exception& e) {
      Log().LogError("The working copy of a file whose save rolled back could not be marked as "
                     "never stored",
                     e.what());
    }
  }
}

void TRecordTreeState::TakeNewFiles(TDocumentFiles& AFiles) {
  for (std::int32_t i = 0; i < AFiles.Count(); ++i) {
    TDocumentFile& file = *AFiles.Get(i);
    TakeLater(file);
    TakeMarkOfCopyMadeSince(file);
    if (file.GetIsFolder() && file.HasFiles()) TakeNewFiles(*file.Files());
  }
}

void TRecordTreeState::TakeNewSince(TDataRecord& ARecord) {
  if (ARecord.FilesCreated()) TakeNewFiles(*ARecord.Files());
  if (!ARecord.DetailRelationsCreated()) return;
  TDataRecordDetailRelations* relations = ARecord.DetailRelations();
  for (std::int32_t i = 0; i < relations->Count(); ++i) {
    TDataRecordDetailRelation* relation = relations->Get(i);
    if (!relation->IsMasterDependent() || !relation->RecordsCreated()) continue;
    TDataRecords* list = relation->TDataRecordRelation::Records();
    for (std::int32_t j = 0; j < list->Count(); ++j) {
      TakeLater(*list->Get(j));
      TakeNewSince(*list->Get(j));
    }
  }
}

void TRecordTreeState::SetAsideDeletedCopies(TDataRecord& ARecord) {
  if (!ARecord.FilesCreated()) return;
  // The files first: the copy of one renamed into a deleted folder lies in
  // that folder's local folder, which then moves aside with it in.
  SetAside(*ARecord.Files(), false);
  SetAside(*ARecord.Files(), true);
}

void TRecordTreeState::SetAside(TDocumentFiles& AFiles, bool AFolders) {
  for (std::int32_t i = 0; i < AFiles.DeletedCount(); ++i) {
    const RefPtr<TDocumentFile> deleted(AFiles.GetDeleted(i));
    if (deleted->GetIsFolder() != AFolders) continue;
    const std::string path = deleted->Path();
    std::error_code error;
    // A copy that stepped aside for a name that came to its place waits
    // under a name of its own, which the save's end would remove.
    const std::string stepped = DeletedCopyAside(*AFiles.GetDeleted(i));
    if (!stepped.empty() && fs::is_regular_file(PathStatus(stepped, error))) {
      const std::string aside =
          (fs::path(stepped).parent_path() / (std::string(kDeletedCopyPrefix) + NewGuid())).string();
      RenamePath(stepped, aside, error);
      if (!error) asideCopies_.push_back({deleted, path, aside});
    }
    if (path.empty() || !fs::exists(PathStatus(path, error)) ||
        PlaceHoldsOthers(*AFiles.GetDeleted(i)))
      continue;
    const fs::path at(path);
    const std::string aside = (at.parent_path() / (std::string(kDeletedCopyPrefix) + NewGuid())).string();
    RenamePath(at, aside, error);
    if (error) {
      Log().LogError("The working copy of a deleted file could not be set aside",
                     path + ": " + error.message());
      continue;
    }
    asideCopies_.push_back({deleted, path, aside});
  }
  for (std::int32_t i = 0; i < AFiles.Count(); ++i) {
    TDocumentFile& file = *AFiles.Get(i);
    if (file.GetIsFolder() && file.HasFiles()) SetAside(*file.Files(), AFolders);
  }
}

std::string TRecordTreeState::TakeAsideCopy(const TDocumentFile& AFile) {
  const auto found = std::find_if(asideCopies_.begin(), asideCopies_.end(),
                                  [&](const AsideCopy& copy) { return copy.file.get() == &AFile; });
  if (found == asideCopies_.end()) return {};
  std::string aside = found->aside;
  asideCopies_.erase(found);
  return aside;
}

void TRecordTreeState::PutBackCopies() noexcept {
  for (auto copy = asideCopies_.rbegin(); copy != asideCopies_.rend(); ++copy) {
    std::error_code error;
    if (fs::is_directory(PathStatus(copy->aside, error))) {
      // A deleted folder's local folder: the copies below it went to their
      // places already. One left empty goes, with the folders it leaves
      // empty (the folder's name came back elsewhere or needs none); one
      // that still holds something returns to its place when that is free,
      // else stays.
      if (ListFolder(copy->aside, error).empty() && !error) {
        if (RemovePath(copy->aside, error)) {
          try {
            TRestoredCopies::RemoveEmptiedFolder(*copy->file, copy->aside);
          } catch (const std::exception& e) {
            Log().LogError("A folder a set-aside folder left empty could not be removed",
                           e.what());
          }
        }
      } else if (!fs::exists(PathStatus(copy->was, error))) {
        RenamePath(copy->aside, copy->was, error);
      } else {
        Log().LogError("The set-aside folder of a folder whose deletion rolled back is kept",
                       copy->aside + " still holds files; " + copy->was + " is taken");
        continue;
      }
      if (error)
        Log().LogError("The set-aside folder of a folder whose deletion rolled back could not "
                       "be put back",
                       copy->aside + ": " + error.message());
      continue;
    }
    if (!fs::exists(PathStatus(copy->aside, error))) continue;
    if (fs::exists(PathStatus(copy->was, error))) {
      // Another entry's name holds the place (a rename or an add onto the
      // deleted name). A copy as it was made holds the stored bytes of the
      // entry, downloaded again on demand: it goes rather than stay beside
      // the copies. Any other may hold an edit the server never had: it
      // waits beside the place, as it did before the save, until the save
      // that reports the delete or an undone check-out removes it.
      try {
        const std::optional<TCopyOwner> owner = CopyOwnerOf(copy->aside);
        if (owner && owner->EntryID == copy->file->GetID() &&
            !CopyChangedSinceMade(copy->aside, *owner)) {
          SetPathReadOnly(copy->aside, false);
          TDocumentFile::PathDelete(copy->aside);
          continue;
        }
      } catch (const std::exception& e) {
        Log().LogError("The set-aside working copy of a file whose deletion rolled back could "
                       "not be removed",
                       e.what());
      }
      const std::string waiting = DeletedCopyAside(*copy->file);
      if (!waiting.empty() && waiting != copy->aside && !fs::exists(PathStatus(waiting, error)))
        RenamePath(copy->aside, waiting, error);
      else
        Log().LogError("The set-aside working copy of a deleted file stays where it is",
                       copy->aside + ": " + copy->was + " is taken");
      if (error)
        Log().LogError("The set-aside working copy of a deleted file could not move beside "
                       "its place",
                       copy->aside + ": " + error.message());
      continue;
    }
    RenamePath(copy->aside, copy->was, error);
    if (error)
      Log().LogError("The working copy of a file whose deletion rolled back could not be put back",
                     copy->was + ": " + error.message());
  }
  asideCopies_.clear();
}

void TRecordTreeState::Restore() {
  // Files renamed, moved or deleted after the save take their old names
  // back, and their copies go back with them: the next save sends what
  // they hold. Where each copy lies is taken before anything changes, and
  // they move as a set (restored_copies.h).
  TRestoredCopies copies;
  // A deleted folder's local folder was set aside as a whole, with the
  // copies of the files below it.
  for (const AsideCopy& copy : asideCopies_)
    if (copy.file->GetIsFolder()) copies.NoteFolderAside(copy.was, copy.aside);
  for (RecordEntry& entry : records_)
    if (auto* file = dynamic_cast<TDocumentFile*>(entry.record.get())) {
      // A file a later save stored that left its list since (an import's
      // way back dropped it, and dealt with its copy) has no place to go
      // back to.
      if (takenLater_.contains(file) &&
          (file->Records() == nullptr || file->Records()->IndexOf(file) < 0))
        continue;
      // A deleted folder's set-aside folder stays noted: it goes or comes
      // back once the copies below it are in their places.
      copies.Note(*file, file->GetIsFolder() ? std::string() : TakeAsideCopy(*file));
    }
  copies.Lift();
  std::vector<RefPtr<TDocumentFile>> addedSince;
  for (ListEntry& entry : lists_) {
    const std::vector<RefPtr<TRecord>> since =
        AddedFilesSince(*entry.list, entry.members, takenLater_);
    // The deleted ones first: letting go of the entries deleted since
    // detaches them from the list, and those come back as members.
    entry.list->RestoreDeleted(std::move(entry.deleted));
    entry.list->PutBackMembers(entry.members);
    // A file added after the save is an edit of the script's own, as an
    // edit of a kept file's copy is: it stays, unsaved, with its copy, and
    // the next save sends it.
    for (const RefPtr<TRecord>& record : since) {
      entry.list->Insert(entry.list->Count(), record.get(), false, true);
      addedSince.emplace_back(static_cast<TDocumentFile*>(record.get()));
    }
  }
  // A record deleted since comes back to its place in its list.
  if (rootList_ && !records_.empty() && rootList_->IndexOf(records_.front().record.get()) < 0) {
    const std::int32_t at = std::min(std::max(rootIndex_, 0), rootList_->Count());
    try {
      rootList_->Insert(at, records_.front().record.get(), false, true);
    } catch (const std::exception& e) {
      Log().LogError("A record whose delete rolled back could not go back to its list", e.what());
    }
  }
  rootList_ = nullptr;
  const auto readAgain = [](TDataRecordRelation& relation) {
    if (!relation.RecordsCreated()) return;
    TDataRecords* list = relation.TDataRecordRelation::Records();
    list->ClearDeleted();
    list->Close();
  };
  for (TDataRecordRelation* relation : unread_) readAgain(*relation);
  unread_.clear();
  for (TDataRecord* owner : unreadOwners_) {
    if (!owner->DetailRelationsCreated()) continue;
    TDataRecordDetailRelations* relations = owner->DetailRelations();
    for (std::int32_t i = 0; i < relations->Count(); ++i)
      if (relations->Get(i)->IsMasterDependent()) readAgain(*relations->Get(i));
  }
  unreadOwners_.clear();
  // A subscriber that fails on a status notification keeps no other record
  // from being restored; its error rises at the end.
  std::exception_ptr error;
  for (RecordEntry& entry : records_) {
    try {
      entry.record->RestoreState(entry.state);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  copies.Land();
  // A name that an entry coming back holds again: the place is that
  // entry's, and the two share it until one of them is renamed, so neither
  // is saved with the other's bytes.
  std::vector<TMeeting> meetings;
  for (const RefPtr<TDocumentFile>& file : addedSince) {
    if (const TDocumentFile* other = EntrySharingPlace(*file))
      meetings.push_back(EntryBelowFile(*file) == nullptr && !other->IsNew()
                             ? GiveBackPlace(*file, *other)
                             : TMeeting{file, other->GetName(), file->Path()});
  }
  // The copies of files deleted before the save come back once the others
  // are in their places.
  PutBackCopies();
  RestoreMarks();
  for (const RefPtr<TDocumentFile>& file : addedSince)
    if (IDocumentFilesOwner* document = file->OwnerDocument()) document->FilesModified();
  for (const TMeeting& meeting : meetings) {
    std::string where = " The added file has no copy.";
    if (!meeting.waiting.empty() && IsAddedCopy(*meeting.added, meeting.waiting)) {
      MarkAddedCopy(*meeting.added, meeting.waiting);
      where = " The added file's copy waits at \"" + meeting.waiting + "\".";
    }
    Log().LogError("A file added after a rolled-back save meets a file that came back",
                   "\"" + meeting.added->GetName() + "\" and \"" + meeting.returning +
                       "\": rename one of them before saving." + where);
  }
  lists_.clear();
  records_.clear();
  takenLater_.clear();
  if (error) std::rethrow_exception(error);
}

}  // namespace orv
