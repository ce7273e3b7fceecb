#include "rtl/zip_file.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// ---------------------------------------------------------------------------
// TZipWriter

namespace {

namespace fs = std::filesystem;

void CollectFiles(const fs::path& folder, const std::string& prefix,
                  std::vector<std::string>& files) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(*it);
  if (error)
    throw EZipError("Cannot list the folder \"" + folder.string() + "\": " + error.message());
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename().string() < b.path().filename().string();
            });
  for (const fs::directory_entry& entry : entries) {
    const std::string name = prefix + entry.path().filename().string();
    std::error_code ignored;
    const fs::file_status own = entry.symlink_status(ignored);
    if (fs::is_directory(own)) {
      CollectFiles(entry.path(), name + "/", files);
    } else if (fs::is_symlink(own)) {
      if (fs::is_regular_file(entry.status(ignored))) files.push_back(name);
    } else if (fs::is_regular_file(own)) {
      files.push_back(name);
    }
  }
}

}  // namespace

std::vector<std::string> ZipFolderFiles(const std::string& folder) {
  std::vector<std::string> files;
  CollectFiles(folder, "", files);
  return files;
}

TZipWriter::TZipWriter(const std::string& path) : path_(path) {
  int code = 0;
  archive_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive_ == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = "Cannot create the zip archive \"" + path + "\": ";
    message += zip_error_strerror(&error);
    zip_error_fini(&error);
    throw EZipError(message);
  }
}

TZipWriter::~TZipWriter() {
  if (archive_) zip_discard(archive_);
}

void TZipWriter::Fail(std::string_view what) const {
  std::string message(what);
  message.append(" in the zip archive \"").append(path_).append("\": ");
  message += zip_strerror(archive_);
  throw EZipError(message);
}

void TZipWriter::Add(const std::string& name, zip_source_t* source) {
  if (source == nullptr) Fail("Cannot read the data of \"" + name + "\"");
  const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    Fail("Cannot add \"" + name + "\"");
  }
  if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
    Fail("Cannot deflate \"" + name + "\"");
  ++count_;
}

void TZipWriter::AddFile(const std::string& name, const std::string& sourcePath) {
  std::error_code error;
  if (!fs::is_regular_file(sourcePath, error))
    throw EZipError("Cannot add \"" + sourcePath + "\" to the zip archive \"" + path_ +
                    "\": it is not a file");
  Add(name, zip_source_file(archive_, sourcePath.c_str(), 0, -1));
}

void TZipWriter::AddBytes(const std::string& name, std::string bytes) {
  // libzip frees the copy when it is done with the entry.
  void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (copy == nullptr) throw EZipError("Out of memory for the zip entry \"" + name + "\"");
  std::memcpy(copy, bytes.data(), bytes.size());
  zip_source_t* source = zip_source_buffer(archive_, copy, bytes.size(), 1);
  if (source == nullptr) std::free(copy);
  Add(name, source);
}

void TZipWriter::AddFolder(std::string name) {
  if (name.empty() || name.back() != '/') name += '/';
  if (zip_dir_add(archive_, name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
    Fail("Cannot add the folder \"" + name + "\"");
  ++count_;
}

void TZipWriter::AddFolderTree(const std::string& folder) {
  for (const std::string& name : ZipFolderFiles(folder))
    AddFile(name, (fs::path(folder) / name).string());
}

void TZipWriter::Close() {
  if (archive_ == nullptr) throw EZipError("The zip archive \"" + path_ + "\" is closed");
  if (count_ == 0) {
    // libzip writes no file for an archive without entries.
    zip_discard(archive_);
    archive_ = nullptr;
    static constexpr char kEndRecord[22] = {'P', 'K', 5, 6};
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(kEndRecord, sizeof kEndRecord);
    out.close();
    if (!out) throw EZipError("Cannot write the zip archive \"" + path_ + "\"");
    return;
  }
  if (zip_close(archive_) != 0) {
    std::string message = "Cannot write the zip archive \"" + path_ + "\": ";
    message += zip_strerror(archive_);
    zip_discard(archive_);
    archive_ = nullptr;
    throw EZipError(message);
  }
  archive_ = nullptr;
}

}  // namespace orv
