#include "common/interfaced_object.h"

#include <cstdio>

#include "rtl/exception.h"

namespace orv {

std::int32_t TInterfacedObject::__Release() noexcept {
  const std::int32_t before = fRefCount.fetch_sub(1, std::memory_order_acq_rel);
  if (before != 1) return before - 1;
  // The last reference went: mark destruction, so that references the
  // destructor takes and drops never bring the count back to a release of 1.
  fRefCount.fetch_or(kDestroying, std::memory_order_relaxed);
  delete this;
  return 0;
}

void TInterfacedObject::FreeChecked() {
  std::int32_t expected = 0;
  if (!fRefCount.compare_exchange_strong(expected, kDestroying, std::memory_order_acq_rel)) {
    throw EInvalidPointer();
  }
  delete this;
}

TInterfacedObject::~TInterfacedObject() {
  // Released or freed objects carry the destruction mark and must be held by
  // nobody now. An object without the mark was never published by New or
  // Create (a member or local object, or a constructor that raised) and still
  // has its creation hold.
  const std::int32_t word = fRefCount.load(std::memory_order_relaxed);
  const std::int32_t held = (word & kDestroying) ? (word & kCountMask) : (word & kCountMask) - 1;
  if (held > 0) {
    // A destructor cannot refuse; the references now dangle. Say so loudly,
    // since the fault shows up far from here.
    std::fprintf(stderr, "Counted object destroyed while %d reference(s) are still held\n",
                 static_cast<int>(held));
  }
}

Variant TInterfacedObject::AsVariant() { return orv::AsVariant(this); }

Variant TObjectImplements::AsVariant() { return orv::AsVariant(this); }

Variant AsVariant(IBaseInterface* obj) {
  if (obj == nullptr) return Variant();
  return Variant::FromInterface(RefPtr<IInterface>(obj), varUnknown);
}

void FreeObject(TObject* obj) {
  if (!obj) return;
  if (auto* counted = dynamic_cast<TInterfacedObject*>(obj)) {
    counted->FreeChecked();
  } else {
    delete obj;
  }
}

}  // namespace orv
