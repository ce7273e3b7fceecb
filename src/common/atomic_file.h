#pragma once
// Files that other processes may read while they are written: several runs
// of one user share the cache and application folders, so a file there is
// never rewritten in place. The new bytes go through TAtomicFileWriter
// (common/atomic_file_writer.h): a new file beside the target renamed over
// its name, so a reader opens either the old file or the new one, never a
// part. A symbolic link planted at the name is replaced, not followed.
//
// A file whose bytes already are the new ones is left alone: runs that
// regenerate the same text write nothing.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "rtl/date_time.h"

namespace orv {

struct TAtomicWriteOptions {
  // Permissions of a file that does not exist yet (before the umask). A
  // file that exists passes its own permissions on to its replacement.
  mode_t Mode = 0666;
  // Set: the owner write bit afterwards (read-only when true). Unset: a
  // replaced file keeps its read-only state, a new file is writable.
  std::optional<bool> ReadOnly;
  // Set: the file's last write time afterwards (UTC, whole milliseconds).
  // Unset: a new file has the time it was written, an unchanged file keeps
  // its own.
  std::optional<TDateTime> LastWriteTime;
  // False writes even when the bytes are the same.
  bool SkipUnchanged = true;
};

// Puts `content` at `path` as described above; the folder must exist. True
// when the file was written, false when it already held these bytes (its
// read-only state and time still follow the options). A file that cannot be
// made raises EFCreateError, a failed write or rename EWriteError, both
// naming `path`; the temporary file is gone afterwards and the old file
// stays as it was.
bool WriteFileAtomically(const std::string& path, std::string_view content,
                         const TAtomicWriteOptions& options = {});

// The same with the bytes of a finished file of ours (`prepared`, for
// example a download in the temporary folder), which is consumed: moved into
// place when it lies on the target's file system, else copied beside the
// target first; deleted when the target already holds its bytes. A new file
// takes the prepared file's permissions (options.Mode is not used).
bool ReplaceFileAtomically(const std::string& path, const std::string& prepared,
                           const TAtomicWriteOptions& options = {});

}  // namespace orv
