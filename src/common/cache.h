#pragma once
// The local cache of server data below CacheRootDir and the scratch files in
// TemporaryDir: Cache() removes cached folders on request, keeps the folders
// that must never be removed, and while it is enabled runs the "Cleaner"
// thread, which every 30 seconds
//   - deletes scratch entries older than 30 minutes (TemporaryDir and any
//     other watched folder), and
//   - retries the removal of files and folders whose deletion failed when
//     their owner wanted them gone (the removal queue).
//
// An ordinary (unforced) clean-up of a cache folder deletes only read-only
// files (what the cache wrote); a file that is not read-only survives, and
// so do the folders above it. Nothing follows a symbolic link.
//
// The removal queue lives in the user's registry under
// "Software\Orvandel\cache\ForRemoval", one value per path (the name is the
// path, the data the time it was queued), so it survives the program.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/cache_cleaning.h"

namespace orv {

class TRegistry;
class TCache;

using TCleanerClock = std::function<TFileTime()>;

// What a cache is built with; the defaults are the program's.
struct TCacheOptions {
  std::string TemporaryDir;      // the cleaner's own watch; empty: Environment().TemporaryDir()
  std::string CacheRootDir;      // what Clear clears; empty: Environment().CacheRootDir() then
  std::string RegistryFileName;  // the removal queue's registry; empty: the user's
  std::chrono::milliseconds CleanInterval{30000};
  std::int32_t Lifetime = 30;  // minutes
  TCleanerClock Clock;         // empty: the system clock
};

// A watched folder. Its tag holds the age limit in minutes in bits 16-31
// (0xFFFF: the cleaner's Lifetime; 0: no limit, everything goes) and the
// content flag in bits 0-7 (set: the folder's entries are cleaned one by one
// and the folder stays; clear: the folder as a whole goes once it is old).
struct TCacheWatch {
  static constexpr std::uint16_t kDefaultLifetime = 0xFFFF;

  std::string Path;  // ends with "/"
  std::uint32_t Tag = 0;

  std::uint16_t Minutes() const { return static_cast<std::uint16_t>(Tag >> 16); }
  bool Content() const { return (Tag & 0xFF) != 0; }
};

// The "Cleaner" thread and its watches. It starts on construction with
// TemporaryDir as a content watch and cleans at once, then after every
// CleanInterval. Destroying it stops the thread and waits for it: stopping
// takes at most the current entry's work (or the current folder watch).
class TWatchedCleaner {
 public:
  TWatchedCleaner(TCache& cache, const TCacheOptions& options);
  TWatchedCleaner(const TWatchedCleaner&) = delete;
  TWatchedCleaner& operator=(const TWatchedCleaner&) = delete;
  ~TWatchedCleaner();

  // Asks the thread to stop; it does not wait.
  void Terminate();
  bool Terminated() const;

  std::chrono::milliseconds CleanInterval() const;
  void SetCleanInterval(std::chrono::milliseconds interval);
  std::int32_t Lifetime() const { return fLifetime.load(); }
  void SetLifetime(std::int32_t minutes) { fLifetime.store(minutes); }

  // With watch_file the path is queued for removal; otherwise it is watched
  // (with a trailing "/"): a content watch with watch_content, else a folder
  // watch; responce_time_min is the age limit (0xFFFF or -1: Lifetime; 0: no
  // limit). A path watched already is added once more.
  void AddWatch(std::string_view path, bool watch_file, bool watch_content,
                std::int32_t responce_time_min);
  // With watch_file the path leaves the removal queue; otherwise the first
  // watch whose path equals it without regard to case goes (so the path
  // carries its trailing "/").
  void RemoveWatch(std::string_view path, bool watch_file);
  std::vector<TCacheWatch> Watches() const;

  // One clean-up over the watches, from the last to the first, then the
  // removal queue. Unforced, a content watch stops early when the thread is
  // asked to stop. Forced, everything watched goes whatever its age. Runs on
  // the calling thread; two clean-ups never overlap.
  void CleanUp(bool AForce);

  // How many clean-ups the thread has finished.
  std::uint64_t CleanUpCount() const { return fCleanUps.load(); }

 private:
  struct TWatchEntry {
    TCacheWatch watch;
    std::uint64_t id;  // tells entries of equal paths apart
  };

  void Execute();
  void CleanWatch(const TWatchEntry& entry, bool AForce, TFileTime now, bool& stopped);
  void DropWatch(std::uint64_t id);
  void ProcessRemovalQueue();

  TCache& fCache;
  TCleanerClock fClock;
  std::atomic<std::int32_t> fLifetime;
  std::atomic<std::int64_t> fCleanIntervalMs;

  mutable std::mutex fWatchesLock;
  std::vector<TWatchEntry> fWathces;
  std::uint64_t fNextWatchId = 1;

  std::mutex fCleanUpLock;
  std::atomic<std::uint64_t> fCleanUps{0};

  mutable std::mutex fWaitLock;
  std::condition_variable fWake;
  bool fTerminated = false;

  std::thread fThread;  // last: it starts once everything above is ready
};

class TCache {
 public:
  static constexpr std::string_view kRemovalQueueKey = "Software\\Orvandel\\cache\\ForRemoval";

  TCache();
  explicit TCache(TCacheOptions options);
  TCache(const TCache&) = delete;
  TCache& operator=(const TCache&) = delete;
  // Stops a running cleaner and waits for it.
  ~TCache();

  // Off at creation. Switching on starts a new cleaner (with the
  // TemporaryDir watch only); switching off stops the cleaner, waits for it
  // and drops its watches. The removal queue stays in the registry.
  bool Enabled() const { return fEnabled.load(); }
  void SetEnabled(bool value);

  // Adds a folder that clean-ups never remove (nor anything above it),
  // unless an equal text (without regard to case) is there already.
  void Exclude(std::string_view ADir);
  std::vector<std::string> Excludes() const;
  // Whether the path equals an exclusion, without regard to case.
  bool IsExcluded(std::string_view path) const;

  // Forwarded to the cleaner while caching is enabled; ignored otherwise.
  void AddWatch(std::string_view path, bool watch_file, bool watch_content,
                std::int32_t responce_time_min);
  void RemoveWatch(std::string_view path, bool watch_file);

  // Removes the folder tree (common/cache_cleaning.h, ClearCacheFolder),
  // sparing excluded folders and, unless forced, files that are not
  // read-only. True when the folder is gone afterwards.
  bool ClearCacheDirectories(const std::string& ADir, bool AForce);
  // ClearCacheDirectories while caching is enabled and the folder exists.
  void DeleteData(const std::string& ACachePath, bool AForce);
  // While caching is enabled: a forced clean-up of the cleaner's watches on
  // the calling thread, then an unforced ClearCacheDirectories of the cache
  // root (its read-only files and the folders that become empty go).
  void Clear();

  // The running cleaner; null while caching is disabled.
  TWatchedCleaner* WatchedCleaner() const { return fWatchedCleaner.get(); }
  // The registry that holds the removal queue.
  TRegistry& Registry() const { return *fRegistry; }
  const TCacheOptions& Options() const { return fOptions; }

 private:
  TCacheOptions fOptions;
  std::unique_ptr<TRegistry> fRegistry;

  mutable std::shared_mutex fExcludesLock;
  std::vector<std::string> fExcludes;

  // Guards switching and the calls that reach the cleaner.
  mutable std::mutex fStateLock;
  std::atomic<bool> fEnabled{false};
  std::unique_ptr<TWatchedCleaner> fWatchedCleaner;
};

// The program's cache; made on the first call, stopped when the program ends.
TCache& Cache();

}  // namespace orv
