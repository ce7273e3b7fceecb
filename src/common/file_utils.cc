#include "common/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "rtl/beneath_folder.h"
#include "rtl/exception.h"
#include "rtl/stream.h"
#include "rtl/text.h"

namespace orv {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// ---------------------------------------------------------------------------
// URIs

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters that stand for themselves in a URI path: the unreserved ones,
// the sub-delimiters, ":", "@" and the separator "/".
bool IsUriPathChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

bool PercentDecode(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) return false;
    const char c = static_cast<char>(high * 16 + low);
    if (c == '\0') return false;  // no path holds NUL
    out += c;
    i += 2;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Folder deletion

TDirEntry EntryOf(const std::string& name, const struct stat& st) {
  TDirEntry entry;
  entry.Name = name;
  entry.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
  const std::int64_t ms =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  entry.Time = UTCToLocal(UnixMsToDateTime(ms));
  entry.ReadOnly = (st.st_mode & S_IWUSR) == 0;
  entry.SymLink = S_ISLNK(st.st_mode);
  return entry;
}

// The names in an open folder, read before anything is deleted so that the
// listing is not disturbed by the deletions.
std::vector<std::string> NamesIn(int dirFd) {
  std::vector<std::string> names;
  const int listFd = ::dup(dirFd);
  if (listFd < 0) return names;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool RemoveFolderAt(int parentFd, const std::string& name, const std::string& path,
                    const TForceRemDirectoriesCallback& callback);

// Visits every entry of the open folder; result turns false at the first
// failure, after which nothing more is deleted.
void RemoveContents(int dirFd, const std::string& folderPath,
                    const TForceRemDirectoriesCallback& callback, bool& result) {
  for (const std::string& name : NamesIn(dirFd)) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      result = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (result) result = RemoveFolderAt(dirFd, name, folderPath + name + "/", callback);
      continue;
    }
    if (callback && !callback(folderPath, EntryOf(name, st))) {
      result = false;
      continue;
    }
    // Clear the read-only mark (links have no mode of their own).
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
      ::fchmodat(dirFd, name.c_str(), (st.st_mode & 07777) | S_IWUSR, 0);
    }
    if (result) result = ::unlinkat(dirFd, name.c_str(), 0) == 0;
  }
}

// Opens a folder without following a link in its place and makes sure its
// owner may change it: a folder whose write bit is clear cannot lose its
// entries on Linux.
int OpenFolderAt(int parentFd, const std::string& name) {
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
    ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
  }
  return fd;
}

bool RemoveFolderAt(int parentFd, const std::string& name, const std::string& path,
                    const TForceRemDirectoriesCallback& callback) {
  const int fd = OpenFolderAt(parentFd, name);
  if (fd < 0) return false;
  bool result = true;
  RemoveContents(fd, path, callback, result);
  ::close(fd);
  if (!result) return false;
  return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// ---------------------------------------------------------------------------
// Locked text files

[[noreturn]] void RaiseCannotWrite(const std::string& fileName, bool creating, int error) {
  const std::string message = (creating ? "Cannot create file \"" : "Cannot open file \"") +
                              fileName + "\". " + std::strerror(error);
  if (creating) throw EFCreateError(message);
  throw EFOpenError(message);
}

// Opens the file and takes the advisory lock that keeps other writers out,
// waiting for a writer that holds it when retry is set. A link at the name is
// refused.
int OpenLocked(const std::string& fileName, int flags, bool retry, bool shared) {
  const int lock = (shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  for (int attempt = 0;; ++attempt) {
    // Never through a link: one planted at the name would have the text
    // written into whatever it points to.
    const int fd = OpenPath(fileName, flags | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno == ELOOP)
        throw EFOpenError("Cannot open file \"" + fileName +
                          "\". It is a link, which is not written through");
      // Only a busy file is worth waiting for; a missing folder or a
      // refused permission will not change by waiting.
      const bool busy = errno == ETXTBSY || errno == EBUSY;
      if (busy && retry && attempt < TFileHelper::kLockRetries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      RaiseCannotWrite(fileName, (flags & O_APPEND) == 0, errno);
    }
    if (::flock(fd, lock) == 0) return fd;
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) return fd;  // no locks on this file system
    ::close(fd);
    if (retry && attempt < TFileHelper::kLockRetries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    throw EFOpenError("Cannot open file \"" + fileName + "\". It is locked by another writer");
  }
}

void WriteAll(int fd, const std::string& fileName, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      throw EWriteError("Cannot write file \"" + fileName + "\". " + std::strerror(error));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void CloseChecked(int fd, const std::string& fileName) {
  if (::close(fd) != 0 && errno != EINTR) {
    throw EWriteError("Cannot write file \"" + fileName + "\". " + std::strerror(errno));
  }
}

}  // namespace

// ---------------------------------------------------------------------------

std::string TPathHelper::SmartCombine(std::string_view first, std::string_view second) {
  if (first.empty()) return std::string(second);
  if (second.empty()) return std::string(first);
  if (first.find('\0') != std::string_view::npos || second.find('\0') != std::string_view::npos) {
    throw EArgumentException("Invalid characters in path");
  }
  if (second.front() == '/' || second.starts_with("\\\\?\\")) return std::string(second);
  std::string result(first);
  // A first part that ends with a drive's colon ("C:") takes the second one
  // as it is, like one that ends with a delimiter.
  if (!IsSeparator(result.back()) && result.back() != ':') result += '/';
  for (char c : second) result += IsSeparator(c) ? '/' : c;
  return result;
}

std::string TPathHelper::ToLongPath(std::string_view path) {
  if (path.empty()) return {};
  std::filesystem::path full{std::string(path)};
  if (!full.is_absolute()) full = std::filesystem::absolute(full);
  return full.lexically_normal().string();
}

std::string SmartUrlToFilePath(std::string_view text) {
  if (!StartsText("file:", text)) return std::string(text);
  std::string_view rest = text.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    // A file on another host has no local path.
    if (slash == std::string_view::npos || (!host.empty() && !SameText(host, "localhost"))) {
      return std::string(text);
    }
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::string(text);
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  if (!PercentDecode(rest, path)) return std::string(text);
  return path;
}

std::string FileNameToUriWideStr(std::string_view fileName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string full = TPathHelper::ToLongPath(fileName);
  std::string uri = "file://";
  for (char c : full) {
    if (IsUriPathChar(c)) {
      uri += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    }
  }
  return uri;
}

std::int64_t GetFileSize(const std::string& fileName) {
  struct stat st {};
  if (fileName.empty()) return -1;
  if (BelowGuardedFolder(fileName) ? !StatPath(fileName, st) || S_ISLNK(st.st_mode)
                                   : ::stat(fileName.c_str(), &st) != 0)
    return -1;
  return S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
}

bool ForceRemDirectories(const std::string& folder, const TForceRemDirectoriesCallback& callback) {
  if (folder.empty()) RaiseAssertionFailed("Dir path is empty in ForceRemDirectories");
  // Below the cache root the folder is reached without passing a link; one
  // on the way keeps everything where it is.
  TPlaceAt place;
  try {
    place = PlaceOf(folder);
  } catch (const ELinkRefused&) {
    return false;
  }
  if (!place.folder.Valid()) return false;
  const int parentFd = place.folder.Get();
  const std::string& name = place.name;
  struct stat st {};
  if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return ::unlinkat(parentFd, name.c_str(), 0) == 0;  // the link goes, not its target
  }
  return RemoveFolderAt(parentFd, name, WithTrailingSlash(folder), callback);
}

bool ForceClearDirectories(const std::string& folder,
                           const TForceRemDirectoriesCallback& callback) {
  if (folder.empty()) RaiseAssertionFailed("Dir path is empty in ForceClearDirectories");
  int fd;
  try {
    fd = BelowGuardedFolder(folder)
             ? OpenFolderPath(folder).Release()
             : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } catch (const ELinkRefused&) {
    return false;  // a link on the way is not followed
  }
  if (fd < 0) return errno == ENOENT;  // nothing to clear; a link is not followed
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
    ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
  }
  bool result = true;
  RemoveContents(fd, WithTrailingSlash(folder), callback, result);
  ::close(fd);
  return result;
}

void TFileHelper::WriteAllTextEx(const std::string& fileName, std::string_view text, bool retry,
                                 bool shared) {
  // Truncated only once the lock is held, so a writer that holds it never
  // sees its file emptied under it.
  const int fd = OpenLocked(fileName, O_WRONLY | O_CREAT, retry, shared);
  if (::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    throw EWriteError("Cannot write file \"" + fileName + "\". " + std::strerror(error));
  }
  WriteAll(fd, fileName, text);
  CloseChecked(fd, fileName);
}

void TFileHelper::AppendAllTextEx(const std::string& fileName, std::string_view text, bool retry,
                                  bool shared) {
  const int fd = OpenLocked(fileName, O_WRONLY | O_CREAT | O_APPEND, retry, shared);
  WriteAll(fd, fileName, text);
  CloseChecked(fd, fileName);
}

}  // namespace orv

namespace orv {
namespace {

[[noreturn]] void RaiseAttributeError(const char* what, const std::string& path, int error) {
  std::string message = what;
  message.append(" \"").append(path).append("\": ").append(std::strerror(error));
  throw EFileAttributeError(message);
}

}  // namespace

namespace {

// stat(2), but below the cache root a link on the way or at the path itself
// is refused rather than followed.
bool StatFollowingOutside(const std::string& path, struct stat& info) {
  if (!BelowGuardedFolder(path)) return ::stat(path.c_str(), &info) == 0;
  if (!StatPath(path, info)) return false;
  if (S_ISLNK(info.st_mode))
    throw ELinkRefused("The path \"" + path + "\" is a link, which is not followed here");
  return true;
}

// The holder of a path below the cache root and its name, the path itself
// checked not to be a link; nothing for any other path.
std::optional<TPlaceAt> GuardedPlace(const std::string& path) {
  if (!BelowGuardedFolder(path)) return std::nullopt;
  TPlaceAt place = PlaceOf(path);
  struct stat info {};
  if (place.folder.Valid() &&
      ::fstatat(place.folder.Get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode))
    throw ELinkRefused("The path \"" + path + "\" is a link, which is not followed here");
  return place;
}

}  // namespace

bool GetPathLastWriteTimeUTC(const std::string& path, TDateTime& time) {
  struct stat info {};
  if (!StatFollowingOutside(path, info)) return false;
  const std::int64_t ms =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  time = UnixMsToDateTime(ms);
  return true;
}

namespace {

// Only the last write time: the access time stays as it is.
struct TWriteTimes {
  struct timespec times[2];
};

TWriteTimes WriteTimesOf(TDateTime time) {
  const std::int64_t ms = DateTimeToUnixMs(time);
  // Floor division, so times before 1970 keep a non-negative nanosecond part.
  std::int64_t seconds = ms / 1000;
  std::int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  return {{{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(rest * 1000000)}}};
}

}  // namespace

void SetPathLastWriteTimeUTC(const std::string& path, TDateTime time) {
  const TWriteTimes times = WriteTimesOf(time);
  const std::optional<TPlaceAt> place = GuardedPlace(path);
  if (place && !place->folder.Valid()) RaiseAttributeError("Cannot set the time of", path, errno);
  if (place ? ::utimensat(place->folder.Get(), place->name.c_str(), times.times,
                          AT_SYMLINK_NOFOLLOW) != 0
            : ::utimensat(AT_FDCWD, path.c_str(), times.times, 0) != 0)
    RaiseAttributeError("Cannot set the time of", path, errno);
}

void SetFileLastWriteTimeUTC(int fd, const std::string& path, TDateTime time) {
  const TWriteTimes times = WriteTimesOf(time);
  if (::futimens(fd, times.times) != 0) RaiseAttributeError("Cannot set the time of", path, errno);
}

bool GetPathReadOnly(const std::string& path) {
  struct stat info {};
  if (!StatFollowingOutside(path, info)) return false;
  return (info.st_mode & S_IWUSR) == 0;
}

void SetPathReadOnly(const std::string& path, bool readOnly) {
  struct stat info {};
  if (!StatFollowingOutside(path, info)) RaiseAttributeError("Cannot read the mode of", path, errno);
  const mode_t mode = readOnly ? (info.st_mode & ~S_IWUSR) : (info.st_mode | S_IWUSR);
  if ((mode & 07777) == (info.st_mode & 07777)) return;
  // Below the cache root the holder is reached without links and the path
  // was just found to be no link.
  const std::optional<TPlaceAt> place = GuardedPlace(path);
  if (place && !place->folder.Valid()) RaiseAttributeError("Cannot change the mode of", path, errno);
  if (place ? ::fchmodat(place->folder.Get(), place->name.c_str(), mode & 07777, 0) != 0
            : ::chmod(path.c_str(), mode & 07777) != 0)
    RaiseAttributeError("Cannot change the mode of", path, errno);
}

}  // namespace orv
