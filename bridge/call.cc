// Compiling, evaluating and calling script code on the caller's behalf, and
// delivering results (waiting for promises where the caller wants a value).
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge.h"

namespace orv::bridge {
namespace {

// Which exports wait for a returned promise in synchronous mode.
enum class PromiseWait {
  kNone,        // the promise is converted like any other value
  kEvaluation,  // wait, but stop once the catcher has caught an exception
  kCall,        // wait until the promise settles
};

// Errors are delivered to the call context even for calls whose context
// cell is empty, so the caller always learns why nothing happened.
bool FailWithText(TCallContext* call, v8::Isolate* isolate, std::u16string_view text) {
  ReportText(call, isolate, text, true);
  return false;
}

std::vector<v8::Local<v8::Value>> ConvertArguments(v8::Isolate* isolate,
                                                   v8::Local<v8::Context> context, int32_t argc,
                                                   TArg** argv) {
  std::vector<v8::Local<v8::Value>> arguments;
  for (int32_t i = 0; i < argc; ++i) {
    arguments.push_back(ValueToJs(isolate, context, argv ? argv[i] : nullptr));
  }
  return arguments;
}

// A promise whose outcome the library reports (or hands to handlers) counts
// as handled: node must not report its rejection a second time.
void MarkHandled(v8::Local<v8::Context> context, v8::Local<v8::Promise> promise) {
  v8::Local<v8::Function> ignore;
  if (v8::Function::New(context, [](const FunctionInfo&) {}).ToLocal(&ignore)) {
    (void)promise->Catch(context, ignore).IsEmpty();  // the derived promise is not needed
  }
}

v8::Local<v8::Message> RejectionMessage(v8::Isolate* isolate, v8::Local<v8::Value> reason) {
  return v8::Exception::CreateMessage(isolate, reason);
}

v8::Local<v8::Context> CallContextOf(v8::Isolate* isolate, TCallContext* call) {
  v8::Local<v8::Context> context = OpenCell<v8::Context>(isolate, call->_context);
  return context.IsEmpty() ? isolate->GetCurrentContext() : context;
}

void OnPromiseFulfilled(const FunctionInfo& info) {
  auto* call = static_cast<TCallContext*>(info.Data().As<v8::External>()->Value());
  v8::Isolate* isolate = info.GetIsolate();
  SuccessCallback on_success = call->_on_success;
  if (on_success != nullptr) {
    v8::Local<v8::Value> value = info.Length() > 0 ? info[0] : v8::Local<v8::Value>();
    on_success(info.Length() > 0 ? ToHandle(&value) : nullptr, call->_call_data);
  }
  PumpMessages(isolate, kDefaultPumpRounds);
}

void OnPromiseRejected(const FunctionInfo& info) {
  auto* call = static_cast<TCallContext*>(info.Data().As<v8::External>()->Value());
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Value> reason =
      info.Length() > 0 ? info[0] : v8::Undefined(isolate).As<v8::Value>();
  ReportRejection(call, isolate, CallContextOf(isolate, call), RejectionMessage(isolate, reason));
}

// Who made a synchronous call that waits for a promise: the native member
// that made it, when there is one, else the script itself.
std::u16string WaitingCaller(v8::Isolate* isolate) {
  IsolateState* state = IsolateState::Of(isolate);
  const NativeMemberCall* member = state != nullptr ? state->native_member : nullptr;
  return member != nullptr ? member->Label() + u": the script function it called"
                           : u"The script";
}

// The text of a synchronous call that got a pending promise where it cannot
// wait.
std::u16string CannotWaitText(v8::Isolate* isolate) {
  return WaitingCaller(isolate) +
         u" returned a promise, which cannot be waited for here: script that runs in a promise "
         u"continuation, a process.nextTick callback or an event-loop callback cannot wait. "
         u"Give a function that returns its value without a promise.";
}

// The text of a synchronous wait for a promise that nothing can settle any
// more.
std::u16string UnsettledText(v8::Isolate* isolate) {
  return WaitingCaller(isolate) +
         u" returned a promise that nothing left can settle: no timer, I/O, asynchronous call or "
         u"other pending work could settle it";
}

// Whether anything could still settle a promise the wait is waiting for:
// the loop's own work is asked first (running what the platform has
// pending, which may settle it), then the host, so that work the host
// handed over meanwhile is seen.
bool AnythingCanSettle(v8::Isolate* isolate, IsolateState* state,
                       v8::Local<v8::Promise> promise) {
  if (EventLoopAlive(isolate) || promise->State() != v8::Promise::kPending) return true;
  return state->busy_callback == nullptr ||
         state->busy_callback(ToHandle(isolate), state->busy_data) != 0;
}

// Pumps until the promise settles. The host's wait callback runs on every
// round, so work that the host queued for this thread (the settling of
// asynchronous native members) can still happen during the wait. Between
// rounds the thread sleeps until the loop has an event or the host wakes it
// (v8_isolate_wake). The wait blocks the script below it, so its pump runs
// node's tick queue as well. With nothing left in the loop or the host that
// could settle the promise, no event would ever end the sleep: the wait
// ends and answers false.
bool WaitForPromise(v8::Isolate* isolate, v8::Local<v8::Promise> promise,
                    const v8::TryCatch& try_catch, PromiseWait wait) {
  IsolateState* state = IsolateState::Of(isolate);
  while (promise->State() == v8::Promise::kPending) {
    if (wait == PromiseWait::kEvaluation && try_catch.HasCaught()) return true;
    PumpMessages(isolate, kDefaultPumpRounds, true);
    if (state->wait_callback != nullptr) state->wait_callback(ToHandle(isolate), state->wait_data);
    if (promise->State() != v8::Promise::kPending) break;
    if (!AnythingCanSettle(isolate, state, promise)) return false;
    if (promise->State() == v8::Promise::kPending) WaitForLoopEvent(state);
  }
  return true;
}

bool ConvertResult(TCallContext* call, v8::Isolate* isolate, v8::Local<v8::Context> context,
                   v8::Local<v8::Value> value, TArg* result) {
  char16_t* mismatch = JsToValue(isolate, context, value, result);
  if (mismatch == nullptr) return true;
  ReportText(call, isolate, View(mismatch), true);
  std::free(mismatch);
  return false;
}

// What an asynchronous call delivers is what an await of its value gives: an
// object that is no promise is resolved as Promise.resolve() would resolve
// it, so a thenable is followed (its then() runs as a microtask, and its
// rejection, or a then getter that throws, fails the call). Any other value
// stays as it is.
v8::Local<v8::Value> FollowThenable(v8::Local<v8::Context> context, v8::Local<v8::Value> value) {
  if (!value->IsObject() || value->IsPromise()) return value;
  v8::Local<v8::Promise::Resolver> resolver;
  if (!v8::Promise::Resolver::New(context).ToLocal(&resolver) ||
      resolver->Resolve(context, value).IsNothing()) {
    return value;
  }
  v8::Local<v8::Promise> promise = resolver->GetPromise();
  return promise->State() == v8::Promise::kFulfilled ? value : promise.As<v8::Value>();
}

// Result delivery shared by the evaluation and call exports.
bool DeliverResult(TCallContext* call, v8::Isolate* isolate, v8::Local<v8::Context> context,
                   const v8::TryCatch& try_catch, v8::MaybeLocal<v8::Value> outcome, TArg* result,
                   PromiseWait wait) {
  v8::Local<v8::Value> value;
  if (!outcome.ToLocal(&value) || try_catch.HasCaught()) {
    ReportException(call, isolate, context, try_catch, true);
    return false;
  }

  if (call->_async == 0) {
    const bool wants_promise = result != nullptr && result->_v8VType == V8T_PROMISE;
    if (wait != PromiseWait::kNone && value->IsPromise() && !wants_promise) {
      v8::Local<v8::Promise> promise = value.As<v8::Promise>();
      MarkHandled(context, promise);
      if (promise->State() == v8::Promise::kPending && !CanWaitForPromise(isolate)) {
        return FailWithText(call, isolate, CannotWaitText(isolate));
      }
      if (!WaitForPromise(isolate, promise, try_catch, wait)) {
        return FailWithText(call, isolate, UnsettledText(isolate));
      }
      switch (promise->State()) {
        case v8::Promise::kFulfilled:
          value = promise->Result();
          break;
        case v8::Promise::kRejected:
          ReportRejection(call, isolate, context, RejectionMessage(isolate, promise->Result()),
                          promise->Result(), true);
          return false;
        case v8::Promise::kPending:
          // The wait ended because an exception ended the evaluation.
          ReportException(call, isolate, context, try_catch, true);
          return false;
      }
    }
    return ConvertResult(call, isolate, context, value, result);
  }

  value = FollowThenable(context, value);
  if (value->IsPromise()) {
    v8::Local<v8::Promise> promise = value.As<v8::Promise>();
    switch (promise->State()) {
      case v8::Promise::kFulfilled: {
        v8::Local<v8::Value> fulfilled = promise->Result();
        SuccessCallback on_success = call->_on_success;
        if (on_success != nullptr) on_success(ToHandle(&fulfilled), call->_call_data);
        break;
      }
      case v8::Promise::kRejected:
        MarkHandled(context, promise);
        ReportRejection(call, isolate, context, RejectionMessage(isolate, promise->Result()));
        break;
      case v8::Promise::kPending: {
        v8::Local<v8::External> data = v8::External::New(isolate, call);
        v8::Local<v8::Function> fulfilled, rejected;
        if (v8::Function::New(context, OnPromiseFulfilled, data).ToLocal(&fulfilled) &&
            v8::Function::New(context, OnPromiseRejected, data).ToLocal(&rejected)) {
          (void)promise->Then(context, fulfilled, rejected).IsEmpty();
        }
        break;
      }
    }
    PumpMessages(isolate, kDefaultPumpRounds);
    return true;
  }
  SuccessCallback on_success = call->_on_success;
  if (on_success != nullptr) on_success(ToHandle(&value), call->_call_data);
  return true;
}

bool Evaluate(const char* where, TCallContext* call, const char16_t* name, const char16_t* source,
              TArg* result, bool module) {
  return Guarded(where, false, [&] {
    if (call == nullptr) return false;
    v8::Isolate* isolate = IsolateOf(call->_isolate);
    if (isolate == nullptr) return false;
    // A failed evaluation must not leave the caller's old value looking
    // like its result.
    ValueSetUndefined(result);
    ContextFrame frame(isolate, call->_context);
    ContextRecord* record = frame.ok() ? ContextRecord::Of(frame.context()) : nullptr;
    if (record == nullptr) return FailWithText(call, isolate, u"The script context does not exist");
    const v8::Global<v8::Function>& evaluator =
        module ? record->module_evaluator : record->evaluator;
    // The queues are drained once the outcome is delivered: handlers of a
    // returned promise are attached by then, so its rejection is handled.
    const ScriptEntry entry(isolate);
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Value> arguments[] = {NewString(isolate, source), NewString(isolate, name)};
    v8::MaybeLocal<v8::Value> outcome =
        evaluator.Get(isolate)->Call(frame.context(), v8::Null(isolate), 2, arguments);
    return DeliverResult(call, isolate, frame.context(), try_catch, outcome, result,
                         PromiseWait::kEvaluation);
  });
}

}  // namespace
}  // namespace orv::bridge

using namespace orv::bridge;

extern "C" {

bool v8_compile(TCallContext* call, const char16_t* name, const char16_t* source) {
  return Guarded("v8_compile", false, [&] {
    if (call == nullptr) return false;
    v8::Isolate* isolate = IsolateOf(call->_isolate);
    if (isolate == nullptr) return false;
    ContextFrame frame(isolate, call->_context);
    if (!frame.ok()) return FailWithText(call, isolate, u"The script context does not exist");
    v8::ScriptOrigin origin(isolate, NewString(isolate, name));
    v8::ScriptCompiler::Source script_source(NewString(isolate, source), origin);
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Script> script;
    if (!v8::ScriptCompiler::Compile(frame.context(), &script_source).ToLocal(&script)) {
      ReportException(call, isolate, frame.context(), try_catch);
      return false;
    }
    return true;
  });
}

bool v8_eval_script(TCallContext* call, const char16_t* name, const char16_t* source,
                    TArg* result) {
  return Evaluate("v8_eval_script", call, name, source, result, false);
}

bool v8_eval_module(TCallContext* call, const char16_t* name, const char16_t* source,
                    TArg* result) {
  return Evaluate("v8_eval_module", call, name, source, result, true);
}

bool v8_function_call(TCallContext* call, V8Object receiver, V8Object function, TArg* result,
                      int32_t argc, TArg** argv) {
  return Guarded("v8_function_call", false, [&] {
    if (call == nullptr) return false;
    v8::Isolate* isolate = IsolateOf(call->_isolate);
    if (isolate == nullptr) return false;
    ValueSetUndefined(result);
    ContextFrame frame(isolate, call->_context);
    if (!frame.ok()) return FailWithText(call, isolate, u"The script context does not exist");
    v8::Local<v8::Context> context = frame.context();
    v8::Local<v8::Value> callee = OpenCell<v8::Value>(isolate, function);
    if (callee.IsEmpty() || !callee->IsObject()) {
      return FailWithText(call, isolate, u"Called non-existent function");
    }
    v8::Local<v8::Value> self = receiver == nullptr ? context->Global().As<v8::Value>()
                                                    : OpenCell<v8::Value>(isolate, receiver);
    if (self.IsEmpty()) self = v8::Undefined(isolate);
    auto arguments = ConvertArguments(isolate, context, argc, argv);
    const ScriptEntry entry(isolate);
    v8::TryCatch try_catch(isolate);
    v8::MaybeLocal<v8::Value> outcome =
        callee->IsFunction() ? callee.As<v8::Function>()->Call(context, self, int(arguments.size()),
                                                               arguments.data())
                             : callee.As<v8::Object>()->CallAsFunction(
                                   context, self, int(arguments.size()), arguments.data());
    return DeliverResult(call, isolate, context, try_catch, outcome, result, PromiseWait::kCall);
  });
}

bool v8_constructor_call(TCallContext* call, V8Object constructor, TArg* result, int32_t argc,
                         TArg** argv) {
  return Guarded("v8_constructor_call", false, [&] {
    if (call == nullptr) return false;
    v8::Isolate* isolate = IsolateOf(call->_isolate);
    if (isolate == nullptr) return false;
    ValueSetUndefined(result);
    ContextFrame frame(isolate, call->_context);
    if (!frame.ok()) return FailWithText(call, isolate, u"The script context does not exist");
    v8::Local<v8::Context> context = frame.context();
    v8::Local<v8::Value> callee = OpenCell<v8::Value>(isolate, constructor);
    if (callee.IsEmpty() || !callee->IsObject()) {
      return FailWithText(call, isolate, u"Called non-existent function");
    }
    auto arguments = ConvertArguments(isolate, context, argc, argv);
    const ScriptEntry entry(isolate);
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Value> instance;
    const bool made =
        callee->IsFunction()
            ? callee.As<v8::Function>()
                  ->NewInstance(context, int(arguments.size()), arguments.data())
                  .ToLocal(&instance)
            : callee.As<v8::Object>()
                  ->CallAsConstructor(context, int(arguments.size()), arguments.data())
                  .ToLocal(&instance);
    if (!made || try_catch.HasCaught()) {
      ReportException(call, isolate, context, try_catch, true);
      return false;
    }
    return ConvertResult(call, isolate, context, instance, result);
  });
}

bool v8_object_function_call(TCallContext* call, V8Object object, const char16_t* member,
                             TArg* result, int32_t argc, TArg** argv) {
  return Guarded("v8_object_function_call", false, [&] {
    if (call == nullptr) return false;
    v8::Isolate* isolate = IsolateOf(call->_isolate);
    if (isolate == nullptr) return false;
    ValueSetUndefined(result);
    ContextFrame frame(isolate, call->_context);
    if (!frame.ok()) return FailWithText(call, isolate, u"The script context does not exist");
    v8::Local<v8::Context> context = frame.context();
    const std::u16string_view name = View(member);
    v8::Local<v8::Value> target = OpenCell<v8::Value>(isolate, object);
    if (target.IsEmpty()) {
      return FailWithText(call, isolate,
                          u"Cannot invoke member " + std::u16string(name) + u" on undefined.");
    }
    const std::u16string qualified = TypeNameOf(ValueTypeOf(target)) + u"." + std::u16string(name);
    v8::Local<v8::Value> function;
    if (!target->IsObject() ||
        !target.As<v8::Object>()->Get(context, NewString(isolate, name)).ToLocal(&function)) {
      return FailWithText(call, isolate, u"Member " + qualified + u" does not exist.");
    }
    if (!function->IsFunction()) {
      return FailWithText(call, isolate, u"Member " + qualified + u" is not a function.");
    }
    auto arguments = ConvertArguments(isolate, context, argc, argv);
    const ScriptEntry entry(isolate);
    v8::TryCatch try_catch(isolate);
    v8::MaybeLocal<v8::Value> outcome =
        function.As<v8::Function>()->Call(context, target, int(arguments.size()), arguments.data());
    return DeliverResult(call, isolate, context, try_catch, outcome, result, PromiseWait::kNone);
  });
}

char16_t* v8_object_get(TCallContext* call, V8Object object, const char16_t* name, TArg* result) {
  return Guarded("v8_object_get", static_cast<char16_t*>(nullptr), [&]() -> char16_t* {
    if (call == nullptr) return nullptr;
    v8::Isolate* isolate = IsolateOf(call->_isolate);
    if (isolate == nullptr) return nullptr;
    ContextFrame frame(isolate, call->_context);
    v8::Local<v8::Value> target = OpenCell<v8::Value>(isolate, object);
    if (!frame.ok() || target.IsEmpty() || !target->IsObject()) {
      ValueSetUndefined(result);
      return nullptr;
    }
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Value> value;
    if (target.As<v8::Object>()->Get(frame.context(), NewString(isolate, name)).ToLocal(&value)) {
      return JsToValue(isolate, frame.context(), value, result);
    }
    if (try_catch.HasCaught()) ReportException(call, isolate, frame.context(), try_catch);
    ValueSetUndefined(result);
    return nullptr;
  });
}

void v8_object_set(TCallContext* call, V8Object object, const char16_t* name, TArg* value) {
  Guarded("v8_object_set", [&] {
    if (call == nullptr) return;
    v8::Isolate* isolate = IsolateOf(call->_isolate);
    if (isolate == nullptr) return;
    ContextFrame frame(isolate, call->_context);
    v8::Local<v8::Value> target = OpenCell<v8::Value>(isolate, object);
    if (!frame.ok() || target.IsEmpty() || !target->IsObject()) return;
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Value> converted = ValueToJs(isolate, frame.context(), value);
    target.As<v8::Object>()
        ->Set(frame.context(), NewString(isolate, name), converted)
        .FromMaybe(false);
    if (try_catch.HasCaught()) ReportException(call, isolate, frame.context(), try_catch);
  });
}

}  // extern "C"
