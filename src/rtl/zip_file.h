#pragma once
// Zip archives opened for reading: their entries and the inflated bytes of
// each. The only module that talks to libzip.
//
// Names and sizes come from the archive as stored: a caller that turns a
// name into a path makes it safe first (common/safe_path.h), and a caller
// that writes the bytes caps them with maxBytes, because the sizes an
// archive declares are not trusted here either.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "rtl/exception.h"

struct zip;

namespace orv {

// An archive that cannot be opened or read, or an entry larger than allowed.
class EZipError : public Exception {
 public:
  using Exception::Exception;
};

class TZipFile {
 public:
  struct TEntry {
    std::string Name;        // as stored, UTF-8; folders end with "/"
    std::uint64_t Size = 0;  // the inflated size the archive declares
    bool IsDirectory = false;
  };
  // Receives the inflated bytes of an entry in pieces.
  using TSink = std::function<void(const char* data, std::size_t size)>;

  // Raises EZipError naming the file when it is missing or not a zip archive.
  explicit TZipFile(const std::string& path);
  ~TZipFile();
  TZipFile(const TZipFile&) = delete;
  TZipFile& operator=(const TZipFile&) = delete;

  std::int64_t Count() const { return count_; }
  TEntry Entry(std::int64_t index) const;

  // Inflates the entry into sink and returns how many bytes it produced.
  // Raises EZipError for damaged data and as soon as the entry yields more
  // than maxBytes, whatever size it declares.
  std::uint64_t ReadEntry(std::int64_t index, std::uint64_t maxBytes, const TSink& sink) const;

 private:
  [[noreturn]] void Fail(std::string_view what) const;

  std::string path_;
  zip* archive_ = nullptr;
  std::int64_t count_ = 0;
};

}  // namespace orv
