#pragma once
// Zip archives: TZipFile opens one for reading (its entries and the
// inflated bytes of each), TZipWriter writes a new one. The only module that
// talks to libzip.
//
// Names and sizes come from the archive as stored: a caller that turns a
// name into a path makes it safe first (common/safe_path.h), and a caller
// that writes the bytes caps them with maxBytes, because the sizes an
// archive declares are not trusted here either.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/exception.h"

struct zip;
struct zip_source;

namespace orv {

// An archive that cannot be opened or read, or an entry larger than allowed.
class EZipError : public Exception {
 public:
  using Exception::Exception;
};

// One archive, read by one thread at a time (as libzip's archive is).
class TZipFile {
 public:
  struct TEntry {
    std::string Name;        // as stored, UTF-8; folders end with "/"
    std::uint64_t Size = 0;  // the inflated size the archive declares
    bool IsDirectory = false;
    // How the entry is stored: its method (0 stored, 8 deflate), the size
    // of its stored bytes, the CRC-32 of its data, its general purpose flags
    // (bit 0: enciphered, bit 3: sizes and CRC follow the data) and its
    // modification time in DOS form, as the central directory holds them.
    std::uint16_t Method = 0;
    std::uint64_t CompressedSize = 0;
    std::uint32_t Crc = 0;
    std::uint16_t Flags = 0;
    std::uint16_t DosTime = 0;
    // Made on a Unix host: a "\" in its name is part of a name, not a
    // separator (unzip reads it so).
    bool MadeOnUnix = false;
    bool IsEnciphered() const { return (Flags & 1) != 0; }
  };
  // What the central directory holds beyond libzip's view of an entry.
  struct TDirectoryEntry {
    std::uint16_t Flags = 0;
    std::uint16_t DosTime = 0;
    std::uint64_t LocalOffset = 0;
  };
  // Receives the inflated bytes of an entry in pieces.
  using TSink = std::function<void(const char* data, std::size_t size)>;

  // Raises EZipError naming the file when it is missing or not a zip
  // archive, and when two of its entries share stored bytes (one kernel of
  // data under many central records would inflate many times over).
  explicit TZipFile(const std::string& path);
  ~TZipFile();
  TZipFile(const TZipFile&) = delete;
  TZipFile& operator=(const TZipFile&) = delete;

  const std::string& Path() const { return path_; }
  std::int64_t Count() const { return count_; }
  TEntry Entry(std::int64_t index) const;

  // Inflates the entry into sink and returns how many bytes it produced.
  // Raises EZipError for damaged data and as soon as the entry yields more
  // than maxBytes, whatever size it declares.
  std::uint64_t ReadEntry(std::int64_t index, std::uint64_t maxBytes, const TSink& sink) const;
  // The entry's bytes as stored (compressed, and still enciphered when it
  // is), for a caller that deciphers them itself.
  std::string ReadStored(std::int64_t index) const;

 private:
  [[noreturn]] void Fail(std::string_view what) const;
  // Raises EZipError unless the stored bytes of the entries lie apart, each
  // local header and data before the next one begins.
  void CheckEntriesApart() const;
  // The entry's bytes through libzip with the open flags.
  std::uint64_t ReadThrough(std::int64_t index, std::uint32_t flags, std::uint64_t maxBytes,
                            const TSink& sink) const;

  std::string path_;
  zip* archive_ = nullptr;
  std::int64_t count_ = 0;
  std::vector<TDirectoryEntry> directory_;
  // The copy buffer of every read from this archive, made at the first.
  mutable std::unique_ptr<char[]> buffer_;
};

enum class TZipMethod { Deflate, Store };

// An entry whose stored bytes were made by the caller: raw deflate data,
// enciphered with the traditional PKWARE cipher when Enciphered (its 12-byte
// header included in the bytes). The bytes are Stored, or, when StoredFile
// names one, the whole of that file, read when the archive is written (so
// the file stays until the writer is closed or gone, and an entry of any
// size takes no memory).
struct TZipPreparedEntry {
  std::string Stored;
  std::string StoredFile;
  std::uint32_t Crc = 0;   // of the plain data
  std::uint64_t Size = 0;  // of the plain data
  bool Enciphered = false;
};

// What a writer does with an archive that exists at its path: Replace starts
// a new one; Update keeps its entries (an entry added under the name of one
// replaces it) and creates the archive when there is none.
enum class TZipWriteMode { Replace, Update };

// A new archive at a path, created or replaced (or an existing one updated).
// Entries are deflated and named in UTF-8; the archive is written when Close
// succeeds, so a writer that goes without Close leaves no archive behind (an
// existing file at the path is then left as it was). Files added by path are
// read at Close.
class TZipWriter {
 public:
  explicit TZipWriter(const std::string& path, TZipWriteMode mode = TZipWriteMode::Replace);
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // The bytes of the file at sourcePath as the entry name.
  void AddFile(const std::string& name, const std::string& sourcePath,
               TZipMethod method = TZipMethod::Deflate);
  void AddBytes(const std::string& name, std::string bytes,
                TZipMethod method = TZipMethod::Deflate);
  // Stored as given, with the method deflate.
  void AddPrepared(const std::string& name, TZipPreparedEntry entry);
  // A folder entry; name gets a trailing "/" when it has none.
  void AddFolder(std::string name);
  // What ZipFolderEntries lists of folder, in its order: each file under
  // its path relative to folder, each folder without files as a folder
  // entry.
  void AddFolderTree(const std::string& folder);
  std::int64_t Count() const { return count_; }

  // Writes the archive; raises EZipError naming it when that fails. An
  // archive without entries is written as its bare end record.
  void Close();

 private:
  [[noreturn]] void Fail(std::string_view what) const;
  void Add(const std::string& name, zip_source* source, TZipMethod method);

  std::string path_;
  zip* archive_ = nullptr;
  std::int64_t count_ = 0;
  std::uint32_t addFlags_ = 0;  // of every added entry
};

// What an archive of a folder holds, as sorted "/"-separated relative paths:
// its files, and its folders that hold no file, ending with "/" (kept as
// folder entries). A link to a file is read through only while the file
// lies inside the folder: a link that leads outside raises EZipError naming
// it. Links to folders are not entered (a link can make a cycle). Below
// the guarded folder (the cache root) every link raises ELinkRefused
// naming it, as everywhere there. Every archive of a whole folder is made
// from this one listing.
std::vector<std::string> ZipFolderEntries(const std::string& folder);

// Raises EZipError naming the entry and the archive when the name cannot be
// stored as it is or would extract outside the folder it is extracted to:
// a NUL in it (the stored name would end there), a leading "/", a ".."
// level (unzip drops those, so the entry would land elsewhere than named).
void CheckZipEntryName(std::string_view name, std::string_view archive);

}  // namespace orv
