#pragma once
// Dictionaries of objects with an ownership rule:
//   TObjectDictionary<K,T>            optionally owns its values (T*): a value
//                                     that is removed is freed
//   TInterfacedObjectDictionary<K,T>  holds one counted reference on each value
// Both report every value they gain or lose to their notification hook; the
// caller's OnValueNotify handler runs first.
#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/generic_list.h"
#include "common/interfaced_object.h"
#include "common/list_base.h"
#include "rtl/exception.h"

namespace orv {

// A hash map that reports its values as they are added, extracted or removed
// (by Remove, Clear, replacement of a key's value, or destruction).
template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class TDictionary : public TObject {
 public:
  using Map = std::unordered_map<K, V, Hash, KeyEqual>;

  TDictionary() = default;
  TDictionary(const TDictionary&) = delete;
  TDictionary& operator=(const TDictionary&) = delete;
  // Subclasses that react to removals call Clear in their own destructor,
  // while their hook is still theirs.
  ~TDictionary() override { detail::ClearOnDestruction(*this); }

  int Count() const { return static_cast<int>(items_.size()); }

  // Raises EListError when the key is present.
  void Add(const K& key, V value) {
    auto [it, inserted] = items_.try_emplace(key, std::move(value));
    if (!inserted) throw EListError("Duplicates not allowed");
    ValueNotify(it->second, TCollectionNotification::cnAdded);
  }

  // Adds the pair, or replaces the key's value (the old value is reported
  // removed, then the new one added). Storing the value a key already has
  // changes nothing.
  void AddOrSetValue(const K& key, V value) {
    auto it = items_.find(key);
    if (it == items_.end()) {
      Add(key, std::move(value));
      return;
    }
    if (it->second == value) return;
    V old = std::exchange(it->second, std::move(value));
    ValueNotify(old, TCollectionNotification::cnRemoved);
    ValueNotify(it->second, TCollectionNotification::cnAdded);
  }

  void Remove(const K& key) {
    auto it = items_.find(key);
    if (it == items_.end()) return;
    V value = std::move(it->second);
    items_.erase(it);
    ValueNotify(value, TCollectionNotification::cnRemoved);
  }

  // Every value is reported removed, also when the report of another raises;
  // the first error is raised afterwards.
  void Clear() {
    Map items = std::exchange(items_, {});
    std::exception_ptr error;
    for (auto& [key, value] : items) {
      try {
        ValueNotify(value, TCollectionNotification::cnRemoved);
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
    if (error) std::rethrow_exception(error);
  }

  bool TryGetValue(const K& key, V& value) const {
    auto it = items_.find(key);
    if (it == items_.end()) return false;
    value = it->second;
    return true;
  }
  // The key's value; raises EListError when the key is missing.
  const V& Items(const K& key) const {
    auto it = items_.find(key);
    if (it == items_.end()) throw EListError("Item not found");
    return it->second;
  }
  bool ContainsKey(const K& key) const { return items_.contains(key); }
  bool ContainsValue(const V& value) const {
    for (const auto& [key, v] : items_) {
      if (v == value) return true;
    }
    return false;
  }

  std::vector<K> Keys() const {
    std::vector<K> keys;
    for (const auto& [key, value] : items_) keys.push_back(key);
    return keys;
  }
  std::vector<V> Values() const {
    std::vector<V> values;
    for (const auto& [key, value] : items_) values.push_back(value);
    return values;
  }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  const TCollectionNotifyEvent<V>& OnValueNotify() const { return on_value_notify_; }
  void OnValueNotify(TCollectionNotifyEvent<V> handler) { on_value_notify_ = std::move(handler); }

 protected:
  // Takes the key's pair out without reporting it as removed.
  std::pair<K, V> ExtractPair(const K& key) {
    auto node = items_.extract(key);
    if (node.empty()) return {key, V{}};
    std::pair<K, V> pair{std::move(node.key()), std::move(node.mapped())};
    ValueNotify(pair.second, TCollectionNotification::cnExtracted);
    return pair;
  }

  virtual void ValueNotify(const V& value, TCollectionNotification action) {
    if (on_value_notify_) on_value_notify_(value, action);
  }

 private:
  Map items_;
  TCollectionNotifyEvent<V> on_value_notify_;
};

template <class K, class T, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class TObjectDictionary : public TDictionary<K, T*, Hash, KeyEqual> {
  using Base = TDictionary<K, T*, Hash, KeyEqual>;

 public:
  explicit TObjectDictionary(bool valueOwner = true) : fValueOwner(valueOwner) {}
  ~TObjectDictionary() override { detail::ClearOnDestruction(*this); }

  // Takes the key's value out without freeing it; the caller owns it now.
  T* Extract(const K& key) { return this->ExtractPair(key).second; }

  // Removes every key that holds the value, without freeing the value.
  void Detach(T* value) {
    std::vector<K> keys;
    for (const auto& [key, v] : *this) {
      if (v == value) keys.push_back(key);
    }
    fDetaching = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{fDetaching};
    for (const K& key : keys) this->Remove(key);
  }

 protected:
  void ValueNotify(T* const& value, TCollectionNotification action) override {
    Base::ValueNotify(value, action);
    if (action == TCollectionNotification::cnRemoved && value && fValueOwner && !fDetaching) {
      Free(value);
    }
  }

 private:
  bool fValueOwner;
  bool fDetaching = false;
};

template <class K, class T, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class TInterfacedObjectDictionary : public TDictionary<K, T*, Hash, KeyEqual> {
  static_assert(IsCounted<T>, "TInterfacedObjectDictionary holds counted objects");
  using Base = TDictionary<K, T*, Hash, KeyEqual>;

 public:
  TInterfacedObjectDictionary() = default;
  ~TInterfacedObjectDictionary() override { detail::ClearOnDestruction(*this); }

  // Takes the key's value out; the dictionary's reference passes to the
  // result. Null when the key is missing.
  RefPtr<T> Extract(const K& key) { return RefPtr<T>::adopt(this->ExtractPair(key).second); }

 protected:
  void ValueNotify(T* const& value, TCollectionNotification action) override {
    Base::ValueNotify(value, action);
    if (!value) return;
    if (action == TCollectionNotification::cnAdded) {
      static_cast<TInterfacedObject*>(value)->__AddRef();
    } else if (action == TCollectionNotification::cnRemoved) {
      static_cast<TInterfacedObject*>(value)->__Release();
    }
  }
};

}  // namespace orv
