/*
 * Carries failures of native members over to the script. RunScriptCallback hands what a body
 * throws to one of the two ThrowIntoScript overloads, which leave it pending through the context;
 * RaiseForeignReceiver throws the error for a receiver of the wrong class. Both overloads are
 * noexcept, so a std::exception raised while reporting is logged and stops there.
 */
#include "client/v8/script_callback.h"

#include "client/v8/js_object.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "rtl/exception.h"

namespace orv {

namespace detail {

void RaiseForeignReceiver(const TObject* host, const std::type_info& expected) {
  if (host == nullptr) {
    throw EClientError("Illegal invocation: the receiver is not an object of a native class");
  }
  throw EClientError("Illegal invocation: a " + host->ClassName() + " is not a " +
                     UnqualifiedTypeName(expected));
}

}  // namespace detail

void ThrowIntoScript(Tv8Context& context, const std::exception& failure) noexcept {
  try {
    if (dynamic_cast<const Exception*>(&failure) == nullptr) {
      Log().LogError("A native member called from script failed", failure.what());
    }
    // A native error that names its script error type keeps it.
    const auto* typed = dynamic_cast<const Tv8Exception*>(&failure);
    context.ThrowException(typed != nullptr ? typed->type() : V8E_ERROR, failure.what(), false);
  } catch (const std::exception& e) {
    // The script may then have no pending error, although RunScriptCallback still returns false.
    Log().LogError("A native failure could not be handed to the script", e.what());
  }
}

void ThrowIntoScript(Tv8Context& context) noexcept {
  try {
    Log().LogError("A native member called from script failed with an unknown error");
    context.ThrowException(V8E_ERROR, "native callback failed", false);
  } catch (const std::exception& e) {
    Log().LogError("A native failure could not be handed to the script", e.what());
  }
}

}  // namespace orv
