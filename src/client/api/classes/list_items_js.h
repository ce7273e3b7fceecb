#pragma once
// The constructors of the script classes Sorting, Grouping, Summary and
// Filter, which describe how a records list is sorted, grouped, summed and
// quick-filtered. Each takes a field name, a field object or a dictionary;
// the items hold texts and values only and are read-only once made.
//
// A Sorting, Grouping or Summary given an existing item of its class gets
// a copy of it: a script object stands for one native item.
#include <cstdint>
#include <string>

#include "common/data/filtering.h"
#include "common/data/grouping.h"
#include "common/data/sorting.h"
#include "common/data/summary.h"
#include "rtl/variant.h"

namespace orv {

class TSortingJS {
 public:
  static constexpr const char* kInvalidField =
      "Invalid ...field parameter! Sort( field, sorting ) can be called with field as data class "
      "field object or name string!";
  static RefPtr<TSortingItem> _new(const Variant& field, const Variant& sort);
};

class TGroupingJS {
 public:
  static constexpr const char* kInvalidField =
      "Invalid ...field parameter! group( field ) can be called with field as data class field "
      "object or name string!";
  static RefPtr<TGroupingItem> _new(const Variant& field);
};

class TSummaryJS {
 public:
  static constexpr const char* kInvalidField =
      "Invalid field parameter! Summary( field, kind, position ) can be called with field as data "
      "class field object or name string!";
  static RefPtr<TSummaryItem> _new(const Variant& field, const Variant& kind, const Variant& pos,
                                   const Variant& format);
};

class TFilterJS {
 public:
  static constexpr const char* kInvalidField =
      "new Filter(field, operator, value) is called with unsupported \"field\" value. Use data "
      "class field object or field name for \"field\" parameter.";
  // Dictionaries whose "field" is again a dictionary are read this deep at
  // most; deeper ones, and those that contain themselves, are refused.
  static constexpr std::int32_t kMaxDictionaryDepth = 32;
  static RefPtr<TFiltering> _new(const Variant& fieldOrDict, const Variant& op,
                                 const Variant& value);
};

}  // namespace orv
