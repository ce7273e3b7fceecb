// The routines of the script class Attribute and its kinds.
#include "client/api/classes/attribute_js.h"

#include <functional>
#include <memory>
#include <utility>

#include "client/api/classes/environment_js.h"
#include "client/session/session.h"
#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attribute_command.h"
#include "client/ui/ui_attribute_reader.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"
#include "client/ui/view_events.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

using Getter = Tv8Callable* (TUIAttribute::*)() const;
using Setter = void (TUIAttribute::*)(Tv8Callable*);

// An absent argument is an empty text.
std::string TextArgument(const Variant& value) {
  // Other kinds of value are converted by V2Str, so callers get a text without checking the kind
  // themselves.
  return value.IsEmpty() || value.IsNull() ? std::string() : V2Str(value);
}

// Stores the function the argument holds (or none) and answers the
// previous handler, undefined when there was none.
Variant Exchange(TUIAttribute& attribute, Getter get, Setter set, const Variant& handler) {
  // The getter returns a bare pointer. The counted reference keeps the old handler alive while the
  // setter replaces it, so that it can still be answered afterwards.
  RefPtr<Tv8Callable> previous((attribute.*get)());
  (attribute.*set)(TUIAttributeJS::FunctionOf(handler));
  return TUIAttributeJS::FunctionOrUndefined(previous.get());
}

// Calls the handler with the attribute as `this` and a new event of class E
// whose "target" is the attribute. The event lets go of the attribute when
// the call has completed, at once or when a promise it answered settles. A
// failure went through the session's error callback already; it is not
// raised again.
template <class E>
void Fire(Tv8Callable& function, TUIAttribute& attribute, const std::function<void(E&)>& fill) {
  // The handler may replace itself or drop the attribute while it runs. These two references keep
  // both alive until the call has returned.
  RefPtr<Tv8Callable> handler(&function);
  RefPtr<TUIAttribute> self(&attribute);
  RefPtr<E> event = handler->RequireContext()->template NewEvent<E>();
  event->Target(Variant::FromObject(self.get()));
  // Runs before the handler is called and is not kept, so a fill function may capture the caller's
  // locals by reference.
  if (fill) fill(*event);
  // Shared rather than a plain local, because the error callback may run when a promise settles,
  // after this function has returned.
  auto delivered = std::make_shared<bool>(false);
  try {
    // Both callbacks hold the event, which keeps it alive until the call or its promise ends.
    // Clearing it on success and on failure alike breaks its link to the attribute.
    TUIAttribute::CallClick(
        *handler, static_cast<IUIAttribute*>(self.get()), EventValue(event.get()),
        [event](const Variant&) { event->Clear(); },
        [event, delivered](TErrorData*) {
          *delivered = true;
          event->Clear();
        });
  } catch (const EClientError&) {
    // The flag tells two failures apart: one that the error callback has seen is dropped here, and
    // one raised before that callback ran still goes to the caller.
    if (!*delivered) throw;
  }
}

// The click and double-click routine: exchange or fire.
Variant ClickRoutine(TUIAttribute& attribute, Getter get, Setter set, const Variant& handler) {
  // Only a function is stored. Any other argument, null included, fires the stored handler instead
  // of clearing it, and without a stored handler nothing happens. Both of those cases answer
  // undefined.
  if (TUIAttributeJS::FunctionOf(handler)) return Exchange(attribute, get, set, handler);
  if (Tv8Callable* stored = (attribute.*get)())
    Fire<Tv8JsAttributeMouseEvent>(*stored, attribute, {});
  return {};
}

}  // namespace

// Takes the address of a reference, so the result is never null.
TSession* TUIAttributeJS::Session(Tv8Context& context) { return &TEnvJSHelper::Session(context); }

// ---- Construction -------------------------------------------------------------------------

RefPtr<TUIAttribute> TUIAttributeJS::New(Tv8Context& context, const Variant& dict,
                                         const Variant& subattributes) {
  RefPtr<TUIAttribute> attribute;
  // The call both tests the dictionary and fills the attribute. When it answers false,
  // construction stops here and the subattributes are not looked at.
  if (!TUIAttribute::IsAttributeObject<TUIAttribute>(Session(context), dict, attribute))
    throw Tv8Exception(3, kCannotConstruct);
  // Without a second argument the attribute keeps whatever the dictionary gave it; a present one
  // goes through the same setter that scripts use.
  if (!subattributes.IsEmpty() && !subattributes.IsNull())
    _set_subattributes(context, *attribute, subattributes);
  return attribute;
}

// The list starts as null and stays so unless the conversion fills it, so callers must be ready
// for null.
RefPtr<TUIAttributes> TUIAttributeJS::ReadList(Tv8Context& context, const Variant& value) {
  RefPtr<TUIAttributes> list;
  TUIAttributes::IsAttributesObject(Session(context), value, list);
  return list;
}

// Unlike ReadList this converts nothing: it answers the list object the value already holds, or
// null. The pointer is borrowed, so the value must outlive its use.
TUIAttributes* TUIAttributeJS::ListObject(const Variant& value) {
  return TTypeHelper::VariantAsObject<TUIAttributes>(value);
}

// ---- Label rule ---------------------------------------------------------------------------

Variant TUIAttributeJS::_get_label(Tv8Context&, TUIAttribute& attribute) {
  // A hidden label reads as unassigned even though its text is still stored in the attribute.
  return attribute.GetShowLabel() ? Variant(attribute.GetLabel()) : Variant();
}

void TUIAttributeJS::_set_label(Tv8Context&, TUIAttribute& attribute, const Variant& value) {
  // Text and visibility are set separately. A value that VarIsText rejects is still stored as text
  // but hidden, so _get_label then answers unassigned. Null stores an empty label.
  attribute.SetLabel(TextArgument(value));
  attribute.SetShowLabel(VarIsText(value));
}

// ---- Event handlers -----------------------------------------------------------------------

Variant TUIAttributeJS::_click(Tv8Context&, TUIAttribute& attribute, const Variant& handler) {
  // The two member pointers select which handler is exchanged or fired; _dbl_click differs from
  // this method only in them.
  return ClickRoutine(attribute, &TUIAttribute::GetClick, &TUIAttribute::SetClick, handler);
}

Variant TUIAttributeJS::_dbl_click(Tv8Context&, TUIAttribute& attribute, const Variant& handler) {
  return ClickRoutine(attribute, &TUIAttribute::GetDoubleClick, &TUIAttribute::SetDoubleClick,
                      handler);
}

Variant TUIAttributeJS::_button_click(Tv8Context&, TUIAttribute& attribute,
                                      const Variant& handlerOrButton) {
  // A function is registered; anything else is taken as the name of the pressed button. A call
  // with "clear" fires the stored handler with an event whose button is "clear", and a call
  // without an argument gives an empty button.
  if (FunctionOf(handlerOrButton))
    return Exchange(attribute, &TUIAttribute::GetButtonClick, &TUIAttribute::SetButtonClick,
                    handlerOrButton);
  if (Tv8Callable* stored = attribute.GetButtonClick()) {
    const std::string button = TextArgument(handlerOrButton);
    Fire<Tv8JsAttributeButtonClickEvent>(
        *stored, attribute, [&button](Tv8JsAttributeButtonClickEvent& e) { e.Button(button); });
  }
  return {};
}

Variant TUIAttributeJS::_key_down(Tv8Context&, TUIAttribute& attribute, const Variant& handler) {
  // There is no firing form here, unlike the click methods: an argument that is no function stores
  // none, which removes the handler, and the removed one is answered.
  return Exchange(attribute, &TUIAttribute::GetKeyDown, &TUIAttribute::SetKeyDown, handler);
}

Variant TUIAttributeJS::_change(Tv8Context&, TUIAttribute& attribute, const Variant& handler) {
  // Follows the rule of _key_down: a call without a function clears the change handler.
  return Exchange(attribute, &TUIAttribute::GetChange, &TUIAttribute::SetChange, handler);
}

// ---- Lists and commands -------------------------------------------------------------------

void TUIAttributeJS::_set_subattributes(Tv8Context& context, TUIAttribute& attribute,
                                        const Variant& value) {
  // ReadList may answer null, and that null is then handed to SetSubAttributes as the new list.
  RefPtr<TUIAttributes> list = ReadList(context, value);
  attribute.SetSubAttributes(list.get());
}

void TUIAttributeJS::_set_values(Tv8Context& context, TUIAttribute& attribute,
                                 const Variant& value) {
  RefPtr<TUIAttributeValues> list;
  // As in ReadList, the list stays null when the conversion fills nothing, and SetPossibleValues
  // then receives null.
  TUIAttributeValues::IsAttributeValuesObject(Session(context), value, list);
  attribute.SetPossibleValues(list.get());
}

std::vector<RefPtr<TUIAttributeCommand>> TUIAttributeJS::_get_commands(Tv8Context&,
                                                                       TUIAttribute& attribute) {
  return attribute.GetCommands();
}

// ---- Values of stored functions -----------------------------------------------------------

Tv8Callable* TUIAttributeJS::FunctionOf(const Variant& value) {
  // Null for a value that is no function. Exchange, ClickRoutine and _button_click rely on this to
  // choose between storing and firing, or to store none.
  return TTypeHelper::VariantAsObject<Tv8Callable>(value);
}

Variant TUIAttributeJS::FunctionOrUndefined(Tv8Callable* function) {
  // The function travels as an interface, reached through IInvokable, and the new counted
  // reference goes into the variant. A null function gives an unassigned variant, which scripts
  // see as undefined.
  return function ? Variant::FromInterface(RefPtr<IInterface>(static_cast<IInvokable*>(function)))
                  : Variant();
}

// Differs from FunctionOrUndefined only in the answer for a missing function.
Variant TUIAttributeJS::FunctionOrNull(Tv8Callable* function) {
  // An absent object reaches scripts as null.
  return function ? FunctionOrUndefined(function) : Variant::FromObject(nullptr);
}

}  // namespace orv
