/*
 * Finds the entries whose working copies lie inside a file's copy or at the same path. The search
 * starts from the root list, so it covers entries in other folders too. Nesting is judged by full
 * names, a shared place by local paths.
 */
#include "client/documents/nested_copies.h"

#include <string>

#include "client/documents/files.h"

namespace orv {

// For a file "g" the prefix is "g/", which "g/s.txt" meets and "gh.txt" does not. Folders,
// version-owned files and files outside a file list give null.
const TDocumentFile* EntryBelowFile(const TDocumentFile& AFile) {
  const std::string name = AFile.GetName();
  if (AFile.GetIsFolder() || AFile.IsVersionOwned()) return nullptr;
  const auto* list = dynamic_cast<const TDocumentFiles*>(AFile.Records());
  if (list == nullptr) return nullptr;
  // A file with the empty name lies at the document's folder, which holds
  // every other entry's copy.
  const std::string prefix = name.empty() ? std::string() : name + "/";
  for (const TDocumentFile* other : list->RootList()->AllFiles())
    if (other != &AFile && other->GetName().starts_with(prefix)) return other;
  // The copies of deleted entries stay in that folder until the save that
  // reports their delete.
  if (name.empty())
    for (const TDocumentFile* deleted : AllDeleted(*list->RootList()))
      if (deleted != &AFile) return deleted;
  return nullptr;
}

const TDocumentFile* EntryOfSamePlace(const TDocumentFile& AFile) {
  if (AFile.GetName().empty() || AFile.GetIsFolder() || AFile.IsVersionOwned()) return nullptr;
  const auto* list = dynamic_cast<const TDocumentFiles*>(AFile.Records());
  if (list == nullptr) return nullptr;
  const std::string& local = AFile.LocalPath();
  for (const TDocumentFile* other : list->RootList()->AllFiles())
    if (other != &AFile && other->LocalPath() == local) return other;
  return nullptr;
}

const TDocumentFile* EntrySharingPlace(const TDocumentFile& AFile) {
  if (const TDocumentFile* below = EntryBelowFile(AFile)) return below;
  return EntryOfSamePlace(AFile);
}

// An entry below counts only while the path really is a folder; an entry with the same local path
// counts either way.
bool PlaceHoldsOthers(const TDocumentFile& AFile) {
  if (AFile.GetIsFolder()) return false;
  if (AFile.PathIsFolder() && EntryBelowFile(AFile) != nullptr) return true;
  return EntryOfSamePlace(AFile) != nullptr;
}

// A deleted entry comes first, then the deleted ones inside it. Entries not themselves deleted
// inside a deleted folder are not listed.
std::vector<TDocumentFile*> AllDeleted(const TDocumentFiles& AFiles) {
  std::vector<TDocumentFile*> all;
  const auto below = [&all](TDocumentFile* file) {
    if (!file->HasFiles()) return;
    const std::vector<TDocumentFile*> inner = AllDeleted(*file->Files());
    all.insert(all.end(), inner.begin(), inner.end());
  };
  for (std::int32_t i = 0; i < AFiles.DeletedCount(); ++i) {
    all.push_back(AFiles.GetDeleted(i));
    below(AFiles.GetDeleted(i));
  }
  // Entries still in the list are not added, only searched, since a kept folder can hold deleted
  // entries.
  for (std::int32_t i = 0; i < AFiles.Count(); ++i) below(AFiles.Get(i));
  return all;
}

}  // namespace orv
