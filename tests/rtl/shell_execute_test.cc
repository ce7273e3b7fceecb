// Programs, documents and printing through ShellOpen and ShellPrint. Fake
// programs (and a fake opener and spooler on PATH) write what they were
// given to a file of their name in a record folder, one "[argument]" a line,
// "leaked" when they inherited the descriptor the test leaves open, then the
// targets of their standard input and standard output.
#include "rtl/shell_execute.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "rtl/scratch_dir.h"
#include "rtl/system_error.h"

namespace orv {
namespace {

// The same number is spelled out in kRecorder as /proc/$$/fd/57; change both together, or no leak
// would ever be seen.
constexpr int kLeakProbe = 57;

// The target of standard output is read before the braced group, because inside it descriptor 1 is
// already the temporary file. `$$` stays the script's own process even within `$(...)`. The record
// is written under another name and then moved, so a reader that waits for the final name finds it
// complete.
constexpr const char* kRecorder =
    "#!/bin/sh\n"
    "out=\"$ORV_TEST_RECORD/$(basename \"$0\")\"\n"
    "output=$(readlink /proc/$$/fd/1)\n"
    "{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
    "  [ -e /proc/$$/fd/57 ] && echo leaked\n"
    "  readlink /proc/$$/fd/0\n"
    "  echo \"$output\"\n"
    "} > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

// Sets an environment variable for one scope. An unset variable is kept apart from an empty one,
// so the destructor either restores the old value or removes the variable. Scopes for the same
// name must nest.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // Copied before the setenv below, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

class ShellExecuteTest : public testing::Test {
 protected:
  ShellExecuteTest() {
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(records_);
    std::filesystem::create_directories(empty_);
    // One script serves under three names: it takes the name of its record from `$0`, which is how
    // a test tells which program was started.
    for (const char* name : {"record", "xdg-open", "lp"}) {
      std::ofstream(bin_ + "/" + name) << kRecorder;
      ::chmod((bin_ + "/" + name).c_str(), 0755);
    }
    std::ofstream(document_) << "text";
    // A descriptor a started program must not inherit.
    const int fd = ::open("/dev/null", O_RDONLY);
    ::dup2(fd, kLeakProbe);
    ::close(fd);
  }
  ~ShellExecuteTest() override { ::close(kLeakProbe); }

  // What the fake program `name` recorded, once it has; "<nothing>" when it
  // has not within the deadline.
  std::string Recorded(const std::string& name) {
    const std::string file = records_ + "/" + name;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polling is needed because the program runs as a process of its own and may write its record
    // after the call that started it has returned.
    while (!std::filesystem::exists(file)) {
      if (std::chrono::steady_clock::now() > deadline) return "<nothing>";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    // Removed so that a second call in the same test waits for a new record instead of reading the
    // old one.
    std::filesystem::remove(file);
    return text.str();
  }

  // The order of the members matters: the paths are built from dir_, and the two variables from
  // the paths. Destruction runs backwards, so the environment is restored before the folder goes.
  test::ScratchDir dir_;
  std::string bin_ = dir_ / "bin";
  std::string records_ = dir_ / "records";
  std::string empty_ = dir_ / "empty";
  std::string document_ = dir_ / "report.txt";
  ScopedVariable record_{"ORV_TEST_RECORD", records_};
  // The fake programs come first and hide installed ones of the same name; the system folders stay
  // because the script itself needs basename, readlink and mv.
  ScopedVariable path_{"PATH", bin_ + ":/usr/bin:/bin"};
};

TEST_F(ShellExecuteTest, AProgramGetsEveryArgumentAsItIs) {
  EXPECT_EQ(ShellOpen(bin_ + "/record", {"a b", "$HOME", "'q'", "", "*", "-x"}), kShellSuccess);
  EXPECT_EQ(Recorded("record"), "[a b]\n[$HOME]\n['q']\n[]\n[*]\n[-x]\n/dev/null\n/dev/null\n")
      << "no shell reads the arguments; standard input and output are /dev/null, and no "
         "descriptor but 0 to 2 is inherited";
}

TEST_F(ShellExecuteTest, ABareNameIsFoundOnPath) {
  EXPECT_EQ(ShellOpen("record", {"x"}), kShellSuccess);
  EXPECT_EQ(Recorded("record"), "[x]\n/dev/null\n/dev/null\n");
}

TEST_F(ShellExecuteTest, WhatCannotBeStartedGivesTheShellsCode) {
  struct Case {
    std::string file;
    std::int32_t code;
    int error;
  };
  // The last row uses a plain file as if it were a folder, which is ENOTDIR and has a shell code
  // of its own; the others, the empty name included, are ENOENT.
  const Case cases[] = {
      {"/nonexistent-orv/x", kShellFileNotFound, ENOENT},
      {"no-such-program-orv", kShellFileNotFound, ENOENT},
      {"", kShellFileNotFound, ENOENT},
      {document_ + "/x", kShellPathNotFound, ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Cleared so that a case cannot pass on the error the case before it left behind.
    SetLastSystemError(0);
    EXPECT_EQ(ShellOpen(c.file, {"a"}), c.code);
    EXPECT_EQ(LastSystemError(), c.error);
  }
}

TEST_F(ShellExecuteTest, DocumentsFoldersAndUrlsGoToTheOpener) {
  // Arguments are dropped for a document: the opener's record holds the path alone.
  EXPECT_EQ(ShellOpen(document_, {"not", "passed"}), kShellSuccess);
  EXPECT_EQ(Recorded("xdg-open"), "[" + document_ + "]\n/dev/null\n/dev/null\n");
  EXPECT_EQ(ShellOpen(dir_.path(), {}), kShellSuccess);
  EXPECT_EQ(Recorded("xdg-open"), "[" + dir_.path() + "]\n/dev/null\n/dev/null\n");
  EXPECT_EQ(ShellOpen("https://example.org/a?b=c d", {}), kShellSuccess);
  EXPECT_EQ(Recorded("xdg-open"), "[https://example.org/a?b=c d]\n/dev/null\n/dev/null\n");

  // With an empty folder as the whole PATH no opener can be found. This object is destroyed at the
  // end of the test, before path_, so the two restore in the right order.
  ScopedVariable noHelpers("PATH", empty_);
  EXPECT_EQ(ShellOpen(document_, {}), kShellNoAssociation);
}

TEST_F(ShellExecuteTest, PrintingHandsTheOptionsAndTheFullPathToTheSpooler) {
  EXPECT_EQ(ShellPrint(document_, {"-d", "office"}), kShellSuccess);
  EXPECT_EQ(Recorded("lp"), "[-d]\n[office]\n[" + document_ + "]\n/dev/null\n/dev/null\n");

  // The working directory belongs to the whole process, so it is put back before the result is
  // checked. The spooler must still be given the full path.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const std::int32_t relative = ShellPrint("report.txt", {});
  std::filesystem::current_path(before);
  EXPECT_EQ(relative, kShellSuccess);
  EXPECT_EQ(Recorded("lp"), "[" + document_ + "]\n/dev/null\n/dev/null\n");

  EXPECT_EQ(ShellPrint(dir_ / "missing.txt", {}), kShellFileNotFound);
  EXPECT_EQ(ShellPrint(dir_.path(), {}), kShellNoAssociation) << "a folder has nothing to print";
  ScopedVariable noHelpers("PATH", empty_);
  EXPECT_EQ(ShellPrint(document_, {}), kShellNoAssociation);
}

}  // namespace
}  // namespace orv
