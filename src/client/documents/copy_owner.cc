#include "client/documents/copy_owner.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "client/documents/files.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "rtl/beneath_folder.h"

namespace orv {

namespace {

constexpr const char* kAttribute = "user.orvandel.entry";

bool Unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

}  // namespace

void MarkCopyOwner(const std::string& APath, const std::string& AEntryID, TDateTime AStored) {
  const std::string value = AEntryID + " " + std::to_string(DateTimeToUnixMs(AStored));
  const TDescriptor copy(OpenPath(APath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
  if (copy.Valid() && ::fsetxattr(copy.Get(), kAttribute, value.data(), value.size(), 0) == 0)
    return;
  const int error = errno;
  if (Unsupported(error)) return;
  throw EFileAttributeError("Cannot mark the working copy \"" + APath + "\" with its file: " +
                            std::strerror(error));
}

void UnmarkCopyOwner(const std::string& APath) {
  if (::lremovexattr(APath.c_str(), kAttribute) == 0) return;
  const int error = errno;
  if (error == ENODATA || Unsupported(error)) return;
  throw EFileAttributeError("Cannot take the mark off the working copy \"" + APath + "\": " +
                            std::strerror(error));
}

std::optional<TCopyOwner> CopyOwnerOf(const std::string& APath) {
  char buffer[256];
  const TDescriptor copy(OpenPath(APath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
  const ssize_t size =
      copy.Valid() ? ::fgetxattr(copy.Get(), kAttribute, buffer, sizeof buffer) : -1;
  if (size <= 0) return std::nullopt;
  const std::string value(buffer, static_cast<std::size_t>(size));
  const std::size_t blank = value.find(' ');
  if (blank == std::string::npos || blank == 0) return std::nullopt;
  TCopyOwner owner{value.substr(0, blank), 0};
  try {
    owner.StoredMs = std::stoll(value.substr(blank + 1));
  } catch (const std::exception&) {
    return std::nullopt;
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
  return DateTimeToUnixMs(time) > AOwner.StoredMs;
}

}  // namespace orv
