// Server information and version checks of the session over a fake server
// session that answers a given information list.
#include <gtest/gtest.h>

#include "client/fake_session.h"
#include "client/session/session.h"
#include "common/data/named_properties.h"
#include "common/exceptions.h"

namespace orv::test {
namespace {

// Puts a TSession on top of a fake server session whose information list and call counter stay in
// the test's hands, then checks what the session derives from them. The fake returns its live
// list, so entries added after the session was built are still read at its next request. The
// counter shows that the session asks once and reuses the answer until a logout. The client's own
// version is checked separately through a static method that needs no session.
class InfoSession : public FakeSession {
 public:
  RefPtr<INamedProperties> ServerInfo() override {
    ++calls;
    return RefPtr<INamedProperties>(info.get());
  }
  RefPtr<TNamedProperties> info = New<TNamedProperties>();
  int calls = 0;
};

struct VersionCase {
  const char* version;
  bool supported;        // CheckServerSupportSilent
  bool below_1_3_18;     // vctSmaller
  bool above_1_3_17;     // vctGreater
  bool at_most_2_0_0;    // vctExactAndSmaller
};

class SessionFacadeVersions : public testing::TestWithParam<VersionCase> {};

TEST_P(SessionFacadeVersions, ComparesTheServerVersion) {
  const VersionCase& c = GetParam();
  RefPtr<InfoSession> fake = New<InfoSession>();
  fake->info->Add("serverVersion", Variant(std::string(c.version)), "");
  TSession session(RefPtr<ISession>(fake.get()));
  EXPECT_EQ(session.CheckServerSupportSilent(), c.supported);
  EXPECT_EQ(session.CheckServerVersion(1, 3, 18, TSession::vctSmaller), c.below_1_3_18);
  EXPECT_EQ(session.CheckServerVersion(1, 3, 17, TSession::vctGreater), c.above_1_3_17);
  EXPECT_EQ(session.CheckServerVersion(2, 0, 0, TSession::vctExactAndSmaller), c.at_most_2_0_0);
  if (c.supported)
    EXPECT_NO_THROW(session.CheckServerSupport());
  else
    EXPECT_THROW(session.CheckServerSupport(), EClientError);
  // Five checks above have used the version by now, and all of them share this single request.
  EXPECT_EQ(fake->calls, 1) << "the information is asked once";
}

// 1.3.0 is below 1.3.18 and not above 1.3.17, 1.4.2 is the reverse, and both are below 2.0.0. The
// last three rows do not give three numeric parts, so every comparison is false, even a pair of
// opposite ones.
INSTANTIATE_TEST_SUITE_P(Versions, SessionFacadeVersions,
                         testing::Values(VersionCase{"1.3.0", true, true, false, true},
                                         VersionCase{"1.4.2", false, false, true, true},
                                         VersionCase{"1", false, false, false, false},
                                         VersionCase{"1.x.3", false, false, false, false},
                                         VersionCase{"", false, false, false, false}));

// These expectations tie the client version to exactly 1.3.18 and have to change with it. Parts
// are compared from the left: 1.3.18 is not below 1.2.99, because 3 against 2 decides before 18
// against 99.
TEST(SessionFacadeVersions, ComparesTheClientVersion) {
  EXPECT_TRUE(TSession::CheckVersion(1, 3, 18, TSession::vctExactAndGreater));
  EXPECT_TRUE(TSession::CheckVersion(1, 3, 18, TSession::vctExact));
  EXPECT_TRUE(TSession::CheckVersion(1, 3, 17, TSession::vctGreater));
  EXPECT_FALSE(TSession::CheckVersion(1, 3, 18, TSession::vctSmaller));
  EXPECT_TRUE(TSession::CheckVersion(2, 0, 0, TSession::vctSmaller));
  EXPECT_TRUE(TSession::CheckVersion(1, 4, 0, TSession::vctExactAndSmaller));
  EXPECT_FALSE(TSession::CheckVersion(1, 2, 99, TSession::vctExactAndSmaller));
}

TEST(SessionFacadeServerInfo, ReadsTheKeysWithTheirDefaults) {
  RefPtr<InfoSession> fake = New<InfoSession>();
  TSession session(RefPtr<ISession>(fake.get()));
  EXPECT_EQ(session.SystemName(), "Orvandel");
  EXPECT_EQ(session.ServerHost(), "");
  EXPECT_FALSE(session.ServerHasCommand());
  // The logout makes the session drop the list it has asked for, which the count of 2 below
  // depends on.
  session.Logout();
  fake->info->Add("systemName", Variant(std::string()), "");
  fake->info->Add("serverHasCommand", Variant(true), "");
  fake->info->Add("SystemVersion", Variant(std::string("7.1")), "");
  fake->info->Add("systemId", Variant(std::string("SYS1")), "");
  EXPECT_EQ(session.SystemName(), "Orvandel") << "an empty name counts as none";
  EXPECT_TRUE(session.ServerHasCommand());
  EXPECT_EQ(session.SystemVersion(), "7.1");
  EXPECT_EQ(session.SystemId(), "SYS1");
  EXPECT_EQ(fake->calls, 2) << "asked again only after the logout";
}

}  // namespace
}  // namespace orv::test
