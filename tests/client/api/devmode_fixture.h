#pragma once
// What the developer-mode tests share: the main-road seed with the
// developer's additions (a developer "dev", "SYS$CERT", "SYS$ICON" with
// icons, orders with a customer lookup and a detail) served by the
// stand-in, and a session logged in as "dev" with its engine, exported
// classes and context.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/api/registration/script_declarations.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"

namespace orv::test {

inline constexpr const char* kDevModeMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
inline constexpr const char* kDevModeFixtures = ORV_FIXTURES_DIR "/devmode";

inline std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Appends the arrays of an addition's JSON files to the seed's and copies
// its class definitions.
inline void AddToSeed(const std::filesystem::path& folder, const std::filesystem::path& addition) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::directory_iterator(addition)) {
    const fs::path target = folder / entry.path().filename();
    if (entry.is_directory()) {
      fs::create_directories(target);
      fs::copy(entry.path(), target, fs::copy_options::recursive);
      continue;
    }
    std::string added = ReadFileText(entry.path());
    if (!fs::exists(target)) {
      std::ofstream(target, std::ios::binary) << added;
      continue;
    }
    std::string base = ReadFileText(target);
    base.erase(base.find_last_of(']'));
    added.erase(0, added.find('[') + 1);
    std::ofstream(target, std::ios::binary) << base << ",\n" << added;
  }
}

// The main-road seed with the developer's additions, with or without the
// class "SYS$CERT".
inline void MakeDevSeed(const std::filesystem::path& folder, bool withCertificates = true) {
  std::filesystem::copy(kDevModeMainRoadSeed, folder, std::filesystem::copy_options::recursive);
  AddToSeed(folder, std::filesystem::path(kDevModeFixtures) / "seed");
  if (withCertificates)
    AddToSeed(folder, std::filesystem::path(kDevModeFixtures) / "seed_certificates");
}

class DevModeTest : public SessionTest {
 protected:
  static void SetUpTestSuite() {
    SessionTest::SetUpTestSuite();
    seed_ = std::make_unique<ScratchDir>();
    MakeDevSeed(seed_->path());
    server_ = std::make_unique<SessionStandIn>(std::vector<std::string>{}, seed_->path());
  }
  static void TearDownTestSuite() {
    server_.reset();
    seed_.reset();
  }

  void TearDown() override { session_.reset(); }

  // Logs in as "dev", asking for developer mode or not, and publishes the
  // script API on a new engine.
  void LogIn(bool developerMode, SessionStandIn& server = *server_) {
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
    session_ = std::make_unique<TSession>(
        [] { return RefPtr<ISession>(New<TClientSession>().get()); });
    session_->SetErrorCallback([this](TErrorData* error) { errors_.push_back(error->_kind); });
    ASSERT_TRUE(session_->Login(server.System(), "dev", "dev", "orvandel.cmd", developerMode));
    session_->JSEngineCreate();
    session_->JSExportClasses();
  }
  void LogInWithContext(bool developerMode, SessionStandIn& server = *server_) {
    LogIn(developerMode, server);
    session_->JSContextCreate(false);
  }

  template <class T>
  T Eval(std::string_view code) {
    return session_->JSEval<T>("/test/devmode.js", code);
  }

  static std::string DeclarationsFile() { return ReadFileText(TScriptDeclarations::FilePath()); }

  static inline std::unique_ptr<ScratchDir> seed_;
  static inline std::unique_ptr<SessionStandIn> server_;
  ScratchDir cache_;
  std::unique_ptr<TSession> session_;
  std::vector<int> errors_;
};

}  // namespace orv::test
