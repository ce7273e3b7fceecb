// Slot table rows: native objects, script values and variants.
#include <cstdint>
#include <limits>

#include "client/v8/slot_table.h"

namespace orv::engine_test {

// The order of the rows matters: the condition of "object" puts the native shape in w.native, and
// "raw", "intf" and "vobject" compare with it later. Each Prepared call must directly follow the
// Row it belongs to and repeat that row's type exactly, because it casts the table's last store to
// that type without a check and sets the callback on the last row added.
void AddObjectRows(SlotTable& table, const RefPtr<TShape>& shape) {
  // A row without a write script gets a null setter, as "noobject" and "nointf" do, and is tested
  // for reading only. In "raw" the store is a bare pointer that owns nothing, so its check tests
  // for null and does not dereference the shape the script made.
  table
      .Row<RefPtr<TShape>>("object", shape,
                           "(w.native = v.object) instanceof Shape && v.object === w.native && "
                           "v.object.label === 'native'",
                           "v.object = (w.object = new Shape('made'))", LabelIs("made"),
                           "v.object === w.object")
      .Row<TShape*>("raw", shape.get(), "v.raw === w.native", "v.raw = new Shape('raw')",
                    [](TShape* const& s) { return s != nullptr; })
      .Row<RefPtr<TShape>>("noobject", nullptr, "v.noobject === null")
      .Row<RefPtr<ILabelled>>("nointf", nullptr, "v.nointf === null")
      .Row<RefPtr<ILabelled>>("intf", RefPtr<ILabelled>(shape.get()), "v.intf === w.native",
                              "v.intf = (w.intf = new Shape('i'))", LabelIs("i"),
                              "v.intf === w.intf")
      .Row<RefPtr<Tv8JsObject>>(
          "jsobject", nullptr, "v.jsobject === null", "v.jsobject = (w.jsobject = {a: 1})",
          [](const RefPtr<Tv8JsObject>& o) { return o && o->Get<int>("a") == 1; },
          "v.jsobject === w.jsobject")
      .Row<RefPtr<Tv8ClassConstructor>>(
          "ctor", nullptr, "v.ctor === null", "v.ctor = (w.ctor = class K {})",
          [](const auto& c) { return c && c->v8_type() == V8T_CLASS_CONSTRUCTOR; },
          "v.ctor === w.ctor && new v.ctor() instanceof w.ctor")
      .Row<RefPtr<Tv8Promise>>(
          "promise", nullptr, "v.promise === null",
          "v.promise = (w.promise = Promise.resolve(3))",
          [](const auto& p) { return p && p->v8_type() == V8T_PROMISE; }, "v.promise === w.promise")
      .Row<RefPtr<Tv8PromiseResolver>>("resolver", nullptr, "v.resolver instanceof Promise")
      .Prepared<RefPtr<Tv8PromiseResolver>>(
          [](Tv8Context& context) { return context.NewPromiseResolver(); })
      .Row<RefPtr<Tv8Function>>(
          "fn", nullptr, "v.fn === null", "v.fn = (w.fn = a => a + 1)",
          [](const auto& f) { return f && f->Call1(Variant(1)) == Variant(2); }, "v.fn === w.fn")
      .Row<RefPtr<Tv8ModuleNamespace>>(
          "ns", nullptr, "v.ns.answer === 42", "w.ns = v.ns; v.ns = w.ns",
          [](const auto& m) { return m && m->template Get<int>("answer") == 42; }, "v.ns === w.ns")
      .Prepared<RefPtr<Tv8ModuleNamespace>>([](Tv8Context& context) {
        // The row starts out as nullptr, and this value replaces it once a context exists, so that
        // the read condition finds answer === 42. In script import() gives a promise, while the
        // type asked for here is the module namespace behind it.
        return context.Eval<RefPtr<Tv8ModuleNamespace>>(
            kSlotsScript, "import('data:text/javascript,export const answer = 42')");
      })
      .Row<Variant>("variant", Variant(7), "v.variant === 7", "v.variant = 'abc'",
                    Is(Variant("abc")))
      .Row<Variant>("vempty", Variant(), "v.vempty === undefined", "v.vempty = null",
                    [](const Variant& v) { return v.IsEmpty(); })
      .Row<Variant>("vcurrency", Variant(Currency::FromDouble(1.5)), "v.vcurrency === 1.5")
      .Row<Variant>("vobject", shape->AsVariant(), "v.vobject === w.native",
                    "v.vobject = [1, 'x', [true]]",
                    [](const Variant& v) {
                      // Elements count from zero: for [1, 'x', [true]] the count is 3, element 1
                      // is 'x', and element 2 is the inner array with true at 0.
                      return v.VarType() == (varArray | varVariant) && v.ArrayCount() == 3 &&
                             v.GetElement(1) == Variant("x") &&
                             v.GetElement(2).GetElement(0) == Variant(true);
                    })
      .Row<Variant>(
          "vbuffer", Variant(), "v.vbuffer === undefined",
          "v.vbuffer = new Uint8Array([1, 2]).buffer",
          [](const Variant& v) {
            // The variant holds the bytes and not the script's buffer, so the script reads back a
            // Uint8Array where it assigned an ArrayBuffer. That is why the last condition compares
            // the contents, '1,2', and not the identity.
            return v.VarType() == (varArray | varByte) && v.ArrayCount() == 2 &&
                   v.GetElement(1) == Variant(std::uint8_t(2));
          },
          "v.vbuffer instanceof Uint8Array && v.vbuffer.join() === '1,2'")
      .Row<Variant>("vview", Variant(), "v.vview === undefined",
                    "v.vview = new DataView(new ArrayBuffer(3))",
                    [](const Variant& v) {
                      // A view of 3 bytes arrives as a byte array of 3.
                      return v.VarType() == (varArray | varByte) && v.ArrayCount() == 3;
                    })
      .Row<RefPtr<TV8Array>>(
          "array", nullptr, "v.array === null", "v.array = (w.array = [1, 2])",
          [](const auto& a) { return a && a->Count() == 2; }, "v.array === w.array");
}

}  // namespace orv::engine_test
