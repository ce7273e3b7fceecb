/*
 * Ties a folder on disk to the life of an object. The constructor creates it and keeps its path,
 * NewFile builds numbered names on that path, and the destructor deletes the tree, logging a
 * failure instead of raising it.
 */
#include "common/temporary_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "common/file_utils.h"
#include "common/log.h"
#include "rtl/stream.h"

namespace orv {

TTemporaryFolder::TTemporaryFolder(const std::string& base, std::string_view prefix) {
  std::string pattern = base;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern.append(prefix).append(".XXXXXX");
  // mkdtemp replaces the X's inside pattern itself, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw EFCreateError("Cannot create a temporary folder in \"" + base +
                        "\": " + std::strerror(errno));
  path_ = pattern + "/";
}

TTemporaryFolder::~TTemporaryFolder() {
  if (ForceRemDirectories(path_)) return;
  // Nothing to raise to from here; the log keeps what stayed behind.
  try {
    Log().LogError("Cannot remove the temporary folder", path_);
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the log itself failed
  }
}

std::string TTemporaryFolder::NewFile(std::string_view extension) {
  // The counter moves before the file is created, so a failed attempt uses up its number; with
  // ".xml" the first names are "1.xml" and "2.xml".
  const std::string file = path_ + std::to_string(++made_) + std::string(extension);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw EFCreateError("Cannot create the temporary file \"" + file +
                        "\": " + std::strerror(errno));
  ::close(fd);
  return file;
}

void TTemporaryFolder::Remove(const std::string& file) noexcept { ::unlink(file.c_str()); }

}  // namespace orv
