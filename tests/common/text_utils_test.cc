// Identifiers, command-line switches and the text helpers.
#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/identifiers.h"
#include "common/node_runner.h"
#include "rtl/exception.h"

namespace orv {
namespace {

using Texts = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Identifiers

TEST(Identifiers, NewGuidIs32LowerCaseDigitsAndNeverRepeats) {
  // The set keeps every id made so far, so a failed insert exposes a repeat at any distance and
  // not only between neighbours.
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewGuid();
    ASSERT_EQ(id.size(), 32u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ASSERT_TRUE(seen.insert(id).second) << id;
  }
  // Only the length is checked here, not the digits.
  EXPECT_EQ(NewUnicodeGuid().size(), 32u);
}

struct IncrementCase {
  const char* input;
  const char* expected;
};

TEST(Identifiers, IncrementHexCarriesTowardsTheFirstDigit) {
  // Upper-case digits are accepted and the result is in lower case. In the fourth case 17 trailing
  // F digits turn to zero and carry into the E before them, which becomes f. A value of nothing
  // but f digits wraps round to zero without an error.
  const IncrementCase cases[] = {
      {"0000000000000000000000000000000f", "00000000000000000000000000000010"},
      {"ffffffffffffffffffffffffffffffff", "00000000000000000000000000000000"},
      {"0000000000000000000000000000000A", "0000000000000000000000000000000b"},
      {"0123456789ABCDEFFFFFFFFFFFFFFFFF", "0123456789abcdf00000000000000000"},
      {"00000000000000000000000000000000", "00000000000000000000000000000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(IncrementHex(c.input), c.expected) << c.input;
}

TEST(Identifiers, IncrementHexRefusesWrongLengthsAndDigits) {
  // One digit too few, one too many and none at all give the same message, so the length is tested
  // as a whole.
  for (const std::string& bad : {std::string(31, '0'), std::string(33, '0'), std::string()}) {
    try {
      IncrementHex(bad);
      ADD_FAILURE() << "accepted " << bad.size() << " characters";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Input must be a 32-character hexadecimal string.");
    }
  }
  try {
    // The length is right, so the failure comes from the digits: the message quotes the last two
    // behind a $ sign, and the exception is the conversion error, not the length error above.
    IncrementHex("000000000000000000000000000000zz");
    ADD_FAILURE() << "accepted a digit that is not hexadecimal";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'$zz' is not a valid integer value");
  }
}

// ---------------------------------------------------------------------------
// Switches

struct SwitchCase {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores only.
  const char* name;
  Texts params;
  TCmdLineSwitches expected;
};

// A parameter can serve twice: in "-x", "-flag" the second is the value of x and then a switch of
// its own, with an empty value because nothing follows it. An inline value begins after the first
// colon, so "-in:C:/a:b" gives "C:/a:b". A repeated switch is listed again under its own spelling
// but with the first value.
const SwitchCase kSwitchCases[] = {
    {"ValueIsTheNextParameterWhateverItLooksLike",
     {"-user", "Alice", "-x", "-flag"},
     {{"user", "Alice"}, {"x", "-flag"}, {"flag", ""}}},
    {"SlashBeginsAPathNotASwitch",
     {"-user", "Alice", "/Password", "-x", "-flag"},
     {{"user", "Alice"}, {"x", "-flag"}, {"flag", ""}}},
    {"AbsolutePathAsValue", {"-out", "/x/r.json", "-debug"}, {{"out", "/x/r.json"}, {"debug", ""}}},
    {"NameColonValue",
     {"-out:/x/r.json", "-in:C:/a:b", "-empty:"},
     {{"out", "/x/r.json"}, {"in", "C:/a:b"}, {"empty", ""}}},
    {"RepeatedSwitchTakesTheFirstValueIgnoringCase",
     {"-App", "first", "-app", "second"},
     {{"App", "first"}, {"app", "first"}}},
    {"RepeatedSwitchWithAnInlineFirstValue",
     {"-out:/a", "-OUT", "/b"},
     {{"out", "/a"}, {"OUT", "/a"}}},
    {"EmptyAndPlainParametersAreSkipped", {"", "plain", "-last"}, {{"last", ""}}},
    {"LoneDashIsASwitchWithAnEmptyName", {"-", "x"}, {{"", "x"}}},
    {"NoParameters", {}, {}},
};

class Switches : public testing::TestWithParam<SwitchCase> {};

TEST_P(Switches, Table) {
  const SwitchCase& c = GetParam();
  EXPECT_EQ(CmdLineSwitches(c.params), c.expected);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Switches, testing::ValuesIn(kSwitchCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Scripts get the switches without the values of secrets; the names stay.
TEST(CommandLine, SecretValuesAreEmptied) {
  struct Case {
    Texts params;
    Texts expected;
  };
  // Blanking keeps the number and the places of the parameters. Names match in any letter case but
  // only as a whole, so passwordX keeps its value. An inline secret is cut after the colon, and a
  // secret switch at the end has no value to blank.
  const Case cases[] = {
      {{"-user", "u", "-password", "s3cret", "-app", "A"},
       {"-user", "u", "-password", "", "-app", "A"}},
      // A secret that looks like a switch makes no switch of its own.
      {{"-PassWord", "-s3cret", "-x"}, {"-PassWord", "", "-x"}},
      {{"-logintoken", "T0K", "-password:inline"}, {"-logintoken", "", "-password:"}},
      {{"-passwordX", "kept", "-password"}, {"-passwordX", "kept", "-password"}},
  };
  for (const Case& c : cases) {
    // The message takes the first parameter, so a case with an empty list cannot be added here.
    EXPECT_EQ(WithoutSecretValues(c.params), c.expected) << c.params.front();
  }
  // Taken together, blanking must come before parsing: the parser would list "-s3cret" as a switch
  // as well, while the empty text left in its place is skipped.
  const Texts params{"-password", "-s3cret", "-x", "1"};
  EXPECT_EQ(CmdLineSwitches(WithoutSecretValues(params)),
            (TCmdLineSwitches{{"password", ""}, {"x", "1"}}));
}

TEST(CommandLine, TheRunningProgramHasItsOwnParameters) {
  // The test runner starts this program without switches of its own unless
  // gtest flags were given; every one of those begins with "--".
  for (const TCmdLineSwitch& s : CmdLineSwitches()) EXPECT_TRUE(s.Key.starts_with('-')) << s.Key;
  for (const std::string& p : CommandLineParams()) EXPECT_FALSE(p.empty());
}

// ---------------------------------------------------------------------------
// Texts

TEST(Texts, SplitString) {
  // An empty text has no parts, but a text that is only a separator has two empty ones. Empty
  // parts in the middle are kept.
  EXPECT_EQ(SplitString("", ','), Texts{});
  EXPECT_EQ(SplitString("abc", ','), Texts{"abc"});
  EXPECT_EQ(SplitString("a,,b", ','), (Texts{"a", "", "b"}));
  EXPECT_EQ(SplitString(",", ','), (Texts{"", ""}));
  // The separator may be a text of several bytes, here one two-byte character. The literal is
  // broken before "b" because b is a hexadecimal digit and would be read as part of the escape.
  EXPECT_EQ(SplitString("a\xC2\xA7"
                        "b",
                        "\xC2\xA7"),
            (Texts{"a", "b"}));
}

// Both cut at the first separator, so "a=b=c" gives "a" and "b=c". Without a separator each
// returns the whole text, so the result alone does not tell whether one was found.
TEST(Texts, SeparateLeftAndRight) {
  EXPECT_EQ(SeparateLeft("a=b=c", "="), "a");
  EXPECT_EQ(SeparateRight("a=b=c", "="), "b=c");
  EXPECT_EQ(SeparateLeft("abc", "="), "abc");
  EXPECT_EQ(SeparateRight("abc", "="), "abc");
  EXPECT_EQ(SeparateRight("key::value", "::"), "value");
}

// The second argument is a set of characters, not a prefix: "+-" strips either sign in any order
// from both ends and leaves the plus inside.
TEST(Texts, TrimEx) {
  EXPECT_EQ(TrimEx("xxabxx", "x"), "ab");
  EXPECT_EQ(TrimEx("xxx", "x"), "");
  EXPECT_EQ(TrimEx("-+a+b-", "+-"), "a+b");
  // Whole characters only: trimming "é" leaves the "è" beside it intact.
  EXPECT_EQ(TrimEx("\xC3\xA9\xC3\xA8\xC3\xA9", "\xC3\xA9"), "\xC3\xA8");
}

// StringReplaceChars takes the replacement before the set of characters to replace. The flag of
// the first-letter helpers also lowers the rest of the text: "hELLO" becomes "HELLO" without it
// and "Hello" with it.
TEST(Texts, CaseAndQuotes) {
  EXPECT_EQ(StringReplaceChars("a.b-c", '_', ".-"), "a_b_c");
  EXPECT_EQ(UpperCaseFirstChar("hELLO"), "HELLO");
  EXPECT_EQ(UpperCaseFirstChar("hELLO", true), "Hello");
  EXPECT_EQ(LowerCaseFirstChar("HELLO", true), "hello");
  EXPECT_EQ(LowerCaseFirstChar("HELLO"), "hELLO");
  EXPECT_EQ(UpperCaseFirstChar(""), "");
  // Only the outer quotes are added; quotes inside stay as they are.
  EXPECT_EQ(DoubleQuotedStr("say \"hi\""), "\"say \"hi\"\"");
  // Letter case is ignored beyond ASCII too: the umlaut and the Cyrillic letters below differ in
  // their bytes and still match.
  EXPECT_TRUE(
      AnsiSameText("\xC3\x84rger Stra\xC3\x9F"
                   "e",
                   "\xC3\xA4RGER STRA\xC3\x9F"
                   "E"));
  EXPECT_TRUE(AnsiSameText("\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\x98\xD0\xA0"));  // Мир
  EXPECT_FALSE(AnsiSameText("abc", "abd"));
  // A common beginning is not enough; the lengths have to agree.
  EXPECT_FALSE(AnsiSameText("abc", "ab"));
}

// Each literal form escapes its own delimiter and leaves the others: the double-quoted form keeps
// the apostrophe of "it's". The template form also escapes a dollar sign that opens a placeholder,
// while the lone one in "$y" stays.
TEST(Texts, QuotedJsEscapesWhatEndsTheLiteral) {
  EXPECT_EQ(QuotedJsString("it's"), "'it\\'s'");
  EXPECT_EQ(QuotedJsString("a\\b\r\n"), "'a\\\\b\\r\\n'");
  EXPECT_EQ(QuotedJsDoubleString("say \"it's\""), "\"say \\\"it's\\\"\"");
  EXPECT_EQ(QuotedJsLiterals("a`b"), "`a\\`b`");
  EXPECT_EQ(QuotedJsLiterals("it's ${x} $y"), "`it's \\${x} $y`");
}

// Texts that try to end the literal, smuggle code in or change its value.
const std::string kHostileTexts[] = {
    "plain",
    "it's",
    "back`tick",
    "back\\slash\\",
    "\\'",
    "${process.exit(3)}",
    "$${x}$",
    "\\${x}",
    "line\nbreak",
    "cr\rlf\r\n",
    "\xE2\x80\xA8 and \xE2\x80\xA9",
    "'); process.exit(4); ('",
    "\"); process.exit(6); (\"",
    "`); process.exit(5); (`",
    "</script><!--",
    "caf\xC3\xA9 \xF0\x9F\x98\x80",
    "\t\x01\x7F",
    "",
};

TEST(Texts, QuotedJsRoundTripsThroughNode) {
  if (!test::HaveNode()) GTEST_SKIP() << "node is not installed";
  // One script evaluates every literal and prints the bytes it got.
  std::string script = "const out = [];\n";
  // The texts come back as hexadecimal, so line breaks, blanks and control characters in them
  // cannot disturb the separators. Buffer.from encodes as UTF-8, which makes the bytes comparable
  // with the C++ text.
  for (const std::string& text : kHostileTexts) {
    script += "out.push(Buffer.from(" + QuotedJsString(text) + ").toString('hex'));\n";
    script += "out.push(Buffer.from(" + QuotedJsLiterals(text) + ").toString('hex'));\n";
    script += "out.push(Buffer.from(" + QuotedJsDoubleString(text) + ").toString('hex'));\n";
  }
  script += "process.stdout.write(out.join(' '));\n";
  const auto output = test::RunNode(script);
  ASSERT_TRUE(output.has_value()) << script;
  std::vector<std::string> got = SplitString(*output, ' ');
  if (output->empty()) got.clear();
  // Each text adds three entries in the order single-quoted, template, double-quoted, hence the
  // indexes 3 * i to 3 * i + 2; 18 texts make 54 entries. The empty text adds three empty entries,
  // which count because SplitString keeps empty parts.
  ASSERT_EQ(got.size(), 3 * std::size(kHostileTexts));
  for (std::size_t i = 0; i < std::size(kHostileTexts); ++i) {
    EXPECT_EQ(got[3 * i], test::Hex(kHostileTexts[i])) << "string literal of " << i;
    EXPECT_EQ(got[3 * i + 1], test::Hex(kHostileTexts[i])) << "template literal of " << i;
    EXPECT_EQ(got[3 * i + 2], test::Hex(kHostileTexts[i])) << "double-quoted literal of " << i;
  }
}

// ---------------------------------------------------------------------------
// Names for the file system and for scripts

struct AdjustCase {
  const char* input;
  // Further characters to replace besides the built-in ones; with "." the name "a.b" becomes
  // "a_b".
  const char* extra;
  const char* expected;
};

TEST(Names, AdjustForFileSystemKeepsNamesBelowTheirFolder) {
  // Outer blanks are trimmed, backslashes become slashes and characters a file system may refuse
  // become underscores. The path is then judged by segment: empty ones vanish, and "." and ".."
  // turn into as many underscores. So "a//./b/" gives "a/_/b", while "..." is an ordinary name and
  // stays.
  const AdjustCase cases[] = {
      {"  a/b:c?  ", "", "a/b_c_"},
      {"a\\b", "", "a/b"},
      {"x*y<z>|\"", "", "x_y_z___"},
      {"a.b", ".", "a_b"},
      {"Report 2024", "", "Report 2024"},
      // Traversal: no segment climbs, nothing becomes absolute.
      {"..", "", "__"},
      {".", "", "_"},
      {"a/../../b", "", "a/__/__/b"},
      {"/abs", "", "abs"},
      {"/etc/passwd", "", "etc/passwd"},
      {"..\\x", "", "__/x"},
      {"a//./b/", "", "a/_/b"},
      {"...", "", "..."},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AdjustForFileSystem(c.input, c.extra), c.expected) << '"' << c.input << '"';
  }
  // The lengths are passed because the literals contain NUL, which would otherwise end them. NUL
  // becomes an underscore, so the last segment reads ".._" and cannot be cut back to ".." by an
  // interface that stops at NUL.
  EXPECT_EQ(AdjustForFileSystem(std::string("a\0b/..\0", 7)), "a_b/.._");
  EXPECT_EQ(AdjustForFileSystem(std::string("\0..", 3)), "_..");
}

TEST(Names, AdjustForJavaScript) {
  // A digit is refused only in first place: "1st name" loses its 1, but the 9 after the euro sign
  // stays. A character of several bytes becomes a single underscore, so "é" gives one and not two.
  const AdjustCase cases[] = {
      {"1st name", "", "_st_name"},
      {"valid_Name9", "", "valid_Name9"},
      {"a-b.c", "-", "a_b_c"},  // the extra set has no effect
      {"caf\xC3\xA9", "", "caf_"},
      {"\xE2\x82\xAC"
       "9",
       "", "_9"},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AdjustForJavaScript(c.input, c.extra), c.expected);
}

}  // namespace
}  // namespace orv
