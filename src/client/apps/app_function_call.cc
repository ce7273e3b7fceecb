// Importing an application's class in a helper script and calling the
// function such a script yields.
#include "client/apps/app_function_call.h"

#include <memory>

#include "client/apps/application.h"
#include "client/documents/files.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/js.h"
#include "common/js_class_parts.h"
#include "common/text_utils.h"

namespace orv {

std::string AppScriptText(std::string_view ATemplate, TApplication& AApp,
                          std::string_view AMethod) {
  const std::string name = AApp.GetName();
  const std::string cls = AApp.GetAppClassName();
  // The class name enters the template as bare code, where escaping cannot help, so a name such as
  // "my-app" is refused before the template is filled.
  if (!IsJsIdentifier(cls))
    throw EClientError("TApplication", std::string(AMethod), -1, TErrorSeverity::esError,
                       "The application %s has no script class name: \"%s\" is not a script "
                       "identifier.",
                       {name, cls});
  // The name stands inside a template literal: its escaped form without the
  // enclosing back quotes.
  const std::string literal = QuotedJsLiterals(name);
  // The literal for Notes is seven characters with its quotes, and substr(1, 5) leaves Notes. An
  // empty name has only the two quotes and gives an empty text.
  const std::string escaped = literal.substr(1, literal.size() - 2);
  return jsclass::Fill(ATemplate, {{"{APPCLASS}", cls}, {"{APP}", escaped}});
}

std::string AppScriptName(TApplication& AApp, std::string_view AFileName) {
  TDocumentFile* main = AApp.Main();
  Assert(main != nullptr, "The application has no main file");
  return TPathHelper::SmartCombine(TDocumentFile::PathFolder(main->Path()), AFileName);
}

// The record lives on this function's stack, so the callback must not keep the pointer after it
// returns.
void ReportScriptError(const TErrorCallback& on_error, const std::string& message) {
  if (!on_error) return;
  Tv8ErrorData record;
  record.SetOwnMessage(2, message);
  on_error(&record);
}

void CallAppFunction(TApplication& AApp, const std::string& AScriptName, const std::string& AText,
                     const std::string& ANoFunction, const TAppFunctionStart& AStart,
                     TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  TSessionBase* session = AApp.Session();
  Assert(session != nullptr && session->_js_context != nullptr,
         "Cannot evaluate script without JSContext!");
  // Evaluation stands outside the try block below, so an exception it throws goes to the caller
  // and not to on_error.
  const Variant value = session->_js_context->Eval<Variant>(AScriptName, AText);
  RefPtr<Tv8Callable> function(TTypeHelper::VariantAsObject<Tv8Callable>(value));
  if (!function) {
    ReportScriptError(on_error, ANoFunction);
    return;
  }
  // A function may fail at once (a throw) or later (a rejection): either way
  // on_error hears of it once.
  auto reported = std::make_shared<bool>(false);
  // The callbacks can run after this function has returned, so they capture by value and share the
  // flag through a shared_ptr.
  TErrorCallback report = [on_error, reported](TErrorData* error) {
    if (*reported) return;
    *reported = true;
    if (on_error) on_error(error);
  };
  // The wrapper lets the caller leave out on_success.
  TSuccessCallback<Variant> done = [on_success](const Variant& result) {
    if (on_success) on_success(result);
  };
  try {
    AStart(*function, std::move(done), report);
  } catch (const std::exception& e) {
    // A throw that follows a report is dropped, because on_error has already heard of the failure.
    // Otherwise the exception is raised again unchanged when there is no on_error to receive it.
    if (*reported) return;
    if (!on_error) throw;
    *reported = true;
    ReportScriptError(on_error, e.what());
  }
}

}  // namespace orv
