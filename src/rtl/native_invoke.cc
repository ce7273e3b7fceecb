/*
 * Calls a function through libffi from a description of its signature. InvokeNative maps each type
 * with FfiTypeOf, collects the addresses of the argument values, prepares the call and lets it
 * write into a local buffer, from which NarrowResult picks the union member for the result type.
 * The description cannot be checked against the function itself, so a wrong type or count is
 * undefined behaviour.
 */
#include "rtl/native_invoke.h"

#include <ffi.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "rtl/exception.h"

namespace orv {

namespace {

// The descriptors are libffi's own static objects, so nobody frees them.
ffi_type* FfiTypeOf(TNativeType type) {
  switch (type) {
    case TNativeType::kVoid:
      return &ffi_type_void;
    case TNativeType::kBool:
    case TNativeType::kUInt8:
      return &ffi_type_uint8;
    case TNativeType::kSInt8:
      return &ffi_type_sint8;
    case TNativeType::kSInt16:
      return &ffi_type_sint16;
    case TNativeType::kUInt16:
      return &ffi_type_uint16;
    case TNativeType::kSInt32:
      return &ffi_type_sint32;
    case TNativeType::kUInt32:
      return &ffi_type_uint32;
    case TNativeType::kSInt64:
      return &ffi_type_sint64;
    case TNativeType::kUInt64:
      return &ffi_type_uint64;
    case TNativeType::kFloat:
      return &ffi_type_float;
    case TNativeType::kDouble:
      return &ffi_type_double;
    case TNativeType::kPointer:
      return &ffi_type_pointer;
  }
  // Reached only by a value outside the enumeration, such as one cast from a number.
  throw Exception("Unknown native type");
}

// libffi widens integral results narrower than a register to ffi_arg: read
// them back from there.
TNativeValue NarrowResult(TNativeType type, const unsigned char* storage) {
  TNativeValue value{};
  // memcpy reads the bytes as an ffi_arg without breaking the aliasing rules; storage must hold at
  // least that many.
  ffi_arg wide = 0;
  std::memcpy(&wide, storage, sizeof wide);
  switch (type) {
    case TNativeType::kVoid:
      break;
    case TNativeType::kBool:
      // Only the low byte counts: 0x100 in wide gives false.
      value.b = static_cast<std::uint8_t>(wide) != 0;
      break;
    case TNativeType::kSInt8:
      // The cast keeps the low byte, so a widened -1 with all bits set comes back as -1.
      value.s8 = static_cast<std::int8_t>(wide);
      break;
    case TNativeType::kUInt8:
      value.u8 = static_cast<std::uint8_t>(wide);
      break;
    case TNativeType::kSInt16:
      value.s16 = static_cast<std::int16_t>(wide);
      break;
    case TNativeType::kUInt16:
      value.u16 = static_cast<std::uint16_t>(wide);
      break;
    case TNativeType::kSInt32:
      value.s32 = static_cast<std::int32_t>(wide);
      break;
    case TNativeType::kUInt32:
      value.u32 = static_cast<std::uint32_t>(wide);
      break;
    case TNativeType::kSInt64:
    case TNativeType::kUInt64:
    case TNativeType::kFloat:
    case TNativeType::kDouble:
    case TNativeType::kPointer:
      // These results are not narrowed. A float fills the first four bytes, which is where the
      // union's f lies.
      std::memcpy(&value, storage, sizeof value);
      break;
  }
  return value;
}

}  // namespace

TNativeValue InvokeNative(void* code, TNativeType result, std::span<TNativeArgument> arguments) {
  if (code == nullptr) throw Exception("No native function to call");
  std::vector<ffi_type*> types;
  std::vector<void*> values;
  types.reserve(arguments.size());
  values.reserve(arguments.size());
  for (TNativeArgument& argument : arguments) {
    if (argument.type == TNativeType::kVoid) throw Exception("A native argument cannot be void");
    types.push_back(FfiTypeOf(argument.type));
    // The address is that of the caller's own element; a loop over copies would leave it dangling.
    values.push_back(&argument.value);
  }
  ffi_cif cif;
  // The cif keeps the pointer to the types and does not copy them, so the vector has to outlive
  // ffi_call.
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(types.size()), FfiTypeOf(result),
                   types.data()) != FFI_OK) {
    throw Exception("The native call cannot be prepared");
  }
  // Room for the widest result and for libffi's widened integers.
  alignas(std::max_align_t) unsigned char
      storage[sizeof(TNativeValue) > sizeof(ffi_arg) ? sizeof(TNativeValue) : sizeof(ffi_arg)] = {};
  // A void function writes nothing to storage, and NarrowResult then answers a zeroed value.
  ffi_call(&cif, FFI_FN(code), storage, values.empty() ? nullptr : values.data());
  return NarrowResult(result, storage);
}

}  // namespace orv
