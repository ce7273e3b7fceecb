/*
 * Opens files for scripts and reads, writes, moves, copies and deletes them. Open turns the
 * options into an access mode, decides whether the file is created or kept, sets encoding and
 * position, then writes the data passed with the call; the whole-file members build on it and
 * close the file again. The stream and its position are shared by the calls on one object, so
 * these hold its lock throughout, and a read or write without a position goes on where the last
 * one stopped. After Close, reads and writes raise, while the name, path and size can still be
 * asked for.
 */
#include "client/api/classes/file_js.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "client/api/classes/path_js.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/variant_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

// How a flags text opens the file: the first row whose text occurs in it
// decides; none gives read access.
std::uint16_t AccessOf(std::string_view flags) {
  struct Row {
    std::string_view text;
    std::uint16_t mode;
  };
  // The order matters, because a longer text must come before a shorter one it contains: with "r"
  // ahead of "rw", the flags "rw" would open for reading only. "wx+" needs its own row, as "w+"
  // does not occur in it and "w" alone would give write access without reading.
  static constexpr Row kRows[] = {
      {"r+", fmOpenReadWrite}, {"rw", fmOpenReadWrite}, {"r", fmOpenRead},
      {"w+", fmOpenReadWrite}, {"wx+", fmOpenReadWrite}, {"w", fmOpenWrite},
      {"a+", fmOpenReadWrite}, {"ax+", fmOpenReadWrite}, {"a", fmOpenWrite},
  };
  for (const Row& row : kRows) {
    if (flags.find(row.text) != std::string_view::npos) return row.mode;
  }
  return fmOpenRead;
}

// The share value of the options; only one of them may be given.
void CheckShareOptions(const TFileOptions& options) {
  const int share = (options.shareExclusive ? 0x10 : 0) | (options.shareRead ? 0x20 : 0) |
                    (options.shareWrite ? 0x30 : 0) | (options.shareAll ? 0x40 : 0);
  if (share != 0 && share != 0x10 && share != 0x20 && share != 0x30 && share != 0x40)
    throw EArgumentException("The file share options cannot be combined");
}

// Makes the folder of the path and its missing parents.
void ForceFolderOf(const std::string& path) {
  const std::string folder = TPathJS::Dir(path);
  if (folder.empty())
    throw EFCreateError("Cannot create the folder of \"" + path + "\": the path has no folder");
  std::error_code error;
  MakeFolders(folder, error);
  if (error) throw EFCreateError("Cannot create the folder \"" + folder + "\". " + error.message());
}

// lstat looks at the name itself, so a symbolic link counts as existing even when its target is
// gone. A failure of the call for whatever reason reads as absent.
bool PathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

[[noreturn]] void RaiseFileError(std::string_view what, const std::string& path, int error) {
  throw EStreamError(std::string(what) + " \"" + path + "\". " + std::strerror(error));
}

// The encoding of a byte-order mark at the start of `bytes`, and its length.
struct TLineEncoding {
  std::size_t unit = 1;  // 1: UTF-8; 2: UTF-16
  bool big_endian = false;
  std::size_t mark = 0;  // bytes of the byte-order mark
};
TLineEncoding LineEncodingOf(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return {1, false, 3};
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return {2, false, 2};
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return {2, true, 2};
  return {};
}

}  // namespace

// ---- Options and data ---------------------------------------------------------------

TFileOptions TFileOptions::Defaults() {
  TFileOptions options;
  options.shareRead = true;
  return options;
}

TFileOptions TFileOptions::WriteDefaults() {
  TFileOptions options = Defaults();
  options.flags = "w";
  // With overwrite set, Open creates the file even for an empty text, which does not count as
  // data.
  options.overwrite = true;
  return options;
}

TFileData TFileData::Text(std::string text) {
  TFileData data;
  if (!text.empty()) {
    data.kind_ = Kind::kText;
    data.text_ = std::move(text);
  }
  return data;
}

bool ScriptArrayBytes(const Variant& value, std::vector<std::uint8_t>& bytes) {
  if (!value.IsArray()) return false;
  // An array with a fixed element type is converted as a whole; one of variants goes element by
  // element, keeping the low eight bits of each: 300 gives 44 and -1 gives 255. For a value that
  // is no array, `bytes` stays as it was.
  if (value.ArrayElementType() != varVariant) {
    bytes = TVarUtils::VariantArrayToBytes(value);
    return true;
  }
  bytes.clear();
  for (const Variant& element : TVarUtils::VariantToVariantArray(value))
    bytes.push_back(static_cast<std::uint8_t>(V2Int(element) & 0xFF));
  return true;
}

TFileData TFileData::Bytes(std::vector<std::uint8_t> bytes) {
  TFileData data;
  data.kind_ = Kind::kBytes;
  data.bytes_ = std::move(bytes);
  return data;
}

std::vector<std::uint8_t> TFileData::Encoded(const TTextEncoding& encoding) const {
  switch (kind_) {
    case Kind::kText:
      return encoding.Encode(text_);
    case Kind::kBytes:
      return bytes_;
    case Kind::kNone:
      break;
  }
  return {};
}

// ---- An open file -------------------------------------------------------------------

TFileJS::~TFileJS() = default;

RefPtr<TFileJS> TFileJS::Open(const std::string& path, const TFileData& data,
                              const TFileOptions& options) {
  CheckScriptPath(path);
  const std::string flags = LowerCase(options.flags);
  const std::uint16_t access = AccessOf(flags);
  // This test has to come before the stream is opened, since creating the file would itself make
  // the path exist. The flags are already in lower case, so "WX" is caught as well.
  if (flags.find('x') != std::string::npos && PathExists(path))
    throw EClientError("File %s already exists and cannot be opened with flags %s", {path, flags});
  CheckShareOptions(options);
  const bool append = flags.find('a') != std::string::npos;
  // Overwrite or data asks for creation whatever the flags say; the access mode taken from the
  // flags reaches the stream only when neither is given. A plain read makes no folders.
  const bool create = options.overwrite || data.Present();
  if (access != fmOpenRead || create) ForceFolderOf(path);

  RefPtr<TFileJS> file = New<TFileJS>();
  if (create && append && !options.overwrite && PathExists(path)) {
    // Data to append: the file keeps what it holds.
    file->stream_ = std::make_unique<TFileStream>(path, fmOpenReadWrite);
  } else {
    file->stream_ = std::make_unique<TFileStream>(path, create ? fmCreate : access);
  }
  file->path_ = path;
  // The encoding must be in place before the write at the end of Open, which encodes a text with
  // it. An unknown name leaves the member at its default.
  if (std::optional<TTextEncoding> encoding = TTextEncoding::Find(options.encoding))
    file->encoding_ = *encoding;
  if (append) {
    file->stream_->Seek(0, TSeekOrigin::soEnd);
  } else {
    file->stream_->SetPosition(std::max<std::int64_t>(options.position, 0));
  }
  // Write takes the object's lock itself, so Open must not hold it here; no other thread can have
  // the new object yet.
  if (data.Present()) file->Write(data, options.position, 0);
  return file;
}

// The reference is good only while the caller holds mutex_, because Close destroys the stream
// under the same lock.
TFileStream& TFileJS::Stream() {
  if (!stream_) throw EClientError("The file is closed");
  return *stream_;
}

std::vector<std::uint8_t> TFileJS::ReadLocked(std::int64_t position, std::int64_t length) {
  TFileStream& stream = Stream();
  const std::int64_t size = stream.Size();
  if (position > 0) stream.SetPosition(std::min(position, size));
  // In a file of 100 bytes, position 90 with length 20 gives the last 10, and position 500 gives
  // none. This second limit covers a stream already standing past the end, which would otherwise
  // make count negative.
  const std::int64_t start = std::min(stream.Position(), size);
  std::int64_t count = size - start;
  if (length > 0) count = std::min(count, length);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  if (count > 0) stream.ReadBuffer(bytes.data(), count);
  return bytes;
}

std::vector<std::uint8_t> TFileJS::Read(std::int64_t position, std::int64_t length) {
  const std::lock_guard lock(mutex_);
  return ReadLocked(position, length);
}

std::string TFileJS::ReadText(std::int64_t position, std::int64_t length) {
  const std::lock_guard lock(mutex_);
  // Read cannot be used here: it would lock mutex_ again on the same thread, which std::mutex does
  // not allow.
  const std::vector<std::uint8_t> bytes = ReadLocked(position, length);
  return encoding_.Decode(bytes);
}

std::string TFileJS::ReadLine(std::int64_t position) {
  const std::lock_guard lock(mutex_);
  TFileStream& stream = Stream();
  if (position > 0) stream.SetPosition(std::min(position, stream.Size()));
  const std::int64_t start = stream.Position();
  // Read ahead in blocks until a line break shows or the file ends.
  constexpr std::int64_t kBlock = 4096;
  std::vector<std::uint8_t> bytes;
  bool at_end = false;
  // The buffer is cut back to what arrived, and a negative result counts as nothing. Fewer than
  // 4096 bytes are taken as the end, so later calls read no more. Growing may move the buffer,
  // hence the indexes instead of pointers in the code below.
  auto fill = [&] {  // false when nothing more came
    if (at_end) return false;
    const std::size_t old = bytes.size();
    bytes.resize(old + kBlock);
    const std::int64_t got = std::max<std::int64_t>(stream.Read(bytes.data() + old, kBlock), 0);
    bytes.resize(old + static_cast<std::size_t>(got));
    at_end = got < kBlock;
    return got > 0;
  };
  fill();
  const TLineEncoding encoding = LineEncodingOf(bytes);
  // The caller must make sure that a whole unit lies at `i`, as the loop and the test for LF do.
  // In little-endian order the bytes 0D 00 give '\r'.
  auto unit_at = [&](std::size_t i) -> std::uint32_t {
    if (encoding.unit == 1) return bytes[i];
    return encoding.big_endian ? (std::uint32_t(bytes[i]) << 8) | bytes[i + 1]
                               : (std::uint32_t(bytes[i + 1]) << 8) | bytes[i];
  };
  std::size_t scan = encoding.mark;
  std::size_t line_end = 0;  // where the line's text ends
  std::size_t consumed = 0;  // where the next line begins
  bool found = false;
  while (!found) {
    // With less than one unit left, another block is fetched. At the end of the file, an odd last
    // byte of UTF-16 ends the loop and stays in the last line.
    if (scan + encoding.unit > bytes.size()) {
      if (!fill()) break;
      continue;
    }
    const std::uint32_t unit = unit_at(scan);
    // For "ab", CR, LF, "cd" the CR at index 2 gives line_end 2 and consumed 3; the LF at index 3
    // then moves consumed to 4. The call returns "ab" and leaves the stream at "cd".
    if (unit == '\r' || unit == '\n') {
      found = true;
      line_end = scan;
      consumed = scan + encoding.unit;
      // A LF right after a CR belongs to the same break.
      if (unit == '\r' && consumed + encoding.unit > bytes.size()) fill();
      // When the CR was the last unit fetched, the fill above has brought in what follows. Without
      // it, a LF at the start of the next block would be taken for an empty line by the next call.
      if (unit == '\r' && consumed + encoding.unit <= bytes.size() && unit_at(consumed) == '\n')
        consumed += encoding.unit;
    }
    scan += encoding.unit;
  }
  // A last line without a break runs to the end of the file. A call made at the end returns an
  // empty text, just as an empty line does.
  if (!found) line_end = consumed = bytes.size();
  const std::size_t begin = std::min(encoding.mark, line_end);
  const std::span<const std::uint8_t> text(bytes.data() + begin, line_end - begin);
  // Reading ahead has moved the stream past the line, so it is set back to the first byte after
  // the break, counted from where this call started.
  stream.SetPosition(start + static_cast<std::int64_t>(consumed));
  if (encoding.unit == 1) return std::string(text.begin(), text.end());
  static const TTextEncoding kUtf16LE = *TTextEncoding::Find("UTF-16LE");
  static const TTextEncoding kUtf16BE = *TTextEncoding::Find("UTF-16BE");
  return (encoding.big_endian ? kUtf16BE : kUtf16LE).Decode(text);
}

void TFileJS::Write(const TFileData& data, std::int64_t position, std::int64_t length) {
  const std::lock_guard lock(mutex_);
  TFileStream& stream = Stream();
  const std::vector<std::uint8_t> bytes = data.Encoded(encoding_);
  if (position > 0) stream.SetPosition(position);
  std::int64_t count = static_cast<std::int64_t>(bytes.size());
  // The length counts bytes after encoding, not characters: "é" takes two in UTF-8.
  if (length > 0) count = std::min(count, length);
  if (count > 0) stream.WriteBuffer(bytes.data(), count);
}

void TFileJS::WriteLine(std::string_view text, std::int64_t position) {
  const std::lock_guard lock(mutex_);
  TFileStream& stream = Stream();
  if (position > 0) stream.SetPosition(position);
  std::string line(text);
  line += "\r\n";
  stream.WriteBuffer(line.data(), static_cast<std::int64_t>(line.size()));
}

std::string TFileJS::Name() {
  const std::lock_guard lock(mutex_);
  return stream_ ? TPathJS::FileName(path_, false) : std::string();
}

std::string TFileJS::Path() {
  const std::lock_guard lock(mutex_);
  return stream_ ? path_ : std::string();
}

std::int64_t TFileJS::Size() {
  const std::lock_guard lock(mutex_);
  return stream_ ? stream_->Size() : -1;
}

void TFileJS::Close() {
  const std::lock_guard lock(mutex_);
  stream_.reset();
}

// ---- Files by name ------------------------------------------------------------------

void TFileJS::Rename(const std::string& from, const std::string& to) {
  CheckScriptPath(to);
  Move(from, TPathHelper::SmartCombine(TPathJS::Dir(from), to));
}

void TFileJS::Move(const std::string& from, const std::string& to) {
  CheckScriptPath(from);
  CheckScriptPath(to);
  // With RENAME_NOREPLACE the test for an existing target and the move are one step, so a target
  // that appears in the meantime is not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system that cannot refuse to replace: look first.
    if (PathExists(to)) RaiseFileError("Cannot move \"" + from + "\" to", to, EEXIST);
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    error = errno;
  }
  if (error != EXDEV) RaiseFileError("Cannot move \"" + from + "\" to", to, error);
  // Another file system: a copy, then the source goes.
  Copy(from, to);
  // The source goes last: a failed copy raises before this and leaves it in place. If the deletion
  // itself fails, both files exist and the error names the source.
  if (::unlink(from.c_str()) != 0) RaiseFileError("Cannot delete file", from, errno);
}

void TFileJS::Copy(const std::string& from, const std::string& to) {
  CheckScriptPath(from);
  CheckScriptPath(to);
  std::error_code error;
  CopyFilePath(from, to, false, error);
  if (error)
    throw EStreamError("Cannot copy \"" + from + "\" to \"" + to + "\". " + error.message());
}

void TFileJS::Delete(const std::string& path) {
  CheckScriptPath(path);
  // unlink does not remove folders, and for a symbolic link it removes the link, not the file it
  // points to.
  if (::unlink(path.c_str()) != 0) RaiseFileError("Cannot delete file", path, errno);
}

bool TFileJS::Exists(const std::string& path) { return TPathJS::Exists(path); }

std::int64_t TFileJS::FileSize(const std::string& path) { return GetFileSize(path); }

std::vector<std::uint8_t> TFileJS::ReadAll(const std::string& path, const TFileOptions& options) {
  RefPtr<TFileJS> file = Open(path, {}, options);
  // The zeros mean no position and no limit, so the read starts where Open left the stream: at
  // byte 10 for options.position 10, or at the end with an "a" flag.
  std::vector<std::uint8_t> bytes = file->Read(0, 0);
  file->Close();
  return bytes;
}

std::string TFileJS::ReadAllText(const std::string& path, const TFileOptions& options) {
  RefPtr<TFileJS> file = Open(path, {}, options);
  std::string text = file->ReadText(0, 0);
  file->Close();
  return text;
}

void TFileJS::WriteAll(const std::string& path, const TFileData& data,
                       const TFileOptions& options) {
  Open(path, data, options)->Close();
}

}  // namespace orv
