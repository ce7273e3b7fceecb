#include "rtl/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>

#include "rtl/exception.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

// One conversion descriptor, closed when it goes.
class TIconv {
 public:
  TIconv(const std::string& to, const std::string& from)
      : cd_(::iconv_open(to.c_str(), from.c_str())) {}
  ~TIconv() {
    if (ok()) ::iconv_close(cd_);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`; an input sequence that does not convert is
  // skipped (`skip` gives its length from where it begins) and `replacement`
  // written in its place.
  template <class Skip>
  std::string Convert(std::string_view in, std::string_view replacement, const Skip& skip) const {
    std::string out;
    out.resize(in.size() * 4 + 16);
    char* source = const_cast<char*>(in.data());
    std::size_t source_left = in.size();
    std::size_t done = 0;
    while (true) {
      char* target = out.data() + done;
      std::size_t target_left = out.size() - done;
      const std::size_t result = ::iconv(cd_, source_left > 0 ? &source : nullptr, &source_left,
                                         &target, &target_left);
      done = out.size() - target_left;
      if (result != static_cast<std::size_t>(-1)) {
        if (source_left == 0) break;
        continue;
      }
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL (a sequence cut off at the end).
      const std::size_t skipped =
          std::clamp<std::size_t>(skip(std::string_view(source, source_left)), 1, source_left);
      source += skipped;
      source_left -= skipped;
      out.resize(std::max(out.size(), done + replacement.size() + 16));
      out.replace(done, replacement.size(), replacement);
      done += replacement.size();
      if (source_left == 0) break;
    }
    // A stateful encoding goes back to its initial state at the end.
    out.resize(done + 16);
    char* target = out.data() + done;
    std::size_t target_left = 16;
    ::iconv(cd_, nullptr, nullptr, &target, &target_left);
    out.resize(out.size() - target_left);
    return out;
  }

 private:
  iconv_t cd_;
};

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The iconv name for a name scripts may use.
std::string IconvName(std::string_view name) {
  const std::string upper = Upper(name);
  int code_page = 0;
  const auto [end, error] = std::from_chars(upper.data(), upper.data() + upper.size(), code_page);
  if (error == std::errc() && end == upper.data() + upper.size()) {
    switch (code_page) {
      case 65001:
        return "UTF-8";
      case 1200:
        return "UTF-16LE";
      case 1201:
        return "UTF-16BE";
      case 12000:
        return "UTF-32LE";
      case 20127:
        return "ASCII";
      case 28591:
        return "ISO-8859-1";
      default:
        return "CP" + upper;
    }
  }
  if (upper == "UTF8") return "UTF-8";
  if (upper == "UTF-16" || upper == "UTF16" || upper == "UNICODE") return "UTF-16LE";
  if (upper == "UTF-32" || upper == "UTF32") return "UTF-32LE";
  return upper;
}

// The size of one unit of the encoding, skipped when it does not decode.
std::size_t UnitSize(const std::string& name) {
  if (name.starts_with("UTF-16") || name.starts_with("UCS-2")) return 2;
  if (name.starts_with("UTF-32") || name.starts_with("UCS-4")) return 4;
  return 1;
}

}  // namespace

std::optional<TTextEncoding> TTextEncoding::Find(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string iconv_name = IconvName(name);
  if (iconv_name == "UTF-8") return TTextEncoding();
  if (!TIconv(iconv_name, "UTF-8").ok() || !TIconv("UTF-8", iconv_name).ok()) return std::nullopt;
  return TTextEncoding(std::move(iconv_name));
}

std::vector<std::uint8_t> TTextEncoding::Encode(std::string_view utf8) const {
  if (IsUtf8()) return {utf8.begin(), utf8.end()};
  const TIconv iconv(name_, "UTF-8");
  if (!iconv.ok()) throw Exception("The text encoding " + name_ + " is not available");
  // A character the encoding cannot take is skipped whole.
  const std::string out = iconv.Convert(utf8, "?", [](std::string_view rest) {
    std::size_t next = 0;
    DecodeUtf8(rest, next);
    return next;
  });
  return {out.begin(), out.end()};
}

std::string TTextEncoding::Decode(std::span<const std::uint8_t> bytes) const {
  const std::string_view in(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (IsUtf8()) return std::string(in);
  const TIconv iconv("UTF-8", name_);
  if (!iconv.ok()) throw Exception("The text encoding " + name_ + " is not available");
  const std::size_t unit = UnitSize(name_);
  return iconv.Convert(in, "\xEF\xBF\xBD", [unit](std::string_view) { return unit; });
}

}  // namespace orv
