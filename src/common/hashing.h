#pragma once
// SHA-256 digests of variant values and the text form of digests. Record
// hashes that go to the server are built from these, so the bytes hashed for
// each kind of value are fixed: the little-endian bytes of numbers, dates,
// Booleans (0 or -1 in two bytes) and error codes, the UTF-16LE code units of
// Unicode texts, the bytes of 8-bit texts and the element memory of arrays.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/crypto.h"

namespace orv {

class Variant;

// Bytes of the value that GetHashBytes hashes: 1, 2, 4 or 8 for numbers,
// dates, Booleans and error codes, 8 for script values, two per UTF-16 unit
// of OLE and Unicode texts, one per byte of 8-bit texts, element size times
// element count for arrays of sized elements; -1 for everything else.
std::int32_t GetVarTypeSize(const Variant& value);

// SHA-256 of the value's bytes as above; empty for kinds without bytes
// (empty, null, interfaces, script values, arrays of variants or texts) and
// for values of no bytes (the empty text). A by-reference value is hashed
// as the value it refers to.
std::vector<std::uint8_t> GetHashBytes(const Variant& value);

// Each byte as two digits of "0123456789ABCDEF", high half first.
std::string HashDigestAsString(std::span<const std::uint8_t> bytes);

// HashDigestAsString(GetHashBytes(bytes)): 64 digits, or empty for no bytes.
std::string GetHashString(std::span<const std::uint8_t> bytes);

}  // namespace orv
