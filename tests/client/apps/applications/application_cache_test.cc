// The session's application cache: entries by exact name, pinned instances,
// the oldest-first list, Clear and the folder lookup.
#include "client/apps/application_cache.h"
#include "client/apps/applications/apps_support.h"

namespace orv::test {
namespace {

// Checks a cache that maps an application name to an entry, which can hold an application record
// and a list of live instances. Adding an instance raises its strong script counter, and removing
// or clearing lowers it, so the tests follow ownership through that counter. Lookup by module path
// goes the other way, from a file's folder back to the entry whose application owns it. The
// fixture's own cache starts empty for each test, while the last test goes through the cache that
// the session holds.
class ApplicationCacheTest : public ApplicationsTest {
 protected:
  RefPtr<TApplication> Instance(const std::string& cls) {
    return New<TApplication>(&session_, appClass_.get(), cls);
  }
  TApplicationCache cache_;
};

TEST_F(ApplicationCacheTest, EntriesByExactName) {
  // The name is refused before an entry is made, hence the count of zero afterwards.
  EXPECT_THROW(cache_.Get(""), EAssertionFailed);
  EXPECT_EQ(cache_.Count(), 0u) << "an empty name adds nothing";
  TApplicationCacheEntry& lower = cache_.Get("x.app");
  TApplicationCacheEntry& upper = cache_.Get("x.App");
  EXPECT_NE(&lower, &upper);
  // References handed out earlier must survive later insertions: "x.App" was added in between, and
  // "x.app" is still at the same address.
  EXPECT_EQ(&cache_.Get("x.app"), &lower);
  EXPECT_EQ(cache_.Count(), 2u);
  EXPECT_FALSE(lower.Application);
}

TEST_F(ApplicationCacheTest, ListedInstancesArePinnedUntilRemovedOrCleared) {
  RefPtr<TApplication> first = Instance("A");
  RefPtr<TApplication> second = Instance("B");
  TApplicationCacheEntry& a = cache_.Get("x.A");
  a.AddInstance(RefPtr<IApplication>(first.get()));
  a.AddInstance(RefPtr<IApplication>(first.get()));
  cache_.Get("x.B").AddInstance(RefPtr<IApplication>(second.get()));
  EXPECT_EQ(first->js_strong_counter(), 2) << "added twice, pinned twice";
  EXPECT_EQ(second->js_strong_counter(), 1);

  const std::vector<RefPtr<IApplication>> all = cache_.ApplicationInstances();
  ASSERT_EQ(all.size(), 2u) << "listed once";
  EXPECT_EQ(all[0].get(), static_cast<IApplication*>(first.get())) << "oldest first";
  EXPECT_EQ(all[1].get(), static_cast<IApplication*>(second.get()));

  // Removing undoes one of the two pins, 2 to 1, and Clear releases the other. The local pointers
  // keep both objects alive, so their counters can still be read.
  a.RemoveInstance(first.get());
  EXPECT_EQ(first->js_strong_counter(), 1);
  cache_.Clear();
  EXPECT_EQ(first->js_strong_counter(), 0);
  EXPECT_EQ(second->js_strong_counter(), 0);
  EXPECT_EQ(cache_.Count(), 0u);
  EXPECT_TRUE(cache_.ApplicationInstances().empty());
}

TEST_F(ApplicationCacheTest, FindTakesTheLongestFolderPrefix) {
  cache_.Get("a").Application = RefPtr<IApplication>(App(kOrdinary, "a"));
  cache_.Get("a.b").Application = RefPtr<IApplication>(App(kOrdinary, "a.b"));
  cache_.Get("empty");  // no application: skipped
  // Both a/ and a/b/ are prefixes of this path, and the longer one wins. The a/c path below
  // matches only a/, so it falls back to "a".
  EXPECT_EQ(cache_.Find(AppsRoot() + "a/b/lib/x.mjs"), cache_.Peek("a.b"));
  EXPECT_EQ(cache_.Find(AppsRoot() + "A/B/x.mjs"), cache_.Peek("a.b")) << "case ignored";
  EXPECT_EQ(cache_.Find(AppsRoot() + "a/c/x.mjs"), cache_.Peek("a"));
  EXPECT_EQ(cache_.Find(AppsRoot() + "z/x.mjs"), nullptr);
}

TEST_F(ApplicationCacheTest, TheSessionKeepsOneCache) {
  TApplicationCacheEntry& entry = session_.ApplicationCache("x.A");
  // The entry is created on first use and then reused, so an instance added through the reference
  // also shows up in the session's own list.
  EXPECT_EQ(&session_.ApplicationCache("x.A"), &entry);
  RefPtr<TApplication> instance = Instance("A");
  entry.AddInstance(RefPtr<IApplication>(instance.get()));
  EXPECT_EQ(session_.ApplicationInstances().size(), 1u);
  session_.ApplicationCache().Clear();
  EXPECT_EQ(instance->js_strong_counter(), 0);
}

}  // namespace
}  // namespace orv::test
