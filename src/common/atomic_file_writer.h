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

  const std::string& Path() const { return path_; }

 private:
  void Discard() noexcept;
  void ReopenFolder();

  std::string path_;
  TDescriptor folder_;    // the folder that holds the target, while it is open
  std::string name_;      // the target's name there
  std::string temporary_; // the temporary file's name there
  int fd_ = -1;
};

}  // namespace orv
