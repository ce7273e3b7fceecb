// The script classes of attributes, their kinds, attribute lists and
// commands in a session's script context against the stand-in: how the
// constructors choose a class, the members, the notifications a native
// observer sees, the events fired from script, and the lists' access by
// position and name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attributes.h"
#include "client/ui/ui_script_session.h"

namespace orv::test {
namespace {

// The tests evaluate script text in the session's context and compare the answers as strings.
// Where the native side matters they also take the same object out as a TUIAttribute. State that a
// test keeps between evaluations sits on globalThis, since the constants inside a Joined body end
// with its function.
class ScriptAttributes : public UIScriptSession {
 protected:
  // gtest calls this once before the suite's first test, so the tests share the server it starts.
  static void SetUpTestSuite() { StartServer(kMainRoadSeed); }

  // A function body whose result is joined.
  std::string Joined(std::string_view body) {
    // Array join writes null and undefined as empty text and flattens nested arrays. So [null,
    // true, [1, 2]] reads ",true,1,2", and an empty place in an expected string stands for null,
    // undefined, an empty string or an empty list. Bodies that must tell these apart compare with
    // === first.
    return Text("(() => { " + std::string(body) + " })().join()");
  }
};

// One row of a table: a function body for Joined and the joined text it must give.
struct Case {
  const char* body;
  const char* expected;
};

TEST_F(ScriptAttributes, ConstructorsChooseTheClassOfTheKind) {
  // Each body declares its own constants, so the rows do not depend on each other. Page indexes
  // count from zero: with two pages, activePageIndex 2 lies past the end and activePage is null,
  // while 1 gives 'p2'.
  const Case cases[] = {
      {"const a = new Attribute({ kind: 1, caption: 'A' });"
       " return [a instanceof AttributePanel, a.kind, a.caption];",
       "true,1,A"},
      {"const a = new Attribute({ name: 'x' }); return [a instanceof AttributePanel, a.kind, "
       "a.name];",
       "false,0,x"},
      {"const a = new AttributePanel({ kind: 0, name: 'a' });"
       " return [a instanceof Attribute, a instanceof AttributePanel, a.kind];",
       "true,false,0"},
      {"const a = new AttributePanel({ caption: 'P' }, [{ name: 'x' }]);"
       " return [a instanceof AttributePanel, a.kind, a.attributes.length];",
       "true,1,1"},
      // "kind" alone makes no dictionary: a new empty panel.
      {"const a = new AttributePanel({ kind: 1 });"
       " return [a instanceof AttributePanel, a.caption === '', a.attributes];",
       "true,true,"},
      {"const s = new AttributeHorizontalSplit([{ name: 'a' }, { name: 'b' }]);"
       " return [s instanceof AttributeHorizontalSplit, s.attributes.length, "
       "s.attributes[1].name];",
       "true,2,b"},
      {"const s = new AttributeHorizontalSplit({ name: 's' }, [{ name: 'a' }]);"
       " return [s.name, s.attributes.length];",
       "s,1"},
      {"const s = new AttributeSheet({ name: 's' }, [{ caption: 'p1', kind: 1 },"
       " { caption: 'p2', kind: 1 }]); s.activePageIndex = 2; const none = s.activePage;"
       " s.activePageIndex = 1; return [s.pages.length, none === null, s.activePage.caption];",
       "2,true,p2"},
      {"const s = new AttributeSpace(); const t = new AttributeSpace({ text: 'Gap' });"
       " return [s instanceof AttributeSpace, s.kind, t.text];",
       "true,3,Gap"},
      {"const b = new AttributeButton({ caption: 'Go', icon: 'play' });"
       " return [b instanceof AttributeButton, b.caption, b.icon];",
       "true,Go,play"},
      {"const i = new AttributeImage({ imageKind: 2, image: 'a.png' });"
       " return [i instanceof AttributeImage, i.imageKind, i.image, i.value];",
       "true,2,a.png,a.png"},
      // An object is taken as it is by its own class only.
      {"const a = new Attribute({ name: 'a' }); const p = new AttributePanel({ caption: 'p' });"
       " const other = new AttributePanel(a); return [new Attribute(a) === a,"
       " new Attribute(p) === p, new AttributePanel(p) === p, other === a,"
       " other instanceof AttributePanel, new Attribute(a, [{ name: 's' }]).subattributes.length];",
       "true,true,true,false,true,1"},
      {"class Group extends AttributePanel {}; const g = new Group({ caption: 'c' });"
       " return [g instanceof Group, g.caption];",
       "true,c"},
      {"const a = new Attribute({ name: 'a' }, [{ name: 'x' }, { name: 'y' }]);"
       " return [a.subattributes.length, a.children === a.subattributes];",
       "2,true"},
  };
  for (const Case& c : cases) {
    // Names the failing body in the output, since all rows share one expectation line.
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Joined(c.body), c.expected);
  }
  EXPECT_EQ(Thrown("new Attribute()"), "new Attribute(...) cannot be called with these arguments.");
  // A panel constructor accepts a lone "kind" and makes an empty panel, but Attribute refuses it
  // just as it refuses an empty call.
  EXPECT_EQ(Thrown("new Attribute({ kind: 1 })"),
            "new Attribute(...) cannot be called with these arguments.");
  // The name makes this a proper dictionary, so the call gets past the argument check and the
  // unknown kind itself is reported.
  EXPECT_EQ(Thrown("new Attribute({ kind: 9, name: 'x' })"),
            "Attribute's 'kind' property type is invalid.");
  EXPECT_EQ(Thrown("new AttributeImage()"),
            "new AttributeImage(...) cannot be called with these arguments.");
  // A single string is not enough for a command, although a string is the first of the four
  // positional arguments used further down.
  EXPECT_EQ(Thrown("new AttributeCommand('x')"),
            "Cannot create AttributeCommand with these arguments. Use new AttributeCommand( "
            "labelOrDict, icon, command ) instead.");
  // The command of a dictionary is checked when the object is built. Compare getEnabled, where a
  // value that is no function is taken as no getter.
  EXPECT_EQ(Thrown("new AttributeCommand({ label: 'x', command: 5 })"),
            "AttributeCommand.command property must be a function!");
}

// The steps share one attribute and build on each other. The rename to 'B' has to come after the
// check of the error text that quotes the name `a`, and a getter set in one step stays until a
// later one clears it.
TEST_F(ScriptAttributes, MembersReadAndWriteTheModel) {
  // The Integer type is what makes the text value further down an error.
  Eval<void>("globalThis.a = new Attribute({ name: 'a', type: AttributeValueType.Integer })");
  RefPtr<TUIAttribute> a = Eval<RefPtr<TUIAttribute>>("a");
  // The native checks below dereference this pointer, so a null must end the test here.
  ASSERT_TRUE(a);
  // A label that is no string hides the label and keeps its text.
  EXPECT_EQ(Joined("a.label = 5; const hidden = a.label; a.label = 'L';"
                   " return [hidden === undefined, a.label];"),
            "true,L");
  // Hiding from the native side looks the same to script as assigning a label that is no string:
  // the label reads undefined while the model keeps "L".
  a->SetShowLabel(false);
  EXPECT_EQ(Text("String(a.label)"), "undefined");
  EXPECT_EQ(a->GetLabel(), "L");
  // A getter function decides until a value is set.
  EXPECT_EQ(Joined("a.getVisible = () => false; const followed = a.visible;"
                   " a.visible = true; return [followed, a.getVisible === null, a.visible];"),
            "false,true,true");
  // A getter that is no function counts as none, so the attribute falls back to its own enabled
  // state.
  EXPECT_EQ(Joined("a.getEnabled = 5; return [a.getEnabled === null, a.enabled];"), "true,true");
  // Two dictionaries become subattributes, but not the child list.
  EXPECT_EQ(Joined("const two = [{ name: 'x' }, { name: 'y' }]; a.subattributes = two;"
                   " a.attributes = two; return [a.subattributes.length, a.attributes];"),
            "2,");
  // Null and an empty list both join to "", so this shows only that the two earlier subattributes
  // are no longer listed.
  EXPECT_EQ(Joined("a.subattributes = 5; return [a.subattributes];"), "");
  // With start position 0, rfind can match only at the beginning: it gives 0 when the message
  // starts with this text and npos otherwise. The rest of the message is left open.
  EXPECT_EQ(Thrown("a.values = [{ value: 'text', label: 'Text' }]")
                .rfind("AttributeValue `Text` type is invalid. Attribute `a` expects type", 0),
            0u);
  // Assigning something that is no list clears the values to null instead of keeping the two from
  // before.
  EXPECT_EQ(Joined("a.values = [{ value: 1 }, { value: 2 }]; const n = a.values.length;"
                   " a.values = 5; return [n, a.values === null];"),
            "2,true");
  // The plain values were cleared just before, so the 3 can come only from the getter.
  EXPECT_EQ(Joined("a.getValues = () => new AttributeValues([{ value: 3 }]);"
                   " return [a.values[0].value];"),
            "3");
  // The assignment itself is accepted; the error arises when the value is read and the getter
  // answers a promise.
  EXPECT_EQ(Thrown("a.getValue = async () => 1; a.value"), "Value getter cannot return a promise.");
  // The async getter from the step before is still in place and has to be cleared first, or
  // reading the value would throw again.
  EXPECT_EQ(Joined("a.getValue = null; a.value = 7; a.oldValue = 6; a.defaultValue = 1;"
                   " return [a.value, a.oldValue, a.defaultValue, a.getValue];"),
            "7,6,1,");
  // The setter function receives the attribute and the new value. It does not replace the storing:
  // the value reads 8 afterwards as well.
  EXPECT_EQ(Joined("let stored; a.setValue = (attr, v) => { stored = v; }; a.value = 8;"
                   " return [stored, a.value];"),
            "8,8");
  // A dictionary changes the existing margins object in place. Only the sides it names are set, so
  // left keeps the 5 from the plain number while top becomes '2px'.
  EXPECT_EQ(Joined("a.margins = 5; const m = a.margins; a.margins = { top: '2px' };"
                   " return [m === a.margins, m.left, m.top];"),
            "true,5,2px");
  EXPECT_EQ(Joined("a.width = '10ch'; a.height = 20; a.hint = 'h'; a.alignment = Alignment.Right;"
                   " a.readOnly = true; a.expanded = true; a.data = { d: 1 }; a.name = 'B';"
                   " return [a.width, a.height, a.hint, a.alignment, a.readOnly, a.expanded,"
                   " a.data.d, a.name, a.kind, a.type === AttributeValueType.Integer];"),
            "10ch,20,h,1,true,true,1,B,0,true");
  EXPECT_EQ(a->GetName(), "B");
  // The font is one lasting object, so a change made through a kept reference shows when the
  // property is read again.
  EXPECT_EQ(Joined("const f = a.font; f.size = 12; return [a.font === f, a.font.size];"),
            "true,12");
  // A command from a dictionary, as the model holds it.
  EXPECT_EQ(Joined("const c = new Attribute({ name: 'c', commands: [{ name: 'run', label: 'Run',"
                   " command: () => 1 }] }).commands;"
                   " return [Array.isArray(c), c.length, c[0] instanceof AttributeCommand,"
                   " c[0].name, c[0].label, typeof c[0].command];"),
            "true,1,true,run,Run,function");
  // The positional order is label, icon, shortcut, command. The name is not among them and stays
  // empty.
  EXPECT_EQ(Joined("const c = new AttributeCommand('Run', 'play', 'Ctrl+R', () => 2);"
                   " return [c.label, c.icon, c.shortcut, c.name === '', c.command()];"),
            "Run,play,Ctrl+R,true,2");
  // An attribute without commands gives an empty list and not null, so script can read its length
  // unchecked.
  EXPECT_EQ(Joined("return [new Attribute({ name: 'n' }).commands.length];"), "0");
  // The tree: parent, delete, invalidate.
  EXPECT_EQ(Joined("const p = new AttributePanel({ caption: 'p' }, [{ name: 'x' }]);"
                   " const x = p.attributes[0]; const parent = x.parent; x.invalidate(true);"
                   " x.delete(); return [parent === p, p.attributes.length, x.parent, p.parent];"),
            "true,0,,");
}

// The comparison covers the order as well as the codes. Six assignments yield four codes, because
// changeOnTyping is a quiet setting and the second visible = false changes nothing.
TEST_F(ScriptAttributes, ANativeObserverSeesTheChangesOfScriptAssignments) {
  Eval<void>("globalThis.a = new Attribute({ name: 'a', label: 'start' })");
  RefPtr<TUIAttribute> a = Eval<RefPtr<TUIAttribute>>("a");
  ASSERT_TRUE(a);
  std::vector<std::int32_t> codes;
  // The address of codes serves as the key of this registration; the same key is used to end it
  // below.
  a->OnChange(&codes,
              [&codes](IAttribute*, std::int32_t code, IAttribute*) { codes.push_back(code); });
  Eval<void>(
      "a.visible = false; a.label = 'x'; a.width = 100; a.values = ['a'];"
      " a.changeOnTyping = true; a.visible = false");
  EXPECT_EQ(codes, (std::vector<std::int32_t>{10, 2, 21, 15}))
      << "quiet settings and unchanged values tell nothing";
  // The callback refers to the local vector, while the script's global keeps the attribute alive
  // beyond this test. The registration must therefore end before codes goes out of scope.
  a->OnChange(&codes, nullptr);
}

// Setting a handler returns the one it replaces. A call without arguments fires click and
// dblClick, but for keyDown and change it returns the handler instead. An event loses its target
// once its handler is done, so a kept event reads an empty target.
TEST_F(ScriptAttributes, EventsFiredFromScriptCallTheHandlers) {
  Eval<void>("globalThis.a = new Attribute({ name: 'a' }); globalThis.seen = [];");
  // click: exchanged, then fired with the attribute as `this` and target.
  EXPECT_EQ(Joined("function f() {} function g(e) { seen.push(this === a, e.target === a);"
                   " globalThis.kept = e; }"
                   " const first = a.click(f); const second = a.click(g);"
                   " const fired = a.click(); return [first, second === f, fired, seen,"
                   " kept.target];"),
            ",true,,true,true,");
  // The argument decides the meaning: a function is stored as the handler, while 'ok' fires the
  // event and arrives as its button. The button stays readable on the kept event after the target
  // is gone.
  EXPECT_EQ(Joined("seen = []; a.buttonClick((e) => { seen.push(e.button, e.target === a);"
                   " globalThis.kept = e; }); const r = a.buttonClick('ok');"
                   " return [r, seen, kept.target, kept.button];"),
            ",ok,true,,ok");
  // Both spellings fire the handler set through dblClick, hence two entries.
  EXPECT_EQ(Joined("seen = []; a.dblClick(() => seen.push('double')); a.doubleClick();"
                   " a.dblClick(); return [seen];"),
            "double,double");
  // A call without arguments hands the handler back and removes it: the second call gives k and
  // the third finds nothing.
  EXPECT_EQ(Joined("function k() {} const first = a.keyDown(k); const second = a.keyDown();"
                   " const third = a.keyDown(); return [first, second === k, third];"),
            ",true,");
  // The handler returns undefined, so getting c itself back shows that change() read it and did
  // not run it.
  EXPECT_EQ(Joined("function c() {} const first = a.change(c); return [first, a.change() === c];"),
            ",true");
  // Without a handler nothing happens.
  EXPECT_EQ(Text("String(new Attribute({ name: 'b' }).click())"), "undefined");

  // A failing handler reaches the session's error callback; the member
  // returns normally.
  EXPECT_EQ(Text("a.click(() => { throw new Error('click failed'); }); String(a.click())"),
            "undefined");
  EXPECT_TRUE(Reported("click failed"));
  // A handler that answers a promise keeps its event until it settles.
  Eval<void>(
      "globalThis.settled = false; a.click(async (e) => { await null;"
      " globalThis.during = e.target === a; globalThis.kept = e; settled = true; });"
      " a.click()");
  // The handler goes on only after its await, so the loop must run before the results exist.
  // "during" shows the target still set after the await, though a.click() had returned by then.
  PumpUntil([this] { return Eval<bool>("settled"); });
  EXPECT_EQ(Text("[during, kept.target].join()"), "true,");
}

// The list is global and every step changes it for the next, so the order of the rows and of the
// later checks matters.
TEST_F(ScriptAttributes, ListsGiveAttributesByPositionAndName) {
  Eval<void>(
      "globalThis.l = new Attributes([{ name: 'a', value: 1 }, { name: 'B', value: 2 },"
      " { name: 'b', value: 3 }]);");
  // Positions lose their fraction, so 1.7 means 1. Names ignore case and the first match wins, so
  // 'b' finds 'B' at position 1. Assigning to l[9] is ignored without an error. After l[1] = x the
  // list is a, x, b, and deleting 'B' therefore removes b and leaves a, x.
  const Case cases[] = {
      {"return [l.length, l[0].name, l.get(1).name, l.get(1.7).name, l.get('b').name,"
       " l.get('zz'), l.value('A'), l.value(2), l.value('zz') === undefined];",
       "3,a,B,B,B,,1,3,true"},
      {"return [new Attributes(l) === l, new Attributes().length, new Attributes(5).length];",
       "true,0,0"},
      {"const x = new Attribute({ name: 'x' }); l[1] = x; l[9] = x;"
       " return [l.length, l[1] === x, x.parent];",
       "3,true,"},
      {"l.delete('B'); return [l.length, l[0].name, l[1].name];", "2,a,x"},
      {"l.delete(0); delete l[0]; return [l.length];", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Joined(c.body), c.expected);
  }
  Eval<void>(
      "l.append(new Attribute({ name: 'q' })); l.append(new Attribute({ name: 'Q' }));"
      " l.append(new Attribute({ name: 'r' }))");
  // 'q' and 'Q' both go, which leaves only 'r'.
  EXPECT_EQ(Joined("l.delete('q'); return [l.length, l[0].name];"), "1,r")
      << "a name deletes every attribute of that name";
  // The list is now r, s, t, so 3 is the first position past the end.
  Eval<void>("l.append(new Attribute({ name: 's' })); l.append(new Attribute({ name: 't' }))");
  for (const char* key : {"3", "-1", "-2.5"}) {
    SCOPED_TRACE(key);
    for (const char* member : {"get", "value", "delete"}) {
      // The message quotes the position after its fraction is cut toward zero, so -2.5 is reported
      // as -2. The cast to int cuts the same way.
      const std::string index = std::to_string(static_cast<int>(std::stod(key)));
      EXPECT_EQ(Thrown(std::string("l.") + member + "(" + key + ")"),
                "Attribute index " + index + " is out of bounds.");
    }
  }
  // An unknown name gives null or undefined, but a key that is neither number nor text is an
  // error.
  EXPECT_EQ(Thrown("l.get({})"),
            "Unsupported parameter. Attribute can be accessed by index or name.");
  // True is not converted to position 1, which exists here and would otherwise be deleted.
  EXPECT_EQ(Thrown("l.delete(true)"),
            "Unsupported parameter. Attribute can be accessed by index or name.");
  EXPECT_EQ(Joined("l.clear(); return [l.length];"), "0");

  // A list never takes in the attribute it belongs to.
  EXPECT_EQ(Thrown("const p = new AttributePanel({ caption: 'p' }, [{ name: 'x' }]);"
                   " p.attributes.append(p)"),
            "An attribute cannot be placed inside itself.");
  // Replacing an entry is held to the same rule as appending one.
  EXPECT_EQ(Thrown("const p = new AttributePanel({ caption: 'p' }, [{ name: 'x' }]);"
                   " p.attributes[0] = p"),
            "An attribute cannot be placed inside itself.");
  // The rule covers subattributes too, and an array assigned as a whole.
  EXPECT_EQ(Thrown("const p = new AttributePanel({ caption: 'p' }); p.subattributes = [p]"),
            "An attribute cannot be placed inside itself.");
  EXPECT_EQ(Thrown("const p = new AttributeSheet({ name: 'p' }); p.pages = new Attributes([p])"),
            "An attribute cannot be placed inside itself.");
}

// A layout built in script, written natively, evaluated with the real
// classes and written again gives the same text.
TEST_F(ScriptAttributes, TheScriptTextOfALayoutEvaluatesToTheSameLayout) {
  // The awkward text collects what a writer of script literals must escape: both quotes,
  // backticks, a ${x} that must not be substituted, a backslash and a line break. ImageKind is
  // defined only if the context lacks it, because the written text refers to it by name.
  RefPtr<TUIAttribute> built = Eval<RefPtr<TUIAttribute>>(R"js((() => {
    globalThis.ImageKind = globalThis.ImageKind ||
        { Binary: 0, Base64: 1, File: 2, Url: 3, Icon: 4 };
    globalThis.awkward = "it's \"q\" `b` ${x} back\\slash\r\nline";
    const panel = new AttributePanel({ caption: awkward, name: awkward, hint: awkward,
                                       header: false, headerBackground: 'Navy' }, [
      new Attribute({ name: 'texts', type: AttributeValueType.String,
                      values: [new AttributeValue(awkward, awkward), 'plain'],
                      subattributes: [{ name: 'sub', label: awkward }] }),
      new Attribute({ name: 'numbers', type: AttributeValueType.Double,
                      values: new AttributeValues([new AttributeValue(1.5, 'one and a half')]) }),
      new AttributeSheet({ name: 'sheet', activePageIndex: 1 },
                         [new AttributePanel({ caption: 'p1' }), new AttributePanel({ caption: 'p2' })]),
      new AttributeImage({ imageKind: ImageKind.File, image: 'C:\\pics\\a.png' }),
      new AttributeHorizontalSplit([{ name: 'left' }, { name: 'right' }]),
      new AttributeButton({ caption: 'Save', icon: 'save' }),
    ]);
    panel.subattributes = [{ name: 'below' }];
    return panel;
  })())js");
  ASSERT_TRUE(built);
  // Confirms that the text reached script unchanged; otherwise the round trip could pass with a
  // tamer string.
  EXPECT_EQ(Text("awkward"), "it's \"q\" `b` ${x} back\\slash\r\nline");
  const std::string text = built->JavascriptCode();
  RefPtr<TUIAttribute> again = Eval<RefPtr<TUIAttribute>>(text);
  ASSERT_TRUE(again);
  // Evaluation must build a new layout, or comparing the two texts would prove nothing.
  EXPECT_NE(again.get(), built.get());
  // Equal texts would also result if the writer left a property out both times, so the next two
  // checks look at the hint and the image kind directly.
  EXPECT_EQ(again->JavascriptCode(), text);
  EXPECT_EQ(again->GetHint(), Text("awkward"));
  EXPECT_NE(text.find("ImageKind.File"), std::string::npos) << text;
}

}  // namespace
}  // namespace orv::test
