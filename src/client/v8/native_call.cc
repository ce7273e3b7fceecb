/*
 * Carries the native side of asynchronous script calls and raises the errors of native calls in
 * general. Starting a call creates the promise the script receives, then queues the work with
 * callbacks for success, failure and being let go. All of these compete for one resolver handle:
 * whichever takes it first decides the outcome, and later ones find it null and do nothing. The
 * helpers at the end detect script values that must not reach a worker and word the error
 * messages.
 */
#include "client/v8/native_call.h"

#include <utility>

#include "client/v8/async.h"
#include "client/v8/call_context.h"
#include "client/v8/context.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "rtl/format.h"
#include "rtl/unicode.h"

namespace orv {

// The cast gives null for a host that does not implement IInterface.
TAsyncNativeCall::TAsyncNativeCall(Tv8Context& context, TObject* host)
    : context_(&context), host_(host), host_reference_(dynamic_cast<IInterface*>(host)) {}

// The resolver is gone by now: settled, or released when the context went.
TAsyncNativeCall::~TAsyncNativeCall() = default;

void TAsyncNativeCall::Start(const std::shared_ptr<TAsyncNativeCall>& call,
                             V8FunctionCallbackInfo info) {
  // Stored before the work is queued, because every outcome callback relies on it.
  call->resolver_ = v8_function_result_promise_resolver(info);
  if (call->resolver_ == nullptr) {
    throw EClientError("The promise of an asynchronous call could not be made");
  }
  try {
    // Each callback copies the shared pointer, so the call lives until the last of them is
    // destroyed.
    TAsync::Run(
        call->context(), [call] { call->Work(); }, [call] { call->Resolve(); },
        [call](const std::string& message) { call->Reject(message); },
        [call](const std::string* reason) { call->Abandon(reason); });
  } catch (...) {
    // Without a reason the resolver is only released. Abandon is noexcept, so the original
    // exception goes on to the caller.
    call->Abandon(nullptr);
    throw;
  }
}

void TAsyncNativeCall::Reject(const std::string& message) {
  if (resolver_ == nullptr) return;
  // Converted before the handle is taken: if this throws, resolver_ is still set and Abandon can
  // release it.
  const std::u16string text = Utf8ToUtf16(message);
  v8_promise_reject(context_->isolate(), context_->handle(), std::exchange(resolver_, nullptr),
                    text.c_str(), true);
}

void TAsyncNativeCall::Abandon(const std::string* reason) noexcept {
  if (resolver_ == nullptr) return;
  // Taken out first, so the local handle is either used up by the rejection or released at the
  // end.
  V8PromiseResolver resolver = std::exchange(resolver_, nullptr);
  if (reason != nullptr) {
    try {
      const std::u16string text = Utf8ToUtf16(*reason);
      const std::u16string code = Utf8ToUtf16(kWorkLetGoCode);
      v8_promise_reject_handled(context_->isolate(), context_->handle(), resolver, text.c_str(),
                                code.c_str(), true);
      // The rejection took the handle over (the final true), so going on would release it twice.
      return;
    } catch (const std::exception& e) {
      try {
        Log().LogError("The promise of an asynchronous call that was let go could not be rejected",
                       e.what());
      } catch (...) {
        // The log itself failed: the resolver is released all the same.
      }
    }
  }
  ::TArg cell{V8T_PROMISE_RESOLVER, nullptr, -1, resolver};
  // Reached without a reason, or when preparing the rejection threw.
  v8_value_clear_ex(context_->isolate(), nullptr, &cell);
}

void TAsyncNativeCall::Fulfil(::TArg* value) {
  if (resolver_ == nullptr) return;
  v8_promise_resolve(context_->isolate(), context_->handle(), std::exchange(resolver_, nullptr),
                     value, true);
}

namespace detail {

bool HoldsScriptValue(const Variant& value) {
  // A reference is followed first, so a script value passed by reference is found too.
  const Variant& held = value.IsByRef() ? value.Deref() : value;
  if (VarTypeIsScript(held.VarType())) return true;
  // Only arrays of variants are searched. The recursion covers nesting: in [1, [f]] the inner
  // array reports the function f.
  if (!held.IsArray() || held.ArrayElementType() != varVariant) return false;
  for (std::int32_t i = held.ArrayLowBound(); i <= held.ArrayHighBound(); ++i) {
    if (HoldsScriptValue(held.GetElement(i))) return true;
  }
  return false;
}

void RaiseScriptValueForWorker() {
  throw EClientError(
      "Script objects and functions cannot be passed to an asynchronous member: its work runs "
      "outside the script engine");
}

void ThrowNoReceiver(Tv8Context& context) noexcept {
  try {
    context.ThrowException(V8E_TYPE_ERROR,
                           "Illegal invocation: the receiver is not an object of a native class",
                           false);
  } catch (const std::exception& e) {
    Log().LogError("A native failure could not be handed to the script", e.what());
  }
}

void RaiseTooFewArguments(int fixed_count, int given) {
  // The order is the reverse of the parameters: with fixed_count 2 and given 1 the text reads "1
  // given, at least 2 expected".
  throw EClientError(
      Format("Too few arguments: %d given, at least %d expected", {given, fixed_count}));
}

void RaiseArgumentMismatch(const std::exception& error, std::int32_t index,
                           const TClassTemplateFunctionData& data) {
  // A member without a name leaves this empty and selects the shorter text. The index counts from
  // 0 but is shown from 1, so index 0 reads "argument 1".
  const std::string member = data._name != nullptr ? BridgeText(data._name) : std::string();
  throw EClientError(member.empty()
                         ? Format("%s (argument %d)", {std::string(error.what()), index + 1})
                         : Format("%s (argument %d of %s)",
                                  {std::string(error.what()), index + 1, member}));
}

void RaiseAsyncScriptValues(const std::string& member_name) {
  // An assertion, unlike the EClientError for a single call's arguments, because the member's own
  // signature rules out asynchronous use.
  RaiseAssertionFailed("The asynchronous member " + member_name +
                       " cannot take or return script values: its work runs outside the script "
                       "engine");
}

void RaisePreparedNotAsync(const std::string& member_name) {
  RaiseAssertionFailed("The member " + member_name +
                       " hands its work to a worker and must be registered as asynchronous");
}

}  // namespace detail

}  // namespace orv
