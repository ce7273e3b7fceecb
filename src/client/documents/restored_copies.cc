#include "client/documents/restored_copies.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "client/documents/copy_owner.h"
#include "client/documents/deleted_copies.h"
#include "client/documents/files.h"
#include "client/documents/local_names.h"
#include "client/documents/nested_copies.h"
#include "common/identifiers.h"
#include "common/log.h"
#include "rtl/beneath_folder.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

bool IsRegular(const std::string& APath) {
  std::error_code error;
  return !APath.empty() && fs::is_regular_file(PathStatus(APath, error));
}

// The path without a separator at its end, for comparing folders.
fs::path Folder(const std::string& APath) {
  fs::path folder = fs::path(APath).lexically_normal();
  return folder.has_filename() ? folder : folder.parent_path();
}

bool Exists(const std::string& APath) {
  std::error_code error;
  return fs::exists(PathStatus(APath, error));
}

// Whether an entry of the file's document other than the file has its
// copy's place at APath now.
bool OtherEntryAt(const TDocumentFile& AFile, const std::string& APath) {
  const auto* list = dynamic_cast<const TDocumentFiles*>(AFile.Records());
  if (list == nullptr) return false;
  for (const TDocumentFile* other : list->RootList()->AllFiles())
    if (other != &AFile && !other->GetIsFolder() && other->Path() == APath) return true;
  return false;
}

// The file's own copy at ACopy, which lies where its place is or was: one
// marked for it, or an unmarked one no other entry's name puts at the
// place (a deleted file's copy steps aside for a name that comes to its
// place, so such a copy is the other's).
std::string OwnCopyAt(const TDocumentFile& AFile, const std::string& ACopy) {
  if (!IsRegular(ACopy)) return {};
  if (const std::optional<TCopyOwner> owner = CopyOwnerOf(ACopy))
    return owner->EntryID == AFile.GetID() ? ACopy : std::string();
  return OtherEntryAt(AFile, AFile.Path()) ? std::string() : ACopy;
}

std::string OwnCopyAtPlace(const TDocumentFile& AFile) { return OwnCopyAt(AFile, AFile.Path()); }

}  // namespace

void TRestoredCopies::Note(TDocumentFile& AFile, const std::string& ASetAside) noexcept {
  try {
    if (AFile.GetIsFolder() || AFile.IsVersionOwned()) return;
    std::string from;
    if (IsRegular(ASetAside))
      from = ASetAside;
    else if (const std::string aside = DeletedCopyAside(AFile); IsRegular(aside))
      from = aside;
    else if (from = OwnCopyAtPlace(AFile); from.empty())
      from = InFolderAside(AFile, ASetAside);
    if (!from.empty()) copies_.push_back({RefPtr<TDocumentFile>(&AFile), from, {}});
  } catch (const std::exception& e) {
    Log().LogError("The working copy of a file whose save rolled back could not be found",
                   e.what());
  }
}

void TRestoredCopies::NoteFolderAside(const std::string& AWas, const std::string& AAside) {
  if (!AWas.empty() && !AAside.empty())
    folderAsides_.push_back({Folder(AWas).string(), Folder(AAside).string()});
}

std::string TRestoredCopies::InFolderAside(const TDocumentFile& AFile,
                                           const std::string& ASetAside) const {
  const std::string path = AFile.Path();
  const std::string stepped = DeletedCopyAside(AFile);
  for (const TFolderAside& folder : folderAsides_) {
    for (const std::string& aside : {ASetAside, stepped}) {
      if (!aside.starts_with(folder.was + "/")) continue;
      const std::string moved = folder.aside + aside.substr(folder.was.size());
      if (IsRegular(moved)) return moved;
    }
    if (!path.starts_with(folder.was + "/")) continue;
    const std::string below = folder.aside + path.substr(folder.was.size());
    if (std::string own = OwnCopyAt(AFile, below); !own.empty()) return own;
  }
  return {};
}

TRestoredCopies::~TRestoredCopies() { Land(); }

void TRestoredCopies::Lift() noexcept {
  for (TCopy& copy : copies_) {
    try {
      // Each copy waits in its document's folder, outside every folder a
      // name makes: a folder it leaves empty may be where its entry's
      // copy goes back ("p.txt/sub.txt" back to "p.txt").
      IDocumentFilesOwner* document = copy.file->OwnerDocument();
      const std::string top = document ? document->FilesCacheDir() : std::string();
      const fs::path beside = top.empty() || !copy.from.starts_with(Folder(top).string() + "/")
                                  ? fs::path(copy.from).parent_path()
                                  : Folder(top);
      const std::string lifted = (beside / (std::string(kMovingCopyPrefix) + NewGuid())).string();
      std::error_code error;
      RenamePath(copy.from, lifted, error);
      if (error) {
        Log().LogError("The working copy of a file whose save rolled back could not move",
                       copy.from + ": " + error.message());
        continue;
      }
      copy.lifted = lifted;
    } catch (const std::exception& e) {
      Log().LogError("The working copy of a file whose save rolled back could not move",
                     e.what());
    }
  }
  for (const TCopy& copy : copies_) {
    if (copy.lifted.empty()) continue;
    try {
      RemoveEmptiedFolder(*copy.file, copy.from);
    } catch (const std::exception& e) {
      Log().LogError("A folder a working copy left empty could not be removed", e.what());
    }
  }
}

std::string TRestoredCopies::TargetOf(const TCopy& ACopy) {
  const TDocumentFile& file = *ACopy.file;
  const std::string place = file.Path();
  if (!place.empty() && EntryBelowFile(file) == nullptr) {
    const TDocumentFile* other = EntryOfSamePlace(file);
    if (other == nullptr || (file.IsNew() && !other->IsNew())) {
      if (!Exists(place)) return place;
      // The stored entry of the place has its copy back there already: the
      // new one's waits beside it, as a copy that stepped aside for it.
      if (const std::string aside = other ? DeletedCopyAside(file) : std::string();
          !aside.empty() && !Exists(aside))
        return aside;
    } else if (const std::string aside = DeletedCopyAside(file);
               !aside.empty() && !Exists(aside)) {
      return aside;
    }
  }
  Log().LogError("The working copy of a file whose save rolled back cannot go to its place",
                 "\"" + file.GetName() + "\": " + (place.empty() ? std::string("no place") : place) +
                     " is taken; the copy stays at " +
                     (Exists(ACopy.from) ? ACopy.lifted : ACopy.from));
  return Exists(ACopy.from) ? std::string() : ACopy.from;
}

void TRestoredCopies::Land() noexcept {
  for (const TCopy& copy : copies_) {
    if (copy.lifted.empty()) continue;
    try {
      const std::string to = TargetOf(copy);
      if (to.empty()) continue;
      copy.file->PathChange(copy.lifted, to);
      RemoveEmptiedFolder(*copy.file, copy.from);
    } catch (const std::exception& e) {
      Log().LogError("The working copy of a file whose save rolled back could not go back",
                     copy.lifted + ": " + e.what());
    }
  }
  copies_.clear();
}

// The folders up from a copy's old place that it left empty go, up to the
// document's folder, unless a folder entry's place is such a folder. An
// empty folder at a file entry's place is what another name made there on
// its way (a rename below that file's name): it is never that file's
// content.
void TRestoredCopies::RemoveEmptiedFolder(const TDocumentFile& AFile, const std::string& AFrom) {
  IDocumentFilesOwner* document = AFile.OwnerDocument();
  if (document == nullptr) return;
  const std::string top = Folder(document->FilesCacheDir()).string();
  const auto* list = dynamic_cast<const TDocumentFiles*>(AFile.Records());
  for (fs::path up = Folder(fs::path(AFrom).parent_path().string());
       up.string().starts_with(top + "/"); up = up.parent_path()) {
    std::error_code error;
    if (!fs::is_directory(PathStatus(up, error)) || !ListFolder(up, error).empty() || error)
      return;
    if (list != nullptr)
      for (const TDocumentFile* entry : list->RootList()->AllFiles())
        if (entry->GetIsFolder() && Folder(entry->Path()) == up) return;
    if (!RemovePath(up, error)) return;
  }
}

}  // namespace orv
