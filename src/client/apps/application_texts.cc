// Application names as script class names, folders and script texts.
#include "client/apps/application_texts.h"

#include "common/environment.h"
#include "common/exceptions.h"
#include "common/safe_path.h"
#include "common/text_utils.h"

namespace orv {

namespace {

bool IsIdentifierStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

// The import of the application's module, the name escaped for its
// double-quoted literal: `const {C} = await import("orvandel:NAME");`.
std::string ImportLine(std::string_view name, const std::string& cls) {
  return "const {" + cls + "} = await import(" +
         QuotedJsDoubleString("orvandel:" + std::string(name)) + ");";
}

// The same import shared with every launch that waits for it while it is
// under way (the context's _PendingImports, when its bootstrap made it).
std::string SharedImportLine(std::string_view name, const std::string& cls) {
  const std::string specifier = QuotedJsDoubleString("orvandel:" + std::string(name));
  return "const {" + cls + "} = await (globalThis._PendingImports?.once(" + specifier +
         ", () => import(" + specifier + ")) ?? import(" + specifier + "));";
}

// The context's map of application names to the classes their launchers
// imported, so that a launch that cannot wait for an import can still
// construct a class that is loaded.
constexpr std::string_view kLoadedAppClasses = "Symbol.for(\"orvandel.applicationClasses\")";

// The class of the application in that map: `globalThis[map]?.get("NAME")`.
std::string LoadedClass(std::string_view name) {
  return "globalThis[" + std::string(kLoadedAppClasses) + "]?.get(" +
         QuotedJsDoubleString(std::string(name)) + ")";
}

// Notes the imported class in that map.
std::string RememberLine(std::string_view name, const std::string& cls) {
  return "(globalThis[" + std::string(kLoadedAppClasses) + "] ?" "?= new Map()).set(" +  // no trigraph
         QuotedJsDoubleString(std::string(name)) + ", " + cls + ");";
}

}  // namespace

std::string AppClassNameOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

std::string AppScriptClassName(std::string_view name) {
  std::string cls = AppClassNameOf(name);
  bool valid = !cls.empty() && IsIdentifierStart(cls[0]);
  for (char c : cls) valid = valid && IsIdentifierPart(c);
  if (!valid)
    throw EClientError("TApplication", "NewAppInstance", -1, TErrorSeverity::esError,
                       "The application %s cannot be launched: \"%s\" is not a script class name.",
                       {std::string(name), cls});
  return cls;
}

std::string AppFolderForm(std::string_view name) {
  std::string form;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view part =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!form.empty()) form += '/';
    form += SafePathSegment(AdjustForFileSystem(part));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return form;
}

std::string AppCacheDir(std::string_view name, std::string_view type) {
  const std::string& root = Environment().AppsRootDir();
  std::string folder;
  if (type == "M") {
    std::string path(name);
    for (char& c : path)
      if (c == '\\') c = '/';
    folder = SafeJoin(root, "node_modules/" + SafeRelativePath(path));
  } else {
    folder = SafeJoin(root, AppFolderForm(name));
  }
  if (!folder.ends_with('/')) folder += '/';
  return folder;
}

std::string AppLauncherText(std::string_view name) {
  const std::string cls = AppScriptClassName(name);
  return "async(args)=>{\n  " + SharedImportLine(name, cls) + "\n  " + RememberLine(name, cls) +
         "\n  return new " + cls + "(args);\n}";
}

std::string AppLoadedLauncherText(std::string_view name) {
  return "(args)=>{\n  const cls = " + LoadedClass(name) +
         ";\n  return cls === undefined ? null : new cls(args);\n}";
}

std::string AppCompileText(std::string_view name) {
  const std::string cls = AppScriptClassName(name);
  return "(async ()=>{ " + ImportLine(name, cls) + " return " + cls + "; })()";
}

std::string AppCommandsText(std::string_view name) {
  const std::string cls = AppScriptClassName(name);
  return "(async ()=>{ " + ImportLine(name, cls) + " " + RememberLine(name, cls) + " return " +
         cls + "?.commands; })()";
}

std::string AppIsLoadedText(std::string_view name) {
  return LoadedClass(name) + " !== undefined";
}

std::string AppLoadedCommandsText(std::string_view name) {
  return LoadedClass(name) + "?.commands";
}

}  // namespace orv
