// The copy of the installed script modules, over scratch folders.
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "client/session/client_facade/client_facade_support.h"
#include "client/session/installed_modules.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Checks a background copy of module folders into a cache, and the choice of the installed folder
// to copy from. StartModuleCopy returns a thread for the caller to join; on that thread one
// callback gets the name of a copied folder and another tells that the copy is done. The fixture
// builds a small source tree in a scratch folder, runs copies to their end, then compares the
// recorded callbacks with the files on disk. The last test goes through the client, which keeps
// the thread to itself.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string ReadFile(const fs::path& path) {
  // A missing file gives an empty string and no error, so a comparison with the expected text
  // fails plainly.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the copy thread reports, and what exists when it reports done.
struct CopyReport {
  // Taken when the report is constructed, so the report must be made on the test's own thread and
  // not in a callback.
  std::thread::id caller = std::this_thread::get_id();
  std::vector<std::string> progress;
  std::vector<std::thread::id> threads;
  int done = 0;
  // Filled inside the done callback, first for alpha and then for beta, to show that both folders
  // exist before done is told.
  std::vector<bool> allThereAtDone;
};

class ModulesCopy : public testing::Test {
 protected:
  ModulesCopy() {
    WriteFile(source_ / "alpha/index.mjs", "export const a = 1;");
    WriteFile(source_ / "alpha/lib/deep.mjs", "export const deep = true;");
    WriteFile(source_ / "beta/package.json", "{}");
    WriteFile(source_ / "loose.txt", "not a module folder");
  }

  // Runs a copy to its end.
  CopyReport Copy(const fs::path& source) {
    CopyReport report;
    // The callbacks write to the local report without a lock. That works because the join below
    // comes before it is read or returned.
    std::thread copy = StartModuleCopy(
        source, target_,
        [&](const std::string& name) {
          report.progress.push_back(name);
          report.threads.push_back(std::this_thread::get_id());
        },
        [&] {
          ++report.done;
          report.threads.push_back(std::this_thread::get_id());
          for (const char* name : {"alpha", "beta"})
            report.allThereAtDone.push_back(fs::exists(target_ / name));
        });
    copy.join();
    return report;
  }

  ScratchDir scratch_;
  // Both paths are built from scratch_, which must stay declared above them. The target is not
  // created here, so the copy has to make it.
  fs::path source_ = fs::path(scratch_.path()) / "program/node_modules";
  fs::path target_ = fs::path(scratch_.path()) / "cache/Apps/node_modules";
};

TEST_F(ModulesCopy, CopiesEachMissingFolderOnItsOwnThread) {
  const CopyReport report = Copy(source_);
  // Unordered, because a directory listing promises no order.
  EXPECT_THAT(report.progress, UnorderedElementsAre("alpha", "beta"));
  EXPECT_EQ(report.done, 1);
  EXPECT_THAT(report.allThereAtDone, ElementsAre(true, true));
  for (std::thread::id id : report.threads) EXPECT_NE(id, report.caller);
  EXPECT_EQ(ReadFile(target_ / "alpha/lib/deep.mjs"), "export const deep = true;");
  EXPECT_TRUE(fs::exists(target_ / "beta/package.json"));
  EXPECT_FALSE(fs::exists(target_ / "loose.txt")) << "only folders are modules";
  // A copy under way goes by a ".partial" name, so no such name may remain after a finished one.
  for (const fs::directory_entry& entry : fs::directory_iterator(target_))
    EXPECT_THAT(entry.path().filename().string(), testing::Not(testing::HasSubstr(".partial")));
}

TEST_F(ModulesCopy, SkipsFoldersTheCacheHasAndStillEndsWithDone) {
  // This alpha lacks lib/deep.mjs, yet it is left alone: a folder's presence decides, and its
  // contents are neither compared nor completed.
  WriteFile(target_ / "alpha/index.mjs", "kept");
  CopyReport report = Copy(source_);
  EXPECT_THAT(report.progress, ElementsAre("beta"));
  EXPECT_EQ(ReadFile(target_ / "alpha/index.mjs"), "kept");
  report = Copy(source_);
  EXPECT_THAT(report.progress, IsEmpty()) << "everything is there";
  EXPECT_EQ(report.done, 1);
}

TEST_F(ModulesCopy, ALeftoverOfAnInterruptedCopyIsReplaced) {
  fs::path partial = target_ / "alpha";
  // += extends the last part of the path without a separator, as in "alpha.partial-1234". The
  // process ID is this test's own, which the copy shares, so it meets exactly this name.
  partial += ".partial-" + std::to_string(::getpid());
  WriteFile(partial / "half.mjs", "half");
  Copy(source_);
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(target_ / "alpha/half.mjs"));
  EXPECT_TRUE(fs::exists(target_ / "alpha/lib/deep.mjs"));
}

TEST_F(ModulesCopy, ACopyThatFailsNeverReportsDone) {
  // A file where the target folder should be: the copy cannot make it.
  WriteFile(fs::path(scratch_.path()) / "cache/Apps/node_modules", "in the way");
  // The failure has to end inside the copy thread, since an exception leaving a std::thread would
  // terminate the whole test program.
  const CopyReport report = Copy(source_);
  EXPECT_EQ(report.done, 0);
}

TEST(InstalledModules, BesideTheProgramElseTheSetupFolder) {
  ScratchDir scratch;
  const fs::path program = fs::path(scratch.path()) / "a/b/c/bin";
  fs::create_directories(program);
  EXPECT_TRUE(InstalledModulesFolder(program).empty());
  // Three levels up from the program folder: from a/b/c/bin to a, then Setup/node_modules.
  fs::create_directories(fs::path(scratch.path()) / "a/Setup/node_modules");
  EXPECT_EQ(InstalledModulesFolder(program), fs::path(scratch.path()) / "a/Setup/node_modules");
  // The Setup folder still exists at this point, so the result shows that the folder beside the
  // program wins.
  fs::create_directories(program / "node_modules");
  EXPECT_EQ(InstalledModulesFolder(program), program / "node_modules");
}

TEST(InstalledModules, WithoutAnyTheCopyOnlyReportsDone) {
  ScratchDir scratch;
  int done = 0;
  int progress = 0;
  // An empty source path stands for "no modules installed", the value InstalledModulesFolder gives
  // when it finds none; the target folder is not even created.
  StartModuleCopy(
      {}, fs::path(scratch.path()) / "target", [&](const std::string&) { ++progress; },
      [&] { ++done; })
      .join();
  EXPECT_EQ(progress, 0);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(fs::exists(fs::path(scratch.path()) / "target"));
}

class ClientModules : public ClientFacadeTest {};

TEST_F(ClientModules, TheClientCopiesFromTheProgramFolderOnAThreadItJoins) {
  std::unique_ptr<TZRClient> client = NewClient();
  std::promise<std::thread::id> done;
  // The test program's folder has no installed modules: only done comes.
  client->JSInitSystemModules([](const std::string& name) { ADD_FAILURE() << name; },
                              [&] { done.set_value(std::this_thread::get_id()); });
  std::future<std::thread::id> doneOn = done.get_future();
  ASSERT_EQ(doneOn.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(doneOn.get(), std::this_thread::get_id());
  // Destroyed here by hand, while the promise is still alive: locals go in reverse order, so the
  // promise used by the callback would otherwise go before the client joins its thread.
  client.reset();
}

}  // namespace
}  // namespace orv::test
