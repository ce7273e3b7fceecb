#pragma once
// The root object and the counted-interface protocol every object model
// class builds on.
//
// Interfaces are abstract classes that derive virtually from IInterface, so
// an object implementing several of them still has one count. Asking an
// object for an interface is a dynamic_cast (Supports); the counted bases
// that implement _AddRef/_Release live in the foundation layer.
#include <cstdint>
#include <string>
#include <typeinfo>
#include <utility>

namespace orv {

// Root of the native class hierarchy: a virtual destructor and the class name
// that messages and the serializer use.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject();

  // The unqualified name of the object's dynamic class ("TDataRecord").
  std::string ClassName() const;
};

// The unqualified, demangled name of a type ("TDataRecord", "TList<int>").
std::string UnqualifiedTypeName(const std::type_info& type);

class IInterface {
 public:
  // Both return the new count; objects that are not counted return -1.
  virtual std::int32_t _AddRef() noexcept = 0;
  virtual std::int32_t _Release() noexcept = 0;

 protected:
  ~IInterface() = default;
};

// A counted reference to an interface (or a counted class): adds a reference
// when it takes a pointer and releases it when it lets go.
template <class T>
class RefPtr {
 public:
  RefPtr() noexcept = default;
  RefPtr(std::nullptr_t) noexcept {}
  RefPtr(T* p) noexcept : p_(p) {
    if (p_) p_->_AddRef();
  }
  RefPtr(const RefPtr& o) noexcept : RefPtr(o.p_) {}
  RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  RefPtr(const RefPtr<U>& o) noexcept : RefPtr(static_cast<T*>(o.get())) {}
  template <class U>
  RefPtr(RefPtr<U>&& o) noexcept : p_(o.detach()) {}
  ~RefPtr() { reset(); }

  RefPtr& operator=(RefPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  // Drops the reference; the variable is cleared before the release runs,
  // so a destructor that looks at this variable sees it empty.
  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->_Release();
  }
  // Gives up the reference without releasing it.
  T* detach() noexcept { return std::exchange(p_, nullptr); }
  // Takes over a reference the caller already holds.
  static RefPtr adopt(T* p) noexcept {
    RefPtr r;
    r.p_ = p;
    return r;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  friend bool operator==(const RefPtr& a, const RefPtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const RefPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// The interface I of an object or of another interface, or null.
template <class I, class From>
I* Supports(From* p) noexcept {
  return dynamic_cast<I*>(p);
}
template <class I, class From>
RefPtr<I> Supports(const RefPtr<From>& p) noexcept {
  return RefPtr<I>(dynamic_cast<I*>(p.get()));
}

}  // namespace orv
