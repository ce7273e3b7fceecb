// The session's application cache.
#include "client/apps/application_cache.h"

#include <algorithm>

#include "common/log.h"
#include "rtl/exception.h"
#include "rtl/text.h"

namespace orv {

// Erasing an entry from the cache is enough to undo the pins it holds, because its destruction
// makes each listed instance weak.
TApplicationCacheEntry::~TApplicationCacheEntry() { ClearInstances(); }

// Each call adds one pin and one listing, without looking for duplicates, so an instance added
// twice has to be removed twice.
void TApplicationCacheEntry::AddInstance(RefPtr<IApplication> instance) {
  if (!instance) return;
  instance->MakeStrong();
  fInstances.push_back(std::move(instance));
}

void TApplicationCacheEntry::RemoveInstance(IApplication* instance) {
  auto it = std::find_if(fInstances.begin(), fInstances.end(),
                         [instance](const RefPtr<IApplication>& item) { return item.get() == instance; });
  if (it == fInstances.end()) return;
  // This reference keeps the instance alive through MakeWeak, which runs only once the list no
  // longer names it.
  RefPtr<IApplication> removed = std::move(*it);
  fInstances.erase(it);
  removed->MakeWeak();
}

void TApplicationCacheEntry::ClearInstances() {
  while (!fInstances.empty()) RemoveInstance(fInstances.back().get());
}

void TApplicationCache::Clear() {
  // The loop walks a copied list with its own references, so a close that removes instances from
  // their entries cannot disturb it.
  for (const RefPtr<IApplication>& instance : ApplicationInstances()) {
    try {
      instance->ForceClose();
    } catch (const std::exception& e) {
      // A view's dispose handler failed: its UI is gone all the same.
      Log().LogError("A view of a closing application failed to let go", e.what());
    }
  }
  fDict.clear();
  ArgumentsMerger.reset();
}

// Makes the entry on first use; entries live on the heap, so the reference survives later
// insertions but not Clear.
TApplicationCacheEntry& TApplicationCache::Get(const std::string& name) {
  Assert(!name.empty(), "Cannot query ApplicationCache with empty app name!");
  std::unique_ptr<TApplicationCacheEntry>& entry = fDict[name];
  if (!entry) entry = std::make_unique<TApplicationCacheEntry>();
  return *entry;
}

TApplicationCacheEntry* TApplicationCache::Peek(const std::string& name) const {
  auto it = fDict.find(name);
  return it == fDict.end() ? nullptr : it->second.get();
}

// The longest matching folder wins, ignoring case: for "apps/a/b/x.mjs", "apps/a/b/" (9
// characters) beats "apps/a/" (7). An empty folder never matches, since its size must exceed 0.
TApplicationCacheEntry* TApplicationCache::Find(const std::string& nameReferer) const {
  TApplicationCacheEntry* result = nullptr;
  std::size_t best = 0;
  for (const auto& [name, entry] : fDict) {
    auto* app = dynamic_cast<TApplication*>(entry->Application.get());
    if (!app) continue;
    const std::string folder = app->CacheDir();
    if (folder.size() > best && nameReferer.size() >= folder.size() &&
        SameText(std::string_view(nameReferer).substr(0, folder.size()), folder)) {
      result = entry.get();
      best = folder.size();
    }
  }
  return result;
}

std::vector<RefPtr<IApplication>> TApplicationCache::ApplicationInstances() const {
  std::vector<RefPtr<IApplication>> all;
  for (const auto& [name, entry] : fDict)
    for (const RefPtr<IApplication>& instance : entry->Instances())
      if (std::find(all.begin(), all.end(), instance) == all.end()) all.push_back(instance);
  auto created = [](const RefPtr<IApplication>& app) {
    auto* instance = dynamic_cast<TApplication*>(app.get());
    return instance ? instance->InstanceCreationTime() : 0;
  };
  // Instances created in the same millisecond keep the order in which the entries listed them.
  std::stable_sort(all.begin(), all.end(),
                   [&](const auto& a, const auto& b) { return created(a) < created(b); });
  return all;
}

}  // namespace orv
