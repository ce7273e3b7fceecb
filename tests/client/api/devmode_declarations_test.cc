// The declarations file of developer mode, written by the script API's
// registration and completed by the context: its whole text against the
// reviewed fixture, TypeScript's compiler on it and on scripts that use
// it, the mended texts, and what the file holds or leaves out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/api/devmode_fixture.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

constexpr const char* kTscCheck = ORV_SOURCE_DIR "/tests/common/jsgen_prelude/tsc_check.sh";

struct Outcome {
  int status = -1;
  std::string output;
};

// tsc on a declarations file with scripts that use it.
Outcome Tsc(const std::string& declarations, const std::vector<std::string>& scripts = {}) {
  std::string command = std::string("bash ") + kTscCheck + " --declarations '" + declarations + "'";
  for (const std::string& script : scripts) command += " '" + script + "'";
  command += " 2>&1";
  Outcome outcome;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return outcome;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) outcome.output.append(buffer, n);
  outcome.status = ::pclose(pipe);
  return outcome;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

std::string Fixture(const char* name) { return std::string(kDevModeFixtures) + "/" + name; }

// A row of the mends list: where the text is specified, the text as
// specified, the text as written.
struct Mend {
  std::string part;
  std::string specified;
  std::string written;
};

std::vector<Mend> Mends() {
  std::vector<Mend> mends;
  std::istringstream lines(ReadFileText(Fixture("declaration_mends.tsv")));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    mends.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                     line.substr(second + 1)});
  }
  return mends;
}

class DevModeDeclarations : public DevModeTest {};

TEST_F(DevModeDeclarations, TheFileIsTheReviewedOne) {
  LogInWithContext(true);
  const std::string file = DeclarationsFile();
  const std::string expected = ReadFileText(Fixture("types.d.ts"));
  if (file != expected) {
    // Left beside the test for review.
    std::ofstream(ORV_BINARY_DIR "/devmode_types.d.ts.actual", std::ios::binary)
        << file;
  }
  EXPECT_TRUE(file == expected) << "the file differs from the fixture; see " ORV_BINARY_DIR "/devmode_types.d.ts.actual";
  EXPECT_FALSE(file.starts_with("\xEF\xBB\xBF"));
}

TEST_F(DevModeDeclarations, TypeScriptAcceptsTheFileAndTheScriptsThatUseIt) {
  LogInWithContext(true);
  const std::string file = TScriptDeclarations::FilePath();
  const Outcome alone = Tsc(file);
  EXPECT_EQ(alone.status, 0) << alone.output;
  EXPECT_EQ(alone.output, "");

  const Outcome used = Tsc(file, {Fixture("consumer.ts")});
  EXPECT_EQ(used.status, 0) << used.output;

  const Outcome wrong = Tsc(file, {Fixture("consumer_error.ts")});
  EXPECT_NE(wrong.status, 0);
  EXPECT_EQ(Count(wrong.output, "error TS"), 1u) << wrong.output;
  EXPECT_EQ(Count(wrong.output, "error TS2345"), 1u) << wrong.output;
}

TEST_F(DevModeDeclarations, ASeedWithoutCertificatesStillCompiles) {
  ScratchDir seed;
  MakeDevSeed(seed.path(), false);
  SessionStandIn server({}, seed.path());
  LogInWithContext(true, server);
  const std::string file = DeclarationsFile();
  EXPECT_NE(file.find("declare class Certificate extends __Record {}"), std::string::npos);
  const Outcome outcome = Tsc(TScriptDeclarations::FilePath(), {Fixture("consumer.ts")});
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  // The session logs out while its server still runs.
  session_.reset();
}

// A line without its indentation, line end and closing ";".
std::string Bare(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ';' || line.back() == ' '))
    line.pop_back();
  return line.substr(std::min(line.find_first_not_of(' '), line.size()));
}

bool HasBareLine(const std::string& file, const std::string& text) {
  std::istringstream lines(file);
  for (std::string line; std::getline(lines, line);)
    if (Bare(line) == Bare(text)) return true;
  return false;
}

TEST_F(DevModeDeclarations, EveryMendIsWrittenInPlaceOfTheSpecifiedText) {
  LogInWithContext(true);
  const std::string file = DeclarationsFile();
  const std::vector<Mend> mends = Mends();
  ASSERT_GT(mends.size(), 10u);
  for (const Mend& mend : mends) {
    if (!mend.written.empty()) {
      EXPECT_NE(file.find(mend.written), std::string::npos) << mend.part << ": " << mend.written;
    }
    // A specified text that the mend only adds to is looked for as a line.
    if (!mend.written.empty() && mend.written.find(mend.specified) != std::string::npos) {
      EXPECT_FALSE(HasBareLine(file, mend.specified)) << mend.part << ": " << mend.specified;
    } else {
      EXPECT_EQ(file.find(mend.specified), std::string::npos) << mend.part << ": " << mend.specified;
    }
  }
}

TEST_F(DevModeDeclarations, OutsideDeveloperModeAFilePlacedThereStays) {
  LogIn(false);
  const std::string path = TScriptDeclarations::FilePath();
  std::ofstream(path, std::ios::binary) << "placed";
  session_->JSEngineCreate();
  session_->JSExportClasses();
  session_->JSContextCreate(false);
  EXPECT_EQ(ReadFileText(path), "placed");
}

TEST_F(DevModeDeclarations, ASecondEngineWritesTheFileAfresh) {
  LogInWithContext(true);
  const std::string withContext = DeclarationsFile();
  session_->JSEngineCreate();
  session_->JSExportClasses();
  const std::string fresh = DeclarationsFile();
  EXPECT_TRUE(withContext.starts_with(fresh));
  EXPECT_LT(fresh.size(), withContext.size());
  EXPECT_TRUE(fresh.starts_with("declare type AttributeArray = (\r\n"));
  // The context's part is gone with the new registration.
  EXPECT_EQ(fresh.find("declare class __Record extends __record {"), std::string::npos);
}

TEST_F(DevModeDeclarations, TheRegistrationPartHoldsEveryDeclaredMemberAndNothingElse) {
  LogIn(true);
  const std::string file = DeclarationsFile();
  // A class whose constructor is declared opens with it.
  EXPECT_NE(file.find("declare class Session {\r\n"
                      "  constructor( system: string, user: string, password: string );\r\n"),
            std::string::npos);
  EXPECT_NE(file.find("declare class __log extends __record {\r\n"), std::string::npos);
  // A constant is declared only by its extra line.
  EXPECT_EQ(Count(file, "delimiter"), 1u);
  EXPECT_NE(file.find("  static readonly delimiter: string;\r\n"), std::string::npos);
  // Global functions and members registered without text are left out.
  EXPECT_EQ(file.find("declare function"), std::string::npos);
  EXPECT_EQ(file.find("schedulerCheck"), std::string::npos);
  EXPECT_EQ(file.find("downloadModule"), std::string::npos);
  EXPECT_EQ(file.find("jsHighPriority"), std::string::npos);
  EXPECT_EQ(file.find("__designProperties"), std::string::npos);
  // The file's own lines end with CR LF (a declaration text may hold line
  // breaks of its own).
  const std::string prelude = file.substr(0, file.find("declare class Orvandel {"));
  EXPECT_GT(Count(prelude, "\r\n"), 300u);
  EXPECT_EQ(Count(prelude, "\n"), Count(prelude, "\r\n"));
}

TEST_F(DevModeDeclarations, TheContextDeclaresEachIconOnce) {
  LogInWithContext(true);
  const std::string file = DeclarationsFile();
  // "save-file" and "save file" make the same identifier.
  EXPECT_EQ(Count(file, "  static readonly save_file: string;\n"), 1u);
  EXPECT_EQ(Count(file, "  static readonly folder: string;\n"), 1u);
}

}  // namespace
}  // namespace orv::test
