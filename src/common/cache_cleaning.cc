#include "common/cache_cleaning.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "common/file_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/exception.h"

namespace orv {

namespace {

TFileTime ModifiedTime(const struct stat& st) {
  return TFileTime(std::chrono::duration_cast<TFileTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// A link has no mode of its own: it is never read-only.
bool IsReadOnly(const struct stat& st) {
  return !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

// "a/b/" -> "a/b"; the root stays "/".
std::string_view WithoutTrailingSlash(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// A folder opened without following a link in its place. Deletions go
// through it by name, so a folder swapped for a link in the meantime is
// never entered.
class TOpenFolder {
 public:
  TOpenFolder() = default;
  TOpenFolder(TOpenFolder&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        error_(other.error_),
        mayChange_(other.mayChange_),
        madeWritable_(other.madeWritable_) {}
  TOpenFolder& operator=(TOpenFolder&&) = delete;
  ~TOpenFolder() {
    if (fd_ >= 0) ::close(fd_);
  }

  // mayChange: the folder belongs to the walked tree, so its owner write bit
  // may be given back before something in it is deleted.
  static TOpenFolder OpenAt(int parentFd, const std::string& name, bool mayChange) {
    TOpenFolder folder;
    folder.fd_ = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    folder.error_ = folder.fd_ < 0 ? errno : 0;
    folder.mayChange_ = mayChange;
    return folder;
  }
  static TOpenFolder Open(const std::string& path) {
    if (!BelowGuardedFolder(path)) return OpenAt(AT_FDCWD, path, false);
    // Below the cache root the folder is reached without passing a link.
    TOpenFolder folder;
    try {
      folder.fd_ = OpenFolderPath(path).Release();
      folder.error_ = folder.fd_ < 0 ? errno : 0;
    } catch (const ELinkRefused&) {
      folder.error_ = ELOOP;
    }
    return folder;
  }

  bool IsOpen() const { return fd_ >= 0; }
  // The error of a failed open.
  int Error() const { return error_; }

  // The entries' names ("." and ".." left out), read before anything is
  // deleted so that deletions do not disturb the listing.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    const int listFd = ::dup(fd_);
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

  // The entry itself, a link not followed. False when it cannot be read (it
  // may have gone since the listing).
  bool Stat(const std::string& name, struct stat& st) const {
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

  // Deletes a file or link (whose entry is st), clearing a read-only mark
  // first. True when it is gone.
  bool DeleteFile(const std::string& name, const struct stat& st) {
    AllowChanges();
    if (IsReadOnly(st)) ::fchmodat(fd_, name.c_str(), (st.st_mode & 07777) | S_IWUSR, 0);
    return ::unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT;
  }

  // Removes an empty sub-folder. True when it is gone.
  bool RemoveFolder(const std::string& name) {
    AllowChanges();
    return ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
  }

  int fd() const { return fd_; }

 private:
  // On Linux a folder without its write bit cannot lose entries; the
  // platform's read-only mark on a folder never stopped that.
  void AllowChanges() {
    if (!mayChange_ || madeWritable_) return;
    madeWritable_ = true;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
      ::fchmod(fd_, (st.st_mode & 07777) | S_IWUSR);
    }
  }

  int fd_ = -1;
  int error_ = 0;
  bool mayChange_ = false;
  bool madeWritable_ = false;
};

// The folder that holds a path and the path's last name: "/a/b/" -> "/a",
// "b". The name is empty for the root.
struct TParentAndName {
  std::string parent;
  std::string name;
};

TParentAndName SplitLast(std::string_view path) {
  path = WithoutTrailingSlash(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  if (path == "/") return {"/", {}};
  return {std::string(path.substr(0, slash == 0 ? 1 : slash)), std::string(path.substr(slash + 1))};
}

bool ClearAt(TOpenFolder& parent, const std::string& name, const std::string& path, bool force,
             const TIsExcludedFolder& isExcluded) {
  const std::string folderPath = path + "/";
  if (isExcluded && (isExcluded(path) || isExcluded(folderPath))) return false;
  TOpenFolder folder = TOpenFolder::OpenAt(parent.fd(), name, true);
  if (!folder.IsOpen()) return folder.Error() == ENOENT;

  bool result = true;
  for (const std::string& entry : folder.Names()) {
    struct stat st {};
    if (!folder.Stat(entry, st)) {
      if (errno != ENOENT) result = false;
      continue;
    }
    // Every entry is visited whatever happened to the ones before: the
    // listing order is arbitrary, and a kept entry must not spare others.
    if (S_ISDIR(st.st_mode)) {
      if (!ClearAt(folder, entry, folderPath + entry, force, isExcluded)) result = false;
    } else if (!force && !IsReadOnly(st)) {
      result = false;  // a file someone may have changed: it stays
    } else if (!folder.DeleteFile(entry, st)) {
      result = false;
    }
  }
  return result && parent.RemoveFolder(name);
}

bool RemContentAt(TOpenFolder& parent, const std::string& name, bool ageTest, TFileTime threshold) {
  TOpenFolder folder = TOpenFolder::OpenAt(parent.fd(), name, true);
  if (!folder.IsOpen()) return true;  // nothing in it could be deleted; that does not count

  bool result = true;
  for (const std::string& entry : folder.Names()) {
    struct stat st {};
    if (!folder.Stat(entry, st)) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!RemContentAt(folder, entry, ageTest, threshold)) result = false;
    } else if (!ageTest || ModifiedTime(st) <= threshold) {
      folder.DeleteFile(entry, st);
    } else {
      result = false;
    }
  }
  if (result) parent.RemoveFolder(name);
  return result;
}

}  // namespace

bool ClearCacheFolder(const std::string& dir, bool force, const TIsExcludedFolder& isExcluded) {
  if (dir.empty()) RaiseAssertionFailed("Dir path is empty in ClearCacheDirectories");
  const TParentAndName split = SplitLast(dir);
  if (split.name.empty()) return false;  // the root is no cache folder
  TOpenFolder parent = TOpenFolder::Open(split.parent);
  if (!parent.IsOpen()) return parent.Error() == ENOENT;
  return ClearAt(parent, split.name, std::string(WithoutTrailingSlash(dir)), force, isExcluded);
}

bool ForceRemContentDirectories(const std::string& folder, bool ageTest, TFileTime threshold) {
  const TParentAndName split = SplitLast(folder);
  if (split.name.empty()) return false;
  TOpenFolder parent = TOpenFolder::Open(split.parent);
  if (!parent.IsOpen()) return true;
  return RemContentAt(parent, split.name, ageTest, threshold);
}

bool CleanFolderContent(const std::string& folder, bool removeAll, TFileTime threshold,
                        const std::function<bool()>& shouldStop) {
  const TParentAndName split = SplitLast(folder);
  if (split.name.empty()) return true;
  TOpenFolder parent = TOpenFolder::Open(split.parent);
  if (!parent.IsOpen()) return true;
  TOpenFolder watched = TOpenFolder::OpenAt(parent.fd(), split.name, true);
  if (!watched.IsOpen()) return true;

  for (const std::string& entry : watched.Names()) {
    if (shouldStop && shouldStop()) return false;
    struct stat st {};
    if (!watched.Stat(entry, st)) continue;
    if (!removeAll && ModifiedTime(st) > threshold) continue;
    if (S_ISDIR(st.st_mode)) {
      RemContentAt(watched, entry, !removeAll, threshold);
    } else if (!IsReadOnly(st)) {
      watched.DeleteFile(entry, st);  // a read-only file survives
    }
  }
  return true;
}

std::optional<TFileTime> LastWriteTime(std::string_view path) {
  struct stat st {};
  if (::lstat(std::string(WithoutTrailingSlash(path)).c_str(), &st) != 0) return std::nullopt;
  return ModifiedTime(st);
}

bool EntryExists(std::string_view path) {
  struct stat st {};
  return ::lstat(std::string(WithoutTrailingSlash(path)).c_str(), &st) == 0;
}

bool RemoveEntry(std::string_view path) {
  const std::string name(WithoutTrailingSlash(path));
  struct stat st {};
  // A path below something that is no folder cannot exist either.
  if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISDIR(st.st_mode)) {
    ForceRemDirectories(name);
  } else {
    ::unlink(name.c_str());
  }
  return !EntryExists(name);
}

}  // namespace orv
