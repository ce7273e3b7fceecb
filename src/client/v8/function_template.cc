#include "client/v8/function_template.h"

#include "client/v8/class_template.h"
#include "client/v8/engine.h"
#include "common/exceptions.h"
#include "rtl/unicode.h"

namespace orv {

bool IsHiddenMemberName(std::string_view name) { return name.starts_with("__"); }

TClassMemberFunctionTemplate::TClassMemberFunctionTemplate(std::string_view name,
                                                           std::string_view desc, bool async)
    : _name(name), _name_utf16(Utf8ToUtf16(name)), _desc(desc), _async(async) {
  _func_data._name = _name_utf16.c_str();
  _func_data._data = this;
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
  if (_v8_template == nullptr) {
    _v8_template = v8_function_template_new(_engine->isolate(), &_func_data);
    if (_v8_template == nullptr)
      throw EClientError("The script function " + _name + " could not be made");
  }
  v8_global_add_function(_engine->isolate(), _engine->global_template(), _name_utf16.c_str(),
                         _v8_template);
}

}  // namespace orv
