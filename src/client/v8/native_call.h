#pragma once
// What the callback templates of methods and functions share beyond their
// types: the record of one asynchronous call, and the checks of a call's
// receiver and arguments.
//
// An asynchronous call moves through three threads' hands (see
// client/v8/async.h):
//   engine thread  the entry point converts the arguments, keeps them in the
//                  record (as native values: no value slot, nothing of the
//                  engine), hands the script a promise and starts the work;
//   pool thread    Work: the native callback on the kept arguments; the
//                  result stays in the record;
//   engine thread  Resolve (the result becomes a script value and fulfils
//                  the promise) or Reject, or Abandon when the call was let
//                  go (the context goes, or the work that started it ended).
// Each field is used by one thread at a time; the task pool's and the main
// queue's hand-overs order those uses, so the record takes no lock. The
// record never touches the engine when it is destroyed, so whichever holder
// lets it go last may do so on its own thread.
#include <memory>
#include <string>

#include "common/v8_object.h"
#include "orvandel_v8.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;

class TAsyncNativeCall {
 public:
  // Engine thread. Keeps a counted reference on the host object (null for
  // static members) until the record goes.
  TAsyncNativeCall(Tv8Context& context, TObject* host);
  virtual ~TAsyncNativeCall();
  TAsyncNativeCall(const TAsyncNativeCall&) = delete;
  TAsyncNativeCall& operator=(const TAsyncNativeCall&) = delete;

  // Engine thread: makes the promise the script call returns and starts the
  // work on the task pool. Raises (and starts nothing) when no promise can
  // be made.
  static void Start(const std::shared_ptr<TAsyncNativeCall>& call, V8FunctionCallbackInfo info);

  // Pool thread: runs the native callback and keeps its result.
  virtual void Work() = 0;
  // Engine thread: the kept result becomes the promise's value.
  virtual void Resolve() = 0;
  // Engine thread: the promise is rejected with an Error carrying the
  // message (nothing when the call is settled already).
  void Reject(const std::string& message);
  // Engine thread, while the context still exists: the promise's resolver
  // is released; without a reason (the context goes) the promise stays
  // unsettled and no script runs, with one it is rejected with an Error of
  // that message (code kWorkLetGoCode), marked handled.
  void Abandon(const std::string* reason) noexcept;

 protected:
  // The context of the calling script. The work may only hand its address
  // on: by the time the work runs the context may be gone.
  Tv8Context& context() const { return *context_; }
  TObject* host() const { return host_; }
  // Engine thread: fulfils the promise with the slot's value and releases
  // the resolver.
  void Fulfil(::TArg* value);

 private:
  Tv8Context* const context_;
  TObject* const host_;
  RefPtr<IInterface> host_reference_;
  V8PromiseResolver resolver_ = nullptr;  // engine thread only; null once settled
};

namespace detail {

// Whether a variant holds a script value (codes 512-518), itself or as an
// element of a variant array.
bool HoldsScriptValue(const Variant& value);
// The refusal of script values as arguments of asynchronous members.
[[noreturn]] void RaiseScriptValueForWorker();
// Throws a TypeError into the script: the receiver of a method call carries
// no native object.
void ThrowNoReceiver(Tv8Context& context) noexcept;
// An open-array call with fewer arguments than the fixed ones.
[[noreturn]] void RaiseTooFewArguments(int fixed_count, int given);
// A value of the wrong type for an argument: the conversion's text, then the
// argument's position (from 1) and the member, so that the script's author
// finds the argument at fault.
[[noreturn]] void RaiseArgumentMismatch(const std::exception& error, std::int32_t index,
                                        const TClassTemplateFunctionData& data);
// The refusal, at registration, of an asynchronous member whose types are
// script values.
[[noreturn]] void RaiseAsyncScriptValues(const std::string& member_name);
// The refusal, at registration, of a member that prepares asynchronous work
// (TAsyncWork) but is not registered as asynchronous.
[[noreturn]] void RaisePreparedNotAsync(const std::string& member_name);

}  // namespace detail

}  // namespace orv
