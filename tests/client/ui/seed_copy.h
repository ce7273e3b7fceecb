#pragma once
// A copy of a stand-in seed folder that a test suite extends before its
// server starts: files written into it and entries appended to its JSON
// lists ("records.json", "acls.json", "classes.json").
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "rtl/scratch_dir.h"

namespace orv::test {

class SeedCopy {
 public:
  explicit SeedCopy(const std::string& from) {
    std::filesystem::copy(from, Path(), std::filesystem::copy_options::recursive);
  }

  std::string Path() const { return (std::filesystem::path(dir_.path()) / "seed").string(); }

  // Writes the file (its folders made), replacing what was there.
  void Write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path file = std::filesystem::path(Path()) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }

  // Appends entries (one or more JSON values, comma-separated) to the list
  // in the file.
  void Append(const std::string& relative, const std::string& entries) const {
    const std::filesystem::path file = std::filesystem::path(Path()) / relative;
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.insert(text.rfind(']'), ",\n" + entries + "\n");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }

 private:
  ScratchDir dir_;
};

}  // namespace orv::test
