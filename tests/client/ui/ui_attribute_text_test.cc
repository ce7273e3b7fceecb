// Attributes read from script objects and written back as script text, in
// the script context of a session logged in to the stand-in (the seed of
// tests/fixtures/script_dataclass, whose ORDERS class gives field objects):
// the reader's cases, the writer's goldens (under TZ=UTC), the round trip
// writer -> script -> reader -> writer (also under another time zone), and
// the client facade's readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "client/api/script_api_harness.h"
#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/seeded_definitions.h"
#include "client/session/client.h"
#include "client/session/session.h"
#include "client/ui/font.h"
#include "client/ui/margins.h"
#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attribute_command.h"
#include "client/ui/ui_attribute_kinds.h"
#include "client/ui/ui_attribute_reader.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "common/exceptions.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"
#include "rtl/date_time.h"

namespace orv::api_test {
namespace {

// Checks that UI attributes survive the way between script and native objects, in a V8 context
// shared with a logged-in session. Script expressions are evaluated by the harness into Variants,
// which IsAttributeObject turns into native attributes. In the other direction JavascriptCode
// writes native attributes as text, which is compared with golden files or evaluated again and
// read back. The fixture makes a new session and harness for every test, while the server behind
// them is started once and shared. The session only borrows the harness's context, so setup and
// teardown have a fixed order.
constexpr const char* kSeed = ORV_FIXTURES_DIR "/script_dataclass/seed";
constexpr const char* kGoldens = ORV_FIXTURES_DIR "/ui_attribute_text";

// Both locals are static, so the first caller starts the server and posts the class definitions,
// and later callers get the same server without posting again. The server is initialised first
// because the lambda that posts uses it.
test::SessionStandIn& ClassesStandIn() {
  static test::SessionStandIn server({}, kSeed);
  static const bool posted = [] {
    test::PostSeedDefinitions(server, kSeed,
                              {{"CUSTOMERS", "0000000000000000000000000000A003"},
                               {"ORDERS", "0000000000000000000000000000A001"},
                               {"CONTRACTS", "0000000000000000000000000000A002"}},
                              "root");
    return true;
  }();
  (void)posted;
  return server;
}

// The test stand-ins of the script classes: each returns its dictionary
// with its kind and its list argument, as the reader takes them.
constexpr const char* kStandInClasses = R"(
  function dictionary(kind) {
    return function (props, list) {
      if (Array.isArray(props)) { list = props; props = undefined; }
      const d = Object.assign({}, props || {});
      if (kind !== undefined) d.kind = kind;
      if (list) d.attributes = list;
      return d;
    };
  }
  globalThis.standIns = {
    Attribute: dictionary(0), AttributePanel: dictionary(1), AttributeSheet: dictionary(2),
    AttributeSpace: dictionary(3), AttributeButton: dictionary(4), AttributeImage: dictionary(5),
    AttributeHorizontalSplit: dictionary(6),
    AttributeValue: function (value, label, icon) { return { value, label, icon }; },
    ImageKind: { Binary: 0, Base64: 1, File: 2, Url: 3, Icon: 4 },
  };
  globalThis.AttributeValueType = globalThis.AttributeValueType || { Unknown: 0, Boolean: 1,
    Integer: 2, Currency: 5, Double: 7, Date: 9, Time: 10, DateTime: 11, String: 13,
    Password: 14, HyperLink: 15, Memo: 16, RichText: 17, Image: 19, Object: 20 };
  globalThis.Alignment = globalThis.Alignment || { Auto: -1, Left: 0, Right: 1, Center: 2 };
  globalThis.evaluateAttributeText = function (text) {
    const names = Object.keys(standIns);
    return new Function(...names, 'return ' + text + ';')(...names.map((n) => standIns[n]));
  };
)";

class UIAttributeText : public testing::Test {
 protected:
  UIAttributeText() : session_(test::LogInFacade(ClassesStandIn(), "root", "root")) {
    session_->GetDataClasses();
    harness_ = std::make_unique<TScriptApiHarness>(session_.get());
    // The session makes its objects in the harness's context, as in the
    // program it makes them in its own.
    session_->_js_context = &harness_->context();
    // The script functions return a plain object, so `new AttributePanel(...)` in written text
    // yields that dictionary. evaluateAttributeText passes them as parameters of a generated
    // function, which lets the text use the class names without globals of those names. The
    // enumerations are defined only where the context has none of its own.
    harness_->Eval<void>(kStandInClasses);
  }
  // The harness owns the context that the session points to, so the pointer is cleared before the
  // harness goes. The harness in turn was built on the raw session pointer and is destroyed here,
  // ahead of the session_ member.
  ~UIAttributeText() override {
    session_->_js_context = nullptr;
    harness_.reset();
  }

  TScriptApiHarness& h() { return *harness_; }
  TSession* session() { return session_.get(); }

  // The attribute the reader makes of a script expression (null when it
  // answers false).
  RefPtr<TUIAttribute> Read(const std::string& expression) {
    RefPtr<TUIAttribute> attribute;
    // The parentheses make the script engine read "{ kind: 1 }" as an object; at the start of a
    // statement it would be a block with a label.
    const Variant value = h().Eval<Variant>("(" + expression + ")");
    if (!TUIAttribute::IsAttributeObject<TUIAttribute>(session(), value, attribute)) return {};
    return attribute;
  }
  // The same, raising when the reader answers false.
  RefPtr<TUIAttribute> Must(const std::string& expression) {
    RefPtr<TUIAttribute> attribute = Read(expression);
    // Raising here ends the test with the expression in the message, before the chained calls in
    // the tests dereference a null attribute.
    if (!attribute) throw std::runtime_error("not read: " + expression);
    return attribute;
  }
  // An empty result means that nothing was raised, which includes the case where the reader merely
  // answers false. Comparing with an expected message fails in both cases.
  std::string ReadError(const std::string& expression) {
    try {
      Read(expression);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // The field object of an ORDERS field in the global `name`.
  void GiveField(const char* variable, const char* name, const char* jsName) {
    // The script's __field takes the field by its position in the normalized list as well as by
    // name, so the position is looked up and not written into the tests.
    const std::int32_t index =
        session_->GetDataClasses()->GetByName("ORDERS")->GetNormalizedFields()->IndexOfName(name);
    // A failed ASSERT returns from this helper only; the calling test goes on without the global
    // variable.
    ASSERT_GE(index, 0);
    // The class object `o` is created once per context and reused for further fields. The names
    // are pasted between single quotes without escaping, so they must not contain a quote.
    h().Eval<void>(std::string("globalThis.o = globalThis.o || new __class('ORDERS', 'Orders', '');") +
                   "globalThis." + variable + " = new __field(o, " + std::to_string(index) +
                   ", 'ORDERS', '" + name + "', '" + jsName + "', null);");
  }
  // Writer -> script -> reader -> writer.
  std::string RoundTrip(const std::string& text) {
    // The text is first stored as a script string. Its quotes and line breaks thus reach
    // evaluateAttributeText unchanged, and only there is it parsed as code.
    h().Eval<void>("globalThis.roundTripText = " + QuotedJsLiterals(text));
    const Variant value = h().Eval<Variant>("evaluateAttributeText(roundTripText)");
    RefPtr<TUIAttribute> attribute;
    if (!TUIAttribute::IsAttributeObject<TUIAttribute>(session(), value, attribute))
      return "<not read>";
    return attribute->JavascriptCode();
  }

  // Members are initialised in the order of their declaration, so both variables are in place
  // before session_ logs in. OpenSSL reads its trusted certificates from the places they name, and
  // the login needs the test authority. Moving them below session_ would set them too late.
  test::ScopedEnv certFile_{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  std::unique_ptr<TSession> session_;
  std::unique_ptr<TScriptApiHarness> harness_;
};

// ---- Reader -------------------------------------------------------------------------------

TEST_F(UIAttributeText, ReaderCases) {
  EXPECT_EQ(Read("{ kind: 1 }"), nullptr) << "'kind' alone is no attribute object";
  EXPECT_EQ(Read("'text'"), nullptr);
  RefPtr<TUIAttribute> panel = Must("{ kind: 1, caption: 'A' }");
  ASSERT_NE(dynamic_cast<TUIAttributePanel*>(panel.get()), nullptr);
  EXPECT_EQ(panel->GetLabel(), "A");
  EXPECT_TRUE(panel->GetShowLabel());
  // The constructors in the script use the kinds 0 to 6, so 7 is the first number past them.
  EXPECT_EQ(ReadError("{ kind: 7, name: 'x' }"), TUIAttributeReader::kInvalidKind);
  // A kind given as text raises no error, unlike true, a symbol or an array in the table below,
  // and the result is an ordinary field. The type is stricter: '13' is refused there.
  EXPECT_EQ(Must("{ kind: '1', name: 'x' }")->GetKind(), akField) << "a text kind";
  // A number given for a member of an enumeration is one of its members,
  // not cut to one or kept beside them.
  const struct {
    const char* dictionary;
    const char* error;
  } members[] = {
      {"{ kind: 1.5, name: 'x' }", TUIAttributeReader::kInvalidKind},
      {"{ name: 'x', alignment: 4.7 }",
       "Attribute's 'alignment' property 4.7 is not an Alignment member."},
      {"{ name: 'x', alignment: 99 }",
       "Attribute's 'alignment' property 99 is not an Alignment member."},
      {"{ name: 'x', labelAlignment: NaN }",
       "Attribute's 'labelAlignment' property NaN is not an Alignment member."},
      {"{ name: 'x', type: 4.7 }",
       "Attribute's 'type' property 4.7 is not an AttributeValueType member."},
      {"{ name: 'x', type: 999 }",
       "Attribute's 'type' property 999 is not an AttributeValueType member."},
      {"{ name: 'p', kind: 1, attributes: [{ name: 'y', alignment: 2.5 }] }",
       "Attribute's 'alignment' property 2.5 is not an Alignment member."},
      // Other values than numbers are refused as the setters refuse them,
      // rather than becoming the default.
      {"{ name: 'x', alignment: 'center' }",
       "Attribute's 'alignment' property 'center' is not an Alignment member."},
      {"{ name: 'x', labelAlignment: true }",
       "Attribute's 'labelAlignment' property true is not an Alignment member."},
      {"{ name: 'x', type: {} }",
       "Attribute's 'type' property a script object is not an AttributeValueType member."},
      {"{ name: 'x', type: '13' }",
       "Attribute's 'type' property '13' is not an AttributeValueType member."},
      {"{ name: 'x', alignment: [2] }",
       "Attribute's 'alignment' property an array is not an Alignment member."},
      {"{ name: 'x', labelAlignment: Symbol('c') }",
       "Attribute's 'labelAlignment' property a symbol is not an Alignment member."},
      {"{ name: 'x', alignment: '' }",
       "Attribute's 'alignment' property '' is not an Alignment member."},
      {"{ name: 'x', kind: true }", TUIAttributeReader::kInvalidKind},
      {"{ name: 'x', kind: Symbol('k') }", TUIAttributeReader::kInvalidKind},
      {"{ name: 'x', kind: [1] }", TUIAttributeReader::kInvalidKind},
  };
  // Whole messages are compared, since they quote the value as the script gave it: 4.7 uncut,
  // texts in quotes, objects and symbols by what they are. The row with a nested list shows that a
  // bad member stops the read of the panel around it.
  for (const auto& m : members) EXPECT_EQ(ReadError(m.dictionary), m.error) << m.dictionary;
  RefPtr<TUIAttribute> aligned =
      Must("{ name: 'x', alignment: Alignment.Auto, labelAlignment: Alignment.Center, "
           "type: AttributeValueType.Integer }");
  // Auto is -1, so a negative number can be a valid member and a range check from 0 would refuse
  // it.
  EXPECT_EQ(aligned->GetAlignment(), -1);
  EXPECT_EQ(aligned->GetLabelAlignment(), 2);
  EXPECT_EQ(aligned->GetType(), TDataClassField::dtInteger);
  // Null and undefined count as left out, while an empty text in the table above is an error.
  RefPtr<TUIAttribute> unset = Must("{ name: 'x', alignment: null, type: undefined }");
  EXPECT_EQ(unset->GetAlignment(), -1) << "left out, the default applies";
  EXPECT_EQ(unset->GetType(), TDataClassField::dtVarString);

  RefPtr<TUIAttribute> plain = Must("{ name: 'n' }");
  EXPECT_EQ(plain->GetType(), TDataClassField::dtVarString);
  EXPECT_EQ(plain->GetLabel(), "");
  EXPECT_FALSE(plain->GetShowLabel());
  EXPECT_TRUE(Must("{ name: 'n', label: true }")->GetShowLabel());
  // The text 'True' is taken as the flag that shows the label and not as the label itself, so the
  // label's text stays empty. Any other text, such as 'City' below, is the label.
  RefPtr<TUIAttribute> trueText = Must("{ name: 'n', label: 'True' }");
  EXPECT_TRUE(trueText->GetShowLabel());
  EXPECT_EQ(trueText->GetLabel(), "");
  EXPECT_EQ(Must("{ name: 'n', label: 'City' }")->GetLabel(), "City");

  // With no type given, it is derived from the value, and in the next case from the possible
  // values. The plain attribute above, which has neither, falls back to dtVarString.
  EXPECT_EQ(Must("{ value: 5 }")->GetType(), AttributeTypeOf(Variant(5)));
  RefPtr<TUIAttribute> texts = Must("{ values: ['a', 'b'] }");
  EXPECT_EQ(texts->GetType(), AttributeTypeOf(Variant("a")));
  ASSERT_EQ(texts->PossibleValuesHeld()->Count(), 2);
  EXPECT_EQ(V2Str(texts->PossibleValuesHeld()->Get(1)->GetValue()), "b");
  EXPECT_EQ(texts->PossibleValuesHeld()->GetParent(), texts.get());
  // Of the four entries only the text 'c' is kept. The number, the empty object and the object
  // with a label but no value are dropped without an error.
  RefPtr<TUIAttribute> skipped = Must("{ name: 'n', values: [1, {}, { label: 'x' }, 'c'] }");
  EXPECT_EQ(skipped->PossibleValuesHeld()->Count(), 1) << "neither texts nor value objects";
  EXPECT_EQ(Must("{ name: 'n', values: [] }")->PossibleValuesHeld()->Count(), 0);

  // The two functions return different numbers, so the result tells which of two competing keys
  // was used. It also shows that GetValue calls the function and does not return it.
  h().Eval<void>("globalThis.g1 = () => 1; globalThis.g2 = () => 2;");
  RefPtr<TUIAttribute> both = Must("{ getValue: g1, value: g2 }");
  EXPECT_EQ(V2Int(both->GetValue()), 1) << "getValue wins";
  EXPECT_EQ(V2Int(Must("{ value: g2 }")->GetValue()), 2);
  EXPECT_EQ(V2Int(Must("{ name: 'c', doubleClick: g1, dblClick: g2 }")
                      ->GetDoubleClick()
                      ->CallAsFunction<Variant>(nullptr, {}, {})),
            1);
  EXPECT_EQ(V2Int(Must("{ name: 'c', dblClick: g2 }")
                      ->GetDoubleClick()
                      ->CallAsFunction<Variant>(nullptr, {}, {})),
            2);

  // A single number applies to all four sides, while a dictionary sets the sides it names and
  // leaves the others at 0.
  RefPtr<TUIAttribute> margins = Must("{ name: 'm', margins: 4 }");
  EXPECT_EQ(V2Int(margins->GetMargins()->GetBottom()), 4);
  RefPtr<TUIAttribute> left = Must("{ name: 'm', margins: { left: 2 } }");
  EXPECT_EQ(V2Int(left->GetMargins()->GetLeft()), 2);
  EXPECT_EQ(V2Int(left->GetMargins()->GetTop()), 0);
  EXPECT_EQ(Must("{ name: 'f', font: { size: 12 } }")->GetFont()->GetSize(), 12);

  // A sheet whose active page is its second page, handed over natively.
  RefPtr<TUIAttribute> second = h().context().New<TUIAttribute>();
  second->SetName("second");
  // Handing the object over natively lets the script hold this very attribute. The reader then
  // finds the active page by identity, at index 1, and puts the object itself into the list, not a
  // copy.
  h().Give("second", second);
  RefPtr<TUIAttribute> sheet =
      Must("{ kind: 2, pages: [{ name: 'first' }, second], activePageIndex: second }");
  auto* asSheet = dynamic_cast<TUIAttributeSheet*>(sheet.get());
  ASSERT_NE(asSheet, nullptr);
  EXPECT_EQ(asSheet->GetActivePage(), 1);
  EXPECT_EQ(asSheet->GetAttributes()->Member(1), second.get());
  EXPECT_EQ(second->GetParentAttribute().get(), static_cast<IUIAttribute*>(sheet.get()));

  RefPtr<TUIAttribute> read = Must("{ kind: 5, imageKind: 2, image: 'a.png' }");
  auto* image = dynamic_cast<TUIAttributeImage*>(read.get());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetImageKind(), ikFile);
  EXPECT_EQ(V2Str(image->GetValue()), "a.png");
  // Without an imageKind the kind follows from the image: a bare name like 'save' is read as an
  // icon.
  EXPECT_EQ(dynamic_cast<TUIAttributeImage&>(*Must("{ kind: 5, image: 'save' }")).GetImageKind(),
            ikIcon);
  RefPtr<TUIAttribute> button;
  // The dictionary has neither a kind nor a name. The template argument says which class to make,
  // and `icon` is enough for it to be read as a button.
  ASSERT_TRUE(TUIAttribute::IsAttributeObject<TUIAttributeButton>(
      session(), h().Eval<Variant>("({ icon: 'save' })"), button));
  EXPECT_EQ(dynamic_cast<TUIAttributeButton&>(*button).GetIcon(), "save");

  EXPECT_EQ(ReadError("{ name: 'c', commands: 'text' }"), TUIAttributeCommand::kNotArray);
  EXPECT_TRUE(Must("{ name: 'c', commands: null }")->GetCommands().empty());
  RefPtr<TUIAttribute> commands =
      Must("{ name: 'c', commands: [{ label: 'Go', command() {} }, 5] }");
  // The number 5 is no command, yet it keeps its place as a null entry, so code that walks the
  // commands has to expect null.
  ASSERT_EQ(commands->GetCommands().size(), 2u);
  EXPECT_EQ(commands->GetCommands()[0]->Label(), "Go");
  EXPECT_EQ(commands->GetCommands()[1], nullptr);
}

TEST_F(UIAttributeText, FieldObjectsNameAttributes) {
  GiveField("number", "NUMBER", "number");
  // Giving a field object as the name fills in name, label and type from the field, and the label
  // is shown. Keys written next to it take precedence, as the case with 'Own' and type 2 shows.
  RefPtr<TUIAttribute> bound = Must("{ name: number }");
  EXPECT_EQ(bound->GetName(), "NUMBER");
  EXPECT_EQ(bound->GetLabel(), "Number");
  EXPECT_TRUE(bound->GetShowLabel());
  EXPECT_EQ(bound->GetType(), TDataClassField::dtVarString);
  RefPtr<TUIAttribute> own = Must("{ name: number, label: 'Own', type: 2 }");
  EXPECT_EQ(own->GetLabel(), "Own");
  EXPECT_EQ(own->GetType(), TDataClassField::dtInteger);

  RefPtr<TUIAttributes> list;
  ASSERT_TRUE(TUIAttributes::IsAttributesObject(
      session(), h().Eval<Variant>("[number, { name: 'x' }, 7]"), list));
  // Three entries give two attributes: the bare field becomes one of its own, the dictionary is
  // read as usual, and the number 7 is dropped.
  ASSERT_EQ(list->Count(), 2);
  TUIAttribute* fromField = list->Member(0);
  EXPECT_EQ(fromField->GetName(), "NUMBER");
  EXPECT_EQ(fromField->GetLabel(), "Number");
  EXPECT_EQ(V2Int(fromField->GetWidth()), 20) << "the field's size";
  EXPECT_EQ(fromField->js_context(), nullptr) << "made outside the session";
  EXPECT_NE(list->Member(1)->js_context(), nullptr);
}

// ---- Writer -------------------------------------------------------------------------------

std::string Golden(const std::string& name) {
  // A file that cannot be opened gives an empty text, so the comparison fails and prints the whole
  // output. Binary mode keeps the line ends as they were written.
  std::ifstream in(std::string(kGoldens) + "/" + name + ".js", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ExpectGolden(const std::string& name, const std::string& actual) {
  // Setting the variable to anything, even to nothing, rewrites the file before the comparison,
  // which then checks the output against itself. Only a run without it tests the writer. The
  // temporary stream is closed at the end of its statement, so Golden reads the complete file.
  if (std::getenv("ORV_WRITE_GOLDENS")) {
    std::ofstream(std::string(kGoldens) + "/" + name + ".js", std::ios::binary) << actual;
  }
  EXPECT_EQ(actual, Golden(name)) << name;
}

template <class T = TUIAttribute>
RefPtr<T> Named(const std::string& name) {
  RefPtr<T> attribute = New<T>();
  attribute->SetName(name);
  return attribute;
}

// Callers pass pointers taken from temporaries, which live only until the end of the calling
// statement. The list's own references are what keep the members alive afterwards.
RefPtr<TUIAttributes> ListOf(std::initializer_list<TUIAttribute*> members) {
  RefPtr<TUIAttributes> list = New<TUIAttributes>();
  for (TUIAttribute* member : members) list->Add(static_cast<IAttribute*>(member));
  return list;
}

TEST_F(UIAttributeText, WriterGoldens) {
  // A std::string cannot be built from a null pointer, so an unset TZ is turned into "" first. The
  // test is then skipped, just as under any zone other than UTC.
  if (std::string(std::getenv("TZ") ? std::getenv("TZ") : "") != "UTC")
    GTEST_SKIP() << "the goldens hold UTC times";
  // A label that is switched off and one that was simply never set are different states, so each
  // has its own golden.
  RefPtr<TUIAttribute> hidden = Named("city");
  hidden->SetShowLabel(false);
  ExpectGolden("label_hidden", hidden->JavascriptCode());
  ExpectGolden("label_empty", Named("city")->JavascriptCode());

  RefPtr<TUIAttributePanel> panel = New<TUIAttributePanel>("Address");
  panel->SetBorder(false);
  panel->SetAttributes(ListOf({Named("street").get(), Named("zip").get()}).get());
  ExpectGolden("panel_members", panel->JavascriptCode());
  ExpectGolden("panel_new", New<TUIAttributePanel>()->JavascriptCode());

  RefPtr<TUIAttributeSheet> sheet = New<TUIAttributeSheet>();
  sheet->SetActivePage(2);
  ExpectGolden("sheet_active_page", sheet->JavascriptCode());

  RefPtr<TUIAttribute> look = Named("look");
  look->SetLabelAlignment(2);
  look->SetAlignment(2);
  look->SetBackground("TRANSPARENT");
  look->SetForeground("windowtext");
  look->SetLabelWidth(Variant(0.5));
  look->SetWidth(Variant("10ch"));
  // Four different numbers show that each side is written in its own place. The attribute `even`
  // below has the same 4 on all sides, which is the case the reader accepts as a single number.
  look->GetMargins()->SetLeft(Variant(1));
  look->GetMargins()->SetTop(Variant(2));
  look->GetMargins()->SetRight(Variant(3));
  look->GetMargins()->SetBottom(Variant(4));
  ExpectGolden("alignment_colours_sizes", look->JavascriptCode());
  RefPtr<TUIAttribute> even = Named("even");
  for (auto side : {&TUIMargins::SetLeft, &TUIMargins::SetTop, &TUIMargins::SetRight,
                    &TUIMargins::SetBottom})
    (even->GetMargins()->*side)(Variant(4));
  even->SetBackground("Navy");
  ExpectGolden("margins_even", even->JavascriptCode());

  RefPtr<TUIAttribute> values = Named("when");
  values->SetType(TDataClassField::dtDateTime);
  RefPtr<TUIAttributeValues> list = New<TUIAttributeValues>();
  list->Add(Variant(TDateTime(EncodeDate(2024, 1, 15))), "day");
  // A TDateTime counts days, so the time is a fraction of one: 10 hours and 30 minutes are 630 of
  // 1440 minutes, or 0.4375. The entry above has no fraction and covers a date without a time.
  list->Add(Variant(TDateTime(EncodeDate(2024, 1, 15).fValue + (10.0 * 60 + 30) / 1440)), "time");
  values->SetPossibleValues(list.get());
  values->SetDefaultValue(Variant(true));
  ExpectGolden("values", values->JavascriptCode());
  // One entry for each sort of value, including a text with a quote to escape and both Null and an
  // empty Variant, mostly without labels.
  RefPtr<TUIAttributeValues> mixed = New<TUIAttributeValues>();
  mixed->Add(Variant(7), "seven");
  mixed->Add(Variant("it's"), "quote");
  mixed->Add(Variant(1.5), "");
  mixed->Add(Variant::Null(), "");
  mixed->Add(Variant(), "");
  mixed->Add(Variant(false), "");
  ExpectGolden("values_list", mixed->JavascriptCode());
  RefPtr<TUIAttribute> empty = Named("empty");
  empty->SetPossibleValues(New<TUIAttributeValues>().get());
  ExpectGolden("values_empty", empty->JavascriptCode());

  // Numbers without digits by the script's own names, which read back as
  // the same numbers.
  RefPtr<TUIAttribute> ratio = Named("ratio");
  ratio->SetType(TDataClassField::dtDouble);
  ratio->SetDefaultValue(Variant(std::nan("")));
  RefPtr<TUIAttributeValues> bounds = New<TUIAttributeValues>();
  bounds->Add(Variant(std::numeric_limits<double>::infinity()), "up");
  bounds->Add(Variant(-std::numeric_limits<double>::infinity()), "down");
  bounds->Add(Variant(std::nan("")), "none");
  ratio->SetPossibleValues(bounds.get());
  ExpectGolden("values_non_finite", ratio->JavascriptCode());

  // The backslashes in the path have to be doubled in the written text, or the script would take
  // them as the start of an escape.
  RefPtr<TUIAttributeImage> file = New<TUIAttributeImage>(Variant("C:\\pics\\a.png"));
  file->SetImageKind(ikFile);
  ExpectGolden("image_file", file->JavascriptCode());
  RefPtr<TUIAttributeImage> binary = New<TUIAttributeImage>(Variant("bytes"));
  binary->SetImageKind(ikBinary);
  ExpectGolden("image_binary", binary->JavascriptCode());
  ExpectGolden("image_new", New<TUIAttributeImage>()->JavascriptCode());

  // Made through the context, unlike the attributes above, because it holds a function that lives
  // there. Value and getter are both set, so the golden settles how the writer treats the two
  // together.
  RefPtr<TUIAttribute> computed = h().context().New<TUIAttribute>();
  computed->SetName("computed");
  computed->SetValue(Variant("plain value"));
  computed->SetValueGetter(h().Eval<RefPtr<Tv8Function>>("(function (a) { return 1; })").get());
  ExpectGolden("value_getter", computed->JavascriptCode());
}

// A day count that no script Date can hold (or no number at all) is refused
// rather than turned into some other date; the edge of the range still
// writes.
TEST_F(UIAttributeText, DatesOutsideTheScriptRangeAreRefused) {
  const double epoch = 25569.0;  // 1970-01-01
  // A script Date reaches 8.64e15 milliseconds to either side of 1970, which is 1e8 days of
  // 86,400,000 each. The fourth and fifth cases are one day past those ends.
  const double cases[] = {std::nan(""),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          epoch + 1e8 + 1,
                          epoch - 1e8 - 1,
                          1e300};
  for (const double days : cases) {
    RefPtr<TUIAttributeValues> list = New<TUIAttributeValues>();
    list->Add(Variant(TDateTime(days)), "when");
    try {
      list->JavascriptCode();
      // Reached only when nothing was raised. ADD_FAILURE records the failure without throwing, so
      // the loop goes on to the next case, while an exception of another type passes the catch and
      // fails the test.
      ADD_FAILURE() << days << " was written";
    } catch (const EClientError& e) {
      // The rest of the message depends on the day count, so only its fixed beginning is compared.
      EXPECT_TRUE(std::string(e.what()).starts_with(
          "A date cannot be written as script text: the day count "))
          << e.what();
    }
  }
  RefPtr<TUIAttributeValues> edge = New<TUIAttributeValues>();
  // The upper limit lies in the year 275760, and the day before it in the same year, hence the
  // six-digit year that begins with 2757.
  edge->Add(Variant(TDateTime(epoch + 1e8 - 1)), "late");
  EXPECT_NE(edge->JavascriptCode().find("new Date(2757"), std::string::npos)
      << edge->JavascriptCode();
}

// The Date constructor reads a year from 0 to 99 as 1900 plus that year: a
// date in those years is written in a form that keeps its year, and reads
// back as the same moment.
TEST_F(UIAttributeText, DatesOfTheFirstCenturyKeepTheirYear) {
  struct Case {
    double days;
    const char* written;  // the date's script form
    const char* read;     // its local components as script reads them
  };
  // Year 0 is reached by counting back from the first day of year 1. It is a leap year in the
  // Gregorian calendar extended backwards, being divisible by 400, so it takes 366 days.
  const double year1 = EncodeDate(1, 1, 1).fValue;
  // In the longer form the inner Date carries only the time of day, and setFullYear then sets
  // year, month and day without adding 1900. It returns a number, which the outer Date turns back
  // into an object. Noon on 29 February of year 4 becomes setFullYear(4, 1, 29), as months count
  // from 0. The years 100 and 1950 are outside the special range and use the short form.
  const Case cases[] = {
      {year1 - 366, "new Date(new Date(0, 0, 1).setFullYear(0, 0, 1))", "0-0-1 0:0:0"},
      {EncodeDateTime({.Year = 4, .Month = 2, .Day = 29, .Hour = 12}).fValue,
       "new Date(new Date(0, 0, 1, 12, 0, 0).setFullYear(4, 1, 29))", "4-1-29 12:0:0"},
      {EncodeDate(50, 1, 1).fValue, "new Date(new Date(0, 0, 1).setFullYear(50, 0, 1))",
       "50-0-1 0:0:0"},
      {EncodeDateTime({.Year = 99, .Month = 12, .Day = 31, .Hour = 23, .Minute = 59, .Second = 59})
           .fValue,
       "new Date(new Date(0, 0, 1, 23, 59, 59).setFullYear(99, 11, 31))", "99-11-31 23:59:59"},
      {EncodeDate(100, 3, 1).fValue, "new Date(100, 2, 1)", "100-2-1 0:0:0"},
      {EncodeDate(1950, 1, 1).fValue, "new Date(1950, 0, 1)", "1950-0-1 0:0:0"},
  };
  for (const Case& c : cases) {
    RefPtr<TUIAttribute> attribute = Named("when");
    attribute->SetType(TDataClassField::dtDateTime);
    RefPtr<TUIAttributeValues> list = New<TUIAttributeValues>();
    list->Add(Variant(TDateTime(c.days)), "day");
    attribute->SetPossibleValues(list.get());
    const std::string text = attribute->JavascriptCode();
    // Searching with the opening parenthesis and the label around it makes sure that this form is
    // the entire value, not a piece of a longer expression.
    EXPECT_NE(text.find(std::string("( ") + c.written + ", 'day'"), std::string::npos) << text;
    // The form is also evaluated by itself and compared by its local components, since a text that
    // matches could still stand for another year.
    EXPECT_EQ(h().Eval<std::string>(std::string("(d => [d.getFullYear(), d.getMonth(), "
                                                "d.getDate()].join('-') + ' ' + [d.getHours(), "
                                                "d.getMinutes(), d.getSeconds()].join(':'))(") +
                                    c.written + ")"),
              c.read);
    EXPECT_EQ(RoundTrip(text), text);
  }
}

// ---- Round trip ---------------------------------------------------------------------------

TEST_F(UIAttributeText, RoundTrip) {
  // Holds the characters that could end or change a script literal: all three kinds of quotes, a
  // template placeholder, a backslash, a carriage return with line feed, and the Unicode line
  // separator U+2028 as UTF-8.
  const std::string awkward = "it's \"q\" `b` ${x} back\\slash\r\nline\xE2\x80\xA8sep";
  RefPtr<TUIAttributePanel> panel = New<TUIAttributePanel>(awkward);
  panel->SetName(awkward);
  panel->SetHint(awkward);
  panel->SetHeader(false);
  panel->SetHeaderBackground("Navy");
  RefPtr<TUIAttribute> dates = Named("dates");
  dates->SetType(TDataClassField::dtDateTime);
  RefPtr<TUIAttributeValues> dateValues = New<TUIAttributeValues>();
  dateValues->Add(Variant(TDateTime(EncodeDate(2024, 1, 15).fValue + (10.0 * 60 + 30) / 1440)),
                  awkward);
  dateValues->Add(Variant(TDateTime(EncodeDate(2023, 12, 31))), "eve");
  dates->SetPossibleValues(dateValues.get());
  RefPtr<TUIAttribute> numbers = Named("numbers");
  numbers->SetType(TDataClassField::dtDouble);
  RefPtr<TUIAttributeValues> numberValues = New<TUIAttributeValues>();
  numberValues->Add(Variant(1.5), "one and a half");
  numberValues->Add(Variant::Null(), "none");
  numbers->SetPossibleValues(numberValues.get());
  RefPtr<TUIAttribute> texts = Named("texts");
  texts->SetType(TDataClassField::dtVarString);
  RefPtr<TUIAttributeValues> textValues = New<TUIAttributeValues>();
  textValues->Add(Variant(awkward), awkward);
  texts->SetPossibleValues(textValues.get());
  texts->SetSubAttributes(ListOf({Named("sub").get()}).get());
  texts->SetExpanded(true);

  RefPtr<TUIAttributeSheet> sheet = Named<TUIAttributeSheet>("sheet");
  sheet->SetAttributes(ListOf({Named<TUIAttributePanel>("p1").get(),
                               Named<TUIAttributePanel>("p2").get()})
                           .get());
  // Pages count from 0, so this is the second of the two panels just added.
  sheet->SetActivePage(1);
  RefPtr<TUIAttributeHorizontalSplit> split = New<TUIAttributeHorizontalSplit>(
      ListOf({Named("left").get(), Named("right").get()}).get());
  RefPtr<TUIAttributeImage> image = New<TUIAttributeImage>(Variant("C:\\pics\\a.png"));
  image->SetImageKind(ikFile);
  RefPtr<TUIAttributeButton> button = New<TUIAttributeButton>();
  button->SetIcon("save");
  panel->SetAttributes(ListOf({dates.get(), numbers.get(), texts.get(), sheet.get(), split.get(),
                               image.get(), button.get(), New<TUIAttributeImage>().get()})
                           .get());
  panel->SetSubAttributes(ListOf({Named("below").get()}).get());

  const std::string text = panel->JavascriptCode();
  // Equal texts mean that the reader took back everything the writer puts out. What the writer
  // leaves out would not show up here, which is why single parts are checked below.
  EXPECT_EQ(RoundTrip(text), text);
  // Alone at the top level.
  for (TUIAttribute* alone : std::initializer_list<TUIAttribute*>{split.get(), image.get(), button.get()}) {
    // The three are members of the panel's list by now, so each is copied into a new attribute
    // that was put in no list. The reference cast raises if the copy turns out to be of an
    // unrelated class.
    RefPtr<TAttribute> copy = alone->CreateNew();
    copy->Assign(alone);
    auto& top = dynamic_cast<TUIAttribute&>(*copy);
    EXPECT_EQ(RoundTrip(top.JavascriptCode()), top.JavascriptCode());
  }
  // The button has nothing but its icon and the last image has nothing set at all, so these are
  // the shortest texts the two classes write in this panel.
  EXPECT_NE(text.find("new AttributeButton( { icon: 'save' } )"), std::string::npos) << text;
  EXPECT_NE(text.find("new AttributeImage( { imageKind: ImageKind.Icon } )"), std::string::npos);
  // The texts evaluate to themselves.
  h().Eval<void>("globalThis.roundTripText = " + QuotedJsLiterals(text));
  // This compares with the original string and not with the writer's own output. An escaping error
  // that writer and reader undid between them would pass the comparison of texts above.
  EXPECT_EQ(h().Eval<std::string>("evaluateAttributeText(roundTripText).hint"), awkward);
}

// ---- Client facade ------------------------------------------------------------------------

TEST_F(UIAttributeText, ClientFacadeReaders) {
  const Variant plain = h().Eval<Variant>("({ name: 'x' })");
  const Variant array = h().Eval<Variant>("[{ name: 'x' }, 'y']");
  const Variant texts = h().Eval<Variant>("['a', 'b']");
  RefPtr<TUIAttributes> native = h().context().New<TUIAttributes>();
  h().Give("nativeList", native);
  const Variant held = h().Eval<Variant>("nativeList");

  RefPtr<IUIAttributes> attributes = RefPtr<IUIAttributes>(native.get());
  // The explicit forms accept only native objects that the script holds. They refuse the
  // dictionary and the array, although the forms with a session below do read the same array.
  EXPECT_FALSE(TZRClient::IsAttributesObjectExplicit(plain, attributes));
  EXPECT_EQ(attributes, nullptr) << "cleared first";
  EXPECT_FALSE(TZRClient::IsAttributesObjectExplicit(array, attributes));
  EXPECT_TRUE(TZRClient::IsAttributesObjectExplicit(held, attributes));
  EXPECT_EQ(attributes.get(), static_cast<IUIAttributes*>(native.get()));
  RefPtr<IUIAttribute> attribute;
  EXPECT_FALSE(TZRClient::IsAttributeObjectExplicit(plain, attribute));
  h().Give("nativeAttribute", Named("n"));
  EXPECT_TRUE(TZRClient::IsAttributeObjectExplicit(h().Eval<Variant>("nativeAttribute"), attribute));
  EXPECT_EQ(attribute->GetName(), "n");

  // The forms with a session read arrays (the facade hands them its own).
  RefPtr<IUIAttributes> read;
  EXPECT_TRUE(TUIAttributes::IsAttributesObject(session(), array, read));
  // The array has two entries, but the text 'y' is no attribute and is dropped.
  EXPECT_EQ(read->Count(), 1);
  RefPtr<IUIAttributeValues> values;
  EXPECT_TRUE(TUIAttributeValues::IsAttributeValuesObject(session(), texts, values));
  EXPECT_EQ(dynamic_cast<TUIAttributeValues&>(*values).Count(), 2);
  // A dictionary with only a name is no list of values, so the reader answers false and raises
  // nothing.
  EXPECT_FALSE(TUIAttributeValues::IsAttributeValuesObject(session(), plain, values));
}

}  // namespace
}  // namespace orv::api_test
