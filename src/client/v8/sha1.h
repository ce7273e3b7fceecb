#pragma once
// SHA-1 digests. The WebSocket handshake proves that a server understood the
// upgrade by returning the base64 of a SHA-1 digest (RFC 6455, section 4.2.2);
// that is the only use of SHA-1 in the program.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

using TSha1Digest = std::array<std::uint8_t, 20>;

// Raise orv::Exception when the crypto library fails.
TSha1Digest Sha1Digest(std::string_view data);
// The digest in base64 (28 characters, padded).
std::string Sha1Base64(std::string_view data);

}  // namespace orv
