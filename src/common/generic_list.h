#pragma once
// The generic list under the owning containers: a growable array that reports
// every item it gains or loses, and the quicksort all the lists share.
#include <algorithm>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "rtl/exception.h"
#include "rtl/object.h"

namespace orv {

enum class TCollectionNotification { cnAdded, cnExtracted, cnRemoved };

// Called after an item entered the list (cnAdded) or left it, either handed
// to the caller (cnExtracted) or dropped (cnRemoved). Exchange, Move and Sort
// report nothing. The item is still alive when the handler runs.
template <class E>
using TCollectionNotifyEvent = std::function<void(const E& item, TCollectionNotification action)>;

// A three-way comparison: negative, 0 or positive.
template <class E>
using TComparison = std::function<int(const E& left, const E& right)>;

// Sorts the positions left..right, reading items through get and swapping
// them through exchange. The pivot and the order of equal items follow one
// fixed scheme, so every list gives equal items the same (unstable) order.
// The scans stop at the ends of the range: a comparison that contradicts
// itself (a script's, say) gives some order, never a read outside the
// range; a consistent one never reaches those bounds.
template <class Get, class Exchange, class Compare>
void QuickSort(int left, int right, const Get& get, const Exchange& exchange,
               const Compare& compare) {
  int i;
  do {
    i = left;
    int j = right;
    const auto pivot = get((left + right) >> 1);
    do {
      while (i < right && compare(get(i), pivot) < 0) ++i;
      while (j > left && compare(get(j), pivot) > 0) --j;
      if (i <= j) {
        exchange(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) QuickSort(left, j, get, exchange, compare);
    left = i;
  } while (i < right);
}

// How a list compares and looks up its items: by address. A list of counted
// references is searched with a plain pointer, so that a search never takes a
// reference (which could destroy an object nobody holds yet).
template <class E>
struct TListItem {
  using Pointer = E;
  static Pointer Address(const E& item) { return item; }
};
template <class I>
struct TListItem<RefPtr<I>> {
  using Pointer = I*;
  static Pointer Address(const RefPtr<I>& item) { return item.get(); }
};

template <class E>
class TList {
 public:
  TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }

  const E& operator[](int index) const {
    CheckIndex(index);
    return items_[index];
  }

  // Replaces an item: the old one is reported removed, the new one added.
  void SetItem(int index, E item) {
    CheckIndex(index);
    E old = std::exchange(items_[index], std::move(item));
    Notify(old, TCollectionNotification::cnRemoved);
    Notify(items_[index], TCollectionNotification::cnAdded);
  }

  int Add(E item) {
    items_.push_back(std::move(item));
    Notify(items_.back(), TCollectionNotification::cnAdded);
    return Count() - 1;
  }

  // Inserts before the item at the position; Count appends.
  void Insert(int index, E item) {
    if (index < 0 || index > Count()) throw EListError::IndexOutOfBounds(index);
    items_.insert(items_.begin() + index, std::move(item));
    Notify(items_[index], TCollectionNotification::cnAdded);
  }

  // Takes the item out of the list and reports it with the given action.
  E RemoveAt(int index, TCollectionNotification action = TCollectionNotification::cnRemoved) {
    CheckIndex(index);
    E item = std::move(items_[index]);
    items_.erase(items_.begin() + index);
    Notify(item, action);
    return item;
  }

  // Empties the list and hands back its former items, each reported removed.
  std::vector<E> RemoveAll() {
    std::vector<E> items = std::exchange(items_, {});
    for (const E& item : items) Notify(item, TCollectionNotification::cnRemoved);
    return items;
  }

  using Pointer = typename TListItem<E>::Pointer;

  int IndexOf(Pointer item) const {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [item](const E& e) { return TListItem<E>::Address(e) == item; });
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
  }

  void Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(items_[index1], items_[index2]);
  }

  // Moves the item at current so that it ends up at position target.
  void Move(int current, int target) {
    CheckIndex(current);
    CheckIndex(target);
    if (current == target) return;
    auto from = items_.begin() + current;
    auto to = items_.begin() + target;
    if (current < target) {
      std::rotate(from, from + 1, to + 1);
    } else {
      std::rotate(to, from, from + 1);
    }
  }

  void Sort(const TComparison<E>& compare) {
    if (items_.empty()) return;
    // Reads are checked: a comparison that is not a consistent order ends in
    // an index error instead of running off the array.
    QuickSort(
        0, Count() - 1, [this](int i) -> const E& { return (*this)[i]; },
        [this](int i, int j) { std::swap(items_[i], items_[j]); }, compare);
  }

  std::span<const E> Items() const { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  const TCollectionNotifyEvent<E>& OnNotify() const { return on_notify_; }
  void OnNotify(TCollectionNotifyEvent<E> handler) { on_notify_ = std::move(handler); }

  void CheckIndex(int index) const {
    if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index);
  }

 private:
  void Notify(const E& item, TCollectionNotification action) const {
    if (on_notify_) on_notify_(item, action);
  }

  std::vector<E> items_;
  TCollectionNotifyEvent<E> on_notify_;
};

}  // namespace orv
