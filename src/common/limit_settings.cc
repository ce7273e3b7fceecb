#include "common/limit_settings.h"

#include <limits>
#include <string>

#include "common/data.h"
#include "common/json.h"
#include "common/log.h"
#include "common/serializer_xml.h"
#include "common/settings.h"
#include "common/stream_utils.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

// A cap kept in a field of one of the process-wide limit records.
template <typename Field>
TLimitSetting FieldLimit(std::string_view name, Field& field) {
  return {name, [&field] { return static_cast<std::int64_t>(field); },
          [&field](std::int64_t value) { field = static_cast<Field>(value); }};
}

}  // namespace

void UseLimitsOf(TSettings& root, std::span<const TLimitSetting> limits) {
  TSettings* node = root.GetSettings(kLimitsSettingsName);
  for (const TLimitSetting& limit : limits) {
    if (!node->ValueExists(limit.Name)) continue;
    const Variant stored = node->GetValue(limit.Name);
    // -1 cannot come out of a positive setting: it marks a value that is
    // not a whole number.
    const std::int64_t value = V2Int64(stored, -1);
    if (value <= 0) {
      Log().LogError("The setting " + std::string(kLimitsSettingsName) + "\\" +
                         std::string(limit.Name) + " is not a positive whole number",
                     "The built-in limit " + std::to_string(limit.Get()) + " stays in force.");
      continue;
    }
    limit.Set(value);
  }
}

void UseFoundationLimitsOf(TSettings& root) {
  const TLimitSetting limits[] = {
      FieldLimit("MaxJsonDepth", JSONParseLimits().MaxDepth),
      FieldLimit("MaxJsonTextSize", JSONParseLimits().MaxTextSize),
      FieldLimit("MaxXmlDepth", XMLParseLimits().MaxDepth),
      FieldLimit("MaxXmlTextSize", XMLParseLimits().MaxTextSize),
      FieldLimit("MaxInflatedSize", CompressionLimits().MaxInflatedSize),
      FieldLimit("MaxTableValues", DataLoadLimits().MaxValues),
  };
  UseLimitsOf(root, limits);
}

}  // namespace orv
