#pragma once
// What the client facade tests share: the stand-in with the main-road seed,
// a client over socket sessions to it, and a subscriber to the client's
// notifications.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/records/event_dispatcher.h"
#include "client/records/events.h"
#include "client/session/client.h"
#include "common/data/parameters.h"
#include "common/environment.h"
#include "communication/session_socket.h"
#include "communication/session_test_support.h"
#include "rtl/main_thread_queue.h"

namespace orv::test {

inline constexpr const char* kMainRoadSeedFolder = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
inline constexpr const char* kRunnerAppID = "00000000000000000000000000100000";

// Records what the client's notifier tells, on the thread it tells it.
class NotificationLog : public TInterfacedObject,
                        public IOnClientConnectionTerminated,
                        public IOnServerMessageNotification {
 public:
  void OnClientConnectionTerminated(IBaseInterface* AClient,
                                    const std::string& ADescription) override {
    clients.push_back(AClient);
    terminated.push_back(ADescription);
  }
  void OnServerMessageNotification(IBaseInterface* AClient, const std::string& AMessage,
                                   IParameters* AParams) override {
    clients.push_back(AClient);
    messages.push_back(AMessage);
    params.push_back(AParams ? AParams->ToString() : std::string());
  }

  std::vector<IBaseInterface*> clients;
  std::vector<std::string> terminated;
  std::vector<std::string> messages;
  std::vector<std::string> params;
};

// Runs the step until it answers true, serving the main thread's queue
// between tries; false after a generous deadline.
template <class Step>
bool WaitUntilTrue(Step step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!step()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    CheckSynchronize(std::chrono::milliseconds(20));
  }
  return true;
}

class ClientFacadeTest : public SessionTest {
 protected:
  void SetUp() override {
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
    // Work left over by earlier tests is not this test's.
    while (CheckSynchronize()) {
    }
  }

  std::unique_ptr<TZRClient> NewClient() {
    return std::make_unique<TZRClient>([] { return RefPtr<ISession>(New<TClientSession>().get()); },
                                       nullptr);
  }

  std::unique_ptr<TZRClient> LoggedInClient(const char* user, const char* password) {
    std::unique_ptr<TZRClient> client = NewClient();
    if (!client->Login(server_.System(), user, password, "orvandel.cmd", false))
      throw std::runtime_error(std::string("login refused for ") + user);
    return client;
  }

  static TClientSession& Socket(TZRClient& client) {
    return dynamic_cast<TClientSession&>(*client.Session().op());
  }

  // The requests the server logged, their paths in order.
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const LoggedRequest& request : server_.Requests()) paths.push_back(request.path);
    return paths;
  }

  ScratchDir cache_;
  SessionStandIn server_{{}, kMainRoadSeedFolder};
};

}  // namespace orv::test
