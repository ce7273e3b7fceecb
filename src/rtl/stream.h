#pragma once
// Byte streams: the abstract stream with the platform's read/write/seek
// protocol, memory streams (raw bytes, byte arrays, UTF-8 text) and file
// streams, plain and buffered.
//
// Read and Write move as many bytes as they can and return the count; a read
// at the end returns fewer bytes (0 at the very end) and never reads past it.
// ReadBuffer and WriteBuffer insist on the whole count and raise otherwise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/exception.h"
#include "rtl/object.h"

namespace orv {

// A read that could not deliver the bytes asked for (short read or I/O error).
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A write that could not take all bytes.
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A file that could not be created.
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A file that could not be opened.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  ~TStream() override;

  // Reads up to count bytes at the position; returns how many were read.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes count bytes at the position (extending the stream when needed);
  // returns how many were written.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position and returns the new one. A position before the start
  // raises EStreamError; one past the end is allowed (a later write fills
  // the gap with zero bytes).
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

  virtual std::int64_t Size();
  // Truncates or extends the stream. The position stays where it was unless
  // it lies past the new end; then it moves to the end.
  virtual void SetSize(std::int64_t size) = 0;

  std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Exactly count bytes or EReadError ("Stream read error").
  void ReadBuffer(void* buffer, std::int64_t count);
  // Exactly count bytes or EWriteError ("Stream write error").
  void WriteBuffer(const void* buffer, std::int64_t count);
  void WriteBuffer(std::string_view bytes) {
    WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }

  // Copies count bytes from source's position. A count of 0 copies the whole
  // of source from its start. Returns the number of bytes copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count = 0);

  // The bytes from the position to the end, as a string of bytes.
  std::string ReadToEnd();
};

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes) : data_(bytes.begin(), bytes.end()) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t size) override;

  // The stream's bytes; valid until the next change of size.
  std::uint8_t* Memory() { return data_.data(); }
  const std::uint8_t* Memory() const { return data_.data(); }
  void Clear();

  // Room held for the stream to grow into without moving its bytes. A writer
  // that knows roughly how much it will add reserves it once, instead of the
  // stream doubling its way there (each step copies and touches fresh pages).
  std::int64_t Capacity() const { return static_cast<std::int64_t>(data_.capacity()); }
  void SetCapacity(std::int64_t capacity);

  // Replaces the contents with all of source (read from its start), or with
  // the file's bytes; the position ends at 0.
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& file_name);
  // Writes all bytes at dest's position, or into a new file.
  void SaveToStream(TStream& dest) const;
  void SaveToFile(const std::string& file_name) const;

 protected:
  std::vector<std::uint8_t> data_;
  std::int64_t position_ = 0;
};

// A memory stream over a byte array handed in and taken out whole.
class TBytesStream : public TMemoryStream {
 public:
  TBytesStream() = default;
  explicit TBytesStream(std::vector<std::uint8_t> bytes) { data_ = std::move(bytes); }

  const std::vector<std::uint8_t>& Bytes() const { return data_; }
};

// A memory stream of UTF-8 text.
class TStringStream : public TMemoryStream {
 public:
  TStringStream() = default;
  explicit TStringStream(std::string_view text) : TMemoryStream(text) {}

  // All bytes of the stream as text, whatever the position.
  std::string DataString() const { return std::string(data_.begin(), data_.end()); }
  // Writes the text's bytes at the position.
  void WriteString(std::string_view text) { WriteBuffer(text); }
  // Reads up to count bytes at the position as text.
  std::string ReadString(std::int64_t count);
};

// File modes: one of the creation/open modes, optionally or-ed with a share
// mode. Share modes are accepted for the callers' sake and not enforced.
inline constexpr std::uint16_t fmCreate = 0xFF00;  // new or truncated, read-write
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;

// A stream over a file descriptor that it owns. Every read and write goes to
// the file at the stream's own position.
class TFileStream : public TStream {
 public:
  // Raises EFCreateError or EFOpenError with the path and the system's reason.
  TFileStream(const std::string& file_name, std::uint16_t mode);
  ~TFileStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t size) override;

  const std::string& FileName() const { return file_name_; }
  int Handle() const { return fd_; }

 protected:
  // Raw transfers at a file offset; they loop over partial transfers and
  // raise EReadError / EWriteError on a system error.
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count);
  void WriteAt(std::int64_t offset, const void* buffer, std::int64_t count);
  std::int64_t FileSize();
  void Truncate(std::int64_t size);

  std::int64_t position_ = 0;

 private:
  std::string file_name_;
  int fd_ = -1;
};

// A file stream that gathers reads and writes in one buffer (32 KiB unless
// told otherwise), so that the serializer's many small transfers cost few
// system calls. Written bytes reach the file when the buffer moves elsewhere,
// on FlushBuffer, and when the stream goes.
class TBufferedFileStream : public TFileStream {
 public:
  static constexpr std::int64_t kDefaultBufferSize = 32768;

  TBufferedFileStream(const std::string& file_name, std::uint16_t mode,
                      std::int64_t buffer_size = kDefaultBufferSize);
  // Writes what is left in the buffer. A failure there cannot be raised from
  // a destructor and goes to the debug output; callers that must know call
  // FlushBuffer first.
  ~TBufferedFileStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t size) override;

  void FlushBuffer();

 private:
  bool InBuffer(std::int64_t position) const {
    return position >= buffer_offset_ && position < buffer_offset_ + buffer_count_;
  }

  std::vector<std::uint8_t> buffer_;
  std::int64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  std::int64_t buffer_count_ = 0;   // valid bytes in the buffer
  bool dirty_ = false;              // the valid bytes still have to reach the file
};

}  // namespace orv
