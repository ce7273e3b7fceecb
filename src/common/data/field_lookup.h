#pragma once
// Finds the field of a member name while a result table's records are read
// from a named format (JSON, XML): letter case ignored, the first field of a
// name wins. Records usually hold their values in field order, so the field
// after the last one found is tried first; the others are looked up in a
// hash table rather than by a scan of the fields, which would make a table
// of many fields and unknown names take quadratic time.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rtl/string_list.h"
#include "rtl/text.h"

namespace orv {

class TFieldLookup {
 public:
  // The names stay in fields, which must outlive the lookup unchanged.
  explicit TFieldLookup(const TStringList& fields) {
    const auto count = static_cast<std::int32_t>(fields.Count());
    names_.reserve(static_cast<std::size_t>(count));
    index_.reserve(static_cast<std::size_t>(count));
    for (std::int32_t f = 0; f < count; ++f) {
      names_.emplace_back(fields[f]);
      index_.try_emplace(names_.back(), f);
    }
  }

  // Both spellings of a field name match without regard to case; streams
  // usually spell them as the table does, so the exact comparison comes
  // first.
  static bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a == b || SameText(a, b));
  }

  // Starts the members of the next record.
  void NextRecord() { next_ = 0; }

  // The field of the record's next member, or -1 when no field has its name.
  std::int32_t Field(std::string_view name) {
    const auto count = static_cast<std::int32_t>(names_.size());
    std::int32_t f;
    if (next_ < count && SameName(names_[static_cast<std::size_t>(next_)], name)) {
      f = next_;
    } else {
      const auto found = index_.find(name);
      if (found == index_.end()) return -1;
      f = found->second;
    }
    next_ = f + 1;
    return f;
  }

 private:
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, std::int32_t, CaseInsensitiveHash, CaseInsensitiveEqual>
      index_;
  std::int32_t next_ = 0;
};

}  // namespace orv
