#pragma once
// Format: the platform's printf-like formatting, used for messages and the
// texts the program writes.
//
//   "%" [index ":"] ["-"] [width] ["." precision] type
//
// Types (case-insensitive):
//   d  decimal integer; precision = minimum number of digits
//   u  as d, a negative argument read as unsigned
//   x  upper-case hexadecimal; precision = minimum number of digits
//   e  scientific, precision = significant digits (default 15): 1.5E+000
//   f  fixed, precision = decimals (default 2)
//   g  general, precision = significant digits (default 15)
//   n  as f with thousands separators
//   m  money: as n with the currency symbol (default: the currency decimals)
//   p  pointer as 16 hexadecimal digits
//   s  text; precision = maximum number of characters
// "%%" is a percent sign. An index ("%1:s") picks the argument; arguments
// without one follow the last one used. "*" as index, width or precision
// takes it from the next argument (an integer). Width pads with blanks on the
// left, or on the right after "-".
//
// An argument of the wrong kind for its type, an unknown type and a missing
// argument raise EConvertError ("Format '...' invalid or incompatible with
// argument", "No argument for format '...'").
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "rtl/currency.h"
#include "rtl/date_time.h"
#include "rtl/format_settings.h"

namespace orv {

class Variant;

// One argument of Format. It only refers to text and variants, so it lives
// no longer than the call it is made for.
class FormatArg {
 public:
  enum class Kind : std::uint8_t {
    Int32,
    Int64,
    UInt64,
    Float,
    Currency,
    Text,
    Char,
    Pointer,
    Variant
  };

  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
      FormatArg(T v) {  // NOLINT(google-explicit-constructor): arguments convert implicitly
    if constexpr (std::is_signed_v<T> && sizeof(T) <= 4) {
      kind_ = Kind::Int32;
      i64_ = v;
    } else if constexpr (std::is_signed_v<T> || sizeof(T) <= 4) {
      kind_ = Kind::Int64;
      i64_ = static_cast<std::int64_t>(v);
    } else {
      kind_ = Kind::UInt64;
      u64_ = v;
    }
  }
  template <std::floating_point T>
  FormatArg(T v) : kind_(Kind::Float), dbl_(static_cast<double>(v)) {}
  FormatArg(TDateTime v) : kind_(Kind::Float), dbl_(v.fValue) {}
  FormatArg(Currency v) : kind_(Kind::Currency), i64_(v.fScaled) {}
  FormatArg(char c) : kind_(Kind::Char), chr_(c) {}
  FormatArg(const char* s) : kind_(Kind::Text), text_(s ? s : "") {}
  FormatArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
  FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
  FormatArg(const void* p) : kind_(Kind::Pointer), ptr_(p) {}
  FormatArg(std::nullptr_t) : kind_(Kind::Pointer), ptr_(nullptr) {}
  FormatArg(const Variant& v) : kind_(Kind::Variant), var_(&v) {}
  // A Boolean fits no format type; make the mistake a compile error.
  FormatArg(bool) = delete;

  Kind kind() const { return kind_; }
  std::int64_t int64() const { return i64_; }
  std::uint64_t uint64() const { return u64_; }
  double dbl() const { return dbl_; }
  std::string_view text() const { return text_; }
  char chr() const { return chr_; }
  const void* ptr() const { return ptr_; }
  const Variant& variant() const { return *var_; }

 private:
  Kind kind_;
  union {
    std::int64_t i64_;
    std::uint64_t u64_;
    double dbl_;
    char chr_;
    const void* ptr_;
    const Variant* var_;
  };
  std::string_view text_;
};

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args,
                       const TFormatSettings& settings = FixedFormatSettings());

inline std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  return FormatArgs(format, std::span<const FormatArg>(args.begin(), args.size()));
}

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
  return FormatArgs(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace orv
