#pragma once
// The design property lists of attributes, views, margins, fonts and font
// styles: what a visual designer edits, one `DesignProperty` per setting,
// built by a fixed script function that reads the current values from the
// object. Each class's `__designProperties` evaluates its text in the
// current context and calls it with the object; the attribute kinds and
// views give an empty list outside developer mode.
//
// The texts name `__colors` (colour rows) and `ImageKind` (the image's
// kind), which the designer's environment defines; without them the call
// raises the engine's ReferenceError.
#include <string>
#include <string_view>
#include <vector>

#include "client/v8/js_object.h"

namespace orv {

class Tv8Context;
class TUIAttributeValues;

// Font names of the host, read once per process; the list of possible
// values a font's name row offers is made from them for each call.
struct TUIFontJS {
  // "Default(Parent Font)" with the empty value, then each available font
  // name without its leading "@" characters, in the context.
  static RefPtr<TUIAttributeValues> FontNameValues(Tv8Context& context);
  // The names as first read (the host's list, or none).
  static const std::vector<std::string>& FontNames(Tv8Context& context);
};

// The script text of a class's list; empty for a class that has none.
std::string_view DesignPropertiesText(std::string_view className);
// The name the text is evaluated under.
std::string_view DesignPropertiesScriptName(std::string_view className);

// `__designProperties` of the script class `className` called on `object`:
// the rows as a script array.
RefPtr<TV8Array> DesignProperties(Tv8Context& context, std::string_view className,
                                  Tv8Object& object);

}  // namespace orv
