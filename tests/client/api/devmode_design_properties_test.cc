// The design property lists: `__designProperties` of attributes, views,
// margins, fonts and font styles in and outside developer mode, the rows of
// each attribute kind's text, the font names a font's first row offers, and
// the engine's error when the designer's names are missing.
//
// The rows are read through recording stand-ins of `DesignProperty` and
// `DesignPropertyValue` that keep what they were built from, so that the
// texts are checked whatever the attribute classes behind them do.
#include <gtest/gtest.h>

#include <string>

#include "client/api/classes/design_properties.h"
#include "client/api/devmode_fixture.h"
#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attribute_kinds.h"
#include "client/v8/context.h"
#include "client/v8/js_object.h"
#include "rtl/string_list.h"

namespace orv::test {
namespace {

// The tests log in with or without developer mode, put the recording classes into the script
// context and then ask for property rows in one of two ways: directly from the row builder, with a
// class name and a plain object, or through an object's own `__designProperties`. A script
// expression condenses the rows to one string, which is compared as a whole, so order and number
// of rows count too. The recorders are globals of one context: they must be in place before rows
// are built, and again after a new context is created.
constexpr std::string_view kRecorders = R"js(
DesignProperty = class {
  constructor(name, type, value, defaultValue, values) {
    Object.assign(this, { name, label: name, type, value, defaultValue, values });
  }
};
globalThis.DesignPropertyValue = class {
  constructor(value, label, icon, identifier) {
    Object.assign(this, { value, label, icon, identifier });
  }
};
globalThis.__rowNames = (rows) => rows.map(r => r.name).join(",");
globalThis.__labels = (values) => Array.from({ length: values.length }, (_, i) => values[i].label).join("|");
)js";

// Names that row texts refer to but that the recorders do not supply. A test compares `__colors`
// by identity, and the ImageKind numbers are the values an image's kind row offers. Open() can
// leave them out to provoke the engine's error.
constexpr std::string_view kDesignerNames = R"js(
globalThis.__colors = [new DesignPropertyValue("Red", "Red")];
globalThis.ImageKind = class { static Binary = 0; static Base64 = 1; static File = 2; static Url = 3; static Icon = 4; };
)js";

class DevModeDesignProperties : public DevModeTest {
 protected:
  // The login comes first because it creates the context that the scripts run in. Every test calls
  // this before it asks for rows.
  void Open(bool developerMode, bool designerNames = true) {
    LogInWithContext(developerMode);
    Eval<void>(kRecorders);
    if (designerNames) Eval<void>(kDesignerNames);
  }
  // Fetched at each call rather than kept, as a test may create another context in the session.
  Tv8Context& Context() { return *session_->GetJSContext(); }

  // The rows the text of `className` gives for a plain object, as the
  // script expression `summary` of them (`rows` in it).
  std::string RowsOf(std::string_view className, std::string_view object,
                     std::string_view summary) {
    // The parentheses make the braces an object literal. Bare, `{kind: 0}` would be a block with a
    // label and evaluate to 0.
    RefPtr<Tv8JsObject> target =
        Eval<RefPtr<Tv8JsObject>>("(" + std::string(object) + ")");
    // Class name and object are chosen independently here, so a text can be run for any `kind`
    // without a native object of that kind.
    RefPtr<TV8Array> rows = DesignProperties(Context(), className, *target);
    // The summary becomes the body of an arrow function: `__rowNames(rows)` turns into `(rows) =>
    // __rowNames(rows)`. It must therefore be a single expression that yields a string.
    RefPtr<Tv8Function> read =
        Eval<RefPtr<Tv8Function>>("(rows) => " + std::string(summary));
    return read->CallAsFunction<std::string>(nullptr, {}, {}, static_cast<Tv8Object*>(rows.get()));
  }
  // The same for a member call on a native object.
  std::string MemberRows(Tv8Object& object, std::string_view summary) {
    // Goes through the member the object itself exposes, so inheritance and the developer mode
    // switch take part, which RowsOf() passes by.
    RefPtr<Tv8Function> read = Eval<RefPtr<Tv8Function>>(
        "(o) => { const rows = o.__designProperties(); return " + std::string(summary) + "; }");
    return read->CallAsFunction<std::string>(nullptr, {}, {}, &object);
  }
};

// Tests below address rows by index, so the order matters: these twelve are rows 0 to 11, for
// example labelStyled 3, requiredMark 5 and editorUnderlined 11. The common rows follow from 12
// on: visible is 13, expanded 16, background 17 and foreground 18.
constexpr const char* kAttributeOwn =
    "name,label,labelWidth,labelStyled,labelSuffix,requiredMark,labelOptionalText,status,"
    "undefinedText,buttonsAlwaysVisible,changeOnTyping,editorUnderlined";
// Differs from the list below only by formatDisplay and formatEdit between height and margins.
constexpr const char* kCommonWithFormats =
    "hint,visible,enabled,readOnly,expanded,background,foreground,width,height,formatDisplay,"
    "formatEdit,margins,font";
constexpr const char* kCommonWithoutFormats =
    "hint,visible,enabled,readOnly,expanded,background,foreground,width,height,margins,font";

TEST_F(DevModeDesignProperties, OutsideDeveloperModeOnlyMarginsFontsAndStylesHaveRows) {
  Open(false);
  RefPtr<TUIAttribute> attribute = Context().New<TUIAttribute>();
  // An empty list, not undefined: a caller can go through the rows without asking for the mode.
  EXPECT_EQ(MemberRows(*attribute, "JSON.stringify(rows)"), "[]");
  EXPECT_EQ(Eval<std::string>("JSON.stringify(new View().__designProperties())"), "[]");
  EXPECT_EQ(Eval<std::string>("__rowNames(new Margins().__designProperties())"),
            "left,top,right,bottom");
  // Each row gives `type:defaultValue`, so four times `13:0` means that all four sides share one
  // type and default to 0.
  EXPECT_EQ(Eval<std::string>(
                "new Margins().__designProperties().map(r => `${r.type}:${r.defaultValue}`).join()"),
            "13:0,13:0,13:0,13:0");
  EXPECT_EQ(Eval<std::string>("__rowNames(new FontStyle().__designProperties())"),
            "bold,italic,underline,strikethrough");
  // A class whose list is inherited answers with its parent's.
  RefPtr<TUIAttributeHorizontalSplit> split = Context().New<TUIAttributeHorizontalSplit>();
  EXPECT_EQ(MemberRows(*split, "String(rows.length)"), "0");
}

TEST_F(DevModeDesignProperties, EachAttributeKindHasItsRows) {
  Open(true);
  const std::string names = "__rowNames(rows)";
  // The kind is read from the object: with 0 the format rows are present, with 6 the same class
  // text leaves them out.
  EXPECT_EQ(RowsOf("Attribute", "{kind: 0}", names),
            std::string(kAttributeOwn) + "," + kCommonWithFormats);
  // A horizontal split runs the attribute's text; not being a field, it
  // has no format rows.
  EXPECT_EQ(RowsOf("Attribute", "{kind: 6}", names),
            std::string(kAttributeOwn) + "," + kCommonWithoutFormats);
  // A panel's own rows stand on both sides of the common ones: name and caption before, the header
  // and border rows behind.
  EXPECT_EQ(RowsOf("AttributePanel", "{kind: 1}", names),
            std::string("name,caption,") + kCommonWithoutFormats +
                ",header,headerBackground,border,borderColor,gridLines");
  EXPECT_EQ(RowsOf("AttributeSheet", "{kind: 2}", names),
            std::string("name,") + kCommonWithoutFormats + ",activePageIndex,gridLines");
  EXPECT_EQ(RowsOf("AttributeSpace", "{kind: 3}", names),
            std::string("name,text,") + kCommonWithoutFormats);
  // A button does not use the common block: hint comes straight after caption, and there are no
  // readOnly, expanded or colour rows.
  EXPECT_EQ(RowsOf("AttributeButton", "{kind: 4}", names),
            "name,caption,hint,icon,shortcut,visible,enabled,width,height,margins,font");
  // The `kind` in this list is the name of a row, the image's kind, and not the attribute kind 5
  // passed in.
  EXPECT_EQ(RowsOf("AttributeImage", "{kind: 5}", names),
            "name,kind,image,proportional,stretch,transparent,hint,visible,width,height,margins");
}

TEST_F(DevModeDesignProperties, RowsReadTheObjectAndOfferTheirValues) {
  Open(true);
  // One object serves both class texts: Attribute reads name and requiredMark from it,
  // AttributeImage reads imageKind.
  const std::string object = "{kind: 0, name: 'qty', requiredMark: '*', imageKind: 2}";
  // Rows 0 and 5 carry the object's own values, qty and the asterisk. Row 3, labelStyled, offers
  // three labels of which the first is three blanks, and defaults to false; row 11 defaults to
  // true.
  EXPECT_EQ(RowsOf("Attribute", object,
                   "[rows[0].value, rows[0].type, rows[5].value, __labels(rows[3].values), "
                   "rows[3].defaultValue, rows[11].defaultValue].join('/')"),
            "qty/13/*/   |Yes|No/false/true");
  // Rows 13 and 16 are visible and expanded, 17 and 18 the two colours. The `===` shows that the
  // background row hands on the designer's array itself, not a copy.
  EXPECT_EQ(RowsOf("Attribute", object,
                   "[__labels(rows[13].values), __labels(rows[16].values), rows[17].defaultValue, "
                   "rows[17].values === __colors, rows[18].defaultValue].join('/')"),
            "Visible|Collapsed/Expanded|Collapsed/Transparent/true/WindowText");
  // Row 1 takes its value from `imageKind`, 2, and not from the object's `kind`, 0. Its default 4
  // is ImageKind.Icon.
  EXPECT_EQ(RowsOf("AttributeImage", object,
                   "[rows[1].value, rows[1].defaultValue, rows[1].values.map(v => "
                   "v.identifier).join()].join('/')"),
            "2/4/ImageKind.Binary,ImageKind.Base64,ImageKind.File,ImageKind.Url,ImageKind.Icon");
}

TEST_F(DevModeDesignProperties, AViewOffersItsAlignments) {
  Open(true);
  EXPECT_EQ(Eval<std::string>("__rowNames(new View().__designProperties())"),
            "name,visible,align,left,top,width,height,margins,font,hint,tabStop,tabOrder");
  // Row 2 is align. The choices are not in numeric order, and pairing value with identifier
  // catches a number that stands beside the wrong name.
  EXPECT_EQ(Eval<std::string>("new View().__designProperties()[2].values.map(v => `${v.value}=${v.identifier}`).join()"),
            "0=Align.None,3=Align.Left,1=Align.Top,4=Align.Right,2=Align.Bottom,5=Align.Client");
}

TEST_F(DevModeDesignProperties, AFontOffersTheHostsFontsInEveryContext) {
  TStringList fonts;
  // The label expected below is without the leading "@".
  fonts.Add("@Arial Unicode");
  fonts.Add("Courier");
  Open(true);
  session_->SetAvailableFonts(&fonts);
  // Kept as script text because the same expression is evaluated in two contexts. `__labels` walks
  // the values by length and index, so they need not be a script array.
  const std::string_view labels = "__labels(new Font().__designProperties()[0].values)";
  EXPECT_EQ(Eval<std::string>(labels), "Default(Parent Font)|Arial Unicode|Courier");
  EXPECT_EQ(Eval<std::string>("new Font().__designProperties()[0].values[0].value"), "");
  EXPECT_EQ(Eval<std::string>("__rowNames(new Font().__designProperties())"), "name,size,style");

  // The new context has no recorders, so they are evaluated again. The fonts are not set again:
  // the session must pass them on by itself.
  session_->JSContextCreate(false);
  Eval<void>(kRecorders);
  EXPECT_EQ(Eval<std::string>(labels), "Default(Parent Font)|Arial Unicode|Courier");
  // The list is a local of this test while the session is a member of the fixture and outlives it,
  // so the list is withdrawn before it goes out of scope.
  session_->SetAvailableFonts(nullptr);
}

TEST_F(DevModeDesignProperties, WithoutTheDesignersNamesTheEngineSaysWhatIsMissing) {
  Open(true, false);
  try {
    // The summary is of no interest: the call is expected to throw because the panel's text refers
    // to `__colors`.
    RowsOf("AttributePanel", "{kind: 1}", "String(rows.length)");
    // Without this line a call that returned normally would let the test pass.
    ADD_FAILURE() << "a panel's list needs __colors";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("__colors is not defined"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace orv::test
