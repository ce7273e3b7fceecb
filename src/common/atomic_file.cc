#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <vector>

#include "common/atomic_file_writer.h"
#include "common/file_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/stream.h"

namespace orv {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void RaiseCreate(const std::string& path, int error) {
  throw EFCreateError("Cannot create file \"" + path + "\". " + Reason(error));
}

[[noreturn]] void RaiseWrite(const std::string& path, int error) {
  throw EWriteError("Cannot write file \"" + path + "\". " + Reason(error));
}

// Reads up to size bytes; fewer only at the end. -1 on an error.
ssize_t ReadFull(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += std::size_t(n);
  }
  return ssize_t(done);
}

// A source of the new bytes: their size, a comparison with an open file of
// that size, and a copy into a new file.
struct TSource {
  std::size_t size = 0;
  std::function<bool(int fd)> sameAs;
  std::function<void(TAtomicFileWriter& file)> copyTo;
};

// The permissions the replacement inherits: those of the regular file at
// the target; none for anything else (nothing there, a link).
std::optional<mode_t> InheritedPermissions(const std::string& path) {
  struct stat info {};
  if (!StatPath(path, info) || !S_ISREG(info.st_mode)) return std::nullopt;
  return info.st_mode & 07777;
}

mode_t WithReadOnly(mode_t permissions, const std::optional<bool>& readOnly) {
  if (!readOnly) return permissions;
  return *readOnly ? (permissions & ~mode_t(S_IWUSR)) : (permissions | S_IWUSR);
}

// The file at the target when it holds the source's bytes already; its
// read-only state and time are brought to the options'. Not opened through
// a link.
bool KeepUnchanged(const std::string& path, const TSource& source,
                   const TAtomicWriteOptions& options) {
  TDescriptor fd(OpenPath(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return false;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      std::size_t(info.st_size) != source.size || !source.sameAs(fd.Get()))
    return false;
  const mode_t permissions = info.st_mode & 07777;
  const mode_t wanted = WithReadOnly(permissions, options.ReadOnly);
  if (wanted != permissions && ::fchmod(fd.Get(), wanted) != 0) RaiseWrite(path, errno);
  const std::int64_t currentMs =
      std::int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  if (options.LastWriteTime && currentMs != DateTimeToUnixMs(*options.LastWriteTime))
    SetFileLastWriteTimeUTC(fd.Get(), path, *options.LastWriteTime);
  return true;
}

// The permissions the new file ends with: the inherited ones, else those it
// was made with, with the owner write bit as the options say.
mode_t FinalPermissions(std::optional<mode_t> inherited, mode_t made,
                        const TAtomicWriteOptions& options) {
  return WithReadOnly(inherited ? *inherited : made, options.ReadOnly);
}

// Writes the source into a new file beside the target and renames it over
// the target. The new file goes on every way out but success.
void WriteBeside(const std::string& path, const TSource& source,
                 std::optional<mode_t> inherited, const TAtomicWriteOptions& options) {
  TAtomicFileWriter file(path, options.Mode);
  source.copyTo(file);
  file.SetPermissions(FinalPermissions(inherited, file.Permissions(), options));
  if (options.LastWriteTime) file.SetLastWriteTime(*options.LastWriteTime);
  file.Commit();
}

bool PutInPlace(const std::string& path, const TSource& source,
                const TAtomicWriteOptions& options) {
  if (options.SkipUnchanged && KeepUnchanged(path, source, options)) return false;
  WriteBeside(path, source, InheritedPermissions(path), options);
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view content,
                         const TAtomicWriteOptions& options) {
  TSource source;
  source.size = content.size();
  source.sameAs = [content](int fd) {
    std::vector<char> buffer(kChunk);
    for (std::size_t at = 0; at < content.size(); at += kChunk) {
      const std::size_t want = std::min(kChunk, content.size() - at);
      if (ReadFull(fd, buffer.data(), want) != ssize_t(want)) return false;
      if (std::memcmp(buffer.data(), content.data() + at, want) != 0) return false;
    }
    return true;
  };
  source.copyTo = [content](TAtomicFileWriter& file) { file.Write(content); };
  return PutInPlace(path, source, options);
}

bool ReplaceFileAtomically(const std::string& path, const std::string& prepared,
                           const TAtomicWriteOptions& options) {
  // The prepared file is ours and gone afterwards, whatever happens.
  struct TConsume {
    const std::string& name;
    ~TConsume() { ::unlink(name.c_str()); }
  } consume{prepared};

  TDescriptor in(::open(prepared.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.Valid()) throw EFOpenError("Cannot open file \"" + prepared + "\". " + Reason(errno));
  struct stat info {};
  if (::fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw EFOpenError("Cannot open file \"" + prepared + "\". Not a regular file");

  TSource source;
  source.size = std::size_t(info.st_size);
  const int from = in.Get();
  source.sameAs = [from](int fd) {
    if (::lseek(from, 0, SEEK_SET) != 0) return false;
    std::vector<char> mine(kChunk);
    std::vector<char> theirs(kChunk);
    for (;;) {
      const ssize_t a = ReadFull(from, mine.data(), kChunk);
      const ssize_t b = ReadFull(fd, theirs.data(), kChunk);
      if (a < 0 || a != b) return false;
      if (a == 0) return true;
      if (std::memcmp(mine.data(), theirs.data(), std::size_t(a)) != 0) return false;
    }
  };
  source.copyTo = [from, &prepared](TAtomicFileWriter& file) {
    std::vector<char> buffer(kChunk);
    ssize_t n = ::lseek(from, 0, SEEK_SET) == 0 ? 0 : -1;
    while (n >= 0 && (n = ReadFull(from, buffer.data(), kChunk)) > 0)
      file.Write(std::string_view(buffer.data(), std::size_t(n)));
    if (n < 0) throw EReadError("Cannot read file \"" + prepared + "\". " + Reason(errno));
  };
  if (options.SkipUnchanged && KeepUnchanged(path, source, options)) return false;

  // On the target's file system the prepared file itself is renamed into
  // place; elsewhere its bytes are copied beside the target first.
  // A new file takes the prepared file's permissions.
  std::optional<mode_t> inherited = InheritedPermissions(path);
  if (!inherited) inherited = info.st_mode & 07777;
  if (::fchmod(from, FinalPermissions(inherited, 0, options)) != 0) RaiseWrite(path, errno);
  if (options.LastWriteTime) SetFileLastWriteTimeUTC(from, path, *options.LastWriteTime);
  std::error_code moved;
  RenamePath(prepared, path, moved);
  if (!moved) return true;
  if (moved.value() != EXDEV) RaiseCreate(path, moved.value());
  WriteBeside(path, source, inherited, options);
  return true;
}

}  // namespace orv
