#include "client/v8/function_template.h"

#include "rtl/unicode.h"

namespace orv {

TFunctionTemplate::TFunctionTemplate(Tv8Engine& engine, std::string_view name,
                                     std::string_view desc)
    : _engine(&engine), _name(name), _name_utf16(Utf8ToUtf16(name)), _desc(desc) {
  _func_data._name = _name_utf16.c_str();
  _func_data._data = this;
  _func_data._args_count = -1;
}

TFunctionTemplate::~TFunctionTemplate() { v8_class_template_free(_v8_template); }

}  // namespace orv
