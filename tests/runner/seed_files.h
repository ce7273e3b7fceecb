#pragma once
// Reading and writing the files of a seed the runner tests compose from the
// stand-in's seeds (whole files, JSON arrays grown at their end and texts
// changed in place), and a suite's stand-in started with such a seed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"

namespace orv::runner {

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

// Every occurrence of `from` in the text replaced.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Every occurrence of `from` in the file replaced.
inline void Replace(const std::string& path, const std::string& from, const std::string& to) {
  WriteBytes(path, Replaced(ReadBytes(path), from, to));
}

// A suite whose stand-in starts with the seed that Compose writes into a
// new folder.
template <void (*Compose)(const std::string& seed)>
class ComposedSeedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    seed_ = std::make_unique<test::ScratchDir>();
    const std::string seed = *seed_ / "seed";
    Compose(seed);
    server_ = std::make_unique<test::SessionStandIn>(std::vector<std::string>{}, seed);
  }
  static void TearDownTestSuite() {
    server_.reset();
    seed_.reset();
  }

  static inline std::unique_ptr<test::ScratchDir> seed_;
  static inline std::unique_ptr<test::SessionStandIn> server_;
};

}  // namespace orv::runner
