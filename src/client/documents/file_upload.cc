// The upload of a document's files: the manifest a save sends and the
// completion of the entries from the server's answer.
//
// The stored form of a file is, outermost first: enciphered, zipped, the
// file or folder. Each stage writes a temporary file of the upload; the hash
// and size describe the outermost bytes, which is what the download checks.
#include "client/documents/file_upload.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/documents/copy_owner.h"
#include "client/documents/deleted_copies.h"
#include "client/documents/files.h"
#include "client/documents/nested_copies.h"
#include "client/documents/working_copies_lock.h"
#include "common/cache.h"
#include "common/cipher_keys.h"
#include "common/crypto.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/hashing.h"
#include "common/log.h"
#include "common/variant_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/stream.h"
#include "rtl/zip_file.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

const std::string kNoHash(64, '0');
// FSIZE travels as an unsigned 32-bit number.
constexpr std::uintmax_t kMaxStoredSize = 0xFFFFFFFFu;

// Writes a value without changing the entry's status or old values.
void Store(TDocumentFile& file, std::string_view field, const Variant& value, bool notify) {
  const std::int32_t index = file.IndexOfField(field);
  if (index >= 0) file.InternalSetValueByIndex(index, value, notify);
}

bool SameMs(TDateTime a, TDateTime b) { return DateTimeToUnixMs(a) == DateTimeToUnixMs(b); }

void AddDeleteItems(TDocumentFiles& files, TFileTransfer& transfer) {
  for (std::int32_t i = 0; i < files.DeletedCount(); ++i) {
    TDocumentFile* file = files.GetDeleted(i);
    transfer.AddFile(file->GetID(), "", "", "", kEmptyDate, kEmptyDate, file->ArchiveID(), 0,
                     file->VersionBuild(), "delete", "", {}, "", "");
    if (file->GetIsFolder() && file->HasFiles()) AddDeleteItems(*file->Files(), transfer);
  }
}

// The stored form of the entry's working copy (a file, or a folder that is
// always zipped) in the upload's temporary files; the working copy itself
// when the class stores it as it is. Sets the flags the stored form has.
std::string PrepareStoredForm(TDocumentFile& file, TFilesUpload& upload) {
  IDataClass* dataClass = file.DocumentDataClass();
  const std::string path = file.Path();
  std::string prepared = path;
  TDocumentFileFlags flags = file.GetFlags();
  const bool folder = file.PathIsFolder();
  if (flags.Contains(ffCompressed) || folder || (dataClass && dataClass->IsFilesCompressed())) {
    flags.Include(ffCompressed);
    const std::string zipped = upload.NewTemporary();
    TZipWriter zip(zipped);
    if (folder) {
      zip.AddFolderTree(path);
      // An archive of one entry reads back as a file: a folder that packs
      // into one entry also gets an entry for its own level, which
      // extracts to nothing, so that it reads back as a folder.
      if (zip.Count() == 1) zip.AddFolder("./");
    } else
      zip.AddFile(TDocumentFile::PathFileName(path), path);
    zip.Close();
    prepared = zipped;
  }
  if (flags.Contains(ffEncrypted) || (dataClass && dataClass->IsFilesEncrypted())) {
    flags.Include(ffEncrypted);
    const std::string enciphered = upload.NewTemporary();
    const TCipherKey key = CipherKey(TCipherKeyKind::ckDocument);
    TFileStream source(prepared, fmOpenRead);
    TFileStream dest(enciphered, fmCreate);
    Encrypt(source, key.Key, key.Vector, dest);
    prepared = enciphered;
  }
  if (flags != file.GetFlags()) file.SetFlags(flags);
  return prepared;
}

// Prepares the content of a changed file entry; returns the path whose
// bytes are sent.
std::string PrepareContent(TDocumentFile& file, TFilesUpload& upload, TDateTime copyTime) {
  upload.RememberEntry(file);
  const std::string prepared = PrepareStoredForm(file, upload);
  // Opened as the upload reads it: below the cache root never through a link.
  std::uintmax_t size = 0;
  try {
    size = static_cast<std::uintmax_t>(TFileStream(prepared, fmOpenRead).Size());
  } catch (const EFOpenError& e) {
    throw EFOpenError("Cannot read the size of \"" + prepared + "\": " + e.what());
  }
  if (size > kMaxStoredSize)
    throw EClientError(file.ClassName(), "BeginFilesUpdate", -1, TErrorSeverity::esError,
                       "The file \"%s\" cannot be stored: its content has 4 GiB or more.",
                       {file.GetName()});
  Store(file, "FSIZE", Variant(static_cast<std::int64_t>(size)), true);
  Store(file, "LWT", Variant(copyTime), false);
  IDataClass* dataClass = file.DocumentDataClass();
  std::string hash = kNoHash;
  if (dataClass && dataClass->HasFileIntegrity()) {
    // Streamed: the hash of no bytes for an empty file, which the download
    // compares with exactly.
    TFileStream stream(prepared, fmOpenRead);
    hash = HashDigestAsString(GetStreamHashBytes(stream));
  }
  Store(file, "FHASH", Variant::UString(hash), false);
  return prepared;
}

// A new file whose name's place another entry holds too (a file added
// after a save under the name an entry coming back with a rollback has)
// has no copy of its own there: the save is refused before anything is
// sent, naming both, until one of them is renamed. Two stored files of one
// name, as another program may keep them, are saved as they are.
void RefuseNewFilesSharingAPlace(TDocumentFiles& files) {
  std::unordered_map<std::string, std::vector<const TDocumentFile*>> byPlace;
  for (const TDocumentFile* file : files.AllFiles())
    if (!file->GetIsFolder() && !file->GetName().empty())
      if (std::string path = file->Path(); !path.empty()) byPlace[path].push_back(file);
  for (const auto& [place, sharing] : byPlace) {
    if (sharing.size() < 2) continue;
    const auto added = std::find_if(sharing.begin(), sharing.end(),
                                    [](const TDocumentFile* file) { return file->IsNew(); });
    if (added == sharing.end()) continue;
    const TDocumentFile* other = sharing[added == sharing.begin() ? 1 : 0];
    throw EClientError((*added)->ClassName(), "BeginFilesUpdate", -1, TErrorSeverity::esError,
                       "The files \"%s\" and \"%s\" share one working copy: rename one of "
                       "them before saving.",
                       {(*added)->GetName(), other->GetName()});
  }
}

// An entry added by a save whose reply was lost and dropped since (a new
// entry's delete leaves no trace) is still held by the server: it goes.
void DeleteHeldAddsGone(const TDocumentFiles& files, TFilesUpload& upload) {
  if (upload.HeldAdds().empty() || files.Parent() != nullptr) return;
  std::unordered_set<std::string> listed;
  for (const TDocumentFile* file : files.AllFiles()) listed.insert(file->GetID());
  for (const std::string& id : upload.HeldAdds())
    if (!listed.contains(id) && upload.Transfer().GetByFileID(id) == nullptr)
      upload.Transfer().AddFile(id, "", "", "", kEmptyDate, kEmptyDate, "", 0, 0, "delete", "",
                                {}, "", "");
}

void PrepareList(TDocumentFiles& files, TFilesUpload& upload) {
  TFileTransfer& transfer = upload.Transfer();
  AddDeleteItems(files, transfer);
  for (std::int32_t i = 0; i < files.Count(); ++i) {
    TDocumentFile& file = *files.Get(i);
    const bool isNew = file.IsNew();
    if (isNew || file.IsModified()) {
      std::string sentPath;
      TDateTime copyTime = kEmptyDate;
      // A file of the empty name lies at the document's folder: nothing
      // there is ever sent as its content.
      const bool exists = (file.GetIsFolder() || !file.GetName().empty()) &&
                          file.PathExists() && GetPathLastWriteTimeUTC(file.Path(), copyTime) &&
                          !PlaceHoldsOthers(file) && !ForeignCopyOwner(file);
      // An edit is told by the copy's time, else by its bytes.
      const bool prepare =
          exists && (isNew || DateTimeToUnixMs(copyTime) > DateTimeToUnixMs(file.LastWriteTime()) ||
                     (!file.GetIsFolder() && file.CopyIsNewer()));
      if (prepare) {
        if (file.GetIsFolder()) {
          upload.RememberEntry(file);
          Store(file, "LWT", Variant(copyTime), false);
          Store(file, "FHASH", Variant::UString(kNoHash), false);
        } else if (!file.IsLink()) {
          sentPath = PrepareContent(file, upload, copyTime);
        }
      }
      // A signature covers the content it was made on: it stays only while
      // the entry's time is the one it was signed at.
      upload.RememberEntry(file);
      if (!SameMs(file.SignTime(), file.LastWriteTime())) {
        if (file.IsSigned()) file.SetFlags(file.GetFlags() - TDocumentFileFlags{ffSigned});
      } else {
        Store(file, "SHASH", Variant::UString(file.Hash()), true);
      }
      // A new entry the server holds already changes what it holds: one
      // file ID has one entry in a version.
      const bool insert = isNew && !upload.HoldsAdd(file.GetID());
      transfer.AddFile(file.GetID(), file.GetName(), file.Hash(), file.LastSignedHash(),
                       file.LastWriteTime(), file.SignTime(), file.ArchiveID(),
                       static_cast<std::uint32_t>(file.GetSize()), file.VersionBuild() + 1,
                       insert ? "insert" : "update", sentPath,
                       file.GetFlags() - TDocumentFileFlags{ffNonRetrievable},
                       file.LinkClassName(), file.LinkID());
    }
    if (file.GetIsFolder()) PrepareList(*file.Files(), upload);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TFilesUpload

namespace {
constexpr std::string_view kPreparedFields[] = {"FSIZE", "LWT", "FHASH", "SHASH", "FLAG"};
}  // namespace

struct TFilesUpload::TEntryBefore {
  RefPtr<TDocumentFile> file;
  std::vector<std::pair<std::int32_t, Variant>> values;
};

TFilesUpload::TFilesUpload() : transfer_(New<TFileTransfer>()) {}

void TFilesUpload::RememberEntry(TDocumentFile& file) {
  if (!remembered_.insert(&file).second) return;
  TEntryBefore entry{RefPtr<TDocumentFile>(&file), {}};
  for (std::string_view field : kPreparedFields)
    if (const std::int32_t index = file.IndexOfField(field); index >= 0)
      entry.values.emplace_back(index, file.GetValueByIndex(index));
  entries_.push_back(std::move(entry));
}

std::vector<std::string> TFilesUpload::InsertedIDs() const {
  std::vector<std::string> ids;
  for (std::int32_t i = 0; i < transfer_->Count(); ++i)
    if (const TFileTransferItem* item = transfer_->Get(i); item->fAction == "insert")
      ids.push_back(item->fFileID);
  return ids;
}

void TFilesUpload::RestoreEntries() noexcept {
  for (const TEntryBefore& entry : entries_)
    for (const auto& [index, value] : entry.values) {
      try {
        entry.file->InternalSetValueByIndex(index, value, true);
      } catch (const std::exception& e) {
        Log().LogError("A file entry of a failed save could not be given back its values",
                       e.what());
      }
    }
  entries_.clear();
  remembered_.clear();
}

TFilesUpload::~TFilesUpload() {
  for (const std::string& path : temporaries_) {
    std::error_code error;
    RemovePath(path, error);
    if (error)
      Log().LogError("A prepared copy of an upload could not be removed", path + ": " +
                                                                            error.message());
  }
}

std::string TFilesUpload::NewTemporary() {
  temporaries_.push_back(Environment().TemporaryFile(".~tmp"));
  return temporaries_.back();
}

// ---------------------------------------------------------------------------
// TDocumentFiles

std::unique_ptr<TFilesUpload> TDocumentFiles::BeginFilesUpdate() {
  auto upload = std::make_unique<TFilesUpload>();
  BeginFilesUpdate(*upload);
  return upload;
}

void TDocumentFiles::BeginFilesUpdate(TFilesUpload& AUpload) {
  // A record kept from an earlier apprunner command reaches its copies
  // again here.
  if (fParent == nullptr && fOwner.Record) HoldWorkingCopies(*fOwner.Record);
  RefuseNewFilesSharingAPlace(*this);
  PrepareList(*this, AUpload);
  DeleteHeldAddsGone(*this, AUpload);
}

void TDocumentFiles::EndFilesUpdate(IFileTransfer* AFileTransfer) {
  for (std::int32_t i = DeletedCount() - 1; i >= 0; --i) {
    const std::string path = GetDeleted(i)->Path();
    try {
      // Another entry's unsaved edit at the place stays.
      if (!path.empty() && fs::exists(PathStatus(path)) &&
          !PlaceHoldsOthers(*GetDeleted(i)) && !ForeignCopyOwner(*GetDeleted(i))) {
        if (fs::is_directory(PathStatus(path))) {
          RemoveDeletedFolderCopies(*GetDeleted(i), path);
        } else {
          SetPathReadOnly(path, false);
          TDocumentFile::PathDelete(path);
        }
      }
    } catch (const std::exception& e) {
      Log().LogError("The working copy of a deleted file is left to the cache cleaner", e.what());
      Cache().AddWatch(path, true, false, 0);
    }
    RemoveDeletedCopyAside(*GetDeleted(i));
  }
  ClearDeleted();
  if (AFileTransfer == nullptr) return;
  for (std::int32_t i = 0; i < Count(); ++i) {
    TDocumentFile& file = *Get(i);
    const TFileTransferItem* item = AFileTransfer->GetByFileID(file.GetID());
    const bool sent = item && !item->fArchiveID.empty();
    if (sent) {
      Store(file, "ARCHID", Variant::UString(item->fArchiveID), false);
      Store(file, "BUILD", Variant(item->fBuild), false);
      file.fVersions = nullptr;
    }
    file.StampStoredTime();
    // The copy sent is now what this entry stores. The server holds it
    // already: a copy left unmarked is only logged.
    std::error_code missing;
    if (sent && !file.GetIsFolder() && !file.GetName().empty() &&
        fs::is_regular_file(PathStatus(file.Path(), missing)) && !PlaceHoldsOthers(file)) {
      try {
        // Marked with the time the copy has as sent: later edits are newer.
        TDateTime sentTime = file.LastWriteTime();
        GetPathLastWriteTimeUTC(file.Path(), sentTime);
        MarkCopyOwner(file.Path(), file, sentTime);
      } catch (const std::exception& e) {
        Log().LogError("The working copy of a saved file could not be marked as its", e.what());
      }
    }
    if (file.Status() != usUnmodified) file.Save();
    if (file.GetIsFolder() && file.HasFiles()) file.Files()->EndFilesUpdate(AFileTransfer);
  }
}

}  // namespace orv
