// The attribute readers of the UI model offered by the client facade.
#include "client/session/client.h"
#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"

namespace orv {

// Tests whether a script value is one of the UI attribute objects and hands the object back
// through the reference parameter; the static methods of the UI classes decide, and the overloads
// differ in whether the caller receives the class or its interface.
bool TZRClient::IsAttributeValuesObject(const Variant& value, RefPtr<TUIAttributeValues>& values) {
  return TUIAttributeValues::IsAttributeValuesObject(fSession.get(), value, values);
}

bool TZRClient::IsAttributeValuesObject(const Variant& value, RefPtr<IUIAttributeValues>& values) {
  // Cleared before the test, so an object left from an earlier call cannot be taken for this one's
  // result.
  values.reset();
  return TUIAttributeValues::IsAttributeValuesObject(fSession.get(), value, values);
}

bool TZRClient::IsAttributesObject(const Variant& value, RefPtr<TUIAttributes>& attributes) {
  return TUIAttributes::IsAttributesObject(fSession.get(), value, attributes);
}

bool TZRClient::IsAttributesObject(const Variant& value, RefPtr<IUIAttributes>& attributes) {
  attributes.reset();
  return TUIAttributes::IsAttributesObject(fSession.get(), value, attributes);
}

bool TZRClient::IsAttributeObjectExplicit(const Variant& value, RefPtr<IUIAttribute>& attribute) {
  attribute.reset();
  // The explicit tests get no session: they have only the value itself to go by.
  return TUIAttribute::IsAttributeObjectExplicit(value, attribute);
}

bool TZRClient::IsAttributesObjectExplicit(const Variant& value,
                                           RefPtr<IUIAttributes>& attributes) {
  attributes.reset();
  return TUIAttributes::IsAttributesObjectExplicit(value, attributes);
}

}  // namespace orv
