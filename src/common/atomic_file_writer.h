#pragma once
// Writes a file whole or not at all, and never through a link planted at its
// name. The bytes go to a new file beside the target (exclusive create,
// mode 0600 before the umask) that is renamed over the target's name once
// complete: a reader sees the old file or the whole new one, and a link or
// file that another user put at the name is replaced, never followed or
// written into. Below the cache root a link on the way or at the name is
// refused (rtl/beneath_folder.h).
//
//   TAtomicFileWriter file(path);
//   file.Write(header);
//   file.Write(body);      // as many pieces as needed, nothing joined
//   file.Commit();         // renames; without it the destructor removes the
//                          // temporary file and the target stays as it was
#include <sys/types.h>

#include <string>
#include <string_view>

#include "rtl/beneath_folder.h"
#include "rtl/date_time.h"

namespace orv {

class TAtomicFileWriter {
 public:
  // Creates the temporary file with `mode` (before the umask); raises
  // EFCreateError when it cannot.
  explicit TAtomicFileWriter(std::string path, mode_t mode = 0600);
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;
  ~TAtomicFileWriter();

  // Appends the bytes; raises EWriteError when they cannot all be written.
  void Write(std::string_view bytes);
  // What the file gets before it takes the target's name: its permission
  // bits and its last write time (UTC). Raise EWriteError when refused.
  void SetPermissions(mode_t permissions);
  void SetLastWriteTime(TDateTime time);
  // The permission bits it was created with (the umask applied).
  mode_t Permissions() const;
  // Closes the temporary file, which stays under its own name until Commit
  // (or goes with the writer): many files can be made whole before any of
  // them takes its name, without holding a descriptor for each.
  void Close();
  // Closes the temporary file and renames it over the target; raises
  // EWriteError when that fails (the temporary file is then removed).
  void Commit();

  // For many files that take their names together or not at all:
  // Place puts the file at its name and keeps the file it replaced under a
  // hidden name beside it (raises EWriteError, changing nothing, when it
  // cannot); Restore puts the replaced file back (or removes the new one
  // when none was replaced); Settle removes the replaced file for good.
  // A writer that goes placed but not settled restores.
  void Place();
  void Restore() noexcept;
  void Settle() noexcept;

  // For tests: when set and answering true for a target's path, placing
  // that file fails as a rename onto a busy mount point does.
  static inline bool (*failPlacing)(const std::string& path) = nullptr;

  const std::string& Path() const { return path_; }

 private:
  void Discard() noexcept;
  void ReopenFolder();

  std::string path_;
  TDescriptor folder_;    // the folder that holds the target, while it is open
  std::string name_;      // the target's name there
  std::string temporary_; // the temporary file's name there
  std::string kept_;      // after Place: the replaced file's name there, if any
  bool placed_ = false;
  int fd_ = -1;
};

// Removes the temporary files of every writer not yet committed, for a run
// that a signal is ending; a writer started afterwards fails. Safe to call
// from any thread (not from a signal handler).
void RemoveUnfinishedFiles() noexcept;

}  // namespace orv
