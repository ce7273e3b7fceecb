/*
 * Moves bytes between callers and memory or files behind one read, write and seek protocol. The
 * base class builds its whole-count transfers, copying and read-to-end on the virtual Read, Write
 * and Seek, so a new kind of stream gets them by supplying those. Memory streams copy to and from
 * a vector, while file streams turn transfers into system calls at an offset they keep themselves.
 * The buffered file stream puts one window of the file in front of those calls, so small writes
 * reach the file only when that window is flushed. Failed transfers raise, except in the buffered
 * stream's destructor, which can only report them.
 */
#include "rtl/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "rtl/beneath_folder.h"
#include "rtl/debug_output.h"

namespace orv {

namespace {

constexpr const char* kReadError = "Stream read error";
constexpr const char* kWriteError = "Stream write error";

[[noreturn]] void RaiseInvalidPosition() { throw EStreamError("Invalid stream position"); }

// Shared by the Seek methods, so that they agree on the limits: from current 10 an offset of -4
// gives 6, while -11 would give -1 and raises. There is no upper check against end, because a
// position past it is allowed. A sum that overflows 64 bits raises too instead of wrapping round.
std::int64_t NewPosition(std::int64_t current, std::int64_t end, std::int64_t offset,
                         TSeekOrigin origin) {
  std::int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      base = 0;
      break;
    case TSeekOrigin::soCurrent:
      base = current;
      break;
    case TSeekOrigin::soEnd:
      base = end;
      break;
  }
  std::int64_t result = 0;
  if (__builtin_add_overflow(base, offset, &result) || result < 0) RaiseInvalidPosition();
  return result;
}

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace

// ---------------------------------------------------------------------------
// TStream

TStream::~TStream() = default;

// Finds the size by seeking to the end and back, for streams that have no cheaper way. The
// position is put back before returning, but a Seek that raises on the way may leave it moved.
std::int64_t TStream::Size() {
  const std::int64_t position = Position();
  const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

// Read may deliver less than asked, so this loops until count is used up. A read of 0 bytes means
// the end came first and raises; by then the earlier pieces are in the buffer and the position has
// moved past them. A count of 0 does nothing.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count < 0) throw EReadError(kReadError);
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const std::int64_t n = Read(p, count);
    if (n <= 0) throw EReadError(kReadError);
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count < 0) throw EWriteError(kWriteError);
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    const std::int64_t n = Write(p, count);
    // Treating 0 as a failure also keeps the loop from spinning on a stream that takes nothing.
    if (n <= 0) throw EWriteError(kWriteError);
    p += n;
    count -= n;
  }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // An empty source leaves count at 0, so nothing is copied and 0 is returned.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr std::int64_t kChunk = 1 << 20;
  // Memory use stays at 1 MiB or less whatever the count: 2.5 MiB goes over as 1, 1 and 0.5 MiB.
  // If source ends early, ReadBuffer raises after the earlier chunks were already written here.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min(count, kChunk)));
  const std::int64_t total = count;
  while (count > 0) {
    const std::int64_t n = std::min(count, kChunk);
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    count -= n;
  }
  return total;
}

std::string TStream::ReadToEnd() {
  // The position may lie past the end, which would make the difference negative; that case gives
  // an empty string.
  const std::int64_t remaining = std::max<std::int64_t>(Size() - Position(), 0);
  std::string bytes(static_cast<std::size_t>(remaining), '\0');
  std::int64_t got = 0;
  while (got < remaining) {
    const std::int64_t n = Read(bytes.data() + got, remaining - got);
    if (n <= 0) break;
    got += n;
  }
  // A stream that ends sooner than its size promised gives a shorter string, without the zero
  // bytes it was filled with.
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

// ---------------------------------------------------------------------------
// TMemoryStream

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(data_.size());
  if (count <= 0 || position_ >= size) return 0;
  const std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // A position past the end makes resize fill the gap with zeros: with 3 bytes held and position
  // 5, writing 2 bytes grows the data to 7, and bytes 3 and 4 are zero.
  const std::int64_t end = position_ + count;
  if (end > static_cast<std::int64_t>(data_.size())) data_.resize(static_cast<std::size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  position_ = NewPosition(position_, static_cast<std::int64_t>(data_.size()), offset, origin);
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  data_.resize(static_cast<std::size_t>(size));
  position_ = std::min(position_, size);
}

void TMemoryStream::SetCapacity(std::int64_t capacity) {
  if (capacity < 0) throw EStreamError("Invalid stream capacity");
  data_.reserve(static_cast<std::size_t>(capacity));  // never below the size
}

void TMemoryStream::Clear() {
  data_.clear();
  // clear alone keeps the allocated block; this asks for it to be given back.
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const std::int64_t size = source.Size();
  // The bytes go into a separate vector first, so a read that fails leaves the present contents
  // and position untouched. It also lets source be this same stream.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  source.ReadBuffer(bytes.data(), size);
  data_ = std::move(bytes);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

// Takes the bytes straight from the vector, so this stream's position neither matters nor moves.
void TMemoryStream::SaveToStream(TStream& dest) const {
  dest.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMemoryStream::SaveToFile(const std::string& file_name) const {
  TFileStream file(file_name, fmCreate);
  SaveToStream(file);
}

// Has the same limits as Read, but sizes the string to what is really there. It counts bytes, not
// characters, so a count that ends inside a multi-byte UTF-8 sequence splits it.
std::string TStringStream::ReadString(std::int64_t count) {
  const auto size = static_cast<std::int64_t>(data_.size());
  if (count <= 0 || position_ >= size) return {};
  const std::int64_t n = std::min(count, size - position_);
  std::string text(reinterpret_cast<const char*>(data_.data()) + position_,
                   static_cast<std::size_t>(n));
  position_ += n;
  return text;
}

// ---------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::string& file_name, std::uint16_t mode) : file_name_(file_name) {
  // fmCreate is a pattern of several bits, so all of them must be set; a plain non-zero test would
  // accept part of it. Share modes use lower bits and do not disturb the comparison.
  if ((mode & fmCreate) == fmCreate) {
    fd_ = OpenPath(file_name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      throw EFCreateError("Cannot create file \"" + file_name + "\". " + SystemReason(errno));
    }
    return;
  }
  int flags = O_CLOEXEC;
  // The low two bits hold the open mode. fmOpenRead is 0 and so cannot be tested as a flag; it is
  // handled by the default case, as is the value 3.
  switch (mode & 0x3) {
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
  }
  fd_ = OpenPath(file_name, flags);
  if (fd_ < 0) {
    throw EFOpenError("Cannot open file \"" + file_name + "\". " + SystemReason(errno));
  }
  // POSIX lets a directory be opened read-only and fails only on the later reads, so directories
  // are turned away here. The handle must be closed by hand, because the destructor does not run
  // when a constructor raises.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError("Cannot open file \"" + file_name + "\". " + SystemReason(EISDIR));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

// pread takes its offset as an argument and leaves the descriptor's own offset alone, so position_
// is the only position that counts. Returns less than count only at the end of the file.
std::int64_t TFileStream::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, p + done, static_cast<std::size_t>(count - done),
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      // A signal interrupted the call before anything was transferred; the same piece is tried
      // again.
      if (errno == EINTR) continue;
      throw EReadError(std::string(kReadError) + ": " + SystemReason(errno));
    }
    if (n == 0) break;  // end of file
    done += n;
  }
  return done;
}

// Returns only when all bytes are written. When it raises, part of them may already be in the
// file, while the callers have not yet advanced their position.
void TFileStream::WriteAt(std::int64_t offset, const void* buffer, std::int64_t count) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, p + done, static_cast<std::size_t>(count - done),
                               static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(std::string(kWriteError) + ": " + SystemReason(errno));
    }
    if (n == 0) throw EWriteError(kWriteError);
    done += n;
  }
}

std::int64_t TFileStream::FileSize() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw EStreamError("Cannot read the size of \"" + file_name_ + "\"");
  return static_cast<std::int64_t>(st.st_size);
}

void TFileStream::Truncate(std::int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw EWriteError("Cannot set the size of \"" + file_name_ + "\". " + SystemReason(errno));
  }
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const std::int64_t n = ReadAt(position_, buffer, count);
  position_ += n;
  return n;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  WriteAt(position_, buffer, count);
  position_ += count;
  return count;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  // Only a seek from the end needs the size, so the others cost no system call.
  const std::int64_t end = origin == TSeekOrigin::soEnd ? FileSize() : 0;
  position_ = NewPosition(position_, end, offset, origin);
  return position_;
}

std::int64_t TFileStream::Size() { return FileSize(); }

void TFileStream::SetSize(std::int64_t size) {
  Truncate(size);
  position_ = std::min(position_, size);
}

// ---------------------------------------------------------------------------
// TBufferedFileStream

TBufferedFileStream::TBufferedFileStream(const std::string& file_name, std::uint16_t mode,
                                         std::int64_t buffer_size)
    : TFileStream(file_name, mode),
      buffer_(static_cast<std::size_t>(std::max<std::int64_t>(buffer_size, 1))) {}

// The flush has to happen here, while the descriptor is still open: the base destructor closes it
// afterwards. An exception leaving a destructor would end the program, hence the catch.
TBufferedFileStream::~TBufferedFileStream() {
  try {
    FlushBuffer();
  } catch (const std::exception& e) {
    OutputDebugString("Lost buffered bytes of \"" + FileName() + "\": " + e.what());
  }
}

// Writes all valid bytes of the window, including those that were only read. dirty_ is cleared
// after the write, so if WriteAt raises, the bytes still count as unwritten and a later flush
// tries again.
void TBufferedFileStream::FlushBuffer() {
  if (dirty_) {
    WriteAt(buffer_offset_, buffer_.data(), buffer_count_);
    dirty_ = false;
  }
}

// Serves what it can from the window and refills it at the position when that lies outside, so one
// call may span several windows.
std::int64_t TBufferedFileStream::Read(void* buffer, std::int64_t count) {
  const auto capacity = static_cast<std::int64_t>(buffer_.size());
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    if (InBuffer(position_)) {
      const std::int64_t at = position_ - buffer_offset_;
      const std::int64_t n = std::min(count - done, buffer_count_ - at);
      std::memcpy(out + done, buffer_.data() + at, static_cast<std::size_t>(n));
      done += n;
      position_ += n;
      continue;
    }
    // Pending bytes must be in the file before ReadAt looks at it, and before the window is reused
    // for another place.
    FlushBuffer();
    if (count - done >= capacity) {
      // A large read bypasses the buffer rather than copying through it.
      const std::int64_t n = ReadAt(position_, out + done, count - done);
      done += n;
      position_ += n;
      break;
    }
    buffer_offset_ = position_;
    // Emptied before the refill, so that if ReadAt raises, the old bytes are not taken for those
    // at the new offset.
    buffer_count_ = 0;
    buffer_count_ = ReadAt(position_, buffer_.data(), capacity);
    if (buffer_count_ == 0) break;  // end of file
  }
  return done;
}

std::int64_t TBufferedFileStream::Write(const void* buffer, std::int64_t count) {
  const auto capacity = static_cast<std::int64_t>(buffer_.size());
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    // With a capacity of 8, a window at offset 100 and 5 valid bytes, position 105 gives at 5 and
    // room for 3 more. Position 106 would leave an unset byte inside the window, so it flushes and
    // starts a new window instead.
    const std::int64_t at = position_ - buffer_offset_;
    // The write may continue the buffer's valid bytes or overwrite them, as
    // long as it starts inside them or right after and there is room.
    if (at >= 0 && at <= buffer_count_ && at < capacity) {
      const std::int64_t n = std::min(count - done, capacity - at);
      std::memcpy(buffer_.data() + at, in + done, static_cast<std::size_t>(n));
      // Overwriting in the middle must not shorten the window: 3 bytes at 2 in a window of 10
      // leave the count at 10.
      buffer_count_ = std::max(buffer_count_, at + n);
      dirty_ = true;
      done += n;
      position_ += n;
      continue;
    }
    FlushBuffer();
    if (count - done >= capacity) {
      WriteAt(position_, in + done, count - done);
      position_ += count - done;
      done = count;
      break;
    }
    // An empty window at the position makes at 0 on the next round, so the rest is then buffered.
    // Nothing is read from the file first.
    buffer_offset_ = position_;
    buffer_count_ = 0;
  }
  return done;
}

// Moves only the position. The window and its unwritten bytes stay, so seeking back into it costs
// no system call.
std::int64_t TBufferedFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const std::int64_t end = origin == TSeekOrigin::soEnd ? Size() : 0;
  position_ = NewPosition(position_, end, offset, origin);
  return position_;
}

std::int64_t TBufferedFileStream::Size() {
  const std::int64_t on_disk = FileSize();
  // Unwritten bytes may reach past the end of the file: 100 bytes on disk and a window at 90 with
  // 30 valid bytes make 120.
  return dirty_ ? std::max(on_disk, buffer_offset_ + buffer_count_) : on_disk;
}

void TBufferedFileStream::SetSize(std::int64_t size) {
  // Flushing first lets the truncation cut pending bytes too; written afterwards, they would make
  // the file grow again.
  FlushBuffer();
  Truncate(size);
  // Drops window bytes past the new end. For a window at 100 with 50 bytes, size 120 keeps 20,
  // size 80 gives -20 and keeps none, and size 500 keeps all 50.
  buffer_count_ = std::clamp<std::int64_t>(size - buffer_offset_, 0, buffer_count_);
  position_ = std::min(position_, size);
}

}  // namespace orv
