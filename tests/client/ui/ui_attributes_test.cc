// The attribute model without a script engine: every property's change
// code through a recording observer, the lists below an attribute, values,
// copies and the refusals of cycles.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/ui/font.h"
#include "client/ui/margins.h"
#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attribute_command.h"
#include "client/ui/ui_attribute_kinds.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

// Records the codes an attribute announces, as "<name>:<code>".
class Recorder {
 public:
  void Watch(TUIAttribute& attribute) {
    attribute.OnChange(this, [this](IAttribute* a, std::int32_t code, IAttribute*) {
      lines.push_back(a->GetName() + ":" + std::to_string(code));
    });
  }
  std::vector<std::string> lines;
};

std::vector<std::string> CodesOf(TUIAttribute& attribute,
                                 const std::function<void(TUIAttribute&)>& change) {
  std::vector<std::string> codes;
  attribute.OnChange(&codes, [&codes](IAttribute*, std::int32_t code, IAttribute*) {
    codes.push_back(std::to_string(code));
  });
  change(attribute);
  attribute.OnChange(&codes, nullptr);
  return codes;
}

template <class T = TUIAttribute>
RefPtr<T> Named(const std::string& name) {
  RefPtr<T> attribute = New<T>();
  attribute->SetName(name);
  return attribute;
}

RefPtr<TUIAttributes> ListOf(std::initializer_list<TUIAttribute*> members) {
  RefPtr<TUIAttributes> list = New<TUIAttributes>();
  for (TUIAttribute* member : members) list->Add(static_cast<IAttribute*>(member));
  return list;
}

// ---- Change codes -------------------------------------------------------------------------

TEST(UIAttributes, EachPropertyAnnouncesItsCodeOnlyWhenItChanges) {
  RefPtr<TUIFont> font = New<TUIFont>();
  RefPtr<TUIMargins> margins = New<TUIMargins>();
  RefPtr<TUIAttributes> list = New<TUIAttributes>();
  RefPtr<TUIAttributes> sublist = New<TUIAttributes>();
  RefPtr<TUIAttributeValues> values = New<TUIAttributeValues>();
  struct Row {
    const char* property;
    std::function<void(TUIAttribute&)> same, other;
    const char* code;  // "" for a plain store
  };
  using A = TUIAttribute&;
  const Row rows[] = {
      {"ReadOnly", [](A a) { a.SetReadOnly(false); }, [](A a) { a.SetReadOnly(true); }, "11"},
      {"Visible", [](A a) { a.SetVisible(true); }, [](A a) { a.SetVisible(false); }, "10"},
      {"Enabled", [](A a) { a.SetEnabled(true); }, [](A a) { a.SetEnabled(false); }, "19"},
      {"ShowLabel", [](A a) { a.SetShowLabel(true); }, [](A a) { a.SetShowLabel(false); }, "2"},
      {"LabelAlignment", [](A a) { a.SetLabelAlignment(-1); }, [](A a) { a.SetLabelAlignment(2); },
       "2"},
      {"Alignment", [](A a) { a.SetAlignment(-1); }, [](A a) { a.SetAlignment(0); }, "18"},
      {"Expanded", [](A a) { a.SetExpanded(false); }, [](A a) { a.SetExpanded(true); }, "25"},
      {"Background", [](A a) { a.SetBackground(""); }, [](A a) { a.SetBackground("red"); }, "12"},
      {"Foreground", [](A a) { a.SetForeground(""); }, [](A a) { a.SetForeground("Red"); }, "13"},
      {"Hint", [](A a) { a.SetHint(""); }, [](A a) { a.SetHint("h"); }, "14"},
      {"LabelWidth", [](A a) { a.SetLabelWidth(Variant()); },
       [](A a) { a.SetLabelWidth(Variant("10ch")); }, "21"},
      {"LabelSuffix", [](A a) { a.SetLabelSuffix(Variant()); },
       [](A a) { a.SetLabelSuffix(Variant(":")); }, "2"},
      {"LabelRequiredText", [](A a) { a.SetLabelRequiredText(Variant()); },
       [](A a) { a.SetLabelRequiredText(Variant("*")); }, "2"},
      {"LabelOptionalText", [](A a) { a.SetLabelOptionalText(Variant()); },
       [](A a) { a.SetLabelOptionalText(Variant("?")); }, "2"},
      {"LabelStyled", [](A a) { a.SetLabelStyled(Variant()); },
       [](A a) { a.SetLabelStyled(Variant(true)); }, "2"},
      {"Status", [](A a) { a.SetStatus(Variant()); }, [](A a) { a.SetStatus(Variant(false)); },
       "2"},
      {"UndefinedText", [](A a) { a.SetUndefinedText(Variant()); },
       [](A a) { a.SetUndefinedText(Variant("-")); }, "28"},
      {"LookupButtons", [](A a) { a.SetLookupButtons(Variant()); },
       [](A a) { a.SetLookupButtons(Variant(true)); }, "27"},
      {"ButtonsAlwaysVisible", [](A a) { a.SetButtonsAlwaysVisible(Variant()); },
       [](A a) { a.SetButtonsAlwaysVisible(Variant(true)); }, "27"},
      {"EditorUnderlined", [](A a) { a.SetEditorUnderlined(Variant()); },
       [](A a) { a.SetEditorUnderlined(Variant(true)); }, "26"},
      {"GridLines", [](A a) { a.SetGridLines(Variant()); },
       [](A a) { a.SetGridLines(Variant(true)); }, "12"},
      {"Width", [](A a) { a.SetWidth(Variant()); }, [](A a) { a.SetWidth(Variant(100)); }, "21"},
      {"Height", [](A a) { a.SetHeight(Variant()); }, [](A a) { a.SetHeight(Variant("5ch")); },
       "21"},
      {"Font", [](A a) { a.SetFont(a.GetFont()); }, [&](A a) { a.SetFont(font.get()); }, "20"},
      {"Margins", [](A a) { a.SetMargins(a.GetMargins()); },
       [&](A a) { a.SetMargins(margins.get()); }, "22"},
      {"Attributes", [](A a) { a.SetAttributes(nullptr); },
       [&](A a) { a.SetAttributes(list.get()); }, "16"},
      {"SubAttributes", [](A a) { a.SetSubAttributes(nullptr); },
       [&](A a) { a.SetSubAttributes(sublist.get()); }, "17"},
      {"PossibleValues", [](A a) { a.SetPossibleValues(nullptr); },
       [&](A a) { a.SetPossibleValues(values.get()); }, "15"},
      {"Data", [](A a) { a.SetData(Variant()); }, [](A a) { a.SetData(Variant(1)); }, ""},
      {"DefaultValue", [](A a) { a.SetDefaultValue(Variant()); },
       [](A a) { a.SetDefaultValue(Variant(1)); }, ""},
      {"FormatDisplay", [](A a) { a.SetFormatDisplay(""); },
       [](A a) { a.SetFormatDisplay("0.00"); }, ""},
      {"Shortcut", [](A a) { a.SetShortcut(""); }, [](A a) { a.SetShortcut("Ctrl+S"); }, ""},
      {"ChangeOnTyping", [](A a) { a.SetChangeOnTyping(Variant()); },
       [](A a) { a.SetChangeOnTyping(Variant(true)); }, ""},
  };
  for (const Row& row : rows) {
    RefPtr<TUIAttribute> attribute = New<TUIAttribute>();
    EXPECT_TRUE(CodesOf(*attribute, row.same).empty()) << row.property;
    const std::vector<std::string> expected =
        *row.code ? std::vector<std::string>{row.code} : std::vector<std::string>{};
    EXPECT_EQ(CodesOf(*attribute, row.other), expected) << row.property;
    EXPECT_TRUE(CodesOf(*attribute, row.other).empty()) << row.property << " again";
  }
  EXPECT_EQ(list->Owner(), nullptr) << "the attribute went and let go of its list";
}

TEST(UIAttributes, KindsAnnounceTheirOwnCodes) {
  using Change = std::function<void(TUIAttribute&)>;
  struct Row {
    RefPtr<TUIAttribute> attribute;
    const char* property;
    Change change;
    std::vector<std::string> codes;
  };
  const auto panel = [](const std::function<void(TUIAttributePanel&)>& f) {
    return [f](TUIAttribute& a) { f(dynamic_cast<TUIAttributePanel&>(a)); };
  };
  const auto image = [](const std::function<void(TUIAttributeImage&)>& f) {
    return [f](TUIAttribute& a) { f(dynamic_cast<TUIAttributeImage&>(a)); };
  };
  std::vector<Row> rows;
  rows.push_back({New<TUIAttributePanel>(), "panel border",
                  panel([](auto& p) { p.SetBorder(true), p.SetBorder(false); }), {"12"}});
  rows.push_back({New<TUIAttributePanel>(), "panel header",
                  panel([](auto& p) { p.SetHeader(true), p.SetHeader(false); }), {"12"}});
  rows.push_back({New<TUIAttributePanel>(), "panel colours",
                  panel([](auto& p) { p.SetBorderColor("red"), p.SetHeaderBackground("blue"); }),
                  {"12", "12"}});
  rows.push_back({New<TUIAttributeSheet>(), "sheet colour",
                  [](TUIAttribute& a) {
                    auto& sheet = dynamic_cast<TUIAttributeSheet&>(a);
                    sheet.SetBorderColor(""), sheet.SetBorderColor("grey");
                    sheet.SetActivePage(-7);
                  },
                  {"12"}});
  rows.push_back({New<TUIAttributeButton>(), "button icon",
                  [](TUIAttribute& a) {
                    auto& button = dynamic_cast<TUIAttributeButton&>(a);
                    button.SetIcon(""), button.SetIcon("save"), button.SetIcon("save");
                  },
                  {"23"}});
  rows.push_back({New<TUIAttributeImage>(), "image kind",
                  image([](auto& i) { i.SetImageKind(ikIcon), i.SetImageKind(ikFile); }), {"4"}});
  rows.push_back({New<TUIAttributeImage>(), "image flags",
                  image([](auto& i) {
                    i.SetProportional(true), i.SetStretch(true), i.SetTransparent(true);
                    i.SetTransparent(true);
                  }),
                  {"12", "12", "12"}});
  for (Row& row : rows) EXPECT_EQ(CodesOf(*row.attribute, row.change), row.codes) << row.property;
  EXPECT_EQ(dynamic_cast<TUIAttributeSheet&>(*rows[3].attribute).GetActivePage(), -7);
}

TEST(UIAttributes, PossibleValuesAreCheckedAgainstTheAttributesType) {
  RefPtr<TUIAttribute> attribute = New<TUIAttribute>("city", Variant(), TDataClassField::dtVarString);
  RefPtr<TUIAttributeValues> values = New<TUIAttributeValues>();
  values->Add(Variant(), "none");
  values->Add(Variant("Bern"), "Bern");
  values->Add(Variant(7), "Seven");
  std::vector<std::string> codes;
  attribute->OnChange(&codes, [&](IAttribute*, std::int32_t code, IAttribute*) {
    codes.push_back(std::to_string(code));
  });
  try {
    attribute->SetPossibleValues(values.get());
    ADD_FAILURE() << "an integer passed";
  } catch (const EClientError& e) {
    EXPECT_EQ(std::string(e.what()),
              "AttributeValue `Seven` type is invalid. Attribute `city` expects type `" +
                  TDataClassField::DataTypeToStr(TDataClassField::dtVarString) +
                  "`, actual AttributeValue type is `" +
                  TDataClassField::DataTypeToStr(TDataClassField::dtInteger) + "`.");
  }
  EXPECT_EQ(attribute->PossibleValuesHeld(), values.get()) << "the list stays";
  EXPECT_EQ(values->GetParent(), attribute.get());
  EXPECT_TRUE(codes.empty()) << "no 15";
  attribute->SetPossibleValues(values.get());
  EXPECT_TRUE(codes.empty()) << "the held list";

  // Changes of the list are the attribute's.
  values->Delete(Variant(7));
  values->Clear();
  values->Clear();
  EXPECT_EQ(codes, (std::vector<std::string>{"15", "15", "15"}));
  attribute.reset();
  EXPECT_EQ(values->GetParent(), nullptr);
}

TEST(UIAttributes, InvalidateAndExpandWalkTheirLists) {
  Recorder recorder;
  RefPtr<TUIAttribute> top = Named("top");
  RefPtr<TUIAttribute> member = Named("member");
  RefPtr<TUIAttribute> sub = Named("sub");
  RefPtr<TUIAttribute> subsub = Named("subsub");
  top->SetAttributes(ListOf({member.get()}).get());
  top->SetSubAttributes(ListOf({sub.get()}).get());
  sub->SetSubAttributes(ListOf({subsub.get()}).get());
  for (TUIAttribute* a : {top.get(), member.get(), sub.get(), subsub.get()}) recorder.Watch(*a);

  top->Invalidate(false);
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"top:4", "top:10", "top:19"}));
  recorder.lines.clear();
  top->Invalidate(true);
  EXPECT_EQ(recorder.lines,
            (std::vector<std::string>{"top:4", "top:10", "top:19", "member:4", "member:10",
                                      "member:19", "sub:4", "sub:10", "sub:19", "subsub:4",
                                      "subsub:10", "subsub:19"}));
  recorder.lines.clear();
  top->Expand(true);
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"top:25", "sub:25", "subsub:25"}))
      << "members of the attributes list are not touched";
  recorder.lines.clear();
  top->Collapse(false);
  EXPECT_EQ(recorder.lines, std::vector<std::string>{"top:25"});
  member->Expand(true);  // no subattributes: expanded and nothing else
  EXPECT_TRUE(member->GetExpanded());
}

TEST(UIAttributes, DeleteLevelAndTheModifiedFlagUpToTheTop) {
  Recorder recorder;
  RefPtr<TUIAttributePanel> panel = Named<TUIAttributePanel>("panel");
  RefPtr<TUIAttribute> field = Named("field");
  RefPtr<TUIAttribute> deeper = Named("deeper");
  RefPtr<TUIAttributes> top = ListOf({panel.get()});
  panel->SetAttributes(ListOf({field.get()}).get());
  field->SetSubAttributes(ListOf({deeper.get()}).get());
  EXPECT_EQ(panel->Level(), 0);
  EXPECT_EQ(field->Level(), 1);
  EXPECT_EQ(deeper->Level(), 2);
  EXPECT_EQ(field->GetParentAttribute().get(), static_cast<IUIAttribute*>(panel.get()));

  deeper->SetValue(Variant("x"));
  EXPECT_TRUE(field->SubAttributesHeld()->IsModified());
  EXPECT_TRUE(panel->GetAttributes()->IsModified());
  EXPECT_TRUE(top->IsModified()) << "every enclosing list";

  recorder.Watch(*panel);
  recorder.Watch(*field);
  field->Delete();
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"field:6", "panel:8"}));
  EXPECT_EQ(panel->GetAttributes()->Count(), 0);
  EXPECT_EQ(field->Level(), 0);
  field->Delete();  // in no list: nothing
}

TEST(UIAttributes, NoAttributeIsPlacedInsideItself) {
  RefPtr<TUIAttribute> a = Named("a");
  RefPtr<TUIAttribute> b = Named("b");
  RefPtr<TUIAttribute> c = Named("c");
  a->SetAttributes(ListOf({b.get()}).get());
  b->SetSubAttributes(ListOf({c.get()}).get());
  RefPtr<TUIAttributes> cList = New<TUIAttributes>();
  c->SetAttributes(cList.get());
  const auto refused = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const EClientError& e) {
      return std::string(e.what()) == TUIAttribute::kInsideItself;
    }
    return false;
  };
  EXPECT_TRUE(refused([&] { a->GetAttributes()->Add(static_cast<IAttribute*>(a.get())); }));
  EXPECT_TRUE(refused([&] { cList->Add(static_cast<IAttribute*>(a.get())); }));
  EXPECT_TRUE(refused([&] { cList->Add(static_cast<IAttribute*>(b.get())); }));
  cList->Add(static_cast<IAttribute*>(New<TUIAttribute>().get()));
  EXPECT_TRUE(refused([&] { cList->Set(0, static_cast<IAttribute*>(a.get())); }));
  EXPECT_TRUE(refused([&] { c->SetSubAttributes(ListOf({a.get()}).get()); }));
  EXPECT_TRUE(refused([&] { c->SetAttributes(ListOf({b.get()}).get()); }));
  EXPECT_TRUE(refused([&] { b->SetSubAttributes(ListOf({b.get()}).get()); }));
  EXPECT_EQ(cList->Count(), 1);
  EXPECT_EQ(a->GetAttributes()->Count(), 1);
  EXPECT_EQ(b->SubAttributesHeld()->Member(0), c.get()) << "nothing changed";
  // Another list may hold an attribute twice, and a sibling is no cycle.
  RefPtr<TUIAttribute> d = Named("d");
  a->GetAttributes()->Add(static_cast<IAttribute*>(d.get()));
  EXPECT_FALSE(refused([&] { cList->Add(static_cast<IAttribute*>(d.get())); }));
}

TEST(UIAttributes, AListTakenOverKeepsItsNewOwner) {
  RefPtr<TUIAttributes> list = New<TUIAttributes>();
  RefPtr<TUIAttribute> first = Named("first");
  RefPtr<TUIAttribute> second = Named("second");
  first->SetAttributes(list.get());
  second->SetSubAttributes(list.get());
  EXPECT_EQ(list->Owner(), second.get());
  first.reset();
  EXPECT_EQ(list->Owner(), second.get()) << "the first holder went";
  second.reset();
  EXPECT_EQ(list->Owner(), nullptr);
}

// ---- Defaults and copies ------------------------------------------------------------------

TEST(UIAttributes, Defaults) {
  RefPtr<TUIAttribute> plain = New<TUIAttribute>();
  EXPECT_EQ(plain->GetKind(), akField);
  EXPECT_TRUE(plain->GetVisible() && plain->GetEnabled() && plain->GetShowLabel());
  EXPECT_EQ(plain->GetLabelAlignment(), -1);
  EXPECT_EQ(plain->GetAlignment(), -1);
  EXPECT_EQ(plain->GetFont(), plain->GetFont());
  EXPECT_EQ(plain->GetFont()->GetName(), "Segoe UI");
  EXPECT_EQ(plain->GetFont()->js_context(), nullptr);
  EXPECT_EQ(V2Str(plain->GetMargins()->GetLeft()), "0");
  EXPECT_FALSE(plain->HasHandlers());
  RefPtr<TUIFont> options = New<TUIFont>();
  plain->SetOptions(options.get());
  EXPECT_FALSE(plain->HasHandlers()) << "options do not count";

  RefPtr<TUIAttributePanel> panel = New<TUIAttributePanel>("Address");
  EXPECT_EQ(panel->GetKind(), akPanel);
  EXPECT_EQ(panel->GetLabel(), "Address");
  EXPECT_TRUE(panel->GetHeader() && panel->GetBorder());
  RefPtr<TUIAttributeImage> image = New<TUIAttributeImage>();
  EXPECT_EQ(image->GetKind(), akImage);
  EXPECT_EQ(image->GetImageKind(), ikIcon);
  EXPECT_FALSE(image->GetProportional() || image->GetStretch() || image->GetTransparent());
  EXPECT_EQ(New<TUIAttributeSheet>()->GetActivePage(), 0);
  EXPECT_EQ(New<TUIAttributeSpace>("gap")->GetName(), "gap");
  EXPECT_EQ(New<TUIAttributeButton>()->GetKind(), akButton);
  RefPtr<TUIAttributes> columns = New<TUIAttributes>();
  EXPECT_EQ(New<TUIAttributeHorizontalSplit>(columns.get())->GetAttributes(), columns.get());
}

TEST(UIAttributes, AssignCopiesDeeply) {
  RefPtr<TUIAttributePanel> source = Named<TUIAttributePanel>("source");
  source->SetType(TDataClassField::dtVarString);
  source->SetHeader(false);
  source->SetHint("hint");
  source->SetLabelWidth(Variant("10ch"));
  source->GetFont()->SetName("Arial");
  RefPtr<TUIAttributeValues> values = New<TUIAttributeValues>();
  values->Add(Variant("a"), "A");
  source->SetPossibleValues(values.get());
  RefPtr<TUIAttributeImage> member = Named<TUIAttributeImage>("member");
  member->SetImageKind(ikFile);
  source->SetAttributes(ListOf({member.get()}).get());

  RefPtr<TUIAttribute> copy = New<TUIAttribute>();
  copy->Assign(source.get());
  EXPECT_EQ(copy->GetKind(), akPanel);
  EXPECT_EQ(copy->GetName(), "source");
  EXPECT_EQ(copy->GetHint(), "hint");
  EXPECT_EQ(V2Str(copy->GetLabelWidth()), "10ch");
  EXPECT_NE(copy->GetFont(), source->GetFont());
  EXPECT_EQ(copy->GetFont()->GetName(), "Arial");
  ASSERT_NE(copy->PossibleValuesHeld(), nullptr);
  EXPECT_NE(copy->PossibleValuesHeld(), values.get());
  EXPECT_EQ(copy->PossibleValuesHeld()->GetParent(), copy.get());
  ASSERT_NE(copy->GetAttributes(), nullptr);
  EXPECT_EQ(copy->GetAttributes()->Owner(), copy.get());
  auto* copiedMember = dynamic_cast<TUIAttributeImage*>(copy->GetAttributes()->Member(0));
  ASSERT_NE(copiedMember, nullptr) << "list copies keep each member's class";
  EXPECT_NE(copiedMember, member.get());
  EXPECT_EQ(copiedMember->GetImageKind(), ikFile);

  values->Add(Variant("b"), "B");
  member->SetName("renamed");
  source->GetFont()->SetName("Courier");
  EXPECT_EQ(copy->PossibleValuesHeld()->Count(), 1);
  EXPECT_EQ(copiedMember->GetName(), "member");
  EXPECT_EQ(copy->GetFont()->GetName(), "Arial");

  // Between kinds only the base part goes across.
  RefPtr<TUIAttributeSheet> sheet = New<TUIAttributeSheet>();
  sheet->SetActivePage(3);
  sheet->Assign(source.get());
  EXPECT_EQ(sheet->GetKind(), akPanel);
  EXPECT_EQ(sheet->GetActivePage(), 3);
  RefPtr<TUIAttributePanel> panel = New<TUIAttributePanel>();
  panel->Assign(source.get());
  EXPECT_FALSE(panel->GetHeader());
}

// ---- Values and lists ---------------------------------------------------------------------

TEST(UIAttributes, ValueLists) {
  RefPtr<TUIAttributeValues> values = New<TUIAttributeValues>();
  values->Add(Variant(1), "one");
  values->Add(Variant("x"), "text");
  values->Add(Variant(1), "one again");
  values->Add(Variant(2), "");
  EXPECT_TRUE(values->HaveLabels());
  EXPECT_FALSE(values->HaveIcons());
  values->Delete(Variant(1));
  ASSERT_EQ(values->Count(), 3);
  EXPECT_EQ(values->Get(0)->GetLabel(), "text");
  EXPECT_EQ(values->Get(1)->GetLabel(), "one again") << "only the first same value goes";
  values->Delete(Variant(1));
  values->Delete(Variant(9));  // none: nothing
  ASSERT_EQ(values->Count(), 2);
  EXPECT_THROW(values->Delete(5), EListError);
  EXPECT_THROW(values->Delete(-1), EListError);

  values->SetReadOnly(true);
  try {
    values->Add(Variant(3), "three");
    ADD_FAILURE();
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(), TUIAttributeValues::kReadOnly);
  }
  values->Delete(0);
  EXPECT_EQ(values->Count(), 1);

  RefPtr<TUIAttributeValues> copy = New<TUIAttributeValues>();
  copy->SetReadOnly(true);
  RefPtr<TUIDesignPropertyValue> design = New<TUIDesignPropertyValue>(Variant(0), "Left", "", "Align.Left");
  values->SetReadOnly(false);
  values->Add(design.get());
  values->SetReadOnly(true);
  copy->Assign(values.get());
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_TRUE(copy->GetReadOnly());
  auto* copied = dynamic_cast<TUIDesignPropertyValue*>(copy->Get(1));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, design.get());
  EXPECT_EQ(copied->GetJSIdentifier(), "Align.Left");
  values->Clear();
  EXPECT_EQ(values->Count(), 0);
}

TEST(UIAttributes, FindIsDepthFirst) {
  RefPtr<TUIAttribute> first = Named("first");
  RefPtr<TUIAttribute> nested = Named("target");
  RefPtr<TUIAttribute> sub = Named("target");
  RefPtr<TUIAttribute> later = Named("target");
  first->SetAttributes(ListOf({nested.get()}).get());
  RefPtr<TUIAttribute> second = Named("second");
  second->SetSubAttributes(ListOf({sub.get()}).get());
  RefPtr<TUIAttributes> list = ListOf({first.get(), second.get(), later.get()});
  const auto named = [](const std::string& name) {
    return [name](IUIAttribute* a) { return a->GetName() == name; };
  };
  EXPECT_EQ(list->Find(named("target")).get(), static_cast<IUIAttribute*>(nested.get()));
  nested->SetName("other");
  EXPECT_EQ(list->Find(named("target")).get(), static_cast<IUIAttribute*>(sub.get()));
  EXPECT_EQ(list->Find(named("missing")), nullptr);
}

TEST(UIAttributes, CommandsWithoutScript) {
  RefPtr<TUIAttributeCommand> command = New<TUIAttributeCommand>();
  EXPECT_TRUE(command->IsEnabled(Variant()));
  command->Execute(Variant());  // no function: nothing
  RefPtr<TUIAttributeCommand> copy = New<TUIAttributeCommand>();
  copy->Assign(command.get());
  EXPECT_EQ(copy->Command(), nullptr);
}

}  // namespace
}  // namespace orv::test
