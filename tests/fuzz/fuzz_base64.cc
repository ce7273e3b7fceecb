// Base64 text, decoded and encoded again.
#include "common/base64.h"
#include "fuzz/fuzz_target.h"

ORV_FUZZ_TARGET(base64) {
  try {
    const std::vector<std::uint8_t> bytes = orv::Base64Decode(orv::fuzz::Text(data, size));
    orv::Base64Encode(bytes);
  } catch (const orv::Exception&) {
  }
  return 0;
}
