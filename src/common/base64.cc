/*
 * Turns bytes into Base64 text and back. Both directions rest on one alphabet string: the encoder
 * indexes it, and the decoder reads a 256-entry table built from it at compile time, so the two
 * cannot drift apart. The encoder works out the exact text length first and then writes through a
 * raw pointer, while the decoder gathers sextets into groups of four and judges the tail once the
 * text has ended.
 */
#include "common/base64.h"

#include <array>

#include "rtl/exception.h"

namespace orv {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::int8_t kSkip = -2;
constexpr std::int8_t kInvalid = -1;

// The padding sign stays kInvalid here, so the decoder has to test for it before it rejects
// invalid characters.
constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = std::int8_t(i);
  for (char c : {'\r', '\n', ' ', '\t'}) table[static_cast<unsigned char>(c)] = kSkip;
  return table;
}

constexpr std::array<std::int8_t, 256> kDecode = MakeDecodeTable();

[[noreturn]] void RaiseInvalid() { throw EConvertError("The text is not valid Base64"); }

}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> bytes, bool lineBreaks) {
  const std::size_t chars = (bytes.size() + 2) / 3 * 4;
  // 58 bytes give 80 characters and 79 / 76 = 1 break, 82 in all; 57 bytes give 76 characters and
  // no break. The lambda below must emit exactly this many, as it checks no bounds.
  const std::size_t breaks = lineBreaks && chars > 0 ? (chars - 1) / kBase64LineLength : 0;
  std::string text(chars + 2 * breaks, '\0');
  char* out = text.data();
  std::size_t lineChars = 0;
  auto put = [&](char c) {
    if (lineBreaks && lineChars == kBase64LineLength) {
      *out++ = '\r';
      *out++ = '\n';
      lineChars = 0;
    }
    *out++ = c;
    ++lineChars;
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // A single byte 0x4D becomes 0x4D0000, whose top two sextets are 19 and 16: "TQ==".
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  return text;
}

std::vector<std::uint8_t> Base64Decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t group = 0;
  int filled = 0;   // sextets in the group
  int padding = 0;  // "=" seen; only more padding and skipped characters may follow
  for (char c : text) {
    const std::int8_t v = kDecode[static_cast<unsigned char>(c)];
    if (v == kSkip) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (v == kInvalid || padding > 0) RaiseInvalid();
    group = (group << 6) | static_cast<std::uint32_t>(v);
    if (++filled == 4) {
      bytes.push_back(static_cast<std::uint8_t>(group >> 16));
      bytes.push_back(static_cast<std::uint8_t>(group >> 8));
      bytes.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      filled = 0;
    }
  }
  // A tail of 2 or 3 sextets carries 1 or 2 bytes; padding, when present,
  // must complete such a tail exactly.
  if (filled == 1 || (padding > 0 && (filled < 2 || filled + padding != 4))) RaiseInvalid();
  // The spare low bits are shifted out: "TQ" gives 19 * 64 + 16 = 1232, and 1232 >> 4 is 0x4D
  // again.
  if (filled == 2) {
    bytes.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (filled == 3) {
    bytes.push_back(static_cast<std::uint8_t>(group >> 10));
    bytes.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return bytes;
}

}  // namespace orv
