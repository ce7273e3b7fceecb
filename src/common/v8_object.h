#pragma once
// The bases of objects that script code can see, and of the session that
// gives them their script context. Nothing here depends on the engine: the
// context, the twin's handle and its class template are opaque to this layer
// and filled in by the engine binding.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/interfaced_object.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;  // the engine binding's script context
class Tv8Object;

// Reads a member of an object's script twin.
using Tv8InvokeGetProc = std::function<Variant(Tv8Object& object, const std::string& name)>;
// Calls a function of an object's script twin; the arguments are valid only
// during the call.
using Tv8InvokeCallProc = std::function<Variant(Tv8Object& object, const std::string& name,
                                                std::span<const Variant> args)>;

// Native access to the members of an object's script twin.
class IInvokable : public virtual IInterface {
 public:
  static constexpr std::string_view IID = "{1787FC5F-1111-BBBB-BBBB-BBB43C8136AA}";

  virtual Variant Get(const char16_t* name) = 0;
  virtual Variant Call(const char16_t* name, std::span<const Variant> args) = 0;
  virtual Variant Call0(const char16_t* name) = 0;
  virtual Variant Call1(const char16_t* name, const Variant& a1) = 0;
  virtual Variant Call2(const char16_t* name, const Variant& a1, const Variant& a2) = 0;
  virtual Variant Call3(const char16_t* name, const Variant& a1, const Variant& a2,
                        const Variant& a3) = 0;
  virtual Variant Call4(const char16_t* name, const Variant& a1, const Variant& a2,
                        const Variant& a3, const Variant& a4) = 0;
  virtual Variant Call5(const char16_t* name, const Variant& a1, const Variant& a2,
                        const Variant& a3, const Variant& a4, const Variant& a5) = 0;

 protected:
  ~IInvokable() = default;
};

// How the engine binding keeps the set of objects bound to each of its
// script contexts, so that a context going away can detach them: `join` is
// called when an object binds to a context, `leave` when it lets go of it
// (rebinds, or is destroyed). Installed once by the binding, before its
// first context exists, and kept for the life of the process; until then
// binding only stores the context.
struct Tv8ContextRoster {
  void (*join)(Tv8Context& context, Tv8Object& object) = nullptr;
  void (*leave)(Tv8Context& context, Tv8Object& object) = nullptr;
};
void SetV8ContextRoster(const Tv8ContextRoster* roster);

// Base of the server session: carries the script context that the native
// objects created for the session attach to. The session stores the context
// it creates here and sets it back to null when it frees it.
class TSessionBase : public TObjectImplements {
 public:
  Tv8Context* _js_context = nullptr;
};

// Base of every native object that script code can see. Binding the object
// to a new script twin takes one counted reference for the twin; collecting
// the twin gives it back, so the object lives at least as long as its twin.
// The twin state is private to the engine binding (its friends below) and
// touched only on the thread that owns the script context. A context that
// goes away detaches the objects still bound to it: they keep no pointer
// to it, and an object may outlive its context.
//
// IInvokable reaches the twin through the two callbacks the binding installs:
// each operation hands the member name (converted from UTF-16 to UTF-8) and
// its arguments to the callback and returns the callback's result.
class Tv8Object : public TInterfacedObject, public virtual IInvokable {
 public:
  Tv8Object();
  Tv8Object(Tv8Context* context, void* instance);
  // Takes the session's current script context.
  explicit Tv8Object(const TSessionBase& session);
  ~Tv8Object() override;

  // The context the object is bound to; null when unbound or detached.
  Tv8Context* js_context() const { return _js_context; }

  void* js_instance() const { return _js_instance; }
  // The twin's handle of an object, null for a null object. (Named apart from
  // the js_instance setter, which a pointer argument would otherwise reach.)
  static void* js_instance_of(const Tv8Object* object) {
    return object ? object->_js_instance : nullptr;
  }
  // Where the handle lives: the binding hands this location to the bridge.
  void** js_instance_ptr() { return &_js_instance; }

  void* js_class_template() const { return _js_class_template; }

  std::int32_t js_strong_counter() const { return _js_strong_counter; }
  bool IsStrong() const { return _js_strong_counter > 0; }

  // Replace a callback; an empty one clears it.
  void js_invoke_get(Tv8InvokeGetProc proc);
  void js_invoke_call(Tv8InvokeCallProc proc);

  // The callbacks behind IInvokable. Each raises "Object of class TFoo do not
  // support IInvokable interface calls" when its callback is missing.
  const Tv8InvokeGetProc& RequireInvokeGet() const;
  const Tv8InvokeCallProc& RequireInvokeCall() const;

  // IInvokable. The name is a null-terminated UTF-16 text; the argument
  // array is valid only during the call.
  Variant Get(const char16_t* name) override;
  Variant Call(const char16_t* name, std::span<const Variant> args) override;
  Variant Call0(const char16_t* name) override;
  Variant Call1(const char16_t* name, const Variant& a1) override;
  Variant Call2(const char16_t* name, const Variant& a1, const Variant& a2) override;
  Variant Call3(const char16_t* name, const Variant& a1, const Variant& a2,
                const Variant& a3) override;
  Variant Call4(const char16_t* name, const Variant& a1, const Variant& a2, const Variant& a3,
                const Variant& a4) override;
  Variant Call5(const char16_t* name, const Variant& a1, const Variant& a2, const Variant& a3,
                const Variant& a4, const Variant& a5) override;

 private:
  friend class Tv8ObjectHelper;
  friend class Tv8Context;
  friend class Tv8JsObject;
  friend class TClassTemplate;

  // Binds the object to the context (null: unbound), telling the roster.
  void BindContext(Tv8Context* context);

  Tv8Context* _js_context = nullptr;    // not owned; null until bound
  void* _js_instance = nullptr;         // the twin's persistent handle; null without a twin
  void* _js_class_template = nullptr;   // not owned; the template the twin was made from
  std::int32_t _js_strong_counter = 0;  // the twin is held strongly while above 0
  Tv8InvokeGetProc _js_invoke_get;      // serves Get; empty when unsupported
  Tv8InvokeCallProc _js_invoke_call;    // serves every call; empty when unsupported
};

}  // namespace orv
