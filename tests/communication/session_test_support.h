#pragma once
// What the server session tests share: the stand-in with the session seed
// and a request log, logging in, and a subscriber to pushed messages.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/environment.h"
#include "common/json.h"
#include "common/log.h"
#include "common/login_token.h"
#include "common/server_message.h"
#include "common/stub_data_class.h"
#include "common/stub_storage.h"
#include "common/variant_utils.h"
#include "communication/session_socket.h"
#include "communication/wire_peers.h"
#include "communication/wire_test_support.h"
#include "rtl/scratch_dir.h"

namespace orv::test {

inline constexpr const char* kSessionSeed = ORV_FIXTURES_DIR "/session_socket/seed";
// The session seed with data classes, records and their access lists.
inline constexpr const char* kRecordsSeed = ORV_FIXTURES_DIR "/session_records/seed";
inline constexpr const char* kComputer = "TESTHOST";
inline constexpr const char* kComputerUID = "0000000000000000000000000000C0DE";

// Users of the seed: name, password and ID.
struct SeedUser {
  const char* name;
  const char* password;
  const char* id;
};
inline constexpr SeedUser kRoot{"root", "root-secret", "00000000000000000000000000000001"};
inline constexpr SeedUser kDemo{"demo", "demo", "00000000000000000000000000000002"};
inline constexpr SeedUser kAnn{"ann", "ann", "00000000000000000000000000000003"};
inline constexpr SeedUser kOff{"off", "off", "00000000000000000000000000000004"};
inline constexpr SeedUser kTemp{"temp", "temp", "00000000000000000000000000000005"};

// One line of the stand-in's request log.
struct LoggedRequest {
  std::string path;
  std::string outcome;
  std::vector<std::string> params;
  std::vector<std::string> kinds;
  std::vector<std::int64_t> attachments;  // their sizes
};

// The stand-in over TLS with the session seed, a request log and further
// switches.
class SessionStandIn {
 public:
  explicit SessionStandIn(std::vector<std::string> switches = {},
                          const std::string& seed = kSessionSeed)
      : server_(true, WithSeed(log_, seed, std::move(switches))) {}

  std::uint16_t Port() const { return server_.Port(); }
  std::string System() const { return "localhost:" + std::to_string(Port()); }
  std::string Control(const std::string& command) const { return server_.Control(command); }

  std::vector<LoggedRequest> Requests() const {
    std::vector<LoggedRequest> entries;
    std::ifstream file(log_);
    for (std::string line; std::getline(file, line);) {
      TJSONDocument document;
      document.Parse(line);
      LoggedRequest entry{std::string(document.Root()->Find("path")->Text()),
                          std::string(document.Root()->Find("outcome")->Text()),
                          {},
                          {}};
      const TJSONValue* params = document.Root()->Find("params");
      const TJSONValue* kinds = document.Root()->Find("kinds");
      for (std::size_t i = 0; i < params->Count(); ++i) {
        entry.params.emplace_back(params->Child(i)->Text());
        entry.kinds.emplace_back(kinds->Child(i)->Text());
      }
      if (const TJSONValue* sizes = document.Root()->Find("attachments"))
        for (std::size_t i = 0; i < sizes->Count(); ++i)
          entry.attachments.push_back(std::stoll(std::string(sizes->Child(i)->Text())));
      entries.push_back(std::move(entry));
    }
    return entries;
  }
  LoggedRequest Last() const {
    auto entries = Requests();
    if (entries.empty()) throw std::runtime_error("no request logged");
    return entries.back();
  }

 private:
  static std::vector<std::string> WithSeed(const std::string& log, const std::string& seed,
                                           std::vector<std::string> switches) {
    switches.insert(switches.end(), {"--seed", seed, "--request-log", log});
    return switches;
  }

  ScratchDir dir_;
  std::string log_ = dir_ / "requests.log";
  StandIn server_;
};

// The stand-in most tests share: one per test process.
inline SessionStandIn& SharedStandIn() {
  static SessionStandIn server;
  return server;
}

// A data class that knows its name and flags, which is all the operations
// take from it.
class NamedDataClass : public StubDataClass {
 public:
  explicit NamedDataClass(std::string name, bool security = true, bool document = false)
      : StubDataClass(std::move(name),
                      (security ? kHasSecurity : 0) | (document ? kHasFiles : 0)) {}
};

// Collects the pushed messages handed to it.
class MessageCollector : public TInterfacedObject, public IOnServerMessage {
 public:
  void OnServerMessage(ISession* session, IServerMessage* message) override {
    std::lock_guard lock(mutex_);
    sessions.push_back(session);
    messages.emplace_back(message->Type(), message->Message());
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return messages.size();
  }

  std::vector<ISession*> sessions;
  std::vector<std::pair<std::uint32_t, std::string>> messages;

 private:
  std::mutex mutex_;
};

// The certificate checks against the test CA, for every test.
class SessionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestCertificates();
    Environment();
    Log();
  }

  static RefPtr<TClientSession> LoggedIn(const SeedUser& user,
                                         const std::string& appType = "orvandel.cmd",
                                         SessionStandIn& server = SharedStandIn()) {
    RefPtr<TClientSession> session = New<TClientSession>();
    IDataArray tables = session->GranteeLogin(
        server.System(), user.name, CryptPassword(user.password), kComputer, kComputerUID, appType);
    if (tables.empty()) throw std::runtime_error(std::string("login refused for ") + user.name);
    return session;
  }

  EnvPlatform platform_;
  TPlatformOverride override_{platform_};
  ScopedEnv certFile_{"SSL_CERT_FILE", TestCertificates().ca};
  ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
};

}  // namespace orv::test
