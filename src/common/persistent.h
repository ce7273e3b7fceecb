#pragma once
// The persistent base classes of the definition objects (data-class
// definitions, their fields, indices and lookups, connection information):
// trees of persistent objects and collections that are saved to files, read
// from files and sent as text through the serializer.
//
// Each node knows its parent and can say whether it, or anything above it,
// is loading, saving or being destroyed; property setters consult that to
// skip their side effects while a file is read.
//
//   class TField : public TZRCollectionItem {
//    public:
//     ORV_PERSISTENT(TField, TZRCollectionItem)
//     explicit TField(TCollection* collection) : TZRCollectionItem(collection) {}
//     void Assign(const TPersistent& source) override;
//     std::string fName;
//   };
//   class TDefinition : public TZRPersistent {
//    public:
//     ORV_PERSISTENT(TDefinition, TZRPersistent)
//     TZRCollection<TField> fFields{this};
//   };
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/collection.h"
#include "common/property_table.h"
#include "common/serializer.h"

namespace orv {

// The state queries, in persistent.cc.
struct TZRState;

class TZRPersistent : public TPersistent, public IPersistentProperties {
 public:
  // No persistent properties of its own; descendants declare theirs with
  // ORV_PERSISTENT(TFoo, TZRPersistent).
  ORV_PERSISTENT(TZRPersistent, TObject)

  TZRPersistent() = default;
  explicit TZRPersistent(TObject* parent) : fParent(parent) {}
  // Marks the object as being destroyed. Destructor code of descendants runs
  // before and still sees the mark clear.
  ~TZRPersistent() override;

  // Whether this object, or the nearest persistent object, collection or
  // item above it, is loading (saving, being destroyed).
  bool IsLoading() const;
  // True adds one load in progress, false takes one away.
  void SetIsLoading(bool loading) { fLoading += loading ? 1 : -1; }
  bool IsSaving() const;
  bool IsDestroying() const;
  TObject* Parent() const { return fParent; }

  // Each hands the options to the serializer unchanged and counts the load
  // or save in progress, also when it fails. An object that the data does
  // not describe in full keeps what the serializer leaves in it.
  virtual void LoadFromStream(TStream& stream, TSerializationOptions options);
  virtual void SaveToStream(TStream& stream, TSerializationOptions options);
  // Through a buffered file stream of 32 KiB; saving replaces the file.
  virtual void LoadFromFile(const std::string& fileName, TSerializationOptions options);
  virtual void SaveToFile(const std::string& fileName, TSerializationOptions options);
  virtual void FromString(std::string_view text, TSerializationOptions options);
  virtual std::string ToString(TSerializationOptions options);

 private:
  friend struct TZRState;
  TObject* fParent = nullptr;
  std::int32_t fLoading = 0;
  std::int32_t fSaving = 0;
  bool fDestroying = false;
};

// A collection with a parent link. It counts nothing: the interface
// protocol is answered without references, the owner frees it.
class TZRCollectionBase : public TCollection,
                          public IPersistentProperties,
                          public virtual IInterface {
 public:
  ORV_PERSISTENT(TZRCollectionBase, TObject)

  TZRCollectionBase(TItemClass itemClass, TObject* parent);
  // Marks the collection as being destroyed, then frees its items, which
  // therefore see IsDestroying.
  ~TZRCollectionBase() override;

  std::int32_t _AddRef() noexcept override { return -1; }
  std::int32_t _Release() noexcept override { return -1; }

  bool IsLoading() const;
  void SetIsLoading(bool loading) { fLoading += loading ? 1 : -1; }
  bool IsSaving() const;
  bool IsDestroying() const;
  bool IsEmpty() const { return Count() == 0; }
  TObject* Parent() const { return fParent; }

  // An empty stream changes nothing; any other one replaces all items with
  // those it holds.
  virtual void LoadFromStream(TStream& stream, TSerializationOptions options);
  virtual void SaveToStream(TStream& stream, TSerializationOptions options);
  virtual void FromString(std::string_view text, TSerializationOptions options);
  virtual std::string ToString(TSerializationOptions options);
  void LoadFromFile(const std::string& fileName, TSerializationOptions options);
  void SaveToFile(const std::string& fileName, TSerializationOptions options);

 private:
  friend struct TZRState;
  TObject* fParent = nullptr;
  std::int32_t fLoading = 0;
  std::int32_t fSaving = 0;
  bool fDestroying = false;
};

// An item of a TZRCollectionBase, or an item owned directly by a parent
// object.
class TZRCollectionItem : public TCollectionItem, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TZRCollectionItem, TObject)

  // Joins the collection (none for null); the parent is the collection.
  explicit TZRCollectionItem(TCollection* collection) : TCollectionItem(collection) {}
  // Outside any collection, below the parent.
  explicit TZRCollectionItem(TObject* parent) : TCollectionItem(nullptr), fParent(parent) {}

  // Inside a collection its answer; else the answer of a persistent object
  // or item above it; false below anything else.
  bool IsLoading() const;
  bool IsSaving() const;
  bool IsDestroying() const;
  TObject* Parent() const;

 private:
  friend struct TZRState;
  TObject* fParent = nullptr;
};

template <class T>
class TCollectionEnumerator {
 public:
  explicit TCollectionEnumerator(const TCollection& collection) : fCollection(&collection) {}
  // Moves to the next item; false past the last one (of the current count).
  bool MoveNext() { return ++fIndex < fCollection->Count(); }
  T* GetCurrent() const { return static_cast<T*>(fCollection->Items(fIndex)); }

 private:
  std::int32_t fIndex = -1;
  const TCollection* fCollection;
};

// The typed collection of items of class T, which is made in the collection
// by T(TCollection*).
template <class T>
class TZRCollection : public TZRCollectionBase {
  static_assert(std::is_base_of_v<TZRCollectionItem, T>);

 public:
  // > 0 when left belongs after right.
  using TComparison = std::function<int(T* left, T* right)>;

  explicit TZRCollection(TObject* parent = nullptr) : TZRCollectionBase(&NewItem, parent) {}

  T* Add() { return static_cast<T*>(TCollection::Add()); }
  T* Get(std::int32_t index) const { return static_cast<T*>(Items(index)); }
  T* operator[](std::int32_t index) const { return Get(index); }
  // Copies the item's contents into the item at the index.
  void Set(std::int32_t index, const T& item) { Get(index)->Assign(item); }

  // Sorts by contents: the items stay where they are and swap what they
  // hold (through their Assign), so equal items may change order.
  void Sort(const TComparison& compare);

  TCollectionEnumerator<T> GetEnumerator() const { return TCollectionEnumerator<T>(*this); }

  // for (T* item : collection)
  class iterator {
   public:
    explicit iterator(TCollectionEnumerator<T> e) : e_(e), valid_(e_.MoveNext()) {}
    T* operator*() const { return e_.GetCurrent(); }
    iterator& operator++() {
      valid_ = e_.MoveNext();
      return *this;
    }
    bool operator==(std::default_sentinel_t) const { return !valid_; }

   private:
    TCollectionEnumerator<T> e_;
    bool valid_;
  };
  iterator begin() const { return iterator(GetEnumerator()); }
  std::default_sentinel_t end() const { return {}; }

 private:
  static TCollectionItem* NewItem(TCollection* collection) { return new T(collection); }
};

template <class T>
void TZRCollection<T>::Sort(const TComparison& compare) {
  const std::unique_ptr<T> scratch(static_cast<T*>(ItemClass()(nullptr)));
  const std::int32_t count = Count();
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::int32_t j = i + 1; j < count; ++j) {
      if (compare(Get(i), Get(j)) > 0) {
        scratch->Assign(*Get(i));
        Get(i)->Assign(*Get(j));
        Get(j)->Assign(*scratch);
      }
    }
  }
}

}  // namespace orv
