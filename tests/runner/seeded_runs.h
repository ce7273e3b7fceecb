#pragma once
// Whole runs of orvandel.command against a stand-in whose seed a test
// composes from a fixture seed: the files of the seed, and one run of an
// application as a user with a home (and so a cache) of its own.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "runner/runner.h"

namespace orv::runner::seeded {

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
inline void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Runs the application as the user (password = user name) with its own
// home; the result, or "failed: " with the error text and the output.
// `environment` adds to the run's environment.
inline std::string RunApplication(const test::SessionStandIn& server, const std::string& app,
                                  const std::string& user, const std::vector<std::string>& more,
                                  const std::vector<std::string>& environment = {}) {
  test::ScratchDir home;
  test::ScratchDir out;
  std::vector<std::string> argv{std::string(ORV_BINARY_DIR) + "/bin/orvandel.command",
                                "-host",     server.System(), "-user", user,
                                "-password", user,            "-app",  app,
                                "-out",      out / "result.json"};
  argv.insert(argv.end(), more.begin(), more.end());
  std::vector<std::string> variables{"HOME=" + home.path(), "PATH=/usr/bin:/bin",
                                     "SSL_CERT_FILE=" + test::TestCertificates().ca};
  variables.insert(variables.end(), environment.begin(), environment.end());
  test::ChildProcess child(argv, true, true, variables);
  child.CloseInput();
  const std::string output = child.ReadAll();
  const int code = child.Wait();
  if (code != kExitSuccess) return "failed: " + ReadBytes(out / "result.error") + output;
  return ReadBytes(out / "result.json");
}

}  // namespace orv::runner::seeded
