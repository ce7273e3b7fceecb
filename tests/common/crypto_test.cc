/*
 * Checks AES-256-CBC encryption, SHA digests and the start-up check of the crypto library, for the
 * most part against answers from elsewhere: the openssl tool and published digests. Random plain
 * text goes through the tool and through the byte and stream calls, and the results must agree in
 * both directions; other tests cover damaged input, short keys, Base64 texts and stream positions.
 * The comparisons with the tool run a shell command, so openssl must be on the path.
 */
#include "common/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "common/cipher_keys.h"
#include "common/hashing.h"
#include "common/log.h"
#include "rtl/scratch_dir.h"
#include "rtl/stream.h"

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ScratchDir;

// Six bytes longer than the 32 that count, so that the tests also cover a key text that has to be
// cut.
constexpr std::string_view kKey = "0123456789abcdef0123456789ABCDEF-extra";
constexpr std::string_view kIv = "fedcba9876543210";

// A fixed seed gives the same bytes on every run and platform, since the standard specifies the
// sequence of mt19937.
Bytes RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string Hex(std::string_view text, std::size_t count) {
  return HashDigestAsString(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), count));
}

// The openssl command line tool as the reference implementation: the key is
// the first 32 bytes of the key text, the vector the first 16 of its text.
Bytes OpenSsl(const ScratchDir& dir, const Bytes& input, std::string_view key, std::string_view iv,
              const std::string& options) {
  WriteFile(dir / "in", input);
  const std::string command = "openssl enc -aes-256-cbc " + options + " -K " + Hex(key, 32) +
                              " -iv " + Hex(iv, 16) + " -in '" + (dir / "in") + "' -out '" +
                              (dir / "out") + "' 2>/dev/null";
  // Without this check a missing or failing tool would leave an absent or older output file to be
  // compared.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return ReadFile(dir / "out");
}

// A stream that hands out at most 1000 bytes per read, as a network or pipe
// stream may; it is no memory stream, so the cipher must read it piece by
// piece.
class TrickleStream : public TStream {
 public:
  explicit TrickleStream(const Bytes& bytes)
      : inner_(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    // A short read is not the end of the stream: a request for 4096 bytes gets at most 1000, and
    // the reader has to ask again.
    return inner_.Read(buffer, std::min<std::int64_t>(count, 1000));
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    return inner_.Write(buffer, count);
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    return inner_.Seek(offset, origin);
  }
  void SetSize(std::int64_t size) override { inner_.SetSize(size); }

 private:
  TMemoryStream inner_;
};

// Runs the input through the cipher twice, from a memory stream and from a TrickleStream, and
// returns the first result after comparing the two. EXPECT is used because ASSERT needs a function
// that returns void.
Bytes StreamCipher(const Bytes& input, bool encrypting) {
  TMemoryStream source(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
  TMemoryStream dest;
  EncryptDecrypt(source, kKey, kIv, dest, encrypting);
  const Bytes result(dest.Memory(), dest.Memory() + dest.Size());

  TrickleStream trickle(input);
  TMemoryStream trickleDest;
  EncryptDecrypt(trickle, kKey, kIv, trickleDest, encrypting);
  EXPECT_EQ(Bytes(trickleDest.Memory(), trickleDest.Memory() + trickleDest.Size()), result)
      << "memory and other streams give the same bytes";
  return result;
}

class CipherAgainstOpenSsl : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CipherAgainstOpenSsl, BytesAndStreamsMatchByteForByte) {
  ScratchDir dir;
  const std::size_t size = GetParam();
  const Bytes plain = RandomBytes(size, static_cast<unsigned>(size) + 1);
  const Bytes expected = OpenSsl(dir, plain, kKey, kIv, "-e");
  // PKCS#7 always adds 1 to 16 bytes.
  ASSERT_EQ(expected.size(), size + 16 - size % 16);

  EXPECT_EQ(Encrypt(plain, kKey, kIv), expected);
  EXPECT_EQ(Decrypt(expected, kKey, kIv), plain);
  // Our cipher text read back by openssl.
  EXPECT_EQ(OpenSsl(dir, Encrypt(plain, kKey, kIv), kKey, kIv, "-d"), plain);

  // An empty source stream writes nothing at all.
  EXPECT_EQ(StreamCipher(plain, true), size == 0 ? Bytes{} : expected);
  EXPECT_EQ(StreamCipher(expected, false), plain);
}

// The sizes lie just below, at and above one 16-byte block and 4096 bytes, then go past 64 KiB;
// the last is 5242883 bytes, which ends 3 bytes into a block and takes 13 bytes of padding.
INSTANTIATE_TEST_SUITE_P(Sizes, CipherAgainstOpenSsl,
                         ::testing::Values(0, 1, 15, 16, 17, 4095, 4096, 4097, 5000, 65536, 70001,
                                           (5 << 20) + 3));

TEST(Cipher, EmptyCipherTextDecryptsToNothing) {
  // Padded cipher text has at least one block, yet an empty one is accepted and gives an empty
  // result rather than an error.
  EXPECT_TRUE(Decrypt(Bytes{}, kKey, kIv).empty());
  EXPECT_EQ(Decrypt("", kKey, kIv), "");
}

TEST(Cipher, CutOffCipherTextRaises) {
  const Bytes cipher = Encrypt(RandomBytes(100, 7), kKey, kIv);  // 112 bytes
  // The cuts leave 111, 97 and 95 bytes, none a multiple of 16. A cut of 16 would leave 96, whole
  // blocks, where only the padding could give the damage away.
  for (std::size_t cut : {1, 15, 17}) {
    const Bytes truncated(cipher.begin(), cipher.end() - static_cast<std::ptrdiff_t>(cut));
    EXPECT_THROW(Decrypt(truncated, kKey, kIv), ECryptoError) << cut;

    TMemoryStream source(
        std::string_view(reinterpret_cast<const char*>(truncated.data()), truncated.size()));
    TMemoryStream dest;
    EXPECT_THROW(Decrypt(source, kKey, kIv, dest), ECryptoError) << cut;
    EXPECT_EQ(dest.Size(), 0) << "nothing reaches the destination of a cut-off cipher text";
  }
}

TEST(Cipher, BadPaddingRaises) {
  ScratchDir dir;
  // Whole blocks enciphered without padding, so the last plain block ends in
  // a byte that no PKCS#7 padding has: 0 and 17.
  for (std::uint8_t last : {0x00, 0x11}) {
    Bytes plain = RandomBytes(48, 3);
    plain.back() = last;
    const Bytes cipher = OpenSsl(dir, plain, kKey, kIv, "-e -nopad");
    ASSERT_EQ(cipher.size(), 48u);
    EXPECT_THROW(Decrypt(cipher, kKey, kIv), ECryptoError) << int(last);
    TMemoryStream source(
        std::string_view(reinterpret_cast<const char*>(cipher.data()), cipher.size()));
    TMemoryStream dest;
    // 48 bytes are whole blocks, so the length gives no warning and the fault shows only in the
    // last block, when the output of the first two is already in dest.
    EXPECT_THROW(Decrypt(source, kKey, kIv, dest), ECryptoError) << int(last);
    // The blocks before the last one were written; the stream ends after them.
    EXPECT_EQ(dest.Size(), 32) << int(last);
    EXPECT_EQ(dest.Position(), 32) << int(last);
  }
}

TEST(Cipher, ShortKeyOrVectorRaises) {
  const Bytes plain = RandomBytes(10, 1);
  EXPECT_THROW(Encrypt(plain, kKey.substr(0, 31), kIv), ECryptoError);
  EXPECT_THROW(Encrypt(plain, kKey, kIv.substr(0, 15)), ECryptoError);
  // Only the first 32 and 16 bytes count.
  EXPECT_EQ(Encrypt(plain, kKey.substr(0, 32), kIv), Encrypt(plain, kKey, std::string(kIv) + "x"));
}

TEST(Cipher, TextsAreBase64OfTheUtf8Bytes) {
  // The empty text: one block, 24 Base64 characters.
  const std::string empty = Encrypt("", kKey, kIv);
  EXPECT_EQ(empty.size(), 24u);
  EXPECT_EQ(Decrypt(empty, kKey, kIv), "");

  struct Case {
    std::string text;
    std::size_t cipherBytes;
  };
  // A text of exactly 16 bytes gets a whole extra block of padding, so 16 and 17 bytes both give
  // 32.
  const Case cases[] = {
      {std::string(16, 'a'), 32},
      {std::string(17, 'a'), 32},
      {"Grüße, Ελληνικά, 日本語 \xF0\x9F\x98\x80", 48},  // 45 UTF-8 bytes
      {std::string(57, 'x'), 64},
  };
  for (const Case& c : cases) {
    const std::string base64 = Encrypt(c.text, kKey, kIv);
    // Base64 turns 3 bytes into 4 characters, rounding up: 32 bytes give 34 / 3 * 4 = 44 and 64
    // give 88. A line holds 76 characters, that is 57 bytes, so 64 bytes also need one CR LF and
    // come to 90.
    EXPECT_EQ(base64.size(), (c.cipherBytes + 2) / 3 * 4 + (c.cipherBytes > 57 ? 2 : 0)) << c.text;
    EXPECT_EQ(base64.find("\r\n") != std::string::npos, c.cipherBytes > 57) << c.text;
    EXPECT_EQ(Decrypt(base64, kKey, kIv), c.text);
    std::string joined = base64;
    std::erase(joined, '\r');
    std::erase(joined, '\n');
    EXPECT_EQ(Decrypt(joined, kKey, kIv), c.text) << "line breaks are optional";
  }
}

TEST(Cipher, NotBase64Raises) { EXPECT_THROW(Decrypt("not base64!", kKey, kIv), EConvertError); }

TEST(Cipher, StreamsWorkFromPositionAndAppend) {
  const Bytes plain = RandomBytes(4096, 11);
  TMemoryStream source;
  source.WriteBuffer("skip");
  source.WriteBuffer(plain.data(), static_cast<std::int64_t>(plain.size()));
  source.SetPosition(4);
  TMemoryStream dest;
  dest.WriteBuffer("head");
  Encrypt(source, kKey, kIv, dest);
  // 4 bytes of "head", 4096 of cipher text and 16 of padding, because 4096 is a multiple of the
  // block size and the padding then fills a whole block.
  ASSERT_EQ(dest.Size(), 4 + 4096 + 16);
  EXPECT_EQ(source.Position(), source.Size());
  const Bytes cipher(dest.Memory() + 4, dest.Memory() + dest.Size());
  EXPECT_EQ(cipher, Encrypt(plain, kKey, kIv));

  // Written over the middle of a longer stream: the bytes after it stay.
  TMemoryStream longer;
  longer.WriteBuffer(std::string(4 + cipher.size() + 10, 'x'));
  longer.SetPosition(4);
  // The first call left source at its end, so it has to go back to 4; otherwise there would be
  // nothing to encrypt.
  source.SetPosition(4);
  Encrypt(source, kKey, kIv, longer);
  EXPECT_EQ(longer.Position(), 4 + std::ssize(cipher));
  ASSERT_EQ(longer.Size(), 4 + std::ssize(cipher) + 10);
  EXPECT_EQ(Bytes(longer.Memory() + 4, longer.Memory() + longer.Position()), cipher);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(longer.Memory()) + longer.Position(), 10),
            std::string(10, 'x'));
}

TEST(Digest, KnownAnswers) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {std::string(1000000, 'a'),
       "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
  };
  for (const Case& c : cases) {
    const Bytes bytes(c.input.begin(), c.input.end());
    EXPECT_EQ(GetHashString(bytes), c.digest);
    EXPECT_EQ(GetHashBytes(bytes).size(), 32u);
  }
  // No input gives no digest here, not the digest of zero bytes; the stream version differs, as
  // the last check in this file shows.
  EXPECT_EQ(GetHashString(Bytes{}), "");
  EXPECT_TRUE(GetHashBytes(Bytes{}).empty());
}

TEST(Digest, LengthSelectsAPrefix) {
  const Bytes bytes{'a', 'b', 'c', 'd', 'e'};
  // Only "abc" is hashed, so the first known answer comes back. A length of zero or less gives an
  // empty result, while one beyond the input raises instead of reading past it.
  EXPECT_EQ(HashDigestAsString(GetHashBytes(bytes, 3)),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_TRUE(GetHashBytes(bytes, 0).empty());
  EXPECT_TRUE(GetHashBytes(bytes, -5).empty());
  EXPECT_THROW(GetHashBytes(bytes, 6), ECryptoError);
}

TEST(Digest, Sha1KnownAnswer) {
  // FIPS 180 example "abc".
  EXPECT_EQ(HashDigestAsString(Sha1Digest("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

// Counts what reaches the log.
class CountingLog : public TObjectImplements, public ILog {
 public:
  int records = 0;
  void Log(std::string_view) override { ++records; }
  void LogError(std::string_view, std::string_view) override { ++records; }
  void LogOperation(std::string_view) override { ++records; }
  void LogOperation(std::string_view, std::span<const FormatArg>) override { ++records; }
  void LogInfo(std::string_view) override { ++records; }
  void LogInfo(std::string_view, std::span<const FormatArg>) override { ++records; }
  void Save() override {}
};

TEST(Crypto, StartUpCheckFindsTheNeededAlgorithms) {
  EXPECT_TRUE(MissingCryptoAlgorithms().empty());
  // When no algorithm is missing, the check returns true and writes nothing to the log it is
  // given, which is why the logging methods all count.
  CountingLog log;
  EXPECT_TRUE(CheckCryptoLibrary(log));
  EXPECT_EQ(log.records, 0);
}

TEST(Hash, StreamsHashFromTheirPositionInPieces) {
  // More than one 64 KiB piece, hashed from position 1; and an empty rest.
  std::string bytes(200000, 'x');
  // The first byte differs, so a hash that ignored the position would not match. The rest, 199999
  // bytes, makes three pieces of 65536 and one of 3391.
  bytes[0] = 'y';
  TBytesStream stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  stream.SetPosition(1);
  const std::string rest = bytes.substr(1);
  EXPECT_EQ(HashDigestAsString(GetStreamHashBytes(stream)),
            HashDigestAsString(GetHashBytes(
                std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()))));
  // The call before left the stream at its end; this one hashes zero bytes and returns the SHA-256
  // of the empty input.
  EXPECT_EQ(HashDigestAsString(GetStreamHashBytes(stream)),
            "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
}

}  // namespace
}  // namespace orv
