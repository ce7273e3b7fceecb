/*
 * Checks the list of system locales in two display languages, looking entries up by code.
 */
#include "rtl/system_locales.h"

#include <gtest/gtest.h>

#include <set>

namespace orv {
namespace {

// The fallback text makes a missing code show up in the failure message.
std::string NameOf(const std::vector<TSystemLocale>& locales, std::string_view code) {
  for (const TSystemLocale& locale : locales)
    if (locale.code == code) return locale.name;
  return "<missing>";
}

TEST(SystemLocales, CodesAreTagsAndNamesFollowTheDisplayLanguage) {
  const std::vector<TSystemLocale> english = SystemLocales("en-US");
  ASSERT_GT(english.size(), 100u);
  EXPECT_EQ(NameOf(english, "en-US"), "English (United States)");
  EXPECT_EQ(NameOf(english, "de"), "German");
  EXPECT_EQ(NameOf(english, "sr-Latn-RS"), "Serbian (Latin, Serbia)");
  std::set<std::string> codes;
  for (const TSystemLocale& locale : english) {
    // Codes are language tags, joined by hyphens even where underscores are common.
    EXPECT_EQ(locale.code.find('_'), std::string::npos) << locale.code;
    EXPECT_FALSE(locale.name.empty()) << locale.code;
    codes.insert(locale.code);
  }
  EXPECT_EQ(codes.size(), english.size()) << "every code once";

  const std::vector<TSystemLocale> german = SystemLocales("de_DE");
  // The display language, accepted here with an underscore, changes the names but not the number
  // of locales.
  ASSERT_EQ(german.size(), english.size());
  EXPECT_EQ(NameOf(german, "en-US"), "Englisch (Vereinigte Staaten)");
}

}  // namespace
}  // namespace orv
