/*
 * Writes, reads and checks the mark that ties a working copy to the entry it was made for. The
 * mark is a short text in an extended attribute: MarkValue composes it and CopyOwnerOf takes it
 * apart, so the two must change together. Marking records the copy's size and content hash, and
 * the change checks later hold the file's time, size and hash against them. Hashes are remembered
 * per path in a table shared by the whole process, so that an unchanged file need not be read
 * again.
 */
#include "client/documents/copy_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <sstream>
#include <unordered_map>

#include "client/documents/files.h"
#include "common/crypto.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/hashing.h"
#include "common/variant_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/stream.h"
#include "rtl/text.h"

namespace orv {

namespace {

// Linux lets ordinary programs set attributes in the "user." namespace. Under another name the
// marks already on disk would no longer be found, and those copies would count as unmarked.
constexpr const char* kAttribute = "user.orvandel.entry";

// Both names are tested because POSIX allows them to differ, though on Linux they are the same
// number.
bool Unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The status of the regular file at APath, opened as every copy is (never
// through a link below the cache root); false for anything else.
bool RegularFileStatus(const std::string& APath, struct stat& AStatus) {
  // O_NONBLOCK keeps the open from waiting when a FIFO lies at the path. The type is then read
  // from the descriptor, so it is that of the file really opened.
  const TDescriptor file(OpenPath(APath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
  return file.Valid() && ::fstat(file.Get(), &AStatus) == 0 && S_ISREG(AStatus.st_mode);
}

void WriteMark(const std::string& APath, const std::string& AValue, const TDescriptor& ACopy) {
  // Flag 0 creates the attribute or replaces an earlier one, so marking again needs no removal
  // first.
  if (ACopy.Valid() &&
      ::fsetxattr(ACopy.Get(), kAttribute, AValue.data(), AValue.size(), 0) == 0)
    return;
  const int error = errno;
  if (Unsupported(error)) return;
  throw EFileAttributeError("Cannot mark the working copy \"" + APath + "\" with its file: " +
                            std::strerror(error));
}

// The fields are separated by blanks and read back by position, as in "E7 1700000000000 12 <hash>
// <name mark>". A field is therefore written only when those before it are, and the entry ID must
// contain no blank.
std::string MarkValue(const TCopyOwner& AOwner) {
  std::string value = AOwner.EntryID + " " + std::to_string(AOwner.StoredMs);
  if (AOwner.Size && !AOwner.Hash.empty()) {
    value += " " + std::to_string(*AOwner.Size) + " " + AOwner.Hash;
    if (!AOwner.StoredName.empty()) value += " " + AOwner.StoredName;
  }
  return value;
}

}  // namespace

std::string StoredNameOf(const TDocumentFile& AFile) {
  // An entry stored as "a.txt" and renamed to "b.txt" without a save gives "a.txt"; a new entry
  // has no stored name to go back to.
  if (!AFile.IsNew() && AFile.GetValueIsChangedByName("NAME"))
    return V2Str(AFile.GetOldValueByName("NAME"));
  return AFile.GetName();
}

// A digest has a fixed length and no blanks, so any file name fits into the mark as one field. The
// "-" keeps the empty name apart from a mark that carries no name.
std::string NameMark(const std::string& AName) {
  const std::string digest = GetHashString(
      std::span(reinterpret_cast<const std::uint8_t*>(AName.data()), AName.size()));
  // Empty bytes give no digest: the empty name marks as "-".
  return digest.empty() ? std::string("-") : digest.substr(0, 16);
}

void MarkCopyOwner(const std::string& APath, const TDocumentFile& AFile, TDateTime AStored) {
  MarkCopyOwner(APath, AFile.GetID(), StoredNameOf(AFile), AStored);
}

void MarkCopyOwner(const std::string& APath, const std::string& AEntryID,
                   const std::string& AStoredName, TDateTime AStored) {
  const TDescriptor copy(OpenPath(APath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
  TCopyOwner owner{AEntryID, DateTimeToUnixMs(AStored), std::nullopt, {}, NameMark(AStoredName)};
  struct stat status {};
  // Only a regular file gets a size and hash. A copy that could not be opened is left to WriteMark
  // to report.
  if (copy.Valid() && ::fstat(copy.Get(), &status) == 0 && S_ISREG(status.st_mode)) {
    owner.Hash = CopyContentHash(APath);
    if (!owner.Hash.empty()) owner.Size = static_cast<std::uint64_t>(status.st_size);
  }
  WriteMark(APath, MarkValue(owner), copy);
}

// Writes the old values without hashing the file anew, so edits made since the first marking still
// show as changes.
void RestoreCopyOwner(const std::string& APath, const TCopyOwner& AOwner) {
  const TDescriptor copy(OpenPath(APath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
  WriteMark(APath, MarkValue(AOwner), copy);
}

void UnmarkCopyOwner(const std::string& APath) {
  if (::lremovexattr(APath.c_str(), kAttribute) == 0) return;
  const int error = errno;
  // Without a mark, or without support for marks, the wished state is already reached. A missing
  // file is a different error and raises.
  if (error == ENODATA || Unsupported(error)) return;
  throw EFileAttributeError("Cannot take the mark off the working copy \"" + APath + "\": " +
                            std::strerror(error));
}

std::optional<TCopyOwner> CopyOwnerOf(const std::string& APath) {
  // Behind the ID a mark needs at most 117 bytes with a 13-digit time and a 20-digit size (14 + 21
  // + 65 + 17), which leaves 139 for the ID. A longer attribute makes the read fail, and the copy
  // counts as unmarked.
  char buffer[256];
  const TDescriptor copy(OpenPath(APath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
  const ssize_t size =
      copy.Valid() ? ::fgetxattr(copy.Get(), kAttribute, buffer, sizeof buffer) : -1;
  if (size <= 0) return std::nullopt;
  const std::string value(buffer, static_cast<std::size_t>(size));
  const std::size_t blank = value.find(' ');
  if (blank == std::string::npos || blank == 0) return std::nullopt;
  TCopyOwner owner{value.substr(0, blank), 0, std::nullopt, {}, {}};
  std::istringstream rest(value.substr(blank + 1));
  if (!(rest >> owner.StoredMs)) return std::nullopt;
  std::uint64_t bytes = 0;
  std::string hash;
  // Everything after the time is optional: "E7 1700000000000" is a valid mark without size. A hash
  // of the wrong length drops size, hash and name together, while ID and time still count.
  if (rest >> bytes >> hash && hash.size() == 64) {
    owner.Size = bytes;
    owner.Hash = hash;
    std::string name;
    if (rest >> name && (name.size() == 16 || name == "-")) owner.StoredName = name;
  }
  return owner;
}

std::optional<TCopyOwner> ForeignCopyOwner(const TDocumentFile& AFile) {
  if (AFile.GetIsFolder() || AFile.IsNew() || AFile.IsVersionOwned() || AFile.GetName().empty())
    return std::nullopt;
  const std::string id = AFile.GetID();
  if (id.empty()) return std::nullopt;
  const std::string path = AFile.Path();
  if (path.empty()) return std::nullopt;
  // A copy that does not exist gives no owner here, so it needs no test of its own.
  std::optional<TCopyOwner> owner = CopyOwnerOf(path);
  if (!owner || owner->EntryID == id) return std::nullopt;
  return owner;
}

std::string UnsavedChangesOf(const TDocumentFiles& AList, const TCopyOwner& AOwner,
                             const std::string& AName) {
  for (const TDocumentFile* entry : AList.RootList()->AllFiles())
    if (entry->GetID() == AOwner.EntryID)
      return "of the file \"" + entry->GetName() + "\", not the content of \"" + AName + "\"";
  return "of an earlier file named \"" + AName + "\", not this file's content";
}

bool CopyChangedSinceMade(const std::string& APath, const TCopyOwner& AOwner) {
  TDateTime time;
  if (!GetPathLastWriteTimeUTC(APath, time)) return false;
  // The time is compared first because it spares reading the file. With a StoredMs of 1000, a file
  // time of 2000 is a change at once; at 1000 or earlier the bytes decide.
  return DateTimeToUnixMs(time) > AOwner.StoredMs || CopyBytesChanged(APath, AOwner);
}

bool CopyBytesChanged(const std::string& APath, const TCopyOwner& AOwner) {
  if (!AOwner.Size) return false;
  struct stat status {};
  if (!RegularFileStatus(APath, status)) return false;
  // Marked with 12 bytes and now holding 13, the copy has changed without being read; only at 12
  // is it hashed.
  if (static_cast<std::uint64_t>(status.st_size) != *AOwner.Size) return true;
  if (AOwner.Hash.empty()) return false;
  const std::string hash = CopyContentHash(APath);
  return !hash.empty() && !SameText(hash, AOwner.Hash);
}

namespace {

// What a file's hash was taken from: any write changes the change time,
// which no program can set, so the same identity, size and times mean the
// same bytes.
struct THashedState {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified{};
  timespec Changed{};
  std::string Hash;

  // Device and inode reveal another file put at the same path. Nanoseconds count too, since two
  // writes within one second may differ only there.
  bool Same(const struct stat& AStatus) const {
    return Device == AStatus.st_dev && Inode == AStatus.st_ino && Size == AStatus.st_size &&
           Modified.tv_sec == AStatus.st_mtim.tv_sec &&
           Modified.tv_nsec == AStatus.st_mtim.tv_nsec &&
           Changed.tv_sec == AStatus.st_ctim.tv_sec && Changed.tv_nsec == AStatus.st_ctim.tv_nsec;
  }
};

// Held only for the lookup and the insertion, not while a file is read. Two threads may thus hash
// the same file at once, and the later result replaces the earlier.
std::mutex gHashedMutex;
std::unordered_map<std::string, THashedState> gHashed;

}  // namespace

std::string CopyContentHash(const std::string& APath) {
  struct stat before {};
  if (!RegularFileStatus(APath, before)) return {};
  {
    const std::lock_guard lock(gHashedMutex);
    if (const auto known = gHashed.find(APath); known != gHashed.end() && known->second.Same(before))
      return known->second.Hash;
  }
  TFileStream stream(APath, fmOpenRead);
  const std::string hash = HashDigestAsString(GetStreamHashBytes(stream));
  // A write while reading leaves a hash of no one state: it is not kept.
  struct stat after {};
  // Asks the handle that was read and not the path, which may name another file by now. If this
  // fails, the hash is returned but not remembered.
  if (::fstat(stream.Handle(), &after) != 0) return hash;
  // Filled by position, so the order must follow the fields of THashedState.
  THashedState state{after.st_dev, after.st_ino, after.st_size, after.st_mtim, after.st_ctim, hash};
  // Besides writes during the read, this catches a file exchanged between the first status and the
  // opening of the stream, as its inode differs.
  if (state.Same(before)) {
    const std::lock_guard lock(gHashedMutex);
    gHashed.insert_or_assign(APath, std::move(state));
  }
  return hash;
}

}  // namespace orv
