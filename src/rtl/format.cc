/*
 * Expands a format string in one pass: literal text is copied, and each "%" goes to Specifier,
 * which parses index, width and precision, takes an argument, converts it by its type letter and
 * pads the result. The "*" counts and the values draw on one shared cursor, next_, so the order of
 * parsing decides which argument each receives. A variant that cannot be converted ends in the
 * same EConvertError as a wrong argument kind, quoting the whole format string.
 */
#include "rtl/format.h"

#include "rtl/exception.h"
#include "rtl/number_text.h"
#include "rtl/variant.h"

namespace orv {
namespace {

[[noreturn]] void InvalidFormat(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

[[noreturn]] void ArgumentMissing(std::string_view format) {
  throw EConvertError("No argument for format '" + std::string(format) + "'");
}

// Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long, counts as
// one and padding follows characters, not bytes.
std::size_t CodePointCount(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The first `count` code points of s.
std::string_view FirstCodePoints(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    // Stops at the lead byte after the last wanted code point, so the continuation bytes of that
    // last one are still included and no character is split.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == 0) break;
      --count;
    }
  }
  return s.substr(0, i);
}

class Formatter {
 public:
  Formatter(std::string_view format, std::span<const FormatArg> args, const TFormatSettings& fs)
      : format_(format), args_(args), fs_(fs) {}

  std::string Run() {
    std::string out;
    out.reserve(format_.size() + 16 * args_.size());
    std::size_t i = 0;
    while (i < format_.size()) {
      const std::size_t pct = format_.find('%', i);
      if (pct == std::string_view::npos) {
        out.append(format_.substr(i));
        break;
      }
      out.append(format_.substr(i, pct - i));
      i = pct + 1;
      // "%%" is settled before Specifier sees it, so it uses up no argument.
      if (i < format_.size() && format_[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      i = Specifier(i, out);
    }
    return out;
  }

 private:
  // A number of digits or "*" (the next argument); -1 when neither is there.
  int Count(std::size_t& i) {
    if (i < format_.size() && format_[i] == '*') {
      ++i;
      const FormatArg& a = Next();
      if (a.kind() != FormatArg::Kind::Int32 && a.kind() != FormatArg::Kind::Int64)
        InvalidFormat(format_);
      // Clamps to 0..1048576 before narrowing to int; a negative "*" width therefore means no
      // padding, not left alignment.
      return a.int64() < 0 ? 0 : static_cast<int>(a.int64() > 1 << 20 ? 1 << 20 : a.int64());
    }
    if (i >= format_.size() || format_[i] < '0' || format_[i] > '9') return -1;
    long n = 0;
    while (i < format_.size() && format_[i] >= '0' && format_[i] <= '9') {
      // Further digits are consumed but no longer added once n reaches 1048576, so the result is
      // at most 10485759 and fits an int.
      if (n < (1 << 20)) n = n * 10 + (format_[i] - '0');
      ++i;
    }
    return static_cast<int>(n);
  }

  const FormatArg& Next() {
    // This one check also covers an explicit index past the end, because the index only moves the
    // cursor.
    if (next_ >= args_.size()) ArgumentMissing(format_);
    return args_[next_++];
  }

  std::size_t Specifier(std::size_t i, std::string& out) {
    // The first number may be an index or a width; only a following ":" tells. In "%2:5d" the 2
    // becomes the index and 5 is read as the width below; in "%5d" the 5 is already the width.
    int first = Count(i);
    if (first >= 0 && i < format_.size() && format_[i] == ':') {
      // Later specifiers continue from here: "%1:s %s" uses arguments 1 and 2, counted from zero.
      next_ = static_cast<std::size_t>(first);
      ++i;
      first = -1;
    }
    bool left = false;
    int width = first;
    if (width < 0) {
      if (i < format_.size() && format_[i] == '-') {
        left = true;
        ++i;
      }
      width = Count(i);
    }
    int precision = -1;
    if (i < format_.size() && format_[i] == '.') {
      ++i;
      precision = Count(i);
      // A dot without digits means precision 0, so "%.s" gives an empty text.
      if (precision < 0) precision = 0;
    }
    if (i >= format_.size()) InvalidFormat(format_);
    const char type = format_[i++];
    // The value is taken after any "*" counts: "%*.*f" reads width, precision and value, in that
    // order.
    std::string text = Convert(type, Next(), precision);
    const std::size_t length = CodePointCount(text);
    // Width is a minimum; a longer text is never cut. The test also keeps the unsigned subtraction
    // below from wrapping.
    if (width > 0 && static_cast<std::size_t>(width) > length) {
      if (left)
        text.append(width - length, ' ');
      else
        text.insert(0, width - length, ' ');
    }
    out += text;
    return i;
  }

  // d, u and x of an integer argument. For u and x a negative value reads as
  // its two's complement in the argument's own width (32 or 64 bits).
  std::string Integer(const FormatArg& a, char type, int precision) {
    std::int64_t v = 0;
    bool isUnsigned64 = false;
    bool is32 = false;
    switch (a.kind()) {
      case FormatArg::Kind::Int32:
        v = a.int64();
        is32 = true;
        break;
      case FormatArg::Kind::Int64:
        v = a.int64();
        break;
      case FormatArg::Kind::UInt64:
        // Only the bits are carried over; isUnsigned64 keeps a value above the signed range from
        // printing as negative under "d".
        v = static_cast<std::int64_t>(a.uint64());
        isUnsigned64 = true;
        break;
      case FormatArg::Kind::Variant:
        try {
          const Variant& var = a.variant();
          if (var.BaseType() == varUInt64) {
            v = static_cast<std::int64_t>(var.ToUInt64());
            isUnsigned64 = true;
          } else {
            v = var.ToInt64();
          }
        } catch (const EConvertError&) {
          InvalidFormat(format_);
        }
        break;
      default:
        InvalidFormat(format_);
    }
    std::string digits;
    bool negative = false;
    // The magnitude is formed in unsigned arithmetic, because negating the lowest 64-bit integer
    // as a signed value would overflow.
    if (type == 'D' && !isUnsigned64) {
      negative = v < 0;
      digits =
          UIntToStr(negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
    } else {
      std::uint64_t u = static_cast<std::uint64_t>(v);
      // A 32-bit argument was sign-extended when stored. The mask removes the extension, so -1
      // gives FFFFFFFF under "x" and 4294967295 under "u".
      if (is32 && v < 0) u &= 0xFFFFFFFFu;
      digits = type == 'X' ? IntToHex(u, 0) : UIntToStr(u);
    }
    // Zeros go in before the sign and the sign does not count as a digit: -5 with "%.3d" gives
    // "-005".
    if (precision > 0 && static_cast<int>(digits.size()) < precision)
      digits.insert(0, precision - digits.size(), '0');
    return negative ? '-' + digits : digits;
  }

  // Integer arguments are refused, so formatting a plain 5 with "%f" raises; the caller must pass
  // 5.0.
  double Float(const FormatArg& a) {
    switch (a.kind()) {
      case FormatArg::Kind::Float:
        return a.dbl();
      case FormatArg::Kind::Currency:
        return Currency::FromScaled(a.int64()).ToDouble();
      case FormatArg::Kind::Variant:
        try {
          return a.variant().ToDouble();
        } catch (const EConvertError&) {
          InvalidFormat(format_);
        }
      default:
        InvalidFormat(format_);
    }
  }

  std::string Convert(char type, const FormatArg& a, int precision) {
    switch (AsciiUpperType(type)) {
      case 'D':
        return Integer(a, 'D', precision);
      case 'U':
        return Integer(a, 'U', precision);
      case 'X':
        return Integer(a, 'X', precision);
      case 'E':
        return FloatToStrF(Float(a), TFloatFormat::ffExponent, precision < 0 ? 15 : precision, 3,
                           fs_);
      case 'F':
        return FloatToStrF(Float(a), TFloatFormat::ffFixed, 18, precision < 0 ? 2 : precision, fs_);
      case 'G':
        return FloatToStrF(Float(a), TFloatFormat::ffGeneral, precision < 0 ? 15 : precision, 3,
                           fs_);
      case 'N':
        return FloatToStrF(Float(a), TFloatFormat::ffNumber, 18, precision < 0 ? 2 : precision,
                           fs_);
      case 'M':
        return FloatToStrF(Float(a), TFloatFormat::ffCurrency, 18,
                           precision < 0 ? fs_.CurrencyDecimals : precision, fs_);
      case 'P':
        // A const char* argument is stored as text, so printing its address needs a cast to const
        // void* first.
        if (a.kind() != FormatArg::Kind::Pointer) InvalidFormat(format_);
        return IntToHex(reinterpret_cast<std::uintptr_t>(a.ptr()), 16);
      case 'S': {
        std::string text;
        switch (a.kind()) {
          case FormatArg::Kind::Text:
            text = a.text();
            break;
          case FormatArg::Kind::Char:
            text = std::string(1, a.chr());
            break;
          case FormatArg::Kind::Variant:
            try {
              text = VarToStr(a.variant());
            } catch (const EConvertError&) {
              InvalidFormat(format_);
            }
            break;
          // Numbers are not turned into text here; an integer under "s" raises unless it comes
          // inside a variant.
          default:
            InvalidFormat(format_);
        }
        if (precision >= 0) return std::string(FirstCodePoints(text, precision));
        return text;
      }
      default:
        InvalidFormat(format_);
    }
  }

  static char AsciiUpperType(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

  // The format, arguments and settings are referred to, not copied, so they must outlive the
  // Formatter; FormatArgs uses it for a single Run.
  std::string_view format_;
  std::span<const FormatArg> args_;
  const TFormatSettings& fs_;
  std::size_t next_ = 0;
};

}  // namespace

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args,
                       const TFormatSettings& settings) {
  return Formatter(format, args, settings).Run();
}

}  // namespace orv
