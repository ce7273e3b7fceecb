/*
 * Checks password encryption against the openssl command, and the login tokens built on top of it.
 * A token is one encrypted text of four parts joined by "#": 32 hex digits, user, password and UTC
 * time. Decoding splits it again and compares its time with a clock, which most tests fix at kNow
 * so that the limits can be hit to the millisecond. The key provider is shared by the whole
 * program, so a test that replaces it must put the built-in keys back.
 */
#include "common/login_token.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "common/base64.h"
#include "common/cipher_keys.h"
#include "common/crypto.h"
#include "rtl/scratch_dir.h"

namespace orv {
namespace {

using test::ScratchDir;

const TDateTime kNow = EncodeDateTime({2024, 5, 1, 8, 30, 15, 250});

// Shifts the time in whole Unix milliseconds, because a TDateTime counts days as a floating-point
// number and single-millisecond steps near a limit should not depend on rounding.
TDateTime Plus(TDateTime t, std::int64_t milliseconds) {
  return UnixMsToDateTime(DateTimeToUnixMs(t) + milliseconds);
}
constexpr std::int64_t kMinute = 60000;

// Restores the built-in keys when a test installed a provider.
struct ProviderGuard {
  // Runs also when an assertion leaves the test early; otherwise later tests would go on with the
  // replaced key.
  ~ProviderGuard() { SetCipherKeyProvider(nullptr); }
};

// Needs the openssl program on the path. With -K and -iv given, openssl derives no key and writes
// no salt header, so its output is the bare ciphertext and can be compared with the decoded
// Base64.
TEST(Password, MatchesOpenSslWithTheBuiltInPasswordKey) {
  ScratchDir dir;
  { std::ofstream(dir / "in", std::ios::binary) << "s3cret"; }
  // The built-in key and vector written out here on purpose: they are part
  // of what the server and stored settings expect.
  const std::string command =
      "openssl enc -aes-256-cbc -e -K "
      "715a74373b4c772b526b305e506d3d5973387e4864345d566e322a5863365f4a"  // qZt7;Lw+Rk0^Pm=Ys8~Hd4]Vn2*Xc6_J
      " -iv 2626262a71787e7e6435323933313734"                             // &&&*qx~~d5293174
      " -in '" +
      (dir / "in") + "' -out '" + (dir / "out") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream out(dir / "out", std::ios::binary);
  const std::vector<std::uint8_t> expected(std::istreambuf_iterator<char>(out), {});
  EXPECT_EQ(Base64Decode(CryptPassword("s3cret")), expected);
}

TEST(Password, RoundTrips) {
  for (const char* text : {"", "a", "pass word", "Ünïcödé ∑ 日本 \xF0\x9F\x94\x91",
                           "a very long password that spans more than one line of base64 text!!"}) {
    EXPECT_EQ(DecryptPassword(CryptPassword(text)), text);
  }
  // An empty text is accepted as it is and gives an empty password, although it is no ciphertext.
  EXPECT_EQ(DecryptPassword(""), "");
}

TEST(Password, KeyComesFromTheProvider) {
  ProviderGuard guard;
  const std::string plain = CryptPassword("pw");
  SetCipherKeyProvider([](TCipherKeyKind kind) {
    TCipherKey key = DefaultCipherKey(kind);
    // Swaps the password key alone for another of 32 bytes, the length AES-256 needs; the vector
    // stays the same.
    if (kind == TCipherKeyKind::ckPassword) key.Key = std::string(32, 'k');
    return key;
  });
  const std::string other = CryptPassword("pw");
  EXPECT_NE(other, plain);
  EXPECT_EQ(DecryptPassword(other), "pw");
  // Text made under the former key raises here instead of returning garbage.
  EXPECT_THROW(DecryptPassword(plain), ECryptoError);
  SetCipherKeyProvider(nullptr);
  EXPECT_EQ(CryptPassword("pw"), plain);
}

TEST(LoginToken, CarriesGuidUserPasswordAndUtcTime) {
  const std::string token = EncodeLoginToken("ann", "pw", kNow);
  EXPECT_TRUE(std::regex_match(DecryptPassword(token),
                               std::regex("[0-9a-f]{32}#ann#pw#2024-05-01T08:30:15\\.250Z")));
  // User, password and time are equal, so the difference comes from the fresh hex part.
  EXPECT_NE(EncodeLoginToken("ann", "pw", kNow), token) << "every token is new";
}

// The window runs from one minute ahead to the given number of minutes back, both ends included.
// With 1 minute, ages from -60000 to 60000 ms pass, while -60001 and 60001 are refused.
TEST(LoginToken, AcceptedWithinItsWindow) {
  struct Case {
    std::int64_t age;  // now minus the token's time, in milliseconds
    std::int32_t minutes;
    bool accepted;
  };
  const Case cases[] = {
      {0, 1, true},
      {kMinute, 1, true},  // the oldest accepted
      {kMinute + 1, 1, false},
      {2 * kMinute, 1, false},  // Minutes + 1 in the past
      {-kMinute, 1, true},      // one minute ahead is tolerated
      {-kMinute - 1, 1, false},
      {-2 * kMinute, 1, false},  // two minutes in the future
      {30 * kMinute, 30, true},
      {31 * kMinute, 30, false},
  };
  for (const Case& c : cases) {
    // The age is subtracted, so a negative age gives a token from the future.
    const std::string token = EncodeLoginToken("ann", "pw", Plus(kNow, -c.age));
    std::string user = "before", password = "before";
    EXPECT_EQ(DecodeLoginToken(token, user, password, c.minutes, kNow), c.accepted) << c.age;
    if (c.accepted) {
      EXPECT_EQ(user, "ann");
      EXPECT_EQ(password, "pw");
    } else {
      // A stale token still writes to the user output, so callers must check the result before
      // they use the name.
      EXPECT_EQ(user, "ann has a stale token");
      EXPECT_EQ(password, "before");
    }
  }
}

// Leaves out the time arguments, so both calls use the current time.
TEST(LoginToken, FreshTokenAcceptedOnTheRealClock) {
  std::string user, password;
  EXPECT_TRUE(DecodeLoginToken(EncodeLoginToken("bob", "x"), user, password, 1));
  EXPECT_EQ(user, "bob");
  EXPECT_EQ(password, "x");
}

TEST(LoginToken, MalformedTokensRefusedWithoutTouchingOutputs) {
  const std::string guid = "0123456789abcdef0123456789abcdef";
  // The last token has a valid shape and time but was encrypted with another key.
  const std::string tokens[] = {
      EncodeLoginToken("ann", "p#w", kNow),  // "#" in the password: five parts
      EncodeLoginToken("a#nn", "pw", kNow),
      CryptPassword(guid + "#ann#pw"),
      CryptPassword(guid + "#ann#pw#yesterday"),  // a time that does not parse
      CryptPassword(guid + "#ann#pw#"),
      "not a token",
      "",
      Encrypt(guid + "#ann#pw#2024-05-01T08:30:15.250Z", std::string(32, 'z'), "&&&*qx~~d5293174"),
  };
  for (const std::string& token : tokens) {
    std::string user = "before", password = "before";
    EXPECT_FALSE(DecodeLoginToken(token, user, password, 60, kNow)) << token;
    EXPECT_EQ(user, "before");
    EXPECT_EQ(password, "before");
  }
}

}  // namespace
}  // namespace orv
