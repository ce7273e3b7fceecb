#pragma once
// The locales the system knows, with their display names: the list behind
// a language picker. The locale data is ICU's, the library the script
// engine takes its own locale data from, so scripts and this list agree.
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct TSystemLocale {
  std::string code;  // BCP 47, as "en-US"; a language alone as "en"
  std::string name;  // as "English (United States)"
};

// Every locale of the data, in its order (by code), named in the language
// `display_language` ("en-US" or "en_US"; a language without data of its
// own falls back as ICU does, finally to the codes themselves).
std::vector<TSystemLocale> SystemLocales(std::string_view display_language);

}  // namespace orv
