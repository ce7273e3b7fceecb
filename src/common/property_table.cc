/*
 * Turns enumeration values and sets of them into text and back, and looks up properties by name.
 * The conversions all rest on the name and ordinal pairs that Init stores: SetToString asks NameOf
 * for each bit, and StringToSet goes through OrdinalOf, which turns a miss in TryOrdinalOf into an
 * exception. Property lookups go through an index of positions, so BuildIndex has to run after the
 * property list changes and before Find or IndexOf.
 */
#include "common/property_table.h"

#include "rtl/text.h"

namespace orv {

void TEnumTypeInfo::Init(std::string_view names, std::span<const std::int32_t> ordinals) {
  std::size_t i = 0;
  // Runs until both lists are used up, so a surplus on either side reaches the check below. With
  // "A,B" and ordinals 1, 2, 4 the third round finds an empty name and raises.
  while (!names.empty() || i < ordinals.size()) {
    const std::size_t comma = names.find(',');
    const std::string_view name = Trim(names.substr(0, comma));
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    if (i >= ordinals.size() || name.empty())
      throw Exception("Enumeration " + type_name_ + ": names and values do not match");
    members_.push_back({std::string(name), ordinals[i++]});
  }
}

std::string_view TEnumTypeInfo::NameOf(std::int32_t ordinal) const {
  // Enumerations usually count from 0 without gaps.
  if (ordinal >= 0 && static_cast<std::size_t>(ordinal) < members_.size() &&
      members_[static_cast<std::size_t>(ordinal)].ordinal == ordinal)
    return members_[static_cast<std::size_t>(ordinal)].name;
  // Reached when position and ordinal differ: with ordinals 1, 2, 4, asking for 2 probes the
  // member holding 4, then finds the right one here.
  for (const Member& m : members_)
    if (m.ordinal == ordinal) return m.name;
  return {};
}

// Ignores letter case; the first match wins, and ordinal stays untouched on a miss.
bool TEnumTypeInfo::TryOrdinalOf(std::string_view name, std::int32_t& ordinal) const {
  for (const Member& m : members_) {
    if (SameText(m.name, name)) {
      ordinal = m.ordinal;
      return true;
    }
  }
  return false;
}

std::int32_t TEnumTypeInfo::OrdinalOf(std::string_view name) const {
  std::int32_t ordinal;
  if (!TryOrdinalOf(name, ordinal))
    throw EPropertyConvertError("Invalid property element: " + std::string(name));
  return ordinal;
}

void RegisterCustomEnumerationConverter(const TEnumTypeInfo& type,
                                        TEnumerationToStringFunc toString,
                                        TEnumerationFromStringFunc fromString) {
  // The type information is one object per enumeration, so it is the
  // dictionary entry itself. Registration happens at start-up only.
  auto& entry = const_cast<TEnumTypeInfo&>(type);
  // The first registration wins: if either function is already set, a later call changes nothing.
  if (entry.to_string_ || entry.from_string_) return;
  entry.to_string_ = toString;
  entry.from_string_ = fromString;
}

std::string SetToString(const TEnumTypeInfo& type, std::uint32_t bits) {
  std::string text = "[";
  bool first = true;
  for (std::int32_t ordinal = 0; ordinal < 32; ++ordinal) {
    if (!(bits & (std::uint32_t{1} << ordinal))) continue;
    if (!first) text += ',';
    first = false;
    const std::string_view name = type.NameOf(ordinal);
    // A bit without a name is written as its number: bits 5 with only 0 named A gives "[A,2]".
    text += name.empty() ? std::to_string(ordinal) : std::string(name);
  }
  return text + ']';
}

// Brackets are optional and empty elements are skipped, so with A = 0 and C = 2 the text "a,,C"
// gives 5.
std::uint32_t StringToSet(const TEnumTypeInfo& type, std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '[') text.remove_prefix(1);
  if (!text.empty() && text.back() == ']') text.remove_suffix(1);
  std::uint32_t bits = 0;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view name = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (name.empty()) continue;
    const std::int32_t ordinal = type.OrdinalOf(name);
    // Checked before the shift, which is undefined for counts outside 0 to 31.
    if (ordinal < 0 || ordinal > 31)
      throw EPropertyConvertError("Invalid property element: " + std::string(name));
    bits |= std::uint32_t{1} << ordinal;
  }
  return bits;
}

// ---------------------------------------------------------------------------

void TPropertyTable::BuildIndex() {
  index_.clear();
  index_.reserve(props_.size());
  for (std::size_t i = 0; i < props_.size(); ++i)
    index_.emplace(props_[i].Name(), static_cast<std::uint32_t>(i));
}

// The result points into the table's own list; null means an unknown name.
const TPropInfo* TPropertyTable::Find(std::string_view name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? nullptr : &props_[it->second];
}

std::ptrdiff_t TPropertyTable::IndexOf(std::string_view name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

namespace prop_detail {

void ArrayConvertError(const Variant& v) {
  throw EConvertError("Invalid variant type conversion (" + VarTypeAsText(v.VarType()) +
                      " to a dynamic array)");
}

void ObjectSetterMarker(const TPropInfo& info, TObject*, std::int64_t) {
  throw Exception("Property " + info.Name() + " holds an object; it is read in place");
}

}  // namespace prop_detail

}  // namespace orv
