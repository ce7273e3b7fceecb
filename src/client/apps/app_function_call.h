#pragma once
// The script side of the applications that document files hand work to
// (signers and converters): the text that imports such an application's
// class, and the asynchronous call of the function that text yields.
// Application names come from the server: the class name must be a script
// identifier and the name is escaped for the template literal it stands in,
// so neither can turn into code of its own.
#include <functional>
#include <string>
#include <string_view>

#include "client/v8/call_context.h"
#include "rtl/variant.h"

namespace orv {

class TApplication;
class Tv8Callable;

// The template with every "{APPCLASS}" replaced by the application's class
// name, then every "{APP}" by its name escaped for a template literal.
// EClientError (class "TApplication", method AMethod) when the class name is
// no script identifier, before anything is evaluated.
std::string AppScriptText(std::string_view ATemplate, TApplication& AApp, std::string_view AMethod);

// The script name of an application's helper script: the folder of its main
// file's working copy combined with AFileName. The application must have a
// main file.
std::string AppScriptName(TApplication& AApp, std::string_view AFileName);

// Hands on_error (when given) an error record with the message.
void ReportScriptError(const TErrorCallback& on_error, const std::string& message);

// How a function is called: with the callbacks, and the arguments the caller
// knows.
using TAppFunctionStart = std::function<void(
    Tv8Callable& function, TSuccessCallback<Variant> on_success, TErrorCallback on_error)>;

// Evaluates the text (a function expression) under the script name in the
// application's session context. When it yields a function, AStart calls it
// without waiting: its fulfilment reaches on_success, a rejection or a throw
// on_error, once. When no function results, on_error receives ANoFunction.
// Without on_error a throw while starting is raised.
void CallAppFunction(TApplication& AApp, const std::string& AScriptName, const std::string& AText,
                     const std::string& ANoFunction, const TAppFunctionStart& AStart,
                     TSuccessCallback<Variant> on_success, TErrorCallback on_error);

}  // namespace orv
