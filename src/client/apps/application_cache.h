#pragma once
// TApplicationCache: per session, application name -> the application record
// known under that name and the running instances that own top-most views.
//
// Module resolution of "orvandel:<name>" asks the cache before the server;
// launching registers the record first so that the launcher's import finds
// it. Listed instances are pinned (their script objects cannot be
// collected) until they leave the list.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/apps/application.h"

namespace orv {

class TApplicationCacheEntry {
 public:
  TApplicationCacheEntry() = default;
  // Unpins every listed instance.
  ~TApplicationCacheEntry();
  TApplicationCacheEntry(const TApplicationCacheEntry&) = delete;
  TApplicationCacheEntry& operator=(const TApplicationCacheEntry&) = delete;

  // The application record registered under the entry's name; none until
  // someone registers one.
  RefPtr<IApplication> Application;
  // The function that makes the application's instances, made on its first
  // launch: every script evaluated stays in the engine for the life of the
  // context, so one made per instance would grow a runner that serves many
  // commands.
  RefPtr<Tv8Callable> Launcher;
  // The function that constructs the class a launcher loaded before, or
  // answers null: for a launch that cannot wait for the import.
  RefPtr<Tv8Callable> LoadedLauncher;

  // The running instances, in the order added; an instance added twice is
  // listed and pinned twice.
  const std::vector<RefPtr<IApplication>>& Instances() const { return fInstances; }
  void AddInstance(RefPtr<IApplication> instance);
  // Removes the first listing of the instance and unpins it once.
  void RemoveInstance(IApplication* instance);
  void ClearInstances();

 private:
  std::vector<RefPtr<IApplication>> fInstances;
};

class TApplicationCache {
 public:
  // The entry of the name (exact, case-sensitive), made when missing. An
  // empty name fails an assertion and adds nothing.
  TApplicationCacheEntry& Get(const std::string& name);
  // The entry of the name, none when missing.
  TApplicationCacheEntry* Peek(const std::string& name) const;
  // The entry whose application's cache folder is the longest prefix
  // (letter case ignored) of the path; none when no folder matches.
  TApplicationCacheEntry* Find(const std::string& nameReferer) const;
  // Frees every entry and the merger. The instances' top-most views let go
  // of their UI first: a view and its instance hold each other, and a view
  // that refused to close would otherwise keep the pair for good.
  void Clear();
  std::size_t Count() const { return fDict.size(); }
  // Every instance of every entry once, oldest first.
  std::vector<RefPtr<IApplication>> ApplicationInstances() const;

  // The function that merges a JSON text into an argument set, made on its
  // first use and kept for the same reason as the launchers.
  RefPtr<Tv8Callable> ArgumentsMerger;

 private:
  std::map<std::string, std::unique_ptr<TApplicationCacheEntry>, std::less<>> fDict;
};

}  // namespace orv
