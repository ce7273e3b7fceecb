#pragma once
// TSmartPointer<T>: an owning record for one object, shared by all its
// copies; the object goes when the last copy does. A counted object is kept
// alive by its own count (the record holds one reference on it); any other
// object is freed by a small counted destroyer that the copies share.
//
//   auto stream = TSmartPointer<TMemoryStream>::Make();
//   TSmartPointer<TRecord> record = AsPtr(Create<TRecord>(session));
#include <type_traits>
#include <utility>

#include "common/interfaced_object.h"

namespace orv {

// Frees a plain object when its last reference goes.
template <class T>
class TSmartPointerDestroyer : public TInterfacedObject {
 public:
  explicit TSmartPointerDestroyer(T* object) : _sp(object) {}
  ~TSmartPointerDestroyer() override { Free(std::exchange(_sp, nullptr)); }

  T* _sp;
};

template <class T>
class TSmartPointer {
 public:
  TSmartPointer() = default;
  // Takes the object: a counted one gains a reference, any other one is
  // owned from now on.
  TSmartPointer(T* object) { Assign(object, /*adopt=*/false); }
  static TSmartPointer From(T* object) { return TSmartPointer(object); }

  // A new T built from the arguments.
  template <class... Args>
  static TSmartPointer Make(Args&&... args) {
    TSmartPointer result;
    result.Assign(Create<T>(std::forward<Args>(args)...), /*adopt=*/false);
    return result;
  }

  // Assigning another object lets go of the previous one.
  TSmartPointer& operator=(T* object) {
    Assign(object, /*adopt=*/false);
    return *this;
  }

  // As taking the object, except that a counted object's reference is one
  // the caller already holds and hands over.
  void Attach(T* object) { Assign(object, /*adopt=*/true); }

  // Gives the object up without freeing it: a counted object keeps the
  // record's reference (now the caller's), any other object belongs to the
  // caller. Both fields are cleared.
  T* Detach() {
    T* object = std::exchange(_obj, nullptr);
    if (IInterface* intf = _intf.detach()) {
      if (auto* destroyer = dynamic_cast<TSmartPointerDestroyer<T>*>(intf)) {
        // Other copies may share the destroyer: from now on it frees nothing.
        destroyer->_sp = nullptr;
        intf->_Release();
      }
    }
    return object;
  }

  // Clears the record, then lets go of the object (freeing it when this was
  // the last copy).
  void Release() {
    _obj = nullptr;
    _intf.reset();
  }

  T* get() const { return _obj; }
  T* operator->() const { return _obj; }
  T& operator*() const { return *_obj; }

  bool Assigned() const { return _intf != nullptr; }
  explicit operator bool() const { return _obj != nullptr; }
  bool operator!() const { return _obj == nullptr; }
  friend bool operator==(const TSmartPointer& pointer, const T* object) {
    return pointer._obj == object;
  }

 private:
  void Assign(T* object, bool adopt) {
    // Assigning the object the record already owns changes nothing (a second
    // destroyer would free it twice).
    if (object && object == _obj) {
      if (adopt && Counted(object)) Counted(object)->_Release();
      return;
    }
    RefPtr<IInterface> intf;
    if (TInterfacedObject* counted = Counted(object)) {
      intf = adopt ? RefPtr<IInterface>::adopt(counted) : RefPtr<IInterface>(counted);
    } else if (object) {
      intf = New<TSmartPointerDestroyer<T>>(object);
    }
    _obj = object;
    _intf = std::move(intf);
  }

  static TInterfacedObject* Counted(T* object) {
    if constexpr (IsCounted<T>) {
      return object;
    } else if constexpr (std::is_polymorphic_v<T>) {
      return dynamic_cast<TInterfacedObject*>(object);
    } else {
      return nullptr;
    }
  }

  T* _obj = nullptr;
  RefPtr<IInterface> _intf;  // decides the lifetime
};

// Any object as a smart pointer.
template <class T>
TSmartPointer<T> AsPtr(T* object) {
  return TSmartPointer<T>(object);
}
template <class T>
TSmartPointer<T> AsSmartPointer(T* object) {
  return TSmartPointer<T>(object);
}

}  // namespace orv
