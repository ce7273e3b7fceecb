#pragma once
// TFileJS: the native class of the script class "__file" (io.file). An
// instance is one open file with reads and writes at chosen positions, in
// bytes, in text of a chosen encoding or line by line; the static members
// move, copy, delete, test and size files and read or write a whole file.
//
// Paths arrive resolved (script-relative resolution is the caller's, on the
// engine thread). Everything here is plain native work: the asynchronous
// members run it on pool threads. One object serialises its operations with
// its own lock, so a call waits for another one still running on the object.
// File share options are checked for their combination but not enforced.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/v8_object.h"
#include "rtl/stream.h"
#include "rtl/text_encoding.h"

namespace orv {

// The open options (FileOptions of the scripts).
struct TFileOptions {
  std::string flags;  // access and placement; compared in lower case
  bool overwrite = false;
  bool shareExclusive = false;
  bool shareRead = false;
  bool shareWrite = false;
  bool shareAll = false;
  std::string encoding;  // empty or unknown: UTF-8
  std::int64_t position = 0;

  // The options of a call that passes none: only shareRead set.
  static TFileOptions Defaults();
  // Those of a whole-file write that passes none: "w", overwrite, shareRead.
  static TFileOptions WriteDefaults();
};

// The bytes of a script array: a Uint8Array arrives as a byte array, a
// plain array's elements are taken as byte values. False for a value that is
// no array.
bool ScriptArrayBytes(const Variant& value, std::vector<std::uint8_t>& bytes);

// Data for a write: nothing, a text (written in the file's encoding) or
// bytes.
class TFileData {
 public:
  TFileData() = default;
  static TFileData Text(std::string text);
  static TFileData Bytes(std::vector<std::uint8_t> bytes);

  // Anything to write: a text that is not empty, or bytes (even none).
  bool Present() const { return kind_ != Kind::kNone; }
  std::vector<std::uint8_t> Encoded(const TTextEncoding& encoding) const;

 private:
  enum class Kind { kNone, kText, kBytes };
  Kind kind_ = Kind::kNone;
  std::string text_;
  std::vector<std::uint8_t> bytes_;
};

class TFileJS : public Tv8Object {
 public:
  // A closed file.
  TFileJS() = default;
  ~TFileJS() override;

  // Opens `path` with the options and writes `data` when it is present.
  // Raises with the system's reason when the file cannot be opened, and
  // EClientError for an "x" flag on an existing file.
  static RefPtr<TFileJS> Open(const std::string& path, const TFileData& data,
                              const TFileOptions& options);

  // The bytes from `position` (above 0; else from where the file stands) up
  // to the end, at most `length` of them when above 0.
  std::vector<std::uint8_t> Read(std::int64_t position, std::int64_t length);
  // The same bytes decoded in the file's encoding.
  std::string ReadText(std::int64_t position, std::int64_t length);
  // The next line (from `position` when above 0): UTF-8, or UTF-16 after a
  // byte-order mark where it starts; the line break (CR, LF or CR LF) is
  // consumed but not returned. The file then stands after the line break.
  std::string ReadLine(std::int64_t position);
  // Writes the data at `position` (above 0; else where the file stands),
  // only its first `length` bytes when above 0.
  void Write(const TFileData& data, std::int64_t position, std::int64_t length);
  // Writes the text as UTF-8 followed by CR LF, at `position` when above 0.
  void WriteLine(std::string_view text, std::int64_t position);

  // The file-name part of the path; empty once closed.
  std::string Name();
  // The path it was opened with; empty once closed.
  std::string Path();
  // The size in bytes; -1 once closed.
  std::int64_t Size();
  // Closing again does nothing.
  void Close();

  // ---- Files by name --------------------------------------------------------------------
  // Moves `from` to `to` joined to the folder of `from`.
  static void Rename(const std::string& from, const std::string& to);
  // Moves a file (also across file systems); an existing target fails.
  static void Move(const std::string& from, const std::string& to);
  // Copies a file; an existing target fails.
  static void Copy(const std::string& from, const std::string& to);
  static void Delete(const std::string& path);
  static bool Exists(const std::string& path);
  // -1 when the size cannot be read.
  static std::int64_t FileSize(const std::string& path);
  // Opens with the options and reads from where the open leaves the file to
  // its end.
  static std::vector<std::uint8_t> ReadAll(const std::string& path, const TFileOptions& options);
  static std::string ReadAllText(const std::string& path, const TFileOptions& options);
  static void WriteAll(const std::string& path, const TFileData& data, const TFileOptions& options);

 private:
  // The open stream; raises when the file is closed. Lock held.
  TFileStream& Stream();
  std::vector<std::uint8_t> ReadLocked(std::int64_t position, std::int64_t length);

  std::mutex mutex_;
  std::unique_ptr<TFileStream> stream_;
  std::string path_;
  TTextEncoding encoding_;
};

}  // namespace orv
