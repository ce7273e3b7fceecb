// Value slots for every type code, in both directions, as one table: each
// row is a property of the native class "Values" whose getter hands a native
// value to the script and whose setter takes the value a script assigns.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>

#include "client/v8/slot_table.h"

namespace orv::engine_test {
namespace {

void BuildTable(Tv8Engine& engine, std::unique_ptr<SlotTable>& table) {
  RegisterFakeClasses(engine);
  auto& values = engine.AddClass<TValues>("Values");
  values.New(nullptr, "");
  table = std::make_unique<SlotTable>(values);
  RefPtr<TShape> shape = New<TShape>();
  shape->label = "native";
  AddScalarRows(*table);
  AddObjectRows(*table, shape);
  AddArrayRows(*table, shape);
}

TEST(EngineSlots, EveryTypeCodeCrossesBothWays) {
  std::unique_ptr<SlotTable> table;
  WithContext(
      [&](EngineRun& run) {
        Tv8Context& context = run.context();
        RefPtr<TValues> values = context.New<TValues>();
        RefPtr<Tv8JsObject> global = context.Eval<RefPtr<Tv8JsObject>>(kSlotsScript, "globalThis");
        global->Set<RefPtr<TValues>>("values", values);
        context.Eval<void>(kSlotsScript, "globalThis.w = {}");
        std::set<std::int32_t> covered;
        for (const SlotRow& row : table->rows()) {
          SCOPED_TRACE(row.name);
          covered.insert(row.code);
          try {
            if (row.prepare) row.prepare(context);
            auto check = [&](const std::string& condition) {
              return context.Eval<bool>(kSlotsScript, "{ const v = values; " + condition + " }");
            };
            EXPECT_TRUE(check(row.read)) << row.read;
            if (row.write.empty()) continue;
            context.Eval<void>(kSlotsScript, "{ const v = values; " + row.write + " }");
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
        context.Eval<void>(kSlotsScript, "delete globalThis.values; delete globalThis.w");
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
        run.context().Eval<RefPtr<Tv8JsObject>>(kSlotsScript, "globalThis")->Set("values", values);
        const std::string message = run.context().Eval<std::string>(
            kSlotsScript, "try { values.texts = ['x', 1]; '' } catch (e) { e.message }");
        EXPECT_NE(message.find("Expected js type is"), std::string::npos) << message;
        EXPECT_EQ(run.context().Eval<std::string>(kSlotsScript, "values.texts.join()"), "kept");
        EXPECT_NE(run.context()
                      .Eval<std::string>(kSlotsScript,
                                         "try { values.texts = 'x'; '' } catch (e) { e.message }")
                      .find("Expected js type is"),
                  std::string::npos);
        for (const SlotRow& row : table->rows()) row.clear();
        run.context().Eval<void>(kSlotsScript, "delete globalThis.values");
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
