/*
 * Carries the part of the property templates that does not depend on the value type. A derived
 * constructor in the header first runs the base constructor here, then fills its descriptor and
 * passes it to an Install method, which registers it on the owner's bridge template. The
 * descriptor carries the template object's own address, and the callbacks cast that back to reach
 * the native callbacks. WholeName and ReturnNames serve the named handlers, turning names from and
 * into UTF-16 with explicit lengths.
 */
#include "client/v8/property_template.h"

#include "client/v8/engine.h"

namespace orv {

// Leaves the owner null, so no Install method may be called on an object made this way: each of
// them dereferences it.
TClassPropertyTemplate::TClassPropertyTemplate(std::string_view name, std::string_view desc)
    : _name(name), _name_utf16(Utf8ToUtf16(name)), _desc(desc) {}

TClassPropertyTemplate::TClassPropertyTemplate(TClassTemplate& owner, std::string_view name,
                                               std::string_view desc, std::int32_t type,
                                               const std::type_info* value_class)
    : _classTemplate(&owner),
      _name(name),
      _name_utf16(Utf8ToUtf16(name)),
      _desc(desc),
      _type(type),
      _type_template(value_class != nullptr ? owner.engine().GetClass(*value_class) : nullptr) {
  // Runs before the derived constructor's body, whose Install call passes on the owner's bridge
  // template.
  owner.RequireBridgeTemplate();
}

// The flag, the name and the class can each hide the property, so passing false does not guarantee
// a visible one.
void TClassPropertyTemplate::Install(TClassTemplatePropertyData& data, bool hidden) {
  v8_class_template_property(_classTemplate->engine().isolate(), _classTemplate->bridge_template(),
                             &data,
                             hidden || IsHiddenMemberName(_name) ||
                                 _classTemplate->properties_hidden());
}

void TClassPropertyTemplate::InstallStatic(TClassTemplateStaticPropertyData& data) {
  v8_class_template_static_property(_classTemplate->engine().isolate(),
                                    _classTemplate->bridge_template(), &data);
}

void TClassPropertyTemplate::InstallIndexed(TClassTemplateIndexedPropertyData& data) {
  v8_class_template_indexed_property(_classTemplate->engine().isolate(),
                                     _classTemplate->bridge_template(), &data);
}

void TClassPropertyTemplate::InstallNamed(TClassTemplateNamedPropertyData& data) {
  v8_class_template_named_property(_classTemplate->engine().isolate(),
                                   _classTemplate->bridge_template(), &data);
}

// The flag is settled when the named template is made: an indexed handler the owner gains later
// does not change it.
void TClassPropertyTemplate::InstallDeletableNamed(TClassTemplateDeletableNamedPropertyData& data,
                                                   bool indices_as_names) {
  v8_class_template_deletable_named_property(_classTemplate->engine().isolate(),
                                             _classTemplate->bridge_template(), &data,
                                             indices_as_names);
}

void TClassPropertyTemplate::InstallIndicesAsNames(TClassTemplateNamedPropertyData& data) {
  v8_class_template_indices_as_names(_classTemplate->engine().isolate(),
                                     _classTemplate->bridge_template(), &data);
}

// A negative length means reading up to the first U+0000: for the units a, U+0000, b, length 3
// gives all three, -1 only a. The view borrows the characters, and the name must not be null.
std::u16string_view TClassPropertyTemplate::WholeName(const char16_t* name,
                                                      V8PropertyCallbackInfo info) {
  const std::int32_t length = v8_property_name_length(info);
  return length < 0 ? std::u16string_view(name) : std::u16string_view(name, std::size_t(length));
}

void TClassPropertyTemplate::ReturnNames(Tv8Context& context, V8PropertyCallbackInfo info,
                                         const std::vector<std::string>& names) {
  if (names.empty()) {
    v8_property_enums_set(context.isolate(), context.handle(), info, nullptr, 0);
    return;
  }
  // Filled completely before any pointer is taken, since a growing vector may move short strings
  // together with their characters.
  std::vector<std::u16string> texts;
  texts.reserve(names.size());
  for (const std::string& name : names) texts.push_back(Utf8ToUtf16(name));
  // Each name goes with its length: a name may hold U+0000.
  std::vector<const char16_t*> pointers;
  std::vector<std::int32_t> lengths;
  pointers.reserve(texts.size());
  lengths.reserve(texts.size());
  for (const std::u16string& text : texts) {
    pointers.push_back(text.c_str());
    // Counted in UTF-16 units, not UTF-8 bytes: é counts 1, not 2.
    lengths.push_back(static_cast<std::int32_t>(text.size()));
  }
  v8_property_whole_enums_set(context.isolate(), context.handle(), info, pointers.data(),
                              lengths.data(), static_cast<std::int32_t>(pointers.size()));
}

// clang-format off
#define ORV_V8_INSTANTIATE_PROPERTY(T) template class TClassPropertyTemplateOf<T>;
// These definitions match the header's extern declarations; a type declared there but not
// instantiated here can fail to link.
ORV_V8_COMMON_VALUE_TYPES(ORV_V8_INSTANTIATE_PROPERTY)
#undef ORV_V8_INSTANTIATE_PROPERTY
// clang-format on
template class TClassStaticPropertyTemplate<bool>;
template class TClassStaticPropertyTemplate<std::int32_t>;
template class TClassStaticPropertyTemplate<std::string>;
template class TClassStaticPropertyTemplate<Variant>;
template class TClassIndexedPropertyTemplate<Variant>;
template class TClassNamedPropertyTemplate<Variant>;

}  // namespace orv
