/*
 * Computes SHA-1 digests with OpenSSL's EVP functions and encodes them as base64 text.
 */
#include "client/v8/sha1.h"

#include <openssl/evp.h>

#include "rtl/exception.h"

namespace orv {

TSha1Digest Sha1Digest(std::string_view data) {
  TSha1Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1 ||
      length != digest.size())
    throw Exception("SHA-1 digest failed");
  return digest;
}

std::string Sha1Base64(std::string_view data) {
  TSha1Digest digest = Sha1Digest(data);
  // Base64 of 20 bytes: 28 characters, plus the terminating zero EVP writes.
  unsigned char text[29] = {};
  // 18 bytes give 24 characters, the last two give three and one '='; the returned 28 leaves out
  // the terminating zero.
  int length = EVP_EncodeBlock(text, digest.data(), int(digest.size()));
  return std::string(reinterpret_cast<const char*>(text), std::size_t(length));
}

}  // namespace orv
