/*
 * Moves working copies between an entry's place and a waiting name in the same folder, and deletes
 * them once they are no longer wanted. No table records what waits: the name is rebuilt from the
 * entry's path and ID each time, so the disk is the only state shared by the functions. A copy
 * goes aside before a new one arrives at its place, then either comes back when that place is free
 * or is removed. Where a copy carries an owner mark, the mark decides whose it is. The noexcept
 * functions log a std::exception instead of passing it on, since they also serve rollback and
 * cleanup.
 */
#include "client/documents/deleted_copies.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "client/documents/copy_owner.h"
#include "client/documents/files.h"
#include "client/documents/local_names.h"
#include "client/documents/nested_copies.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/log.h"
#include "rtl/beneath_folder.h"

namespace orv {

namespace fs = std::filesystem;

std::string DeletedCopyAside(const TDocumentFile& AFile) {
  // The result follows the entry's current path, so a caller about to rename the entry into
  // another folder has to ask first. For ID "X" at "/c/a/b.txt" it is "/c/a/", the prefix, then
  // "X".
  const std::string path = AFile.Path();
  if (path.empty() || AFile.GetID().empty()) return {};
  return (fs::path(path).parent_path() / (std::string(kDeletedCopyPrefix) + AFile.GetID())).string();
}

void SetAsideDeletedCopyAt(const TDocumentFiles& AList, const std::string& APath) {
  std::error_code error;
  if (APath.empty() || !fs::is_regular_file(PathStatus(APath, error))) return;
  const std::optional<TCopyOwner> owner = CopyOwnerOf(APath);
  for (const TDocumentFile* deleted : AllDeleted(*AList.RootList())) {
    // Entries deleted before they were stored are passed over, as TDocumentFile::Delete deals with
    // their copies itself.
    if (deleted->GetIsFolder() || deleted->IsNew() || deleted->Path() != APath) continue;
    // An unmarked copy goes to the first deleted entry with this path; a marked one only to the
    // entry it names.
    if (owner && owner->EntryID != deleted->GetID()) continue;
    const std::string aside = DeletedCopyAside(*deleted);
    if (aside.empty()) return;
    RenamePath(APath, aside, error);
    if (error)
      throw EFileAttributeError("Cannot move the copy of the deleted file \"" + APath +
                                "\" aside: " + error.message());
    return;
  }
}

bool PutBackDeletedCopy(const TDocumentFile& AFile) noexcept {
  try {
    const std::string aside = DeletedCopyAside(AFile);
    std::error_code error;
    if (aside.empty() || !fs::is_regular_file(PathStatus(aside, error))) return false;
    const std::string path = AFile.Path();
    // Whatever lies at the place, even a folder, keeps it; the copy goes on waiting aside.
    if (fs::exists(PathStatus(path, error))) return false;
    RenamePath(aside, path, error);
    if (!error) return true;
    Log().LogError("The working copy of a file whose delete rolled back could not be put back",
                   path + ": " + error.message());
  } catch (const std::exception& e) {
    Log().LogError("The working copy of a file whose delete rolled back could not be put back",
                   e.what());
  }
  return false;
}

void PutBackCopyAsideAt(const TDocumentFiles& AList, const std::string& APath,
                        const TDocumentFile* AExcept) noexcept {
  try {
    if (APath.empty()) return;
    const TDocumentFiles& root = *AList.RootList();
    for (const std::vector<TDocumentFile*>& entries : {root.AllFiles(), AllDeleted(root)})
      for (const TDocumentFile* entry : entries)
        if (entry != AExcept && !entry->GetIsFolder() && entry->Path() == APath &&
            PutBackDeletedCopy(*entry))
          return;
  } catch (const std::exception& e) {
    Log().LogError("A set-aside working copy could not come back to its place", e.what());
  }
}

bool SetAsideCopyOfGoneEntry(const std::string& APath, const std::string& AEntryID) noexcept {
  try {
    if (!fs::is_regular_file(PathStatus(APath))) return true;
    const std::optional<TCopyOwner> owner = CopyOwnerOf(APath);
    if (owner && owner->EntryID != AEntryID) return false;
    // Only the ID is at hand here, so the name is built directly; it must match DeletedCopyAside,
    // or later lookups would miss the copy.
    const std::string aside =
        (fs::path(APath).parent_path() / (std::string(kDeletedCopyPrefix) + AEntryID)).string();
    std::error_code error;
    // A copy already waiting under this ID is not overwritten; the one at APath stays and the
    // caller gets false.
    if (fs::exists(PathStatus(aside, error))) return false;
    RenamePath(APath, aside, error);
    if (!error) return true;
    Log().LogError("The copy of a file gone from the list stays at its place",
                   APath + ": " + error.message());
  } catch (const std::exception& e) {
    Log().LogError("The copy of a file gone from the list could not step aside", e.what());
  }
  return false;
}

void RemoveDeletedCopyAside(const TDocumentFile& AFile) noexcept {
  try {
    const std::string aside = DeletedCopyAside(AFile);
    std::error_code error;
    if (aside.empty() || !fs::is_regular_file(PathStatus(aside, error))) return;
    // Downloaded copies are often read-only, so the flag is cleared before the delete.
    SetPathReadOnly(aside, false);
    TDocumentFile::PathDelete(aside);
  } catch (const std::exception& e) {
    Log().LogError("The set-aside working copy of a deleted file could not be removed", e.what());
  }
}

namespace {

// Removes the folders below APath that hold nothing, APath last.
void RemoveEmptyFolders(const fs::path& APath) {
  std::error_code error;
  for (const TFolderEntry& entry : ListFolder(APath, error))
    if (entry.Type == fs::file_type::directory) RemoveEmptyFolders(APath / entry.Name);
  // A folder that could not be listed is left alone. The second listing is needed because the
  // recursion may just have emptied this one.
  if (error) return;
  if (ListFolder(APath, error).empty() && !error) {
    SetPathReadOnly(APath.string(), false);
    RemovePath(APath, error);
  }
}

}  // namespace

bool RemoveDeletedFolderCopies(const TDocumentFile& AFolder, const std::string& AAt) {
  const fs::path place(AFolder.Path());
  if (AFolder.HasFiles())
    for (const TDocumentFile* below : AllDeleted(*const_cast<TDocumentFile&>(AFolder).Files())) {
      if (below->GetIsFolder()) continue;
      RemoveDeletedCopyAside(*below);
      // With the folder's place "/c/g", the entry "/c/g/s/t.txt" gives "s/t.txt", which is looked
      // for at "/c/x/s/t.txt" when AAt is "/c/x". An entry whose path lies outside the folder
      // gives ".." first and is skipped.
      const fs::path relative = fs::path(below->Path()).lexically_relative(place);
      if (relative.empty() || *relative.begin() == "..") continue;
      const std::string path = (fs::path(AAt) / relative).string();
      if (!fs::is_regular_file(PathStatus(path)) || PlaceHoldsOthers(*below)) continue;
      // A copy marked for another entry is that entry's.
      const std::optional<TCopyOwner> owner = CopyOwnerOf(path);
      if (owner && owner->EntryID != below->GetID()) continue;
      SetPathReadOnly(path, false);
      TDocumentFile::PathDelete(path);
    }
  RemoveEmptyFolders(AAt);
  return !fs::exists(PathStatus(AAt));
}

}  // namespace orv
