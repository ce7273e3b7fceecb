/*
 * Brings the read-only mode of a document's working copies in line with its check-out state. The
 * first test of each function makes the two exclude each other, and both do nothing for a new
 * document. Each walks the files of the list, skips entries without a regular file of their own at
 * their path, and catches failures file by file, so the rest still get their turn.
 */
#include "client/documents/read_only_copies.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "client/documents/copy_owner.h"
#include "client/documents/files.h"
#include "client/documents/nested_copies.h"
#include "common/file_utils.h"
#include "common/log.h"
#include "rtl/beneath_folder.h"
#include "rtl/date_time.h"

namespace orv {

namespace fs = std::filesystem;

void ProtectStoredCopies(TDocumentFiles& AFiles) {
  if (AFiles.IsDocumentNew() || AFiles.IsDocumentCheckedOutByMe()) return;
  for (const TDocumentFile* file : AFiles.AllFiles()) {
    if (file->IsVersionOwned() || file->GetIsFolder() || file->IsNew() ||
        file->GetName().empty() || PlaceHoldsOthers(*file))
      continue;
    const std::string path = file->Path();
    const TDateTime stored = file->LastWriteTime();
    std::error_code missing;
    if (path.empty() || IsEmptyDate(stored) || !fs::is_regular_file(PathStatus(path, missing)) ||
        GetPathReadOnly(path))
      continue;
    // Compared in whole milliseconds: a copy written 5 ms after the stored time counts as an edit
    // and stays writable.
    if (DateTimeToUnixMs(file->PathLastWriteTime()) != DateTimeToUnixMs(stored)) continue;
    const std::optional<TCopyOwner> owner = CopyOwnerOf(path);
    // An unmarked copy passes on its file time alone; a marked one must name this entry and be
    // unchanged since it was made.
    if (owner && (owner->EntryID != file->GetID() || CopyChangedSinceMade(path, *owner))) continue;
    try {
      SetPathReadOnly(path, true);
    } catch (const std::exception& e) {
      Log().LogError("The working copy of a file no longer checked out stays writable", e.what());
    }
  }
}

// Compares no file times, so an edited copy becomes writable too.
void ReleaseCheckedOutCopies(TDocumentFiles& AFiles) {
  if (AFiles.IsDocumentNew() || !AFiles.IsDocumentCheckedOutByMe()) return;
  for (const TDocumentFile* file : AFiles.AllFiles()) {
    if (file->IsVersionOwned() || file->GetIsFolder() || file->GetName().empty() ||
        PlaceHoldsOthers(*file))
      continue;
    const std::string path = file->Path();
    std::error_code missing;
    // The file's mode first: only a read-only copy has its mark read.
    if (path.empty() || !fs::is_regular_file(PathStatus(path, missing)) ||
        !GetPathReadOnly(path) || ForeignCopyOwner(*file))
      continue;
    try {
      SetPathReadOnly(path, false);
    } catch (const std::exception& e) {
      Log().LogError("The working copy of a file checked out stays read-only", e.what());
    }
  }
}

}  // namespace orv
