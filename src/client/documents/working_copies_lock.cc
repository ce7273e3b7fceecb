#include "client/documents/working_copies_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "client/documents/files.h"
#include "client/documents/left_copies.h"
#include "client/records/data_record.h"
#include "client/session/session.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/limit_settings.h"
#include "common/log.h"
#include "common/safe_path.h"
#include "common/settings.h"
#include "rtl/beneath_folder.h"
#include "rtl/exception.h"

namespace orv {
namespace {

// The folder below the cache root that holds one lock file per document
// whose copies a run holds. No class or application folder starts with a
// dot.
constexpr const char kLocksFolder[] = ".locks";
constexpr auto kRetryEvery = std::chrono::milliseconds(25);

struct TWaitSetting {
  std::int64_t WaitMs = 3000;
};

std::int64_t WaitMs() {
  static TWaitSetting setting;
  static std::once_flag read;
  std::call_once(read, [] {
    const TLimitSetting limits[] = {FieldLimit("WorkingCopiesWaitMs", setting.WaitMs)};
    UseLimitsOf(*Settings()->GetSettings(kLimitsSettingsName), limits);
  });
  return setting.WaitMs;
}

// The lock files this process holds, by path (a cache root and a document
// ID), each with the session that holds its copies. A POSIX record lock goes
// when the process closes any descriptor of its file, so each file is opened
// once and only here.
struct THeldFile {
  int file = -1;
  // Expired or empty: no session holds the copies now.
  std::weak_ptr<void> session;
  std::string userID;
};
struct THeld {
  std::mutex mutex;
  std::map<std::string, THeldFile> files;
};

bool SameSession(const std::weak_ptr<void>& held, const std::shared_ptr<void>& session) {
  return !held.owner_before(session) && !session.owner_before(held);
}

// The copies are held by the process already: the holder takes them unless
// another live session of its user holds them.
void TakeOver(THeldFile& held, const std::string& label, const TCopiesHolder& holder) {
  if (!holder.Session || SameSession(held.session, holder.Session)) return;
  if (!held.session.expired() && held.userID == holder.UserID)
    throw EClientError("TDocumentFiles", "HoldWorkingCopies", -1, TErrorSeverity::esError,
                       "The working copies of the document \"%s\" are held by another session "
                       "of this run of the user; work on the document through that session.",
                       {label});
  held.session = holder.Session;
  held.userID = holder.UserID;
}

THeld& Held() {
  static THeld held;
  return held;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  // A link in the place of the folder or the file is refused as every link
  // below the cache root is, naming it (not by the error opening it gave).
  std::error_code ignored;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored)))
    throw ELinkRefused("The path \"" + path + "\" is a link, which is not followed here");
  throw EClientError("TDocumentFiles", "HoldWorkingCopies", -1, TErrorSeverity::esError,
                     "Cannot lock the working copies (%s \"%s\"): %s",
                     {what, path, std::string(std::strerror(error))});
}

std::string CacheRootOf(const TCopiesHolder& holder) {
  return holder.CacheRoot.empty() ? Environment().CacheRootDir() : holder.CacheRoot;
}
std::string LockFileName(const std::string& documentID) {
  return SafePathSegment(documentID) + ".lock";
}

// The lock file in the folder, opened for reading and writing; a link in the
// place of the folder or the file is refused.
int OpenLockFile(const std::string& root, const std::string& folder, const std::string& name) {
  std::error_code ignored;
  std::filesystem::create_directories(root, ignored);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) Fail("folder", folder, errno);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) Fail("folder", folder, errno);
  const int file = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int error = errno;
  ::close(dir);
  if (file < 0) Fail("file", folder + "/" + name, error);
  return file;
}

struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// The process holding the file's lock; 0 when none does (any more).
pid_t Holder(int file) {
  struct flock lock = WholeFile(F_WRLCK);
  if (::fcntl(file, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return 0;
  return lock.l_pid;
}

// A stored document this user has checked out, whose copies the lock file
// named after its ID guards; the folder's name, "<NAME> (<ID>)", names the
// document for its user.
struct TGuardedCopies {
  std::string id;
  std::string label;
  TCopiesHolder holder;
};

std::optional<TGuardedCopies> GuardedCopiesOf(IDocumentFilesOwner& document) {
  if (document.IsDocumentVersion() || document.IsDocumentNew() ||
      !document.IsDocumentCheckedOutByMe())
    return std::nullopt;
  const std::string id = document.FilesDocumentID();
  if (id.empty()) return std::nullopt;
  std::filesystem::path folder(document.FilesCacheDir());
  if (folder.filename().empty()) folder = folder.parent_path();
  return TGuardedCopies{id, folder.filename().empty() ? id : folder.filename().string(),
                        CopiesHolderOf(document)};
}

[[noreturn]] void FailCount(const std::string& what, const std::string& path,
                            const std::string& why) {
  throw EClientError("TDocumentFiles", "FileListSaves", -1, TErrorSeverity::esError,
                     "Cannot %s the count of saves in the lock file \"%s\": %s",
                     {what, path, why});
}

// The count is the file's whole content, in decimal digits; an empty file
// (no save counted yet) holds 0.
std::uint64_t ReadCount(int file, const std::string& path) {
  char text[32];
  const ssize_t size = ::pread(file, text, sizeof text, 0);
  if (size < 0) FailCount("read", path, std::strerror(errno));
  std::uint64_t count = 0;
  const char* end = text + size;
  if (size > 0) {
    const auto [last, error] = std::from_chars(text, end, count);
    if (error != std::errc() || last != end)
      FailCount("read", path, "it holds something other than a count; delete it while no run "
                              "works on the document");
  }
  return count;
}

void WriteCount(int file, const std::string& path, std::uint64_t count) {
  const std::string text = std::to_string(count);
  const ssize_t size = ::pwrite(file, text.data(), text.size(), 0);
  if (size < 0) FailCount("write", path, std::strerror(errno));
  if (static_cast<std::size_t>(size) != text.size() ||
      ::ftruncate(file, static_cast<off_t>(text.size())) != 0)
    FailCount("write", path, std::strerror(errno));
}

// Takes the document's lock for the process, then reads the count from the
// lock file's own descriptor (no path is opened again, and no other
// descriptor of the file is closed, which would drop the lock) and writes
// back what next makes of it when that differs.
template <typename TNext>
std::optional<std::uint64_t> WithCount(IDocumentFilesOwner& document, TNext next) {
  const std::optional<TGuardedCopies> copies = GuardedCopiesOf(document);
  if (!copies) return std::nullopt;
  HoldWorkingCopies(copies->id, copies->label, copies->holder);
  const std::string path =
      CacheRootOf(copies->holder) + kLocksFolder + "/" + LockFileName(copies->id);
  THeld& held = Held();
  const std::lock_guard guard(held.mutex);
  const auto found = held.files.find(path);
  Assert(found != held.files.end(), "The lock of a document's copies is held once taken");
  const std::uint64_t count = ReadCount(found->second.file, path);
  const std::uint64_t result = next(count);
  if (result != count) WriteCount(found->second.file, path, result);
  return result;
}

}  // namespace

void HoldWorkingCopies(const std::string& documentID, const std::string& label,
                       const TCopiesHolder& holder) {
  if (documentID.empty()) return;
  const std::string root = CacheRootOf(holder);
  const std::string folder = root + kLocksFolder;
  const std::string name = LockFileName(documentID);
  const std::string path = folder + "/" + name;
  THeld& held = Held();
  const std::lock_guard guard(held.mutex);
  if (const auto found = held.files.find(path); found != held.files.end()) {
    TakeOver(found->second, label, holder);
    return;
  }
  const std::int64_t waitMs = WaitMs();
  const int file = OpenLockFile(root, folder, name);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(file, F_SETLK, &lock) == 0) break;
    const int error = errno;
    if (error != EACCES && error != EAGAIN) {
      ::close(file);
      Fail("file of", label, error);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      const pid_t process = Holder(file);
      ::close(file);
      throw EClientError("TDocumentFiles", "HoldWorkingCopies", -1, TErrorSeverity::esError,
                         "The working copies of the document \"%s\" are held by another run of "
                         "this user (process %d); waited %d ms (setting "
                         "Limits\\WorkingCopiesWaitMs). Run again once it has ended.",
                         {label, static_cast<std::int64_t>(process), waitMs});
    }
    std::this_thread::sleep_for(kRetryEvery);
  }
  held.files.emplace(path, THeldFile{file, holder.Session, holder.UserID});
}

void HoldWorkingCopies(IDocumentFilesOwner& document) {
  if (const std::optional<TGuardedCopies> copies = GuardedCopiesOf(document))
    HoldWorkingCopies(copies->id, copies->label, copies->holder);
}

std::optional<std::uint64_t> CacheFileListSavesOf(IDocumentFilesOwner& document) {
  return WithCount(document, [](std::uint64_t count) { return count; });
}

std::optional<std::uint64_t> NoteCacheFileListSave(IDocumentFilesOwner& document) {
  return WithCount(document, [](std::uint64_t count) { return count + 1; });
}

TCopiesHolder CopiesHolderOf(IDocumentFilesOwner& document) {
  // A session is known by its scope stack, which lives as long as it does.
  if (auto* record = dynamic_cast<TDataRecord*>(&document))
    if (TSession* session = record->ClientSession())
      return {session->Scopes(), session->LoggedUserID(), session->CacheRootDir()};
  return {};
}

void LetGoOfWorkingCopies(const std::shared_ptr<void>& session) noexcept {
  if (!session) return;
  ForgetSession(session);
  THeld& held = Held();
  const std::lock_guard guard(held.mutex);
  for (auto& [path, file] : held.files)
    if (SameSession(file.session, session)) file.session.reset();
}

void ReleaseWorkingCopies() noexcept {
  THeld& held = Held();
  const std::lock_guard guard(held.mutex);
  for (const auto& [path, file] : held.files)
    if (::close(file.file) != 0)
      Log().LogError("The lock of a document's working copies could not be closed", path);
  held.files.clear();
}

}  // namespace orv
