// TSession: the life of the session's script engine and script context,
// the bootstrap sequence a new context runs, its clean-up, the pump and the
// debugger.
#include "client/session/session_script.h"

#include <algorithm>
#include <filesystem>

#include "client/api/registration/script_api.h"
#include "client/api/classes/temporary_data_class.h"
#include "client/api/classes/runtime_js.h"
#include "client/apps/application_arguments.h"
#include "client/apps/application_cache.h"
#include "client/devtools/v8_debugger.h"
#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/runtime/script_prelude.h"
#include "client/session/server_settings.h"
#include "client/session/session_declarations.h"
#include "client/v8/engine.h"
#include "client/v8/js_object.h"
#include "common/command_line.h"
#include "common/environment.h"
#include "common/js.h"
#include "common/log.h"
#include "common/settings.h"
#include "rtl/beneath_folder.h"
#include "rtl/run_phases.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

constexpr std::int32_t kWarningStackFrames = 5;
constexpr std::string_view kNoJSName = "Data class doesn't have JSName defined: ";

// A null error is allowed and is logged as "unknown error".
void LogFailure(std::string_view what, const std::exception* error) {
  Log().LogError(what, error ? error->what() : "unknown error");
}

}  // namespace

// ---- Engine -----------------------------------------------------------------------------

TSession::TPreparedJSEngine::TPreparedJSEngine() = default;
// The user-written destructor suppresses the implicit moves, so they are declared explicitly:
// JSEngineAdopt takes the pair by value and has to move from it.
TSession::TPreparedJSEngine::TPreparedJSEngine(TPreparedJSEngine&&) noexcept = default;
TSession::TPreparedJSEngine& TSession::TPreparedJSEngine::operator=(TPreparedJSEngine&&) noexcept =
    default;
// The engine goes before the registry of what was published on it, as the
// session frees them.
TSession::TPreparedJSEngine::~TPreparedJSEngine() {
  engine.reset();
  registry.reset();
}

// The engine calls back into this session to find the class template of a native object. The
// lambda captures this, so an engine, prepared or not, belongs to the session that made it and
// must not outlive it.
std::unique_ptr<Tv8Engine> TSession::NewJSEngine() {
  return std::make_unique<Tv8Engine>(
      [this](Tv8Context& context, Tv8Object& object) {
        return ResolveObjectsJsClassTemplate(context, object);
      },
      nullptr, this);
}

void TSession::CreateScriptFolders() {
  const TZREnvironment& environment = Environment();
  // Folder failures surface when the folders are used; a link on the way
  // is refused at once.
  std::error_code ignored;
  MakeFolders(environment.AppsRootDir() + "node_modules", ignored);
  MakeFolders(environment.CacheRootDir() + "@types/orvandel", ignored);
}

// Leaves an engine without the script API; JSExportClasses has to follow, as it does in
// JSEngineAdopt. On a clone the destroy step spares the shared engine, and the call then throws.
void TSession::JSEngineCreate() {
  JSEngineDestroy();
  if (fIsClone_) throw EClientError("A cloned session shares the script engine of its origin");
  CreateScriptFolders();
  fOwnedEngine_ = NewJSEngine();
  fJavaScriptEngine = fOwnedEngine_.get();
}

// Builds an engine and publishes the script API on it without touching the session's current
// engine. The mode is stored because the export depends on it and JSEngineAdopt compares it.
TSession::TPreparedJSEngine TSession::JSEnginePrepare(bool ADeveloperMode) {
  TPreparedJSEngine prepared;
  prepared.engine = NewJSEngine();
  prepared.registry =
      std::make_unique<TScriptApiRegistry>(ExportScriptApi(*prepared.engine, ADeveloperMode));
  prepared.developerMode = ADeveloperMode;
  return prepared;
}

void TSession::JSEngineAdopt(TPreparedJSEngine APrepared) {
  JSEngineDestroy();
  if (fIsClone_) throw EClientError("A cloned session shares the script engine of its origin");
  // An engine prepared with developer mode off does not fit a session that now has it on: its
  // classes were exported for the other mode. It is dropped and a new one is built and exported
  // here.
  if (!APrepared.engine || APrepared.developerMode != fDeveloperMode) {
    // A thread has one engine at a time: the prepared one goes first.
    APrepared = TPreparedJSEngine();
    JSEngineCreate();
    JSExportClasses();
    return;
  }
  CreateScriptFolders();
  fOwnedEngine_ = std::move(APrepared.engine);
  fJavaScriptEngine = fOwnedEngine_.get();
  fScriptApiRegistry = std::move(APrepared.registry);
}

// The context goes first, because its clean-up still removes classes from the engine. A repeated
// call finds no context and no owned engine and does nothing more.
void TSession::JSEngineDestroy() noexcept {
  JSContextDestroy();
  // A clone keeps the engine it shares with its origin, so that it can log
  // in again after a logout.
  if (fIsClone_) return;
  fScriptApiRegistry.reset();
  fJavaScriptEngine = nullptr;
  if (!fOwnedEngine_) return;
  // The method is noexcept, so an escaping exception would end the process; a failure is logged
  // and the engine is released all the same.
  try {
    fOwnedEngine_->Destroy();
  } catch (const std::exception& e) {
    LogFailure("The script engine could not be destroyed", &e);
  }
  fOwnedEngine_.reset();
}

void TSession::JSExportClasses() {
  if (!fJavaScriptEngine) throw EClientError("Cannot export classes to JS without a JSEngine!");
  fScriptApiRegistry =
      std::make_unique<TScriptApiRegistry>(ExportScriptApi(*fJavaScriptEngine, fDeveloperMode));
}

TClassTemplate* TSession::JSGetClassTemplate(std::string_view AName) const {
  return fJavaScriptEngine ? fJavaScriptEngine->GetClass(AName) : nullptr;
}

// ---- Context ----------------------------------------------------------------------------

std::vector<TDataClass*> TSession::ScriptDataClasses(bool AMake) {
  std::vector<TDataClass*> classes;
  // Without a logged-in user the result is empty, and the bootstrap then runs with no data
  // classes.
  if (!fLoggedUser) return classes;
  // Teardown passes false, so it takes the list that DataClassesCreated returns and does not ask
  // GetDataClasses for one.
  TDataClasses* list = AMake ? GetDataClasses() : DataClassesCreated();
  if (!list) return classes;
  for (std::int32_t i = 0, count = list->Count(); i < count; ++i) classes.push_back(list->Get(i));
  return classes;
}

// AReport also serves as AMake: the bootstrap passes true and reports unusable names, the clean-up
// passes false and skips them silently. Names of non-system classes are checked too, but not
// returned.
std::vector<std::string> TSession::ScriptSystemClassNames(bool AReport) {
  std::vector<std::string> names;
  for (TDataClass* dataClass : ScriptDataClasses(AReport)) {
    const std::string jsName = dataClass->GetJSName();
    // The name is spliced into code: it must be a plain identifier.
    if (!IsJsIdentifier(jsName)) {
      if (AReport)
        Error(1, std::string(kNoJSName) + dataClass->GetName(), Variant(), kWarningStackFrames);
      continue;
    }
    if (dataClass->IsSystemClass()) names.push_back(jsName);
  }
  return names;
}

// AName labels the script in the log and in the evaluation; the text comes from AScript and no
// file is read here. _js_context must already be set.
void TSession::EvalBootstrap(const std::string& AName, std::string_view AScript) {
  Log().LogInfo("%s", {AName});
  _js_context->Eval<void>(AName, AScript);
}

// Replaces the current context and runs the bootstrap scripts in a fixed order, from the base
// classes to the post-init, then the generators. An engine must exist. An exception from a
// bootstrap step leaves through here with the context still set, until JSContextDestroy or the
// next create clears it.
void TSession::JSContextCreate(bool ADebug) {
  JSContextDestroy();
  if (fIsClone_) throw EClientError("A cloned session shares the script context of its origin");
  if (!fJavaScriptEngine) throw EClientError("Cannot create JSContext without a JSEngine!");
  // JSContextDestroy disables the timers, so each new context has to enable them again.
  TTimerJS::EnableAll();

  const TZREnvironment& environment = Environment();
  const std::string& apps = environment.AppsRootDir();
  const std::string& cache = environment.CacheRootDir();
  Log().LogInfo("%s", {apps + "orvandel.js"});
  // fErrorCallback_ is read when an error arrives, so a callback set after the context was created
  // still takes effect.
  fJavaScriptContext_ = fJavaScriptEngine->NewContext(fDeveloperMode, [this](TErrorData* error) {
    if (fErrorCallback_) fErrorCallback_(error);
  });
  // The evaluation and object helpers use this raw pointer, so it must be set before the first
  // bootstrap script runs.
  _js_context = fJavaScriptContext_.get();
  EnterRunPhase(TRunPhase::ModuleCompile);

  std::vector<std::pair<std::string, std::string>> arguments;
  for (const TCmdLineSwitch& option : CmdLineSwitches()) arguments.emplace_back(option.Key, option.Value);
  fApplicationArguments = ::orv::New<TApplicationArguments>(this, arguments);

  // Started ahead of the bootstrap, so that the debugger is already there while those scripts run.
  if (ADebug) {
    Error(0, "Debugging...");
    bool listening = false;
    try {
      JSDebuggerStart(0);
      listening = true;
    } catch (const std::exception& e) {
      // The run goes on without a debugger; the user learns which port was
      // wanted and why it could not be had.
      const std::string port = std::to_string(Tv8Debugger::DefaultPort());
      Error(1,
            "Only one debugging session is allowed at time. The debugger could not start on port " +
                port + ": " + e.what());
    }
    // Where to attach a front end: written whatever the log's levels, so
    // that it reaches the output and the log file.
    if (listening)
      Log().Log("DevTools debugger listening on " + Tv8Debugger::WebSocketDebuggerUrl());
  }

  if (fDeveloperMode) AppendScriptDeclarations(ScriptPreludeDeclarationText());
  EvalBootstrap(apps + "$classesBase.mjs", ScriptPrelude(fDeveloperMode));
  fJavaScriptEngine->FunctionDescription("debugBreak", "function debugBreak(): void");
  for (const TScriptMemberDeclaration& declaration : ScriptPreludeDeclarations()) {
    // A declaration whose class the engine does not know is passed over without an error.
    if (TClassTemplate* preludeClass = fJavaScriptEngine->GetClass(declaration.className))
      preludeClass->FunctionDescription(declaration.member, declaration.declaration);
  }
  EvalBootstrap(apps + "__classesBase2.js", ScriptAliases());
  if (fDeveloperMode) AppendScriptDeclarations(ScriptAliasDeclarations());

  // Has to come before the declarations below: passing true asks GetDataClasses for the list,
  // whereas ScriptDataClasses(false) takes just what exists. The same names then feed both the
  // imports and the post-init.
  const std::vector<std::string> systemClasses = ScriptSystemClassNames(true);
  if (fDeveloperMode)
    AppendScriptDeclarations(DataClassDeclarations(*this, ScriptDataClasses(false)));
  EvalBootstrap(cache + "Classes/$classesInit.js",
                ScriptClassImports(systemClasses, fDeveloperMode));
  EvalBootstrap(apps + "__classesBase3.js", ScriptConverterSigner());
  EvalBootstrap(apps + "classesBase4.js", ScriptContainer());
  EvalBootstrap(cache + "__classesPostInit.js",
                ScriptClassPostInit(systemClasses, fDeveloperMode));
  // The generators are an extra: a failure leaves the context usable.
  JSEvaluateGenerators();
}

// The cached templates belong to the engine's classes, which are about to be removed. With null
// here, ResolveObjectsJsClassTemplate looks them up by name again.
void TSession::ReleaseClassTemplates(TDataClass* ADataClass) noexcept {
  if (!ADataClass) return;
  ADataClass->_js_record_class_template = nullptr;
  ADataClass->_js_records_class_template = nullptr;
}

// Takes the context down in the reverse spirit of the bootstrap: scripts clean up while the
// context still works, then native references are dropped, then the context, and its classes last.
// Failures of the debugger, the clean-up script or a data class are logged and the teardown goes
// on.
void TSession::JSContextDestroy() noexcept {
  try {
    JSDebuggerStop();
  } catch (const std::exception& e) {
    LogFailure("The debugger could not stop", &e);
  }
  // A clone holds its origin's context without owning it.
  if (!fJavaScriptContext_) return;
  Tv8Context& context = *fJavaScriptContext_;
  // Declared outside the try and filled first, so that the native clean-up below still has the
  // classes when the script clean-up fails.
  std::vector<TDataClass*> classes;
  try {
    classes = ScriptDataClasses(false);
    std::vector<std::string> lastFirst = ScriptSystemClassNames(false);
    // Clean-up runs against the bootstrap order: classes set up as A, B, C are handed over as C,
    // B, A.
    std::reverse(lastFirst.begin(), lastFirst.end());
    EvalBootstrap(Environment().CacheRootDir() + "__classesBase.cleanup.js",
                  ScriptCleanup(lastFirst));
  } catch (const std::exception& e) {
    LogFailure("The script clean-up failed", &e);
  }
  if (fApplicationCache) fApplicationCache->Clear();

  TTimerJS::ShowPendingTimersWarning();
  TTimerJS::DisableAll();
  fClassTemplatesCache.clear();
  TTemporaryDataClass::RemoveAllFromContext(context);
  std::vector<std::string> classNames;
  for (TDataClass* dataClass : classes) {
    // Caught per class, so that one failure does not keep the remaining classes from being
    // released.
    try {
      dataClass->UninitClass();
    } catch (const std::exception& e) {
      LogFailure("A data class could not let go of its script object", &e);
    }
    ReleaseClassTemplates(dataClass);
    // The names are gathered now and removed once the context is gone. A class named "Invoice"
    // gives "Invoice" for its records and "Invoices" for its lists, the two names the template
    // lookup uses.
    if (std::string jsName = dataClass->GetJSName(); !jsName.empty()) {
      classNames.push_back(jsName);
      classNames.push_back(jsName + "s");
    }
  }
  // The class of the class list and the class of the logged-in user are cleared explicitly,
  // whether or not the loop above met them.
  if (fDataClasses) ReleaseClassTemplates(fDataClasses->DataClass());
  if (TUser* user = LoggedUserRecord()) ReleaseClassTemplates(user->DataClass());
  fApplicationArguments = nullptr;
  // Cleared before the context is destroyed, so that calls made during its last collection, such
  // as JSGetStackFrames, find no context and return an empty result.
  _js_context = nullptr;
  // The context's last collection releases the objects it still wraps
  // through their class templates: the classes go only after it.
  fJavaScriptContext_.reset();
  // After the context's last collection: what scripts made through the
  // sessions they logged in has gone with it.
  TSessionJS::ReleaseClones(&context);
  fScopes_->EndOfContext();
  if (fJavaScriptEngine)
    for (const std::string& name : classNames) fJavaScriptEngine->RemoveClass(name);
  // Comes after the context has gone, so that none of its scripts can still call into a library.
  TLibraryJS::UnloadAll();
}

// Tests the owning pointer, not _js_context: a clone does not pump the context it shares with its
// origin.
void TSession::JSContextProcessMessages(bool AHighPriority) {
  if (fJavaScriptContext_) fJavaScriptContext_->ProcessMessages(AHighPriority);
}

// Goes through _js_context, so a clone can make objects in its origin's context.
RefPtr<Tv8JsObject> TSession::NewV8jsObject() {
  if (!_js_context) RaiseAssertionFailed("Cannot create V8jsObject without JSContext!");
  return _js_context->NewObject();
}

RefPtr<Tv8PromiseResolver> TSession::NewV8PromiseResolver() {
  if (!_js_context) RaiseAssertionFailed("Cannot create V8PromiseResolver without JSContext!");
  return _js_context->NewPromiseResolver();
}

// ---- Debugger and stack -------------------------------------------------------------------

void TSession::JSDebuggerStart(std::int32_t AWaitTimeout) {
  // Without an owned context this returns quietly and leaves no debugger set.
  if (!fJavaScriptContext_) return;
  fJavaScriptDebugger = fJavaScriptContext_->DebuggerStart(AWaitTimeout);
}

// A clone just forgets its pointer; the debugger of the origin's context keeps running.
void TSession::JSDebuggerStop() {
  if (fJavaScriptContext_ && !fIsClone_) fJavaScriptContext_->DebuggerStop();
  fJavaScriptDebugger = nullptr;
}

bool TSession::JSDebuggerWaitForDebuggerClient() {
  return fJavaScriptDebugger && fJavaScriptDebugger->WaitForDebuggerClient();
}

void TSession::JSDebuggerWaitForDebuggerClientStop() {
  if (fJavaScriptDebugger) fJavaScriptDebugger->WaitForDebuggerClientStop();
}

bool TSession::JSDebuggerWaitingForDebuggerClient() {
  return fJavaScriptDebugger && fJavaScriptDebugger->WaitingForDebuggerClient();
}

// Gives no frames when there is no context, which lets Error report before a context exists or
// after it has gone.
Tv8StackFrames TSession::JSGetStackFrames(std::int32_t ACount) const {
  return _js_context ? _js_context->GetStackFrames(ACount) : Tv8StackFrames{};
}

std::int32_t TSession::JSObjectCount() const {
  return _js_context ? _js_context->ObjectCount() : 0;
}

// ---- Errors and stores ------------------------------------------------------------------

void TSession::Error(std::int32_t kind, const std::string& text, const Variant& handler,
                     std::int32_t depth) {
  Tv8StackFrames frames;
  // Kind 0 carries no stack: "Debugging..." is reported without frames, while the missing JSName
  // report, kind 1 with depth 5, asks for five.
  if (kind != 0 && depth > 0) frames = JSGetStackFrames(depth);
  ReportErrorRecord(kind, text, handler, frames, [this](TErrorData* record) { Error(record); });
}

RefPtr<ISettingsStorage> TSession::GetSessionSettings() {
  // Made on first use and then kept, so later calls share the same settings object.
  if (!fSessionSettings_) fSessionSettings_ = ::orv::New<TSessionSettings>();
  return RefPtr<ISettingsStorage>(fSessionSettings_.get());
}


}  // namespace orv
