/*
 * Remembers the IDs of folders made for names in one set for the whole process, and takes such
 * folders out of a file tree once no name lies below them. A folder has to be noted first, or the
 * drop passes over it.
 */
#include "client/documents/name_folders.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "client/documents/files.h"

namespace orv {

namespace {

// The IDs of the folders made for names: each is a new random ID, given by
// no server, so an ID here never stands for a stored folder.
struct TNameFolders {
  // Held for each insert and lookup of ids; it does not cover the file lists themselves.
  std::mutex mutex;
  std::unordered_set<std::string> ids;
};

TNameFolders& NameFolders() {
  static TNameFolders folders;
  return folders;
}

bool IsFolderMadeForNames(const TDocumentFile& AFile) {
  TNameFolders& folders = NameFolders();
  const std::lock_guard guard(folders.mutex);
  return folders.ids.contains(AFile.GetID());
}

// Ends the loading state of a list that the drop raised.
struct TLoadingEnd {
  TDocumentFiles& files;
  // As a destructor it also runs when a Detach or Append throws, so the list does not stay in its
  // loading state.
  ~TLoadingEnd() { files.SetLoading(false); }
};

}  // namespace

void NoteFolderMadeForNames(const TDocumentFile& AFolder) {
  TNameFolders& folders = NameFolders();
  const std::lock_guard guard(folders.mutex);
  folders.ids.insert(AFolder.GetID());
}

void DropEmptiedNameFolders(TDocumentFiles& ARoot) {
  const std::vector<TDocumentFile*> all = ARoot.AllFiles();
  std::vector<TDocumentFile*> folders;
  for (TDocumentFile* file : all)
    if (file->GetIsFolder() && file->Status() == usUnmodified && IsFolderMadeForNames(*file))
      folders.push_back(file);
  if (folders.empty()) return;
  // A folder's name is longer than that of the folder around it, so "a/b" is handled before "a".
  std::stable_sort(folders.begin(), folders.end(), [](TDocumentFile* a, TDocumentFile* b) {
    return a->GetName().size() > b->GetName().size();
  });
  std::vector<std::string> names;
  for (const TDocumentFile* file : all) names.push_back(file->GetName());
  for (TDocumentFile* folder : folders) {
    const std::string name = folder->GetName();
    // The slash keeps "subway/x.txt" from counting as an entry below "sub".
    const std::string prefix = name + "/";
    if (std::any_of(names.begin(), names.end(),
                    [&prefix](const std::string& other) { return other.starts_with(prefix); }))
      continue;
    auto* list = dynamic_cast<TDocumentFiles*>(folder->Records());
    if (list == nullptr) continue;
    // Keeps the folder alive while its children move out and it leaves its list.
    const RefPtr<TRecord> hold(folder);
    list->SetLoading(true);
    const TLoadingEnd loadingEnd{*list};
    if (folder->HasFiles())
      for (TDocumentFile* child : folder->Files()->ToArray<TDocumentFile>()) {
        const RefPtr<TRecord> moved = child->Detach();
        list->Append(moved.get(), false, true, true);
      }
    const RefPtr<TRecord> dropped = folder->Detach();
    // With "a/b" gone from the names, a folder "a" that held nothing else finds no name below it
    // and is dropped in the same pass.
    names.erase(std::find(names.begin(), names.end(), name));
  }
}

}  // namespace orv
