#pragma once
// AES-256-CBC and SHA-256 over bytes, texts and streams. This module is the
// only one that speaks to the crypto library; everything else enciphers and
// hashes through it.
//
// A key is the first 32 bytes of its text and an initialisation vector the
// first 16 bytes of its text (the key texts in use are 32 or 33 characters
// long). Padding is PKCS#7: an encryption always yields whole 16-byte blocks,
// at least one.
//
// Every failure raises ECryptoError: a key or vector that is too short, a
// cipher text that is not a whole number of blocks, a last block whose
// padding does not check (wrong key, wrong vector or damaged data). A
// decryption never silently returns less than it was given.
//
// All functions are free of shared state and may run on any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/exceptions.h"

namespace orv {

class ILog;
class TStream;

// A cipher or digest operation failed.
class ECryptoError : public EBaseError {
 public:
  using EBaseError::EBaseError;
};

inline constexpr std::size_t kCipherKeySize = 32;
inline constexpr std::size_t kCipherBlockSize = 16;
inline constexpr std::size_t kSha256Size = 32;

// The names of the algorithms this program needs that the crypto library
// does not offer; empty when all are there.
std::vector<std::string> MissingCryptoAlgorithms();

// The start-up check: when an algorithm is missing, logs the error "OpenSSL
// failed to load" with the missing names, one per line, as its description,
// and returns false. The program goes on; the operations that need a missing
// algorithm raise when called.
bool CheckCryptoLibrary(ILog& log);

// --- Bytes ----------------------------------------------------------------
std::vector<std::uint8_t> Encrypt(std::span<const std::uint8_t> bytes, std::string_view key,
                                  std::string_view iv);
// The empty input decrypts to nothing.
std::vector<std::uint8_t> Decrypt(std::span<const std::uint8_t> bytes, std::string_view key,
                                  std::string_view iv);

// --- Texts ----------------------------------------------------------------
// The Base64 text (lines of 76 characters joined by CR LF) of the encryption
// of the text's UTF-8 bytes.
std::string Encrypt(std::string_view text, std::string_view key, std::string_view iv);
// Reverses the above; line breaks in the Base64 text are optional. Text that
// is not Base64 raises EConvertError. Bytes that are not UTF-8 become U+FFFD.
std::string Decrypt(std::string_view base64, std::string_view key, std::string_view iv);

// --- Streams --------------------------------------------------------------
// Both read the source from its position to its end in pieces of 64 KiB and
// append to the destination at its position; neither position is reset. A
// source whose size is 0 writes nothing.
void Encrypt(TStream& source, std::string_view key, std::string_view iv, TStream& dest);
void Decrypt(TStream& source, std::string_view key, std::string_view iv, TStream& dest);
void EncryptDecrypt(TStream& source, std::string_view key, std::string_view iv, TStream& dest,
                    bool encrypting);

// --- Digests --------------------------------------------------------------
// SHA-256 of the first `length` bytes (-1: all of them); empty for a length
// of 0 or less. Raises EAssertionFailed "SHA256 is missing." when the crypto
// library lacks the digest, and ECryptoError for a length beyond the bytes.
std::vector<std::uint8_t> GetHashBytes(std::span<const std::uint8_t> bytes,
                                       std::int64_t length = -1);

// SHA-256 of the stream from its position to its end, read in pieces of
// 64 KiB; an empty rest gives the digest of no bytes (unlike GetHashBytes).
std::vector<std::uint8_t> GetStreamHashBytes(TStream& stream);

// SHA-1 of the bytes (20 bytes). Only the WebSocket upgrade uses it: the
// server proves it understood the request with the digest of the client's key.
std::vector<std::uint8_t> Sha1Digest(std::string_view bytes);

// Bytes from the system's cryptographically secure generator.
std::vector<std::uint8_t> RandomBytes(std::size_t count);

}  // namespace orv
