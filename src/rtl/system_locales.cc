/*
 * Walks ICU's available locales once and turns each id into a language tag and a UTF-8 display
 * name, leaving out a locale when either conversion fails.
 */
#include "rtl/system_locales.h"

#include <unicode/uloc.h>

#include "rtl/unicode.h"

namespace orv {

std::vector<TSystemLocale> SystemLocales(std::string_view display_language) {
  std::string display(display_language);
  // Brings a tag such as "en-US" to ICU's own id form, "en_US".
  for (char& c : display) {
    if (c == '-') c = '_';
  }
  std::vector<TSystemLocale> locales;
  const std::int32_t count = uloc_countAvailable();
  locales.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (std::int32_t i = 0; i < count; ++i) {
    const char* id = uloc_getAvailable(i);
    if (id == nullptr) continue;
    char tag[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t tagLength = uloc_toLanguageTag(id, tag, sizeof tag, false, &status);
    // A result that exactly fills the buffer is only a warning to ICU, yet it has no terminating
    // zero; such an entry is dropped too.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) continue;
    UChar name[256];
    status = U_ZERO_ERROR;
    const std::int32_t nameLength =
        uloc_getDisplayName(id, display.c_str(), name, sizeof name / sizeof name[0], &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) continue;
    locales.push_back({std::string(tag, static_cast<std::size_t>(tagLength)),
                       Utf16ToUtf8(std::u16string_view(name, static_cast<std::size_t>(nameLength)))});
  }
  return locales;
}

}  // namespace orv
