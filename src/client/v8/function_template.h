#pragma once
// The common base of member templates and the global function template as
// far as the engine's registry needs it: a name, a declaration text and the
// descriptor the bridge keeps. Callback forms build on TFunctionTemplate.
//
// A template stays at its address while the isolate lives: the bridge keeps
// the address of its descriptor.
#include <string>
#include <string_view>

#include "orvandel_v8.h"

namespace orv {

class Tv8Engine;

// Common base of the member templates.
class Tv8Base {
 public:
  Tv8Base() = default;
  Tv8Base(const Tv8Base&) = delete;
  Tv8Base& operator=(const Tv8Base&) = delete;
  virtual ~Tv8Base() = default;
};

class TFunctionTemplate : public Tv8Base {
 public:
  // A description-only entry: listed in the declarations, unknown to the
  // bridge until a callback form installs it.
  TFunctionTemplate(Tv8Engine& engine, std::string_view name, std::string_view desc);
  // Releases the bridge function template.
  ~TFunctionTemplate() override;

  const std::string& name() const { return _name; }
  const std::string& desc() const { return _desc; }
  void desc(std::string_view desc) { _desc = desc; }
  Tv8Engine& engine() const { return *_engine; }
  TFunctionData& func_data() { return _func_data; }
  V8FunctionTemplate v8_template() const { return _v8_template; }

 protected:
  Tv8Engine* _engine;
  std::string _name;
  std::u16string _name_utf16;  // the characters the descriptor points at
  std::string _desc;
  TFunctionData _func_data{};
  V8FunctionTemplate _v8_template = nullptr;  // owned
};

}  // namespace orv
