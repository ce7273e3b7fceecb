// The attribute model in a script context: getter functions, the value
// protocol with its setter and change handler, getters of lists, copies that
// share their functions, value entries and commands from plain objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/script_api_harness.h"
#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attribute_command.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv::api_test {
namespace {

class UIAttributesScript : public testing::Test {
 protected:
  RefPtr<Tv8Function> Function(const std::string& code) {
    return h.Eval<RefPtr<Tv8Function>>("(" + code + ")");
  }
  template <class T = TUIAttribute>
  RefPtr<T> Attribute(const std::string& name) {
    RefPtr<T> attribute = h.context().New<T>();
    attribute->SetName(name);
    return attribute;
  }
  std::vector<std::string> Watch(TUIAttribute& attribute) {
    attribute.OnChange(this, [this](IAttribute*, std::int32_t code, IAttribute*) {
      codes_.push_back(std::to_string(code));
      h.Eval<void>("globalThis.order.push('code " + std::to_string(code) + "')");
    });
    return {};
  }
  std::string Raised(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  TScriptApiHarness h;
  std::vector<std::string> codes_;
};

TEST_F(UIAttributesScript, GetterFunctionsComputeFlagsAndTexts) {
  RefPtr<TUIAttribute> attribute = Attribute("a");
  h.Give("a", attribute);
  h.Eval<void>("globalThis.order = []");
  Watch(*attribute);
  attribute->SetVisibleGetter(Function("function (target) { return !(this === a && target === a); }").get());
  EXPECT_FALSE(attribute->GetVisible()) << "this and the argument are the attribute";
  attribute->SetBackgroundGetter(Function("() => 'navy'").get());
  EXPECT_EQ(attribute->GetBackground(), "navy");
  EXPECT_TRUE(codes_.empty()) << "a computed value is stored without a code";
  EXPECT_TRUE(attribute->HasHandlers());

  // Setting drops the getter, also when the value stays.
  attribute->SetVisible(false);
  EXPECT_EQ(attribute->GetVisibleGetter(), nullptr);
  EXPECT_TRUE(codes_.empty());
  EXPECT_FALSE(attribute->GetVisible());

  attribute->SetEnabledGetter(Function("async () => true").get());
  EXPECT_EQ(Raised([&] { attribute->GetEnabled(); }), TUIAttribute::kGetterPromise);
  EXPECT_TRUE(attribute->GetEnabledGetter() != nullptr);
  attribute->SetEnabledGetter(nullptr);
  EXPECT_TRUE(attribute->GetEnabled()) << "the field kept its value";

  attribute->SetReadOnlyGetter(Function("() => { throw new Error('no answer'); }").get());
  EXPECT_NE(Raised([&] { attribute->GetReadOnly(); }).find("no answer"), std::string::npos);
  attribute->SetReadOnlyGetter(Function("() => ({})").get());
  EXPECT_NE(Raised([&] { attribute->GetReadOnly(); }), "") << "no Boolean";

  // A copy without script context shares the getter and runs it for itself.
  attribute->SetVisibleGetter(Function("function (target) { return this === target; }").get());
  RefPtr<TUIAttribute> copy = New<TUIAttribute>();
  copy->Assign(attribute.get());
  EXPECT_EQ(copy->GetVisibleGetter(), attribute->GetVisibleGetter());
  EXPECT_TRUE(copy->GetVisible());
}

TEST_F(UIAttributesScript, SettingTheValue) {
  RefPtr<TUIAttribute> attribute = Attribute("a");
  h.Give("a", attribute);
  h.Eval<void>("globalThis.order = []; globalThis.current = 5;");
  Watch(*attribute);
  attribute->SetValueGetter(Function("() => current").get());
  attribute->SetValueSetter(
      Function("function (target, value) { order.push(`setter ${this === target} ${value}`);"
               " return 'stored'; }")
          .get());
  attribute->SetChange(
      Function("function (target, value) { order.push(`change ${this === a} ${value}`); }").get());

  int calls = 0;
  attribute->SetValueAsync(Variant(5), [&](const Variant&) { ++calls; }, {});
  EXPECT_EQ(calls, 0) << "the same value as the getter reports";
  EXPECT_EQ(h.Eval<std::string>("order.join('|')"), "");

  Variant outcome;
  attribute->SetValueAsync(Variant(7), [&](const Variant& v) { outcome = v; }, {});
  EXPECT_EQ(h.Eval<std::string>("order.join('|')"), "setter true 7|code 4|change true 7");
  EXPECT_EQ(V2Str(outcome), "stored");
  EXPECT_EQ(V2Int(attribute->GetValue()), 5) << "the getter answers, not the field";

  RefPtr<TUIAttribute> spec = Attribute("spec");
  EXPECT_EQ(spec->GetType(), TDataClassField::dtSpec);
  spec->SetValue(Variant("text"));
  EXPECT_EQ(spec->GetType(), AttributeTypeOf(Variant("text")));
  EXPECT_NE(spec->GetType(), TDataClassField::dtSpec);
}

TEST_F(UIAttributesScript, GettersOfLists) {
  RefPtr<TUIAttribute> attribute = Attribute("a");
  RefPtr<TUIAttributeValues> values = h.context().New<TUIAttributeValues>();
  values->Add(Variant("x"), "X");
  h.Give("values", values);
  h.Give("a", attribute);
  attribute->SetPossibleValuesGetter(Function("() => values").get());
  EXPECT_EQ(attribute->GetPossibleValues(), values.get());
  EXPECT_EQ(values->GetParent(), attribute.get());
  attribute->SetPossibleValuesGetter(Function("() => ['not', 'a', 'list']").get());
  EXPECT_EQ(attribute->GetPossibleValues(), nullptr);
  attribute->SetPossibleValuesGetter(Function("async () => values").get());
  EXPECT_EQ(Raised([&] { attribute->GetPossibleValues(); }), TUIAttributeValues::kGetterPromise);

  RefPtr<TUIAttributes> loop = h.context().New<TUIAttributes>();
  loop->Add(static_cast<IAttribute*>(attribute.get()));
  h.Give("loop", loop);
  attribute->SetSubAttributesGetter(Function("() => loop").get());
  EXPECT_EQ(Raised([&] { attribute->GetSubAttributes(); }), TUIAttribute::kInsideItself);
  EXPECT_EQ(attribute->SubAttributesHeld(), nullptr);
  attribute->SetSubAttributesGetter(Function("() => Promise.resolve(loop)").get());
  EXPECT_EQ(Raised([&] { attribute->GetSubAttributes(); }), TUIAttributes::kGetterPromise);
  RefPtr<TUIAttributes> fine = h.context().New<TUIAttributes>();
  h.Give("fine", fine);
  attribute->SetSubAttributesGetter(Function("() => fine").get());
  EXPECT_EQ(attribute->GetSubAttributes(), fine.get());
  EXPECT_EQ(fine->Owner(), attribute.get());

  // The static calls with a variant target.
  EXPECT_EQ(TUIAttributeValues::CallValuesGetter(*Function("(t) => t === a ? values : null"),
                                                 h.Eval<Variant>("a")),
            values);
  EXPECT_EQ(V2Str(TUIAttribute::CallGetter(*Function("function () { return this === a; }"),
                                           h.Eval<Variant>("a"))),
            "True");
}

TEST_F(UIAttributesScript, ValueEntriesAndCommandsFromPlainObjects) {
  RefPtr<TUIAttributeValue> entry =
      New<TUIAttributeValue>(h.Eval<Variant>("({ value: 5, label: 'Five', icon: 'five' })"),
                             "unused", "unused");
  EXPECT_EQ(entry->GetValue().VarType(), varUString);
  EXPECT_EQ(V2Str(entry->GetValue()), "5");
  EXPECT_EQ(entry->GetLabel() + "," + entry->GetIcon(), "Five,five");

  TSessionBase* session = &h.session();
  RefPtr<TUIAttribute> owner = Attribute("owner");
  h.Give("owner", owner);
  const auto command = [&](const std::string& code) {
    RefPtr<Tv8JsObject> source = h.Eval<RefPtr<Tv8JsObject>>("(" + code + ")");
    return New<TUIAttributeCommand>(session, owner.get(), *source);
  };
  EXPECT_EQ(Raised([&] { command("{ label: 'Go' }"); }), TUIAttributeCommand::kNotFunction);
  RefPtr<TUIAttributeCommand> silent = command("{ name: 'n' }");
  silent->Execute(Variant("t"));
  EXPECT_TRUE(silent->IsEnabled(Variant()));
  EXPECT_FALSE(command("{ enabled: false }")->IsEnabled(Variant()));
  RefPtr<TUIAttributeCommand> asked =
      command("{ label: 'Ask', shortcut: 'F2', command(t) { globalThis.ran = [this === owner, t]; },"
              " enabled(t) { return this === owner && t === 'yes'; } }");
  EXPECT_TRUE(asked->IsEnabled(Variant("yes")));
  EXPECT_FALSE(asked->IsEnabled(Variant("no")));
  EXPECT_EQ(asked->Shortcut(), "F2");
  asked->Execute(Variant("target"));
  EXPECT_EQ(h.Eval<std::string>("String(globalThis.ran)"), "true,target");

  owner->SetCommands({asked});
  EXPECT_TRUE(owner->HasHandlers());
  RefPtr<TUIAttribute> copy = New<TUIAttribute>();
  copy->Assign(owner.get());
  ASSERT_EQ(copy->GetCommands().size(), 1u);
  EXPECT_NE(copy->GetCommands()[0], asked);
  EXPECT_EQ(copy->GetCommands()[0]->Command(), asked->Command());
}

}  // namespace
}  // namespace orv::api_test
