#pragma once
// Whole runs of orvandel.command against a stand-in whose seed a test
// composes from a fixture seed (seed_files.h): one run of an application as
// a user with a home (and so a cache) of its own.
#include <string>
#include <vector>

#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "runner/runner.h"
#include "runner/seed_files.h"

namespace orv::runner::seeded {

// Runs the application as the user (password = user name) with its own
// home; the result, or "failed: " with the error text and the output.
// `environment` adds to the run's environment; `homePath`, when given, is
// the run's home (runs that share it share their cache).
inline std::string RunApplication(const test::SessionStandIn& server, const std::string& app,
                                  const std::string& user, const std::vector<std::string>& more,
                                  const std::vector<std::string>& environment = {},
                                  const std::string& homePath = {}) {
  test::ScratchDir ownHome;
  const std::string home = homePath.empty() ? ownHome.path() : homePath;
  test::ScratchDir out;
  std::vector<std::string> argv{std::string(ORV_BINARY_DIR) + "/bin/orvandel.command",
                                "-host",     server.System(), "-user", user,
                                "-password", user,            "-app",  app,
                                "-out",      out / "result.json"};
  argv.insert(argv.end(), more.begin(), more.end());
  std::vector<std::string> variables{"HOME=" + home, "PATH=/usr/bin:/bin",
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
