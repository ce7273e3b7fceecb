// The runner's command line, error texts and files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/arguments_file.h"
#include "common/environment.h"
#include "common/json.h"
#include "common/node_runner.h"
#include "rtl/scratch_dir.h"
#include "runner/error_text.h"
#include "runner/process_setup.h"
#include "runner/result_files.h"
#include "runner/runner.h"
#include "runner/switches.h"

namespace orv::runner {
namespace {

using test::ScratchDir;

// A file that cannot be opened reads as an empty text, because the iterator of a failed stream is
// at its end at once. A comparison with "" therefore cannot tell a missing file from an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed when the
// statement ends and the next line can already read the bytes. Failing to open goes unnoticed
// here. The bytes go out by the string's size, so NUL bytes in them are kept.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RunnerSwitches, ValuesFollowTheirRules) {
  struct Case {
    std::vector<std::string> params;
    std::string user, password, in, out, apprunner, app;
    // Rows that leave this out expect false. It is kept apart from the password text, which is
    // empty both for a missing switch and for an empty value.
    bool hasPassword = false;
  };
  // The texts after the parameters are user, password, in, out, apprunner and app, in that order.
  // The rows show two kinds of switch: "-user" and "-password" take the next parameter as it is,
  // while "-in", "-out" and "-apprunner" take a text appended directly or after ":", or else the
  // next parameter. So "-password -x" gives "-x", but "-in -out /p" leaves In empty and still
  // reads "-out" as a switch of its own.
  const Case cases[] = {
      // A next-parameter value may begin with "-".
      {{"-password", "-x"}, "", "-x", "", "", "", "", true},
      // A following switch is never an appended-or-next value.
      {{"-in", "-out", "/p"}, "", "", "", "/p", "", ""},
      {{"-out:/p"}, "", "", "", "/p", "", ""},
      {{"-out/p"}, "", "", "", "/p", "", ""},
      {{"-OUT", "/p"}, "", "", "", "/p", "", ""},
      {{"-out", ""}, "", "", "", "", "", ""},
      // The first occurrence wins.
      {{"-user", "a", "-user", "b", "-out:/a", "-out:/b"}, "a", "", "", "/a", "", ""},
      // A longer parameter is not a next-parameter switch.
      {{"-userX", "a"}, "", "", "", "", "", ""},
      {{"-USER", "a"}, "a", "", "", "", "", ""},
      // Only "-" begins a switch: "/user" is a path.
      {{"/user", "a"}, "", "", "", "", "", ""},
      {{"-user"}, "", "", "", "", "", ""},
      {{"-apprunner", "ID", "-app", "Samples.Hello"}, "", "", "", "", "ID", "Samples.Hello"},
      {{"-apprunner:ID"}, "", "", "", "", "ID", ""},
  };
  for (const Case& c : cases) {
    // Each row needs at least one parameter, as front() of an empty vector is undefined.
    SCOPED_TRACE(c.params.front());
    const TRunnerSwitches s = ParseRunnerSwitches(c.params);
    EXPECT_EQ(s.User, c.user);
    EXPECT_EQ(s.Password, c.password);
    EXPECT_EQ(s.HasPassword, c.hasPassword);
    EXPECT_EQ(s.In, c.in);
    EXPECT_EQ(s.Out, c.out);
    EXPECT_EQ(s.AppRunner, c.apprunner);
    EXPECT_EQ(s.App, c.app);
  }
}

TEST(RunnerSwitches, PresenceSwitchesMustMatchExactly) {
  for (const char* help : {"-h", "-H", "-?", "-help", "-HELP"}) {
    EXPECT_TRUE(ParseRunnerSwitches(std::vector<std::string>{help, "x"}).Help) << help;
  }
  // A help switch takes no appended text, so "-hx" is not "-h" with the value "x", and the "-" is
  // required.
  for (const char* other : {"-hx", "h", "/h", "-helpme"}) {
    EXPECT_FALSE(ParseRunnerSwitches(std::vector<std::string>{other, "x"}).Help) << other;
  }
  EXPECT_TRUE(ParseRunnerSwitches(std::vector<std::string>{"-Debug", "x"}).Debug);
  const std::vector<std::string> token{"-logintoken", "T"};
  EXPECT_EQ(ParseRunnerSwitches(token).LoginToken, "T");
  // A missing login token is seen by the member's own truth test, unlike User or In, which are
  // just empty texts when their switch is missing.
  EXPECT_FALSE(ParseRunnerSwitches(std::vector<std::string>{"-user", "u"}).LoginToken);
}

TEST(RunnerSwitches, HostsSplitAtColons) {
  struct Case {
    const char* value;
    const char* host;
    int port;
  };
  // A port counts only if the whole text after the colon is a number: "90x" falls back to 8090
  // rather than giving 90, and so does an empty one. A URL has a second colon and yields no host
  // at all, with the default port, instead of a host named "https".
  const Case cases[] = {
      {"myserver", "myserver", 8090},     {"myserver:9000", "myserver", 9000},
      {":9000", "", 9000},                {"myserver:abc", "myserver", 8090},
      {"myserver:90x", "myserver", 8090}, {"myserver:", "myserver", 8090},
      {"https://myserver:9000", "", 8090}, {"", "", 8090},
  };
  for (const Case& c : cases) {
    const THostPort parsed = ParseHost(c.value);
    EXPECT_EQ(parsed.Host, c.host) << c.value;
    EXPECT_EQ(parsed.Port, c.port) << c.value;
  }
}

class ErrorTextTest : public ::testing::Test {
 protected:
  // The formatter gets no root as an argument; it takes it from the environment object, which
  // outlives the test. The old value is therefore kept here and put back in TearDown, or later
  // tests would run with this made-up folder. The root ends in "/", so what is left after cutting
  // it off begins with "Apps" and not with a slash.
  void SetUp() override {
    saved_ = Environment().CacheRootDir();
    Environment().SetCacheRootDir("/home/u/Orvandel/Sys/");
  }
  void TearDown() override { Environment().SetCacheRootDir(saved_); }
  std::string saved_;
};

TEST_F(ErrorTextTest, FormatErrorMessage) {
  // One frame names its module by URL and the other by path; both must come out relative to the
  // cache root.
  const TErrorFrame frames[] = {
      {"file:///home/u/Orvandel/Sys/Apps/x/index.mjs", 12, 5, "  throw new Error('a');"},
      {"/home/u/Orvandel/Sys/Apps/x/lib.mjs", 3, 1, "f();"},
  };
  struct Case {
    const char* message;
    const char* module;
    int line, column;
    bool withFrames;
    const char* expected;
  };
  // CR LF and a lone LF each become one space, while a lone CR stays: "a\r\n\nb\n" has two breaks
  // before the b and one after it, giving "a  b ". The position is shown only if line and column
  // are both known, so 3 with -1 shows neither. Without a module it follows the message directly,
  // as in "m(1:2)". In a frame's line the source text keeps its indentation: the three spaces
  // before "throw" are one separator and two of its own.
  const Case cases[] = {
      {"a\r\nb", "", -1, -1, false, "a b"},
      {"a\nb", "", -1, -1, false, "a b"},
      {"a\rb", "", -1, -1, false, "a\rb"},
      {"a\r\n\nb\n", "", -1, -1, false, "a  b "},
      {"m", "file:///home/u/Orvandel/Sys/Apps/x/index.mjs", 12, 5, false,
       "m\r\n\t>Apps/x/index.mjs(12:5)"},
      {"m", "Apps/x/index.mjs", -1, -1, false, "m\r\n\t>Apps/x/index.mjs"},
      {"m", "Apps/x/index.mjs", 3, -1, false, "m\r\n\t>Apps/x/index.mjs"},
      {"m", "", 1, 2, false, "m(1:2)"},
      {"m", "Apps/x/index.mjs", 12, 5, true,
       "m\r\n\t>Apps/x/index.mjs(12:5)"
       "\r\n\t>Apps/x/index.mjs(12:5):   throw new Error('a');"
       "\r\n\t>Apps/x/lib.mjs(3:1): f();"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatErrorMessage(c.message, c.module, c.line, c.column,
                                 c.withFrames ? std::span<const TErrorFrame>(frames)
                                              : std::span<const TErrorFrame>()),
              c.expected)
        << c.message;
  }
}

TEST_F(ErrorTextTest, FormatsAnEngineErrorRecord) {
  // The record below is filled with pointers into these strings, so they must stay alive and
  // unchanged until the last call that formats it.
  std::u16string message = u"Boom \u00e9", url = u"file:///home/u/Orvandel/Sys/Apps/t/index.mjs";
  std::u16string sourceLine = u"throw 1";
  TStackFrameInfo frame{};
  frame._line = 4;
  frame._column = 7;
  frame._source_url = url.data();
  frame._source_line = sourceLine.data();
  TErrorData error{};
  error._kind = 2;
  error._error = message.data();
  error._source_url = url.data();
  error._line = 4;
  error._column = 7;
  error._call_stack = &frame;
  error._call_stack_size = 1;
  // The UTF-16 texts come out as UTF-8: U+00E9 is one unit in the message and the two bytes C3 A9
  // in the result.
  EXPECT_EQ(FormatErrorMessage(error),
            "Boom \xC3\xA9\r\n\t>Apps/t/index.mjs(4:7)\r\n\t>Apps/t/index.mjs(4:7): throw 1");
  // The frame pointer stays set, so the size alone must decide that there are no frames. The
  // column stays 7 too, and with the line at -1 no position may appear; a null URL counts as no
  // module.
  error._call_stack_size = 0;
  error._source_url = nullptr;
  error._line = -1;
  EXPECT_EQ(FormatErrorMessage(error), "Boom \xC3\xA9");
}

TEST(CorrectModulePath, RemovesTheCacheRoot) {
  const std::string root = "/home/u/Orvandel/Sys/";
  EXPECT_EQ(CorrectModulePath("file:///home/u/Orvandel/Sys/Apps/x/index.mjs", root),
            "Apps/x/index.mjs");
  EXPECT_EQ(CorrectModulePath("/home/u/Orvandel/Sys/Apps/x/index.mjs", root), "Apps/x/index.mjs");
  // Escapes of the URL are resolved when the root is found only after conversion.
  EXPECT_EQ(CorrectModulePath("file:///home/u/Orvandel/Sys/Apps/a%20b/index.mjs", root),
            "Apps/a b/index.mjs");
  // A URL outside the root still becomes a path with its escapes resolved, but keeps its full
  // length and leading slash.
  EXPECT_EQ(CorrectModulePath("file:///elsewhere/a%20b.mjs", root), "/elsewhere/a b.mjs");
  // Only file URLs are converted; a name with another scheme comes back as it is.
  EXPECT_EQ(CorrectModulePath("node:internal/x", root), "node:internal/x");
  EXPECT_EQ(CorrectModulePath("/x/y.mjs", ""), "/x/y.mjs");
}

TEST(RunnerTexts, UsageAndStub) {
  const std::string usage = UsageText();
  EXPECT_TRUE(usage.starts_with("parameters:\n   -host <HOST>:<PORT>       - IP address"));
  EXPECT_TRUE(usage.ends_with("stored to `out` path\n(Press any key to continue)\n"));
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 8);
  const std::string stub = UiStubScript();
  // The exact size guards the middle of the script, which the checks of its beginning and end do
  // not see. Any edit of the script, even of a blank, has to change this number along with it.
  EXPECT_EQ(stub.size(), 616u);
  EXPECT_TRUE(stub.starts_with("class PageView {}\nclass View {}\n"));
  EXPECT_TRUE(stub.ends_with("class IDEView {}\nHostView = View;\n"));
  EXPECT_EQ(std::strlen(kGetResultMetaScript), 118u);
}

// A result's text: a text is its own; objects nest at most 32 levels: a
// deeper one (an object whose getter makes a new object on every read too)
// fails with an error naming the limit, as do a cycle and a result of more
// than 100000 objects. Both formatters alike.
TEST(RunnerTexts, ResultsConvertWithoutEndlessRecursion) {
  if (!test::HaveNode()) GTEST_SKIP() << "node is not installed";
  // Node has no HTTPResponse of its own, so an empty class takes that name before the two scripts
  // are evaluated.
  std::string program = "globalThis.HTTPResponse = class {};\n";
  // Both scripts are pasted in as elements of an array, so each has to be a single expression that
  // gives a function; a semicolon at its end would break the program.
  program += std::string("const formatters = [") + kGetResultScript + ", " +
             kGetResultContentScript + "];\n";
  // atLimit is level 1 itself and gets 31 more, so it has exactly 32 levels and must pass; root
  // has 41 and must fail. wide is only three levels deep but holds 200 * 600 = 120000 objects, so
  // it can only meet the limit on their number. The cycle's message is cut to 48 characters, the
  // length of "TypeError: Converting circular structure to JSON", because the engine goes on to
  // describe the cycle.
  program += R"(
class Endless {
  constructor() { Object.defineProperty(this, 'next', { get: () => new Endless(), enumerable: true }); }
}
let deep = {};
const root = deep;
for (let i = 0; i < 40; i++) { deep.c = {}; deep = deep.c; }
let limit = {};
const atLimit = limit;
for (let i = 1; i < 32; i++) { limit.c = {}; limit = limit.c; }
const cycle = {};
cycle.self = cycle;
const wide = Array.from({ length: 200 }, () => Array.from({ length: 600 }, () => ({})));
const count = (text, key) => text.split(key).length - 1;
const attempt = (call) => { try { return call(); } catch (e) { return e.name + ': ' + e.message; } };
for (const toText of formatters) {
  console.log([toText('text'), toText(atLimit) === JSON.stringify(atLimit),
               attempt(() => toText(root)), attempt(() => toText(new Endless())),
               toText([1, { a: [2] }]),
               attempt(() => toText(cycle)).slice(0, 48),
               attempt(() => toText(wide))].join(' | '));
}
)";
  const std::optional<std::string> output = test::RunNode(program);
  ASSERT_TRUE(output.has_value()) << program;
  const std::string line =
      "text | true | RangeError: The result is nested deeper than 32 levels: it cannot be "
      "converted to text | RangeError: The result is nested deeper than 32 levels: it cannot be "
      "converted to text | [1,{\"a\":[2]}] | TypeError: Converting circular structure to "
      "JSON | RangeError: The result holds more than 100000 objects: it cannot be converted to "
      "text\n";
  // The program prints one line for each formatter, so equal halves show that both behave alike.
  EXPECT_EQ(*output, line + line);
}

TEST(ResultFiles, ErrorFileNames) {
  EXPECT_EQ(ErrorFileName("/x/result.json"), "/x/result.error");
  EXPECT_EQ(ErrorFileName("/x/result"), "/x/result.error");
  // Only a dot in the last part of the path begins an extension: the one in the folder "x.d" is
  // left alone.
  EXPECT_EQ(ErrorFileName("/x.d/result"), "/x.d/result.error");
  // Only the last extension is replaced, so ".tar" stays.
  EXPECT_EQ(ErrorFileName("/x/r.tar.gz"), "/x/r.tar.error");
}

TEST(ResultFiles, WritesWithByteOrderMarkAndDeletesStaleOnes) {
  ScratchDir dir;
  const std::string result = dir / "r.json";
  WriteFile(result, "old");
  WriteTextWithBom(result, "abc");
  // The literal is split because a hex escape takes in every hex digit that follows: written as
  // one, "abc" would become part of the escape after BF.
  EXPECT_EQ(ReadFile(result), "\xEF\xBB\xBF" "abc");
  WriteFile(dir / "r.error", "old error");
  // Only the result's path is passed; the error file beside it is found by the rule of
  // ErrorFileName and goes as well.
  DeleteStaleResults(result);
  EXPECT_FALSE(std::filesystem::exists(result));
  EXPECT_FALSE(std::filesystem::exists(dir / "r.error"));
  DeleteStaleResults(result);  // nothing there: fine
  // One that cannot go stops the run.
  std::filesystem::create_directories(dir / "r.error");
  // A folder that holds a file cannot be removed by a single delete, as an empty one could, so the
  // deletion is sure to fail.
  WriteFile(dir / "r.error/inside", "x");
  EXPECT_THROW(DeleteStaleResults(result), EFileDeleteError);
}

// Another user may plant a link at the result's name while the run goes
// on: the result replaces the link and the link's target stays as it was.
TEST(ResultFiles, APlantedLinkIsReplacedNeverFollowed) {
  ScratchDir dir;
  const std::string result = dir / "r.json";
  const std::string target = dir / "target.txt";
  WriteFile(target, "untouched");
  std::filesystem::create_symlink(target, result);
  WriteTextWithBom(result, "abc");
  EXPECT_FALSE(std::filesystem::is_symlink(result));
  EXPECT_EQ(ReadFile(result), "\xEF\xBB\xBF" "abc");
  EXPECT_EQ(ReadFile(target), "untouched");
  struct stat info {};
  ASSERT_EQ(::stat(result.c_str(), &info), 0);
  // The mask 0077 covers the rights of group and others: mode 0600 leaves 0, while 0644 would
  // leave 044.
  EXPECT_EQ(info.st_mode & 0077, 0u) << "readable by its user only";
  // Nothing but the two files: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);
  // A folder in the way: the write fails and the folder stays.
  std::filesystem::create_directories(dir / "d.json/inside");
  EXPECT_ANY_THROW(WriteTextWithBom(dir / "d.json", "abc"));
  EXPECT_TRUE(std::filesystem::exists(dir / "d.json/inside"));
  // The count is not recursive: r.json, target.txt and the folder d.json make three, and a
  // temporary file left by the failed write would be a fourth.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            3);
}

TEST(ResultFiles, ArgumentsFileChecks) {
  ScratchDir dir;
  WriteFile(dir / "utf8.json", "{\"x\":\"\xC3\xA9\"}");
  WriteFile(dir / "bom.json", "\xEF\xBB\xBF[1]");
  // The size is given because the text holds NUL bytes, at which a plain literal would end. FF FE
  // marks little-endian UTF-16, so "{" is followed by its zero byte; in the next file FE FF marks
  // big-endian and the zero comes first.
  WriteFile(dir / "utf16.json", std::string("\xFF\xFE{\0}\0", 6));
  WriteFile(dir / "utf16be.json", std::string("\xFE\xFF\0[\0]", 6));
  WriteFile(dir / "bad.json", "{x}");
  WriteFile(dir / "latin1.json", "\"\xE9\"");
  for (const char* good : {"utf8.json", "bom.json", "utf16.json", "utf16be.json"}) {
    EXPECT_EQ(CheckArgumentsFile(dir / good), "") << good;
  }
  // The text comes back as UTF-8 without the mark, whatever encoding the file had.
  EXPECT_EQ(ReadArgumentsFile(dir / "utf16.json"), "{}");
  EXPECT_EQ(CheckArgumentsFile("args.json"), "'in: args.json' parameter must be an absolute file path.");
  EXPECT_EQ(CheckArgumentsFile(dir / "none.json"),
            "'in: " + (dir / "none.json") + "' file does not exist.");
  // Well-formed brackets, 2000 deep: the file is refused for its depth alone, and the message has
  // to name the limit of 1000.
  WriteFile(dir / "deep.json", std::string(2000, '[') + std::string(2000, ']'));
  // Each refusal names its cause after the general text.
  const std::pair<const char*, const char*> refused[] = {
      {"bad.json", ""},
      {"latin1.json", "is not valid UTF-8 text"},
      {"deep.json", "1000"},
  };
  for (const auto& [bad, cause] : refused) {
    const std::string text = CheckArgumentsFile(dir / bad);
    EXPECT_TRUE(text.starts_with("'in: " + (dir / bad) + "' file must contain a valid JSON. "))
        << text;
    EXPECT_NE(text.find(cause), std::string::npos) << text;
    // An empty cause is found in any text, so for bad.json the check above proves nothing. This
    // one does: something must follow the general sentence.
    EXPECT_GT(text.size(), ("'in: " + (dir / bad) + "' file must contain a valid JSON. ").size())
        << text;
  }
}

// What is not a plain file of reasonable size is refused at once: a pipe
// without writer, a device, a folder, a link.
TEST(ResultFiles, ArgumentsFilesThatAreNoPlainFilesAreRefused) {
  ScratchDir dir;
  WriteFile(dir / "args.json", "{}");
  // The link leads to a file that would pass by itself, so the refusal can only come from the
  // link.
  std::filesystem::create_symlink(dir / "args.json", dir / "link.json");
  // Opening a pipe for reading normally waits for a writer. None ever comes here, so a check that
  // opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  for (const std::string& path :
       {dir / "link.json", dir / "fifo.json", std::string("/dev/zero"), dir.path()}) {
    EXPECT_EQ(CheckArgumentsFile(path),
              "'in: " + path + "' must be a regular file, not a link, folder, pipe or device.");
  }
  // The limits are shared by the whole process, so the old value is kept and put back at the end.
  // The checks in between are EXPECTs, which go on after a failure; an ASSERT would return early
  // and leave a limit of 1 byte to later tests.
  const std::size_t cap = JSONParseLimits().MaxTextSize;
  // "{}" is 2 bytes long: a limit of 2 still accepts it and a limit of 1 does not, so the limit
  // itself is an allowed size.
  JSONParseLimits().MaxTextSize = 2;
  const std::string refusal = CheckArgumentsFile(dir / "args.json");
  JSONParseLimits().MaxTextSize = 1;
  EXPECT_EQ(refusal, "");
  EXPECT_EQ(CheckArgumentsFile(dir / "args.json"),
            "'in: " + (dir / "args.json") +
                "' file is larger than the limit of 1 bytes (Limits/MaxJsonTextSize).");
  JSONParseLimits().MaxTextSize = cap;
}

TEST(ProcessSetup, HidesSecretArguments) {
  std::vector<std::string> texts{"orvandel.command", "-user", "demo", "-PASSWORD", "s3cret",
                                 "-logintoken", "tok", "-password"};
  std::vector<char*> argv;
  // The pointers lead into the strings' own buffers, so what is overwritten through argv shows up
  // in texts. The strings must not be resized from here on. No null pointer ends this array, so
  // the count alone bounds it.
  for (std::string& text : texts) argv.push_back(text.data());
  HideSecretArguments(int(argv.size()), argv.data());
  EXPECT_EQ(texts[2], "demo");
  // The value is overwritten in place and keeps its length: six stars for "s3cret", three for
  // "tok".
  EXPECT_EQ(texts[4], "******");
  EXPECT_EQ(texts[6], "***");
  // A secret switch that comes last has no value; nothing beyond the end of the array may be
  // touched.
  EXPECT_EQ(texts[7], "-password");
}

// A SIGTERM that comes while the process ends by the run's own exit (its
// static objects being destroyed) finds nothing to do: the watcher, woken,
// would write the error file over a finished run and work on destroyed
// objects.
TEST(ProcessSetupDeathTest, ASignalAfterTheRunEndedChangesNothing) {
  // In this style the child process runs the test binary anew instead of going on from a fork of
  // this process, which matters for code that works with threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  const std::string errorFile = dir / "result.json.error";
  // The block runs in a child process, which reports by its exit code: 2 once the error file
  // appears, 0 if it has not after three seconds. A passing run therefore takes the full three
  // seconds. If SIGTERM ended the child instead, it would not have exited with a code and the test
  // would fail too. _Exit leaves without running destructors or exit handlers, so nothing else can
  // affect the code.
  EXPECT_EXIT(
      {
        HoldTerminationSignals();
        LeaveTraceOnTermination("", errorFile);
        AwaitTerminationInProgress();
        ::raise(SIGTERM);
        // A woken watcher writes the error file, then ends the process by
        // the signal.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!std::filesystem::exists(errorFile) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::yield();
        std::_Exit(std::filesystem::exists(errorFile) ? 2 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(errorFile));
}

TEST(ProcessSetup, TakesThePasswordFromTheEnvironment) {
  ::setenv(kPasswordVariable, "from env", 1);
  EXPECT_EQ(TakeEnvironmentPassword(), "from env");
  // Taking the password also removes the variable, so processes started later do not inherit it. A
  // second call gives no value at all, which is different from an empty password.
  EXPECT_EQ(std::getenv(kPasswordVariable), nullptr);
  EXPECT_EQ(TakeEnvironmentPassword(), std::nullopt);
}

}  // namespace
}  // namespace orv::runner
