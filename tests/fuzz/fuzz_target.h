#pragma once
// One fuzz target per reader of peer input. Under clang with ORV_FUZZ each
// target is a libFuzzer program (its body is LLVMFuzzerTestOneInput); under
// other compilers every target registers itself by name, and one driver
// replays each target's corpus (fuzz_corpus_main.cc).
//
//   ORV_FUZZ_TARGET(base64) {
//     try { orv::Base64Decode(Text(data, size)); } catch (const orv::Exception&) {}
//     return 0;
//   }
//
// A target catches the errors a reader raises for bad input on purpose (the
// project's exception family); anything else that escapes, a crash, a hang
// or runaway memory is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rtl/exception.h"

namespace orv::fuzz {

using TTarget = int (*)(const std::uint8_t* data, std::size_t size);

// Adds a target to the driver's list; returns true.
bool RegisterTarget(const char* name, TTarget target);

// One-time settings every target shares: caps small enough that a fuzzer's
// input cannot make a reader take gigabytes on the way to its error.
void UseFuzzingLimits();

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace orv::fuzz

#ifdef ORV_LIBFUZZER
#define ORV_FUZZ_TARGET(name)                                                            \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                                   \
    ::orv::fuzz::UseFuzzingLimits();                                                     \
    return 0;                                                                            \
  }                                                                                      \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define ORV_FUZZ_TARGET(name)                                                            \
  static int name##_TestOneInput(const std::uint8_t* data, std::size_t size);            \
  [[maybe_unused]] static const bool name##_registered =                                 \
      ::orv::fuzz::RegisterTarget(#name, name##_TestOneInput);                           \
  static int name##_TestOneInput(const std::uint8_t* data, std::size_t size)
#endif
