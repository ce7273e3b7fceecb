/*
 * Reads and writes zip archives through libzip, raising EZipError with libzip's own text when a
 * step fails. A reader opens the archive, parses the central directory a second time for the
 * flags, times and offsets it keeps per index, and refuses the archive unless the entries lie
 * apart; after that, entries are read by index, either inflated through a sink or as their stored
 * bytes. A writer checks each name, wraps the data in a libzip source and queues it, and the
 * archive is written by Close. A writer destroyed without Close drops what was queued. Files given
 * by path must therefore stay in place until Close has returned.
 */
#include "rtl/zip_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "rtl/beneath_folder.h"

namespace orv {
namespace {

// One such buffer is allocated by the first inflating read of a TZipFile and kept for its later
// reads.
constexpr std::size_t kCopyBuffer = 0x100000;

struct TZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// When zip_open fails there is no archive to ask for the error, so the text is built from the bare
// code. It is copied into the message before zip_error_fini, because the string belongs to the
// error object.
[[noreturn]] void RaiseOpenError(const char* verb, const std::string& path, int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string message = std::string("Cannot ") + verb + " the zip archive \"" + path + "\": ";
  message += zip_error_strerror(&error);
  zip_error_fini(&error);
  throw EZipError(message);
}

// Little-endian, from the highest byte down: the bytes 50 4B 05 06 give 0x06054b50. Going byte by
// byte needs no alignment and does not depend on the host's byte order. At most four bytes fit the
// result.
std::uint32_t Le(const unsigned char* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// The upper half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
std::uint64_t Le64(const unsigned char* p) {
  return Le(p, 4) | (static_cast<std::uint64_t>(Le(p + 4, 4)) << 32);
}

// The general purpose flags and DOS times of the central directory, in its
// order (which is libzip's index order); empty when the directory cannot be
// found, which leaves every entry plain.
std::vector<TZipFile::TDirectoryEntry> ReadDirectoryFlags(const std::string& path) {
  std::vector<TZipFile::TDirectoryEntry> result;
  std::ifstream in(path, std::ios::binary);
  if (!in) return result;
  in.seekg(0, std::ios::end);
  const std::int64_t size = in.tellg();
  // The end record is 22 bytes and may be followed by a comment of up to 0xFFFF; the 20 more make
  // room for the zip64 locator that stands just before it. A smaller file is read whole.
  const std::int64_t tail = std::min<std::int64_t>(size, 0xFFFF + 22 + 20);
  std::vector<unsigned char> end(static_cast<std::size_t>(tail));
  in.seekg(size - tail);
  if (!in.read(reinterpret_cast<char*>(end.data()), tail)) return result;
  std::int64_t eocd = -1;
  // Searches backwards from the last place where a full record still fits. With fewer than 22
  // bytes the loop does not run and eocd stays -1.
  for (std::int64_t i = tail - 22; i >= 0; --i)
    if (Le(&end[static_cast<std::size_t>(i)], 4) == 0x06054b50) {
      eocd = i;
      break;
    }
  if (eocd < 0) return result;
  const unsigned char* record = &end[static_cast<std::size_t>(eocd)];
  std::uint64_t entries = Le(record + 10, 2);
  std::uint64_t offset = Le(record + 16, 4);
  std::uint64_t length = Le(record + 12, 4);
  // Fields that are all ones mean that the real values are in the zip64 end record. Its locator
  // takes the 20 bytes before the end record and holds the 64-bit position at its byte 8; eocd >=
  // 20 keeps that look back inside the buffer.
  if ((offset == 0xFFFFFFFF || entries == 0xFFFF) && eocd >= 20 &&
      Le(record - 20, 4) == 0x07064b50) {
    unsigned char zip64[56];
    in.seekg(static_cast<std::streamoff>(Le64(record - 20 + 8)));
    if (!in.read(reinterpret_cast<char*>(zip64), sizeof zip64) || Le(zip64, 4) != 0x06064b50)
      return result;
    entries = Le64(zip64 + 32);
    length = Le64(zip64 + 40);
    offset = Le64(zip64 + 48);
  }
  // Tested before the allocation, so a wrong length cannot ask for more memory than the file has
  // bytes.
  if (length > static_cast<std::uint64_t>(size)) return result;
  std::vector<unsigned char> directory(static_cast<std::size_t>(length));
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(reinterpret_cast<char*>(directory.data()), static_cast<std::streamsize>(length)))
    return result;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    // 46 bytes is the fixed part of a directory header. One bad header drops the whole list
    // instead of returning a part of it, because callers match the records to libzip's entries by
    // index.
    if (at + 46 > directory.size() || Le(&directory[at], 4) != 0x02014b50) return {};
    const unsigned char* header = &directory[at];
    TZipFile::TDirectoryEntry entry;
    entry.Flags = static_cast<std::uint16_t>(Le(header + 8, 2));
    entry.DosTime = static_cast<std::uint16_t>(Le(header + 12, 2));
    entry.LocalOffset = Le(header + 42, 4);
    const std::size_t nameLength = Le(header + 28, 2), extraLength = Le(header + 30, 2);
    if (at + 46 + nameLength + extraLength > directory.size()) return {};
    // The zip64 extra field holds the 64-bit values of the fields that are
    // all ones, in the order sizes, then offset. A record with two of them
    // is refused: readers differ in which one they take.
    const unsigned char* extra = header + 46 + nameLength;
    int zip64Fields = 0;
    for (std::size_t e = 0; e + 4 <= extraLength;) {
      const std::size_t fieldSize = Le(extra + e + 2, 2);
      if (Le(extra + e, 2) == 1) {
        if (++zip64Fields > 1) return {};
        std::size_t field = e + 4;
        // Each size takes 8 bytes in the extra field only if its 32-bit field is all ones. With
        // both sizes so marked the offset starts 16 bytes into the field's data, with neither it
        // is the first value.
        if (Le(header + 24, 4) == 0xFFFFFFFF) field += 8;
        if (Le(header + 20, 4) == 0xFFFFFFFF) field += 8;
        if (entry.LocalOffset == 0xFFFFFFFF && field + 8 <= e + 4 + fieldSize &&
            e + 4 + fieldSize <= extraLength)
          entry.LocalOffset = Le64(extra + field);
      }
      e += 4 + fieldSize;
    }
    result.push_back(entry);
    // The entry's comment follows the extra field. Its length is not tested here: if it leads past
    // the end, the bounds test of the next round fails.
    at += 46 + nameLength + extraLength + Le(header + 32, 2);
  }
  return result;
}

}  // namespace

TZipFile::TZipFile(const std::string& path) : path_(path) {
  int code = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive_ == nullptr) RaiseOpenError("open", path, code);
  count_ = zip_get_num_entries(archive_, 0);
  directory_ = ReadDirectoryFlags(path);
  // The records are of use only if they pair one to one with libzip's indexes. On a different
  // count they are dropped, and CheckEntriesApart then refuses any archive that has entries.
  if (static_cast<std::int64_t>(directory_.size()) != count_) directory_.clear();
  // The destructor does not run for an object whose constructor throws, so the archive has to be
  // released here.
  try {
    CheckEntriesApart();
  } catch (...) {
    zip_discard(archive_);
    archive_ = nullptr;
    throw;
  }
}

// Works out which bytes of the file each entry occupies, sorts these spans by start and compares
// neighbours. An archive without entries passes at once.
void TZipFile::CheckEntriesApart() const {
  if (count_ == 0) return;
  const std::string refused = "The zip archive \"" + path_ + "\" ";
  if (directory_.empty())
    throw EZipError(refused + "has a central directory that cannot be checked; it is not read");
  std::ifstream in(path_, std::ios::binary);
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  // Each entry spans its local header, its name, its extra field and its
  // stored bytes.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  spans.reserve(directory_.size());
  for (std::int64_t i = 0; i < count_; ++i) {
    const std::uint64_t offset = directory_[static_cast<std::size_t>(i)].LocalOffset;
    unsigned char local[30];
    in.seekg(static_cast<std::streamoff>(offset));
    // The offset is compared with the file size as well, since seeking past the end does not fail
    // by itself.
    if (offset >= size || !in.read(reinterpret_cast<char*>(local), sizeof local) ||
        Le(local, 4) != 0x04034b50)
      throw EZipError(refused + "has no local header for entry " + std::to_string(i) +
                      "; it is not read");
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_COMP_SIZE))
      Fail("Cannot read entry " + std::to_string(i));
    // The lengths of the name and the extra field come from the local header, as its extra field
    // may differ from the directory's. An entry at 0 with a 5-byte name, no extra field and 100
    // stored bytes has end 35 and the span 0 to 135.
    const std::uint64_t end = offset + sizeof local + Le(local + 26, 2) + Le(local + 28, 2);
    // The stored size is held against the file size first, so that the sum after it cannot wrap
    // round.
    if (stat.comp_size > size || end + stat.comp_size > size)
      throw EZipError(refused + "declares entry " + std::to_string(i) +
                      " larger than the archive; it is not read");
    spans.emplace_back(offset, end + stat.comp_size);
  }
  std::sort(spans.begin(), spans.end());
  // Once sorted by start, neighbours are enough: if two spans overlap, the earlier one also
  // overlaps its direct successor. Spans that merely touch are accepted, and so are gaps between
  // them.
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second)
      throw EZipError(refused + "has entries whose data overlap; it is not read");
}

TZipFile::~TZipFile() {
  if (archive_) zip_discard(archive_);
}

// Always throws. The text is the archive's last libzip error, so call it before another libzip
// call on the archive can replace that error.
void TZipFile::Fail(std::string_view what) const {
  std::string message(what);
  message.append(" in the zip archive \"").append(path_).append("\": ");
  message += zip_strerror(archive_);
  throw EZipError(message);
}

// A field is filled only if libzip marks its value as valid; otherwise it keeps the default of
// TEntry. Names that are not marked as UTF-8 are converted by libzip's guess at their encoding.
TZipFile::TEntry TZipFile::Entry(std::int64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (index < 0 || index >= count_ ||
      zip_stat_index(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS, &stat) != 0)
    Fail("Cannot read entry " + std::to_string(index));
  TEntry entry;
  if (stat.valid & ZIP_STAT_NAME) entry.Name = stat.name;
  if (stat.valid & ZIP_STAT_SIZE) entry.Size = stat.size;
  // The trailing slash of the name is what makes an entry a folder; its attributes are not
  // consulted.
  entry.IsDirectory = !entry.Name.empty() && entry.Name.back() == '/';
  if (stat.valid & ZIP_STAT_COMP_METHOD) entry.Method = stat.comp_method;
  if (stat.valid & ZIP_STAT_COMP_SIZE) entry.CompressedSize = stat.comp_size;
  if (stat.valid & ZIP_STAT_CRC) entry.Crc = stat.crc;
  zip_uint8_t host = 0;
  zip_uint32_t attributes = 0;
  entry.MadeOnUnix = zip_file_get_external_attributes(archive_, static_cast<zip_uint64_t>(index),
                                                      0, &host, &attributes) == 0 &&
                     host == ZIP_OPSYS_UNIX;
  if (!directory_.empty()) {
    entry.Flags = directory_[static_cast<std::size_t>(index)].Flags;
    entry.DosTime = directory_[static_cast<std::size_t>(index)].DosTime;
  } else if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
             stat.encryption_method != ZIP_EM_NONE) {
    entry.Flags = 1;
  }
  return entry;
}

// Gives the bytes as they lie in the archive, neither inflated nor deciphered.
std::string TZipFile::ReadStored(std::int64_t index) const {
  if (index < 0 || index >= count_) Fail("Cannot read entry " + std::to_string(index));
  if (!directory_.empty()) {
    // Straight from the archive: libzip checks the CRC of a stored entry's
    // bytes even when they are read enciphered.
    const TEntry entry = Entry(index);
    std::ifstream in(path_, std::ios::binary);
    unsigned char local[30];
    in.seekg(static_cast<std::streamoff>(directory_[static_cast<std::size_t>(index)].LocalOffset));
    if (!in.read(reinterpret_cast<char*>(local), sizeof local) || Le(local, 4) != 0x04034b50)
      Fail("Cannot find the data of entry " + std::to_string(index));
    // The stream stands right after the 30-byte fixed header, so skipping the local name and extra
    // field leads to the first stored byte.
    in.seekg(Le(local + 26, 2) + Le(local + 28, 2), std::ios::cur);
    // The constructor has already held this size against the archive's, which bounds the
    // allocation.
    std::string bytes(static_cast<std::size_t>(entry.CompressedSize), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
      Fail("Cannot read the data of entry " + std::to_string(index));
    return bytes;
  }
  std::string bytes;
  ReadThrough(index, ZIP_FL_ENCRYPTED, UINT64_MAX,
              [&](const char* data, std::size_t size) { bytes.append(data, size); });
  return bytes;
}

// With flags 0 libzip hands out the inflated data. The sink gets it piece by piece, so it may
// already have received a part of the entry when a later piece raises.
std::uint64_t TZipFile::ReadEntry(std::int64_t index, std::uint64_t maxBytes,
                                  const TSink& sink) const {
  return ReadThrough(index, 0, maxBytes, sink);
}

std::uint64_t TZipFile::ReadThrough(std::int64_t index, std::uint32_t flags,
                                    std::uint64_t maxBytes, const TSink& sink) const {
  if (index < 0 || index >= count_) Fail("Cannot read entry " + std::to_string(index));
  std::unique_ptr<zip_file_t, TZipFileCloser> file(
      zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), flags));
  if (!file) Fail("Cannot open entry " + std::to_string(index));
  // The buffer belongs to the object and is shared by its reads. A sink must be done with the
  // bytes when it returns, and must not start another read on the same TZipFile.
  if (!buffer_) buffer_.reset(new char[kCopyBuffer]);
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t count = zip_fread(file.get(), buffer_.get(), kCopyBuffer);
    // This error is kept by the opened entry and not by the archive, so Fail would print the wrong
    // text.
    if (count < 0) {
      std::string message = "Cannot inflate entry " + std::to_string(index) +
                            " in the zip archive \"" + path_ + "\": ";
      message += zip_file_strerror(file.get());
      throw EZipError(message);
    }
    if (count == 0) break;
    total += static_cast<std::uint64_t>(count);
    // Tested before the piece is passed on, so the sink never gets more than maxBytes. With a
    // limit of 1,500,000 and full pieces, the first 1,048,576 bytes are delivered and the second
    // piece raises. The total starts at zero for each call.
    if (total > maxBytes)
      throw EZipError("The zip archive \"" + path_ + "\" inflates to more than " +
                      std::to_string(maxBytes) + " bytes");
    sink(buffer_.get(), static_cast<std::size_t>(count));
  }
  return total;
}

// ---------------------------------------------------------------------------
// TZipWriter

namespace {

namespace fs = std::filesystem;

// Raises EZipError when the link at path leads to a file outside the folder
// whose real path is within.
void CheckLinkWithin(const fs::path& within, const fs::path& link, const fs::path& root) {
  std::error_code error;
  const fs::path target = fs::canonical(link, error);
  // Both paths are real paths, compared level by level. Within /a/b, the target /a/b/c/d becomes
  // c/d and passes, while /a/bc becomes ../bc and is refused. A link that cannot be resolved is
  // refused too.
  const fs::path relative = error ? fs::path() : target.lexically_relative(within);
  if (!error && !relative.empty() && *relative.begin() != "..") return;
  throw EZipError("Cannot zip the folder \"" + root.string() + "\": the link \"" + link.string() +
                  "\" leads to \"" + (error ? link.string() : target.string()) +
                  "\", outside it (a link is followed only to a file inside the folder)");
}

// Lists folder into entries (see ZipFolderEntries). The listing and every
// status below the guarded folder go through no link: one found there is
// refused naming it, whatever it leads to.
void CollectEntries(const fs::path& within, const fs::path& root, const fs::path& folder,
                    const std::string& prefix, std::vector<std::string>& entries) {
  std::error_code error;
  std::vector<TFolderEntry> items = ListFolder(folder, error);
  if (error)
    throw EZipError("Cannot list the folder \"" + folder.string() + "\": " + error.message());
  // The order in which a file system lists a folder is not fixed; sorting makes the entry order
  // depend on the names alone.
  std::sort(items.begin(), items.end(),
            [](const TFolderEntry& a, const TFolderEntry& b) { return a.Name < b.Name; });
  for (const TFolderEntry& item : items) {
    const std::string name = prefix + item.Name;
    const fs::path path = folder / item.Name;
    if (item.Type == fs::file_type::directory) {
      // A nested empty folder adds its own entry, so its parent no longer counts as empty: if a
      // holds just the empty folder b, the result is "a/b/" without "a/".
      const std::size_t before = entries.size();
      CollectEntries(within, root, path, name + "/", entries);
      // A folder without files is kept as a folder entry.
      if (entries.size() == before) entries.push_back(name + "/");
    } else if (item.Type == fs::file_type::symlink) {
      std::error_code ignored;
      // A link whose status is not that of a regular file, such as one to a folder, is left out,
      // and the error code is not looked at.
      if (fs::is_regular_file(FollowedStatus(path, ignored))) {
        CheckLinkWithin(within, path, root);
        entries.push_back(name);
      }
    } else if (item.Type == fs::file_type::regular) {
      // Other types, such as sockets and pipes, are passed over.
      entries.push_back(name);
    }
  }
}

}  // namespace

std::vector<std::string> ZipFolderEntries(const std::string& folder) {
  std::error_code error;
  // Resolved once for the whole walk, because the link check compares real paths. The folder as
  // the caller wrote it is still the one that is listed and named in messages.
  const fs::path within = fs::canonical(folder, error);
  if (error)
    throw EZipError("Cannot list the folder \"" + folder + "\": " + error.message());
  std::vector<std::string> entries;
  CollectEntries(within, folder, folder, "", entries);
  return entries;
}

void CheckZipEntryName(std::string_view name, std::string_view archive) {
  const char* why = nullptr;
  // Names reach libzip as C strings, which would end at the NUL and store a shorter name.
  if (name.find('\0') != std::string_view::npos) {
    why = "a name cannot hold a NUL character";
  } else if (name.starts_with('/')) {
    why = "a name that begins with \"/\" would be extracted outside the target folder";
  } else {
    // Compares whole levels, so "a..b" passes while "../x" and "a/.." do not. For "a/.." the
    // rounds see "a" at 0 and ".." at 2. The last level has no slash after it; its end is the
    // size, and start then moves past the size and ends the loop.
    for (std::size_t start = 0; start <= name.size() && why == nullptr;) {
      std::size_t end = name.find('/', start);
      if (end == std::string_view::npos) end = name.size();
      if (name.substr(start, end - start) == "..")
        why = "a \"..\" level would be extracted outside the target folder";
      start = end + 1;
    }
  }
  if (why == nullptr) return;
  std::string shown;
  // A NUL is spelled out as two visible characters, since a raw one would cut the message short
  // for readers of what().
  for (char c : name) {
    if (c == '\0')
      shown += "\\0";
    else
      shown += c;
  }
  throw EZipError("Cannot add the entry \"" + shown + "\" to the zip archive \"" +
                  std::string(archive) + "\": " + why);
}

TZipWriter::TZipWriter(const std::string& path, TZipWriteMode mode)
    : path_(path), addFlags_(ZIP_FL_ENC_UTF_8) {
  int code = 0;
  const bool update = mode == TZipWriteMode::Update;
  // Update opens the archive with its entries, or starts a new one if there is none; the other
  // mode begins empty whatever the file held.
  archive_ = zip_open(path.c_str(), update ? ZIP_CREATE : ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive_ == nullptr) RaiseOpenError(update ? "open" : "create", path, code);
  if (update) {
    const zip_int64_t kept = zip_get_num_entries(archive_, 0);
    count_ = kept > 0 ? kept : 0;
    // In update mode an added file replaces an entry of the same name, where otherwise libzip
    // reports an error. The replacement still raises count_, which Close tests only for zero.
    addFlags_ |= ZIP_FL_OVERWRITE;
  }
}

// Reached with an open archive only if Close was not called; the queued entries are then dropped
// and nothing is written.
TZipWriter::~TZipWriter() {
  if (archive_) zip_discard(archive_);
}

void TZipWriter::Fail(std::string_view what) const {
  std::string message(what);
  message.append(" in the zip archive \"").append(path_).append("\": ");
  message += zip_strerror(archive_);
  throw EZipError(message);
}

// Takes over the source. Callers may pass the result of a zip_source call unchecked, as a null
// raises here.
void TZipWriter::Add(const std::string& name, zip_source_t* source, TZipMethod method) {
  if (source == nullptr) Fail("Cannot read the data of \"" + name + "\"");
  const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, addFlags_);
  if (index < 0) {
    // libzip owns the source only after a successful add; until then it must be freed here.
    zip_source_free(source);
    Fail("Cannot add \"" + name + "\"");
  }
  const zip_int32_t compression = method == TZipMethod::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), compression, 0) != 0)
    Fail("Cannot set the compression of \"" + name + "\"");
  ++count_;
}

void TZipWriter::AddFile(const std::string& name, const std::string& sourcePath,
                         TZipMethod method) {
  CheckZipEntryName(name, path_);
  // Below the cache root a link on the way or in the file's place is
  // refused here, before libzip opens the path.
  std::error_code error;
  if (!fs::is_regular_file(FollowedStatus(sourcePath, error)))
    throw EZipError("Cannot add \"" + sourcePath + "\" to the zip archive \"" + path_ +
                    "\": it is not a file");
  // The range 0, -1 stands for the whole file. libzip reads it during Close, so the file must
  // still be there then.
  Add(name, zip_source_file(archive_, sourcePath.c_str(), 0, -1), method);
}

void TZipWriter::AddBytes(const std::string& name, std::string bytes, TZipMethod method) {
  CheckZipEntryName(name, path_);
  // An empty entry has no buffer: libzip keeps none of length 0, and would
  // never free it.
  if (bytes.empty()) {
    Add(name, zip_source_buffer(archive_, nullptr, 0, 0), method);
    return;
  }
  // libzip frees the copy when it is done with the entry.
  void* copy = std::malloc(bytes.size());
  if (copy == nullptr) throw EZipError("Out of memory for the zip entry \"" + name + "\"");
  std::memcpy(copy, bytes.data(), bytes.size());
  zip_source_t* source = zip_source_buffer(archive_, copy, bytes.size(), 1);
  // Without a source libzip has not taken the copy, so it is freed here; Add then raises for the
  // null source.
  if (source == nullptr) std::free(copy);
  Add(name, source, method);
}

namespace {

// A source that hands libzip an entry's bytes as already compressed (and
// enciphered), with the sizes and CRC of its plain data, so that libzip
// writes them as they are. Bytes kept in a file are read from it only while
// libzip has the source open, so that many entries hold no descriptors.
struct TPreparedState {
  TZipPreparedEntry entry;
  // The number of bytes handed to libzip, from memory or from the file. The position below never
  // exceeds it, which keeps the unsigned subtraction in Read from wrapping.
  std::uint64_t storedSize = 0;
  std::uint64_t at = 0;
  int fd = -1;
  zip_error_t error;

  // Harmless when repeated: open, close and free all call it, and the -1 prevents a second close
  // of the same descriptor.
  void CloseFile() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Returns the -1 that libzip expects from a failed command; libzip then fetches the recorded
  // details with ZIP_SOURCE_ERROR.
  zip_int64_t Failed(int code, int systemError) {
    zip_error_set(&error, code, systemError);
    return -1;
  }
  zip_int64_t Open() {
    // Each opening starts at the first byte again, so libzip may read the source more than once.
    at = 0;
    if (entry.StoredFile.empty()) return 0;
    CloseFile();
    // O_NOFOLLOW makes the open fail if the file itself has become a link, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    fd = ::open(entry.StoredFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? Failed(ZIP_ER_OPEN, errno) : 0;
  }
  zip_int64_t Read(void* data, zip_uint64_t length) {
    // Limits the request to what is left: with 10 bytes stored and 8 delivered, a request for 4
    // gives 2, and the next gives 0, which tells libzip that the data has ended. Bytes added to
    // the file later are not read.
    const auto count = static_cast<std::size_t>(std::min<zip_uint64_t>(length, storedSize - at));
    if (entry.StoredFile.empty()) {
      std::memcpy(data, entry.Stored.data() + at, count);
      at += count;
      return static_cast<zip_int64_t>(count);
    }
    std::size_t done = 0;
    // A read may return fewer bytes than asked for or be interrupted by a signal, so it is
    // repeated until count is reached.
    while (done < count) {
      const ssize_t read = ::read(fd, static_cast<char*>(data) + done, count - done);
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) return Failed(ZIP_ER_READ, errno);
      if (read == 0) return Failed(ZIP_ER_INCONS, 0);  // shorter than when it was added
      done += static_cast<std::size_t>(read);
    }
    at += done;
    return static_cast<zip_int64_t>(done);
  }
};

// The callback through which libzip drives the source; state is the TPreparedState that
// AddPrepared allocated.
zip_int64_t PreparedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* prepared = static_cast<TPreparedState*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      return prepared->Open();
    case ZIP_SOURCE_READ:
      return prepared->Read(data, length);
    case ZIP_SOURCE_CLOSE:
      prepared->CloseFile();
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = prepared->entry.Size;
      stat->comp_size = prepared->storedSize;
      stat->crc = prepared->entry.Crc;
      stat->comp_method = ZIP_CM_DEFLATE;
      stat->encryption_method = prepared->entry.Enciphered ? ZIP_EM_TRAD_PKWARE : ZIP_EM_NONE;
      stat->mtime = std::time(nullptr);
      // libzip uses only the fields marked here. The time is that of the call, as the prepared
      // entry's own time is not passed on.
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                    ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&prepared->error, data, length);
    // The last command a source receives. From the moment the source exists, this is the one place
    // that deletes the state.
    case ZIP_SOURCE_FREE:
      prepared->CloseFile();
      zip_error_fini(&prepared->error);
      delete prepared;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The list of commands ends with -1. Seeking is not among them, so libzip reads the bytes
      // from front to back.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            -1);
    default:
      return -1;
  }
}

}  // namespace

void TZipWriter::AddPrepared(const std::string& name, TZipPreparedEntry entry) {
  CheckZipEntryName(name, path_);
  // Copied out because entry is moved into the state before the flag is needed.
  const bool enciphered = entry.Enciphered;
  std::uint64_t storedSize = entry.Stored.size();
  if (!entry.StoredFile.empty()) {
    std::error_code error;
    // A stored file takes precedence over bytes in memory. Its size is fixed now but its contents
    // are read during Close, so it must not change in between.
    storedSize = fs::file_size(entry.StoredFile, error);
    if (error)
      throw EZipError("Cannot add \"" + name + "\" to the zip archive \"" + path_ + "\": " +
                      error.message());
  }
  auto* state = new TPreparedState{std::move(entry), storedSize, 0, -1, {}};
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function(archive_, PreparedSource, state);
  // No source exists to receive ZIP_SOURCE_FREE, so the state is released by hand.
  if (source == nullptr) {
    zip_error_fini(&state->error);
    delete state;
    Fail("Cannot read the data of \"" + name + "\"");
  }
  const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, addFlags_);
  if (index < 0) {
    // Freeing the source sends ZIP_SOURCE_FREE, which deletes the state; deleting it here as well
    // would free it twice.
    zip_source_free(source);
    Fail("Cannot add \"" + name + "\"");
  }
  // Marked enciphered without a password: libzip keeps the bytes as they are.
  if (enciphered && zip_file_set_encryption(archive_, static_cast<zip_uint64_t>(index),
                                            ZIP_EM_TRAD_PKWARE, nullptr) != 0)
    Fail("Cannot mark \"" + name + "\" enciphered");
  ++count_;
}

void TZipWriter::AddFolder(std::string name) {
  CheckZipEntryName(name, path_);
  if (name.empty() || name.back() != '/') name += '/';
  if (zip_dir_add(archive_, name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
    Fail("Cannot add the folder \"" + name + "\"");
  ++count_;
}

void TZipWriter::AddFolderTree(const std::string& folder) {
  // Names ending in a slash are the folders without files; other folders exist through the names
  // of their files.
  for (const std::string& name : ZipFolderEntries(folder)) {
    if (name.back() == '/')
      AddFolder(name);
    else
      AddFile(name, (fs::path(folder) / name).string());
  }
}

// Can be called once, and entries must be added before it: archive_ is null afterwards, on failure
// too, which also leaves the destructor nothing to do.
void TZipWriter::Close() {
  if (archive_ == nullptr) throw EZipError("The zip archive \"" + path_ + "\" is closed");
  if (count_ == 0) {
    // libzip writes no file for an archive without entries.
    zip_discard(archive_);
    archive_ = nullptr;
    // An end record alone is a valid empty archive. After the four signature bytes the other 18
    // are zero: no entries, no directory and no comment.
    static constexpr char kEndRecord[22] = {'P', 'K', 5, 6};
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(kEndRecord, sizeof kEndRecord);
    // Closed before the test, so that an error in flushing the last bytes is noticed as well.
    out.close();
    if (!out) throw EZipError("Cannot write the zip archive \"" + path_ + "\"");
    return;
  }
  // Here libzip reads the queued sources, compresses them and writes the file. If that fails the
  // archive stays allocated and holds the error, so the text is copied before the archive is
  // discarded.
  if (zip_close(archive_) != 0) {
    std::string message = "Cannot write the zip archive \"" + path_ + "\": ";
    message += zip_strerror(archive_);
    zip_discard(archive_);
    archive_ = nullptr;
    throw EZipError(message);
  }
  archive_ = nullptr;
}

}  // namespace orv
