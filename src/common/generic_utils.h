#pragma once
// Small generic helpers: membership in arrays and choice by a condition.

namespace orv {

struct TArrayUtils {
  // The position of the first element equal to the value (texts compare
  // exactly, letter case counts); -1 when none is.
  template <class Array, class T>
  static int IndexOf(const Array& array, const T& value) {
    int index = 0;
    for (const auto& element : array) {
      if (element == value) return index;
      ++index;
    }
    return -1;
  }

  template <class Array, class T>
  static bool Contains(const Array& array, const T& value) {
    return IndexOf(array, value) >= 0;
  }
};

struct TUtils {
  // The first value when the condition holds, else the second; the caller
  // has computed both.
  template <class T>
  static T iff(bool condition, T if_true, T if_false) {
    return condition ? if_true : if_false;
  }
};

}  // namespace orv
