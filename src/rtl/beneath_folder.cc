/*
 * Resolves names below an open root folder without following links or leaving it, and builds
 * path-based file operations on that. Guarded() decides the route: a path strictly below a
 * registered root is split into root and relative name and goes through TBeneathFolder, while
 * other paths take the ordinary system calls. TBeneathFolder asks the kernel to resolve the whole
 * name at once and otherwise walks it level by level, holding a descriptor of the folder reached
 * so far. The registered roots are process-wide state under one mutex, so they have to be set
 * before the paths below them are used. Most failures come back through errno or an error_code,
 * but a link met below a guarded root raises ELinkRefused.
 */
#include "rtl/beneath_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace orv {

namespace fs = std::filesystem;

namespace {

// O_NOFOLLOW with O_DIRECTORY makes the open of a level fail when it is a link, even one that
// leads to a folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The levels of a relative name; "" and "." levels are dropped. An absolute
// name or a ".." level raises.
std::vector<std::string_view> Levels(std::string_view relative) {
  // The views returned point into the caller's text, which must outlive them. For example
  // "a//./b/" gives "a" and "b", and an empty name gives no levels at all.
  if (relative.starts_with('/'))
    throw ENotBeneath("The name \"" + std::string(relative) + "\" is absolute");
  std::vector<std::string_view> levels;
  std::size_t start = 0;
  // With start equal to the size the loop still runs once, on an empty last level that is dropped;
  // start then passes the size and ends it.
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view level = relative.substr(start, end - start);
    // A ".." is refused even where it would stay inside, as in "a/../b", because levels are not
    // folded here.
    if (level == "..")
      throw ENotBeneath("The name \"" + std::string(relative) + "\" leaves its folder");
    if (!level.empty() && level != ".") levels.push_back(level);
    start = end + 1;
  }
  return levels;
}

// Joins the first count levels, so a caller can name the path as far as the level that failed.
std::string Joined(const std::vector<std::string_view>& levels, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (!text.empty()) text += '/';
    text += levels[i];
  }
  return text;
}

// Whether the entry of the open folder is a link itself.
bool IsLinkAt(int folder, const std::string& name) {
  // A failed fstatat answers false and overwrites errno, so callers that still need the earlier
  // error save it first.
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

[[noreturn]] void RaiseLink(const std::string& path) {
  throw ELinkRefused("The path \"" + path + "\" is a link, which is not followed here");
}

std::string WithName(const std::string& folder, std::string_view name) {
  if (name.empty()) return folder;
  // The root "/" already ends in the separator; "/" and "a" give "/a", not "//a".
  return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

// A path made absolute and lexically normal, without a trailing "/" (the
// root "/" itself excepted).
std::string Normal(std::string_view path) {
  fs::path p{std::string(path)};
  if (!p.is_absolute()) {
    std::error_code ignored;
    p = fs::absolute(p, ignored);
  }
  // The folding is by text alone: "/srv/data/../x" becomes "/srv/x" without a look at the disk. A
  // trailing slash survives lexically_normal and is cut next, so that a folder has one spelling
  // when roots are compared.
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The holder and the last name of a path ("a/b/" -> "a", "b").
std::pair<std::string, std::string> SplitLast(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  // A slash at position 0 is kept as the holder: "/b" gives "/" and "b", where cutting it would
  // leave an empty folder name. A bare "b" was given the holder "." above.
  return {std::string(path.substr(0, slash == 0 ? 1 : slash)), std::string(path.substr(slash + 1))};
}

fs::file_type TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISLNK(mode)) return fs::file_type::symlink;
  if (S_ISBLK(mode)) return fs::file_type::block;
  if (S_ISCHR(mode)) return fs::file_type::character;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  return fs::file_type::unknown;
}

std::mutex gGuardLock;
std::string gGuarded;                   // guarded by gGuardLock
std::vector<std::string> gAlsoGuarded;  // guarded by gGuardLock

// The guarded folder opened (made first with create); nothing with errno
// set when it cannot be.
std::optional<TBeneathFolder> OpenGuarded(const std::string& root, bool create) {
  // A failure to create is ignored here because the open below fails too and leaves its reason in
  // errno.
  if (create) {
    std::error_code ignored;
    fs::create_directories(root, ignored);
  }
  // This trial open turns an unusable root into an empty result with errno, where the constructor
  // of TBeneathFolder raises. Links in the path of the root itself are followed; the refusal of
  // links starts beneath it.
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return TBeneathFolder(root);
}

struct TGuardedPath {
  std::string root;
  std::string relative;
};

bool IsStrictlyBelow(const std::string& normal, const std::string& root) {
  if (root.empty()) return false;
  // The added slash keeps siblings out: with the root "/srv/data", "/srv/data/a" is below it but
  // "/srv/data2" is not. The root itself is not strictly below either, so it is handled as an
  // ordinary path.
  const std::string prefix = root == "/" ? root : root + "/";
  return normal.size() > prefix.size() && normal.starts_with(prefix);
}

std::optional<TGuardedPath> Guarded(std::string_view path) {
  if (path.empty()) return std::nullopt;
  // Normalised before the comparison, so a path that climbs out of a root with ".." is judged by
  // where it ends up in text.
  const std::string normal = Normal(path);
  std::string root;
  {
    // The winning root is copied under the lock, so the file operations that follow run without
    // holding it.
    const std::lock_guard lock(gGuardLock);
    if (IsStrictlyBelow(normal, gGuarded)) root = gGuarded;
    // The longest matching root wins, so with "/srv" and "/srv/data" both registered,
    // "/srv/data/a" is resolved from "/srv/data".
    for (const std::string& also : gAlsoGuarded)
      if (also.size() > root.size() && IsStrictlyBelow(normal, also)) root = also;
  }
  if (root.empty()) return std::nullopt;
  // Skips the root and its slash: "/srv/data" has 9 characters, so "/srv/data/a/b" is cut at 10
  // and leaves "a/b". The root "/" is its own slash, hence 1.
  const std::size_t skip = root == "/" ? 1 : root.size() + 1;
  return TGuardedPath{std::move(root), normal.substr(skip)};
}

}  // namespace

// ---------------------------------------------------------------------------

TDescriptor& TDescriptor::operator=(TDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor that it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left at -1, so its destructor does not close the descriptor that has just
    // changed hands.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TDescriptor::~TDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

TBeneathFolder::TBeneathFolder(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  fd_ = TDescriptor(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_.Valid())
    throw EFOpenError("Cannot open the folder \"" + root_ + "\". " + std::strerror(errno));
}

namespace {
std::atomic<bool> gLevelByLevel{false};  // tests: no openat2
}  // namespace

bool TBeneathFolder::KernelResolvesBeneath() {
  // Tested before the cached answer, so the switch works at any time, even after the kernel has
  // been probed.
  if (gLevelByLevel.load(std::memory_order_relaxed)) return false;
  // Probed once per process, on the current folder; the static initialiser lets concurrent first
  // callers wait for one result.
  static const bool resolves = [] {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
    if (fd < 0) return false;  // ENOSYS, or refused by a filter
    ::close(static_cast<int>(fd));
    return true;
  }();
  return resolves;
}

void TBeneathFolder::ResolveLevelByLevel(bool always) { gLevelByLevel.store(always); }

TDescriptor TBeneathFolder::Walk(std::string_view relative, bool create, mode_t mode) const {
  const std::vector<std::string_view> levels = Levels(relative);
  // A duplicate, because the caller owns what is returned and fd_ must stay open. With no levels
  // this duplicate of the root is the result.
  TDescriptor holder(::dup(fd_.Get()));
  if (!holder.Valid()) return holder;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::string name(levels[i]);
    int next = ::openat(holder.Get(), name.c_str(), kFolderFlags);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST means that someone else made the entry after the open failed. The second open
      // decides whether it is usable, and it refuses a link just as the first did.
      if (::mkdirat(holder.Get(), name.c_str(), mode) != 0 && errno != EEXIST) return {};
      next = ::openat(holder.Get(), name.c_str(), kFolderFlags);
    }
    if (next < 0) {
      // Saved because IsLinkAt may change errno, and the caller reads the reason from there.
      const int error = errno;
      // Both codes can also have other causes, so the entry is looked at before a link is blamed.
      // In "a/b/c" with "b" a link, i is 1 and the message names the root followed by "a/b".
      if ((error == ELOOP || error == ENOTDIR) && IsLinkAt(holder.Get(), name))
        RaiseLink(WithName(root_, Joined(levels, i + 1)));
      errno = error;
      return {};
    }
    // The assignment closes the level above; from here on names are resolved from the folder just
    // opened, even if it is renamed meanwhile.
    holder = TDescriptor(next);
  }
  return holder;
}

TDescriptor TBeneathFolder::OpenFolder(std::string_view relative, bool create, mode_t mode) const {
  return Walk(relative, create, mode);
}

TDescriptor TBeneathFolder::Open(std::string_view relative, int flags, mode_t mode) const {
  const std::vector<std::string_view> levels = Levels(relative);
  // The name means the root itself, which is opened anew so that the caller's flags apply to it.
  if (levels.empty()) return TDescriptor(::openat(fd_.Get(), ".", flags | O_CLOEXEC));
  const bool creates = (flags & (O_CREAT | O_TMPFILE)) != 0;
  if (KernelResolvesBeneath()) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.mode = creates ? mode : 0;
    // RESOLVE_NO_SYMLINKS covers the levels on the way, which O_NOFOLLOW alone does not: that flag
    // looks at the last one.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const std::string name = Joined(levels, levels.size());
    for (;;) {
      const long fd = ::syscall(SYS_openat2, fd_.Get(), name.c_str(), &how, sizeof how);
      if (fd >= 0) return TDescriptor(static_cast<int>(fd));
      const int error = errno;
      if (error == EINTR) continue;
      // A link on the way (ELOOP, or ENOTDIR for one in place of a
      // folder), or a resolution the kernel could not finish safely now:
      // the walk below finds and names the link, or opens the path.
      if (error != ELOOP && error != ENOTDIR && error != EAGAIN && error != EXDEV) {
        errno = error;
        return {};
      }
      break;  // the kernel could not resolve it safely now: walk instead
    }
  }
  // All levels but the last are walked as folders, and the last is opened with the caller's flags:
  // "a/b/c" walks "a/b" and opens "c" there. Missing folders on the way are not created, whatever
  // the flags say.
  const TDescriptor holder = Walk(Joined(levels, levels.size() - 1), false, 0);
  if (!holder.Valid()) return {};
  const std::string last(levels.back());
  const int fd = ::openat(holder.Get(), last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    const int error = errno;
    if ((error == ELOOP || error == ENOTDIR) && IsLinkAt(holder.Get(), last))
      RaiseLink(WithName(root_, relative));
    errno = error;
  }
  return TDescriptor(fd);
}

// ---------------------------------------------------------------------------

void SetGuardedFolder(std::string_view folder) {
  // An empty name removes this guard; folders added by AddGuardedFolder stay guarded.
  std::string normal = folder.empty() ? std::string() : Normal(folder);
  const std::lock_guard lock(gGuardLock);
  gGuarded = std::move(normal);
}

void AddGuardedFolder(std::string_view folder) {
  if (folder.empty()) return;
  std::string normal = Normal(folder);
  const std::lock_guard lock(gGuardLock);
  // Compared in normal form, so "/srv/data/" and "/srv/data" count as one folder.
  if (std::find(gAlsoGuarded.begin(), gAlsoGuarded.end(), normal) == gAlsoGuarded.end())
    gAlsoGuarded.push_back(std::move(normal));
}

std::string GuardedFolder() {
  const std::lock_guard lock(gGuardLock);
  return gGuarded;
}

std::optional<std::string> BelowGuardedFolder(std::string_view path) {
  std::optional<TGuardedPath> guarded = Guarded(path);
  if (!guarded) return std::nullopt;
  return std::move(guarded->relative);
}

// Splits a path into its open holding folder and its last name, for system calls that take such a
// pair. The last entry need not exist and is not examined. An invalid folder in the result means
// failure, with the reason in errno.
TPlaceAt PlaceOf(std::string_view path, bool create) {
  TPlaceAt place;
  if (const std::optional<TGuardedPath> guarded = Guarded(path)) {
    place.guarded = true;
    auto [holder, name] = SplitLast(guarded->relative);
    place.name = std::move(name);
    const std::optional<TBeneathFolder> root = OpenGuarded(guarded->root, create);
    // With create the missing holders are made, never the last name itself. The result has its own
    // descriptor, so it outlives root.
    if (root) place.folder = root->OpenFolder(holder == "." ? "" : holder, create);
    return place;
  }
  auto [holder, name] = SplitLast(path);
  place.name = std::move(name);
  place.folder = TDescriptor(::open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Creation is tried just when the holder is missing; its own error is dropped because the second
  // open sets errno again.
  if (!place.folder.Valid() && errno == ENOENT && create) {
    std::error_code error;
    fs::create_directories(holder, error);
    place.folder = TDescriptor(::open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  return place;
}

// The caller owns the returned descriptor and must close it; -1 means failure with errno set. A
// link below a guarded root raises instead.
int OpenPath(const fs::path& path, int flags, mode_t mode) {
  if (const std::optional<TGuardedPath> guarded = Guarded(path.native())) {
    const std::optional<TBeneathFolder> root = OpenGuarded(guarded->root, false);
    if (!root) return -1;
    return root->Open(guarded->relative, flags, mode).Release();
  }
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

TDescriptor OpenFolderPath(const fs::path& path, bool create, mode_t mode) {
  if (const std::optional<TGuardedPath> guarded = Guarded(path.native())) {
    const std::optional<TBeneathFolder> root = OpenGuarded(guarded->root, create);
    if (!root) return {};
    return root->OpenFolder(guarded->relative, create, mode);
  }
  if (create) {
    std::error_code error;
    fs::create_directories(path, error);
  }
  return TDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// True means that the folders exist afterwards, including when they did already, unlike the result
// of create_directories.
bool MakeFolders(const fs::path& path, std::error_code& error) {
  error.clear();
  if (!Guarded(path.native())) {
    fs::create_directories(path, error);
    return !error;
  }
  if (!OpenFolderPath(path, true).Valid()) error.assign(errno, std::generic_category());
  return !error;
}

// Both ends are held as open folders, so renaming a folder above them meanwhile does not redirect
// the call. In a guarded place a link is refused at either end, even though renameat would move or
// replace the link itself.
void RenamePath(const fs::path& from, const fs::path& to, std::error_code& error) {
  error.clear();
  const TPlaceAt source = PlaceOf(from.native());
  if (!source.folder.Valid()) return error.assign(errno, std::generic_category());
  if (source.guarded && IsLinkAt(source.folder.Get(), source.name)) RaiseLink(Normal(from.native()));
  const TPlaceAt target = PlaceOf(to.native());
  if (!target.folder.Valid()) return error.assign(errno, std::generic_category());
  if (target.guarded && IsLinkAt(target.folder.Get(), target.name)) RaiseLink(Normal(to.native()));
  if (::renameat(source.folder.Get(), source.name.c_str(), target.folder.Get(),
                 target.name.c_str()) != 0)
    error.assign(errno, std::generic_category());
}

void LinkPath(const fs::path& existing, const fs::path& name, std::error_code& error) {
  error.clear();
  const TPlaceAt source = PlaceOf(existing.native());
  if (!source.folder.Valid()) return error.assign(errno, std::generic_category());
  if (source.guarded && IsLinkAt(source.folder.Get(), source.name))
    RaiseLink(Normal(existing.native()));
  const TPlaceAt target = PlaceOf(name.native());
  if (!target.folder.Valid()) return error.assign(errno, std::generic_category());
  if (target.guarded && IsLinkAt(target.folder.Get(), target.name)) RaiseLink(Normal(name.native()));
  // With flags 0 a link as the source, possible outside the guarded folders, is itself given the
  // new name rather than its target. An existing target is not replaced and ends in an error.
  if (::linkat(source.folder.Get(), source.name.c_str(), target.folder.Get(), target.name.c_str(),
               0) != 0)
    error.assign(errno, std::generic_category());
}

bool RemovePath(const fs::path& path, std::error_code& error) {
  error.clear();
  if (!Guarded(path.native())) return fs::remove(path, error);
  const TPlaceAt place = PlaceOf(path.native());
  if (!place.folder.Valid()) {
    // A missing holder means there is nothing to remove: false without an error, as fs::remove
    // answers. The missing entry below is treated alike.
    if (errno != ENOENT) error.assign(errno, std::generic_category());
    return false;
  }
  struct stat info {};
  if (::fstatat(place.folder.Get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) error.assign(errno, std::generic_category());
    return false;
  }
  if (S_ISLNK(info.st_mode)) RaiseLink(Normal(path.native()));
  // unlinkat removes a folder only with AT_REMOVEDIR, and then only an empty one; contents are not
  // removed along with it.
  if (::unlinkat(place.folder.Get(), place.name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) !=
      0) {
    error.assign(errno, std::generic_category());
    return false;
  }
  return true;
}

// Describes a link at the last name rather than its target. False leaves the reason in errno,
// which PathStatus reads; a link among the folders above a guarded entry raises.
bool StatPath(const fs::path& path, struct stat& info) {
  if (!Guarded(path.native())) return ::lstat(path.c_str(), &info) == 0;
  const TPlaceAt place = PlaceOf(path.native());
  return place.folder.Valid() &&
         ::fstatat(place.folder.Get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

fs::file_status PathStatus(const fs::path& path, std::error_code& error) {
  error.clear();
  if (!Guarded(path.native())) return fs::symlink_status(path, error);
  struct stat info {};
  if (StatPath(path, info)) return fs::file_status(TypeOf(info.st_mode));
  // ENOTDIR counts as absent too: below a plain file nothing can exist.
  if (errno == ENOENT || errno == ENOTDIR) return fs::file_status(fs::file_type::not_found);
  error.assign(errno, std::generic_category());
  return fs::file_status(fs::file_type::none);
}

fs::file_status FollowedStatus(const fs::path& path, std::error_code& error) {
  if (!Guarded(path.native())) return fs::status(path, error);
  const fs::file_status status = PathStatus(path, error);
  // Following is not permitted below a guarded root, so a link raises there instead of being
  // reported as the type of its target.
  if (fs::is_symlink(status)) RaiseLink(Normal(path.native()));
  return status;
}

fs::file_status PathStatus(const fs::path& path) {
  std::error_code ignored;
  return PathStatus(path, ignored);
}

// Entries come in the order of readdir, unsorted. On an error the list is empty, so callers can
// loop over it and test the error afterwards.
std::vector<TFolderEntry> ListFolder(const fs::path& path, std::error_code& error) {
  error.clear();
  std::vector<TFolderEntry> entries;
  TDescriptor folder = OpenFolderPath(path);
  if (!folder.Valid()) {
    error.assign(errno, std::generic_category());
    return entries;
  }
  // On success the listing takes over the descriptor; on failure folder still owns it and closes
  // it on return.
  DIR* listing = ::fdopendir(folder.Get());
  if (listing == nullptr) {
    error.assign(errno, std::generic_category());
    return entries;
  }
  const int at = folder.Release();  // closed with the listing
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    TFolderEntry item;
    item.Name = std::string(name);
    struct stat info {};
    // Asked relative to the open folder and without following, so a link is listed as a link. An
    // entry that has vanished since stays in the list with its default type.
    if (::fstatat(at, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) item.Type = TypeOf(info.st_mode);
    entries.push_back(std::move(item));
  }
  ::closedir(listing);
  return entries;
}

}  // namespace orv

namespace orv {

bool CopyFilePath(const fs::path& from, const fs::path& to, bool overwrite,
                  std::error_code& error) {
  error.clear();
  const auto failed = [&error](int code) {
    error.assign(code, std::generic_category());
    return false;
  };
  const TDescriptor in(OpenPath(from, O_RDONLY));
  if (!in.Valid()) return failed(errno);
  struct stat info {};
  if (::fstat(in.Get(), &info) != 0) return failed(errno);
  // Checked on the open descriptor, so the answer holds for the very file that is read below.
  // Folders, devices and the like give EINVAL.
  if (!S_ISREG(info.st_mode)) return failed(EINVAL);
  const mode_t permissions = info.st_mode & 07777;
  // Without overwrite, O_EXCL makes an existing target fail with EEXIST rather than be changed.
  const TDescriptor out(
      OpenPath(to, O_WRONLY | O_CREAT | (overwrite ? O_TRUNC : O_EXCL), permissions));
  if (!out.Valid()) return failed(errno);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(errno);
    if (got == 0) break;
    // A write may take less than asked: of 65536 bytes read, a write of 40000 leaves done at 40000
    // and the next one offers 25536.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.Get(), buffer.data() + done, std::size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return failed(errno);
      done += put;
    }
  }
  // The mode given at creation is cut by the umask, 0666 becoming 0644 under 022, and a truncated
  // file keeps its old mode; this sets the source's bits in both cases.
  if (::fchmod(out.Get(), permissions) != 0) return failed(errno);
  return true;
}

// Merges into a target folder that already exists and stops at the first error, leaving what has
// been copied so far. Without overwrite, one existing file is enough to stop it.
void CopyTree(const fs::path& from, const fs::path& to, bool overwrite, std::error_code& error) {
  if (!MakeFolders(to, error)) return;
  const bool guarded = Guarded(from.native()).has_value();
  // If the listing fails the loop has no entries and the function returns with error still set.
  for (const TFolderEntry& entry : ListFolder(from, error)) {
    const fs::path source = from / entry.Name;
    const fs::path target = to / entry.Name;
    if (entry.Type == fs::file_type::directory) {
      CopyTree(source, target, overwrite, error);
    } else if (entry.Type == fs::file_type::symlink) {
      if (guarded) RaiseLink(Normal(source.native()));
      // The link itself is recreated with its text unchanged, so a relative one may lead elsewhere
      // from its new place.
      fs::copy_symlink(source, target, error);
    } else {
      CopyFilePath(source, target, overwrite, error);
    }
    if (error) return;
  }
}

}  // namespace orv
