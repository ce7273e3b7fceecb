#pragma once
// Lists of interface references:
//   TInterfaceList<I>        holds a counted reference on each item
//   TThreadInterfaceList<I>  the same, every operation under a re-entrant
//                            reader-writer lock
// Items are RefPtr<I>; reading an item hands out a new reference. Lookups
// (IndexOf, Exists, Remove) take a plain pointer and never add a reference.
#include <functional>
#include <utility>
#include <vector>

#include "common/lightweight_mrew.h"
#include "common/list_base.h"
#include "rtl/exception.h"

namespace orv {

template <class I>
using IFuncIs = std::function<bool(const RefPtr<I>& item)>;
template <class I>
using IFuncFor = std::function<void(const RefPtr<I>& item)>;

template <class I>
class TInterfaceList : public detail::TListBase<RefPtr<I>> {
  using Base = detail::TListBase<RefPtr<I>>;
  using Base::fList;

 public:
  TInterfaceList() = default;
  ~TInterfaceList() override { fList.RemoveAll(); }

  RefPtr<I> Get(int index) const { return fList[index]; }
  void Set(int index, RefPtr<I> item) { fList.SetItem(index, std::move(item)); }

  int Add(RefPtr<I> item) { return fList.Add(std::move(item)); }
  RefPtr<I> AddSelf(RefPtr<I> item) {
    Add(item);
    return item;
  }
  void Insert(int index, RefPtr<I> item) { fList.Insert(index, std::move(item)); }
  RefPtr<I> InsertSelf(int index, RefPtr<I> item) {
    Insert(index, item);
    return item;
  }

  void Delete(int index) { fList.RemoveAt(index); }
  // Removes the first item, from the first on, that the predicate accepts.
  void Delete(const IFuncIs<I>& predicate) {
    for (int i = 0; i < fList.Count(); ++i) {
      if (predicate(fList[i])) {
        Delete(i);
        return;
      }
    }
  }
  int Remove(I* item) {
    const int index = fList.IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
  }

  void Clear() { fList.RemoveAll(); }

  // Calls the procedure for the items there were when it started.
  void ForEach(const IFuncFor<I>& procedure) const {
    for (int i = 0, count = fList.Count(); i < count; ++i) procedure(fList[i]);
  }
};

// Every operation holds the list's lock: reads the shared lock, changes the
// exclusive one. The lock is re-entrant for the writer, so a thread holding
// the write lock (Lock(false)) may call any operation of the list; a thread
// holding the read lock must not call a changing one. GetEnumerator (begin,
// end), List and OnNotify take no lock.
template <class I>
class TThreadInterfaceList : public TObject {
 public:
  TThreadInterfaceList() = default;
  ~TThreadInterfaceList() override { Clear(); }
  TThreadInterfaceList(const TThreadInterfaceList&) = delete;
  TThreadInterfaceList& operator=(const TThreadInterfaceList&) = delete;

  // Takes the read lock when read is true, else the write lock.
  void Lock(bool read) {
    if (read) {
      fLock.BeginRead();
    } else {
      fLock.BeginWrite();
    }
  }
  void Unlock(bool read) {
    if (read) {
      fLock.EndRead();
    } else {
      fLock.EndWrite();
    }
  }

  int GetCount() {
    return Guarded(kRead, [&] { return fList.GetCount(); });
  }
  int Count() { return GetCount(); }
  RefPtr<I> Get(int index) {
    return Guarded(kRead, [&] { return fList.Get(index); });
  }
  void Set(int index, RefPtr<I> item) {
    Guarded(kWrite, [&] { fList.Set(index, std::move(item)); });
  }

  int Add(RefPtr<I> item) {
    return Guarded(kWrite, [&] { return fList.Add(std::move(item)); });
  }
  RefPtr<I> AddSelf(RefPtr<I> item) {
    Add(item);
    return item;
  }
  void Insert(int index, RefPtr<I> item) {
    Guarded(kWrite, [&] { fList.Insert(index, std::move(item)); });
  }
  RefPtr<I> InsertSelf(int index, RefPtr<I> item) {
    Insert(index, item);
    return item;
  }

  // An index outside the list is ignored.
  void Delete(int index) {
    Guarded(kWrite, [&] {
      if (index >= 0 && index < fList.Count()) ClearAndDelete(index);
    });
  }
  // Removes the first item, from the first on, that the predicate accepts.
  void Delete(const IFuncIs<I>& predicate) {
    Guarded(kWrite, [&] {
      for (int i = 0; i < fList.Count(); ++i) {
        if (predicate(fList.Get(i))) {
          ClearAndDelete(i);
          return;
        }
      }
    });
  }
  int Remove(I* item) {
    return Guarded(kWrite, [&] {
      const int index = fList.IndexOf(item);
      if (index >= 0) ClearAndDelete(index);
      return index;
    });
  }

  void Clear() {
    Guarded(kWrite, [&] { fList.Clear(); });
  }

  int IndexOf(I* item) {
    return Guarded(kRead, [&] { return fList.IndexOf(item); });
  }
  bool Exists(I* item) { return IndexOf(item) >= 0; }
  RefPtr<I> Find(const IFuncIs<I>& predicate) {
    return Guarded(kRead, [&] { return fList.Find(predicate); });
  }
  void ForEach(const IFuncFor<I>& procedure) {
    Guarded(kRead, [&] { fList.ForEach(procedure); });
  }
  // The items the predicate accepts, in list order.
  std::vector<RefPtr<I>> Filter(const IFuncIs<I>& predicate) {
    return Guarded(kRead, [&] {
      Assert(static_cast<bool>(predicate));
      std::vector<RefPtr<I>> result;
      for (const RefPtr<I>& item : fList) {
        if (predicate(item)) result.push_back(item);
      }
      return result;
    });
  }

  void Exchange(int index1, int index2) {
    Guarded(kWrite, [&] { fList.Exchange(index1, index2); });
  }
  void Move(int current, int target) {
    Guarded(kWrite, [&] { fList.Move(current, target); });
  }
  // Holds the write lock for the whole sort; items are read and exchanged
  // through the list's own guarded operations, which the writer re-enters.
  void Sort(const TComparison<RefPtr<I>>& compare) {
    Guarded(kWrite, [&] {
      if (fList.Count() == 0) return;
      QuickSort(
          0, fList.Count() - 1, [this](int i) { return Get(i); },
          [this](int i, int j) { Exchange(i, j); }, compare);
    });
  }

  std::vector<RefPtr<I>> ToArray() {
    return Guarded(kRead, [&] { return fList.ToArray(); });
  }
  RefPtr<I> First() {
    return Guarded(kRead, [&] { return fList.First(); });
  }
  RefPtr<I> Last() {
    return Guarded(kRead, [&] { return fList.Last(); });
  }

  std::span<const RefPtr<I>> List() const { return fList.List(); }
  auto begin() const { return fList.begin(); }
  auto end() const { return fList.end(); }
  const TCollectionNotifyEvent<RefPtr<I>>& OnNotify() const { return fList.OnNotify(); }
  void OnNotify(TCollectionNotifyEvent<RefPtr<I>> handler) { fList.OnNotify(std::move(handler)); }

 private:
  static constexpr bool kRead = true;
  static constexpr bool kWrite = false;

  // Runs the work under the lock and gives the lock back also when it raises.
  template <class Work>
  auto Guarded(bool read, Work&& work) {
    struct Hold {
      TThreadInterfaceList& list;
      bool read;
      ~Hold() { list.Unlock(read); }
    };
    Lock(read);
    Hold hold{*this, read};
    return work();
  }

  // The slot is cleared first, releasing the list's reference, and then
  // removed.
  void ClearAndDelete(int index) {
    fList.Set(index, nullptr);
    fList.Delete(index);
  }

  TInterfaceList<I> fList;
  TRecursiveLightweightMREW fLock;
};

}  // namespace orv
