// `cmake --install` of this build tree into a staging folder (DESTDIR), as
// someone deploying the program would, and the installed program run against
// the stand-in with the main-road seed. Run as root, the test runs the
// program as the user nobody, who cannot write the installation folder; in
// any case the run must leave the installation folder as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"

extern char** environ;

namespace orv::runner {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::ScratchDir;

constexpr const char* kPrefix = "/opt/orvandel";
constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
constexpr const char* kInstallData = ORV_SOURCE_DIR "/data/install";
constexpr unsigned kNobody = 65534;  // nobody and nogroup

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The test's own environment and the given variables.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

// What lies below a folder: every entry's path, type, mode, size and time of
// change.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& root) {
  Snapshot snapshot;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    snapshot[fs::relative(entry.path(), root).string()] =
        std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  }
  return snapshot;
}

class InstallTreeTest : public testing::Test {
 protected:
  // One installation for the file; a folder any user may enter.
  static void SetUpTestSuite() {
    stage_ = std::make_unique<ScratchDir>();
    ::chmod(stage_->path().c_str(), 0755);
    ChildProcess install({ORV_CMAKE_COMMAND, "--install", ORV_BINARY_DIR, "--prefix", kPrefix},
                         true, false, EnvironmentWith({"DESTDIR=" + stage_->path()}));
    installOutput_ = install.ReadAll();
    installCode_ = install.Wait();
  }
  static void TearDownTestSuite() { stage_.reset(); }

  void SetUp() override {
    ASSERT_EQ(installCode_, 0) << installOutput_;
  }

  static std::string Root() { return stage_->path() + kPrefix; }
  static std::string Program() { return Root() + "/bin/orvandel.command"; }

  static inline std::unique_ptr<ScratchDir> stage_;
  static inline std::string installOutput_;
  static inline int installCode_ = -1;
};

TEST_F(InstallTreeTest, InstallsTheProgramTheLibraryAndTheDataFilesInOneFolder) {
  std::set<std::string> expected{"bin/orvandel.command", "bin/liborvandel_v8.so"};
  // A build that links its layers as shared libraries installs them as well.
  std::istringstream layerLibraries(ORV_LAYER_LIBRARY_FILES);
  for (std::string name; layerLibraries >> name;) expected.insert("bin/" + name);
  for (const fs::directory_entry& entry : fs::directory_iterator(kInstallData))
    expected.insert("bin/" + entry.path().filename().string());
  std::set<std::string> installed;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(stage_->path()))
    if (!entry.is_directory())
      installed.insert(fs::relative(entry.path(), Root()).string());
  EXPECT_EQ(installed, expected) << "nothing of the tests, benchmarks or the stand-in";
  EXPECT_EQ(::access(Program().c_str(), X_OK), 0);
  for (const char* name : {"$class.def", "files.fields"})
    EXPECT_EQ(ReadBytes(Root() + "/bin/" + name), ReadBytes(std::string(kInstallData) + "/" + name))
        << name;

  // The program finds the library beside itself wherever the folder lies,
  // not in the build tree (a sanitizer build names its compiler's sanitizer
  // runtime there too).
  std::string dynamic;
  ASSERT_TRUE(ChildProcess::Run({"/usr/bin/readelf", "-d", Program()}, dynamic)) << dynamic;
  const std::size_t runpath = dynamic.find("(RUNPATH)            Library runpath: [");
  ASSERT_NE(runpath, std::string::npos) << dynamic;
  const std::string entries = dynamic.substr(runpath, dynamic.find(']', runpath) - runpath);
  EXPECT_TRUE(entries.ends_with("[$ORIGIN") || entries.ends_with(":$ORIGIN")) << dynamic;
  EXPECT_EQ(dynamic.find(ORV_BINARY_DIR), std::string::npos) << dynamic;
}

TEST_F(InstallTreeTest, TheInstalledProgramRunsAnApplicationAndWritesNothingBesideItself) {
  test::SessionStandIn server(std::vector<std::string>{}, kMainRoadSeed);
  // A home and the test CA that the user running the program can read.
  ScratchDir work;
  ::chmod(work.path().c_str(), 0755);
  const std::string home = work / "home";
  const std::string ca = work / "ca.pem";
  fs::create_directory(home);
  fs::copy_file(test::TestCertificates().ca, ca);
  ::chmod(ca.c_str(), 0644);

  std::vector<std::string> argv;
  const bool asNobody = ::geteuid() == 0;
  if (asNobody) {
    ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
    argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody),
            "--regid=" + std::to_string(kNobody), "--clear-groups", "--"};
  }
  const std::string result = home + "/result.json";
  argv.insert(argv.end(), {Program(), "-host", server.System(), "-user", "demo", "-app",
                           "Samples.Hello", "-out", result});

  const Snapshot before = TakeSnapshot(stage_->path());
  ChildProcess run(argv, true, true,
                   std::vector<std::string>{"HOME=" + home, "PATH=/usr/bin:/bin",
                                            "SSL_CERT_FILE=" + ca, "ORVANDEL_PASSWORD=demo"});
  run.CloseInput();
  const std::string output = run.ReadAll();
  EXPECT_EQ(run.Wait(), 0) << output;
  EXPECT_EQ(ReadBytes(result),
            "\xEF\xBB\xBF"
            R"({"greeting":"Hello, demo!","application":"Samples.Hello"})")
      << output << (asNobody ? " (run as nobody)" : "");
  EXPECT_EQ(TakeSnapshot(stage_->path()), before) << "the run wrote into the installation";
}

}  // namespace
}  // namespace orv::runner
