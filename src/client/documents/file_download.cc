// The download of a document file into its working copy.
//
// Every stage writes a new temporary file (or folder) of its own: the stored
// bytes, their deciphering, their unpacking and the re-enciphered text. Only
// the finished copy moves to the entry's path, so a download that fails at
// any stage leaves nothing new there and no temporary file behind.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "client/documents/copy_owner.h"
#include "client/documents/files.h"
#include "client/documents/import_check_out.h"
#include "client/documents/left_copies.h"
#include "client/documents/nested_copies.h"
#include "client/documents/local_names.h"
#include "common/atomic_file.h"
#include "common/cipher_keys.h"
#include "common/crypto.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/hashing.h"
#include "common/safe_path.h"
#include "common/stream_utils.h"
#include "common/session_interface.h"
#include "rtl/beneath_folder.h"
#include "rtl/stream.h"
#include "rtl/unicode.h"
#include "rtl/zip_file.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Removes the temporary paths it holds when it goes, unless they were
// handed on.
class TTemporaryPaths {
 public:
  TTemporaryPaths() = default;
  TTemporaryPaths(const TTemporaryPaths&) = delete;
  TTemporaryPaths& operator=(const TTemporaryPaths&) = delete;
  ~TTemporaryPaths() {
    for (const std::string& path : paths_) {
      try {
        TDocumentFile::PathDelete(path);
      } catch (const std::exception&) {
        // A temporary file that cannot go stays in the temporary folder,
        // which the program cleans; the error being raised matters more.
      }
    }
  }
  std::string New() {
    paths_.push_back(Environment().TemporaryFile(".~tmp"));
    return paths_.back();
  }
  // Takes a temporary path made elsewhere.
  void Adopt(const std::string& path) { paths_.push_back(path); }
  // The path was moved into place: it is no longer removed.
  void Forget(const std::string& path) { std::erase(paths_, path); }

 private:
  std::vector<std::string> paths_;
};

// Moves a file or folder; across file systems it is copied and the source
// removed.
void MovePath(const std::string& from, const std::string& to) {
  std::error_code error;
  RenamePath(from, to, error);
  if (!error) return;
  if (error != std::errc::cross_device_link)
    throw EFCreateError("Cannot move \"" + from + "\" to \"" + to + "\": " + error.message());
  if (fs::is_directory(PathStatus(from, error)))
    CopyTree(from, to, true, error);
  else
    CopyFilePath(from, to, true, error);
  if (error) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    throw EFCreateError("Cannot copy \"" + from + "\" to \"" + to + "\": " + error.message());
  }
  TDocumentFile::PathDelete(from);
}

void CreateFolders(const std::string& folder) {
  std::error_code error;
  MakeFolders(folder, error);
  if (error) throw EFCreateError("Cannot create the folder \"" + folder + "\": " + error.message());
}

// A file's text as UTF-8: a byte-order mark names the encoding; without one
// UTF-8 when the bytes are valid UTF-8, else Latin-1 (the code page this
// platform has no other setting for).
std::string DecodeText(const std::string& bytes) {
  auto starts = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
  if (starts("\xEF\xBB\xBF")) return bytes.substr(3);
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    const bool little = bytes[0] == '\xFF';
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto low = static_cast<unsigned char>(bytes[little ? i : i + 1]);
      const auto high = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
      units.push_back(static_cast<char16_t>(low | (high << 8)));
    }
    return Utf16ToUtf8(units);
  }
  if (IsValidUtf8(bytes)) return bytes;
  std::string text;
  for (const char c : bytes) AppendUtf8(text, static_cast<unsigned char>(c));
  return text;
}

std::string ReadBytes(const std::string& path) {
  TFileStream file(path, fmOpenRead);
  std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
  file.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

}  // namespace

std::string TDocumentFile::FetchChecked(const std::string& ATarget) {
  IDocumentFilesOwner* document = OwnerDocument();
  if (document == nullptr || document->FilesSession() == nullptr)
    throw EClientError(ClassName(), "Retrieve", -1, TErrorSeverity::esError,
                       "The file \"%s\" belongs to no document.", {GetName()});
  const bool ofDocument = fOwner.Record && !fOwner.Record->IsDocumentVersion();
  IDataClass* dataClass = document->FilesDataClass();
  RefPtr<IStorage> storage = document->FilesStorage();
  RefPtr<IDataClass> linkClass;
  if (ofDocument && IsLink()) {
    linkClass = document->FindDataClass(LinkClassName());
    if (!linkClass)
      throw EClientError(ClassName(), "Retrieve", -1, TErrorSeverity::esError,
                         "The data class \"%s\" of the linked file \"%s\" is unknown.",
                         {LinkClassName(), GetName()});
    storage = document->StorageOf(linkClass.get());
    dataClass = linkClass.get();
  }

  TTemporaryPaths temporary;
  std::string raw = temporary.New();
  std::string ext;
  TDocumentFileFlags flags;
  document->FilesSession()->FileRetrieve(document->FilesTransaction(), dataClass, storage.get(),
                                         ArchiveID(), raw, false, ext, false, flags);
  if (ofDocument && document->FilesHaveIntegrity()) {
    TFileStream file(raw, fmOpenRead);
    const std::string hash = HashDigestAsString(GetStreamHashBytes(file));
    if (hash != Hash())
      throw EClientError(ClassName(), "Retrieve", -1, TErrorSeverity::esWarning,
                         "Retrieved file hash does not match!\r\n" + ATarget);
  }
  temporary.Forget(raw);
  return raw;
}

void TDocumentFile::RetrieveRaw(const std::string& AToPath) {
  CheckNoLinkInCache(fs::path(AToPath).parent_path().string());
  const std::string raw = FetchChecked(AToPath);
  try {
    const fs::path target(AToPath);
    if (target.has_parent_path()) CreateFolders(target.parent_path().string());
    PathDelete(AToPath);
    MovePath(raw, AToPath);
  } catch (...) {
    std::error_code ignored;
    RemovePath(raw, ignored);
    throw;
  }
}

void TDocumentFile::Retrieve(bool ALeaveEncoded, const std::string& AEncoderHeader) {
  // A named new entry in no list (one an undone check-out dropped with the
  // import that added it, the list read again) has no copy to stand for: a
  // retrieve that returned would pass for one that wrote it.
  if (IsNew() && Records() == nullptr && !GetIsFolder() && !GetName().empty())
    throw EClientError(ClassName(), "Retrieve", -1, TErrorSeverity::esError,
                       "The file \"%s\" was never stored and is in no document's file list "
                       "(its list was read again, as an undone check-out does): it has no copy "
                       "to retrieve. Take the file from the document's list again.",
                       {GetName()});
  if (IsNew() || IsDocumentNew()) return;
  const std::string path = Path();
  if (path.empty())
    throw EClientError(ClassName(), "Retrieve", -1, TErrorSeverity::esError,
                       "The file \"%s\" belongs to no document.", {GetName()});
  // A file whose name is the folder of other entries' names has no place
  // of its own: their copies lie there.
  if (const TDocumentFile* inner = EntrySharingPlace(*this))
    RaiseSharedLocalPath(GetName(), inner->GetName(), LocalPath());
  // A link on the way to the copy (an application's folder, a check-out
  // folder) is refused before anything is read or written through it.
  CheckNoLinkInCache(fs::path(path).parent_path().string());
  DropForeignCopy();
  // A link in the file's place is no copy of it: it is refused, naming it;
  // what it points to is neither served nor touched.
  std::error_code linkError;
  if (fs::is_symlink(PathStatus(path, linkError))) PathDelete(path);
  // An edit an earlier run left away from the place (at a name it never
  // saved, or set aside) comes back rather than hiding behind a download.
  if (!GetIsFolder() && !PathExists()) BringBackLeftCopy(*this);
  if (!GetIsFolder() && PathExists()) {
    TDateTime copy;
    GetPathLastWriteTimeUTC(path, copy);
    if (DocumentCheckedOutByMeInRun(*this) && GetPathReadOnly(path)) SetPathReadOnly(path, false);
    // Equal at whole milliseconds is current: the download stamped it so.
    // An older one whose bytes differ from the ones it was made with holds
    // an edit, made under a stored time ahead of the clock: it stays.
    if (DateTimeToUnixMs(LastWriteTime()) <= DateTimeToUnixMs(copy) || CopyIsNewer()) return;
    KeepEditMadeBeforeStoredAnew(path);
    // An older file stays readable until the download replaces it; only a
    // folder in the file's place has to go first.
    std::error_code error;
    if (fs::is_directory(PathStatus(path, error))) PathDelete(path);
  }
  try {
    Download(ALeaveEncoded, AEncoderHeader);
  } catch (...) {
    SetFlags(GetFlags() + TDocumentFileFlags{ffNonRetrievable});
    throw;
  }
}

void TDocumentFile::KeepEditMadeBeforeStoredAnew(const std::string& APath) const {
  // The copy is this entry's and was edited since it was made, yet the entry
  // is newer than the edit: another cache of the user stored it anew. The
  // newer content would replace an edit that never reached the server.
  const std::optional<TCopyOwner> owner = CopyOwnerOf(APath);
  if (!owner || owner->EntryID != GetID() || !CopyChangedSinceMade(APath, *owner)) return;
  throw EClientError(ClassName(), "Retrieve", -1, TErrorSeverity::esError,
                     "The working copy \"%s\" holds unsaved changes made before \"%s\" was "
                     "stored anew elsewhere. Move it elsewhere to read this file.",
                     {APath, GetName()});
}

void TDocumentFile::DropForeignCopy() {
  const std::optional<TCopyOwner> owner = ForeignCopyOwner(*this);
  if (!owner) return;
  const std::string path = Path();
  // An import's copy whose check-in waits for a save is what that save
  // stores: it is not this entry's to replace.
  CheckNotCopyOfWaitingImport(path, owner->EntryID, GetName(), ClassName(), "Retrieve");
  if (CopyChangedSinceMade(path, *owner)) {
    const auto* list = dynamic_cast<const TDocumentFiles*>(Records());
    throw EClientError(ClassName(), "Retrieve", -1, TErrorSeverity::esError,
                       "The working copy \"%s\" holds unsaved changes %s. Move it elsewhere to "
                       "read this file.",
                       {path, list ? UnsavedChangesOf(*list, *owner, GetName())
                                   : "of an earlier file named \"" + GetName() +
                                         "\", not this file's content"});
  }
  SetPathReadOnly(path, false);
  PathDelete(path);
}

void TDocumentFile::Download(bool ALeaveEncoded, const std::string& AEncoderHeader) {
  const std::string path = Path();
  CheckNoLinkInCache(fs::path(path).parent_path().string());
  if (GetIsFolder()) {
    CreateFolders(path);
    return;
  }
  if (ArchiveID().empty()) return;
  const bool wholeFolder = GetName().empty();
  const std::string target = wholeFolder ? path + "/~" : path;

  // Each stage reads the previous stage's output and writes a new one.
  TTemporaryPaths stages;
  std::string current = FetchChecked(target);
  stages.Adopt(current);
  const auto nextStage = [&](const std::function<void(const std::string&)>& make) {
    const std::string next = stages.New();
    make(next);
    PathDelete(current);
    current = next;
  };
  const TCipherKey key = CipherKey(TCipherKeyKind::ckDocument);

  if (GetIsEncrypted())
    nextStage([&](const std::string& next) {
      TFileStream source(current, fmOpenRead);
      TFileStream dest(next, fmCreate);
      Decrypt(source, key.Key, key.Vector, dest);
    });
  if (GetIsCompressed())
    nextStage([&](const std::string& next) { Unpack(current, next, wholeFolder); });
  std::error_code error;
  const bool isFolder = fs::is_directory(PathStatus(current, error));
  // A folder has no one text to encipher; its copy stays as unpacked.
  if (ALeaveEncoded && !isFolder)
    nextStage([&](const std::string& next) {
      const std::string text = DecodeText(ReadBytes(current));
      const std::string enciphered =
          "\xEF\xBB\xBF" + AEncoderHeader + Encrypt(std::string_view(text), key.Key, key.Vector);
      TFileStream dest(next, fmCreate);
      dest.WriteBuffer(enciphered.data(), static_cast<std::int64_t>(enciphered.size()));
    });

  const std::string destination = isFolder ? path : target;
  const fs::path parent = fs::path(destination).parent_path();
  if (!parent.empty()) CreateFolders(parent.string());
  const bool readOnly = !(DocumentCheckedOutByMeInRun(*this) && !IsLink());
  // A file the server sends no time for keeps the time it gets here.
  const bool timed = !IsEmptyDate(LastWriteTime());
  if (!isFolder) {
    // Other runs of the user may be reading the copy: it is replaced whole,
    // with its time and read-only state already set, and left alone when
    // it holds these bytes.
    // Written, then marked with its entry while it may still be written,
    // then made read-only: the mark leaves its time alone.
    TAtomicWriteOptions options{.ReadOnly = false};
    if (timed) options.LastWriteTime = LastWriteTime();
    stages.Forget(current);
    ReplaceFileAtomically(destination, current, options);
    if (!wholeFolder && !IsVersionOwned()) MarkCopyOwner(destination, *this, LastWriteTime());
    if (readOnly) SetPathReadOnly(destination, true);
    return;
  }
  PathDelete(destination);
  MovePath(current, destination);
  stages.Forget(current);
  try {
    if (timed) SetPathLastWriteTimeUTC(destination, LastWriteTime());
    SetPathReadOnly(destination, readOnly);
  } catch (...) {
    // A copy without its stored time would pass for current later.
    PathDelete(destination);
    throw;
  }
}

void TDocumentFile::Unpack(const std::string& AArchive, const std::string& AOut,
                           bool AWholeFolder) {
  const TZipFile zip(AArchive);
  const std::uint64_t limit = CompressionLimits().MaxInflatedSize;
  std::uint64_t total = 0;
  const auto capped = [&](TStream& out) {
    return [&, out = &out](const char* data, std::size_t size) {
      total += size;
      if (total > limit)
        throw EClientError(ClassName(), "Retrieve", -1, TErrorSeverity::esError,
                           "The archive of \"%s\" unpacks to more than %d bytes "
                           "(MaxInflatedSize).",
                           {GetName(), static_cast<std::int64_t>(limit)});
      out->WriteBuffer(data, static_cast<std::int64_t>(size));
    };
  };
  constexpr std::uint64_t kUncapped = std::numeric_limits<std::uint64_t>::max();

  // An archive of one file is that file. An upload of a folder makes every
  // other kind: no entry (an empty folder), one folder entry (a folder
  // holding only an empty folder) or a file beside an entry for the
  // folder's own level (a folder whose files pack into one entry).
  if (!AWholeFolder && zip.Count() == 1 && !zip.Entry(0).IsDirectory) {
    TFileStream out(AOut, fmCreate);
    zip.ReadEntry(0, kUncapped, capped(out));
    return;
  }
  CreateFolders(AOut);
  for (std::int64_t i = 0; i < zip.Count(); ++i) {
    const TZipFile::TEntry entry = zip.Entry(i);
    // An entry that names a place outside the folder is refused, not moved.
    const std::vector<std::string> parts = PathSplit(entry.Name);
    const bool climbs = std::find(parts.begin(), parts.end(), "..") != parts.end() ||
                        entry.Name.find("\\..") != std::string::npos ||
                        entry.Name.starts_with("..\\") || entry.Name.starts_with("/");
    const std::string relative = SafeRelativePath(entry.Name);
    if (climbs)
      throw EClientError(ClassName(), "Retrieve", -1, TErrorSeverity::esError,
                         "The archive of \"%s\" holds the entry \"%s\" outside its folder.",
                         {GetName(), entry.Name});
    if (relative.empty()) continue;
    const std::string dest = SafeJoin(AOut, relative);
    CheckPathUnder(AOut, dest);
    if (entry.IsDirectory) {
      CreateFolders(dest);
      continue;
    }
    CreateFolders(fs::path(dest).parent_path().string());
    TFileStream out(dest, fmCreate);
    zip.ReadEntry(i, kUncapped, capped(out));
  }
}

}  // namespace orv
