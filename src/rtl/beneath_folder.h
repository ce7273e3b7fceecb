#pragma once
// Files below a guarded folder are reached only from a descriptor of that
// folder, one name at a time, never through a symbolic link.
//
// The guarded folder is the cache root (set with the cache root at login):
// the program alone writes below it, so a link found there was planted by
// someone else, and following it would let a run delete, rename, overwrite
// or upload files of the link's target. Every path below the guarded folder
// is therefore resolved from an open descriptor of it: with openat2
// (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the kernel has it, else with
// openat and O_NOFOLLOW level by level. A link at any level, the last one
// included, is refused with ELinkRefused naming it, and nothing is done
// through it. The guarded folder itself may be a link: it is where the user
// keeps the cache.
//
// The path functions take any path: one below the guarded folder goes this
// way; any other is left to the system as it comes (a user's own file may
// well lie behind a link).
//
//   TBeneathFolder cache(root);
//   TDescriptor fd = cache.Open("Apps/x/index.mjs", O_RDONLY);
//   MakeFolders(Environment().AppsRootDir() + "node_modules", error);
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "rtl/stream.h"

namespace orv {

// A symbolic link found where a path below the guarded folder passes.
class ELinkRefused : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A relative name that would leave its folder (absolute, or climbing with
// "..").
class ENotBeneath : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// An open file descriptor, closed with the object.
class TDescriptor {
 public:
  TDescriptor() = default;
  explicit TDescriptor(int fd) : fd_(fd) {}
  TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TDescriptor& operator=(TDescriptor&& other) noexcept;
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  ~TDescriptor();

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives the descriptor to the caller, who closes it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// A folder through whose descriptor the paths below it are opened.
// Relative names use "/" between levels; "" and "." are the folder itself.
// A name that is absolute or holds ".." raises ENotBeneath; a link met on
// the way raises ELinkRefused naming it. Other failures come back as an
// invalid descriptor with errno set, as from open.
class TBeneathFolder {
 public:
  // Opens the folder (following a link in its own place); raises EFOpenError
  // naming it when it cannot.
  explicit TBeneathFolder(std::string root);

  const std::string& Root() const { return root_; }
  int Fd() const { return fd_.Get(); }

  // The folder at the relative name; with create, missing levels are made
  // with mode (before the umask).
  TDescriptor OpenFolder(std::string_view relative, bool create = false,
                         mode_t mode = 0777) const;
  // Whatever the relative name holds, opened with flags (O_NOFOLLOW and
  // O_CLOEXEC added) and, when it is created, mode.
  TDescriptor Open(std::string_view relative, int flags, mode_t mode = 0666) const;

  // Whether openat2 resolves for us on this kernel (asked once), and, for
  // tests, a way to resolve level by level as on a kernel without it.
  static bool KernelResolvesBeneath();
  static void ResolveLevelByLevel(bool always);

 private:
  TDescriptor Walk(std::string_view relative, bool create, mode_t mode) const;

  std::string root_;
  TDescriptor fd_;
};

// ---------------------------------------------------------------------------
// Paths

// The folder that is guarded from now on; empty: none. The folder's own
// path is kept lexically normal, without a trailing "/".
void SetGuardedFolder(std::string_view folder);
std::string GuardedFolder();
// Another folder guarded as the first is, for the life of the process: the
// cache root of a second session of the program, which lies beside the
// first's.
void AddGuardedFolder(std::string_view folder);

// The path relative to the guarded folder when it lies strictly below it
// (decided lexically; of the guarded folders the one nearest to it);
// nothing otherwise.
std::optional<std::string> BelowGuardedFolder(std::string_view path);

// The folder that holds a path, opened, and the path's last name. Below the
// guarded folder the holder is reached without links (with create, its
// missing levels are made); elsewhere it is opened as the system resolves
// it. An invalid folder with errno set when it cannot be opened.
struct TPlaceAt {
  TDescriptor folder;
  std::string name;
  bool guarded = false;  // the path lies below the guarded folder
};
TPlaceAt PlaceOf(std::string_view path, bool create = false);

// open(2) for any path: below the guarded folder the last level is not
// followed either. -1 with errno set on failure (a link raises).
int OpenPath(const std::filesystem::path& path, int flags, mode_t mode = 0666);

// The folder at the path, opened (with create, made with its missing levels
// first). Invalid with errno set when it cannot be.
TDescriptor OpenFolderPath(const std::filesystem::path& path, bool create = false, mode_t mode = 0777);

// std::filesystem's create_directories, rename, remove and symlink_status
// for any path; below the guarded folder a link on the way raises
// ELinkRefused, the other failures go to `error` as there. RemovePath
// removes a file or an empty folder, never a link below the guarded folder.
bool MakeFolders(const std::filesystem::path& path, std::error_code& error);
void RenamePath(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);
bool RemovePath(const std::filesystem::path& path, std::error_code& error);
// link(2): the file at `existing` gets the second name `name` (on the same
// file system); a link at either place below the guarded folder raises.
void LinkPath(const std::filesystem::path& existing, const std::filesystem::path& name,
              std::error_code& error);
std::filesystem::file_status PathStatus(const std::filesystem::path& path, std::error_code& error);
// The same with a failure taken as nothing there (file_type::none).
std::filesystem::file_status PathStatus(const std::filesystem::path& path);
// std::filesystem's status, which follows a link at the path: below the
// guarded folder such a link raises ELinkRefused instead.
std::filesystem::file_status FollowedStatus(const std::filesystem::path& path,
                                            std::error_code& error);
// lstat(2) for any path; false with errno set when nothing can be read.
bool StatPath(const std::filesystem::path& path, struct stat& info);

// std::filesystem's copy_file and recursive copy for any paths: below the
// guarded folder nothing is read or written through a link. CopyFilePath
// gives the target the source's permissions; with overwrite an existing
// target takes the new bytes, without it the copy fails. CopyTree makes the
// target folder and copies files and folders into it, overwriting as told
// (links are copied as links from elsewhere, refused from below the guarded
// folder).
bool CopyFilePath(const std::filesystem::path& from, const std::filesystem::path& to,
                  bool overwrite, std::error_code& error);
void CopyTree(const std::filesystem::path& from, const std::filesystem::path& to, bool overwrite,
              std::error_code& error);

// One entry of a folder.
struct TFolderEntry {
  std::string Name;
  std::filesystem::file_type Type = std::filesystem::file_type::unknown;  // not followed
};
// The entries of the folder ("." and ".." left out) in the order the system
// lists them; empty with `error` set when it cannot be read.
std::vector<TFolderEntry> ListFolder(const std::filesystem::path& path, std::error_code& error);

}  // namespace orv
