/*
 * Turns a path into UTF-8 text in two stages: ReadBytes opens, checks and reads the file, then
 * ReadArgumentsFile picks the decoding from the leading bytes. The open descriptor carries the
 * first stage, so type, owner and size are judged on the very file that is read, even if the path
 * is changed meanwhile. Failures found here go through Refuse, which throws with a problem code,
 * so no partial text is returned.
 */
#include "common/arguments_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/json.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

[[noreturn]] void Refuse(TArgumentsFileProblem problem, const std::string& path,
                         const std::string& reason) {
  throw EArgumentsFileError(problem, "The arguments file " + path + " " + reason);
}

// Closes the descriptor however the read ends.
class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  ~TDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string ReadBytes(const std::string& path, TArgumentsFileRules rules) {
  // O_NONBLOCK: opening a pipe without a writer must not wait for one.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  if (!rules.FollowLink) flags |= O_NOFOLLOW;
  const TDescriptor fd(::open(path.c_str(), flags));
  if (fd.get() < 0) {
    // Saved at once, since building the messages below may call functions that overwrite errno.
    const int error = errno;
    if (error == ENOENT) Refuse(TArgumentsFileProblem::Missing, path, "does not exist");
    if (error == ELOOP) Refuse(TArgumentsFileProblem::NotRegular, path, "is a symbolic link");
    Refuse(TArgumentsFileProblem::Unreadable, path,
           std::string("cannot be opened: ") + std::strerror(error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    Refuse(TArgumentsFileProblem::Unreadable, path,
           std::string("cannot be read: ") + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode))
    Refuse(TArgumentsFileProblem::NotRegular, path, "is not a regular file");
  if (rules.OwnerOnly && info.st_uid != ::geteuid()) {
    Refuse(TArgumentsFileProblem::NotOwned, path, "does not belong to this user");
  }
  // Taken once, so both size checks and the message use the same number.
  const std::size_t cap = MaxArgumentsFileSize();
  const auto tooLarge = [&] {
    Refuse(TArgumentsFileProblem::TooLarge, path,
           "is larger than the limit of " + std::to_string(cap) + " bytes (MaxJsonTextSize)");
  };
  if (std::uint64_t(info.st_size) > cap) tooLarge();
  // The file may grow while it is read: the cap holds for what is read.
  std::string bytes;
  bytes.reserve(std::size_t(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n > 0) {
      // Tested before appending, so bytes never exceeds the cap; a file of exactly cap bytes
      // passes.
      if (bytes.size() + std::size_t(n) > cap) tooLarge();
      bytes.append(chunk, std::size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      Refuse(TArgumentsFileProblem::Unreadable, path,
             std::string("cannot be read: ") + std::strerror(errno));
    }
  }
  return bytes;
}

std::string FromUtf16(const std::string& path, std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) {
    Refuse(TArgumentsFileProblem::NotText, path, "is UTF-16 text of odd length");
  }
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Without the unsigned cast, a byte such as 0xE9 could be negative where char is signed, and
    // its sign bits would spoil the other half of the unit. Example: bytes 41 00 in little-endian
    // order give 0x00 << 8 | 0x41 = 0x0041, "A".
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
  }
  return Utf16ToUtf8(units);
}

}  // namespace

std::size_t MaxArgumentsFileSize() { return JSONParseLimits().MaxTextSize; }

std::string ReadArgumentsFile(const std::string& path, TArgumentsFileRules rules) {
  std::string bytes = ReadBytes(path, rules);
  const std::string_view view = bytes;
  // Neither UTF-16 mark can begin valid UTF-8, so testing for them first misreads no UTF-8 file.
  if (view.starts_with("\xFF\xFE")) return FromUtf16(path, view.substr(2), false);
  if (view.starts_with("\xFE\xFF")) return FromUtf16(path, view.substr(2), true);
  // The mark is itself valid UTF-8 and would pass the check below, so it is removed here. view
  // points into bytes and must not be used after this erase.
  if (view.starts_with(kUtf8Bom)) bytes.erase(0, kUtf8Bom.size());
  if (!IsValidUtf8(bytes)) Refuse(TArgumentsFileProblem::NotText, path, "is not valid UTF-8 text");
  return bytes;
}

}  // namespace orv
