/*
 * Replaces process-wide parsing, decompression and data-loading caps with values from a settings
 * node. A table pairs each value name with accessors to the live limit field, and one loop checks
 * the stored values and writes the accepted ones through those accessors.
 */
#include "common/limit_settings.h"

#include <string>

#include "common/data/data.h"
#include "common/json.h"
#include "common/log.h"
#include "common/serializer.h"
#include "common/serializer_xml.h"
#include "common/settings.h"
#include "common/stream_utils.h"
#include "common/variant_utils.h"

namespace orv {

void UseLimitsOf(ISettingsStorage& limitsNode, std::span<const TLimitSetting> limits) {
  for (const TLimitSetting& limit : limits) {
    if (!limitsNode.ValueExists(limit.Name)) continue;
    const Variant stored = limitsNode.GetValue(limit.Name);
    // -1 cannot come out of a positive setting: it marks a value that is
    // not a whole number.
    const std::int64_t value = V2Int64(stored, -1);
    // Zero is refused together with negatives and the -1 marker: a stored 200 goes on to Set,
    // while 0 is logged and skipped without ending the loop.
    if (value <= 0) {
      Log().LogError("The setting " + std::string(kLimitsSettingsName) + "\\" +
                         std::string(limit.Name) + " is not a positive whole number",
                     "The built-in limit " + std::to_string(limit.Get()) + " stays in force.");
      continue;
    }
    limit.Set(value);
  }
}

void UseFoundationLimitsOf(ISettingsStorage& limitsNode) {
  // The table can be local because its accessors capture references to the limit fields, so Set
  // changes the live cap, not a copy.
  const TLimitSetting limits[] = {
      FieldLimit("MaxJsonDepth", JSONParseLimits().MaxDepth),
      FieldLimit("MaxJsonTextSize", JSONParseLimits().MaxTextSize),
      FieldLimit("MaxXmlDepth", XMLParseLimits().MaxDepth),
      FieldLimit("MaxXmlTextSize", XMLParseLimits().MaxTextSize),
      FieldLimit("MaxInflatedSize", CompressionLimits().MaxInflatedSize),
      FieldLimit("MaxInflatedInMemory", CompressionLimits().MaxInflatedInMemory),
      FieldLimit("MaxTableValues", DataLoadLimits().MaxValues),
      FieldLimit("MaxVariantArrayDepth", VariantReadLimits().MaxArrayDepth),
  };
  UseLimitsOf(limitsNode, limits);
}

}  // namespace orv
