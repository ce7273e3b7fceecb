// Attributes, value entries and lists written as script text that
// recreates them: only what differs from the defaults, enumerated values by
// their script enumerations, script functions by their source text. Texts
// become escaped literals, so the text evaluates to the same strings and
// runs nothing of them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "client/ui/font.h"
#include "client/ui/margins.h"
#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attribute_kinds.h"
#include "client/ui/ui_attribute_reader.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/exceptions.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

namespace {

// Entries of one object literal, joined with ", ".
class TEntries {
 public:
  // The key is written as it stands, without quotes, so it has to be a valid script property name.
  void Add(const std::string& key, const std::string& value) { Add(key + ": " + value); }
  void Add(const std::string& entry) {
    if (!text_.empty()) text_ += ", ";
    text_ += entry;
  }
  // Takes entries that are already joined, such as those of a base class. Skipping an empty text
  // keeps the object literal free of stray commas.
  void Append(const std::string& entries) {
    if (!entries.empty()) Add(entries);
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The function's own toString supplies the source, which goes into the text unquoted, so that
// evaluating the text makes a function again.
std::string FunctionText(Tv8Callable& function) {
  return Tv8ObjectHelper::Call<std::string>(function, "toString");
}

bool IsFloating(const Variant& value) {
  const TVarType type = value.VarType();
  return type == varSingle || type == varDouble || type == varCurrency;
}

// A number as script reads it back: integers in decimal, floating values
// with their fraction.
std::string NumberText(const Variant& value) {
  // Every type IsFloating does not name is written through a 64-bit integer, so callers should
  // pass numbers only.
  if (!IsFloating(value)) return std::to_string(V2Int64(value, 0));
  const double number = V2Float(value, 0);
  // The script's own names of the values that have no digits.
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
  // Whole numbers are written as plain digits; the loop below would turn 100 into 1e+02. The limit
  // lies under 2^53, about 9.007e15, so the cast to a 64-bit integer is exact.
  if (number == std::floor(number) && std::fabs(number) < 9e15)
    return std::to_string(static_cast<std::int64_t>(number));
  char buffer[32];
  // Seventeen significant digits are enough to read any double back unchanged, which makes this
  // the fallback for the loop.
  std::snprintf(buffer, sizeof buffer, "%.17g", number);
  // The shortest form that reads back as the same number.
  for (int precision = 1; precision <= 17; ++precision) {
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.*g", precision, number);
    // With 0.25, one digit gives 0.2, which reads back as another number, and two digits give
    // 0.25, which is returned.
    if (std::strtod(shorter, nullptr) == number) return shorter;
  }
  return buffer;
}

// Script dates count local time: the stored moment's local components. A
// script Date holds at most 10^8 days either side of 1970-01-01; a day
// count beyond that (or no number at all) has no script form.
std::string DateText(const Variant& value) {
  constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 counted from 1899-12-30
  constexpr double kScriptDateDays = 1e8;
  const double days = V2Float(value, 0);
  std::tm local{};
  // The range test also bounds the arithmetic below: 10^8 days are 8.64e12 seconds, which a 64-bit
  // time_t holds easily.
  bool written = std::isfinite(days) && std::fabs(days - kUnixEpochDays) <= kScriptDateDays;
  if (written) {
    // Before day 0 a day count's fraction runs forwards from the start of
    // its day, as everywhere in the program: -1.25 is 1899-12-29 06:00.
    const double whole = std::trunc(days);
    // For -1.25 the whole part is -1 and the fraction 0.25, so the sum is -1 - 25569 + 0.25 =
    // -25569.75 days from 1970. Adding the signed fraction instead would give 18:00 of the day
    // before. Rounding to milliseconds removes the noise of the day fraction.
    const double ms =
        std::round(((whole - kUnixEpochDays) + std::fabs(days - whole)) * 86400000.0);
    // Rounds down rather than towards zero, so moments before 1970 also fall to the start of their
    // second: -1500 ms becomes -2 seconds, not -1. Milliseconds are not written.
    const auto seconds = static_cast<std::time_t>(std::floor(ms / 1000.0));
    // The conversion can fail even inside the range, and the components must not be used then.
    written = localtime_r(&seconds, &local) != nullptr;
  }
  if (!written)
    throw EClientError(
        "A date cannot be written as script text: the day count %s lies outside the range of "
        "script dates.",
        {NumberText(Variant(days))});
  // tm_year counts from 1900 and needs the correction. tm_mon runs from 0 to 11 just like the
  // month of a script Date, so it is passed on unchanged below.
  const int year = local.tm_year + 1900;
  const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
  // The Date constructor reads a year from 0 to 99 as 1900 plus that year:
  // such a date takes its year, month and day from setFullYear instead.
  if (year >= 0 && year <= 99) {
    // The inner date is 1 January 1900 and carries only the time of day. setFullYear returns
    // milliseconds rather than a Date, hence the outer constructor. Midnight on 3 March of the
    // year 50 becomes new Date(new Date(0, 0, 1).setFullYear(50, 2, 3)).
    const std::string time =
        midnight ? std::string("0, 0, 1")
                 : Format("0, 0, 1, %d, %d, %d", {local.tm_hour, local.tm_min, local.tm_sec});
    return Format("new Date(new Date(%s).setFullYear(%d, %d, %d))",
                  {time, year, local.tm_mon, local.tm_mday});
  }
  if (midnight) return Format("new Date(%d, %d, %d)", {year, local.tm_mon, local.tm_mday});
  return Format("new Date(%d, %d, %d, %d, %d, %d)",
                {year, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec});
}

// A value of an entry or a default value: null, undefined, booleans,
// dates, numbers as script reads them, texts as `textForm` quotes them.
std::string ValueText(const Variant& value, std::string (*textForm)(std::string_view)) {
  // Null and Unassigned are sorted out first, because the conversions further down would lose the
  // difference between them. Whatever matches none of the tests is written as text.
  if (value.IsNull()) return "null";
  if (value.IsEmpty()) return "undefined";
  if (value.VarType() == varBoolean) return V2Bool(value, false) ? "true" : "false";
  if (value.VarType() == varDate) return DateText(value);
  if (VarIsNumber(value)) return NumberText(value);
  return textForm(V2Str(value));
}

// Label width, width, height: a text single-quoted, a number whose integer
// part is not 0 as its text, anything else nothing.
std::string SizeText(const Variant& value) {
  // An empty result tells the caller to leave the entry out, so an empty text counts as no size. A
  // text such as 50% stays a quoted text, while the number 120.5 is written bare.
  if (VarIsText(value)) return V2Str(value).empty() ? std::string() : QuotedJsString(V2Str(value));
  if (VarIsNumber(value) && V2Int64(value, 0) != 0) return NumberText(value);
  return {};
}

std::string SideText(const Variant& value) {
  const std::string text = SizeText(value);
  // A side needs a value even when SizeText has none, because the margins literal names all four
  // sides and an empty one would not parse.
  return text.empty() ? "0" : text;
}

// A null result means the type has no entry to write, and the caller then leaves "type" out.
// Several types share a name: dtLargeint and dtNumeric are both written as Integer, so the text
// does not keep which of them it was.
const char* TypeName(TDataClassField::DataType type) {
  switch (type) {
    case TDataClassField::dtBoolean:
      return "Boolean";
    case TDataClassField::dtInteger:
    case TDataClassField::dtLargeint:
    case TDataClassField::dtNumeric:
      return "Integer";
    case TDataClassField::dtCurrency:
      return "Currency";
    case TDataClassField::dtFloat:
    case TDataClassField::dtDouble:
      return "Double";
    case TDataClassField::dtDate:
      return "Date";
    case TDataClassField::dtTime:
      return "Time";
    case TDataClassField::dtDateTime:
      return "DateTime";
    case TDataClassField::dtPassword:
      return "Password";
    case TDataClassField::dtHyperLink:
      return "HyperLink";
    case TDataClassField::dtMemo:
      return "Memo";
    case TDataClassField::dtRichText:
      return "RichText";
    case TDataClassField::dtImage:
      return "Image";
    case TDataClassField::dtObject:
      return "Object";
    default:
      return nullptr;
  }
}

// Numbers other than 0, 1 and 2 give null, which callers must test before making a string of it.
const char* AlignmentName(std::int32_t alignment) {
  switch (alignment) {
    case 0:
      return "Alignment.Left";
    case 1:
      return "Alignment.Right";
    case 2:
      return "Alignment.Center";
    default:
      return nullptr;
  }
}

// A colour entry unless empty or one of the defaults.
void AddColour(TEntries& entries, const char* key, const std::string& colour,
               std::initializer_list<const char*> defaults) {
  // An empty colour means none was set, so no entry is written.
  if (colour.empty()) return;
  for (const char* name : defaults)
    if (SameText(colour, name)) return;
  entries.Add(key, QuotedJsString(colour));
}

// Accepts a null list, so callers can pass an attribute's list without testing it first.
bool HasMembers(TUIAttributes* list) { return list && list->Count() > 0; }

bool IsBlank(const std::string& text) {
  // An empty text counts as blank too, since the search finds nothing in it.
  return text.find_first_not_of(' ') == std::string::npos;
}

// "new <Class>( { P } )", with the attributes list L as "attributes: L"
// when the subattribute list has members too, else as a second argument.
std::string ListingConstructor(const char* name, const std::string& properties,
                               TUIAttributes* attributes, TUIAttributes* subattributes) {
  // The object literal is written even without properties, so in the last form below the list
  // remains the second argument.
  if (!HasMembers(attributes)) return Format("new %s( { %s } )", {name, properties});
  const std::string list = attributes->JavascriptCode();
  if (HasMembers(subattributes))
    return Format("new %s( { %s, attributes: %s } )", {name, properties, list});
  return Format("new %s( { %s }, %s )", {name, properties, list});
}

std::string PlainConstructor(const char* name, const std::string& properties) {
  // Without properties the constructor gets no argument at all, not an empty object.
  if (IsBlank(properties)) return Format("new %s()", {name});
  return Format("new %s( { %s } )", {name, properties});
}

// The lines of a list below an attribute at `level`.
std::string ListText(const std::vector<std::string>& members, std::int32_t indent) {
  // An empty list gives an empty text rather than [], which callers take as the sign to leave out
  // the whole entry or argument.
  if (members.empty()) return {};
  std::string joined;
  for (const std::string& member : members) {
    if (!joined.empty()) joined += ", \r\n";
    joined += std::string(static_cast<std::size_t>(indent), ' ') + member;
  }
  // The closing bracket stands two columns left of the members: with an indent of 4, members start
  // after 4 spaces and the bracket after 2. The indent must be at least 2, as a negative count
  // would turn into a huge size.
  return "[\r\n" + joined + "\r\n" + std::string(static_cast<std::size_t>(indent - 2), ' ') + "]";
}

// Members of an attribute at level 0 are indented by 2, at level 1 by 4. A list without a parent
// is written like one at level 0.
std::int32_t IndentBelow(TUIAttribute* parent) { return parent ? 2 + 2 * parent->Level() : 2; }

}  // namespace

// ---- Attributes ---------------------------------------------------------------------------

std::string TUIAttribute::JavascriptProperites() {
  // Where a property has a getter function, its source is written and the function is not run, so
  // the recreated attribute goes on computing the property instead of freezing its present result.
  // The stored value is considered only when there is no getter.
  TEntries e;
  if (!fName.empty()) e.Add("name", QuotedJsString(fName));
  // The same field goes out under a different key for each kind: label, caption or text. Kinds not
  // listed write no label.
  switch (fKind) {
    case akField:
      // A field writes this entry in every case, even for an empty label. When the label is
      // hidden, false takes its place and the label text itself is not written.
      e.Add("label", fShowLabel ? QuotedJsLiterals(fLabel) : "false");
      break;
    case akPanel:
    case akButton:
      if (!fLabel.empty()) e.Add("caption", QuotedJsLiterals(fLabel));
      break;
    case akSpace:
      if (!fLabel.empty()) e.Add("text", QuotedJsLiterals(fLabel));
      break;
    default:
      break;
  }
  if (VarHasValue(fLabelWidth)) {
    // A width can be set and still give no text, as the number 0 does, so the result is tested as
    // well.
    const std::string width = SizeText(fLabelWidth);
    if (!width.empty()) e.Add("labelWidth", width);
  }
  // Both states are written once a Boolean is held, because false is a choice here too. Plain
  // flags such as fVisible below write only the state that differs from their default.
  if (VarIsBool(fLabelStyled, true))
    e.Add("labelStyled", V2Bool(fLabelStyled, false) ? "true" : "false");
  for (const auto& [key, value] : {std::pair<const char*, const Variant*>{"labelSuffix", &fLabelSuffix},
                                   {"labelRequiredText", &fLabelRequiredText},
                                   {"labelOptionalText", &fLabelOptionalText}})
    if (VarHasValue(*value)) e.Add(key, QuotedJsLiterals(V2Str(*value)));
  // A type without a script name is left out, so the recreated attribute gets its default type.
  if (const char* type = TypeName(fType)) e.Add("type", std::string("AttributeValueType.") + type);
  // Texts are quoted here with QuotedJsLiterals, whereas value entries hand QuotedJsString to the
  // same function.
  if (VarHasValue(fDefaultValue)) e.Add("defaultValue", ValueText(fDefaultValue, QuotedJsLiterals));
  for (const auto& [key, value] :
       {std::pair<const char*, const Variant*>{"editorUnderlined", &fEditorUnderlined},
        {"status", &fStatus},
        {"buttonsAlwaysVisible", &fButtonsAlwaysVisible},
        {"changeOnTyping", &fChangeOnTyping},
        {"gridLines", &fGridLines}})
    if (VarIsBool(*value, true)) e.Add(key, V2Bool(*value, false) ? "true" : "false");
  if (VarHasValue(fUndefinedText)) e.Add("undefinedText", QuotedJsLiterals(V2Str(fUndefinedText)));
  if (!fFormatDisplay.empty()) e.Add("formatDisplay", QuotedJsString(fFormatDisplay));
  if (!fFormatEdit.empty()) e.Add("formatEdit", QuotedJsString(fFormatEdit));
  // The getter goes first: with one present, fVisible is not written at all. Enabled, read-only
  // and the two colours follow the same order.
  if (fVisibleGetter) {
    e.Add("visible", FunctionText(*fVisibleGetter));
  } else if (!fVisible) {
    // The one-argument Add takes a finished entry, key included.
    e.Add("visible: false");
  }
  if (fEnabledGetter) {
    e.Add("enabled", FunctionText(*fEnabledGetter));
  } else if (!fEnabled) {
    e.Add("enabled: false");
  }
  if (fReadOnlyGetter) {
    e.Add("readOnly", FunctionText(*fReadOnlyGetter));
  } else if (fReadOnly) {
    e.Add("readOnly: true");
  }
  if (!fHint.empty()) e.Add("hint", QuotedJsLiterals(fHint));
  if (const char* alignment = AlignmentName(fAlignment)) e.Add("alignment", alignment);
  // The range test keeps the null result of AlignmentName out of Add, where building a string from
  // it would be undefined. Other values, 2 among them, write no entry.
  if (fLabelAlignment == 0 || fLabelAlignment == 1)
    e.Add("labelAlignment", AlignmentName(fLabelAlignment));
  if (fBackgroundGetter) {
    e.Add("background", FunctionText(*fBackgroundGetter));
  } else {
    // The default is left out, so a transparent background reads the same as one never set.
    AddColour(e, "background", fBackground, {"Transparent"});
  }
  if (fForegroundGetter) {
    e.Add("foreground", FunctionText(*fForegroundGetter));
  } else {
    AddColour(e, "foreground", fForeground, {"WindowText"});
  }
  for (const auto& [key, value] :
       {std::pair<const char*, const Variant*>{"width", &fWidth}, {"height", &fHeight}}) {
    if (!VarHasValue(*value)) continue;
    const std::string size = SizeText(*value);
    if (!size.empty()) e.Add(key, size);
  }
  TUIMargins* margins = GetMargins();
  const std::string sides[] = {SideText(margins->GetLeft()), SideText(margins->GetTop()),
                               SideText(margins->GetRight()), SideText(margins->GetBottom())};
  // The sides are compared as written texts, with "0" standing for nothing. Four sides of 4 become
  // margins: 4, while 4, 0, 4, 0 becomes { left: 4, top: 0, right: 4, bottom: 0 }, and four zeros
  // write nothing.
  if (sides[0] != "0" || sides[1] != "0" || sides[2] != "0" || sides[3] != "0") {
    if (sides[0] == sides[1] && sides[1] == sides[2] && sides[2] == sides[3]) {
      e.Add("margins", sides[0]);
    } else {
      e.Add("margins", Format("{ left: %s, top: %s, right: %s, bottom: %s }",
                              {sides[0], sides[1], sides[2], sides[3]}));
    }
  }
  if (fSubAttributesGetter) {
    e.Add("subattributes", FunctionText(*fSubAttributesGetter));
    // With a getter the members are not known here, so the expanded flag is written regardless.
    // With a stored list it is written only when the list has members to show.
    if (fExpanded) e.Add("expanded: true");
  } else if (fSubAttributes) {
    // The list asks each member for its own code, which comes back to this method, so whole trees
    // are written depth first.
    const std::string list = fSubAttributes->JavascriptCode();
    if (!list.empty()) {
      e.Add("subattributes", list);
      if (fExpanded) e.Add("expanded: true");
    }
  }
  // The font returns bare entries without braces, and an empty text when it has none, so the
  // braces are added only around something.
  const std::string font = GetFont()->JavascriptProperites();
  if (!font.empty()) e.Add("font", "{ " + font + " }");
  if (fPossibleValuesGetter) {
    e.Add("values", FunctionText(*fPossibleValuesGetter));
  } else if (fPossibleValues) {
    // An empty list gives an empty text, and no "values" entry is written for it.
    const std::string list = fPossibleValues->JavascriptCode();
    if (!list.empty()) e.Add("values", list);
  }
  if (fValueGetter) e.Add("value", FunctionText(*fValueGetter));
  if (fValueSetter) e.Add("setValue", FunctionText(*fValueSetter));
  return e.Text();
}

std::string TUIAttribute::JavascriptCode() {
  // The braces are written even around an empty text, unlike in PlainConstructor.
  return Format("new Attribute( { %s } )", {JavascriptProperites()});
}

// ---- Kinds --------------------------------------------------------------------------------

std::string TUIAttributePanel::JavascriptProperites() {
  // The base entries come first and the panel's own follow. The panel's attribute list is not
  // among them; JavascriptCode places it through ListingConstructor.
  TEntries e;
  e.Append(TUIAttribute::JavascriptProperites());
  // Border and header are on by default, so only their absence needs an entry.
  if (!fBorder) e.Add("border: false");
  // Either of the two names counts as the default colour and is left out.
  AddColour(e, "borderColor", fBorderColor, {"BtnShadow", "DarkGrey"});
  if (!fHeader) e.Add("header: false");
  AddColour(e, "headerBackground", fHeaderBackground, {"BtnFace", "LightGrey"});
  return e.Text();
}

std::string TUIAttributePanel::JavascriptCode() {
  return ListingConstructor("AttributePanel", JavascriptProperites(), GetAttributes(),
                            SubAttributesHeld());
}

std::string TUIAttributeSheet::JavascriptProperites() {
  TEntries e;
  e.Append(TUIAttribute::JavascriptProperites());
  // The first page is the default, so an index of 0 writes nothing, and neither does a negative
  // one.
  if (fActivePage > 0) e.Add("activePageIndex", std::to_string(fActivePage));
  AddColour(e, "borderColor", fBorderColor, {"BtnShadow", "DarkGrey"});
  return e.Text();
}

std::string TUIAttributeSheet::JavascriptCode() {
  return ListingConstructor("AttributeSheet", JavascriptProperites(), GetAttributes(),
                            SubAttributesHeld());
}

std::string TUIAttributeSpace::JavascriptCode() {
  // A space has no entries of its own here; its text comes from the akSpace case of the base
  // method.
  return PlainConstructor("AttributeSpace", JavascriptProperites());
}

std::string TUIAttributeButton::JavascriptProperites() {
  TEntries e;
  e.Append(TUIAttribute::JavascriptProperites());
  // The icon and the shortcut are quoted as plain strings, unlike the caption, which the base
  // method passes through QuotedJsLiterals.
  if (!fIcon.empty()) e.Add("icon", QuotedJsString(fIcon));
  if (!GetShortcut().empty()) e.Add("shortcut", QuotedJsString(GetShortcut()));
  return e.Text();
}

std::string TUIAttributeButton::JavascriptCode() {
  return PlainConstructor("AttributeButton", JavascriptProperites());
}

std::string TUIAttributeImage::JavascriptProperites() {
  // Indexed by the image kind, so the names must stay in the order of the kind numbers, starting
  // at ikBinary.
  static const char* const kKinds[] = {"Binary", "Base64", "File", "Url", "Icon"};
  TEntries e;
  e.Append(TUIAttribute::JavascriptProperites());
  // The range test guards the array index. A kind outside it writes neither the kind nor the
  // image.
  if (fImageKind >= ikBinary && fImageKind <= ikIcon) {
    e.Add("imageKind", std::string("ImageKind.") + kKinds[fImageKind]);
    // Binary content is not turned into text: the kind is written, but no "image" entry.
    if (fImageKind != ikBinary && VarHasValue(fValue)) {
      std::string image = V2Str(fValue);
      // File paths are written with forward slashes, so C:\pics\a.png becomes C:/pics/a.png. Only
      // the local copy changes, not the attribute's value.
      if (fImageKind == ikFile) std::replace(image.begin(), image.end(), '\\', '/');
      e.Add("image", QuotedJsString(image));
    }
  }
  // These three flags are off by default, so they appear only when set.
  if (fProportional) e.Add("proportional: true");
  if (fStretch) e.Add("stretch: true");
  if (fTransparent) e.Add("transparent: true");
  return e.Text();
}

std::string TUIAttributeImage::JavascriptCode() {
  return PlainConstructor("AttributeImage", JavascriptProperites());
}

std::string TUIAttributeHorizontalSplit::JavascriptCode() {
  const std::string properties = JavascriptProperites();
  TUIAttributes* attributes = GetAttributes();
  if (IsBlank(properties)) {
    if (!HasMembers(attributes)) return "new AttributeHorizontalSplit()";
    // With no properties the list becomes the only argument, without an empty object in front of
    // it as ListingConstructor would write.
    return Format("new AttributeHorizontalSplit( %s )", {attributes->JavascriptCode()});
  }
  return ListingConstructor("AttributeHorizontalSplit", properties, attributes,
                            SubAttributesHeld());
}

// ---- Value entries and lists --------------------------------------------------------------

std::string TUIAttributeValue::JavascriptCode() const {
  // The arguments are positional, so an empty label or icon is still written as an empty literal
  // to keep the others in place.
  return Format("new AttributeValue( %s, %s, %s )",
                {ValueText(fValue, QuotedJsString), QuotedJsString(fLabel), QuotedJsString(fIcon)});
}

std::string TUIAttributeValues::JavascriptCode() const {
  std::vector<std::string> lines;
  for (const RefPtr<TUIAttributeValue>& entry : fList) lines.push_back(entry->JavascriptCode());
  // The indent follows the level of the attribute holding the list, so the entries line up inside
  // that attribute's own text.
  return ListText(lines, IndentBelow(fParent));
}

std::string TUIAttributes::JavascriptCode() {
  std::vector<std::string> lines;
  for (std::int32_t i = 0; i < Count(); ++i) {
    // Positions for which Member gives null are skipped and leave no gap or extra comma in the
    // list.
    if (TUIAttribute* member = Member(i)) lines.push_back(member->JavascriptCode());
  }
  // Each nested list takes its indent from its own owner, so the depth need not be passed down
  // through the calls.
  return ListText(lines, IndentBelow(Owner()));
}

}  // namespace orv
