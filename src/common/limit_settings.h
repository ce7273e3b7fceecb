#pragma once
// The caps on what peers control (text sizes, nesting depths, inflated
// sizes, table sizes, frame sizes) are settings: each has a generous
// built-in default and can be changed in the "Limits" node below the
// program's settings root, one whole-number value per cap:
//
//   Settings()->GetSettings("Limits")->SetValue("MaxJsonDepth", 200);
//
// A value that is missing keeps the default; one that is not a positive
// whole number keeps it too and says so in the log, because a broken setting
// must neither lift a cap nor stop the program.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace orv {

class ISettingsStorage;

// The settings node below the program's root that holds the caps.
inline constexpr std::string_view kLimitsSettingsName = "Limits";

// One cap: its value name and how to read and set its process-wide value.
struct TLimitSetting {
  std::string_view Name;
  std::function<std::int64_t()> Get;
  std::function<void(std::int64_t)> Set;
};

// A cap kept in a field of one of the process-wide limit records.
template <typename Field>
TLimitSetting FieldLimit(std::string_view name, Field& field) {
  return {name, [&field] { return static_cast<std::int64_t>(field); },
          [&field](std::int64_t value) { field = static_cast<Field>(value); }};
}

// Sets each cap from its value in the limits node, as described above.
// Called at start-up, before other threads read anything from outside.
void UseLimitsOf(ISettingsStorage& limitsNode, std::span<const TLimitSetting> limits);

// The foundation's own caps: "MaxJsonDepth", "MaxJsonTextSize",
// "MaxXmlDepth", "MaxXmlTextSize", "MaxInflatedSize", "MaxInflatedInMemory", "MaxTableValues" and
// "MaxVariantArrayDepth".
void UseFoundationLimitsOf(ISettingsStorage& limitsNode);

}  // namespace orv
