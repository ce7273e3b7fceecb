#pragma once
// What a new script context adds to the declarations file in developer
// mode, after the script API's declarations: the prelude's and the aliases'
// declarations (client/runtime/script_prelude.h) and those of the session's
// data classes.
#include <span>
#include <string>
#include <string_view>

namespace orv {

class TDataClass;
class TSession;

// Appends the text to the declarations file, waiting a bounded time for
// another writer.
void AppendScriptDeclarations(std::string_view AText);

// The declarations of the data classes, in order ("SYS$ICON" with one
// static member per icon), then a plain class for each name the script API
// declarations use that no system class of the list declares. Classes whose
// script name is no identifier are left out (the imports report them).
std::string DataClassDeclarations(TSession& ASession, std::span<TDataClass* const> AClasses);

}  // namespace orv
