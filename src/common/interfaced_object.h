#pragma once
// Counted base objects: the lifetime rules every object of the model follows.
//
//   RefPtr<TFoo> foo = New<TFoo>(args...);  // count 1, held by foo
//   TFoo* raw = Create<TFoo>(args...);      // count 0: an owner takes it over
//   list.Add(raw);                          // ... a counted list, a smart pointer
//   Free(raw);                              // or freed; refused while references are held
//
// A counted object is made only through New or Create (its operator new is not
// public), so the count protects it from the first constructor on, and it goes
// either when its last reference is released or through Free, never through a
// plain delete.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "rtl/object.h"
#include "rtl/variant.h"

namespace orv {

// Answered by every object of the system: leads from an interface reference
// back to the object behind it.
class IBaseInterface : public virtual IInterface {
 public:
  static constexpr std::string_view IID = "{1787FC5F-1111-BBBB-BBBB-9C143C8136BB}";

  virtual TObject* _obj() noexcept = 0;

 protected:
  ~IBaseInterface() = default;
};

// The counted base. Its count word carries the number of references in bits
// 0-30 and, in bit 31, the mark that destruction has begun: references taken
// and dropped while the destructor runs can then never destroy it again.
class TInterfacedObject : public TObject, public virtual IBaseInterface {
 public:
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;

  std::int32_t _AddRef() noexcept override { return __AddRef(); }
  std::int32_t _Release() noexcept override { return __Release(); }
  TObject* _obj() noexcept override { return this; }

  // Both return the new value of the whole count word.
  std::int32_t __AddRef() noexcept { return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::int32_t __Release() noexcept;

  // The number of references, without the in-destruction mark.
  std::int32_t RefCount() const noexcept {
    return fRefCount.load(std::memory_order_relaxed) & kCountMask;
  }

  // A variant of type 13 holding the object's basic interface; it adds one
  // reference. (AsVariant(nullptr) gives an empty variant.)
  Variant AsVariant();

 protected:
  TInterfacedObject() noexcept = default;
  ~TInterfacedObject() override;

  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* p) noexcept { ::operator delete(p); }

 private:
  static constexpr std::int32_t kDestroying = std::int32_t(0x80000000u);
  static constexpr std::int32_t kCountMask = 0x7FFFFFFF;

  // The creation hold: the word starts at 1, so that references taken and
  // dropped inside a constructor cannot destroy the half-built object.
  std::atomic<std::int32_t> fRefCount{1};

  // Gives the creation hold back once the whole constructor chain has run.
  void AfterConstruction() noexcept { fRefCount.fetch_sub(1, std::memory_order_acq_rel); }
  // Destroys an object nobody holds; raises EInvalidPointer (and leaves the
  // object alive) while references are outstanding.
  void FreeChecked();

  template <class T, class... Args>
  friend T* Create(Args&&... args);
  template <class T, class... Args>
  friend RefPtr<T> New(Args&&... args);
  friend void FreeObject(TObject* obj);
};

// Answers the interface protocol without counting: _AddRef and _Release
// return -1 and the owner frees the object.
class TObjectImplements : public TObject, public virtual IBaseInterface {
 public:
  std::int32_t _AddRef() noexcept override { return -1; }
  std::int32_t _Release() noexcept override { return -1; }
  TObject* _obj() noexcept override { return this; }

  // A variant of type 13 holding the object's basic interface. The variant's
  // reference does not keep the object alive: its owner still frees it.
  Variant AsVariant();
};

// The object's basic interface as a variant of type 13, or an empty variant
// for a null object. The object behind such a variant comes back through
// IBaseInterface::_obj.
Variant AsVariant(IBaseInterface* obj);

template <class T>
inline constexpr bool IsCounted = std::is_base_of_v<TInterfacedObject, T>;

// Builds an object the way its class expects to be owned by whoever frees
// it: a counted object comes out with count 0 (unless its constructor stored
// references to itself), any other object is simply new.
template <class T, class... Args>
T* Create(Args&&... args) {
  T* obj = new T(std::forward<Args>(args)...);
  if constexpr (IsCounted<T>) static_cast<TInterfacedObject*>(obj)->AfterConstruction();
  return obj;
}

// Builds a counted object and hands out its first reference (the creation
// hold becomes that reference, so the object is never at count 0 in between).
template <class T, class... Args>
RefPtr<T> New(Args&&... args) {
  static_assert(IsCounted<T>, "New<T> makes counted objects; use Create<T> for others");
  return RefPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// Frees an owned object. A counted object is destroyed only while nothing
// holds it: otherwise EInvalidPointer ("Invalid pointer operation") is raised
// and the object stays alive.
void FreeObject(TObject* obj);

template <class T>
void Free(T* obj) {
  if constexpr (std::is_base_of_v<TObject, T>) {
    FreeObject(obj);
  } else {
    delete obj;
  }
}

// Adds one reference to the object in the variable, when there is one.
template <class T>
void AddRef(T* obj) noexcept {
  if (obj) obj->_AddRef();
}

// Clears the variable first, then releases the object it held, so that a
// destructor reaching the variable finds it empty.
template <class T>
void ReleaseAndNil(T*& var) noexcept {
  if (T* obj = std::exchange(var, nullptr)) obj->_Release();
}
template <class T>
void ReleaseAndNil(RefPtr<T>& var) noexcept {
  var.reset();
}

}  // namespace orv
