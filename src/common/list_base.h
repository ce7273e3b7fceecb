#pragma once
// What the owning lists share: the reading operations, the order operations
// and the notification event over one TList. The lists add their ownership
// rule (and the thread list its lock) on top.
#include <cstdio>
#include <exception>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "common/generic_list.h"
#include "common/interfaced_object.h"
#include "rtl/exception.h"
#include "rtl/object.h"

namespace orv::detail {

template <class E>
class TListBase : public TObject {
 public:
  using ItemType = E;
  using Pointer = typename TList<E>::Pointer;

  TListBase() = default;
  TListBase(const TListBase&) = delete;
  TListBase& operator=(const TListBase&) = delete;

  int GetCount() const { return fList.Count(); }
  int Count() const { return fList.Count(); }

  int IndexOf(Pointer item) const { return fList.IndexOf(item); }
  bool Exists(Pointer item) const { return IndexOf(item) >= 0; }

  // The first item, from the first on, that the predicate accepts; null when
  // none does.
  E Find(const std::function<bool(const E& item)>& predicate) const {
    for (const E& item : fList) {
      if (predicate(item)) return item;
    }
    return E{};
  }

  void Exchange(int index1, int index2) { fList.Exchange(index1, index2); }
  void Move(int current, int target) { fList.Move(current, target); }
  void Sort(const TComparison<E>& compare) { fList.Sort(compare); }

  std::vector<E> ToArray() const { return {fList.begin(), fList.end()}; }
  E First() const { return fList[0]; }
  E Last() const { return fList[fList.Count() - 1]; }

  // The items themselves, for fast reading; valid until the list changes.
  std::span<const E> List() const { return fList.Items(); }
  auto begin() const { return fList.begin(); }
  auto end() const { return fList.end(); }

  const TCollectionNotifyEvent<E>& OnNotify() const { return fList.OnNotify(); }
  void OnNotify(TCollectionNotifyEvent<E> handler) { fList.OnNotify(std::move(handler)); }

 protected:
  TList<E> fList;
};

// Runs dispose on every item from the last to the first. When some of them
// raise, the rest are still disposed of and the first error is raised after.
template <class E, class Dispose>
void DisposeBackwards(const std::vector<E>& items, const Dispose& dispose) {
  std::exception_ptr error;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    try {
      dispose(*it);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

// For destructors, which cannot raise: an item that refused to be freed is
// still held by its other references, which will free it; say so rather
// than stop.
template <class Container>
void ClearOnDestruction(Container& container) noexcept {
  try {
    container.Clear();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", container.ClassName().c_str(), e.what());
  }
}

}  // namespace orv::detail
