#pragma once
// The typed script helpers of the session: evaluation in its context and
// script-visible objects bound to it. Include where they are used; the
// session header only declares them.
#include <string_view>

#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "common/exceptions.h"

namespace orv {

template <class T>
T TSession::JSEval(std::string_view AName, std::string_view AScript, TSuccessCallback<T> AOnSuccess,
                   TErrorCallback AOnError) {
  if (!_js_context) throw EClientError("Cannot evaluate a script without JSContext!");
  return _js_context->Eval<T>(AName, AScript, std::move(AOnSuccess), std::move(AOnError));
}

template <class T>
RefPtr<T> TSession::NewV8Object() {
  if (!_js_context) RaiseAssertionFailed("Cannot create V8Object without JSContext!");
  return _js_context->New<T>();
}

template <class T>
RefPtr<T> TSession::NewV8Event() {
  if (!_js_context) RaiseAssertionFailed("Cannot create V8Event without JSContext!");
  return _js_context->NewEvent<T>();
}

}  // namespace orv
