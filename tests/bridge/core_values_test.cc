// Value conversion in both directions: JS literal x requested type code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <variant>

#include "bridge/bridge_support.h"

namespace orv::bridge_test {
namespace {

// One conversion from the script: the literal, the slot's code, and what
// must come out (a number, a text, a byte list, a length or a mismatch).
struct Number {
  // Compared for exact equality. A Float slot is widened to double first, so its rows use 1.5,
  // which a float holds exactly, and 1e300, which is beyond a float's range and becomes infinity.
  double value;
};
// Also serves booleans (0 or 1) and dates (milliseconds, negative before 1970).
struct Integer {
  int64_t value;
};
// For 64-bit results that may lie above the int64 range: 2 ** 63 is 9223372036854775808, one more
// than an int64_t can hold.
struct Unsigned {
  uint64_t value;
};
// Kept as UTF-8 for both text widths; the check converts UTF-16 results before comparing.
struct Text {
  std::string value;
};
// The complete message, compared for equality, so the type names and number formatting in it are
// part of the contract.
struct Mismatch {
  std::string text;
};
struct Handle {
  int32_t size;  // _v8VSize after the conversion
};
// The size is held apart from the bytes because its unit depends on the code: a typed array counts
// elements, a buffer or view counts bytes. Two Uint16 elements are four bytes with a size of 2.
struct Bytes {
  std::vector<uint8_t> bytes;
  int32_t size;
};
// The code that must replace V8T_VARIANT in the slot; the converted value itself is not compared.
struct Detected {
  int32_t code;
};
struct Nothing {};   // nothing written (null and undefined)
struct NullText {};  // a symbol: no text, length 0

using Outcome = std::variant<Number, Integer, Unsigned, Text, Mismatch, Handle, Bytes, Detected,
                             Nothing, NullText>;

// The literal is pasted into an array literal, so it must form exactly one element. A bare comma
// at its top level would shift the index of every later row.
struct Case {
  const char* literal;
  int32_t code;
  Outcome expected;
};

// The 8- and 16-bit rows keep the low bits: 300 - 256 = 44, 258n leaves 2, and -1 becomes 65535.
// 64-bit slots do the same with a BigInt, so 2 ** 64 + 5 leaves 5, but drop a number's fraction,
// so -5.9 gives -5. Multi-byte elements are listed low byte first: 258 is 0x0102 and appears as 2,
// 1. Boxed values are refused by Boolean and Double slots although the Variant code unwraps them,
// hence messages that name the same type twice.
const Case kFromScript[] = {
    {"true", V8T_BOOLEAN, Integer{1}},
    {"false", V8T_BOOLEAN, Integer{0}},
    {"new Boolean(true)", V8T_BOOLEAN,
     Mismatch{"Expected js type is Boolean. Actual type is Boolean"}},
    {"1", V8T_BOOLEAN, Mismatch{"Expected js type is Boolean. Actual type is Int32"}},
    {"5", V8T_INT32, Integer{5}},
    {"-5", V8T_INT8, Integer{-5}},
    {"300", V8T_INT8, Integer{44}},
    {"-1", V8T_UINT16, Integer{65535}},
    // A 32-bit slot takes a whole number that fits as it is, and refuses
    // any other rather than cut it to its low bits or its whole part.
    {"5.0", V8T_INT32, Integer{5}},
    {"-2147483648", V8T_INT32, Integer{-2147483648LL}},
    {"4294967295", V8T_UINT32, Integer{4294967295}},
    {"7n", V8T_INT32, Integer{7}},
    {"-1", V8T_UINT32, Mismatch{"-1 is not a whole number from 0 to 4294967295"}},
    {"3e9", V8T_INT32,
     Mismatch{"3000000000 is not a whole number from -2147483648 to 2147483647"}},
    {"7.9", V8T_INT32, Mismatch{"7.9 is not a whole number from -2147483648 to 2147483647"}},
    {"NaN", V8T_INT32, Mismatch{"NaN is not a whole number from -2147483648 to 2147483647"}},
    {"-Infinity", V8T_INT32,
     Mismatch{"-Infinity is not a whole number from -2147483648 to 2147483647"}},
    {"2n ** 31n", V8T_INT32,
     Mismatch{"2147483648n is not a whole number from -2147483648 to 2147483647"}},
    {"258n", V8T_UINT8, Integer{2}},
    {"'5'", V8T_INT32, Mismatch{"Expected js type is Int32. Actual type is String"}},
    // 64-bit slots keep every integer of the int64 range exactly.
    {"3e9", V8T_INT64, Integer{3000000000LL}},
    {"5e9", V8T_INT64, Integer{5000000000LL}},
    {"2 ** 53", V8T_INT64, Integer{9007199254740992LL}},
    {"-(2 ** 53)", V8T_INT64, Integer{-9007199254740992LL}},
    {"-5.9", V8T_INT64, Integer{-5}},
    {"3000000000n", V8T_INT64, Integer{3000000000LL}},
    {"2n ** 64n + 5n", V8T_INT64, Integer{5}},
    {"5e9", V8T_UINT64, Unsigned{5000000000ULL}},
    {"2 ** 53", V8T_UINT64, Unsigned{9007199254740992ULL}},
    {"-1n", V8T_UINT64, Unsigned{18446744073709551615ULL}},
    {"2n ** 63n", V8T_UINT64, Unsigned{9223372036854775808ULL}},
    {"1.5", V8T_FLOAT, Number{1.5}},
    {"1e300", V8T_FLOAT, Number{HUGE_VAL}},
    {"0.1", V8T_DOUBLE, Number{0.1}},
    {"2n ** 70n", V8T_DOUBLE, Number{1180591620717411303424.0}},
    {"new Date(1234)", V8T_DOUBLE, Number{1234}},
    {"new Date(1234)", V8T_INT32, Mismatch{"Expected js type is Int32. Actual type is Date"}},
    {"new Date(-86400000)", V8T_DATE, Integer{-86400000}},
    {"5", V8T_DATE, Mismatch{"Expected js type is Date. Actual type is Int32"}},
    {"'héllo'", V8T_STRING, Text{"héllo"}},
    {"'héllo'", V8T_UTF8STRING, Text{"héllo"}},
    {"new String('boxed')", V8T_PSTRING, Text{"boxed"}},
    {"new String('boxed')", V8T_PUTF8STRING,
     Mismatch{"Expected js type is UTF8 String. Actual type is String"}},
    {"(function named() {})", V8T_STRING, Text{"named"}},
    {"(class Shape {})", V8T_UTF8STRING, Text{"Shape"}},
    {"Symbol('s')", V8T_STRING, NullText{}},
    {"12", V8T_STRING, Mismatch{"Expected js type is String. Actual type is Int32"}},
    {"({})", V8T_JSOBJECT, Handle{0}},
    {"[1, 2, 3]", V8T_JSOBJECT, Handle{0}},
    {"'x'", V8T_JSOBJECT, Mismatch{"Expected js type is Object. Actual type is String"}},
    {"({})", V8T_ARRAY, Mismatch{"Expected js type is Array. Actual type is Object"}},
    {"[1, 2, 3]", V8T_ARRAY, Handle{3}},
    {"() => 1", V8T_FUNCTION, Handle{0}},
    {"() => 1", V8T_CLASS_CONSTRUCTOR, Handle{0}},
    {"Promise.resolve(1)", V8T_PROMISE, Handle{0}},
    {"({ then() {} })", V8T_PROMISE,
     Mismatch{"Expected js type is Promise. Actual type is Object"}},
    {"new ArrayBuffer(8)", V8T_ARRAY_BUFFER, Bytes{{0, 0, 0, 0, 0, 0, 0, 0}, 8}},
    {"new Uint8Array([1, 2, 3, 4]).subarray(1, 3)", V8T_ARRAY_BUFFER_VIEW, Bytes{{2, 3}, 2}},
    {"new DataView(new Uint8Array([9, 8, 7]).buffer, 1)", V8T_ARRAY_BUFFER_VIEW, Bytes{{8, 7}, 2}},
    {"new Uint16Array([1, 258])", V8T_TYPED_ARRAY + V8T_UINT16, Bytes{{1, 0, 2, 1}, 2}},
    // The element type of a typed array is not checked: count and pointer are its own.
    {"new Float64Array([1.5, 2.5])", V8T_TYPED_ARRAY + V8T_INT8,
     Bytes{{0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 4, 0x40}, 2}},
    {"new ArrayBuffer(2)", V8T_TYPED_ARRAY + V8T_UINT8,
     Mismatch{"Expected js type is TypedArray[ Uint8 ]. Actual type is ArrayBuffer"}},
    {"null", V8T_INT32, Nothing{}},
    {"undefined", V8T_STRING, Nothing{}},
    {"undefined", V8T_UNDEFINED, Nothing{}},
    // Detection of the Variant code.
    {"5", V8T_VARIANT, Detected{V8T_INT32}},
    {"5.5", V8T_VARIANT, Detected{V8T_DOUBLE}},
    {"2147483648", V8T_VARIANT, Detected{V8T_UINT32}},
    {"-2147483649", V8T_VARIANT, Detected{V8T_DOUBLE}},
    {"new Number(1)", V8T_VARIANT, Detected{V8T_DOUBLE}},
    {"new Number(1)", V8T_DOUBLE, Mismatch{"Expected js type is Double. Actual type is Double"}},
    {"10n", V8T_VARIANT, Detected{V8T_INT64}},
    {"new Boolean(false)", V8T_VARIANT, Detected{V8T_BOOLEAN}},
    {"new Date(0)", V8T_VARIANT, Detected{V8T_DATE}},
    // A variant takes text as UTF-8, converted once.
    {"'s'", V8T_VARIANT, Detected{V8T_UTF8STRING}},
    {"Symbol()", V8T_VARIANT, Detected{V8T_UTF8STRING}},
    {"new String('boxed')", V8T_VARIANT, Detected{V8T_UTF8STRING}},
    {"new Int16Array(2)", V8T_VARIANT, Detected{V8T_TYPED_ARRAY + V8T_INT16}},
    {"new Uint8Array(2)", V8T_VARIANT, Detected{V8T_TYPED_ARRAY + V8T_UINT8}},
    {"new BigUint64Array(2)", V8T_VARIANT, Detected{V8T_TYPED_ARRAY + V8T_UINT64}},
    {"new Uint8ClampedArray(2)", V8T_VARIANT, Detected{V8T_ARRAY_BUFFER_VIEW}},
    {"new DataView(new ArrayBuffer(2))", V8T_VARIANT, Detected{V8T_ARRAY_BUFFER_VIEW}},
    {"new ArrayBuffer(2)", V8T_VARIANT, Detected{V8T_ARRAY_BUFFER}},
    {"[]", V8T_VARIANT, Detected{V8T_ARRAY}},
    {"Promise.resolve()", V8T_VARIANT, Detected{V8T_PROMISE}},
    {"(class A {})", V8T_VARIANT, Detected{V8T_CLASS_CONSTRUCTOR}},
    {"(function f() {})", V8T_VARIANT, Detected{V8T_CLASS_CONSTRUCTOR}},
    {"() => 1", V8T_VARIANT, Detected{V8T_FUNCTION}},
    {"({})", V8T_VARIANT, Detected{V8T_JSOBJECT}},
    {"null", V8T_VARIANT, Detected{V8T_UNDEFINED}},
};

// Evaluates every literal into one array, so each element can be converted
// on its own with v8_array_get (which returns the mismatch text).
TEST(BridgeValues, ConversionTableFromScript) {
  // The engine lives and dies inside the lambda. A failing ASSERT here returns from the lambda,
  // not from the test function.
  OnFreshThread([] {
    Engine engine;
    std::string list = "[";
    // Each literal ends in a comma, the last one included. JavaScript adds no element for a
    // trailing comma, so the array's length still equals the table's.
    for (const Case& c : kFromScript) list += std::string(c.literal) + ",\n";
    list += "]";
    V8Object array = engine.Object(list);
    ASSERT_NE(array, nullptr);
    // Rows and elements are paired by index alone, so a wrong length would make every later
    // comparison meaningless.
    ASSERT_EQ(v8_array_length(engine.isolate, nullptr, array), std::size(kFromScript));

    for (uint32_t i = 0; i < std::size(kFromScript); ++i) {
      const Case& c = kFromScript[i];
      SCOPED_TRACE(std::string(c.literal) + " as " + std::to_string(c.code));
      // Eight bytes hold the widest result, a 64-bit number or a pointer, and the alignment lets
      // the storage be read back as one.
      alignas(8) unsigned char storage[8];
      // The filler shows whether the conversion wrote at all: a mismatch, null or undefined must
      // leave it in place.
      std::memset(storage, 0xEE, sizeof(storage));
      TArg slot = Slot(c.code, storage);
      char16_t* mismatch = v8_array_get(engine.isolate, engine.context, array, i, &slot);
      // The text is copied before v8_error_clear releases it. A successful conversion returns
      // null, for which the copy must be empty.
      const std::string mismatch_text = Utf8(mismatch);
      v8_error_clear(mismatch);
      // The fields are copied out first because the expectations take their operands by reference.
      const int32_t size = slot._v8VSize;
      const int32_t type = slot._v8VType;
      void* data = slot._v8Data;

      // The lambda is instantiated once for each outcome type, and `if constexpr` keeps only the
      // branch for that type. The row's outcome thus decides how the storage is read, and the code
      // decides the width.
      std::visit(
          [&](const auto& expected) {
            using T = std::decay_t<decltype(expected)>;
            // Handled before the check for an empty message, since this is the one outcome that
            // needs a message.
            if constexpr (std::is_same_v<T, Mismatch>) {
              EXPECT_EQ(mismatch_text, expected.text);
              EXPECT_EQ(storage[0], 0xEE) << "nothing written on a mismatch";
              return;
            }
            // A failure here leaves only the visitor, so the slot is still cleared below and the
            // remaining rows still run.
            ASSERT_EQ(mismatch_text, "");
            if constexpr (std::is_same_v<T, Number>) {
              // A Float slot fills four of the eight bytes; reading them as a double would mix in
              // the filler.
              const double got = c.code == V8T_FLOAT ? double(*reinterpret_cast<float*>(storage))
                                                     : *reinterpret_cast<double*>(storage);
              EXPECT_EQ(got, expected.value);
            } else if constexpr (std::is_same_v<T, Integer>) {
              int64_t got = 0;
              // Each code is read at its own width because the bytes beyond it still hold 0xEE.
              // For -5 as Int8 the first byte is 0xFB, which the signed cast turns back into -5;
              // the unsigned codes skip that cast.
              switch (c.code) {
                case V8T_BOOLEAN:
                  got = storage[0];
                  break;
                case V8T_INT8:
                  got = int8_t(storage[0]);
                  break;
                case V8T_UINT8:
                  got = storage[0];
                  break;
                case V8T_INT16:
                  got = *reinterpret_cast<int16_t*>(storage);
                  break;
                case V8T_UINT16:
                  got = *reinterpret_cast<uint16_t*>(storage);
                  break;
                case V8T_INT32:
                  got = *reinterpret_cast<int32_t*>(storage);
                  break;
                case V8T_UINT32:
                  got = *reinterpret_cast<uint32_t*>(storage);
                  break;
                // Int64 and Date both arrive as a signed 64-bit integer.
                default:
                  got = *reinterpret_cast<int64_t*>(storage);
                  break;
              }
              EXPECT_EQ(got, expected.value);
            } else if constexpr (std::is_same_v<T, Unsigned>) {
              EXPECT_EQ(*reinterpret_cast<uint64_t*>(storage), expected.value);
            } else if constexpr (std::is_same_v<T, Text>) {
              // The storage receives a pointer to the text, not the characters.
              const void* text = *reinterpret_cast<void**>(storage);
              ASSERT_NE(text, nullptr);
              // The size counts code units of the requested encoding: 'héllo' is 5 in UTF-16 but 6
              // in UTF-8, where é takes two bytes.
              if (c.code == V8T_STRING || c.code == V8T_PSTRING) {
                EXPECT_EQ(Utf8(static_cast<const char16_t*>(text)), expected.value);
                EXPECT_EQ(size_t(size), U(expected.value).size());
              } else {
                // Building the string from a bare pointer relies on a terminating zero, which the
                // size must not count.
                EXPECT_EQ(std::string(static_cast<const char*>(text)), expected.value);
                EXPECT_EQ(size_t(size), expected.value.size());
              }
              // A text slot must hold something to release; v8_value_clear_ex gets it at the end
              // of the row.
              EXPECT_NE(data, nullptr);
            } else if constexpr (std::is_same_v<T, NullText>) {
              // Unlike null and undefined, a symbol does write: the filler is replaced by a null
              // pointer.
              EXPECT_EQ(*reinterpret_cast<void**>(storage), nullptr);
              EXPECT_EQ(size, 0);
            } else if constexpr (std::is_same_v<T, Handle>) {
              void* cell = *reinterpret_cast<void**>(storage);
              EXPECT_NE(cell, nullptr);
              EXPECT_EQ(cell, data) << "the slot owns the new cell";
              // Only the Array code reports a length here. The same [1, 2, 3] asked for as a plain
              // object has size 0.
              EXPECT_EQ(size, expected.size);
            } else if constexpr (std::is_same_v<T, Bytes>) {
              // The pointer starts at the view's own offset, not at its buffer's start:
              // subarray(1, 3) of 1, 2, 3, 4 must begin at 2.
              const auto* bytes = *reinterpret_cast<const uint8_t**>(storage);
              ASSERT_NE(bytes, nullptr);
              // The vector's length comes from the expectation, so this line proves the contents
              // only and the size needs its own check.
              EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + expected.bytes.size()), expected.bytes);
              EXPECT_EQ(size, expected.size);
              EXPECT_NE(data, nullptr);
            } else if constexpr (std::is_same_v<T, Detected>) {
              // The slot went in with V8T_VARIANT, so the conversion has to overwrite the type
              // field.
              EXPECT_EQ(type, expected.code);
            } else if constexpr (std::is_same_v<T, Nothing>) {
              // The untouched filler and the null data field together tell "nothing written" from
              // a null result.
              EXPECT_EQ(storage[0], 0xEE);
              EXPECT_EQ(data, nullptr);
            }
          },
          c.expected);
      // Runs for every row, mismatches included, before the next row builds its own slot.
      v8_value_clear_ex(engine.isolate, nullptr, &slot);
    }
    // Handles from engine.Object are released through this call, while the engine is still alive.
    v8_object_template_free(array);
  });
}

// A length query: a null storage pointer receives nothing but the length.
TEST(BridgeValues, NullStorageAsksForTheLengthOnly) {
  OnFreshThread([] {
    Engine engine;
    // The text has 11 UTF-16 units but 13 UTF-8 bytes, as é and ö take two each. The Int32Array
    // counts 3 elements as a typed array and 3 * 4 = 12 bytes as a view. An array reports 0 here,
    // although a conversion with storage gives its length.
    V8Object array =
        engine.Object("['héllo wörld', new ArrayBuffer(5), new Int32Array(3), [1, 2]]");
    const struct {
      uint32_t index;
      int32_t code;
      int32_t size;
    } cases[] = {{0, V8T_STRING, 11},
                 {0, V8T_UTF8STRING, 13},
                 {1, V8T_ARRAY_BUFFER, 5},
                 {2, V8T_TYPED_ARRAY + V8T_INT32, 3},
                 {2, V8T_ARRAY_BUFFER_VIEW, 12},
                 {3, V8T_ARRAY, 0}};
    for (const auto& c : cases) {
      // Value-initialisation leaves the storage pointer null, which is what turns the call into a
      // length query.
      TArg slot{};
      slot._v8VType = c.code;
      EXPECT_EQ(v8_array_get(engine.isolate, engine.context, array, c.index, &slot), nullptr);
      const int32_t size = slot._v8VSize;
      const void* data = slot._v8Data;
      EXPECT_EQ(size, c.size) << c.index << " as " << c.code;
      // The query keeps no hold on the value, so these slots need no clearing.
      EXPECT_EQ(data, nullptr);
    }
    v8_object_template_free(array);
  });
}

// Towards the script: each slot stored into an array, then checked there.
TEST(BridgeValues, ConversionTowardsTheScript) {
  OnFreshThread([] {
    Engine engine;
    // The assignment makes the array reachable from scripts as `box` and also returns it, so the
    // stores through the handle and the checks by name see the same object.
    V8Object box = engine.Object("globalThis.box = []");
    ASSERT_NE(box, nullptr);
    // A byte other than 1 shows that any nonzero value becomes true; passing the number through
    // would fail `=== true`.
    uint8_t yes = 7;
    int8_t small = -3;
    uint32_t big = 4294967295u;
    // This is -(2 ** 53 + 1), which a double cannot hold. The check passes only if the value
    // travels as a BigInt without rounding.
    int64_t wide = -9007199254740993LL;
    uint64_t wider = 18446744073709551615ULL;
    float single = 0.5f;
    double real = 2.25;
    int64_t date = 86400000;
    // Text slots get the address of the pointer variable, whereas the buffer slots below get the
    // address of the data itself.
    const char16_t* wide_text = u"grüße";
    const char* utf8_text = "grüße";
    uint8_t bytes[] = {1, 2, 3};
    double doubles[] = {1.5, -2};
    int64_t longs[] = {-1, 5};
    // Each check names its own index, so a row's position must match the number in its script. The
    // Undefined and Variant codes, and a typed array with an unknown element code, store undefined
    // whatever the data pointer holds.
    struct {
      TArg slot;
      const char* check;
    } cases[] = {
        {Slot(V8T_BOOLEAN, &yes), "box[0] === true"},
        {Slot(V8T_INT8, &small), "box[1] === -3"},
        {Slot(V8T_UINT32, &big), "box[2] === 4294967295"},
        {Slot(V8T_INT64, &wide), "box[3] === -9007199254740993n"},
        {Slot(V8T_UINT64, &wider), "box[4] === 18446744073709551615n"},
        {Slot(V8T_FLOAT, &single), "box[5] === 0.5"},
        {Slot(V8T_DOUBLE, &real), "box[6] === 2.25"},
        {Slot(V8T_DATE, &date), "box[7] instanceof Date && box[7].getTime() === 86400000"},
        {Slot(V8T_STRING, &wide_text), "box[8] === 'grüße'"},
        {Slot(V8T_UTF8STRING, &utf8_text), "box[9] === 'grüße'"},
        {Slot(V8T_ARRAY_BUFFER, bytes),
         "box[10] instanceof ArrayBuffer && new Uint8Array(box[10]).join() === '1,2,3'"},
        {Slot(V8T_ARRAY_BUFFER_VIEW, bytes),
         "box[11] instanceof DataView && box[11].getUint8(2) === 3"},
        {Slot(V8T_TYPED_ARRAY + V8T_DOUBLE, doubles),
         "box[12] instanceof Float64Array && box[12].join() === '1.5,-2'"},
        {Slot(V8T_TYPED_ARRAY + V8T_INT64, longs),
         "box[13] instanceof BigInt64Array && box[13][0] === -1n"},
        {Slot(V8T_UNDEFINED, &real), "box[14] === undefined"},
        {Slot(V8T_VARIANT, &real), "box[15] === undefined"},
        {Slot(V8T_TYPED_ARRAY + 40, &real), "box[16] === undefined"},
        {Slot(V8T_JSOBJECT, &box), "box[17] === box"},
    };
    // Binary data has no terminator, so its length must be given: bytes for the buffer and the
    // view, elements for the typed arrays. The two doubles count as 2, not 16.
    cases[10].slot._v8VSize = 3;
    cases[11].slot._v8VSize = 3;
    cases[12].slot._v8VSize = 2;
    cases[13].slot._v8VSize = 2;
    uint32_t index = 0;
    for (auto& c : cases) v8_array_set(engine.isolate, engine.context, box, index++, &c.slot);
    // Script values never share memory with the caller.
    bytes[0] = 99;
    // The overwrite comes before all checks, so the '1,2,3' and '1.5,-2' comparisons would also
    // fail if the script saw the caller's memory.
    doubles[0] = 99;
    for (const auto& c : cases) EXPECT_TRUE(engine.Bool(c.check)) << c.check;
    EXPECT_TRUE(engine.Bool("new Uint8Array(box[10])[0] === 1 && box[12][0] === 1.5"));
    v8_object_template_free(box);
  });
}

// Covers creation, a store and read-back through one slot, a hole, and length queries on things
// that are not arrays.
TEST(BridgeValues, ArrayExports) {
  OnFreshThread([] {
    Engine engine;
    V8Object array = v8_array_new(engine.isolate, engine.context, 3);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(v8_array_length(engine.isolate, nullptr, array), 3u);
    int32_t value = 0;
    TArg slot = Slot(V8T_INT32, &value);
    // Set after the slot was built: the slot keeps the address, so the store picks up the current
    // value.
    value = 11;
    v8_array_set(engine.isolate, engine.context, array, 1, &slot);
    // Overwritten so that the 11 expected below can only come from the array.
    value = -1;
    EXPECT_EQ(v8_array_get(engine.isolate, engine.context, array, 1, &slot), nullptr);
    EXPECT_EQ(value, 11);
    // A hole reads as undefined: nothing is written.
    value = 5;
    EXPECT_EQ(v8_array_get(engine.isolate, engine.context, array, 0, &slot), nullptr);
    EXPECT_EQ(value, 5);
    // Not an array, or no array at all.
    V8Object plain = engine.Object("({ length: 9 })");
    // The object has a `length` property of 9, yet the answer is 0, as the export does not consult
    // that property.
    EXPECT_EQ(v8_array_length(engine.isolate, nullptr, plain), 0u);
    EXPECT_EQ(v8_array_length(engine.isolate, nullptr, nullptr), 0u);
    v8_object_template_free(plain);
    v8_object_template_free(array);
  });
}

TEST(BridgeValues, ReleasingABufferSlotDropsItsHold) {
  OnFreshThread([] {
    Engine engine;
    V8Object array = engine.Object("[new Uint8Array([5, 6, 7])]");
    const uint8_t* bytes = nullptr;
    TArg slot = Slot(V8T_ARRAY_BUFFER_VIEW, &bytes);
    EXPECT_EQ(v8_array_get(engine.isolate, engine.context, array, 0, &slot), nullptr);
    // Reading through the pointer is valid only while the slot keeps its hold, so the contents are
    // checked before the clear.
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[2], 7);
    const void* holder = slot._v8Data;
    EXPECT_NE(holder, nullptr);
    v8_value_clear(&slot);  // the caller clears the field itself
    // The clear leaves the field as it was. Without this reset the second call would get the same
    // holder and release it twice.
    slot._v8Data = nullptr;
    v8_value_clear(&slot);  // a cleared slot releases nothing
    v8_object_template_free(array);
  });
}

}  // namespace
}  // namespace orv::bridge_test
