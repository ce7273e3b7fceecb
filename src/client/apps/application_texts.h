#pragma once
// What an application's name decides without an engine: its script class
// name, its cache folder and the script texts that import it. Names come
// from the server, so every folder stays below the apps root and every text
// that splices a name in escapes it for its literal.
#include <string>
#include <string_view>

namespace orv {

// The part of the name after its last "."; the whole name without one.
std::string AppClassNameOf(std::string_view name);

// The class name as spliced into script code: EClientError unless it is a
// script identifier (ASCII letters, digits, "_" and "$", not starting with a
// digit), before anything is evaluated.
std::string AppScriptClassName(std::string_view name);

// The relative folder of a dotted name: "\" and "/" read as "/", each dotted
// part made file-system safe (AdjustForFileSystem, then SafePathSegment),
// the parts joined with "/". "System.Internals.PropertiesApp" gives
// "System/Internals/PropertiesApp".
std::string AppFolderForm(std::string_view name);

// The cache folder of an application (ending in "/"), below the apps root:
// a module (type "M") keeps its dots and lives below "node_modules" under
// its name as a relative path ("@acme/pkg" stays scoped); any other type
// lives in its folder form. EUnsafePath should a name escape the root.
std::string AppCacheDir(std::string_view name, std::string_view type);

// The launcher: an async function of the arguments that imports the
// application's module, notes its class in the context's map of loaded
// application classes, and constructs it.
std::string AppLauncherText(std::string_view name);
// The launcher that never waits: a function of the arguments that constructs
// the class a launcher loaded before, or answers null when there is none.
std::string AppLoadedLauncherText(std::string_view name);
// The compile text: imports the module and answers the class.
std::string AppCompileText(std::string_view name);
// The commands text: imports the module, notes its class as the launcher
// does, and answers the class's static "commands".
std::string AppCommandsText(std::string_view name);
// Texts that never wait: whether a launcher or a commands text loaded the
// class before (a boolean), and that class's static "commands".
std::string AppIsLoadedText(std::string_view name);
std::string AppLoadedCommandsText(std::string_view name);

}  // namespace orv
