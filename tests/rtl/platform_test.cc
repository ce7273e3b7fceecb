/*
 * Checks how user folders, language, names and the temporary folder are worked out from
 * environment variables and files. Most tests use TFakePlatform, whose variables, home folder and
 * host name are plain fields, over a real scratch folder, so files such as user-dirs.dirs are
 * truly read and permissions truly set. The folders build on one another: the config folder comes
 * from XDG_CONFIG_HOME or the home folder, and it is where the documents folder is looked up. The
 * last two tests cover swapping the global platform and the real one.
 */
#include "rtl/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rtl/exception.h"
#include "rtl/scratch_dir.h"

namespace orv {
namespace {

using test::ScratchDir;
using Variables = std::map<std::string, std::string, std::less<>>;

class PlatformTest : public testing::Test {
 protected:
  ScratchDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::string home_ = dir_ / "home";
  TFakePlatform fake_;

  void SetUp() override {
    std::filesystem::create_directory(home_);
    fake_.Variables = {{"HOME", home_}};
    // Differs from HOME so that a result shows which of the two sources was used.
    fake_.HomeDirValue = "/home/from-passwd";
  }
};

TEST_F(PlatformTest, XdgFoldersWithVariablesSetAndUnset) {
  struct Case {
    const char* label;
    Variables extra;
    std::string config, data, cache;
  };
  const Case cases[] = {
      {"unset", {}, home_ + "/.config", home_ + "/.local/share", home_ + "/.cache"},
      {"set",
       {{"XDG_CONFIG_HOME", "/xdg/config/"},
        {"XDG_DATA_HOME", "/xdg/data"},
        {"XDG_CACHE_HOME", "/xdg/cache"}},
       "/xdg/config",
       "/xdg/data",
       "/xdg/cache"},
      {"empty",
       {{"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}},
       home_ + "/.config",
       home_ + "/.local/share",
       home_ + "/.cache"},
      {"relative is ignored",
       {{"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", "./data"}},
       home_ + "/.config",
       home_ + "/.local/share",
       home_ + "/.cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts each row afresh, or the XDG variables of an earlier row would leak into this one.
    fake_.Variables = {{"HOME", home_}};
    fake_.Variables.insert(c.extra.begin(), c.extra.end());
    // An absolute path is taken without its trailing slash; an empty or relative one counts as not
    // set and gives the default below HOME.
    EXPECT_EQ(fake_.ConfigDir(), c.config);
    EXPECT_EQ(fake_.DataDir(), c.data);
    EXPECT_EQ(fake_.CacheDir(), c.cache);
  }
}

TEST_F(PlatformTest, HomeFallsBackToThePasswdEntry) {
  fake_.Variables.clear();
  EXPECT_EQ(fake_.HomeDir(), "/home/from-passwd");
  EXPECT_EQ(fake_.ConfigDir(), "/home/from-passwd/.config");
  // Without any home folder nothing below it is known.
  fake_.HomeDirValue.clear();
  EXPECT_EQ(fake_.ConfigDir(), "");
  EXPECT_EQ(fake_.DocumentsDir(), "");
  // The lookups above answer with an empty string, but this call has to create a folder and cannot
  // go on without a place for it.
  EXPECT_THROW(fake_.TemporaryDir(), Exception);
}

TEST_F(PlatformTest, DocumentsFolderFromUserDirs) {
  EXPECT_EQ(fake_.DocumentsDir(), home_ + "/Documents");  // no user-dirs file

  std::filesystem::create_directories(home_ + "/.config");
  struct Case {
    std::string line, expected;
  };
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", home_ + "/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/data/docs/\"", "/data/docs"},
      {"XDG_DOCUMENTS_DIR=\"relative\"", home_ + "/Documents"},
      {"# XDG_DOCUMENTS_DIR=\"/commented\"", home_ + "/Documents"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", home_ + "/Documents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The temporary stream truncates the previous row's file and is closed at the end of the
    // statement, so the text is on disk before DocumentsDir reads it.
    std::ofstream(home_ + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                     << c.line << "\n";
    // $HOME at the start of the value is expanded and a trailing slash dropped. A relative value,
    // a commented line or a line for another folder leaves the default.
    EXPECT_EQ(fake_.DocumentsDir(), c.expected);
  }
  // The file is looked for in the configured config folder.
  std::filesystem::create_directories(dir_ / "cfg");
  std::ofstream(dir_ / "cfg/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  // Moves the config folder but not the home folder, so $HOME in the new file still stands for
  // home_.
  fake_.Variables["XDG_CONFIG_HOME"] = dir_ / "cfg";
  EXPECT_EQ(fake_.DocumentsDir(), home_ + "/Papers");
}

TEST_F(PlatformTest, OtherUserFoldersFromUserDirs) {
  EXPECT_EQ(fake_.UserDir("PICTURES", "Pictures"), home_ + "/Pictures");  // no user-dirs file
  std::filesystem::create_directories(home_ + "/.config");
  std::ofstream(home_ + "/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                   << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  EXPECT_EQ(fake_.UserDir("PICTURES", "Pictures"), home_ + "/Bilder");
  // The first argument selects the XDG_..._DIR entry, the second names the folder below home when
  // the file has no such entry, as here.
  EXPECT_EQ(fake_.UserDir("DOWNLOAD", "Downloads"), home_ + "/Downloads");
  EXPECT_EQ(fake_.DocumentsDir(), home_ + "/Dokumente");
}

TEST_F(PlatformTest, UILanguageFromTheLocaleVariables) {
  struct Case {
    Variables variables;
    std::string expected;
  };
  // The encoding and the @ part are cut off and the underscore becomes a dash, so
  // pt_BR.ISO-8859-1@latin gives pt-BR. LC_ALL goes before LC_MESSAGES, and that before LANG.
  // LANGUAGE is a list separated by colons, whose first entry that is not empty counts; an empty
  // list is passed over.
  const Case cases[] = {
      {{}, "en-US"},
      {{{"LANG", "de_DE.UTF-8"}}, "de-DE"},
      {{{"LANG", "pt_BR.ISO-8859-1@latin"}}, "pt-BR"},
      {{{"LANG", "C.UTF-8"}}, "en-US"},
      {{{"LANG", "fr"}}, "fr"},
      {{{"LC_MESSAGES", "it_IT.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "it-IT"},
      {{{"LC_ALL", "es_ES.UTF-8"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "de_DE"}}, "es-ES"},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE"}}, "en-US"},  // the first one set decides
      {{{"LANGUAGE", "nl_NL:en"}, {"LANG", "de_DE"}}, "nl-NL"},
      {{{"LANGUAGE", ":sv"}, {"LANG", "de_DE"}}, "sv"},
      {{{"LANGUAGE", ""}, {"LANG", "de_DE"}}, "de-DE"},
  };
  for (const Case& c : cases) {
    fake_.Variables = c.variables;
    EXPECT_EQ(fake_.UILanguage(), c.expected) << testing::PrintToString(c.variables);
  }
}

TEST_F(PlatformTest, NamesAndProgramFolder) {
  fake_.HostNameValue = "a-very-long-host-name.example.org";
  // The name is cut to its first 15 characters.
  EXPECT_EQ(fake_.ComputerName(), "a-very-long-hos");
  EXPECT_EQ(fake_.UserName(), "tester");
  EXPECT_EQ(fake_.ExecutableDir(), "/opt/orvandel");
  EXPECT_EQ(fake_.GetEnvironmentVariable("HOME"), home_);
  EXPECT_EQ(fake_.GetEnvironmentVariable("NOT_SET"), "");
}

TEST_F(PlatformTest, TemporaryFolderIsPrivate) {
  const std::string tmp = fake_.TemporaryDir();
  EXPECT_EQ(tmp, home_ + "/.cache/tmp");
  struct stat st {};
  ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so an extra one of those
  // would fail the check too.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((home_ + "/.cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);  // made on the way, private too

  ::chmod(tmp.c_str(), 0755);  // loosened by someone: set back
  EXPECT_EQ(fake_.TemporaryDir(), tmp);
  ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A link planted in its place is refused, not followed.
  std::filesystem::remove(tmp);
  // The target exists, so a call that followed the link would find a usable folder; the refusal
  // has to come from looking at the link itself.
  std::filesystem::create_directory(dir_ / "elsewhere");
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", tmp);
  EXPECT_THROW(fake_.TemporaryDir(), Exception);
}

TEST_F(PlatformTest, OverrideInstallsAndRestores) {
  TPlatform* real = &Platform();
  {
    // The override lasts as long as this object, so the block must end before the old platform is
    // compared.
    TPlatformOverride use(fake_);
    EXPECT_EQ(&Platform(), &fake_);
    EXPECT_EQ(Platform().ConfigDir(), home_ + "/.config");
  }
  EXPECT_EQ(&Platform(), real);
}

TEST(RealPlatform, AnswersFromTheSystem) {
  TPlatform& real = Platform();
  const std::string exe = real.ExecutablePath();
  // Tied to the name of the test program: renaming the binary means changing this and the next
  // check.
  EXPECT_TRUE(exe.ends_with("/rtl_runtime")) << exe;
  EXPECT_EQ(real.ExecutableDir() + "/rtl_runtime", exe);
  EXPECT_TRUE(real.OSDescription().starts_with("Linux ")) << real.OSDescription();
  EXPECT_LE(real.ComputerName().size(), 15u);
  EXPECT_FALSE(real.UILanguage().empty());
  const char* path = std::getenv("PATH");
  // Compares with getenv and does not assume that PATH is set.
  EXPECT_EQ(real.GetEnv("PATH").has_value(), path != nullptr);
}

}  // namespace
}  // namespace orv
