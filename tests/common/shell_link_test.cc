/*
 * Checks how a name, a target and an argument string become a desktop launcher, first as plain
 * text and then as a file on disk. The fixture gives each test its own scratch folder with an
 * executable script and a non-executable text file as targets. The text tests pin the exact
 * launcher content; the creation tests then compare the written file with ShellLinkText. The
 * failure tests reset the last system error first, so that the ENOENT they find must come from the
 * call under test.
 */
#include "common/shell_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "rtl/platform.h"
#include "rtl/scratch_dir.h"
#include "rtl/system_error.h"

namespace orv {
namespace {

std::string Read(const std::string& file) {
  std::ostringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

class ShellLinkTest : public testing::Test {
 protected:
  ShellLinkTest() {
    std::ofstream(program_) << "#!/bin/sh\n";
    ::chmod(program_.c_str(), 0755);
    std::ofstream(document_) << "text";
    ::chmod(document_.c_str(), 0644);
  }

  // Must stay first: members are built in declaration order, and both paths below are made from
  // it.
  test::ScratchDir dir_;
  std::string program_ = dir_ / "prog";
  std::string document_ = dir_ / "notes.txt";
};

TEST_F(ShellLinkTest, TheNameBecomesOneDesktopFileInItsFolder) {
  struct Case {
    const char* name;
    const char* file;
  };
  // An .App or .lnk ending is dropped and slashes become underscores, so "../up/x.lnk" turns into
  // ".._up_x" and stays inside the folder.
  const Case cases[] = {
      {"My.App", "/links/My.desktop"},
      {"Report", "/links/Report.desktop"},
      {"Old.lnk", "/links/Old.desktop"},
      {"../up/x.lnk", "/links/.._up_x.desktop"},
      {"", "/links/_.desktop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShellLinkFileName("/links", c.name), c.file);
    EXPECT_EQ(ShellLinkFileName("/links/", c.name), c.file);
  }
}

TEST_F(ShellLinkTest, TheArgumentsAreQuotedForTheExecLine) {
  // Runs of spaces separate once, "" still yields an empty argument, and quotes inside a word join
  // it: x"y z" is one argument.
  EXPECT_EQ(SplitCommandLine(R"(--month "May 2026"  100% $HOME a\b "" x"y z")"),
            (std::vector<std::string>{"--month", "May 2026", "100%", "$HOME", "a\\b", "",
                                      "xy z"}));
  // A percent sign is doubled because a single one starts a field code. Quoted text is escaped
  // twice, for the quotes and for the file's string value: a\b becomes a\\b, then a\\\\b.
  EXPECT_EQ(ShellLinkText("Report.App", program_, R"(--month "May 2026" 100% $HOME a\b)"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Report\n"
            "Exec=" + program_ + R"( --month "May 2026" 100%% "\\$HOME" "a\\\\b")" + "\n"
            "Path=" + dir_.path() + "/\nTerminal=false\n");
  EXPECT_EQ(ShellLinkText("Line\nBreak", "/opt/a b/run", ""),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Line\\nBreak\n"
            "Exec=\"/opt/a b/run\"\nPath=/opt/a b/\nTerminal=false\n")
      << "a line break cannot start a key of its own";
}

TEST_F(ShellLinkTest, ADocumentIsOpenedThroughTheOpener) {
  // The arguments do not reach the Exec line of a document.
  EXPECT_EQ(ShellLinkText("Notes", document_, "ignored"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Notes\n"
            "Exec=xdg-open " + document_ + "\nPath=" + dir_.path() + "/\nTerminal=false\n");
}

TEST_F(ShellLinkTest, CreatesAnExecutableFileAndReplacesAnOldOne) {
  ASSERT_TRUE(CreateShellLink(dir_.path(), "Tool.App", program_, "-v"));
  const std::string file = dir_ / "Tool.desktop";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "desktops start only executable launchers";
  EXPECT_EQ(Read(file), ShellLinkText("Tool.App", program_, "-v"));
  // Both names map to Tool.desktop, and this text is shorter, so leftovers of the first file would
  // show.
  ASSERT_TRUE(CreateShellLink(dir_.path(), "Tool", program_, ""));
  EXPECT_EQ(Read(file), ShellLinkText("Tool", program_, ""));
}

TEST_F(ShellLinkTest, AnEmptyLocationIsTheUsersDesktop) {
  TFakePlatform platform;
  platform.Variables["HOME"] = dir_ / "home";
  TPlatformOverride installed(platform);
  std::filesystem::create_directories(dir_ / "home/Desktop");
  EXPECT_TRUE(CreateShellLink("", "Tool", program_, ""));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "home/Desktop/Tool.desktop"));

  // The override sees later changes to platform, so clearing both values removes the home folder.
  platform.Variables.clear();
  platform.HomeDirValue.clear();
  SetLastSystemError(0);
  EXPECT_FALSE(CreateShellLink("", "Tool", program_, "")) << "no home, no desktop";
  EXPECT_EQ(LastSystemError(), ENOENT);
}

TEST_F(ShellLinkTest, AFolderThatIsMissingGivesFalse) {
  SetLastSystemError(0);
  EXPECT_FALSE(CreateShellLink(dir_ / "missing", "Tool", program_, ""));
  EXPECT_EQ(LastSystemError(), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace orv
