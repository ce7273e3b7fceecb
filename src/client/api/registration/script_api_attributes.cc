// The registration chains of attribute values, attributes, attribute containers and commands.
#include "client/api/classes/pending_classes.h"
#include "client/api/registration/script_api_chains.h"

namespace orv {

void AddAttributeChains(TScriptChains& chains) {
  AddChain<pending::TUIAttributeValue>(chains, "AttributeValue");
  AddChain<pending::TUIDesignPropertyValue, pending::TUIAttributeValue>(chains,
                                                                        "DesignPropertyValue");
  AddChain<pending::TUIAttributeValues>(chains, "AttributeValues");
  AddChain<pending::TUIAttribute>(chains, "Attribute");
  AddChain<pending::TUIAttributePanel, pending::TUIAttribute>(chains, "AttributePanel");
  AddChain<pending::TUIAttributeHorizontalSplit, pending::TUIAttribute>(chains,
                                                                        "AttributeHorizontalSplit");
  AddChain<pending::TUIAttributeSheet, pending::TUIAttribute>(chains, "AttributeSheet");
  AddChain<pending::TUIAttributeSpace, pending::TUIAttribute>(chains, "AttributeSpace");
  AddChain<pending::TUIAttributeButton, pending::TUIAttribute>(chains, "AttributeButton");
  AddChain<pending::TUIAttributeImage, pending::TUIAttribute>(chains, "AttributeImage");
  AddChain<pending::TUIAttributeCommand>(chains, "AttributeCommand");
  AddChain<pending::TUIAttributes>(chains, "Attributes");
}

}  // namespace orv
