/*
 * Creates, parses and prints GUIDs by way of one intermediate form: 16 bytes in text order, the
 * most significant byte of each number first. NewGuid fills these bytes at random and FromString
 * from digits, and both build the fields with FromTextOrderBytes; the text methods go the opposite
 * way through Hex. Shifts fix the order of the numeric fields, so the text does not depend on the
 * machine's byte order.
 */
#include "rtl/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "rtl/exception.h"

namespace orv {

namespace {

void FillRandom(std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from where it stopped; other errors raise.
  while (done < count) {
    const ssize_t n = ::getrandom(bytes + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception(std::string("The system's random source failed: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

// The 16 bytes in text order.
std::array<std::uint8_t, 16> TextOrderBytes(const TGUID& g) {
  return {static_cast<std::uint8_t>(g.D1 >> 24),
          static_cast<std::uint8_t>(g.D1 >> 16),
          static_cast<std::uint8_t>(g.D1 >> 8),
          static_cast<std::uint8_t>(g.D1),
          static_cast<std::uint8_t>(g.D2 >> 8),
          static_cast<std::uint8_t>(g.D2),
          static_cast<std::uint8_t>(g.D3 >> 8),
          static_cast<std::uint8_t>(g.D3),
          g.D4[0],
          g.D4[1],
          g.D4[2],
          g.D4[3],
          g.D4[4],
          g.D4[5],
          g.D4[6],
          g.D4[7]};
}

TGUID FromTextOrderBytes(const std::array<std::uint8_t, 16>& b) {
  TGUID g;
  g.D1 =
      (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  g.D2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  g.D3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(g.D4.data(), b.data() + 8, 8);
  return g;
}

std::string Hex(const TGUID& g, const char* digits) {
  std::string text;
  text.reserve(32);
  for (std::uint8_t b : TextOrderBytes(g)) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
  }
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TGUID TGUID::NewGuid() {
  std::array<std::uint8_t, 16> b{};
  FillRandom(b.data(), b.size());
  // Byte 6 is the high byte of D3, so the third group starts with 4: a random B7 becomes 47.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10, so the fourth group starts with 8, 9, A or B.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return FromTextOrderBytes(b);
}

TGUID TGUID::FromString(std::string_view text) {
  std::string digits;
  bool valid = true;
  // Only the length is checked here; the digits themselves are tested in the loop below.
  if (text.size() == 32) {
    digits = text;
  } else {
    std::string_view body = text;
    if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
      body = body.substr(1, 36);
    }
    valid = body.size() == 36 && body[8] == '-' && body[13] == '-' && body[18] == '-' &&
            body[23] == '-';
    if (valid) {
      for (std::size_t i = 0; i < body.size(); ++i) {
        if (i != 8 && i != 13 && i != 18 && i != 23) digits += body[i];
      }
    }
  }
  std::array<std::uint8_t, 16> b{};
  // Testing valid first matters: after a layout mismatch digits is empty and must not be indexed.
  for (std::size_t i = 0; valid && i < 16; ++i) {
    const int hi = HexValue(digits[2 * i]);
    const int lo = HexValue(digits[2 * i + 1]);
    valid = hi >= 0 && lo >= 0;
    // With a bad digit this byte is meaningless, but the throw below discards it.
    b[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  if (!valid) throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
  return FromTextOrderBytes(b);
}

std::string TGUID::ToHex() const { return Hex(*this, "0123456789abcdef"); }

std::string TGUID::ToHexUpper() const { return Hex(*this, "0123456789ABCDEF"); }

std::string TGUID::ToString() const {
  const std::string h = ToHexUpper();
  std::string text;
  text.reserve(38);
  text += '{';
  for (std::size_t i = 0; i < h.size(); ++i) {
    // Dashes before digits 8, 12, 16 and 20 give groups of 8, 4, 4, 4 and 12.
    if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
    text += h[i];
  }
  text += '}';
  return text;
}

}  // namespace orv
