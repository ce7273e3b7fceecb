#pragma once
// Calls into native code whose signature is known only at run time, with
// the platform's C calling convention (the System V ABI on Linux: LP64).
// This is the only module that speaks to libffi; callers describe each
// argument and the result with the C scalar types below and keep every
// pointer they pass alive for the call.
#include <cstdint>
#include <span>

namespace orv {

enum class TNativeType : std::uint8_t {
  kVoid,  // no value (results only)
  kBool,  // C's bool: one byte
  kSInt8,
  kUInt8,
  kSInt16,
  kUInt16,
  kSInt32,
  kUInt32,
  kSInt64,
  kUInt64,
  kFloat,
  kDouble,
  kPointer,
};

union TNativeValue {
  bool b;
  std::int8_t s8;
  std::uint8_t u8;
  std::int16_t s16;
  std::uint16_t u16;
  std::int32_t s32;
  std::uint32_t u32;
  std::int64_t s64;
  std::uint64_t u64;
  float f;
  double d;
  void* p;
};

struct TNativeArgument {
  TNativeType type = TNativeType::kSInt32;
  TNativeValue value{};
};

// Calls `code` with the arguments in order and answers its result, read as
// `result` (nothing for kVoid). A kVoid argument, or a null `code`, raises
// Exception before anything is called.
TNativeValue InvokeNative(void* code, TNativeType result, std::span<TNativeArgument> arguments);

}  // namespace orv
