// Margins.
#include "client/ui/margins.h"

namespace orv {

void TUIMargins::Assign(TUIMargins* ASource) {
  if (!ASource) return;
  __left = ASource->__left;
  __top = ASource->__top;
  __right = ASource->__right;
  __bottom = ASource->__bottom;
}

Variant TUIMargins::SideValue(const TUISize& side) {
  Variant value = side.Get();
  // The null of an unset side becomes 0, so callers can use it as a number.
  return value.IsNull() ? Variant(std::int32_t{0}) : value;
}

TUIMargins* TUIMargins::Empty() {
  // Held for the rest of the program, so the plain pointer stays valid; a change to it reaches
  // every user.
  static const RefPtr<TUIMargins> empty = New<TUIMargins>();
  return empty.get();
}

}  // namespace orv
