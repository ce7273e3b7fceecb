/*
 * Checks the encoder and the decoder against fixed texts and against each other. B turns a text
 * into the bytes to compare with. Encoded lines are wrapped unless the second argument is false,
 * and the decoder accepts both forms but raises an error for malformed text.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include "rtl/exception.h"

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\x00", "//4A"},
  };
  for (const auto& [plain, text] : cases) {
    // B would stop at the zero byte and give two bytes, so this case is spelled out as three.
    const Bytes bytes = plain[0] == '\xff' ? Bytes{0xff, 0xfe, 0x00} : B(plain);
    EXPECT_EQ(Base64Encode(bytes), text);
    EXPECT_EQ(Base64Decode(text), bytes) << text;
  }
}

TEST(Base64, LinesOf76CharactersJoinedByCrLf) {
  // 57 bytes fill one line exactly: no break at all.
  EXPECT_EQ(Base64Encode(Bytes(57, 0)), std::string(76, 'A'));
  // 58 bytes start a second line.
  EXPECT_EQ(Base64Encode(Bytes(58, 0)), std::string(76, 'A') + "\r\nAA==");
  // 114 bytes: two full lines, one break between them.
  EXPECT_EQ(Base64Encode(Bytes(114, 0)), std::string(76, 'A') + "\r\n" + std::string(76, 'A'));
  EXPECT_EQ(Base64Encode(Bytes(58, 0), false), std::string(76, 'A') + "AA==");
}

TEST(Base64, DecodingSkipsLineBreaksAndAcceptsMissingPadding) {
  Bytes bytes(200);
  // 200 bytes become 268 characters, enough to need line breaks.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const std::string wrapped = Base64Encode(bytes);
  const std::string flat = Base64Encode(bytes, false);
  EXPECT_NE(wrapped, flat);
  EXPECT_EQ(Base64Decode(wrapped), bytes);
  EXPECT_EQ(Base64Decode(flat), bytes);
  EXPECT_EQ(Base64Decode("Zm9v\nYg"), B("foob"));
  EXPECT_EQ(Base64Decode("Zm9vYmE"), B("fooba"));
}

TEST(Base64, InvalidTextRaises) {
  for (const char* text :
       {"Zm9v!", "Z", "Zm9vY", "Zg==Zg==", "====", "Zg=", "Zm9=v", "A===", "Zg\x80="}) {
    // "Zm9vY" fails because its last character alone carries 6 bits, less than a byte.
    EXPECT_THROW(Base64Decode(text), EConvertError) << text;
  }
}

}  // namespace
}  // namespace orv
