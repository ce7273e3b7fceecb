// Value slots for every type code, in both directions, as one table: each
// row is a property of the native class "Values" whose getter hands a native
// value to the script and whose setter takes the value a script assigns.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>

#include "client/v8/class_template_of.h"
#include "client/v8/classes_fake.h"
#include "client/v8/engine_support.h"

namespace orv::engine_test {
namespace {

constexpr const char* kName = "/test/slots.js";

class TValues : public Tv8Object {};

// One row: the property `name` of type code `code`. `read` is a script
// condition on the value as the script first reads it (v is the object),
// `write` a script statement assigning to it (w is a plain object the
// statement may keep the value in), `stored` the check of what the setter
// received, `reread` a script condition after the assignment.
struct SlotRow {
  std::string name;
  std::int32_t code;
  std::string read;
  std::string write;
  std::function<bool()> stored;
  std::string reread;
  std::function<void(Tv8Context&)> prepare;
  std::function<void()> clear;
};

class SlotTable {
 public:
  explicit SlotTable(TClassTemplateOf<TValues>& values) : values_(&values) {}

  // A property holding a value of type R, initially `initial`.
  template <class R>
  SlotTable& Row(std::string name, R initial, std::string read, std::string write = {},
                 std::function<bool(const R&)> stored = {}, std::string reread = {}) {
    auto store = std::make_shared<R>(std::move(initial));
    TPropertySetCallback<TValues, R> setter = nullptr;
    if (!write.empty()) setter = [store](Tv8Context&, TValues&, const R& v) { *store = v; };
    values_->Property<R>(
        name, [store](Tv8Context&, TValues&) { return *store; }, setter, "");
    rows_.push_back({name, TTypeHelper::GetV8Type<R>(), std::move(read), std::move(write),
                     stored ? std::function<bool()>([store, stored] { return stored(*store); })
                            : std::function<bool()>(),
                     std::move(reread), nullptr, [store] { *store = R(); }});
    last_store_ = store;
    return *this;
  }
  // A row whose initial value needs the context.
  template <class R>
  SlotTable& Prepared(std::function<R(Tv8Context&)> make) {
    auto store = std::static_pointer_cast<R>(last_store_);
    rows_.back().prepare = [store, make](Tv8Context& context) { *store = make(context); };
    return *this;
  }
  // Text pointers point into storage the row keeps.
  template <class C>
  SlotTable& TextPointerRow(std::string name, std::basic_string<C> initial, std::string read,
                            std::string write, std::basic_string<C> expected) {
    auto store = std::make_shared<std::basic_string<C>>(std::move(initial));
    values_->Property<const C*>(
        name, [store](Tv8Context&, TValues&) { return store->c_str(); },
        [store](Tv8Context&, TValues&, const C* v) { *store = v; }, "");
    rows_.push_back({name,
                     TTypeHelper::GetV8Type<const C*>(),
                     std::move(read),
                     std::move(write),
                     [store, expected] { return *store == expected; },
                     {},
                     nullptr,
                     [store] { store->clear(); }});
    return *this;
  }

  const std::vector<SlotRow>& rows() const { return rows_; }

 private:
  TClassTemplateOf<TValues>* values_;
  std::vector<SlotRow> rows_;
  std::shared_ptr<void> last_store_;
};

template <class T>
std::function<bool(const T&)> Is(T expected) {
  return [expected](const T& value) { return value == expected; };
}

void BuildTable(Tv8Engine& engine, std::unique_ptr<SlotTable>& table) {
  RegisterFakeClasses(engine);
  auto& values = engine.AddClass<TValues>("Values");
  values.New(nullptr, "");
  table = std::make_unique<SlotTable>(values);
  RefPtr<TShape> shape = New<TShape>();
  shape->label = "native";
  auto label_is = [](std::string label) {
    return [label](const auto& object) { return object && object->Label() == label; };
  };
  (*table)
      .Row<bool>("bool", true, "v.bool === true", "v.bool = false", Is(false))
      .Row<std::int8_t>("int8", -5, "v.int8 === -5", "v.int8 = -100", Is<std::int8_t>(-100))
      .Row<std::uint8_t>("uint8", 250, "v.uint8 === 250", "v.uint8 = 7", Is<std::uint8_t>(7))
      .Row<std::int16_t>("int16", -30000, "v.int16 === -30000", "v.int16 = 1234",
                         Is<std::int16_t>(1234))
      .Row<std::uint16_t>("uint16", 65000, "v.uint16 === 65000", "v.uint16 = 2",
                          Is<std::uint16_t>(2))
      .Row<std::int32_t>("int32", std::numeric_limits<std::int32_t>::min(),
                         "v.int32 === -(2 ** 31)", "v.int32 = 42", Is(42))
      .Row<std::uint32_t>("uint32", std::numeric_limits<std::uint32_t>::max(),
                          "v.uint32 === 2 ** 32 - 1", "v.uint32 = 3e9", Is(3000000000u))
      .Row<std::int64_t>("int64", -(std::int64_t(1) << 62), "v.int64 === -(2n ** 62n)",
                         "v.int64 = 5n", Is<std::int64_t>(5))
      .Row<std::uint64_t>("uint64", std::numeric_limits<std::uint64_t>::max(),
                          "v.uint64 === 2n ** 64n - 1n", "v.uint64 = 9", Is<std::uint64_t>(9))
      .Row<float>("float", 0.5f, "v.float === 0.5", "v.float = 0.25", Is(0.25f))
      .Row<double>("double", 3.25, "v.double === 3.25", "v.double = -1.5", Is(-1.5))
      // One day after 1970-01-01; the missing date crosses as 0 ms.
      .Row<TDateTime>("date", TDateTime(25570),
                      "v.date instanceof Date && v.date.getTime() === 86400000",
                      "v.date = new Date(0)", Is(TDateTime(0)))
      .Row<TDateTime>("nodate", TDateTime(-700000), "v.nodate.getTime() === 0")
      .TextPointerRow<char16_t>("wide", u"grüße", "v.wide === 'grüße'", "v.wide = 'ab'", u"ab")
      .TextPointerRow<char>("narrow", "grüße", "v.narrow === 'grüße'", "v.narrow = 'cd'", "cd")
      .Row<std::u16string>("u16", u"\U0001F600", "v.u16 === '\\u{1F600}'", "v.u16 = 'x'",
                           Is<std::u16string>(u"x"))
      .Row<std::string>("u8", "text", "v.u8 === 'text'", "v.u8 = ''", Is<std::string>(""))
      .Row<std::string>("empty", "", "v.empty === ''")
      .Row<RefPtr<TShape>>("object", shape,
                           "(w.native = v.object) instanceof Shape && v.object === w.native && "
                           "v.object.label === 'native'",
                           "v.object = (w.object = new Shape('made'))", label_is("made"),
                           "v.object === w.object")
      .Row<TShape*>("raw", shape.get(), "v.raw === w.native", "v.raw = new Shape('raw')",
                    [](TShape* const& s) { return s != nullptr; })
      .Row<RefPtr<TShape>>("noobject", nullptr, "v.noobject === undefined")
      .Row<RefPtr<ILabelled>>("nointf", nullptr, "v.nointf === undefined")
      .Row<RefPtr<ILabelled>>("intf", RefPtr<ILabelled>(shape.get()), "v.intf === w.native",
                              "v.intf = (w.intf = new Shape('i'))", label_is("i"),
                              "v.intf === w.intf")
      .Row<RefPtr<Tv8JsObject>>(
          "jsobject", nullptr, "v.jsobject === undefined", "v.jsobject = (w.jsobject = {a: 1})",
          [](const RefPtr<Tv8JsObject>& o) { return o && o->Get<int>("a") == 1; },
          "v.jsobject === w.jsobject")
      .Row<RefPtr<Tv8ClassConstructor>>(
          "ctor", nullptr, "v.ctor === undefined", "v.ctor = (w.ctor = class K {})",
          [](const auto& c) { return c && c->v8_type() == V8T_CLASS_CONSTRUCTOR; },
          "v.ctor === w.ctor && new v.ctor() instanceof w.ctor")
      .Row<RefPtr<Tv8Promise>>(
          "promise", nullptr, "v.promise === undefined",
          "v.promise = (w.promise = Promise.resolve(3))",
          [](const auto& p) { return p && p->v8_type() == V8T_PROMISE; }, "v.promise === w.promise")
      .Row<RefPtr<Tv8PromiseResolver>>("resolver", nullptr, "v.resolver instanceof Promise")
      .Prepared<RefPtr<Tv8PromiseResolver>>(
          [](Tv8Context& context) { return context.NewPromiseResolver(); })
      .Row<RefPtr<Tv8Function>>(
          "fn", nullptr, "v.fn === undefined", "v.fn = (w.fn = a => a + 1)",
          [](const auto& f) { return f && f->Call1(Variant(1)) == Variant(2); }, "v.fn === w.fn")
      .Row<RefPtr<Tv8ModuleNamespace>>(
          "ns", nullptr, "v.ns.answer === 42", "w.ns = v.ns; v.ns = w.ns",
          [](const auto& m) { return m && m->template Get<int>("answer") == 42; }, "v.ns === w.ns")
      .Prepared<RefPtr<Tv8ModuleNamespace>>([](Tv8Context& context) {
        return context.Eval<RefPtr<Tv8ModuleNamespace>>(
            kName, "import('data:text/javascript,export const answer = 42')");
      })
      .Row<Variant>("variant", Variant(7), "v.variant === 7", "v.variant = 'abc'",
                    Is(Variant("abc")))
      .Row<Variant>("vempty", Variant(), "v.vempty === undefined", "v.vempty = null",
                    [](const Variant& v) { return v.IsEmpty(); })
      .Row<Variant>("vcurrency", Variant(Currency::FromDouble(1.5)), "v.vcurrency === 1.5")
      .Row<Variant>("vobject", shape->AsVariant(), "v.vobject === w.native",
                    "v.vobject = [1, 'x', [true]]",
                    [](const Variant& v) {
                      return v.VarType() == (varArray | varVariant) && v.ArrayCount() == 3 &&
                             v.GetElement(1) == Variant("x") &&
                             v.GetElement(2).GetElement(0) == Variant(true);
                    })
      .Row<Variant>(
          "vbuffer", Variant(), "v.vbuffer === undefined",
          "v.vbuffer = new Uint8Array([1, 2]).buffer",
          [](const Variant& v) {
            return v.VarType() == (varArray | varByte) && v.ArrayCount() == 2 &&
                   v.GetElement(1) == Variant(std::uint8_t(2));
          },
          "v.vbuffer instanceof Uint8Array && v.vbuffer.join() === '1,2'")
      .Row<Variant>("vview", Variant(), "v.vview === undefined",
                    "v.vview = new DataView(new ArrayBuffer(3))",
                    [](const Variant& v) {
                      return v.VarType() == (varArray | varByte) && v.ArrayCount() == 3;
                    })
      .Row<RefPtr<TV8Array>>(
          "array", nullptr, "v.array === undefined", "v.array = (w.array = [1, 2])",
          [](const auto& a) { return a && a->Count() == 2; }, "v.array === w.array")
      // Byte arrays reach scripts as Uint8Array.
      .Row<std::vector<std::uint8_t>>(
          "bytes", {1, 2, 255}, "v.bytes instanceof Uint8Array && v.bytes.join() === '1,2,255'",
          "v.bytes = new Uint8Array([9, 8])", Is(std::vector<std::uint8_t>{9, 8}))
      .Row<std::vector<std::int8_t>>(
          "int8s", {-1, 2}, "v.int8s instanceof Int8Array && v.int8s.join() === '-1,2'",
          "v.int8s = new Int8Array([3])", Is(std::vector<std::int8_t>{3}))
      .Row<std::vector<std::int16_t>>(
          "int16s", {-300}, "v.int16s instanceof Int16Array && v.int16s[0] === -300",
          "v.int16s = new Int16Array([4, 5])", Is(std::vector<std::int16_t>{4, 5}))
      .Row<std::vector<std::uint16_t>>(
          "uint16s", {65535}, "v.uint16s instanceof Uint16Array && v.uint16s[0] === 65535",
          "v.uint16s = new Uint16Array([6])", Is(std::vector<std::uint16_t>{6}))
      .Row<std::vector<std::int32_t>>(
          "int32s", {-7, 8}, "v.int32s instanceof Int32Array && v.int32s.join() === '-7,8'",
          "v.int32s = new Int32Array([9])", Is(std::vector<std::int32_t>{9}))
      .Row<std::vector<std::uint32_t>>(
          "uint32s", {4000000000u}, "v.uint32s instanceof Uint32Array && v.uint32s[0] === 4e9",
          "v.uint32s = new Uint32Array([1])", Is(std::vector<std::uint32_t>{1}))
      .Row<std::vector<std::int64_t>>(
          "int64s", {-5}, "v.int64s instanceof BigInt64Array && v.int64s[0] === -5n",
          "v.int64s = new BigInt64Array([6n])", Is(std::vector<std::int64_t>{6}))
      .Row<std::vector<float>>("floats", {0.25f},
                               "v.floats instanceof Float32Array && v.floats[0] === 0.25",
                               "v.floats = new Float32Array([0.5])", Is(std::vector<float>{0.5f}))
      .Row<std::vector<double>>(
          "doubles", {1.5, -2},
          "v.doubles instanceof Float64Array && v.doubles.join() === '1.5,-2'",
          "v.doubles = new Float64Array([3])", Is(std::vector<double>{3}))
      // Arrays of other elements go element by element into script arrays.
      .Row<std::vector<TDateTime>>("dates", {TDateTime(25570)},
                                   "Array.isArray(v.dates) && v.dates[0].getTime() === 86400000",
                                   "v.dates = [new Date(0), new Date(86400000)]",
                                   Is(std::vector<TDateTime>{TDateTime(0), TDateTime(25570)}))
      .Row<std::vector<std::string>>(
          "texts", {"a", "b"}, "Array.isArray(v.texts) && v.texts.join() === 'a,b'",
          "v.texts = ['c', 'grüße']", Is(std::vector<std::string>{"c", "grüße"}))
      .Row<std::vector<RefPtr<TShape>>>(
          "shapes", {shape}, "v.shapes.length === 1 && v.shapes[0] === w.native",
          "v.shapes = [w.native, new Shape('second')]",
          [label_is](const std::vector<RefPtr<TShape>>& shapes) {
            return shapes.size() == 2 && label_is("native")(shapes[0]) &&
                   label_is("second")(shapes[1]);
          })
      .Row<std::vector<Variant>>("variants", {Variant(1), Variant("x")},
                                 "v.variants.length === 2 && v.variants[1] === 'x'",
                                 "v.variants = [true, undefined]",
                                 [](const std::vector<Variant>& v) {
                                   return v.size() == 2 && v[0] == Variant(true) && v[1].IsEmpty();
                                 });
}

TEST(EngineSlots, EveryTypeCodeCrossesBothWays) {
  std::unique_ptr<SlotTable> table;
  WithContext(
      [&](EngineRun& run) {
        Tv8Context& context = run.context();
        RefPtr<TValues> values = context.New<TValues>();
        RefPtr<Tv8JsObject> global = context.Eval<RefPtr<Tv8JsObject>>(kName, "globalThis");
        global->Set<RefPtr<TValues>>("values", values);
        context.Eval<void>(kName, "globalThis.w = {}");
        std::set<std::int32_t> covered;
        for (const SlotRow& row : table->rows()) {
          SCOPED_TRACE(row.name);
          covered.insert(row.code);
          try {
            if (row.prepare) row.prepare(context);
            auto check = [&](const std::string& condition) {
              return context.Eval<bool>(kName, "{ const v = values; " + condition + " }");
            };
            EXPECT_TRUE(check(row.read)) << row.read;
            if (row.write.empty()) continue;
            context.Eval<void>(kName, "{ const v = values; " + row.write + " }");
            EXPECT_TRUE(row.stored()) << row.write;
            if (!row.reread.empty()) {
              EXPECT_TRUE(check(row.reread)) << row.reread;
            }
          } catch (const std::exception& e) {
            ADD_FAILURE() << "raised: " << e.what();
          }
        }
        // Every code a native type can travel as (ArrayBuffer and
        // DataView, 601 and 602, arrive only in variants: vbuffer, vview).
        for (std::int32_t code :
             {1,        2,        3,        4,        5,        6,        7,        8,
              9,        10,       11,       12,       101,      102,      201,      202,
              301,      302,      303,      304,      305,      306,      307,      308,
              501,      600,      0x100002, 0x100003, 0x100004, 0x100005, 0x100006, 0x100007,
              0x100008, 0x10000A, 0x10000B, 0x10000C, 0x1000CA, 0x10012D, 0x1001F5}) {
          EXPECT_TRUE(covered.contains(code)) << "no row for type code " << code;
        }
        EXPECT_TRUE(run.log.errors.empty());
        // Script values held by the table go before their context.
        for (const SlotRow& row : table->rows()) row.clear();
        context.Eval<void>(kName, "delete globalThis.values; delete globalThis.w");
      },
      [&](Tv8Engine& engine) { BuildTable(engine, table); });
}

// A native class no template is registered for.
class TLoose : public Tv8Object {};

TEST(EngineSlots, TheFallbackTemplateIsTheCallersAndLearnsTheTemplateUsed) {
  WithContext(
      [](EngineRun& run) {
        Tv8Context& context = run.context();
        TClassTemplate* shape = context.engine().GetClass("Shape");
        RefPtr<TCircle> circle = context.New<TCircle>();
        TClassTemplate* fallback = shape;
        {
          TArg<RefPtr<TCircle>> slot;
          slot.set(&context, V8T_OBJECT, fallback, circle);
        }
        EXPECT_EQ(fallback, context.engine().GetClass("Circle")) << "the template used";
        void* twin = circle->js_instance();
        {
          TArg<RefPtr<TCircle>> slot;
          slot.set(&context, V8T_OBJECT, fallback, circle);
        }
        EXPECT_EQ(circle->js_instance(), twin) << "sent again: the same twin";
        // An object of a class without template takes the fallback it is
        // given, whatever an earlier conversion used.
        RefPtr<TLoose> loose = context.New<TLoose>();
        TClassTemplate* fresh = shape;
        {
          TArg<RefPtr<TLoose>> slot;
          slot.set(&context, V8T_OBJECT, fresh, loose);
        }
        EXPECT_EQ(loose->js_class_template(), shape);
        RefPtr<TLoose> lost = context.New<TLoose>();
        TClassTemplate* none = nullptr;
        TArg<RefPtr<TLoose>> slot;
        EXPECT_THROW(slot.set(&context, V8T_OBJECT, none, lost), EAssertionFailed);
      },
      [](Tv8Engine& engine) { RegisterFakeClasses(engine); });
}

TEST(EngineSlots, ArrayElementsThatDoNotFitAreRefused) {
  // Arrays of other elements than numbers arrive element by element; an
  // element of the wrong kind refuses the whole assignment.
  std::unique_ptr<SlotTable> table;
  WithContext(
      [&](EngineRun& run) {
        RefPtr<TValues> values = run.context().New<TValues>();
        run.context().Eval<RefPtr<Tv8JsObject>>(kName, "globalThis")->Set("values", values);
        const std::string message = run.context().Eval<std::string>(
            kName, "try { values.texts = ['x', 1]; '' } catch (e) { e.message }");
        EXPECT_NE(message.find("Expected js type is"), std::string::npos) << message;
        EXPECT_EQ(run.context().Eval<std::string>(kName, "values.texts.join()"), "kept");
        EXPECT_NE(
            run.context()
                .Eval<std::string>(kName, "try { values.texts = 'x'; '' } catch (e) { e.message }")
                .find("Expected js type is"),
            std::string::npos);
        for (const SlotRow& row : table->rows()) row.clear();
        run.context().Eval<void>(kName, "delete globalThis.values");
      },
      [&](Tv8Engine& engine) {
        auto& values = engine.AddClass<TValues>("Values");
        values.New(nullptr, "");
        table = std::make_unique<SlotTable>(values);
        table->Row<std::vector<std::string>>("texts", {"kept"}, "true", "unused");
      });
}

}  // namespace
}  // namespace orv::engine_test
