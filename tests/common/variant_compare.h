/*
 * Compares two variants without any conversion between types and explains a mismatch. SameVariant
 * checks type codes first, then array bounds and contents or the single value, and calls itself
 * for elements that have no fixed size. On a difference it describes both sides through Describe.
 */
#pragma once
// Strict comparison of variants for tests: the same type code and the same
// value; arrays by element type, bounds and every element.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rtl/variant.h"

namespace orv::test {

// An array is shown by its bounds only, such as "[0..3]". Interfaces, objects and error values get
// no text, so describing a mismatch does not try to convert them.
inline std::string Describe(const Variant& v) {
  std::string text = VarTypeAsText(v.VarType());
  text += " (";
  text += std::to_string(v.VarType());
  text += ")";
  if (v.IsArray()) {
    text += " [";
    text += std::to_string(v.ArrayLowBound());
    text += "..";
    text += std::to_string(v.ArrayHighBound());
    text += "]";
  } else if (!v.IsInterface() && v.VarType() != varObject && v.VarType() != varError) {
    text += " ";
    text += VarToStr(v);
  }
  return text;
}

inline ::testing::AssertionResult SameVariant(const Variant& expected, const Variant& actual) {
  auto differ = [&](const std::string& why) {
    return ::testing::AssertionFailure()
           << why << ": expected " << Describe(expected) << ", got " << Describe(actual);
  };
  if (expected.VarType() != actual.VarType()) return differ("type");
  if (expected.IsArray()) {
    if (expected.ArrayLowBound() != actual.ArrayLowBound() ||
        expected.ArrayCount() != actual.ArrayCount())
      return differ("bounds");
    // Elements of a fixed size are compared as raw memory, so two NaN with the same bits are equal
    // here while 0.0 and -0.0 differ. The size check keeps memcmp from getting null pointers for
    // empty arrays.
    if (VarTypeElementSize(expected.ArrayElementType())) {
      const auto a = expected.ArrayData(), b = actual.ArrayData();
      if (a.size() != b.size() || (a.size() && std::memcmp(a.data(), b.data(), a.size()) != 0))
        return differ("array data");
      return ::testing::AssertionSuccess();
    }
    for (std::int32_t i = expected.ArrayLowBound(); i <= expected.ArrayHighBound(); ++i) {
      auto item = SameVariant(expected.GetElement(i), actual.GetElement(i));
      // Each level of nesting adds its index on the way out, so the innermost item is named first.
      if (!item) return item << " (item " << i << ")";
    }
    return ::testing::AssertionSuccess();
  }
  if (expected.IsEmpty() || expected.IsNull()) return ::testing::AssertionSuccess();
  if (expected.IsString()) {
    return expected.StrRef() == actual.StrRef() ? ::testing::AssertionSuccess() : differ("text");
  }
  // Compared exactly, with no tolerance; a NaN outside an array is therefore not even equal to
  // itself.
  if (expected.VarType() == varDouble || expected.VarType() == varDate ||
      expected.VarType() == varSingle) {
    return expected.ToDouble() == actual.ToDouble() ? ::testing::AssertionSuccess()
                                                    : differ("value");
  }
  // The type codes are equal by now, so a comparison by value cannot hide a difference in type.
  return VarSameValue(expected, actual) ? ::testing::AssertionSuccess() : differ("value");
}

}  // namespace orv::test
