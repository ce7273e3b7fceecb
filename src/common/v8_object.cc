/*
 * Passes native Get and Call requests to an object's two callbacks, and tells the installed roster
 * when an object changes context. Call0 to Call5 pack their arguments and go through Call, which,
 * like Get, fetches its callback before converting the name. The binding constructors and the
 * destructor change context through BindContext, which pairs each join with a later leave. That
 * pairing needs the roster installed first: an object bound earlier was never joined, yet would
 * still be reported to leave.
 */
#include "common/v8_object.h"

#include <array>
#include <atomic>
#include <utility>

#include "rtl/exception.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

// Written once by the engine binding before its first context exists, read
// by the thread of each context.
std::atomic<const Tv8ContextRoster*> gRoster{nullptr};

[[noreturn]] void RaiseNotInvokable(const Tv8Object& object) {
  throw Exception("Object of class " + object.ClassName() +
                  " do not support IInvokable interface calls");
}

std::string NameText(const char16_t* name) {
  // A null name becomes the empty text, because a string view cannot be built from a null pointer.
  return name ? Utf16ToUtf8(std::u16string_view(name)) : std::string();
}

}  // namespace

void SetV8ContextRoster(const Tv8ContextRoster* roster) { gRoster.store(roster); }

Tv8Object::Tv8Object() = default;

Tv8Object::Tv8Object(Tv8Context* context, void* instance) : _js_instance(instance) {
  // The handle is already set here, so join sees it.
  BindContext(context);
}

// The context is read once; a later change in the session does not reach this object.
Tv8Object::Tv8Object(const TSessionBase& session) { BindContext(session._js_context); }

// Derived parts are already destroyed when leave runs, so it can use the object only as a
// Tv8Object.
Tv8Object::~Tv8Object() { BindContext(nullptr); }

void Tv8Object::BindContext(Tv8Context* context) {
  // Rebinding to the same context must not join twice.
  if (_js_context == context) return;
  const Tv8ContextRoster* roster = gRoster.load();
  // Leave runs before the switch and join after it, so in both js_context() matches the context
  // passed.
  if (_js_context != nullptr && roster != nullptr) roster->leave(*_js_context, *this);
  _js_context = context;
  if (_js_context != nullptr && roster != nullptr) roster->join(*_js_context, *this);
}

void Tv8Object::js_invoke_get(Tv8InvokeGetProc proc) { _js_invoke_get = std::move(proc); }

void Tv8Object::js_invoke_call(Tv8InvokeCallProc proc) { _js_invoke_call = std::move(proc); }

const Tv8InvokeGetProc& Tv8Object::RequireInvokeGet() const {
  if (!_js_invoke_get) RaiseNotInvokable(*this);
  // This refers to the member itself, so replacing the callback changes what the caller holds.
  return _js_invoke_get;
}

const Tv8InvokeCallProc& Tv8Object::RequireInvokeCall() const {
  if (!_js_invoke_call) RaiseNotInvokable(*this);
  return _js_invoke_call;
}

Variant Tv8Object::Get(const char16_t* name) {
  // A copy, so the callback outlives the call even if the twin is collected
  // (and the callbacks cleared) while it runs.
  const Tv8InvokeGetProc get = RequireInvokeGet();
  return get(*this, NameText(name));
}

Variant Tv8Object::Call(const char16_t* name, std::span<const Variant> args) {
  // Copied for the same reason as in Get.
  const Tv8InvokeCallProc call = RequireInvokeCall();
  return call(*this, NameText(name), args);
}

Variant Tv8Object::Call0(const char16_t* name) { return Call(name, {}); }

Variant Tv8Object::Call1(const char16_t* name, const Variant& a1) {
  const std::array<Variant, 1> args{a1};
  return Call(name, args);
}

Variant Tv8Object::Call2(const char16_t* name, const Variant& a1, const Variant& a2) {
  // The array holds copies that live until Call returns, which keeps the span valid.
  const std::array<Variant, 2> args{a1, a2};
  return Call(name, args);
}

Variant Tv8Object::Call3(const char16_t* name, const Variant& a1, const Variant& a2,
                         const Variant& a3) {
  const std::array<Variant, 3> args{a1, a2, a3};
  return Call(name, args);
}

Variant Tv8Object::Call4(const char16_t* name, const Variant& a1, const Variant& a2,
                         const Variant& a3, const Variant& a4) {
  const std::array<Variant, 4> args{a1, a2, a3, a4};
  return Call(name, args);
}

Variant Tv8Object::Call5(const char16_t* name, const Variant& a1, const Variant& a2,
                         const Variant& a3, const Variant& a4, const Variant& a5) {
  const std::array<Variant, 5> args{a1, a2, a3, a4, a5};
  return Call(name, args);
}

}  // namespace orv
