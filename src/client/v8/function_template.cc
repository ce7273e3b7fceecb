/*
 * Fills the descriptors through which the bridge calls native members, and registers them with it.
 * A constructor points the descriptor at the member's own UTF-16 name and at the member itself; a
 * callback form then has DescribeCall write the codes, sets `_func` and calls Install. Class
 * members go onto the owner's bridge template, global functions onto the engine's global template.
 */
#include "client/v8/function_template.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "client/v8/class_template.h"
#include "client/v8/engine.h"
#include "common/exceptions.h"
#include "rtl/unicode.h"

namespace orv {

bool IsHiddenMemberName(std::string_view name) { return name.starts_with("__"); }

namespace detail {

TClassTemplate* ResultTemplate(const Tv8Engine& engine, const std::type_info* value_class) {
  // A null type means the result has no native class, so the lookup is skipped.
  return value_class != nullptr ? engine.GetClass(*value_class) : nullptr;
}

void DescribeCall(TClassTemplateFunctionData& data, std::int32_t result_type,
                  TClassTemplate* result_template, std::int32_t args_count,
                  std::span<const std::int32_t> args_types) {
  // The descriptor is packed: its fields are written by value or copied in.
  std::array<std::int32_t, sizeof(data._args_types) / sizeof(std::int32_t)> codes{};
  // Checked before the copy, which would otherwise write past the end of `codes`.
  if (args_types.size() > codes.size()) {
    RaiseAssertionFailed("A native member declares at most ten arguments");
  }
  std::copy(args_types.begin(), args_types.end(), codes.begin());
  static_assert(sizeof(data._args_types) == sizeof(codes));
  // Copies the whole array, so unused entries become 0: with two codes given, the third onwards
  // are 0.
  std::memcpy(data._args_types, codes.data(), sizeof(codes));
  static_assert(sizeof(data._result_type_template) == sizeof(result_template));
  // Stores the pointer itself, null included, not the template it points to.
  std::memcpy(data._result_type_template, &result_template, sizeof(result_template));
  data._result_type = result_type;
  data._args_count = args_count;
}

}  // namespace detail

TClassMemberFunctionTemplate::TClassMemberFunctionTemplate(std::string_view name,
                                                           std::string_view desc, bool async)
    : _name(name), _name_utf16(Utf8ToUtf16(name)), _desc(desc), _async(async) {
  _func_data._name = _name_utf16.c_str();
  _func_data._data = this;
  // Stands for any number of arguments until DescribeCall overwrites it.
  _func_data._args_count = -1;
}

void TClassFunctionTemplate::Install(TClassTemplate& owner) {
  v8_class_template_method(owner.engine().isolate(), owner.bridge_template(), &_func_data,
                           IsHiddenMemberName(_name));
}

void TClassStaticFunctionTemplate::Install(TClassTemplate& owner) {
  v8_class_template_static_method(owner.engine().isolate(), owner.bridge_template(), &_func_data,
                                  IsHiddenMemberName(_name));
}

TFunctionTemplate::TFunctionTemplate(Tv8Engine& engine, std::string_view name,
                                     std::string_view desc)
    : _engine(&engine), _name(name), _name_utf16(Utf8ToUtf16(name)), _desc(desc) {
  _func_data._name = _name_utf16.c_str();
  _func_data._data = this;
  _func_data._args_count = -1;
}

TFunctionTemplate::~TFunctionTemplate() { v8_class_template_free(_v8_template); }

void TFunctionTemplate::Install() {
  // A repeated call reuses the template already made and only adds it again.
  if (_v8_template == nullptr) {
    _v8_template = v8_function_template_new(_engine->isolate(), &_func_data);
    // Thrown before anything reaches the global template, so a failure leaves no entry there.
    if (_v8_template == nullptr)
      throw EClientError("The script function " + _name + " could not be made");
  }
  v8_global_add_function(_engine->isolate(), _engine->global_template(), _name_utf16.c_str(),
                         _v8_template);
}

}  // namespace orv
