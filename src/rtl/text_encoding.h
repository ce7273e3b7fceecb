#pragma once
// Text encodings by name, for texts that scripts read from and write to
// files in an encoding of their choice. The program keeps texts as UTF-8;
// a TTextEncoding turns them into the bytes of another encoding and back.
//
// Names are those the C library's iconv knows ("ISO-8859-1", "CP1252",
// "UTF-16LE", ...), letter case ignored, plus Windows code-page numbers
// ("1252" is "CP1252", "65001" UTF-8, "1200" UTF-16LE, "1201" UTF-16BE).
// "UTF-16", "Unicode" and "UTF-32" without a byte order stand for their
// little-endian forms: encoding never writes a byte-order mark, and decoding
// keeps one as the character U+FEFF.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TTextEncoding {
 public:
  // UTF-8.
  TTextEncoding() = default;
  // The encoding of that name; nothing when the name is empty or unknown.
  static std::optional<TTextEncoding> Find(std::string_view name);

  // The iconv name ("UTF-8" for the default).
  const std::string& Name() const { return name_; }
  bool IsUtf8() const { return name_ == "UTF-8"; }

  // The text's bytes. A character the encoding cannot hold becomes "?".
  std::vector<std::uint8_t> Encode(std::string_view utf8) const;
  // The bytes as UTF-8 text. A sequence that is not valid in the encoding
  // becomes U+FFFD, one per byte.
  std::string Decode(std::span<const std::uint8_t> bytes) const;

 private:
  explicit TTextEncoding(std::string name) : name_(std::move(name)) {}

  std::string name_ = "UTF-8";
};

}  // namespace orv
