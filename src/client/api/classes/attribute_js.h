#pragma once
// TUIAttributeJS: the routines of the script class `Attribute` and its kinds
// beside their native class TUIAttribute: construction from the script
// arguments, the event handlers and how scripts fire them, the lists read
// from script values, the commands, and the label rule that `label`,
// `caption` and `text` share. Each takes the script context first.
//
// There is no host: a click, double click or button click fired from script
// is the only way a handler runs here, and nothing waits for a user.
#include <string>
#include <vector>

#include "rtl/object.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Callable;
class Tv8Context;
class TSession;
class TUIAttribute;
class TUIAttributeCommand;
class TUIAttributes;

class TUIAttributeJS {
 public:
  static constexpr const char* kCannotConstruct =
      "new Attribute(...) cannot be called with these arguments.";

  // The client session of the context.
  static TSession* Session(Tv8Context& context);

  // The design property rows every attribute kind shares (after its own
  // first rows): hint, visible, enabled, readOnly, expanded, background,
  // foreground, width, height, the two format rows for a field (kind 0)
  // only, margins when asked, and font; as script text of array elements,
  // each followed by "," (design_properties.cc).
  static std::string _get_commonDesignProperties(bool withMargins);

  // ---- Construction
  // `new Attribute(dict, subattributes)`: the attribute the dictionary
  // reader makes (of the class its kind chooses); the second argument,
  // unless undefined or null, is assigned as the subattributes.
  static RefPtr<TUIAttribute> New(Tv8Context& context, const Variant& dict,
                                  const Variant& subattributes);
  // The list a value stands for (an `Attributes` object, or a new list read
  // from an array), or null.
  static RefPtr<TUIAttributes> ReadList(Tv8Context& context, const Variant& value);
  // Only an `Attributes` object; anything else is null.
  static TUIAttributes* ListObject(const Variant& value);

  // ---- Label rule of `label`, `caption` and `text`
  // The label text when it is shown; undefined when hidden.
  static Variant _get_label(Tv8Context& context, TUIAttribute& attribute);
  // A string shows the label; any other value hides it. The label text
  // becomes the value's string form (empty for null and undefined).
  static void _set_label(Tv8Context& context, TUIAttribute& attribute, const Variant& value);

  // ---- Event handlers
  // A function: exchanges the click handler (the previous one back, or
  // undefined). Anything else fires the click handler with a mouse event
  // whose "target" is the attribute; the event lets go of the attribute when
  // the handler has finished or failed. A handler's failure goes to the
  // session's error callback and is not raised here.
  static Variant _click(Tv8Context& context, TUIAttribute& attribute, const Variant& handler);
  // As `_click`, for the double-click handler.
  static Variant _dbl_click(Tv8Context& context, TUIAttribute& attribute, const Variant& handler);
  // As `_click`, for the button-click handler; fired with a button-click
  // event whose "button" is the argument's string form. Firing answers
  // undefined.
  static Variant _button_click(Tv8Context& context, TUIAttribute& attribute,
                               const Variant& handlerOrButton);
  // Exchange the key-down or change handler: the previous one back, the
  // argument stored when it is a function, else the handler cleared.
  static Variant _key_down(Tv8Context& context, TUIAttribute& attribute, const Variant& handler);
  static Variant _change(Tv8Context& context, TUIAttribute& attribute, const Variant& handler);

  // ---- Lists and commands
  // An `Attributes` object, or an array of attributes and dictionaries,
  // becomes the subattributes (the getter function is dropped); anything
  // else clears both.
  static void _set_subattributes(Tv8Context& context, TUIAttribute& attribute,
                                 const Variant& value);
  // The possible values the list reader makes of the value (the getter
  // function is dropped); anything else clears the list and the getter.
  static void _set_values(Tv8Context& context, TUIAttribute& attribute, const Variant& value);
  // A new array of the attribute's commands, in their order.
  static std::vector<RefPtr<TUIAttributeCommand>> _get_commands(Tv8Context& context,
                                                                TUIAttribute& attribute);

  // ---- Values of stored functions
  // The script function a value holds, or null.
  static Tv8Callable* FunctionOf(const Variant& value);
  // A stored function as a script value: the function, or null when none.
  static Variant FunctionOrNull(Tv8Callable* function);
  // The same, undefined when none.
  static Variant FunctionOrUndefined(Tv8Callable* function);
};

}  // namespace orv
