#pragma once
// Lists of objects with an ownership rule:
//   TObjectList<T>            optionally owns its items: removing or clearing frees them
//   TInterfacedObjectList<T>  holds one counted reference on each (counted) item
// Items are T*. An item is reported to OnNotify while it is still alive; it
// is freed or released only after it has left the list.
#include <functional>
#include <utility>

#include "common/interfaced_object.h"
#include "common/list_base.h"

namespace orv {

template <class T>
using TFuncIs = std::function<bool(T* item)>;
template <class T>
using TFuncFor = std::function<void(T* item, int index)>;

template <class T>
class TObjectList : public detail::TListBase<T*> {
  using Base = detail::TListBase<T*>;
  using Base::fList;

 public:
  explicit TObjectList(bool objectOwner = true) : fObjectOwner(objectOwner) {}
  // A subclass that overrides Clear calls it in its own destructor.
  ~TObjectList() override { detail::ClearOnDestruction(*this); }

  bool ObjectOwner() const { return fObjectOwner; }

  T* Get(int index) const { return fList[index]; }

  // Frees the current item (owner only) unless it is the new one.
  void Set(int index, T* item) {
    T* old = fList[index];
    if (old == item) return;
    fList.SetItem(index, item);
    FreeItem(old);
  }

  int Add(T* item) { return fList.Add(item); }
  T* AddSelf(T* item) {
    Add(item);
    return item;
  }
  void Insert(int index, T* item) { fList.Insert(index, item); }
  T* InsertSelf(int index, T* item) {
    Insert(index, item);
    return item;
  }

  void Delete(int index) { FreeItem(fList.RemoveAt(index)); }
  // Removes and frees every item the predicate accepts, from the last to the first.
  void Delete(const TFuncIs<T>& predicate) {
    for (int i = fList.Count() - 1; i >= 0; --i) {
      if (predicate(fList[i])) Delete(i);
    }
  }
  // Returns the item's former position, -1 when it was not in the list.
  int Remove(T* item) {
    const int index = fList.IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
  }
  // Takes the item out without freeing it; the caller owns it now.
  int Detach(T* item) {
    const int index = fList.IndexOf(item);
    if (index >= 0) fList.RemoveAt(index, TCollectionNotification::cnExtracted);
    return index;
  }

  virtual void Clear() {
    auto items = fList.RemoveAll();
    if (fObjectOwner) detail::DisposeBackwards(items, [](T* item) { Free(item); });
  }

  // Calls the procedure for the items there were when it started.
  void ForEach(const TFuncFor<T>& procedure) const {
    for (int i = 0, count = fList.Count(); i < count; ++i) procedure(fList[i], i);
  }

 private:
  void FreeItem(T* item) {
    if (fObjectOwner) Free(item);
  }

  bool fObjectOwner;
};

template <class T>
class TInterfacedObjectList : public detail::TListBase<T*> {
  static_assert(IsCounted<T>, "TInterfacedObjectList holds counted objects");
  using Base = detail::TListBase<T*>;
  using Base::fList;

 public:
  TInterfacedObjectList() = default;
  // A subclass that overrides Clear calls it in its own destructor.
  ~TInterfacedObjectList() override { detail::ClearOnDestruction(*this); }

  T* GetObject(int index) const { return fList[index]; }

  void SetObject(int index, T* item) {
    fList.CheckIndex(index);
    AddRef(item);
    T* old = fList[index];
    fList.SetItem(index, item);
    ReleaseItem(old);
  }

  // The list takes its reference before the item is stored, so that a
  // notification handler can take and drop references safely.
  int Add(T* item) {
    RefPtr<T> hold(item);
    const int index = fList.Add(item);
    hold.detach();
    return index;
  }
  T* AddSelf(T* item) {
    Add(item);
    return item;
  }
  void Insert(int index, T* item) {
    RefPtr<T> hold(item);
    fList.Insert(index, item);
    hold.detach();
  }
  T* InsertSelf(int index, T* item) {
    Insert(index, item);
    return item;
  }

  void Delete(int index) { ReleaseItem(fList.RemoveAt(index)); }
  // Removes and releases every item the predicate accepts, from the last to the first.
  void Delete(const TFuncIs<T>& predicate) {
    for (int i = fList.Count() - 1; i >= 0; --i) {
      if (predicate(fList[i])) Delete(i);
    }
  }
  int Remove(T* item) {
    const int index = fList.IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
  }
  // Takes the item out without releasing it: the list's reference passes to
  // the caller (adopt it with RefPtr<T>::adopt).
  int Detach(T* item) {
    const int index = fList.IndexOf(item);
    if (index >= 0) fList.RemoveAt(index, TCollectionNotification::cnExtracted);
    return index;
  }
  // Takes the item at the position out and hands the list's reference to the
  // caller, so the item stays alive as long as the caller keeps the result.
  RefPtr<T> ExtractAt(int index) {
    return RefPtr<T>::adopt(fList.RemoveAt(index, TCollectionNotification::cnExtracted));
  }

  virtual void Clear() {
    auto items = fList.RemoveAll();
    detail::DisposeBackwards(items, [](T* item) { ReleaseItem(item); });
  }

  void ForEach(const TFuncFor<T>& procedure) const {
    for (int i = 0, count = fList.Count(); i < count; ++i) procedure(fList[i], i);
  }

 private:
  static void ReleaseItem(T* item) {
    if (item) static_cast<TInterfacedObject*>(item)->__Release();
  }
};

}  // namespace orv
