// The session's part of the declarations file in developer mode: what the
// context appends after the script API's own declarations.
#include "client/session/session_declarations.h"

#include <filesystem>
#include <set>
#include <string>

#include "client/api/registration/script_declarations.h"
#include "client/apps/icons.h"
#include "client/records/data_class.h"
#include "client/records/data_class_script_info.h"
#include "client/session/session.h"
#include "common/file_utils.h"
#include "common/safe_path.h"
#include "common/js.h"
#include "common/text_utils.h"
#include "rtl/exception.h"

namespace orv {

namespace {

constexpr std::string_view kIconClassName = "SYS$ICON";
constexpr std::string_view kNotDeclared = "Data class declarations cannot be written for ";

// Names the script API's declarations use for classes that the session's
// system data classes normally declare, with the prelude class each stands
// on when the session has no such class.
struct TExpectedClass {
  std::string_view name;
  std::string_view base;
};
constexpr TExpectedClass kExpectedClasses[] = {
    {"App", "__App"},         {"Apps", "__Apps"},       {"Grantee", "__Grantee"},
    {"Grantees", "__Grantees"}, {"Certificate", "__Record"}, {"Icons", "__Records"},
    {"LogChange", "__log"},
};

// One line per icon, each name made an identifier; names that make the same
// identifier give one line.
std::string IconDeclarations(TIcons* icons) {
  std::string text;
  if (!icons) return text;
  std::set<std::string> written;
  for (std::int32_t i = 0; i < icons->Count(); ++i) {
    const std::string name = AdjustForJavaScript(icons->Get(i)->Name());
    if (!written.insert(name).second) continue;
    text += "  static readonly " + name + ": string;\n";
  }
  return text;
}

}  // namespace

void AppendScriptDeclarations(std::string_view AText) {
  const std::string path = TScriptDeclarations::FilePath();
  CheckNoLinkInCache(std::filesystem::path(path).parent_path().string());
  TFileHelper::AppendAllTextEx(path, AText, true, false);
}

std::string DataClassDeclarations(TSession& ASession, std::span<TDataClass* const> AClasses) {
  std::string text;
  // Only system classes declare their classes globally; the others inside
  // their module.
  std::set<std::string, std::less<>> declared;
  TDataClasses* classes = ASession.DataClassesCreated();
  const auto report = [&ASession](int kind, const std::string& message, const Variant& data,
                                  int depth) { ASession.Error(kind, message, data, depth); };
  for (TDataClass* dataClass : AClasses) {
    const std::string jsName = dataClass->GetJSName();
    // Reported with the imports; a name that is no identifier would not
    // make a declaration either.
    if (!IsJsIdentifier(jsName)) continue;
    const std::string extra = dataClass->GetName() == kIconClassName
                                  ? IconDeclarations(ASession.GetIcons())
                                  : std::string();
    try {
      text += JSGenerate_ClassTypeDefines(DataClassScriptInfo(*dataClass, classes), extra, report);
    } catch (const EArgumentException& e) {
      // A class the generator refuses (a field name that is no identifier)
      // is reported and left out; the others are still declared.
      ASession.Error(1, std::string(kNotDeclared) + dataClass->GetName() + ": " + e.what(),
                     Variant(), 0);
      continue;
    }
    if (dataClass->GetName().starts_with("SYS$")) {
      declared.insert(jsName);
      declared.insert(jsName + "s");
    }
  }
  for (const TExpectedClass& expected : kExpectedClasses) {
    if (declared.contains(expected.name)) continue;
    text += "declare class " + std::string(expected.name) + " extends " +
            std::string(expected.base) + " {}\n";
  }
  return text;
}

}  // namespace orv
