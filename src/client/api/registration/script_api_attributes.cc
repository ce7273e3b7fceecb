// The registration chains of attribute values, attributes, attribute containers and commands.
#include "client/api/registration/script_api_chains.h"
#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attribute_command.h"
#include "client/ui/ui_attribute_kinds.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"

namespace orv {

void AddAttributeChains(TScriptChains& chains) {
  AddChain<TUIAttributeValue>(chains, "AttributeValue");
  AddChain<TUIDesignPropertyValue, TUIAttributeValue>(chains, "DesignPropertyValue");
  AddChain<TUIAttributeValues>(chains, "AttributeValues");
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
