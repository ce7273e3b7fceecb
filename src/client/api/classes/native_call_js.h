#pragma once
// TLibraryMethodJSHelper: what a call of a bound native function does
// (LibraryMethod.__call). The script's values are checked against the
// declared C types first, every one of them, and only then turned into
// native values, so a refused call never reaches the library; the
// converted values, texts and arrays live in the call's own storage, which
// goes when the call returns (changes the function makes through a pointer
// are not given back to the script).
//
// Native values: numbers and booleans by the width of their declared type,
// "char*" as zero-terminated UTF-8, "char16_t*" as UTF-16, "wchar_t*" as
// UTF-32 (an empty text as a null pointer), references as pointers to a
// converted copy, arrays as a pointer to their first element (an empty one
// as a null pointer). `null` and `undefined` pass 0 or a null pointer.
// Results: numbers and booleans as values, texts copied (a null pointer
// gives no value: the binding hands scripts null as undefined), other
// pointers and "void" give undefined.
#include <cstdint>
#include <string_view>
#include <vector>

#include "client/api/classes/native_library_js.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;

class TLibraryMethodJSHelper {
 public:
  enum class TCallingConvention { kRegister, kPascal, kCdecl, kStdCall, kSafeCall };

  static constexpr const char* kCountMismatch =
      "Library.getMethod(, ...args) and returned LibraryMethod.call(...args) 'args' parameters "
      "are miss-matched.";
  static constexpr const char* kArrayMismatch =
      "Library.getMethod(, ...args) and returned LibraryMethod.call(...args) 'args' contains "
      "array parameters that are miss-matched.";
  static constexpr const char* kUnloaded = "Library %s is unloaded";
  static constexpr const char* kNotOnLinux = "Library method type %s cannot be called on Linux";
  static constexpr const char* kFailedStatus = "Native call failed with status 0x%s";

  // One script value converted for its declared type: `Value` for a
  // scalar, `Array` (one entry per element) for an array.
  struct TParam {
    Variant Value;
    std::vector<TParam> Array;
  };

  // The body of LibraryMethod.__call.
  static Variant _call(Tv8Context& context, TLibraryMethodJS& method,
                       const std::vector<Variant>& args);

  // The convention a name stands for, without regard to letter case;
  // stdcall for any other name. Linux has one C convention: only safecall
  // changes how a call is made.
  static TCallingConvention _GetCallingConvention(std::string_view name);

  // The native scalar a base kind passes as: texts, untyped pointers,
  // variants and interfaces as pointers, "void" as nothing.
  static TNativeType NativeTypeOf(TVarType base);

  // Checks `value` against the declared code and fills `param`.
  static void _CheckArgType(const Variant& value, TVarType code, TParam& param);
};

}  // namespace orv
