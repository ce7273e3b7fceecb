// The script classes of attribute values in a session's script context
// against the stand-in.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_script_session.h"

namespace orv::test {
namespace {

// Each test gets a fresh list of three entries, the text "a" labelled "A", the int32 2 labelled
// "Two" and the text "c" with an empty label. Script reaches the same object as list, so a change
// made on one side can be checked on the other.
class ScriptAttributeValues : public UIScriptSession {
 protected:
  static void SetUpTestSuite() { StartServer(kMainRoadSeed); }

  void SetUp() override {
    UIScriptSession::SetUp();
    // The list is made through session_, so the base set-up has to come first. TearDown goes the
    // other way and drops the list before the base takes its part down.
    list_ = session_->NewV8Object<TUIAttributeValues>();
    list_->Add(Variant("a"), "A");
    list_->Add(Variant(std::int32_t{2}), "Two");
    list_->Add(Variant("c"), "");
    Give("list", list_.get());
  }
  void TearDown() override {
    list_.reset();
    UIScriptSession::TearDown();
  }

  RefPtr<TUIAttributeValues> list_;
};

TEST_F(ScriptAttributeValues, EntriesReadAndWriteTheirFields) {
  // join() flattens the results into one text, where an empty string would leave no trace, so the
  // empty icon is compared inside the script and arrives as "true".
  EXPECT_EQ(Text("[list.length, list[0] instanceof AttributeValue, list[0].value, list[0].label,"
                 " typeof list[1].value, list[1].label, list[2].icon === ''].join()"),
            "3,true,a,A,number,Two,true");
  // The value takes a whole object and gives it back, as e.value.x shows. The last term checks
  // that indexing the list twice gives one and the same script object.
  EXPECT_EQ(Text("const e = list[0]; e.label = 'L'; e.icon = 'star'; e.value = { x: 1 };"
                 " [e.label, e.icon, e.value.x, e === list[0]].join()"),
            "L,star,1,true");
  EXPECT_EQ(list_->Get(0)->GetLabel(), "L");
  EXPECT_EQ(list_->Get(0)->GetIcon(), "star");

  RefPtr<TUIDesignPropertyValue> design = session_->NewV8Object<TUIDesignPropertyValue>();
  design->SetJSIdentifier("Align.Top");
  Give("design", design.get());
  // += reads the identifier and then writes it, so one statement goes through both the getter and
  // the setter.
  EXPECT_EQ(Text("design.identifier += '!'; [design instanceof AttributeValue,"
                 " design instanceof DesignPropertyValue, design.identifier].join()"),
            "true,true,Align.Top!");
  EXPECT_EQ(design->GetJSIdentifier(), "Align.Top!");
}

TEST_F(ScriptAttributeValues, ConstructorsReadTextsDictionariesAndExistingObjects) {
  // Each case is a function body whose result is joined.
  struct Case {
    const char* body;
    const char* expected;
  };
  // typeof stands beside the value where the type matters, since 5 and '5' join to the same text.
  // In the list cases the dictionary among the array's items adds no entry, so four items give
  // length 3, and a lone number gives an empty list.
  const Case cases[] = {
      {"const v = new AttributeValue('s'); return [v.value, v.label === '', v.icon === ''];",
       "s,true,true"},
      {"const v = new AttributeValue(5); return [typeof v.value, v.value, v.label === ''];",
       "number,5,true"},
      {"const v = new AttributeValue(5, 'Five', 'star'); return [v.value, v.label, v.icon];",
       "5,Five,star"},
      // A dictionary alone keeps its value's type; beside a label argument
      // its fields are read as texts and the argument goes unused.
      {"const v = new AttributeValue({ value: 3, label: 'L', icon: 'i' });"
       " return [typeof v.value, v.label, v.icon];",
       "number,L,i"},
      {"const v = new AttributeValue({ value: 3, label: 'L' }, 'X');"
       " return [typeof v.value, v.label];",
       "string,L"},
      {"return [new AttributeValue(list[0]) === list[0], list[0] instanceof AttributeValue];",
       "true,true"},
      {"class Choice extends AttributeValue {}; const v = new Choice('a');"
       " return [v instanceof Choice, v.value];",
       "true,a"},
      {"const v = new DesignPropertyValue({ value: 1, label: 'One', identifier: 'X.One' });"
       " return [v instanceof DesignPropertyValue, v.value, v.label, v.identifier];",
       "true,1,One,X.One"},
      {"const v = new DesignPropertyValue('s', 'S', '', 'X.S');"
       " return [v instanceof DesignPropertyValue, v.value, v.label, v.identifier];",
       "true,s,S,X.S"},
      {"const v = new DesignPropertyValue(7); return [v.value, v.label === '', v.identifier === "
       "''];",
       "7,true,true"},
      {"return [new AttributeValues(list) === list,"
       " new AttributeValues(['a', 'b', 3, { value: 4 }]).length, new AttributeValues(5).length,"
       " new AttributeValues().length];",
       "true,3,0,0"},
      {"const l = new AttributeValues(['a', 'b', 3]); return [l.length, l[1].value];", "2,b"},
  };
  // The arrow function gives each body its own scope, so the cases can all declare v in the one
  // context.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Text("(() => { " + std::string(c.body) + " })().join()"), c.expected);
  }
}

TEST_F(ScriptAttributeValues, TheListFindsDeletesAndAppends) {
  // get compares as the values' same-value rule does: the text "2" finds the
  // number 2; a value no entry has gives null.
  EXPECT_EQ(Text("[list.get('a') === list[0], list.get(2) === list[1], list.get('2') === list[1],"
                 " String(list.get('zz'))].join()"),
            "true,true,true,null");
  // The first delete matches no entry and changes nothing; the second removes the entry of the
  // number 2, and "c" moves from index 2 to 1.
  EXPECT_EQ(Text("list.delete('zz'); list.delete(2); [list.length, list[1].value].join()"), "2,c");
  // Unlike on a plain array, delete by index leaves no hole: the later entries move down. An index
  // past the end reads as null.
  EXPECT_EQ(Text("delete list[0]; [list.length, list[0].value, String(list[5])].join()"),
            "1,c,null");
  EXPECT_EQ(Text("list.clear(); String(list.length)"), "0");
  EXPECT_EQ(Text("String(list.get('a'))"), "null") << "an empty list has none";

  RefPtr<TUIAttributeValues> other = session_->NewV8Object<TUIAttributeValues>();
  other->Add(Variant("x"), "X");
  Give("other", other.get());
  // append hands back the very entry it was given, not a copy, though that entry came from another
  // list.
  EXPECT_EQ(Text("const e = list.append(other[0]); [e === other[0], list.length, list[0].label]"
                 ".join()"),
            "true,1,X");
  // These two only require that something is thrown, whatever its text; the count after them shows
  // that neither call added an entry.
  EXPECT_NE(Thrown("list.append(null)"), "no error");
  EXPECT_NE(Thrown("list.append('text')"), "no error");
  EXPECT_EQ(list_->Count(), 1);
  list_->SetReadOnly(true);
  EXPECT_EQ(Thrown("list.append(other[0])"),
            "Cannot add new value, AttributeValues list is in ReadOnly state");
  EXPECT_EQ(list_->Count(), 1);
}

}  // namespace
}  // namespace orv::test
