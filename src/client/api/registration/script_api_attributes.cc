// The registration chains of attribute values, attributes, attribute containers and commands.
#include <cstdint>
#include <string>

#include "client/api/registration/script_api_chains.h"
#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attribute_command.h"
#include "client/ui/ui_attribute_kinds.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"
#include "client/v8/js_object.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

using Entry = RefPtr<TUIAttributeValue>;

constexpr const char* kAppendNoValue = "AttributeValues.append expects an AttributeValue object";

void ValueBodies(TScriptChain<TUIAttributeValue>& chain) {
  chain.Property<std::string>(
      "label", [](Tv8Context&, TUIAttributeValue& entry) { return entry.GetLabel(); },
      [](Tv8Context&, TUIAttributeValue& entry, const std::string& label) {
        entry.SetLabel(label);
      });
  chain.Property<Variant>(
      "value", [](Tv8Context&, TUIAttributeValue& entry) { return entry.GetValue(); },
      [](Tv8Context&, TUIAttributeValue& entry, const Variant& value) { entry.SetValue(value); });
  chain.Property<std::string>(
      "icon", [](Tv8Context&, TUIAttributeValue& entry) { return entry.GetIcon(); },
      [](Tv8Context&, TUIAttributeValue& entry, const std::string& icon) { entry.SetIcon(icon); });
}

void DesignValueBodies(TScriptChain<TUIDesignPropertyValue>& chain) {
  chain.Property<std::string>(
      "identifier",
      [](Tv8Context&, TUIDesignPropertyValue& entry) { return entry.GetJSIdentifier(); },
      [](Tv8Context&, TUIDesignPropertyValue& entry, const std::string& identifier) {
        entry.SetJSIdentifier(identifier);
      });
}

void ValuesBodies(TScriptChain<TUIAttributeValues>& chain) {
  chain.Method<Entry, Entry>("append",
                             [](Tv8Context&, TUIAttributeValues& list, const Entry& entry) {
                               // No entry at all would leave a hole in the list.
                               if (!entry) throw Tv8Exception(4, kAppendNoValue);
                               return Entry(list.Add(entry.get()));
                             });
  chain.Method<void, Variant>("delete", [](Tv8Context&, TUIAttributeValues& list,
                                           const Variant& value) { list.Delete(value); });
  // The first entry whose value is the same as the one sought; none gives
  // the empty value.
  chain.Method<Entry, Variant>("get",
                               [](Tv8Context&, TUIAttributeValues& list, const Variant& value) {
                                 for (std::int32_t i = 0; i < list.Count(); ++i)
                                   if (TVarUtils::IsSame(list.Get(i)->GetValue(), value))
                                     return Entry(list.Get(i));
                                 return Entry();
                               });
  chain.Method<void>("clear", [](Tv8Context&, TUIAttributeValues& list) { list.Clear(); });
  // Elements are read and deleted by position; they cannot be assigned.
  chain.Indexed<Entry>(
      [](Tv8Context&, TUIAttributeValues& list, std::int32_t index) {
        return index >= 0 && index < list.Count() ? Entry(list.Get(index)) : Entry();
      },
      nullptr, [](Tv8Context&, TUIAttributeValues& list) { return list.Count(); },
      [](Tv8Context&, TUIAttributeValues& list, std::int32_t index) {
        if (index >= 0 && index < list.Count()) list.Delete(index);
      });
}

}  // namespace

void AddAttributeChains(TScriptChains& chains) {
  AddChain<TUIAttributeValue>(chains, "AttributeValue", ValueBodies);
  AddChain<TUIDesignPropertyValue, TUIAttributeValue>(chains, "DesignPropertyValue",
                                                      DesignValueBodies);
  AddChain<TUIAttributeValues>(chains, "AttributeValues", ValuesBodies);
  AddChain<TUIAttribute>(chains, "Attribute");
  AddChain<TUIAttributePanel, TUIAttribute>(chains, "AttributePanel");
  AddChain<TUIAttributeHorizontalSplit, TUIAttribute>(chains, "AttributeHorizontalSplit");
  AddChain<TUIAttributeSheet, TUIAttribute>(chains, "AttributeSheet");
  AddChain<TUIAttributeSpace, TUIAttribute>(chains, "AttributeSpace");
  AddChain<TUIAttributeButton, TUIAttribute>(chains, "AttributeButton");
  AddChain<TUIAttributeImage, TUIAttribute>(chains, "AttributeImage");
  AddChain<TUIAttributeCommand>(chains, "AttributeCommand");
  AddChain<TUIAttributes>(chains, "Attributes");
}

}  // namespace orv
