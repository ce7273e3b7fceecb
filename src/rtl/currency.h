#pragma once
// The platform's fixed-point money type: a signed 64-bit integer holding the
// value times 10,000 (four decimals, exact).
#include <compare>
#include <cstdint>

namespace orv {

struct Currency {
  static constexpr std::int64_t kScale = 10000;

  std::int64_t fScaled = 0;

  static constexpr Currency FromScaled(std::int64_t scaled) { return Currency{scaled}; }
  // Rounds to the nearest 1/10,000, halves to even; raises EConvertError when
  // the value does not fit.
  static Currency FromDouble(double value);
  constexpr double ToDouble() const { return static_cast<double>(fScaled) / kScale; }
  // Whether the amount reads back as itself after travelling as a double, the
  // form a server's values and a script's numbers give it: every amount up to
  // 2^53 ten-thousandths does, beyond that only some (900719925474.0993 comes
  // back as 900719925474.0992, the greatest amount as one beyond the range).
  bool SurvivesDouble() const;

  friend constexpr auto operator<=>(Currency, Currency) = default;
};

}  // namespace orv
