// The attribute model in a script context: getter functions, the value
// protocol with its setter and change handler, getters of lists, copies that
// share their functions, value entries and commands from plain objects.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/api/script_api_harness.h"
#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attribute_command.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"
#include "client/ui/view_events.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv::api_test {
namespace {

// Runs attribute objects against real script functions and checks what comes back, which change
// codes fire and in which order. Function turns source text into a callable, Attribute makes a
// named object in the harness context, and Raised turns an exception into text that can be
// compared. Watch records each change code in codes_ and also in the script array `order`, where
// script setters and change handlers push their own marks, so one joined string shows the whole
// sequence. A test that calls Watch has to create `order` before the first code fires.
class UIAttributesScript : public testing::Test {
 protected:
  RefPtr<Tv8Function> Function(const std::string& code) {
    // The parentheses make the source an expression. Without them an anonymous `function (...) {}`
    // would be read as a declaration lacking a name and fail to parse.
    return h.Eval<RefPtr<Tv8Function>>("(" + code + ")");
  }
  template <class T = TUIAttribute>
  RefPtr<T> Attribute(const std::string& name) {
    // Created through the context, unlike the bare New used for copies in the tests below.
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
  // Gives the text of the exception, or an empty string when nothing was thrown. An exception with
  // an empty text would look the same, and one not derived from std::exception passes through.
  std::string Raised(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  TScriptApiHarness h;
  // Codes as decimal text, in the order they fired.
  std::vector<std::string> codes_;
};

TEST_F(UIAttributesScript, GetterFunctionsComputeFlagsAndTexts) {
  RefPtr<TUIAttribute> attribute = Attribute("a");
  h.Give("a", attribute);
  h.Eval<void>("globalThis.order = []");
  Watch(*attribute);
  // The answer is negated on purpose: visible starts as true, so reading false proves that the
  // function ran and that both identity checks held.
  attribute->SetVisibleGetter(Function("function (target) { return !(this === a && target === a); }").get());
  EXPECT_FALSE(attribute->GetVisible()) << "this and the argument are the attribute";
  attribute->SetBackgroundGetter(Function("() => 'navy'").get());
  EXPECT_EQ(attribute->GetBackground(), "navy");
  EXPECT_TRUE(codes_.empty()) << "a computed value is stored without a code";
  EXPECT_TRUE(attribute->HasHandlers());

  // Setting drops the getter, also when the value stays.
  attribute->SetVisible(false);
  // The last read stored the computed false in the field, so setting false again is no change: the
  // getter goes, no code fires, and the next read returns false from the field alone.
  EXPECT_EQ(attribute->GetVisibleGetter(), nullptr);
  EXPECT_TRUE(codes_.empty());
  EXPECT_FALSE(attribute->GetVisible());

  // An async function answers with a promise even when its result is already known. The read
  // raises, but the getter stays installed until it is cleared explicitly.
  attribute->SetEnabledGetter(Function("async () => true").get());
  EXPECT_EQ(Raised([&] { attribute->GetEnabled(); }), TUIAttribute::kGetterPromise);
  EXPECT_TRUE(attribute->GetEnabledGetter() != nullptr);
  attribute->SetEnabledGetter(nullptr);
  EXPECT_TRUE(attribute->GetEnabled()) << "the field kept its value";

  // The script error reaches the C++ caller as an exception that carries the script's message.
  attribute->SetReadOnlyGetter(Function("() => { throw new Error('no answer'); }").get());
  EXPECT_NE(Raised([&] { attribute->GetReadOnly(); }).find("no answer"), std::string::npos);
  attribute->SetReadOnlyGetter(Function("() => ({})").get());
  EXPECT_NE(Raised([&] { attribute->GetReadOnly(); }), "") << "no Boolean";

  // A copy without script context shares the getter and runs it for itself.
  attribute->SetVisibleGetter(Function("function (target) { return this === target; }").get());
  RefPtr<TUIAttribute> copy = New<TUIAttribute>();
  copy->Assign(attribute.get());
  EXPECT_EQ(copy->GetVisibleGetter(), attribute->GetVisibleGetter());
  // The source's field was last set to false, so true can only come from running the function,
  // with the copy as both `this` and argument.
  EXPECT_TRUE(copy->GetVisible());
}

// Each setter of a property with a getter function drops the function,
// whether the value changes or not; only a change gives the code.
TEST_F(UIAttributesScript, SettersDropTheirGetterFunctions) {
  // Both lists serve as the differing values in the table below. The lambdas capture them by
  // reference, so they must outlive the rows.
  RefPtr<TUIAttributes> list = h.context().New<TUIAttributes>();
  RefPtr<TUIAttributeValues> values = h.context().New<TUIAttributeValues>();
  using A = TUIAttribute&;
  using Getter = Tv8Callable* (TUIAttribute::*)() const;
  using Install = void (TUIAttribute::*)(Tv8Callable*);
  // One property per row: `same` sets the value a fresh attribute already has, `other` sets a
  // different one, and `code` is the single code expected from the two calls together.
  struct Row {
    const char* property;
    Getter getter;
    Install install;
    std::function<void(A)> same, other;
    const char* code;
  };
  const Row rows[] = {
      {"ReadOnly", &TUIAttribute::GetReadOnlyGetter, &TUIAttribute::SetReadOnlyGetter,
       [](A a) { a.SetReadOnly(false); }, [](A a) { a.SetReadOnly(true); }, "11"},
      {"Visible", &TUIAttribute::GetVisibleGetter, &TUIAttribute::SetVisibleGetter,
       [](A a) { a.SetVisible(true); }, [](A a) { a.SetVisible(false); }, "10"},
      {"Enabled", &TUIAttribute::GetEnabledGetter, &TUIAttribute::SetEnabledGetter,
       [](A a) { a.SetEnabled(true); }, [](A a) { a.SetEnabled(false); }, "19"},
      {"Background", &TUIAttribute::GetBackgroundGetter, &TUIAttribute::SetBackgroundGetter,
       [](A a) { a.SetBackground(""); }, [](A a) { a.SetBackground("red"); }, "12"},
      {"Foreground", &TUIAttribute::GetForegroundGetter, &TUIAttribute::SetForegroundGetter,
       [](A a) { a.SetForeground(""); }, [](A a) { a.SetForeground("red"); }, "13"},
      {"SubAttributes", &TUIAttribute::GetSubAttributesGetter,
       &TUIAttribute::SetSubAttributesGetter, [](A a) { a.SetSubAttributes(nullptr); },
       [&](A a) { a.SetSubAttributes(list.get()); }, "17"},
      {"PossibleValues", &TUIAttribute::GetPossibleValuesGetter,
       &TUIAttribute::SetPossibleValuesGetter, [](A a) { a.SetPossibleValues(nullptr); },
       [&](A a) { a.SetPossibleValues(values.get()); }, "15"},
  };
  for (const Row& row : rows) {
    // A fresh attribute per row, because `same` is only a non-change while the field still has its
    // initial value.
    RefPtr<TUIAttribute> attribute = Attribute("a");
    std::vector<std::string> codes;
    attribute->OnChange(&codes, [&](IAttribute*, std::int32_t code, IAttribute*) {
      codes.push_back(std::to_string(code));
    });
    // The order matters: `same` must come before `other` alters the field. The getter is installed
    // anew each time, so each setter call has one to drop.
    for (const auto* change : {&row.same, &row.other}) {
      ((*attribute).*row.install)(Function("() => undefined").get());
      (*change)(*attribute);
      EXPECT_EQ(((*attribute).*row.getter)(), nullptr) << row.property;
    }
    // For Visible, setting true gives nothing and setting false gives 10, so the list is exactly
    // one entry. A code from the unchanged call would make it two.
    EXPECT_EQ(codes, std::vector<std::string>{row.code}) << row.property;
  }
  // The held list again: only the getter goes.
  RefPtr<TUIAttribute> attribute = Attribute("held");
  // Set before the handler is attached, so the code for this first change is not recorded.
  attribute->SetPossibleValues(values.get());
  attribute->SetPossibleValuesGetter(Function("() => null").get());
  std::vector<std::string> codes;
  attribute->OnChange(&codes, [&](IAttribute*, std::int32_t code, IAttribute*) {
    codes.push_back(std::to_string(code));
  });
  attribute->SetPossibleValues(values.get());
  EXPECT_EQ(attribute->GetPossibleValuesGetter(), nullptr);
  EXPECT_EQ(attribute->PossibleValuesHeld(), values.get());
  EXPECT_TRUE(codes.empty());
}

// A getter answering a promise, fulfilled or rejected, is refused at once
// and the field keeps its value; the program goes on.
TEST_F(UIAttributesScript, PromisesFromGettersAreRefused) {
  RefPtr<TUIAttribute> attribute = Attribute("a");
  // A value none of the getters below produces, so the final read shows whether a refused answer
  // leaked into the field.
  attribute->SetBackground("navy");
  // The three promises are fulfilled, rejected and never settled; the state makes no difference to
  // the refusal.
  for (const char* code : {"async () => 'red'", "async () => { throw new Error('late'); }",
                           "() => new Promise(() => {})"}) {
    attribute->SetBackgroundGetter(Function(code).get());
    EXPECT_EQ(Raised([&] { attribute->GetBackground(); }), TUIAttribute::kGetterPromise) << code;
    attribute->SetValueGetter(Function(code).get());
    EXPECT_EQ(Raised([&] { attribute->GetValue(); }), TUIAttribute::kGetterPromise) << code;
    attribute->SetValueGetter(nullptr);
  }
  attribute->SetBackgroundGetter(nullptr);
  EXPECT_EQ(attribute->GetBackground(), "navy");
  // The context still evaluates code after a rejected promise that no script handled.
  EXPECT_EQ(h.Eval<int>("1 + 1"), 2);
}

TEST_F(UIAttributesScript, SettingTheValue) {
  RefPtr<TUIAttribute> attribute = Attribute("a");
  h.Give("a", attribute);
  // `current` is what the value getter reports. It stays 5 throughout, so the getter's answer can
  // be told apart from a value that was set.
  h.Eval<void>("globalThis.order = []; globalThis.current = 5;");
  Watch(*attribute);
  attribute->SetValueGetter(Function("() => current").get());
  // The setter returns a text unlike its input, which shows later who receives the result and who
  // receives the value.
  attribute->SetValueSetter(
      Function("function (target, value) { order.push(`setter ${this === target} ${value}`);"
               " return 'stored'; }")
          .get());
  attribute->SetChange(
      Function("function (target, value) { order.push(`change ${this === a} ${value}`); }").get());

  int calls = 0;
  // The comparison is with the getter's 5. As they match, the setter, the code, the change handler
  // and the completion callback are all skipped.
  attribute->SetValueAsync(Variant(5), [&](const Variant&) { ++calls; }, {});
  EXPECT_EQ(calls, 0) << "the same value as the getter reports";
  EXPECT_EQ(h.Eval<std::string>("order.join('|')"), "");

  Variant outcome;
  attribute->SetValueAsync(Variant(7), [&](const Variant& v) { outcome = v; }, {});
  // Setting 7 runs the script setter first, then fires code 4, then calls the change handler. That
  // handler sees the 7 passed in, while the completion callback gets the setter's 'stored'.
  EXPECT_EQ(h.Eval<std::string>("order.join('|')"), "setter true 7|code 4|change true 7");
  EXPECT_EQ(V2Str(outcome), "stored");
  EXPECT_EQ(V2Int(attribute->GetValue()), 5) << "the getter answers, not the field";

  RefPtr<TUIAttribute> untyped = Attribute("untyped");
  EXPECT_EQ(untyped->GetType(), TDataClassField::dtSpec);
  untyped->SetValue(Variant("text"));
  // An attribute with no type yet takes its type from the first value set.
  EXPECT_EQ(untyped->GetType(), AttributeTypeOf(Variant("text")));
  EXPECT_NE(untyped->GetType(), TDataClassField::dtSpec);
}

TEST_F(UIAttributesScript, GettersOfLists) {
  RefPtr<TUIAttribute> attribute = Attribute("a");
  RefPtr<TUIAttributeValues> values = h.context().New<TUIAttributeValues>();
  values->Add(Variant("x"), "X");
  h.Give("values", values);
  h.Give("a", attribute);
  attribute->SetPossibleValuesGetter(Function("() => values").get());
  EXPECT_EQ(attribute->GetPossibleValues(), values.get());
  // Returning a list from the getter also makes the attribute its parent.
  EXPECT_EQ(values->GetParent(), attribute.get());
  // An answer that is neither a list nor an array gives null instead of an exception.
  attribute->SetPossibleValuesGetter(Function("() => 42").get());
  EXPECT_EQ(attribute->GetPossibleValues(), nullptr);
  attribute->SetPossibleValuesGetter(Function("() => ['a', { value: 2, label: 'B' }, 7]").get());
  ASSERT_NE(attribute->GetPossibleValues(), nullptr) << "an array is read";
  // Three elements go in and two entries come out, so an unsuitable element is left out without
  // failing the whole read.
  EXPECT_EQ(attribute->GetPossibleValues()->Count(), 2);
  attribute->SetPossibleValuesGetter(Function("async () => values").get());
  EXPECT_EQ(Raised([&] { attribute->GetPossibleValues(); }), TUIAttributeValues::kGetterPromise);

  RefPtr<TUIAttributes> loop = h.context().New<TUIAttributes>();
  // The list now contains the attribute, so taking it as that attribute's own sub-attributes would
  // close a cycle. The read raises and the held list stays null.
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
  // The Boolean answer comes back as a variant, whose text form is "True".
  EXPECT_EQ(V2Str(TUIAttribute::CallGetter(*Function("function () { return this === a; }"),
                                           h.Eval<Variant>("a"))),
            "True");
}

TEST_F(UIAttributesScript, ValueEntriesAndCommandsFromPlainObjects) {
  RefPtr<TUIAttributeValue> entry =
      New<TUIAttributeValue>(h.Eval<Variant>("({ value: 5, label: 'Five', icon: 'five' })"),
                             "unused", "unused");
  // The number 5 from the object is held as a string. The object's own label and icon win over the
  // two text arguments.
  EXPECT_EQ(entry->GetValue().VarType(), varUString);
  EXPECT_EQ(V2Str(entry->GetValue()), "5");
  EXPECT_EQ(entry->GetLabel() + "," + entry->GetIcon(), "Five,five");

  TSessionBase* session = &h.session();
  RefPtr<TUIAttribute> owner = Attribute("owner");
  h.Give("owner", owner);
  const auto command = [&](const std::string& code) {
    // Parenthesised so that the braces are read as an object literal, not as a block.
    RefPtr<Tv8JsObject> source = h.Eval<RefPtr<Tv8JsObject>>("(" + code + ")");
    return New<TUIAttributeCommand>(session, owner.get(), *source);
  };
  // A label without a command function is refused, whereas the objects below that have neither are
  // accepted.
  EXPECT_EQ(Raised([&] { command("{ label: 'Go' }"); }), TUIAttributeCommand::kNotFunction);
  RefPtr<TUIAttributeCommand> silent = command("{ name: 'n' }");
  // With no command function, executing does nothing; with no `enabled` entry, the command counts
  // as enabled.
  silent->Execute(Variant("t"));
  EXPECT_TRUE(silent->IsEnabled(Variant()));
  EXPECT_FALSE(command("{ enabled: false }")->IsEnabled(Variant()));
  // Both functions are called with the owner as `this`, not the object literal they were written
  // in, and get the target as argument.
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
  // The copy gets command objects of its own, but they share the same script function.
  EXPECT_NE(copy->GetCommands()[0], asked);
  EXPECT_EQ(copy->GetCommands()[0]->Command(), asked->Command());
}

// Handlers run with the attribute as `this` and the event object; a
// released event no longer refers to the attribute.
TEST_F(UIAttributesScript, ClickHandlersAndTheirEventObjects) {
  RefPtr<TUIAttribute> attribute = Attribute("a");
  h.Give("a", attribute);
  h.Eval<void>("globalThis.seen = []");
  // Besides recording what it sees, the handler stores the event in a global, so script can still
  // reach it after the call.
  RefPtr<Tv8Function> handler = Function(
      "function (e) { seen.push(this === a, e.target === a, e.button, e.x, e.shift);"
      " globalThis.kept = e; e.handled = true; return 'done'; }");
  RefPtr<Tv8JsAttributeButtonClickEvent> event =
      h.context().NewEvent<Tv8JsAttributeButtonClickEvent>();
  event->Target(static_cast<IUIAttribute*>(attribute.get()));
  event->Init(3, 4, true, false, false, false, false, true);
  event->Button("ok");
  // Published as a global only so that it can be evaluated into a variant for the call.
  h.Give("ev", RefPtr<Tv8Object>(event));
  Variant outcome;
  std::string error;
  TUIAttribute::CallClick(
      *handler, static_cast<IUIAttribute*>(attribute.get()), h.Eval<Variant>("ev"),
      [&](const Variant& v) { outcome = v; },
      [&](TErrorData* e) { error = BridgeText(e->_error); });
  // Removes the extra script reference, leaving `kept` as the one the test still needs.
  h.Eval<void>("delete globalThis.ev");
  EXPECT_EQ(error, "");
  EXPECT_EQ(V2Str(outcome), "done");
  EXPECT_EQ(h.Eval<std::string>("String(seen)"), "true,true,ok,3,true");
  // The flag set by script is visible on the C++ object.
  EXPECT_TRUE(event->Handled());
  // Releasing the C++ reference clears the target for script, though plain data such as the button
  // remains readable through `kept`.
  event.reset();
  EXPECT_TRUE(h.Eval<bool>("kept.target === undefined || kept.target === null"));
  EXPECT_EQ(h.Eval<std::string>("kept.button"), "ok");

  // With a variant target the handler gets (target, event).
  RefPtr<Tv8Function> both =
      Function("function (t, e) { globalThis.pair = [this === a, t === a, e]; }");
  TUIAttribute::CallClick(*both, h.Eval<Variant>("a"), Variant("e"), [](const Variant&) {}, {});
  EXPECT_EQ(h.Eval<std::string>("String(pair)"), "true,true,e");
  const std::string failing = "function () { throw new Error('handler failed'); }";
  // A handler that fails at once: the error goes to the error callback
  // and, as the call failed outright, to the caller too.
  const std::string raised = Raised([&] {
    TUIAttribute::CallKeyDown(*Function(failing), static_cast<IUIAttribute*>(attribute.get()),
                              Variant(), [](const Variant&) {},
                              [&](TErrorData* e) { error = BridgeText(e->_error); });
  });
  // The text was empty after the earlier call, so it comes from this failure.
  EXPECT_NE(error.find("handler failed"), std::string::npos);
  EXPECT_NE(raised.find("handler failed"), std::string::npos);
}

}  // namespace
}  // namespace orv::api_test
