// A login token and a ciphered password as a peer may hand them over.
#include "common/login_token.h"
#include "fuzz/fuzz_target.h"

ORV_FUZZ_TARGET(login_token) {
  const std::string_view text = orv::fuzz::Text(data, size);
  std::string user, password;
  try {
    orv::DecodeLoginToken(text, user, password, 5);
  } catch (const orv::Exception&) {
  }
  try {
    orv::DecryptPassword(text);
  } catch (const orv::Exception&) {
  }
  return 0;
}
