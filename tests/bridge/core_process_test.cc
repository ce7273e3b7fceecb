// The node 18 path end to end: once-per-process start, isolates with their
// own event loops on fresh threads, contexts through node, evaluation,
// dynamic imports, orderly tear-down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "bridge/bridge_support.h"

namespace orv::bridge_test {
namespace {

TEST(BridgeProcess, RefusesFileAccessRestrictionsItCannotHonour) {
  EXPECT_EQ(Init().refused_result, 0);
  EXPECT_NE(Init().refused_error.find("-allow-fs-read"), std::string::npos) << Init().refused_error;
  EXPECT_NE(Init().refused_error.find("permission model"), std::string::npos);
}

TEST(BridgeProcess, InitFillsTheRecordOnce) {
  const Tv8Platform& platform = Init().platform;
  ASSERT_EQ(Init().result, 1);
  const std::string version(platform._version,
                            strnlen(platform._version, sizeof(platform._version)));
  EXPECT_EQ(version.rfind("10.2.154", 0), 0u) << version;
  // Packed fields are copied before use (no reference may bind to them).
  const V8Alloc alloc = platform._alloc;
  const V8Free free = platform._free;
  ASSERT_NE(alloc, nullptr);
  ASSERT_NE(free, nullptr);
  void* block = alloc(16);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 16);
  free(block);

  // A second v8_init reports success and leaves its record alone.
  Tv8Platform second;
  std::memset(&second, 0x5A, sizeof(second));
  second._argc = 0;
  second._argv = nullptr;
  Tv8Platform expected = second;
  EXPECT_EQ(v8_init(&second), 1);
  EXPECT_EQ(std::memcmp(&second, &expected, sizeof(second)), 0);
  EXPECT_EQ(v8_init_error(), nullptr);
}

TEST(BridgeProcess, FreshEnginesOnFreshThreadsEvaluateAndTearDown) {
  for (int round = 0; round < 2; ++round) {
    OnFreshThread([] {
      Engine engine;
      ASSERT_NE(engine.context, nullptr);
      EXPECT_EQ(engine.Number("6 * 7"), 42);
      EXPECT_EQ(engine.Text("require('path').join('a', 'b')"), "a/b");
    });
  }
}

TEST(BridgeProcess, DynamicImportsResolveRelativeToTheScriptFile) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("orv_bridge_import_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "lib");
  std::ofstream(dir / "lib" / "answer.mjs") << "export const answer = 41 + 1;\n";
  OnFreshThread([&] {
    Engine engine;
    double value = 0;
    TArg slot = Slot(V8T_DOUBLE, &value);
    // The evaluation's promise is waited for; the import resolves against
    // the script's own folder, not the working directory.
    ASSERT_TRUE(engine.Eval("import('./lib/answer.mjs').then(m => m.answer)", &slot, nullptr,
                            (dir / "main.js").string()));
    EXPECT_EQ(value, 42);
  });
  std::filesystem::remove_all(dir);
}

TEST(BridgeProcess, ExternalMemoryIsForwardedToTheEngine) {
  OnFreshThread([] {
    Engine engine;
    const int64_t before = v8_isolate_adjust_amount_of_external_allocated_memory(engine.isolate, 0);
    EXPECT_EQ(v8_isolate_adjust_amount_of_external_allocated_memory(engine.isolate, 4096),
              before + 4096);
    EXPECT_EQ(v8_isolate_adjust_amount_of_external_allocated_memory(engine.isolate, -4096), before);
  });
}

// libnode and the bridge share the system's libuv and OpenSSL: one copy of
// each in the process.
TEST(BridgeProcess, OneCopyOfLibuvAndOpenSsl) {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> uv, crypto, ssl;
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.starts_with("libuv")) uv.insert(path);
    if (name.starts_with("libcrypto")) crypto.insert(path);
    if (name.starts_with("libssl")) ssl.insert(path);
  }
  EXPECT_EQ(uv.size(), 1u);
  EXPECT_EQ(crypto.size(), 1u);
  EXPECT_EQ(ssl.size(), 1u);
}

TEST(BridgeProcess, NullIsolatesAreIgnored) {
  v8_isolate_free(nullptr);
  v8_isolate_enter(nullptr);
  v8_isolate_leave(nullptr);
  EXPECT_EQ(v8_context_new(nullptr, 1, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace orv::bridge_test
