#pragma once
// What the client tests against the stand-in server share: its main-road
// seed, a session facade logged in over a socket session, and the requests
// the server logged for one path.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "communication/session_test_support.h"

namespace orv::test {

inline constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";

// A session facade over a socket session logged in to the server, its
// logged-in user built from the login tables over the bootstrap grantee
// class.
inline std::unique_ptr<TSession> LogInFacade(SessionStandIn& server, const char* name,
                                             const char* password) {
  RefPtr<TClientSession> socket = New<TClientSession>();
  IDataArray tables = socket->GranteeLogin(server.System(), name, CryptPassword(password),
                                           kComputer, kComputerUID, "orvandel.cmd");
  if (tables.empty()) throw std::runtime_error(std::string("login refused for ") + name);
  auto session = std::make_unique<TSession>(RefPtr<ISession>(socket.get()));
  RefPtr<TDataClass> granteeClass = TDataClass::CreateChickenEggGrantee(session.get());
  RefPtr<TUser> user = New<TUser>(session.get(), granteeClass.get(), nullptr);
  user->Load(tables[0].get(), 0, tables.size() > 1 ? tables[1].get() : nullptr);
  session->SetLoggedUser(RefPtr<IUser>(user.get()));
  return session;
}

// The logged requests to one path, oldest first.
inline std::vector<LoggedRequest> RequestsTo(const SessionStandIn& server,
                                             const std::string& path) {
  std::vector<LoggedRequest> found;
  for (const LoggedRequest& request : server.Requests())
    if (request.path == path) found.push_back(request);
  return found;
}

}  // namespace orv::test
