// Slot table rows: numbers, dates and texts.
#include <cstdint>
#include <limits>

#include "client/v8/slot_table.h"

namespace orv::engine_test {

// Integer rows use values near or at the ends of their types, where a wrong width or sign would
// show: 3e9 is above the largest int32, 2147483647, and 2n ** 64n - 1n has no exact double. The
// 64-bit values are read as BigInt, yet "uint64" also accepts the plain number 9. The float values
// are sums of powers of two, so strict equality holds without rounding.
void AddScalarRows(SlotTable& table) {
  // Dates count days from 1899-12-30, with the time of day as a fraction that runs forward even
  // when the day is negative. So -1.25 is day -1, 1899-12-29, plus 0.25 of a day, 06:00, and 18:00
  // on that day comes back as -1.75. The texts with U+0000 are built with an explicit length, 8
  // for "nul\0tail", because a plain C string would end after "nul".
  table.Row<bool>("bool", true, "v.bool === true", "v.bool = false", Is(false))
      .Row<std::int8_t>("int8", -5, "v.int8 === -5", "v.int8 = -100", Is<std::int8_t>(-100))
      .Row<std::uint8_t>("uint8", 250, "v.uint8 === 250", "v.uint8 = 7", Is<std::uint8_t>(7))
      .Row<std::int16_t>("int16", -30000, "v.int16 === -30000", "v.int16 = 1234",
                         Is<std::int16_t>(1234))
      .Row<std::uint16_t>("uint16", 65000, "v.uint16 === 65000", "v.uint16 = 2",
                          Is<std::uint16_t>(2))
      .Row<std::int32_t>("int32", std::numeric_limits<std::int32_t>::min(),
                         "v.int32 === -(2 ** 31)", "v.int32 = 42", Is(42))
      .Row<std::uint32_t>("uint32", std::numeric_limits<std::uint32_t>::max(),
                          "v.uint32 === 2 ** 32 - 1", "v.uint32 = 3e9", Is(3000000000u))
      .Row<std::int64_t>("int64", -(std::int64_t(1) << 62), "v.int64 === -(2n ** 62n)",
                         "v.int64 = 5n", Is<std::int64_t>(5))
      .Row<std::uint64_t>("uint64", std::numeric_limits<std::uint64_t>::max(),
                          "v.uint64 === 2n ** 64n - 1n", "v.uint64 = 9", Is<std::uint64_t>(9))
      .Row<float>("float", 0.5f, "v.float === 0.5", "v.float = 0.25", Is(0.25f))
      .Row<double>("double", 3.25, "v.double === 3.25", "v.double = -1.5", Is(-1.5))
      // One day after 1970-01-01; 1970-01-01 itself is a date; the missing
      // date crosses as 0 ms; the 24 hours before 1899-12-30 keep their day.
      .Row<TDateTime>("date", TDateTime(25570),
                      "v.date instanceof Date && v.date.getTime() === 86400000",
                      "v.date = new Date(0)", Is(TDateTime(25569)))
      .Row<TDateTime>("nodate", TDateTime(-700000), "v.nodate.getTime() === 0")
      .Row<TDateTime>("before", TDateTime(-1.25),
                      "v.before.toISOString() === '1899-12-29T06:00:00.000Z'",
                      "v.before = new Date('1899-12-29T18:00:00Z')", Is(TDateTime(-1.75)))
      .TextPointerRow<char16_t>("wide", u"grüße", "v.wide === 'grüße'", "v.wide = 'ab'", u"ab")
      .TextPointerRow<char>("narrow", "grüße", "v.narrow === 'grüße'", "v.narrow = 'cd'", "cd")
      .Row<std::u16string>("u16", u"\U0001F600", "v.u16 === '\\u{1F600}'", "v.u16 = 'x'",
                           Is<std::u16string>(u"x"))
      .Row<std::string>("u8", "text", "v.u8 === 'text'", "v.u8 = ''", Is<std::string>(""))
      .Row<std::string>("empty", "", "v.empty === ''")
      // Texts cross with their length both ways, U+0000 inside included.
      .Row<std::string>("nul", std::string("nul\0tail", 8), "v.nul === 'nul\\0tail'",
                        "v.nul = v.nul + '!'", Is(std::string("nul\0tail!", 9)))
      .Row<std::u16string>("nul16", std::u16string(u"a\0b", 3), "v.nul16 === 'a\\0b'",
                           "v.nul16 = '\\0'", Is(std::u16string(u"\0", 1)));
}

}  // namespace orv::engine_test
