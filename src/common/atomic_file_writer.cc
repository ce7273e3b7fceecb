#include "common/atomic_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <unordered_set>
#include <utility>

#include "common/file_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/stream.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

constexpr int kNameAttempts = 16;

// How much of the target's name the temporary name keeps: with the dots,
// the digits and ".tmp" it stays well within a file name's 255 bytes,
// whatever the target's length.
constexpr std::size_t kKeptNameBytes = 200;

// A name no other writer guesses: the target's name (its start, when long)
// hidden, with random hexadecimal digits.
std::string TemporaryNameBeside(const std::string& name) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uint64_t random = generator();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix(16, '0');
  for (char& digit : suffix) {
    digit = kDigits[random & 0xF];
    random >>= 4;
  }
  return "." + std::string(Utf8Prefix(name, kKeptNameBytes)) + "." + suffix + ".tmp";
}

// A rename that never replaces: where the file system cannot promise that,
// a plain rename (the names it is used with are new random ones).
int RenameNoReplace(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return -1;
  return ::renameat(folder, from.c_str(), folder, to.c_str());
}

// The temporary files being written and not yet committed, by their whole
// paths: a run ended by a signal removes them, so that nothing
// half-written stays beside the user's files.
struct TUnfinishedFiles {
  std::mutex sync;
  std::unordered_set<std::string> paths;
  bool ending = false;
};

TUnfinishedFiles& Unfinished() {
  static TUnfinishedFiles* files = new TUnfinishedFiles;  // outlives every writer
  return *files;
}

std::string BesidePath(const std::string& target, const std::string& name) {
  return (std::filesystem::path(target).parent_path() / name).string();
}

// False once the run is ending: no new file is started then.
bool Register(const std::string& path) {
  TUnfinishedFiles& files = Unfinished();
  std::lock_guard lock(files.sync);
  if (files.ending) return false;
  files.paths.insert(path);
  return true;
}

void Unregister(const std::string& path) noexcept {
  TUnfinishedFiles& files = Unfinished();
  std::lock_guard lock(files.sync);
  files.paths.erase(path);
}

}  // namespace

void RemoveUnfinishedFiles() noexcept {
  TUnfinishedFiles& files = Unfinished();
  std::lock_guard lock(files.sync);
  files.ending = true;
  for (const std::string& path : files.paths) ::unlink(path.c_str());
  files.paths.clear();
}

TAtomicFileWriter::TAtomicFileWriter(std::string path, mode_t mode) : path_(std::move(path)) {
  // The folder is held open: below the cache root it was reached without a
  // link on the way, and the file goes into that folder whatever happens to
  // the path meanwhile. A link at the name there is refused.
  TPlaceAt place = PlaceOf(path_);
  int error = errno;
  if (place.folder.Valid() && place.guarded) {
    struct stat info {};
    if (::fstatat(place.folder.Get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode))
      throw ELinkRefused("The path \"" + path_ + "\" is a link, which is not followed here");
  }
  folder_ = std::move(place.folder);
  name_ = std::move(place.name);
  // The file is made and noted as unfinished in one step: a signal that
  // ends the run meanwhile removes it, or no file is made at all.
  TUnfinishedFiles& files = Unfinished();
  std::lock_guard lock(files.sync);
  if (files.ending)
    throw EFCreateError("Cannot create the file \"" + path_ + "\": the run is ending");
  for (int attempt = 0; folder_.Valid() && attempt < kNameAttempts && fd_ < 0; ++attempt) {
    temporary_ = TemporaryNameBeside(name_);
    fd_ = ::openat(folder_.Get(), temporary_.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    error = errno;
    if (fd_ < 0 && error != EEXIST) break;
  }
  if (fd_ < 0) {
    temporary_.clear();
    throw EFCreateError("Cannot create the file \"" + path_ + "\": " + std::strerror(error));
  }
  files.paths.insert(BesidePath(path_, temporary_));
}

TAtomicFileWriter::~TAtomicFileWriter() { Discard(); }

void TAtomicFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0) throw EWriteError("The file \"" + path_ + "\" is no longer open for writing");
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      Discard();
      throw EWriteError("Cannot write the file \"" + path_ + "\": " + std::strerror(error));
    }
    bytes.remove_prefix(std::size_t(written));
  }
}

void TAtomicFileWriter::SetPermissions(mode_t permissions) {
  if (fd_ < 0) throw EWriteError("The file \"" + path_ + "\" is no longer open for writing");
  if (::fchmod(fd_, permissions) != 0)
    throw EWriteError("Cannot write the file \"" + path_ + "\": " + std::strerror(errno));
}

void TAtomicFileWriter::SetLastWriteTime(TDateTime time) {
  if (fd_ < 0) throw EWriteError("The file \"" + path_ + "\" is no longer open for writing");
  SetFileLastWriteTimeUTC(fd_, path_, time);
}

mode_t TAtomicFileWriter::Permissions() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0)
    throw EWriteError("Cannot read the mode of the file \"" + path_ + "\"");
  return info.st_mode & 07777;
}

void TAtomicFileWriter::Close() {
  if (fd_ < 0) throw EWriteError("The file \"" + path_ + "\" is no longer open for writing");
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    const int error = errno;
    Discard();
    throw EWriteError("Cannot write the file \"" + path_ + "\": " + std::strerror(error));
  }
  // A closed file waiting for its commit holds no descriptor: an extraction
  // stages thousands of them. The folder is reached again, the same way,
  // when it is needed.
  folder_ = TDescriptor();
}

// The folder of the target, opened again after Close let it go.
void TAtomicFileWriter::ReopenFolder() {
  if (folder_.Valid()) return;
  TPlaceAt place = PlaceOf(path_);
  if (!place.folder.Valid())
    throw EWriteError("Cannot write the file \"" + path_ + "\": " + std::strerror(errno));
  folder_ = std::move(place.folder);
}

void TAtomicFileWriter::Commit() {
  if (fd_ >= 0) Close();
  if (temporary_.empty())
    throw EWriteError("The file \"" + path_ + "\" is no longer open for writing");
  try {
    ReopenFolder();
  } catch (...) {
    Discard();
    throw;
  }
  if (::renameat(folder_.Get(), temporary_.c_str(), folder_.Get(), name_.c_str()) != 0) {
    const int error = errno;
    Discard();
    throw EWriteError("Cannot write the file \"" + path_ + "\": " + std::strerror(error));
  }
  Unregister(BesidePath(path_, temporary_));
  temporary_.clear();
  folder_ = TDescriptor();
}

void TAtomicFileWriter::Place() {
  if (fd_ >= 0) Close();
  if (temporary_.empty() || placed_)
    throw EWriteError("The file \"" + path_ + "\" is no longer open for writing");
  ReopenFolder();
  const int folder = folder_.Get();
  if (failPlacing != nullptr && failPlacing(path_))
    throw EWriteError("Cannot write the file \"" + path_ + "\": " + std::strerror(EBUSY));
  // From here on the temporary name may hold the user's replaced file,
  // which the removal at a signal must not take.
  const std::string temporaryPath = BesidePath(path_, temporary_);
  Unregister(temporaryPath);
  // The file at the name, if any, trades places with the new one at once:
  // a reader sees one or the other, and the old one stays under the
  // temporary name until the group is settled.
  int error = 0;
  if (::renameat2(folder, temporary_.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) == 0) {
    kept_ = std::move(temporary_);
  } else if (error = errno; error == ENOENT) {
    if (RenameNoReplace(folder, temporary_, name_) == 0) error = 0; else error = errno;
  } else if (error == EINVAL || error == ENOSYS) {
    // A file system that cannot trade places: the old file is moved
    // aside first, and back when the new one cannot take its name.
    std::string aside = TemporaryNameBeside(name_);
    if (RenameNoReplace(folder, name_, aside) != 0) {
      error = errno;
    } else if (::renameat(folder, temporary_.c_str(), folder, name_.c_str()) != 0) {
      error = errno;
      ::renameat(folder, aside.c_str(), folder, name_.c_str());
    } else {
      error = 0;
      kept_ = std::move(aside);
    }
  }
  if (error != 0) {
    if (!Register(temporaryPath)) Discard();
    throw EWriteError("Cannot write the file \"" + path_ + "\": " + std::strerror(error));
  }
  temporary_.clear();
  placed_ = true;
  // Reopened to restore or settle: an extraction places thousands of files
  // before it settles them, more than a process may hold open.
  folder_ = TDescriptor();
}

void TAtomicFileWriter::Restore() noexcept {
  if (!placed_) return;
  placed_ = false;
  try {
    ReopenFolder();
    if (!kept_.empty())
      ::renameat(folder_.Get(), kept_.c_str(), folder_.Get(), name_.c_str());
    else
      ::unlinkat(folder_.Get(), name_.c_str(), 0);
  } catch (...) {
    // The folder cannot be reached any more: what it holds stays.
  }
  kept_.clear();
  folder_ = TDescriptor();
}

void TAtomicFileWriter::Settle() noexcept {
  if (!placed_) return;
  placed_ = false;
  try {
    if (!kept_.empty()) {
      ReopenFolder();
      ::unlinkat(folder_.Get(), kept_.c_str(), 0);
    }
  } catch (...) {
    // The folder cannot be reached any more: the replaced file stays.
  }
  kept_.clear();
  folder_ = TDescriptor();
}

void TAtomicFileWriter::Discard() noexcept {
  Restore();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    try {
      Unregister(BesidePath(path_, temporary_));
      ReopenFolder();
      ::unlinkat(folder_.Get(), temporary_.c_str(), 0);
    } catch (...) {
      // The folder cannot be reached any more (a link now stands on the
      // way): the temporary file stays rather than be looked for elsewhere.
    }
  }
  temporary_.clear();
  folder_ = TDescriptor();
}

}  // namespace orv
