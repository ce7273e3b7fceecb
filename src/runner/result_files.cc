#include "runner/result_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/json.h"
#include "rtl/format.h"
#include "rtl/unicode.h"

namespace orv::runner {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

class EArgumentsFileError : public EBaseError {
 public:
  using EBaseError::EBaseError;
};

std::string ReadAllBytes(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw EArgumentsFileError("Cannot open %s: %s", {fileName, std::strerror(errno)});
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      bytes.append(chunk, std::size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      throw EArgumentsFileError("Cannot read %s: %s", {fileName, std::strerror(error)});
    }
  }
  ::close(fd);
  return bytes;
}

std::string FromUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) throw EArgumentsFileError("The UTF-16 text has an odd length");
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
  }
  return Utf16ToUtf8(units);
}

}  // namespace

std::string ErrorFileName(const std::string& resultFile) {
  return std::filesystem::path(resultFile).replace_extension(".error").string();
}

void WriteTextWithBom(const std::string& fileName, std::string_view text) {
  std::string content;
  content.reserve(kUtf8Bom.size() + text.size());
  content += kUtf8Bom;
  content += text;
  TFileHelper::WriteAllTextEx(fileName, content, false, false);
}

void DeleteStaleResults(const std::string& resultFile) {
  for (const std::string& name : {resultFile, ErrorFileName(resultFile)}) {
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
      throw EFileDeleteError("Cannot delete the earlier run's file %s: %s",
                             {name, std::strerror(errno)});
    }
  }
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string ReadArgumentsText(const std::string& fileName) {
  const std::string bytes = ReadAllBytes(fileName);
  const std::string_view view = bytes;
  if (view.starts_with(kUtf8Bom)) {
    std::string_view rest = view.substr(kUtf8Bom.size());
    if (!IsValidUtf8(rest)) throw EArgumentsFileError("The text is not valid UTF-8");
    return std::string(rest);
  }
  if (view.starts_with("\xFF\xFE")) return FromUtf16(view.substr(2), false);
  if (view.starts_with("\xFE\xFF")) return FromUtf16(view.substr(2), true);
  if (!IsValidUtf8(view)) throw EArgumentsFileError("The text is not valid UTF-8");
  return bytes;
}

std::string CheckArgumentsFile(const std::string& path) {
  if (!IsAbsolutePath(path)) {
    return Format("'in: %s' parameter must be an absolute file path.", {path});
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Format("'in: %s' file does not exist.", {path});
  try {
    TJSONDocument document;
    document.Parse(ReadArgumentsText(path));
    return {};
  } catch (const std::exception&) {
    return Format("'in: %s' file must contain a valid JSON.", {path});
  }
}

}  // namespace orv::runner
