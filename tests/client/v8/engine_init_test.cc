// V8 that refuses to start: the engine raises the bridge's reason instead of
// going on without an engine. The bridge refuses the file-access restriction
// switches, so the test runs itself again with one of them.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/v8/engine.h"
#include "common/command_line.h"
#include "common/exceptions.h"

extern char** environ;

namespace orv::engine_test {
namespace {

constexpr const char* kRestriction = "-allow-fs-read";

bool Restricted() {
  for (const std::string& param : CommandLineParams()) {
    if (param == kRestriction) return true;
  }
  return false;
}

TEST(EngineInit, RefusedStartRaisesTheBridgesReasonEveryTime) {
  if (!Restricted()) {
    std::string self(4096, '\0');
    self.resize(size_t(::readlink("/proc/self/exe", self.data(), self.size())));
    std::string filter = "--gtest_filter=EngineInit.*";
    std::string folder = "/tmp";
    std::string restriction = kRestriction;
    std::vector<char*> argv{self.data(), filter.data(), restriction.data(), folder.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the restricted run failed";
    return;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      Tv8Engine engine(nullptr, nullptr, nullptr);
      ADD_FAILURE() << "an engine without V8";
    } catch (const EClientError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("The script engine could not be started: ", 0), 0u) << message;
      EXPECT_NE(message.find("allow-fs-read"), std::string::npos) << message;
    }
  }
  EXPECT_EQ(Tv8Engine::Version(), "");
  Tv8Engine::Cleanup();
}

}  // namespace
}  // namespace orv::engine_test
