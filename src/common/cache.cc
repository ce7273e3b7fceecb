/*
 * Deletes outdated cache entries from a background thread for as long as the cache is enabled.
 * TCache owns the cleaner, whose thread makes a pass, sleeps for the interval and starts again; a
 * pass walks a copy of the watch list and then the removal queue kept in the registry. fStateLock
 * guards the cleaner's existence, fCleanUpLock lets one pass run at a time, and fWatchesLock is
 * held just long enough to read or change the list.
 */
#include "common/cache.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/environment.h"
#include "common/registry.h"
#include "rtl/date_time.h"
#include "rtl/debug_output.h"
#include "rtl/text.h"
#include "rtl/threading.h"

namespace orv {

namespace {

std::string WithTrailingSlash(std::string_view path) {
  std::string result(path);
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

// Clean-ups drop their errors so that the next one runs on schedule; they
// still go to the debug output (the log's lowest level).
void ReportDropped(std::string_view what, const std::exception& e) {
  OutputDebugString(std::string(what) + ": " + e.what());
}

}  // namespace

// ---------------------------------------------------------------------------
// TWatchedCleaner

TWatchedCleaner::TWatchedCleaner(TCache& cache, const TCacheOptions& options)
    : fCache(cache),
      fClock(options.Clock ? options.Clock : [] { return std::chrono::system_clock::now(); }),
      fLifetime(options.Lifetime),
      fCleanIntervalMs(options.CleanInterval.count()) {
  const std::string& temporaryDir =
      options.TemporaryDir.empty() ? Environment().TemporaryDir() : options.TemporaryDir;
  if (!temporaryDir.empty()) AddWatch(temporaryDir, false, true, TCacheWatch::kDefaultLifetime);
  // Started last: the first pass begins at once and needs the clock, the lifetime and the
  // temporary folder's watch in place.
  fThread = std::thread([this] { Execute(); });
}

TWatchedCleaner::~TWatchedCleaner() {
  Terminate();
  if (fThread.joinable()) fThread.join();
}

void TWatchedCleaner::Terminate() {
  {
    // Set under the lock that the wait uses; otherwise the wake-up could fall between its check of
    // the flag and its sleep and be lost.
    std::lock_guard guard(fWaitLock);
    fTerminated = true;
  }
  fWake.notify_all();
}

bool TWatchedCleaner::Terminated() const {
  std::lock_guard guard(fWaitLock);
  return fTerminated;
}

std::chrono::milliseconds TWatchedCleaner::CleanInterval() const {
  return std::chrono::milliseconds(fCleanIntervalMs.load());
}

void TWatchedCleaner::SetCleanInterval(std::chrono::milliseconds interval) {
  // A wait already under way keeps its old length; the new one counts from the next wait.
  fCleanIntervalMs.store(interval.count());
}

void TWatchedCleaner::Execute() {
  SetThreadName("Cleaner");
  for (;;) {
    if (Terminated()) return;
    try {
      CleanUp(false);
    } catch (const std::exception& e) {
      ReportDropped("Cache clean-up failed", e);
    }
    // Failed passes and passes cut short are counted too.
    fCleanUps.fetch_add(1);
    // Stopping wakes the wait at once instead of after a sleep slice.
    std::unique_lock lock(fWaitLock);
    fWake.wait_for(lock, CleanInterval(), [this] { return fTerminated; });
  }
}

void TWatchedCleaner::AddWatch(std::string_view path, bool watch_file, bool watch_content,
                               std::int32_t responce_time_min) {
  // A queued path ignores watch_content and the response time: the next pass that gets as far as
  // the queue tries to delete it, whatever its age.
  if (watch_file) {
    // The data only says when the path was queued; it is never read back.
    fCache.Registry().WriteString(TCache::kRemovalQueueKey, path, DateTimeToStr(Now()));
    return;
  }
  // The minutes fill the upper 16 bits and the content flag is bit 0: 30 minutes with content
  // gives 30 * 65536 + 1 = 1966081.
  const std::uint32_t minutes = static_cast<std::uint32_t>(responce_time_min) & 0xFFFFu;
  std::lock_guard guard(fWatchesLock);
  fWathces.push_back(
      {{WithTrailingSlash(path), (minutes << 16) | (watch_content ? 1u : 0u)}, fNextWatchId++});
}

void TWatchedCleaner::RemoveWatch(std::string_view path, bool watch_file) {
  if (watch_file) {
    fCache.Registry().DeleteValue(TCache::kRemovalQueueKey, path);
    return;
  }
  std::lock_guard guard(fWatchesLock);
  const auto found = std::find_if(fWathces.begin(), fWathces.end(), [&](const TWatchEntry& entry) {
    return SameText(entry.watch.Path, path);
  });
  if (found != fWathces.end()) fWathces.erase(found);
}

std::vector<TCacheWatch> TWatchedCleaner::Watches() const {
  std::lock_guard guard(fWatchesLock);
  std::vector<TCacheWatch> watches;
  watches.reserve(fWathces.size());
  for (const TWatchEntry& entry : fWathces) watches.push_back(entry.watch);
  return watches;
}

// Goes by id and not by path, so a watch added for the same path during the pass survives.
void TWatchedCleaner::DropWatch(std::uint64_t id) {
  std::lock_guard guard(fWatchesLock);
  std::erase_if(fWathces, [id](const TWatchEntry& entry) { return entry.id == id; });
}

void TWatchedCleaner::CleanUp(bool AForce) {
  std::lock_guard cleaning(fCleanUpLock);
  // A copy, so that callers may add and remove watches meanwhile.
  std::vector<TWatchEntry> watches;
  {
    std::lock_guard guard(fWatchesLock);
    watches = fWathces;
  }
  // Read once, so that all watches of a pass are measured against the same moment.
  const TFileTime now = fClock();
  bool stopped = false;
  // The newest watches come first. A stop also skips the removal queue, which stays for a later
  // run.
  for (auto it = watches.rbegin(); it != watches.rend() && !stopped; ++it) {
    CleanWatch(*it, AForce, now, stopped);
  }
  if (!stopped) ProcessRemovalQueue();
}

void TWatchedCleaner::CleanWatch(const TWatchEntry& entry, bool AForce, TFileTime now,
                                 bool& stopped) {
  const TCacheWatch& watch = entry.watch;
  const std::uint16_t minutes = watch.Minutes();
  // With 30 minutes at 12:00 the threshold is 11:30, and an entry written at 11:30 or before is
  // old enough. Zero minutes removes regardless of age.
  const std::int32_t limit = minutes == TCacheWatch::kDefaultLifetime ? Lifetime() : minutes;
  const TFileTime threshold = now - std::chrono::minutes(limit);
  const bool removeAll = AForce || minutes == 0;

  if (watch.Content()) {
    // A forced pass ignores termination and runs to its end. The watch itself stays listed, since
    // the folder will fill again.
    const auto shouldStop = [this, AForce] { return !AForce && Terminated(); };
    stopped = !CleanFolderContent(watch.Path, removeAll, threshold, shouldStop);
    return;
  }
  try {
    const std::optional<TFileTime> written = LastWriteTime(watch.Path);
    // Without a write time the entry goes only when removeAll is set.
    if (removeAll || (written && *written <= threshold)) {
      fCache.ClearCacheDirectories(watch.Path, false);
      // The watch lasts until its path is really gone, so whatever was left behind is tried again
      // in the next pass.
      if (!EntryExists(watch.Path)) DropWatch(entry.id);
    }
  } catch (const std::exception& e) {
    ReportDropped("Cache clean-up of \"" + watch.Path + "\" failed", e);
  }
}

void TWatchedCleaner::ProcessRemovalQueue() {
  TRegistry& registry = fCache.Registry();
  for (const std::string& path : registry.ValueNames(TCache::kRemovalQueueKey)) {
    // Only full paths are deleted: a relative one would depend on whatever
    // the current folder happens to be.
    if (!path.starts_with('/') || RemoveEntry(path)) {
      registry.DeleteValue(TCache::kRemovalQueueKey, path);
    }
  }
}

// ---------------------------------------------------------------------------
// TCache

TCache::TCache() : TCache(TCacheOptions()) {}

// The registry takes its file name from fOptions, so fOptions must stay declared before fRegistry
// in the class.
TCache::TCache(TCacheOptions options)
    : fOptions(std::move(options)),
      fRegistry(std::make_unique<TRegistry>(fOptions.RegistryFileName)) {}

// The thread uses the registry and the excludes, so it has to be joined before the members are
// destroyed.
TCache::~TCache() { SetEnabled(false); }

void TCache::SetEnabled(bool value) {
  // Held while the thread is joined: code that runs on the cleaner's thread must never take
  // fStateLock, or disabling would deadlock.
  std::lock_guard guard(fStateLock);
  if (fEnabled.load() == value) return;
  if (value) {
    fWatchedCleaner = std::make_unique<TWatchedCleaner>(*this, fOptions);
  } else {
    fWatchedCleaner.reset();  // stops the thread and waits for it
  }
  // Stored last: if the cleaner cannot be built, the cache still counts as disabled.
  fEnabled.store(value);
}

void TCache::Exclude(std::string_view ADir) {
  std::unique_lock guard(fExcludesLock);
  const bool known = std::any_of(fExcludes.begin(), fExcludes.end(),
                                 [&](const std::string& dir) { return SameText(dir, ADir); });
  if (!known) fExcludes.emplace_back(ADir);
}

std::vector<std::string> TCache::Excludes() const {
  std::shared_lock guard(fExcludesLock);
  return fExcludes;
}

bool TCache::IsExcluded(std::string_view path) const {
  std::shared_lock guard(fExcludesLock);
  // Whole paths are compared, so an excluded folder does not match the paths below it here.
  return std::any_of(fExcludes.begin(), fExcludes.end(),
                     [&](const std::string& dir) { return SameText(dir, path); });
}

void TCache::AddWatch(std::string_view path, bool watch_file, bool watch_content,
                      std::int32_t responce_time_min) {
  std::lock_guard guard(fStateLock);
  // While the cache is disabled the request is dropped, not remembered, even one meant for the
  // removal queue.
  if (fWatchedCleaner)
    fWatchedCleaner->AddWatch(path, watch_file, watch_content, responce_time_min);
}

void TCache::RemoveWatch(std::string_view path, bool watch_file) {
  std::lock_guard guard(fStateLock);
  if (fWatchedCleaner) fWatchedCleaner->RemoveWatch(path, watch_file);
}

bool TCache::ClearCacheDirectories(const std::string& ADir, bool AForce) {
  // The excludes are looked up anew at each call of the lambda, so an Exclude from another thread
  // can take effect midway.
  return ClearCacheFolder(ADir, AForce, [this](std::string_view path) { return IsExcluded(path); });
}

void TCache::DeleteData(const std::string& ACachePath, bool AForce) {
  // Takes no fStateLock, so this can run on the caller's thread alongside a background pass.
  if (!Enabled() || ACachePath.empty()) return;
  if (EntryExists(ACachePath)) ClearCacheDirectories(ACachePath, AForce);
}

void TCache::Clear() {
  // Keeps the cleaner alive during the forced pass, which first waits for a background pass to
  // finish; enabling and watch changes block meanwhile.
  std::lock_guard guard(fStateLock);
  if (!fEnabled.load()) return;
  if (fWatchedCleaner) {
    try {
      // Forced: every watched entry goes whatever its age.
      fWatchedCleaner->CleanUp(true);
    } catch (const std::exception& e) {
      ReportDropped("Forced cache clean-up failed", e);
    }
  }
  const std::string root =
      fOptions.CacheRootDir.empty() ? Environment().CacheRootDir() : fOptions.CacheRootDir;
  // Reached even when the forced pass failed, and itself not forced.
  if (!root.empty()) ClearCacheDirectories(root, false);
}

TCache& Cache() {
  static TCache cache;
  return cache;
}

}  // namespace orv
