#pragma once
// The stand-in (TLS) with the seed tests/fixtures/registries, logged in as
// "demo", for the session's link destinations, new-file templates and file
// viewers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/apps/registries/registries_standin.h"
#include "client/main_road_standin.h"

namespace orv::test {

class DocumentListsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { TestCertificates(); }

  static SessionStandIn& Server() { return RegistriesServer(); }
  std::unique_ptr<TSession> LogIn() { return LogInFacade(Server(), "demo", "demo"); }

  // How many requests to the path the server logged so far.
  static std::size_t CountOf(const std::string& path) { return RequestsTo(Server(), path).size(); }

  ScopedEnv certFile_{"SSL_CERT_FILE", TestCertificates().ca};
  ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
};

}  // namespace orv::test
