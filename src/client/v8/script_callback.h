#pragma once
// What every native entry point that the bridge calls from script shares:
// the context it runs for, the native object behind the script receiver, and
// the rule that no exception goes back through the bridge: a failure of the
// native side becomes a plain script Error carrying its message (the
// script's own try/catch sees it; the context's error callback does not).
#include <exception>
#include <string>
#include <typeinfo>

#include "client/v8/context.h"
#include "client/v8/type_helper.h"
#include "common/v8_object.h"
#include "orvandel_v8.h"

namespace orv {

// The context given to the bridge as context data.
inline Tv8Context& CallbackContext(void* context_data) noexcept {
  return *static_cast<Tv8Context*>(context_data);
}

namespace detail {
// Raises EClientError: the script receiver carries no native object, or one
// of another class than `expected`.
[[noreturn]] void RaiseForeignReceiver(const TObject* host, const std::type_info& expected);
}  // namespace detail

// The native object of class T behind a script receiver.
template <class T>
T& HostAs(TObject& host) {
  if (auto* object = dynamic_cast<T*>(&host)) return *object;
  detail::RaiseForeignReceiver(&host, typeid(T));
}

// The native object the bridge found behind a script receiver; the bridge
// refuses receivers without one, so null only comes from a misuse.
inline TObject& HostObject(ExternalObject obj) {
  TObject* host = ExternalAsObject(obj);
  if (host == nullptr) detail::RaiseForeignReceiver(nullptr, typeid(TObject));
  return *host;
}

// Throws the failure into the script as a plain Error (type 0) with its
// message, without reporting it through the context's error callback.
// Failures outside the program's exception family are logged as well.
void ThrowIntoScript(Tv8Context& context, const std::exception& failure) noexcept;
void ThrowIntoScript(Tv8Context& context) noexcept;

// Runs the body of a native entry point; false when it failed (the failure
// is then pending in the script).
template <class Body>
bool RunScriptCallback(Tv8Context& context, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (const std::exception& failure) {
    ThrowIntoScript(context, failure);
  } catch (...) {
    ThrowIntoScript(context);
  }
  return false;
}

}  // namespace orv
