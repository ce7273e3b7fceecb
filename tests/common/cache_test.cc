// The cache manager and its cleaner over a scratch tree: ages set with
// utimensat against a fixed clock, read-only files, exclusions, links that
// point outside and the removal queue.
#include "common/cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/registry.h"
#include "rtl/exception.h"
#include "rtl/scratch_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScratchDir;

// Gives each test its own tree: a temporary folder, a cache root and a folder outside both that
// links can point to. The time is taken once per test and used both as the cache's clock and as
// the base for file ages, so an age does not grow while a test runs.
class CacheTest : public testing::Test {
 protected:
  CacheTest() {
    for (const char* dir : {"temp", "cache", "outside"}) fs::create_directories(scratch_ / dir);
    temp_ = scratch_ / "temp";
    cacheRoot_ = scratch_ / "cache";
    outside_ = scratch_ / "outside";
  }
  ~CacheTest() override {
    // Give back write bits, so that the scratch folder can go.
    std::error_code ignored;
    // This runs before the scratch folder's own destructor, which could not empty folders without
    // write permission. Errors go into the code and are not thrown, and links are passed over
    // because chmod would change their targets.
    for (auto it = fs::recursive_directory_iterator(scratch_.path(), ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
    }
  }

  TCacheOptions Options() const {
    TCacheOptions options;
    options.TemporaryDir = temp_ + "/";
    options.CacheRootDir = cacheRoot_ + "/";
    options.RegistryFileName = scratch_ / "registry.db";
    options.CleanInterval = 1h;  // the thread's first clean-up only, unless a test says else
    // The lambda holds a copy of the time, so the clock stands still and does not depend on the
    // fixture object.
    options.Clock = [now = now_] { return now; };
    return options;
  }

  static void Write(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary that closes at the end of the statement, so no late write can
    // change the time that Age sets afterwards.
    std::ofstream(path) << "data";
  }
  static void WriteReadOnly(const std::string& path) {
    Write(path);
    ::chmod(path.c_str(), 0444);
  }
  // Sets the entry's own last-write time (a link's, not its target's).
  void Age(const std::string& path, std::chrono::minutes age) const {
    // The time is split into whole seconds and the nanoseconds left over: 1500000000 ns become 1 s
    // and 500000000 ns.
    const auto when =
        std::chrono::duration_cast<std::chrono::nanoseconds>((now_ - age).time_since_epoch());
    const timespec time{static_cast<time_t>(when.count() / 1000000000),
                        static_cast<long>(when.count() % 1000000000)};
    const timespec times[2] = {time, time};
    // A failed assertion leaves only this function, and the test that called it goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  static bool Exists(const std::string& path) {
    // Looks at the entry itself, so a link counts as existing even when its target is gone.
    return fs::symlink_status(path).type() != fs::file_type::not_found;
  }

  // Waits until the cleaner thread has finished that many clean-ups.
  static void WaitForCleanUps(const TWatchedCleaner& cleaner, std::uint64_t count) {
    // The limit uses the steady clock, which does not jump when the system time is set. After 60
    // seconds the assertion ends the wait but not the calling test.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (cleaner.CleanUpCount() < count) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the cleaner did not run";
      std::this_thread::sleep_for(2ms);
    }
  }

  ScratchDir scratch_;
  std::string temp_;
  std::string cacheRoot_;
  std::string outside_;
  const TFileTime now_ = std::chrono::system_clock::now();
};

// The ages of 31 and 29 minutes lie on either side of the default lifetime.
TEST_F(CacheTest, CleanerDeletesOldScratchEntriesOnly) {
  Write(temp_ + "/old.txt");
  Write(temp_ + "/young.txt");
  WriteReadOnly(temp_ + "/old-readonly.txt");
  Write(temp_ + "/oldfolder/a.txt");
  WriteReadOnly(temp_ + "/oldfolder/sub/ro.txt");
  Write(temp_ + "/mixed/old.txt");
  Write(temp_ + "/mixed/young.txt");
  Write(temp_ + "/youngfolder/old.txt");
  Write(outside_ + "/victim.txt");
  ASSERT_EQ(::symlink(outside_.c_str(), (temp_ + "/link").c_str()), 0);

  // The ages are set only after the whole tree is written, because adding an entry to a folder
  // renews the folder's own time.
  for (const char* old : {"/old.txt", "/old-readonly.txt", "/oldfolder/a.txt",
                          "/oldfolder/sub/ro.txt", "/oldfolder/sub", "/oldfolder", "/mixed/old.txt",
                          "/mixed", "/youngfolder/old.txt", "/link"}) {
    Age(temp_ + old, 31min);
  }
  Age(temp_ + "/young.txt", 29min);
  Age(temp_ + "/mixed/young.txt", 29min);
  // The folder is young while its file is old. That the file stays shows that a folder's own age
  // decides before its contents are looked at.
  Age(temp_ + "/youngfolder", 29min);
  Age(outside_ + "/victim.txt", 31min);
  Age(outside_, 31min);

  TCache cache(Options());
  // Enabling the cache starts the thread, whose first clean-up comes without waiting for the
  // interval of an hour. The checks must wait until it is finished.
  cache.SetEnabled(true);
  WaitForCleanUps(*cache.WatchedCleaner(), 1);

  EXPECT_FALSE(Exists(temp_ + "/old.txt"));
  EXPECT_TRUE(Exists(temp_ + "/young.txt"));
  EXPECT_TRUE(Exists(temp_ + "/old-readonly.txt"));  // whatever its age
  EXPECT_FALSE(Exists(temp_ + "/oldfolder"));        // read-only files inside go with it
  EXPECT_FALSE(Exists(temp_ + "/mixed/old.txt"));
  EXPECT_TRUE(Exists(temp_ + "/mixed/young.txt"));
  EXPECT_TRUE(Exists(temp_ + "/youngfolder/old.txt"));  // the folder itself is young
  EXPECT_FALSE(Exists(temp_ + "/link"));                // the link goes ...
  EXPECT_TRUE(Exists(outside_ + "/victim.txt"));        // ... never what it points to
  EXPECT_TRUE(Exists(temp_));
}

TEST_F(CacheTest, CleanerRunsAgainAfterItsInterval) {
  TCacheOptions options = Options();
  options.CleanInterval = 5ms;
  // This clock runs, while Age still counts from the time taken at the start, so the file is at
  // least 31 minutes old by this clock.
  options.Clock = [] { return std::chrono::system_clock::now(); };
  TCache cache(options);
  cache.SetEnabled(true);
  TWatchedCleaner& cleaner = *cache.WatchedCleaner();
  WaitForCleanUps(cleaner, 1);
  Write(temp_ + "/later.txt");
  // The thread may clean up between the write and this line, but the file is then still too young
  // to go.
  Age(temp_ + "/later.txt", 31min);
  const std::uint64_t seen = cleaner.CleanUpCount();
  // Waits for two more, because a clean-up already running when the count was read may have passed
  // the folder before the file was old. The second one surely starts after that.
  WaitForCleanUps(cleaner, seen + 2);
  EXPECT_FALSE(Exists(temp_ + "/later.txt"));
  cache.SetEnabled(false);  // stops and joins the thread
  EXPECT_EQ(cache.WatchedCleaner(), nullptr);
}

TEST_F(CacheTest, InjectedLifetimeAndClockDecideTheAge) {
  TCacheOptions options = Options();
  options.Lifetime = 60;
  TCache cache(options);
  Write(temp_ + "/45.txt");
  // 45 minutes lie between the two lifetimes used here: the file stays under a limit of 60 and
  // goes once the limit is 40.
  Age(temp_ + "/45.txt", 45min);
  cache.SetEnabled(true);
  TWatchedCleaner& cleaner = *cache.WatchedCleaner();
  WaitForCleanUps(cleaner, 1);
  EXPECT_TRUE(Exists(temp_ + "/45.txt"));
  cleaner.SetLifetime(40);
  // Runs a clean-up at once from the test itself, since the thread would wait an hour for its next
  // one.
  cleaner.CleanUp(false);
  EXPECT_FALSE(Exists(temp_ + "/45.txt"));
}

TEST_F(CacheTest, WatchesWithoutAgeLimitGoAtTheNextCleanUp) {
  TCache cache(Options());
  cache.SetEnabled(true);
  TWatchedCleaner& cleaner = *cache.WatchedCleaner();
  // With the first clean-up over and an hour until the next, the thread does not touch the files
  // made below, and only the direct call does.
  WaitForCleanUps(cleaner, 1);

  const std::string content = scratch_ / "content";
  Write(content + "/fresh.txt");
  WriteReadOnly(content + "/fresh-readonly.txt");
  Write(content + "/sub/fresh.txt");
  const std::string folder = scratch_ / "folder";
  WriteReadOnly(folder + "/a.txt");
  WriteReadOnly(folder + "/sub/b.txt");
  const std::string young = scratch_ / "young";
  WriteReadOnly(young + "/a.txt");

  // With true as the third argument the folder stays and only what is in it is cleared; with false
  // the folder goes too. The last argument is the age in minutes: 0 takes entries of any age.
  cache.AddWatch(content, false, true, 0);
  cache.AddWatch(folder, false, false, 0);
  cache.AddWatch(young, false, false, -1);  // the default lifetime: too young yet
  // The fourth watch is the one for the temporary folder, which comes first. So index 1 is the
  // first watch added here, with a delimiter put at the end of its path.
  ASSERT_EQ(cleaner.Watches().size(), 4u);
  EXPECT_EQ(cleaner.Watches()[1].Path, content + "/");
  EXPECT_EQ(cleaner.Watches()[3].Minutes(), TCacheWatch::kDefaultLifetime);

  cleaner.CleanUp(false);
  EXPECT_TRUE(Exists(content));
  EXPECT_FALSE(Exists(content + "/fresh.txt"));
  // A read-only file directly in a watched folder stays, while the read-only files in the folder
  // watched as a whole go with it.
  EXPECT_TRUE(Exists(content + "/fresh-readonly.txt"));
  EXPECT_FALSE(Exists(content + "/sub"));
  EXPECT_FALSE(Exists(folder));
  EXPECT_TRUE(Exists(young + "/a.txt"));
  // The removed folder's watch is dropped; the others stay.
  ASSERT_EQ(cleaner.Watches().size(), 3u);

  // A watch goes by its text with the trailing delimiter, without regard to case.
  cache.RemoveWatch(young, false);
  // The path without its delimiter matches no watch, so the count is still 3.
  EXPECT_EQ(cleaner.Watches().size(), 3u);
  cache.RemoveWatch(young + "/", false);
  EXPECT_EQ(cleaner.Watches().size(), 2u);
}

TEST_F(CacheTest, RemovalQueueRemovesFilesFoldersAndLinksButNoTargets) {
  TCache cache(Options());
  cache.SetEnabled(true);
  TWatchedCleaner& cleaner = *cache.WatchedCleaner();
  WaitForCleanUps(cleaner, 1);

  const std::string file = scratch_ / "queued.txt";
  Write(file);
  const std::string folder = scratch_ / "queued folder";
  WriteReadOnly(folder + "/ro.txt");
  Write(folder + "/sub/file.txt");
  ::chmod((folder + "/sub").c_str(), 0555);
  // The target is read-only too, so its survival has to come from the link not being followed.
  WriteReadOnly(outside_ + "/target.txt");
  const std::string link = scratch_ / "queued-link";
  ASSERT_EQ(::symlink(outside_.c_str(), link.c_str()), 0);
  const std::string folderLink = scratch_ / "folder-link/";  // with a delimiter: still the link
  ASSERT_EQ(::symlink(outside_.c_str(), (scratch_ / "folder-link").c_str()), 0);
  const std::string missing = scratch_ / "never-existed";
  const std::string kept = scratch_ / "kept.txt";
  Write(kept);
  const std::string belowAFile = kept + "/child";  // can never exist
  const std::string relative = "kept.txt";         // never taken against the current folder
  // From this folder the relative name would lead to the kept file, so that file also shows that
  // relative names are not resolved. The current folder belongs to the whole process.
  ASSERT_EQ(::chdir(scratch_.path().c_str()), 0);

  for (const std::string& path :
       {file, folder, link, folderLink, missing, kept, belowAFile, relative}) {
    // With true as the second argument the path goes into the removal queue in the registry and
    // not into the list of watches.
    cache.AddWatch(path, true, false, 0);
  }
  cache.RemoveWatch(kept, true);
  TRegistry& registry = cache.Registry();
  // Eight paths were queued and one was taken back, which leaves 7. The missing path, the one
  // below a file and the relative one are accepted like the others.
  EXPECT_EQ(registry.ValueNames(TCache::kRemovalQueueKey).size(), 7u);
  EXPECT_FALSE(registry.ReadString(TCache::kRemovalQueueKey, file)->empty());  // when it was queued

  cleaner.CleanUp(false);
  EXPECT_FALSE(Exists(file));
  EXPECT_FALSE(Exists(folder));
  EXPECT_FALSE(Exists(link));
  EXPECT_FALSE(Exists(scratch_ / "folder-link"));
  EXPECT_TRUE(Exists(outside_ + "/target.txt"));
  EXPECT_TRUE(Exists(kept));
  // Entries that had nothing to remove leave the queue as well, so they are not tried again at
  // each clean-up.
  EXPECT_TRUE(registry.ValueNames(TCache::kRemovalQueueKey).empty());
  // Leaves the scratch folder before it is deleted, so that later tests do not run in a folder
  // that is gone.
  ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(CacheTest, RemovalQueueSurvivesTheCleanerAndIsProcessedByTheNextOne) {
  const std::string file = scratch_ / "later.txt";
  {
    TCache cache(Options());
    cache.SetEnabled(true);
    WaitForCleanUps(*cache.WatchedCleaner(), 1);
    // The thread's only clean-up is over by now, so the entry is still queued when this cache is
    // destroyed at the end of the block.
    cache.AddWatch(file, true, false, 0);  // not there yet: written after the pass
  }
  Write(file);
  // Uses the same registry file as the first cache, which is how the entry gets across. It can be
  // read before the new cache is enabled.
  TCache next(Options());
  EXPECT_EQ(next.Registry().ValueNames(TCache::kRemovalQueueKey).size(), 1u);
  next.SetEnabled(true);
  WaitForCleanUps(*next.WatchedCleaner(), 1);
  EXPECT_FALSE(Exists(file));
  EXPECT_TRUE(next.Registry().ValueNames(TCache::kRemovalQueueKey).empty());
}

TEST_F(CacheTest, UnforcedDeleteDataRemovesOnlyReadOnlyFiles) {
  TCache cache(Options());
  cache.SetEnabled(true);

  const std::string cached = cacheRoot_ + "/rec1";
  WriteReadOnly(cached + "/a.bin");
  WriteReadOnly(cached + "/sub/b.bin");
  ::chmod((cached + "/sub").c_str(), 0555);  // a read-only folder is no obstacle
  // Every file here is read-only, so the whole tree may go without force, the folder itself
  // included.
  cache.DeleteData(cached, false);
  EXPECT_FALSE(Exists(cached));

  const std::string changed = cacheRoot_ + "/rec2";
  WriteReadOnly(changed + "/a.bin");
  Write(changed + "/sub/edited.txt");
  // The result tells whether the folder could be cleared away completely. One writable file is
  // enough for false, and it stays.
  EXPECT_FALSE(cache.ClearCacheDirectories(changed, false));
  EXPECT_TRUE(Exists(changed + "/sub/edited.txt"));

  // A link is no read-only file: unforced it stays, and its target always does.
  const std::string linked = cacheRoot_ + "/rec3";
  fs::create_directories(linked);
  WriteReadOnly(outside_ + "/target.bin");
  ASSERT_EQ(::symlink(outside_.c_str(), (linked + "/link").c_str()), 0);
  EXPECT_FALSE(cache.ClearCacheDirectories(linked, false));
  EXPECT_TRUE(Exists(linked + "/link"));
  // With force the link is removed as an entry and its folder goes, but the read-only file behind
  // the link is untouched.
  EXPECT_TRUE(cache.ClearCacheDirectories(linked, true));
  EXPECT_FALSE(Exists(linked));
  EXPECT_TRUE(Exists(outside_ + "/target.bin"));

  // A folder that is itself a link is not entered.
  ASSERT_EQ(::symlink(outside_.c_str(), (cacheRoot_ + "/rec4").c_str()), 0);
  // The trailing delimiter would make the system resolve the link, so this form must be recognised
  // too. Even with force the answer is false.
  EXPECT_FALSE(cache.ClearCacheDirectories(cacheRoot_ + "/rec4/", true));
  EXPECT_TRUE(Exists(outside_ + "/target.bin"));

  // An empty path is a caller's mistake and raises an assertion; it is not taken as some default
  // folder.
  EXPECT_THROW(cache.ClearCacheDirectories("", false), EAssertionFailed);
}

TEST_F(CacheTest, ForcedDeleteDataSparesExcludedFolders) {
  TCache cache(Options());
  cache.SetEnabled(true);
  const std::string cached = cacheRoot_ + "/rec";
  Write(cached + "/a.txt");
  Write(cached + "/keep/b.txt");
  cache.Exclude(cached + "/KEEP");  // without the delimiter, another case
  cache.Exclude(cached + "/keep");  // equal without regard to case: not added again
  // Both spellings make one entry. The one kept is the upper-case form, and it still has to
  // protect the folder named in lower case.
  EXPECT_EQ(cache.Excludes().size(), 1u);
  cache.DeleteData(cached, true);
  EXPECT_TRUE(Exists(cached + "/keep/b.txt"));

  Write(cacheRoot_ + "/plain/a.txt");
  // The same forced call without an exclusion removes a writable file and its folder, so in the
  // first half it was the exclusion that kept the file.
  cache.DeleteData(cacheRoot_ + "/plain", true);
  EXPECT_FALSE(Exists(cacheRoot_ + "/plain"));
}

TEST_F(CacheTest, ClearKeepsExclusionsAndWritableFiles) {
  TCache cache(Options());
  cache.SetEnabled(true);
  // The files below are written after the thread's first clean-up, so whatever disappears was
  // removed by Clear.
  WaitForCleanUps(*cache.WatchedCleaner(), 1);
  WriteReadOnly(cacheRoot_ + "/Apps/app/module.js");
  WriteReadOnly(cacheRoot_ + "/Classes/c/class.mjs");
  WriteReadOnly(cacheRoot_ + "/docs/rec/file.pdf");
  Write(cacheRoot_ + "/edited/notes.txt");
  Write(temp_ + "/fresh.txt");
  WriteReadOnly(temp_ + "/fresh-readonly.txt");
  cache.Exclude(cacheRoot_ + "/Apps/");  // with the delimiter
  cache.Exclude(cacheRoot_ + "/Classes");

  // Two rules meet here: in the cache root only read-only files outside the exclusions go, while
  // in the temporary folder files go whatever their age, but read-only ones stay.
  cache.Clear();
  EXPECT_TRUE(Exists(cacheRoot_ + "/Apps/app/module.js"));
  EXPECT_TRUE(Exists(cacheRoot_ + "/Classes/c/class.mjs"));
  EXPECT_FALSE(Exists(cacheRoot_ + "/docs"));
  EXPECT_TRUE(Exists(cacheRoot_ + "/edited/notes.txt"));
  // The forced clean-up empties the temporary folder, read-only files apart.
  EXPECT_FALSE(Exists(temp_ + "/fresh.txt"));
  EXPECT_TRUE(Exists(temp_ + "/fresh-readonly.txt"));
}

TEST_F(CacheTest, DisabledCacheDoesNothing) {
  TCache cache(Options());
  // A new cache is disabled until it is told otherwise. The calls below then return without an
  // error and without an effect, even the forced one, and nothing is queued for a later run.
  ASSERT_FALSE(cache.Enabled());
  WriteReadOnly(cacheRoot_ + "/rec/a.bin");
  Write(temp_ + "/fresh.txt");
  cache.DeleteData(cacheRoot_ + "/rec", true);
  cache.Clear();
  cache.AddWatch(scratch_ / "queued.txt", true, false, 0);
  EXPECT_TRUE(Exists(cacheRoot_ + "/rec/a.bin"));
  EXPECT_TRUE(Exists(temp_ + "/fresh.txt"));
  EXPECT_TRUE(cache.Registry().ValueNames(TCache::kRemovalQueueKey).empty());
  EXPECT_EQ(cache.WatchedCleaner(), nullptr);
}

TEST_F(CacheTest, ReEnablingStartsWithTheTemporaryWatchOnly) {
  TCache cache(Options());
  cache.SetEnabled(true);
  // This watch is held by the running cleaner and not in the registry, so it does not outlast the
  // cleaner.
  cache.AddWatch(scratch_ / "extra", false, true, 5);
  EXPECT_EQ(cache.WatchedCleaner()->Watches().size(), 2u);
  // Enabling an enabled cache must not start a new cleaner, or the added watch would be lost.
  cache.SetEnabled(true);  // no change
  EXPECT_EQ(cache.WatchedCleaner()->Watches().size(), 2u);
  cache.SetEnabled(false);
  cache.SetEnabled(true);
  const std::vector<TCacheWatch> watches = cache.WatchedCleaner()->Watches();
  // Switching off and on gives a new cleaner that knows only the temporary folder, so callers have
  // to add their own watches again.
  ASSERT_EQ(watches.size(), 1u);
  EXPECT_EQ(watches[0].Path, temp_ + "/");
  EXPECT_TRUE(watches[0].Content());
  EXPECT_EQ(watches[0].Minutes(), TCacheWatch::kDefaultLifetime);
}

}  // namespace
}  // namespace orv
