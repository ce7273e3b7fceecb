#pragma once
// Files of a seed that a test composes for the stand-in: read, written
// whole, and JSON arrays grown by entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orv::runner::test_seed {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The JSON array in the file with the entries added at its end.
inline void Append(const std::string& path, const std::string& entries) {
  std::string text = ReadBytes(path);
  const std::size_t end = text.rfind(']');
  ASSERT_NE(end, std::string::npos) << path;
  text.replace(end, 1, "," + entries + "]");
  WriteBytes(path, text);
}

}  // namespace orv::runner::test_seed
