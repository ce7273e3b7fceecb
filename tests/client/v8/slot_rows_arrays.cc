// Slot table rows: arrays.
#include <cstdint>
#include <limits>

#include "client/v8/slot_table.h"

namespace orv::engine_test {

// Each row gives a property name, its first native value, a script condition that reads it, a
// script that assigns it and a check of what was stored. The test reads before it writes, so the
// read condition must match the first value. Some values sit where a wrong conversion shows: 65535
// and 4000000000 would turn negative as signed numbers of their width, and 0.25 is exact in
// binary, so === holds. For dates, day 25569 is time 0 in script, so 25570 is 86400000 ms. Nothing
// here sets w.native, so these rows must run after one that does.
void AddArrayRows(SlotTable& table, const RefPtr<TShape>& shape) {
  table
      // Byte arrays reach scripts as Uint8Array.
      .Row<std::vector<std::uint8_t>>(
          "bytes", {1, 2, 255}, "v.bytes instanceof Uint8Array && v.bytes.join() === '1,2,255'",
          "v.bytes = new Uint8Array([9, 8])", Is(std::vector<std::uint8_t>{9, 8}))
      .Row<std::vector<std::int8_t>>(
          "int8s", {-1, 2}, "v.int8s instanceof Int8Array && v.int8s.join() === '-1,2'",
          "v.int8s = new Int8Array([3])", Is(std::vector<std::int8_t>{3}))
      .Row<std::vector<std::int16_t>>(
          "int16s", {-300}, "v.int16s instanceof Int16Array && v.int16s[0] === -300",
          "v.int16s = new Int16Array([4, 5])", Is(std::vector<std::int16_t>{4, 5}))
      .Row<std::vector<std::uint16_t>>(
          "uint16s", {65535}, "v.uint16s instanceof Uint16Array && v.uint16s[0] === 65535",
          "v.uint16s = new Uint16Array([6])", Is(std::vector<std::uint16_t>{6}))
      .Row<std::vector<std::int32_t>>(
          "int32s", {-7, 8}, "v.int32s instanceof Int32Array && v.int32s.join() === '-7,8'",
          "v.int32s = new Int32Array([9])", Is(std::vector<std::int32_t>{9}))
      .Row<std::vector<std::uint32_t>>(
          "uint32s", {4000000000u}, "v.uint32s instanceof Uint32Array && v.uint32s[0] === 4e9",
          "v.uint32s = new Uint32Array([1])", Is(std::vector<std::uint32_t>{1}))
      .Row<std::vector<std::int64_t>>(
          "int64s", {-5}, "v.int64s instanceof BigInt64Array && v.int64s[0] === -5n",
          "v.int64s = new BigInt64Array([6n])", Is(std::vector<std::int64_t>{6}))
      .Row<std::vector<float>>("floats", {0.25f},
                               "v.floats instanceof Float32Array && v.floats[0] === 0.25",
                               "v.floats = new Float32Array([0.5])", Is(std::vector<float>{0.5f}))
      .Row<std::vector<double>>(
          "doubles", {1.5, -2},
          "v.doubles instanceof Float64Array && v.doubles.join() === '1.5,-2'",
          "v.doubles = new Float64Array([3])", Is(std::vector<double>{3}))
      // Arrays of other elements go element by element into script arrays.
      .Row<std::vector<TDateTime>>("dates", {TDateTime(25570)},
                                   "Array.isArray(v.dates) && v.dates[0].getTime() === 86400000",
                                   "v.dates = [new Date(0), new Date(86400000)]",
                                   Is(std::vector<TDateTime>{TDateTime(25569), TDateTime(25570)}))
      .Row<std::vector<std::string>>(
          "texts", {"a", "b"}, "Array.isArray(v.texts) && v.texts.join() === 'a,b'",
          "v.texts = ['c', 'grüße']", Is(std::vector<std::string>{"c", "grüße"}))
      .Row<std::vector<RefPtr<TShape>>>(
          "shapes", {shape}, "v.shapes.length === 1 && v.shapes[0] === w.native",
          "v.shapes = [w.native, new Shape('second')]",
          [](const std::vector<RefPtr<TShape>>& shapes) {
            // The size is tested first, so that indexing stays within the vector. The first
            // element is the native shape coming back from the script, the second one the script
            // made itself with new Shape('second'); both are recognized by their labels, not by
            // pointer.
            return shapes.size() == 2 && LabelIs("native")(shapes[0]) &&
                   LabelIs("second")(shapes[1]);
          })
      .Row<std::vector<Variant>>("variants", {Variant(1), Variant("x")},
                                 "v.variants.length === 2 && v.variants[1] === 'x'",
                                 "v.variants = [true, undefined]",
                                 [](const std::vector<Variant>& v) {
                                   // An undefined element still takes up a place: [true,
                                   // undefined] arrives as two variants, the second of them empty.
                                   return v.size() == 2 && v[0] == Variant(true) && v[1].IsEmpty();
                                 });
}

}  // namespace orv::engine_test
