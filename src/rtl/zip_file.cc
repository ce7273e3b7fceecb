#include "rtl/zip_file.h"

#include <zip.h>

#include <memory>
#include <vector>

namespace orv {
namespace {

constexpr std::size_t kCopyBuffer = 0x100000;

struct TZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

TZipFile::TZipFile(const std::string& path) : path_(path) {
  int code = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive_ == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = "Cannot open the zip archive \"" + path + "\": ";
    message += zip_error_strerror(&error);
    zip_error_fini(&error);
    throw EZipError(message);
  }
  count_ = zip_get_num_entries(archive_, 0);
}

TZipFile::~TZipFile() {
  if (archive_) zip_discard(archive_);
}

void TZipFile::Fail(std::string_view what) const {
  std::string message(what);
  message.append(" in the zip archive \"").append(path_).append("\": ");
  message += zip_strerror(archive_);
  throw EZipError(message);
}

TZipFile::TEntry TZipFile::Entry(std::int64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (index < 0 || index >= count_ ||
      zip_stat_index(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS, &stat) != 0)
    Fail("Cannot read entry " + std::to_string(index));
  TEntry entry;
  if (stat.valid & ZIP_STAT_NAME) entry.Name = stat.name;
  if (stat.valid & ZIP_STAT_SIZE) entry.Size = stat.size;
  entry.IsDirectory = !entry.Name.empty() && entry.Name.back() == '/';
  return entry;
}

std::uint64_t TZipFile::ReadEntry(std::int64_t index, std::uint64_t maxBytes,
                                  const TSink& sink) const {
  if (index < 0 || index >= count_) Fail("Cannot read entry " + std::to_string(index));
  std::unique_ptr<zip_file_t, TZipFileCloser> file(
      zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0));
  if (!file) Fail("Cannot open entry " + std::to_string(index));
  std::vector<char> buffer(kCopyBuffer);
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
    if (count < 0) {
      std::string message = "Cannot inflate entry " + std::to_string(index) +
                            " in the zip archive \"" + path_ + "\": ";
      message += zip_file_strerror(file.get());
      throw EZipError(message);
    }
    if (count == 0) break;
    total += static_cast<std::uint64_t>(count);
    if (total > maxBytes)
      throw EZipError("The zip archive \"" + path_ + "\" inflates to more than " +
                      std::to_string(maxBytes) + " bytes");
    sink(buffer.data(), static_cast<std::size_t>(count));
  }
  return total;
}

}  // namespace orv
