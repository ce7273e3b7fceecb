#pragma once
// Whole files as text for the tests that write and read them back.
#include <fstream>
#include <iterator>
#include <string>

namespace orv::test {

// The file's bytes; empty when it cannot be read.
inline std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Replaces the file's content with the text; its folder must exist.
inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace orv::test
