// The environment's folders and values against a fake system.
#include "common/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/file_texts.h"
#include "rtl/platform.h"
#include "rtl/scratch_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, because an output stream creates a file but no folder.
// An existing file is replaced, which the ComputerUID test uses to damage the stored value.
void WriteWithFolders(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void MakeExecutable(const std::string& path) {
  WriteWithFolders(path, "#!/bin/sh\n");
  ::chmod(path.c_str(), 0755);
}

using test::FileText;

bool IsFolder(const std::string& path) { return fs::is_directory(path); }

// A fake system whose home, temporary folder and search path lie in a
// scratch folder.
class EnvironmentTest : public testing::Test {
 protected:
  // Sets up the variables before a test body runs, so an environment built there sees only scratch
  // paths. Tests change the fake further before they construct their TZREnvironment.
  EnvironmentTest() {
    home_ = scratch_ / "home";
    fs::create_directories(home_);
    fs::create_directories(scratch_ / "tmp");
    fs::create_directories(scratch_ / "bin");
    fake_.Variables["HOME"] = home_;
    fake_.Variables["TMPDIR"] = scratch_ / "tmp";
    fake_.Variables["PATH"] = scratch_ / "bin";
    fake_.Variables["LANG"] = "de_DE.UTF-8";
  }

  // The order of these members matters. The override refers to the fake and is declared last, so
  // it is destroyed first, while the fake still exists; the scratch folder outlives both.
  test::ScratchDir scratch_;
  std::string home_;
  TFakePlatform fake_;
  TPlatformOverride override_{fake_};
};

TEST_F(EnvironmentTest, InstalledProgramUsesTheXdgFoldersAndLogsToTheDataFolder) {
  // For a program under /opt the logs go to the data folder without a startup note, unlike the
  // fallback for an unwritable folder further down.
  fake_.ExecutablePathValue = "/opt/orvandel/orvandel.command";
  TZREnvironment env;

  EXPECT_EQ(env.SystemUser(), "tester");
  EXPECT_EQ(env.Computer(), "testhost");
  // The language comes from LANG: "de_DE.UTF-8" loses its encoding and gets a hyphen, giving
  // "de-DE".
  EXPECT_EQ(env.ApplicationLanguage(), "de-DE");
  EXPECT_EQ(env.ApplicationName(), "orvandel.command");
  EXPECT_EQ(env.ApplicationFileName(), "/opt/orvandel/orvandel.command");
  EXPECT_EQ(env.ApplicationDir(), "/opt/orvandel/");
  EXPECT_EQ(env.ApplicationHelpPath(), "/opt/orvandel/help/");
  EXPECT_EQ(env.StorageDriverDir(), "/opt/orvandel/drivers/");

  const std::string data = home_ + "/.local/share/Orvandel/orvandel.command/";
  // No XDG variable is set, so the folders come from HOME. The temporary folder lies there too and
  // not in TMPDIR, which serves only when a folder has to be replaced.
  EXPECT_EQ(env.TemporaryDir(), home_ + "/.cache/tmp/orvandel.command/");
  EXPECT_EQ(env.ApplicationDataDir(), home_ + "/.config/Orvandel/orvandel.command/");
  EXPECT_EQ(env.CommonApplicationDataDir(), data);
  EXPECT_EQ(env.LogDir(), data);
  EXPECT_EQ(env.DebuggerDataDir(), home_ + "/.config/Orvandel/orvandel.command/debugger/");
  EXPECT_EQ(env.MyDocuments(), home_ + "/Documents/");
  EXPECT_EQ(env.CacheRootDirDefault(), home_ + "/Documents/");
  EXPECT_EQ(env.CacheRootDir(), home_ + "/Documents/Orvandel/");
  // ClassRootDir carries no trailing delimiter, while the neighbouring folders do; callers that
  // append a name depend on the difference.
  EXPECT_EQ(env.ClassRootDir(), home_ + "/Documents/Orvandel/Classes");
  EXPECT_EQ(env.AppsRootDir(), home_ + "/Documents/Orvandel/Apps/");
  EXPECT_EQ(env.AppsRootDirNoTrailingDelimiter(), home_ + "/Documents/Orvandel/Apps");
  EXPECT_EQ(env.CommandPath(), "");

  for (const std::string& folder :
       {env.TemporaryDir(), env.ApplicationDataDir(), env.CommonApplicationDataDir()}) {
    EXPECT_TRUE(IsFolder(folder)) << folder;
  }
  struct stat st {};
  ASSERT_EQ(::stat(env.TemporaryDir().c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type. 0700 means that only the owner can
  // enter the temporary folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing is made for the cache or the debugger here.
  EXPECT_FALSE(fs::exists(env.CacheRootDir()));
  EXPECT_FALSE(fs::exists(env.DebuggerDataDir()));
  EXPECT_TRUE(env.StartupNotes().empty());
}

TEST_F(EnvironmentTest, ProgramElsewhereLogsNextToItself) {
  // The test does not create this folder, yet expects it as the log folder with no note of a
  // failure.
  const std::string app = scratch_ / "app";
  fake_.ExecutablePathValue = app + "/orvandel.command.exe";
  fake_.Variables["XDG_CONFIG_HOME"] = scratch_ / "config";
  fake_.Variables["XDG_DATA_HOME"] = scratch_ / "data";
  TZREnvironment env;
  EXPECT_EQ(env.ApplicationName(), "orvandel.command");  // only ".exe" is cut
  EXPECT_EQ(env.ApplicationDir(), app + "/");
  EXPECT_EQ(env.LogDir(), app + "/");
  // XDG_CONFIG_HOME replaces only the ".config" part; the two folder levels for the product and
  // the program are still appended.
  EXPECT_EQ(env.ApplicationDataDir(), scratch_ / "config/Orvandel/orvandel.command/");
  EXPECT_EQ(env.CommonApplicationDataDir(), scratch_ / "data/Orvandel/orvandel.command/");
  EXPECT_TRUE(env.StartupNotes().empty());
}

TEST_F(EnvironmentTest, UnwritableProgramFolderLogsToTheDataFolderAndSaysSo) {
  // A regular file in the middle of the path makes the folder impossible to create for any user.
  // Permission bits would not do, since they do not stop root.
  WriteWithFolders(scratch_ / "file", "not a folder");
  fake_.ExecutablePathValue = scratch_ / "file/app/orvandel.command";
  TZREnvironment env;
  EXPECT_EQ(env.LogDir(), env.CommonApplicationDataDir());
  ASSERT_EQ(env.StartupNotes().size(), 1u);
  // The division binds tighter than the plus, so the path is joined first, with the closing quote
  // as part of its last piece.
  EXPECT_NE(env.StartupNotes()[0].find("cannot write logs to \"" + scratch_ / "file/app/\""),
            std::string::npos)
      << env.StartupNotes()[0];
}

TEST_F(EnvironmentTest, FoldersThatCannotBeMadeFallBackToAPrivateFolder) {
  // A user without a home folder: no XDG folder is known.
  fake_.Variables.erase("HOME");
  fake_.ExecutablePathValue = "/usr/lib/orvandel/orvandel.command";
  TZREnvironment env;

  const std::string tmp = scratch_ / "tmp/";
  for (const std::string& folder :
       {env.TemporaryDir(), env.ApplicationDataDir(), env.CommonApplicationDataDir(), env.LogDir(),
        env.MyDocuments()}) {
    // Replacement folders share one root in TMPDIR whose name starts with the program's name and a
    // hyphen. The text after the hyphen is not fixed, so only the prefix is compared.
    EXPECT_TRUE(folder.starts_with(tmp + "orvandel.command-")) << folder;
    EXPECT_TRUE(folder.ends_with("/")) << folder;
    EXPECT_TRUE(IsFolder(folder)) << folder;
  }
  // Each purpose keeps a folder of its own below the root, so temporary files do not mix with
  // settings.
  EXPECT_NE(env.TemporaryDir(), env.ApplicationDataDir());
  EXPECT_TRUE(env.CacheRootDir().starts_with(tmp)) << env.CacheRootDir();
  // The fallback root is private to this user.
  struct stat st {};
  // Cuts the path at the first slash behind the TMPDIR prefix. For "<tmp>/orvandel.command-abc/x/"
  // this leaves "<tmp>/orvandel.command-abc", the root whose mode is checked.
  const std::string root = env.TemporaryDir().substr(0, env.TemporaryDir().find('/', tmp.size()));
  ASSERT_EQ(::stat(root.c_str(), &st), 0) << root;
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Every replaced folder is named in the notes.
  std::string notes;
  for (const std::string& note : env.StartupNotes()) notes += note + "\n";
  for (const char* purpose :
       {"Temporary", "ApplicationData", "CommonApplicationData", "Documents"}) {
    EXPECT_NE(notes.find(std::string("the ") + purpose + " folder"), std::string::npos)
        << purpose << "\n"
        << notes;
  }
}

// A link planted in place of the program's temporary folder is not
// followed: its target keeps its mode and gets nothing, a private folder
// elsewhere takes the place, and the note names the link.
TEST_F(EnvironmentTest, ALinkInPlaceOfTheTemporaryFolderIsNotFollowed) {
  fake_.ExecutablePathValue = "/opt/orvandel/orvandel.command";
  // The target gets mode 0755, which differs from the 0700 the environment gives its temporary
  // folder, so a mode change made through the link would show.
  const std::string target = scratch_ / "target";
  fs::create_directories(target);
  ::chmod(target.c_str(), 0755);
  // Only the parent is created, which leaves the last name free for the link.
  fs::create_directories(home_ + "/.cache/tmp");
  const std::string link = home_ + "/.cache/tmp/orvandel.command";
  fs::create_directory_symlink(target, link);

  TZREnvironment env;
  EXPECT_FALSE(env.TemporaryDir().starts_with(link)) << env.TemporaryDir();
  EXPECT_TRUE(IsFolder(env.TemporaryDir())) << env.TemporaryDir();
  EXPECT_TRUE(fs::is_symlink(link));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(fs::is_empty(target));
  std::string notes;
  for (const std::string& note : env.StartupNotes()) notes += note + "\n";
  EXPECT_NE(notes.find("the Temporary folder"), std::string::npos) << notes;
  EXPECT_NE(notes.find("The path \"" + link + "\" is a link"), std::string::npos) << notes;
  // The private folder goes with the process, whatever it holds by then.
  const std::string fallback = env.TemporaryDir();
  WriteWithFolders(fallback + "left.txt", "left");
  env.RemoveFallbackTemporaryDir();
  EXPECT_FALSE(fs::exists(fallback)) << fallback;
  // The path ends with a slash, so the first parent_path only strips that slash and the second one
  // steps up: "root/x/" becomes "root/x" and then "root".
  EXPECT_FALSE(fs::exists(fs::path(fallback).parent_path().parent_path()))
      << "the private folder stays";
  EXPECT_TRUE(fs::is_symlink(link));
}

// Adds one runner at a time and builds a fresh environment after each change. The three results
// show the order of the search: nothing found, then the sibling folder "Command", then the
// program's own folder, which wins although the sibling's runner still exists.
TEST_F(EnvironmentTest, CommandRunnerBesideTheProgramOrInTheCommandFolder) {
  fake_.ExecutablePathValue = scratch_ / "Client/orvandel.client";
  fs::create_directories(scratch_ / "Client");
  {
    TZREnvironment env;
    EXPECT_EQ(env.CommandPath(), "");
  }
  // An empty file without execute permission is enough, so the search goes by the file's presence.
  WriteWithFolders(scratch_ / "Command/orvandel.command", "");
  {
    TZREnvironment env;
    EXPECT_EQ(env.CommandPath(), scratch_ / "Command/orvandel.command");
  }
  WriteWithFolders(scratch_ / "Client/orvandel.command", "");
  {
    TZREnvironment env;
    EXPECT_EQ(env.CommandPath(), scratch_ / "Client/orvandel.command");
  }
}

TEST_F(EnvironmentTest, TemporaryFileNames) {
  TZREnvironment env;
  const std::string dir = env.TemporaryDir();
  const std::string plain = env.TemporaryFile("");
  EXPECT_TRUE(plain.starts_with(dir));
  EXPECT_TRUE(plain.ends_with(".~tmp"));
  // The name is 32 hexadecimal digits followed by ".~tmp", the five-character extension used when
  // none is given.
  EXPECT_EQ(plain.size(), dir.size() + 32 + 5);
  EXPECT_TRUE(env.TemporaryFile("txt").ends_with(".txt"));
  // The extension may be passed with or without its dot; a leading dot is not doubled.
  EXPECT_FALSE(env.TemporaryFile(".txt").ends_with("..txt"));
  const std::string prefixed = env.TemporaryFile("x-", "log");
  // The prefix "x-" gives 2 characters, the digits 32 and ".log" 4, all after the folder.
  ASSERT_EQ(prefixed.size(), dir.size() + 2 + 32 + 4);
  EXPECT_EQ(prefixed.substr(dir.size(), 2), "x-");
  EXPECT_EQ(prefixed.substr(dir.size() + 2, 32).find_first_not_of("0123456789abcdef"),
            std::string::npos);
  EXPECT_NE(env.TemporaryFile("log"), env.TemporaryFile("log"));
  EXPECT_FALSE(fs::exists(prefixed));  // names only
}

TEST_F(EnvironmentTest, CacheRootSetters) {
  TZREnvironment env;
  env.SetCacheRootDir("/c/Sys/");
  EXPECT_EQ(env.ClassRootDir(), "/c/Sys/Classes");
  EXPECT_EQ(env.AppsRootDir(), "/c/Sys/Apps/");
  EXPECT_EQ(env.AppsRootDirNoTrailingDelimiter(), "/c/Sys/Apps");
  // Changing the default after the root was set must leave the root and the folders derived from
  // it alone, as the checks below show.
  env.SetCacheRootDirDefault("/d/");
  EXPECT_EQ(env.CacheRootDirDefault(), "/d/");
  EXPECT_EQ(env.CacheRootDir(), "/c/Sys/");
  EXPECT_EQ(env.ClassRootDir(), "/c/Sys/Classes");
  EXPECT_EQ(env.AppsRootDir(), "/c/Sys/Apps/");

  env.SetApplicationLanguage("en-GB");
  EXPECT_EQ(env.ApplicationLanguage(), "en-GB");
}

TEST_F(EnvironmentTest, ComputerUIDIsMadeOnceAndKept) {
  std::string first;
  {
    TZREnvironment env;
    first = env.ComputerUID();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A second call on the same object returns the value already made and does not draw a new one.
    EXPECT_EQ(env.ComputerUID(), first);
  }
  // The file lies directly in the product's folder, one level above the folder of the single
  // program.
  const std::string file = home_ + "/.config/Orvandel/ComputerUID";
  EXPECT_EQ(FileText(file), first + "\n");
  {
    TZREnvironment env;
    EXPECT_EQ(env.ComputerUID(), first);  // the next run reads the same value
  }
  // Seven letters are not a value of 32 hexadecimal digits, so the next environment discards them,
  // makes a new value and stores it.
  WriteWithFolders(file, "damaged");
  {
    TZREnvironment env;
    const std::string replaced = env.ComputerUID();
    EXPECT_EQ(replaced.size(), 32u);
    EXPECT_NE(replaced, first);
    EXPECT_EQ(FileText(file), replaced + "\n");
  }
  // No temporary files are left beside it.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(home_ + "/.config/Orvandel")) {
    // The program's own data folder may lie here as well, so only regular files are counted. The
    // one expected is ComputerUID itself.
    if (entry.is_regular_file()) ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(EnvironmentTest, CodeEditorIsSearchedOnceOnTheSearchPath) {
  // These fixed locations lie outside the scratch folder, so the fake search path cannot hide an
  // editor installed there.
  if (fs::exists("/usr/share/code/code") || fs::exists("/usr/share/codium/codium")) {
    GTEST_SKIP() << "a code editor is installed on this machine";
  }
  {
    TZREnvironment env;
    EXPECT_EQ(env.VSCodePath(), "");
    // The editor appears only after the first search, so the empty answer below must come from the
    // remembered result. A new environment then finds it.
    MakeExecutable(scratch_ / "bin/codium");
    EXPECT_EQ(env.VSCodePath(), "");  // the search ran once and is not repeated
  }
  {
    TZREnvironment env;
    EXPECT_EQ(env.VSCodePath(), scratch_ / "bin/codium");
  }
  MakeExecutable(scratch_ / "bin/code");
  {
    TZREnvironment env;
    // Both editors are on the search path now, and codium was found before, so this shows a
    // preference and not the only match.
    EXPECT_EQ(env.GetVSCodePath(), scratch_ / "bin/code");  // Visual Studio Code comes first
  }
}

}  // namespace
}  // namespace orv
