#pragma once
// TUIMargins: four sides, each a TUISize (script class `Margins`). A side
// never set reads as the integer 0.
#include "client/ui/size.h"
#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

class TSession;

class TUIMargins : public Tv8Object {
 public:
  explicit TUIMargins(Tv8Context* AContext = nullptr) : Tv8Object(AContext, nullptr) {}

  virtual Variant GetBottom() { return SideValue(__bottom); }
  virtual Variant GetLeft() { return SideValue(__left); }
  virtual Variant GetRight() { return SideValue(__right); }
  virtual Variant GetTop() { return SideValue(__top); }
  // Each raises the size's invalid-value error and then keeps the side.
  virtual void SetBottom(const Variant& value) { __bottom.Set(value); }
  virtual void SetLeft(const Variant& value) { __left.Set(value); }
  virtual void SetRight(const Variant& value) { __right.Set(value); }
  virtual void SetTop(const Variant& value) { __top.Set(value); }
  // Copies the four size records exactly; none changes nothing.
  virtual void Assign(TUIMargins* ASource);

  TUISize& _Left() { return __left; }
  TUISize& _Top() { return __top; }
  TUISize& _Right() { return __right; }
  TUISize& _Bottom() { return __bottom; }

  // A shared instance without script context, made on first use.
  static TUIMargins* Empty();
  // A native margins object, or a plain script object whose sides with a
  // value are set on new margins made in the session.
  static bool IsMarginsObject(TSession* ASession, const Variant& AValue,
                              RefPtr<TUIMargins>& AMargins);

 protected:
  static Variant SideValue(const TUISize& side);

  TUISize __left, __top, __right, __bottom;
};

}  // namespace orv
