// The module provisioning of TOrvandelJS: what the context's module loader
// asks for when a script imports "orvandel:", "app:", "module:" or "class:"
// specifiers, and the reading of the cached modules.
#include <filesystem>
#include <optional>

#include "client/api/classes/orvandel_js.h"
#include "client/apps/application.h"
#include "client/apps/icons.h"
#include "client/documents/files.h"
#include "client/records/data_class.h"
#include "client/records/data_class_script_info.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/atomic_file.h"
#include "common/cipher_keys.h"
#include "common/crypto.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/js.h"
#include "common/safe_path.h"
#include "common/text_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/format.h"
#include "rtl/run_phases.h"
#include "rtl/stream.h"
#include "rtl/text.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// Frames that go with the report of an unknown module.
constexpr std::int32_t kReportStackDepth = 5;

// The action of the unknown-module report: runs the module manager's search
// for the name. The name lands in template literals, so it is spliced as
// one (escaped).
constexpr std::string_view kAddModuleScript =
    "async ()=> {\r\n"
    "  let app = App.instances.find(a => a.name == `System.Management.ModuleManager`);\r\n"
    "  if(!app) { \r\n"
    "     app = await ui.navigation.find(`System.Management.ModuleManager`)?.app?."
    "newInstanceAsync();\r\n"
    "     await app?.run();\r\n"
    "  }\r\n"
    "  await app?.search(`${MODULE}`);\r\n"
    "}";

// What a descriptor receives.
struct TModuleDescription {
  std::string path;
  std::string class_name;
  std::string id;
  std::string name;
  std::string label;
  std::string description;
};

void DescribePath(Tv8JsObject* descriptor, const std::string& path) {
  if (!descriptor) return;
  descriptor->Set<std::string>("__path", path);
  descriptor->Set<std::string>("__dir", fs::path(path).parent_path().string());
}

void Describe(Tv8JsObject* descriptor, const TModuleDescription& module) {
  if (!descriptor) return;
  DescribePath(descriptor, module.path);
  descriptor->Set<std::string>("__class", module.class_name);
  descriptor->Set<std::string>("__id", module.id);
  descriptor->Set<std::string>("__name", module.name);
  descriptor->Set<std::string>("__label", module.label);
  descriptor->Set<std::string>("__desc", module.description);
}

bool IsFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(FollowedStatus(path, error));
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(FollowedStatus(path, error));
}

// The path with ".js", then ".mjs" added, when it has no extension and one
// of them names a file.
std::optional<std::string> WithScriptExtension(const std::string& path) {
  if (fs::path(path).has_extension()) return std::nullopt;
  for (const char* extension : {".js", ".mjs"})
    if (IsFile(path + extension)) return path + extension;
  return std::nullopt;
}

TSession& SessionOf(Tv8Context& context) {
  auto* session = dynamic_cast<TSession*>(context.Session());
  if (!session) throw EClientError("Modules are provisioned only in the context of a session");
  return *session;
}

// A specifier beginning with "." against the importing file (or folder).
bool DownloadRelative(const std::string& specifier, const std::string& parent,
                      Tv8JsObject* descriptor) {
  const std::string base = IsFolder(parent) ? parent : fs::path(parent).parent_path().string();
  std::string_view relative = specifier;
  if (!relative.starts_with("../")) {
    relative.remove_prefix(std::min(relative.find_first_not_of('.'), relative.size()));
    relative.remove_prefix(std::min(relative.find_first_not_of("/\\"), relative.size()));
  }
  const std::string joined = relative.empty() ? base : base + "/" + std::string(relative);
  std::string path = fs::path(joined).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Imports never reach outside the local cache.
  CheckPathUnder(Environment().CacheRootDir(), path);
  std::error_code error;
  if (!fs::exists(FollowedStatus(path, error))) {
    const std::optional<std::string> found = WithScriptExtension(path);
    if (!found) return false;
    path = *found;
  }
  DescribePath(descriptor, path);
  return true;
}

// Brings every file of the application into its cache folder. Outside
// developer mode its scripts stay enciphered, except those of a package
// (type "M"): node loads packages itself, so they are stored as they are.
void RetrieveApplicationFiles(TApplication& app, bool developer_mode) {
  TDocumentFiles* files = app.Files();
  if (!files) return;
  const bool encipher = !developer_mode && app.GetType() != "M";
  const std::string header(TOrvandelJS::kEncipheredModuleMarker);
  for (TDocumentFile* file : files->AllFiles()) {
    const std::string extension = LowerCase(file->GetExt());
    const bool script = extension == ".mjs" || extension == ".js";
    file->Retrieve(encipher && script, file->GetIsFolder() ? std::string() : header);
  }
}

// Notes the unknown module, with an action that looks for it in the module
// manager (none when that action cannot be made), as information: the
// import fails with its own error, which a script may catch and get over;
// one it does not catch is reported as an error where it ends the run.
void ReportUnknownModule(Tv8Context& context, const std::string& name) {
  const std::string text = Format(
      "Cannot import %s. Module %s does not exist in the system. Double-click to find the module "
      "in NPM registry.",
      {name, name});
  std::string code(kAddModuleScript);
  const std::string placeholder = "`${MODULE}`";
  code.replace(code.find(placeholder), placeholder.size(), QuotedJsLiterals(name));
  Variant handler;
  try {
    handler = context.Eval<Variant>(Environment().AppsRootDir() + "__addModule.js", code);
  } catch (const std::exception&) {
    handler = Variant();  // the report goes without its action
  }
  context.Error(0, text, handler, kReportStackDepth);
}

bool DownloadNamed(Tv8Context& context, const std::string& scheme, const std::string& specifier,
                   const std::string& parent, Tv8JsObject* descriptor) {
  const TZREnvironment& environment = Environment();
  // The data classes' cache folder is the class root of the environment.
  if (!IsPathUnder(environment.AppsRootDirNoTrailingDelimiter(), parent) &&
      !IsPathUnder(environment.ClassRootDir(), parent))
    throw EClientError(
        Format("Cannot import %s. Refferer is outside of the system bounds.", {specifier}));

  std::size_t split = specifier.find('/');
  if (scheme == "module:" && specifier.starts_with('@') && split != std::string::npos)
    split = specifier.find('/', split + 1);
  const std::string name = specifier.substr(0, split);
  const std::string sub_path = split == std::string::npos ? "" : specifier.substr(split + 1);

  TSession& session = SessionOf(context);
  RefPtr<IApplication> found = session.ApplicationCacheLookup(name);
  auto* app = dynamic_cast<TApplication*>(found.get());
  if (!app) {
    // The system's own applications are on every server: the lookup misses
    // one only when the user may not run it, which the report then says.
    IUser* user = session.GetLoggedUser();
    if (name.starts_with("System.") && user)
      throw EClientError(Format(
          "Cannot import %s. The user %s lacks the right \"x\" on the application %s.",
          {name, user->GetName(), name}));
    ReportUnknownModule(context, name);
    return false;
  }
  RetrieveApplicationFiles(*app, context.developer_mode());

  // The folder rule of the cache (dotted names as folders, packages below
  // node_modules) is the application's; the sub-path stays inside it.
  TModuleDescription module;
  std::string path = app->CacheDir();
  if (!sub_path.empty()) {
    path = SafeJoin(path, sub_path);
    module.name = name;
  } else {
    module = {.class_name = app->GetAppClassName(),
              .id = app->GetID(),
              .name = app->GetName(),
              .label = app->GetLabel(),
              .description = app->GetDescription()};
    TDocumentFile* main = app->Main();
    path = main ? main->Path() : app->FilesCacheDir();
  }
  if (!IsFile(path)) {
    if (const std::optional<std::string> found_file = WithScriptExtension(path)) {
      path = *found_file;
    } else if (IsFolder(path)) {
      while (path.size() > 1 && path.back() == '/') path.pop_back();
    } else {
      return false;
    }
  }
  module.path = path;
  Describe(descriptor, module);
  return true;
}

}  // namespace

bool TOrvandelJS::DownloadModule(Tv8Context& context, const std::string& scheme,
                                 const std::string& specifier, const std::string& parent,
                                 Tv8JsObject* descriptor) {
  const TRunPhaseScope phase(TRunPhase::Provisioning);
  if (specifier.starts_with('.')) return DownloadRelative(specifier, parent, descriptor);
  return DownloadNamed(context, scheme, specifier, parent, descriptor);
}

bool TOrvandelJS::DownloadDataClass(Tv8Context& context, const std::string& specifier,
                                    Tv8JsObject* descriptor) {
  const TRunPhaseScope phase(TRunPhase::Provisioning);
  TSession& session = SessionOf(context);
  TDataClasses* classes = session.GetDataClasses();
  TDataClass* data_class = classes ? classes->GetByJSName(specifier) : nullptr;
  if (!data_class)
    throw EClientError(Format("Cannot import %s. Data class %s does not exist in the system",
                              {specifier, specifier}));

  // The module of "SYS$ICON" names every icon of the session's list.
  std::string collection_extra;
  if (data_class->GetName() == "SYS$ICON") {
    if (TIcons* icons = session.GetIcons()) {
      std::vector<std::string> names;
      for (std::int32_t i = 0; i < icons->Count(); ++i) names.push_back(icons->Get(i)->Name());
      collection_extra = IconMembers(names);
    }
  }
  TJsClassModuleForm form;
  form.exportForm = true;
  form.withoutScript = SafeMode();
  const std::string text = JSGenerate_Class(
      DataClassScriptInfo(*data_class, classes), form, collection_extra,
      [&session](int kind, const std::string& message, const Variant& data, int depth) {
        session.Error(kind, message, data, depth);
      });

  const std::string folder = data_class->CacheDir();
  const std::string path = folder + "class.mjs";
  CheckNoLinkInCache(folder);
  std::error_code error;
  MakeFolders(folder, error);  // a failure is the write's to report
  // Other runs of the user may be importing the module right now.
  WriteFileAtomically(path, CacheFormOfModule(text, context.developer_mode()));
  Describe(descriptor, {.path = path,
                        .class_name = data_class->GetJSName(),
                        .id = data_class->GetID(),
                        .name = data_class->GetName(),
                        .label = data_class->GetLabel(),
                        .description = data_class->GetDescription()});
  return true;
}

bool TOrvandelJS::LoadModule(Tv8Context& context, const std::string& path, Tv8JsObject* module) {
  const TRunPhaseScope phase(TRunPhase::Provisioning);
  if (!module) return false;
  if (!path.ends_with(".mjs") && !path.ends_with(".js")) return false;
  // Only the cache holds modules of ours.
  if (!IsPathUnder(Environment().CacheRootDir(), path) || !IsFile(path)) return false;
  // Code is never taken from elsewhere through a link planted in the cache.
  CheckNoLinkInCache(path);
  TStringStream file;
  file.LoadFromFile(path);
  const std::string bytes = file.DataString();
  std::string_view stored = bytes;
  if (stored.starts_with(kUtf8ByteOrderMark)) stored.remove_prefix(kUtf8ByteOrderMark.size());
  const bool enciphered = stored.starts_with(kEncipheredModuleMarker);
  // A developer's plain modules are node's to read; an enciphered one may
  // still be there from a run outside developer mode that shares the cache.
  if (context.developer_mode() && !enciphered) return false;
  std::string text;
  if (enciphered) {
    // Never handed on as source: what follows the marker is no script.
    try {
      text = ModuleTextOfCacheForm(stored);
    } catch (const std::exception&) {
      throw EClientError("Cannot decipher module " + path);
    }
  } else {
    text = std::string(stored);
  }
  module->Set<std::string>("__format", "module");
  module->Set<std::string>("__source", text);
  return true;
}

std::string TOrvandelJS::IconMembers(std::span<const std::string> icon_names) {
  std::string members;
  for (const std::string& name : icon_names)
    members += "  static " + AdjustForJavaScript(name) + " = " + QuotedJsDoubleString(name) + ";\n";
  return members;
}

std::string TOrvandelJS::CacheFormOfModule(std::string_view text, bool developer_mode) {
  if (developer_mode) return std::string(text);
  const TCipherKey key = CipherKey(TCipherKeyKind::ckDocument);
  return std::string(kEncipheredModuleMarker) + Encrypt(text, key.Key, key.Vector);
}

std::string TOrvandelJS::ModuleTextOfCacheForm(std::string_view stored) {
  if (stored.starts_with(kUtf8ByteOrderMark)) stored.remove_prefix(kUtf8ByteOrderMark.size());
  if (!stored.starts_with(kEncipheredModuleMarker)) return std::string(stored);
  const TCipherKey key = CipherKey(TCipherKeyKind::ckDocument);
  return Decrypt(stored.substr(kEncipheredModuleMarker.size()), key.Key, key.Vector);
}

}  // namespace orv
