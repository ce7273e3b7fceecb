#pragma once
// Paths and files: joining path parts, file URIs, file sizes, recursive
// folder deletion that never follows symbolic links, and UTF-8 text files
// written under an advisory lock.
//
// Names from the server or a script never go into SmartCombine as they come:
// SafeJoin (common/safe_path.h) keeps them below their base folder.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "rtl/date_time.h"
#include "rtl/stream.h"

namespace orv {

struct TPathHelper {
  // The two parts joined: an empty part gives the other; a rooted second
  // part ("/...") or one with the long-path prefix "\\?\" is taken as it
  // is; otherwise every "\" and "/" of the second part becomes "/" and the
  // parts are joined with one "/" (none when the first already ends with
  // "/" or "\"). A part holding NUL raises EArgumentException ("Invalid
  // characters in path").
  static std::string SmartCombine(std::string_view first, std::string_view second);

  // The path expanded to a full path (against the current folder, "." and
  // ".." resolved). Linux has no long-path prefix to add.
  static std::string ToLongPath(std::string_view path);
};

// A "file:" URI (letter case ignored) as a local path: "file:///a%20b",
// "file://localhost/a%20b" and "file:/a%20b" all give "/a b"; query and
// fragment are dropped. Any other text, and a URI that does not convert (a
// remote host, a bad escape, an encoded NUL), comes back unchanged.
std::string SmartUrlToFilePath(std::string_view text);

// The "file:" URI of a file name: "file://" followed by the full path, every
// byte outside the URI path characters percent-encoded.
std::string FileNameToUriWideStr(std::string_view fileName);

// The size of the file in bytes (0 for a folder), read without opening it
// and following links; -1 when it cannot be read (missing, no access).
std::int64_t GetFileSize(const std::string& fileName);

// What the deletions tell their callback about a file.
struct TDirEntry {
  std::string Name;  // without folder
  std::int64_t Size = 0;
  TDateTime Time;         // last write, local time
  bool ReadOnly = false;  // the owner may not write it
  bool SymLink = false;   // a link: only the link itself is ever deleted
};

// Asked before a file is deleted, with its folder (ending in "/") and its
// entry; false keeps the file.
using TForceRemDirectoriesCallback =
    std::function<bool(const std::string& folder, const TDirEntry& entry)>;

// Deletes the folder and everything in it; true on full success. Entries are
// visited in the order the system lists them: subfolders are removed the same
// way, files are offered to the callback (when given), made writable and
// deleted. After the first failure the walk goes on offering files to the
// callback but deletes nothing more. Symbolic links are deleted as links,
// never followed; a folder that is itself a link is unlinked. An empty path
// raises EAssertionFailed ("Dir path is empty in ForceRemDirectories").
bool ForceRemDirectories(const std::string& folder,
                         const TForceRemDirectoriesCallback& callback = nullptr);

// The same for the folder's contents; the folder itself stays. A missing
// folder has nothing to clear (true); a folder that is a link is not
// followed (false). An empty path raises EAssertionFailed ("Dir path is
// empty in ForceClearDirectories").
bool ForceClearDirectories(const std::string& folder,
                           const TForceRemDirectoriesCallback& callback = nullptr);

// Times and the read-only attribute of a file or folder (working copies).
// Times are UTC date-times kept at whole milliseconds, so a time set and read
// back compares equal. Read-only is the owner's write bit. Symbolic links are
// followed, except below the cache root (rtl/beneath_folder.h), where a link
// on the way or at the path raises ELinkRefused; the other errors raise
// EFileAttributeError with the path and reason.
class EFileAttributeError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// False when nothing exists at the path.
bool GetPathLastWriteTimeUTC(const std::string& path, TDateTime& time);
void SetPathLastWriteTimeUTC(const std::string& path, TDateTime time);
// The same for an open file; `path` only names it in the error.
void SetFileLastWriteTimeUTC(int fd, const std::string& path, TDateTime time);
// False for a missing path.
bool GetPathReadOnly(const std::string& path);
void SetPathReadOnly(const std::string& path, bool readOnly);

struct TFileHelper {
  // How often a write waits 10 ms for another writer's lock before it gives
  // up: about five seconds.
  static constexpr int kLockRetries = 500;

  // Creates the file or truncates it and writes the text (UTF-8, no
  // byte-order mark). While the file is written nobody else writes it: it is
  // locked exclusively, or with shared set, shared with other shared
  // writers. When another writer holds a conflicting lock, retry waits for
  // it (up to kLockRetries x 10 ms); without retry, or when the lock stays,
  // EFOpenError is raised. A file that cannot be created at all (missing
  // folder, no permission) raises EFCreateError at once; a link at the name
  // raises EFOpenError and nothing is written through it.
  static void WriteAllTextEx(const std::string& fileName, std::string_view text, bool retry,
                             bool shared);

  // Appends the text at the end of the file, creating it when missing; locks
  // and errors as for WriteAllTextEx.
  static void AppendAllTextEx(const std::string& fileName, std::string_view text, bool retry,
                              bool shared);
};

}  // namespace orv
