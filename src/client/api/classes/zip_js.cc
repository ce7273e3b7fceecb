// TZipJS and TZipJSHelper: zip archives for scripts, read and written
// through the zip modules (plain and password-protected), entries extracted
// as regular files below their targets.
#include "client/api/classes/zip_js.h"

#include <climits>
#include <filesystem>
#include <memory>
#include <new>
#include <unordered_map>

#include "common/atomic_file_writer.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "common/safe_path.h"
#include "common/stream_utils.h"
#include "common/temporary_folder.h"
#include "common/zip_protected.h"
#include "rtl/beneath_folder.h"
#include "rtl/stream.h"
#include "rtl/text.h"
#include "rtl/zip_file.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && SameText(std::string_view(text).substr(0, prefix.size()),
                                                  prefix);
}

// One extraction of entries from an archive. Every file is first made whole
// as a temporary file beside its target, and all of them are counted
// together against the cap on inflated bytes: an archive of many entries
// each under the cap (or many directory records over one kernel of data)
// is stopped like one large entry. Only when every entry is whole do they
// take their names, all or none, so a failure leaves no file and no folder
// the extraction made and every file of the user as it was. A link planted at a target is replaced, never followed.
class TExtraction {
 public:
  explicit TExtraction(const TEncryptedZipFile& archive) : archive_(archive) {}
  TExtraction(const TExtraction&) = delete;
  TExtraction& operator=(const TExtraction&) = delete;
  ~TExtraction() {
    if (committed_) return;
    staged_.clear();  // their temporary files go
    std::error_code ignored;
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
      try {
        RemovePath(*folder, ignored);  // only while empty
      } catch (const ELinkRefused&) {  // nothing is removed through a link
      }
    }
  }

  void MakeFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = folder; !at.empty() && !fs::exists(PathStatus(at, error));
         at = at.parent_path()) {
      missing.push_back(at);
      if (at == at.parent_path()) break;
    }
    if (orv::MakeFolders(folder, error); error)
      throw EClientError("Cannot extract from the zip archive \"" + archive_.Path() +
                         "\": the folder \"" + folder.string() + "\" cannot be made: " +
                         error.message());
    made_.insert(made_.end(), missing.rbegin(), missing.rend());
  }

  void Stage(std::int64_t index, const std::string& target) {
    const std::uint64_t limit = CompressionLimits().MaxInflatedSize;
    auto out = std::make_unique<TAtomicFileWriter>(target, 0666);
    archive_.ReadEntry(index, UINT64_MAX, [&](const char* data, std::size_t size) {
      total_ += size;
      if (total_ > limit)
        throw EClientError("The zip archive \"" + archive_.Path() + "\" unpacks to more than " +
                           std::to_string(limit) +
                           " bytes (MaxInflatedSize); none of it is written.");
      out->Write(std::string_view(data, size));
    });
    out->Close();
    staged_.push_back(std::move(out));
  }

  // Every file takes its name, keeping the one it replaces aside; when one
  // cannot (a busy name, a file the user may not replace), those already
  // placed give their names back to the files they replaced.
  void Commit() {
    std::size_t placed = 0;
    try {
      for (; placed < staged_.size(); ++placed) staged_[placed]->Place();
    } catch (...) {
      while (placed > 0) staged_[--placed]->Restore();
      throw;
    }
    for (const std::unique_ptr<TAtomicFileWriter>& file : staged_) file->Settle();
    committed_ = true;
  }

 private:
  const TEncryptedZipFile& archive_;
  std::uint64_t total_ = 0;
  std::vector<std::unique_ptr<TAtomicFileWriter>> staged_;
  std::vector<fs::path> made_;
  bool committed_ = false;
};

// One entry's place in an extraction.
struct TPlanned {
  std::int64_t index;
  const TZipExtraction* item;
  bool isFolder;
  fs::path target;  // without a trailing "/"
};

[[noreturn]] void RefuseClash(const TEncryptedZipFile& archive, const std::string& what) {
  throw EClientError("Cannot extract from the zip archive \"" + archive.Path() + "\": " + what +
                     "; nothing is written.");
}

// A name level longer than a file name can be, or a path longer than a path
// can be, would fail only when its file is written: found first, naming the
// entry, so that no earlier entry is replaced by then.
void CheckNameLengths(const TEncryptedZipFile& archive, const TPlanned& planned) {
  const std::string& entry = planned.item->Entry;
  const std::string whole = planned.target.string();
  if (whole.size() >= PATH_MAX)
    RefuseClash(archive, "the entry \"" + entry + "\" makes a path of " +
                             std::to_string(whole.size()) + " bytes, longer than a path can be (" +
                             std::to_string(PATH_MAX - 1) + ")");
  for (const fs::path& level : planned.target) {
    const std::string name = level.string();
    if (name.size() > NAME_MAX)
      RefuseClash(archive, "the entry \"" + entry + "\" has a name level of " +
                               std::to_string(name.size()) +
                               " bytes, longer than a file name can be (" +
                               std::to_string(NAME_MAX) + ")");
  }
}

// Refuses, before anything is written, an extraction whose files and
// folders cannot all stand: two file entries of one name once "." levels
// and repeated "/" are resolved (the later would silently replace the
// earlier), a file entry where another entry needs a folder, a file entry
// over a folder the target holds, a folder needed where the target holds a
// file. Otherwise the files would take their places one by one and the
// first that could not would leave the others replaced.
void CheckPlacesApart(const TEncryptedZipFile& archive, const std::vector<TPlanned>& plan) {
  std::unordered_map<std::string, const TPlanned*> files, folders;
  for (const TPlanned& planned : plan) {
    const auto [at, placed] =
        (planned.isFolder ? folders : files).try_emplace(planned.target.string(), &planned);
    if (!placed && !planned.isFolder)
      RefuseClash(archive, "the entries \"" + at->second->item->Entry + "\" and \"" +
                               planned.item->Entry + "\" both name the file \"" +
                               planned.target.string() + "\"");
  }
  for (const TPlanned& planned : plan) {
    CheckNameLengths(archive, planned);
    const std::string& entry = planned.item->Entry;
    if (!planned.isFolder) {
      if (auto folder = folders.find(planned.target.string()); folder != folders.end())
        RefuseClash(archive, "the entry \"" + entry + "\" is a file where the entry \"" +
                                 folder->second->item->Entry + "\" is a folder");
      std::error_code error;
      if (fs::is_directory(fs::symlink_status(planned.target, error)))
        RefuseClash(archive, "the entry \"" + entry + "\" would replace the folder \"" +
                                 planned.target.string() + "\"");
    }
    fs::path base = fs::path(planned.item->Base).lexically_normal();
    if (!base.has_filename()) base = base.parent_path();
    fs::path at = planned.isFolder ? planned.target : planned.target.parent_path();
    for (; !at.empty() && at != base && at != at.parent_path(); at = at.parent_path()) {
      if (auto file = files.find(at.string()); file != files.end())
        RefuseClash(archive, "the entry \"" + file->second->item->Entry +
                                 "\" is a file where the entry \"" + entry + "\" needs a folder");
      std::error_code error;
      const fs::file_status status = fs::status(at, error);
      if (fs::exists(status) && !fs::is_directory(status))
        RefuseClash(archive, "the entry \"" + entry + "\" needs a folder at \"" + at.string() +
                                 "\", where a file is");
    }
  }
}

void ExtractFrom(const TEncryptedZipFile& archive, const std::vector<TZipExtraction>& items,
                 bool makeFolders) {
  // Each name is looked up once; the first entry of a name is the one used.
  std::unordered_map<std::string, std::int64_t> indexOf;
  indexOf.reserve(static_cast<std::size_t>(archive.Count()));
  for (std::int64_t i = 0; i < archive.Count(); ++i) indexOf.try_emplace(archive.Entry(i).Name, i);
  std::vector<TPlanned> plan;
  for (const TZipExtraction& item : items) {
    const auto found = indexOf.find(item.Entry);
    if (found == indexOf.end()) continue;
    const bool isFolder = !item.Entry.empty() && item.Entry.back() == '/';
    // Below a folder the entry's name gives the path: "/" separates its
    // levels, and so does "\\" unless the archive was made on Unix.
    const std::string path =
        item.Base.empty() ? item.Target
                          : SafeJoin(item.Base, item.Entry,
                                     archive.Entry(found->second).MadeOnUnix
                                         ? TNameSeparators::SlashOnly
                                         : TNameSeparators::SlashAndBackslash);
    fs::path target = fs::path(path).lexically_normal();
    if (!target.has_filename()) target = target.parent_path();
    plan.push_back({found->second, &item, isFolder, std::move(target)});
  }
  CheckPlacesApart(archive, plan);
  TExtraction extraction(archive);
  for (const TPlanned& planned : plan) {
    const TZipExtraction& item = *planned.item;
    const fs::path folder = planned.isFolder ? planned.target : planned.target.parent_path();
    // Below a target folder nothing is written through a link found there.
    if (!item.Base.empty()) CheckNoLinkBelow(item.Base, folder.string());
    if ((makeFolders || planned.isFolder) && !folder.empty()) extraction.MakeFolders(folder);
    if (!planned.isFolder) extraction.Stage(planned.index, planned.target.string());
  }
  extraction.Commit();
}

std::vector<std::string> NamesOf(const TEncryptedZipFile& archive) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(archive.Count()));
  for (std::int64_t i = 0; i < archive.Count(); ++i) names.push_back(archive.Entry(i).Name);
  return names;
}

std::vector<std::uint8_t> BytesOf(TStream& stream) { return StreamToBytes(stream); }

}  // namespace

// ---------------------------------------------------------------------------
// TZipJS

TZipJS::TZipJS(std::string APath, std::string APassword)
    : fPath(std::move(APath)), fPassword(std::move(APassword)) {}

TZipJS::~TZipJS() {
  try {
    Close();
  } catch (const std::exception& e) {
    Log().LogError("A zip archive could not be written when its object went", e.what());
  }
}

void TZipJS::Open(bool AWrite) {
  Close();
  auto archive = std::make_unique<TEncryptedZipFile>(fPassword);
  if (AWrite)
    archive->Update(fPath);
  else
    archive->Open(fPath);
  fArchive = std::move(archive);
}

void TZipJS::Close() {
  if (!fArchive) return;
  // The copies go after the archive, whether or not it could be written.
  std::unique_ptr<TTemporaryFolder> copies = std::move(fCopies);
  std::unique_ptr<TEncryptedZipFile> archive = std::move(fArchive);
  archive->Close();
}

void TZipJS::AddBytes(const std::string& AName, std::string ABytes) {
  CheckZipEntryName(AName, fPath);
  if (!fArchive || !fArchive->Writing()) Open(true);
  fArchive->AddBytes(AName, std::move(ABytes));
}

void TZipJS::AddFile(const std::string& AName, const std::string& ASourcePath) {
  // Refused before the file is copied.
  CheckZipEntryName(AName, fPath);
  std::error_code error;
  if (!fs::is_regular_file(ASourcePath, error))
    throw EClientError("Cannot add \"" + ASourcePath + "\" to the zip archive \"" + fPath +
                       "\": it is not a file");
  if (!fArchive || !fArchive->Writing()) Open(true);
  // The content as it is now: a file changed or removed before the archive
  // is closed must not change or lose the entry. Memory stays flat whatever
  // its size: an enciphered entry is made into a temporary file at once,
  // and a plain one is copied file to file and read again when the archive
  // is written.
  if (fArchive->HasPassword()) {
    fArchive->AddFile(AName, ASourcePath);
    return;
  }
  if (!fCopies) fCopies = std::make_unique<TTemporaryFolder>(Environment().TemporaryDir(), "zip");
  // Into the file made for it in our own folder.
  const std::string copy = fCopies->NewFile(".~tmp");
  if (!fs::copy_file(ASourcePath, copy, fs::copy_options::overwrite_existing, error) || error) {
    fCopies->Remove(copy);
    throw EClientError("Cannot add \"" + ASourcePath + "\" to the zip archive \"" + fPath +
                       "\": " + error.message());
  }
  fArchive->AddFile(AName, copy);
}

void TZipJS::EnsureReadable() {
  if (fArchive && !fArchive->Writing()) return;
  // What was added is written out first, so that it can be read.
  Open(false);
}

std::vector<std::string> TZipJS::FileNames() {
  EnsureReadable();
  return NamesOf(*fArchive);
}

std::string TZipJS::FindEntry(const std::string& AName) {
  EnsureReadable();
  for (std::int64_t i = 0; i < fArchive->Count(); ++i) {
    std::string name = fArchive->Entry(i).Name;
    if (SameText(name, AName)) return name;
  }
  return {};
}

std::vector<std::string> TZipJS::EntriesStartingWith(const std::string& APrefix) {
  EnsureReadable();
  std::vector<std::string> found;
  for (std::int64_t i = 0; i < fArchive->Count(); ++i) {
    std::string name = fArchive->Entry(i).Name;
    if (APrefix == "*" || StartsWithIgnoringCase(name, APrefix)) found.push_back(std::move(name));
  }
  return found;
}

void TZipJS::Extract(const std::vector<TZipExtraction>& AItems, bool AMakeFolders) {
  EnsureReadable();
  ExtractFrom(*fArchive, AItems, AMakeFolders);
}

std::vector<TZipExtraction> TZipJS::Below(const std::string& AFolder,
                                          const std::vector<std::string>& AEntries) {
  std::vector<TZipExtraction> items;
  items.reserve(AEntries.size());
  for (const std::string& entry : AEntries) items.push_back({entry, std::string(), AFolder});
  return items;
}

// ---------------------------------------------------------------------------
// TZipJSHelper

std::vector<std::string> TZipJSHelper::EntryNames(const std::string& AArchive) {
  std::error_code error;
  if (AArchive.empty() || !fs::is_regular_file(AArchive, error))
    throw EClientError("Cannot Zip.extractAll, specified zip file does not exist.");
  TEncryptedZipFile archive{std::string()};
  archive.Open(AArchive);
  return NamesOf(archive);
}

void TZipJSHelper::_extract_all(const std::string& AArchive, const std::string& AFolder) {
  std::error_code error;
  if (AArchive.empty() || !fs::is_regular_file(AArchive, error))
    throw EClientError("Cannot Zip.extractAll, specified zip file does not exist.");
  TEncryptedZipFile archive{std::string()};
  archive.Open(AArchive);
  if (archive.Count() == 0)
    throw EClientError("Cannot Zip.extractAll, the zip file has no entries.");
  if (MakeFolders(AFolder, error); error)
    throw EClientError("Cannot Zip.extractAll, the folder \"" + AFolder + "\" cannot be made: " +
                       error.message());
  ExtractFrom(archive, TZipJS::Below(AFolder, NamesOf(archive)), true);
}

std::vector<std::string> TZipJSHelper::FolderFiles(const std::string& AFolder) {
  std::error_code error;
  if (!fs::is_directory(AFolder, error))
    throw EClientError("Cannot Zip.zipDir, the folder \"" + AFolder + "\" does not exist.");
  std::string base = AFolder;
  if (base.back() != '/') base += '/';
  std::vector<std::string> files;
  for (const std::string& name : ZipFolderEntries(AFolder)) files.push_back(base + name);
  return files;
}

void TZipJSHelper::_zip_dir(const std::string& ABase, const std::vector<std::string>& AFiles,
                            const std::string& AArchive) {
  std::string base = ABase;
  if (base.empty() || base.back() != '/') base += '/';
  TZipWriter writer(AArchive);
  for (const std::string& file : AFiles) {
    // "/" is the only separator: a "\\" is part of a file's name and stays
    // so in the entry's name, as unzip reads it back.
    std::string name = file.size() > base.size() && file.compare(0, base.size(), base) == 0
                           ? file.substr(base.size())
                           : std::string();
    if (name.empty()) name = fs::path(file).filename().string();
    // A folder that holds no file is kept as a folder entry.
    if (!name.empty() && name.back() == '/')
      writer.AddFolder(name);
    else
      writer.AddFile(name, file);
  }
  writer.Close();
}

std::vector<std::uint8_t> TZipJSHelper::Deflate(const std::vector<std::uint8_t>& ABytes) {
  if (ABytes.empty()) return {};
  TMemoryStream source;
  source.WriteBuffer(ABytes.data(), static_cast<std::int64_t>(ABytes.size()));
  TSmartPointer<TMemoryStream> packed = CompressStream(&source);
  return BytesOf(*packed);
}

std::vector<std::uint8_t> TZipJSHelper::Inflate(const std::vector<std::uint8_t>& ABytes) {
  if (ABytes.empty()) return {};
  TMemoryStream source;
  source.WriteBuffer(ABytes.data(), static_cast<std::int64_t>(ABytes.size()));
  source.SetPosition(0);
  // The whole result is held in memory, twice on its way to the script.
  const TCompressionLimits& limits = CompressionLimits();
  const bool inMemoryCap = limits.MaxInflatedInMemory <= limits.MaxInflatedSize;
  const std::uint64_t limit = inMemoryCap ? limits.MaxInflatedInMemory : limits.MaxInflatedSize;
  const std::string_view name = inMemoryCap ? "MaxInflatedInMemory" : "MaxInflatedSize";
  try {
    TMemoryStream unpacked;
    DecompressStream(&source, unpacked, limit, name);
    return BytesOf(unpacked);
  } catch (const std::bad_alloc&) {
    throw EClientError("Zip.inflate: the inflated data does not fit in memory (the cap is " +
                       std::to_string(limit) + " bytes, " + std::string(name) + ")");
  }
}

}  // namespace orv
