#pragma once
// The non-generic bases of the function-like members: the methods and
// static methods of a script class and the global functions. Each holds its
// script name, its TypeScript declaration text and the descriptor the bridge
// keeps; the callback forms derive from them, fill `_func`, `_data` and the
// argument fields of the descriptor, and install it.
//
// A template stays at its address while the isolate lives: the bridge keeps
// the address of its descriptor.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "orvandel_v8.h"

namespace orv {

class TClassTemplate;
class TObject;
class Tv8Context;
class Tv8Engine;

// The native callbacks of methods and functions; ctx is the context of the
// calling script. Arguments arrive by constant reference (a callback taking
// them by value fits as well); a callback reports failure by raising. The
// open-array forms get every script argument after the fixed ones, converted
// to E, as the last argument. The callback forms themselves are in
// client/v8/function_template_of.h.
template <class T, class R, class... A>
using TMethodCallback = std::function<R(Tv8Context& ctx, T& obj, const A&... args)>;
template <class T, class R, class E, class... A>
using TMethodOpenArrayCallback =
    std::function<R(Tv8Context& ctx, T& obj, const A&... args, const std::vector<E>& rest)>;
// Static methods and global functions.
template <class R, class... A>
using TStaticFunctionCallback = std::function<R(Tv8Context& ctx, const A&... args)>;
template <class R, class E, class... A>
using TStaticFunctionOpenArrayCallback =
    std::function<R(Tv8Context& ctx, const A&... args, const std::vector<E>& rest)>;

// Common base of the member templates.
class Tv8Base {
 public:
  Tv8Base() = default;
  Tv8Base(const Tv8Base&) = delete;
  Tv8Base& operator=(const Tv8Base&) = delete;
  virtual ~Tv8Base() = default;
};

// Whether a script-visible member of this name is left out of enumerations
// (names beginning with "__").
bool IsHiddenMemberName(std::string_view name);

namespace detail {

// The class template registered for the native class of a result (null
// when the result is no object of a registered class).
TClassTemplate* ResultTemplate(const Tv8Engine& engine, const std::type_info* value_class);
// Fills the call fields of a descriptor: the result's code and template, the
// argument count (-1: any number) and the argument codes.
void DescribeCall(TClassTemplateFunctionData& data, std::int32_t result_type,
                  TClassTemplate* result_template, std::int32_t args_count,
                  std::span<const std::int32_t> args_types);

}  // namespace detail

// A method or static method of a script class. Made alone it is a
// description-only entry: listed in the declarations, unknown to scripts.
class TClassMemberFunctionTemplate : public Tv8Base {
 public:
  TClassMemberFunctionTemplate(std::string_view name, std::string_view desc, bool async = false);

  const std::string& name() const { return _name; }
  const std::string& desc() const { return _desc; }
  void desc(std::string_view desc) { _desc = desc; }
  // The member runs as a worker task and returns a promise.
  bool async() const { return _async; }
  TClassTemplateFunctionData& func_data() { return _func_data; }

 protected:
  std::string _name;
  std::u16string _name_utf16;  // the characters the descriptor points at
  std::string _desc;
  bool _async;
  TClassTemplateFunctionData _func_data{};
};

class TClassFunctionTemplate : public TClassMemberFunctionTemplate {
 public:
  using TClassMemberFunctionTemplate::TClassMemberFunctionTemplate;

 protected:
  // Installs the method on the class's prototype (the descriptor's `_func`
  // set), not enumerable when hidden by its name.
  void Install(TClassTemplate& owner);
};

class TClassStaticFunctionTemplate : public TClassMemberFunctionTemplate {
 public:
  using TClassMemberFunctionTemplate::TClassMemberFunctionTemplate;

 protected:
  // Installs the static method on the class itself.
  void Install(TClassTemplate& owner);
};

// A global function of every context made afterwards.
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
  // Makes the bridge function template from the descriptor (its `_func`
  // set) and adds it to the engine's global template under the name.
  void Install();

  Tv8Engine* _engine;
  std::string _name;
  std::u16string _name_utf16;  // the characters the descriptor points at
  std::string _desc;
  TFunctionData _func_data{};
  V8FunctionTemplate _v8_template = nullptr;  // owned
};

}  // namespace orv
