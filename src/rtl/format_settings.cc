/*
 * Supplies the shared settings record, built from its field defaults.
 */
#include "rtl/format_settings.h"

namespace orv {

const TFormatSettings& FixedFormatSettings() {
  static const TFormatSettings settings;
  return settings;
}

}  // namespace orv
