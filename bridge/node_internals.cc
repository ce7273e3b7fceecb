// The one place that knows node's internals: the start-up step of every
// environment, which installs node's internal `require` as a global and
// captures the evaluator that runs the caller's scripts, and the step that
// lets a debugged context's console reach the inspector.
//
// The evaluator runs each text as a classic script in the context's global
// scope and resolves dynamic imports through node's cascaded module loader,
// relative to the script's own file. How that loader is reached depends on
// node's major version, hence the version check below.
//
// Node's console calls the engine's own console (the one the inspector
// hears) only while node's inspector agent runs, and the bridge makes node's
// environments without one: a debugger of the bridge's own would never see
// console.log. The start-up step therefore also keeps a function that makes
// each console method call the engine's method of the same name first, as
// node's agent would; ForwardConsoleToInspector runs it when a debugger
// attaches.
#include <vector>

#include "bridge.h"

#if NODE_MAJOR_VERSION < 18
#error "the bridge needs node 18 or newer"
#endif

namespace orv::bridge {
namespace {

#define ORV_STRINGIFY2(x) #x
#define ORV_STRINGIFY(x) ORV_STRINGIFY2(x)
#define ORV_NODE_MAJOR ORV_STRINGIFY(NODE_MAJOR_VERSION)

// node 18/19 keep the loader behind internal/process/esm_loader; node 20
// and newer offer getOrInitializeCascadedLoader. Either is taken at start-up,
// while the global `require` is still node's internal one.
#if NODE_MAJOR_VERSION >= 20
#define ORV_CASCADED_LOADER \
  "  const { getOrInitializeCascadedLoader: loader } = require('internal/modules/esm/loader');\n"
#else
#define ORV_CASCADED_LOADER                                             \
  "  const esmLoaderModule = require('internal/process/esm_loader');\n" \
  "  const loader = () => esmLoaderModule.esmLoader;\n"
#endif

// Yields { evaluate(code, filename), forwardConsole(consoleCall) }. Refuses
// to run on a node whose major version differs from the headers the bridge
// was built with.
// clang-format off
constexpr char kStartupScript[] =
    "(() => {\n"
    "  const major = Number(process.versions.node.split('.')[0]);\n"
    "  if (major !== " ORV_NODE_MAJOR ")\n"
    "    throw new Error(`node ${process.versions.node} is not the node " ORV_NODE_MAJOR
                        " the bridge was built for`);\n"
    "  const { runInThisContext } = require('vm');\n"
    "  const { pathToFileURL } = require('url');\n"
    ORV_CASCADED_LOADER
    "  const evaluate = (code, filename) => {\n"
    "    const referrer = pathToFileURL(filename).href;\n"
    "    return runInThisContext(code, {\n"
    "      filename,\n"
    "      displayErrors: true,\n"
    "      importModuleDynamically: async (specifier, _script, importAssertions) =>\n"
    "        loader().import(specifier, referrer, importAssertions),\n"
    "    });\n"
    "  };\n"
    // Scripts may replace the global `require` later; node's own is kept.
    "  const nodeRequire = require;\n"
    // Each method that node's console and the engine's share becomes
    // consoleCall bound to both (the engine's first). Methods that node
    // copied from the engine's console as they are stay as they are.
    "  const forwardConsole = (consoleCall) => {\n"
    "    const engineConsole = nodeRequire('inspector').console;\n"
    "    const nodeConsole = globalThis.console;\n"
    "    for (const key of Object.keys(engineConsole)) {\n"
    "      const engineMethod = engineConsole[key];\n"
    "      const nodeMethod = nodeConsole[key];\n"
    "      if (!Object.prototype.hasOwnProperty.call(nodeConsole, key) ||\n"
    "          typeof nodeMethod !== 'function' || nodeMethod === engineMethod) continue;\n"
    "      const method = consoleCall.bind(nodeConsole, engineMethod, nodeMethod);\n"
    "      Object.defineProperty(method, 'name', { value: key });\n"
    "      nodeConsole[key] = method;\n"
    "    }\n"
    "  };\n"
    "  return { evaluate, forwardConsole };\n"
    "})()";
// clang-format on

v8::MaybeLocal<v8::Value> Require(v8::Local<v8::Context> context, v8::Local<v8::Function> require,
                                  const char* name) {
  v8::Local<v8::Value> argument = NewAsciiString(context->GetIsolate(), name);
  return require->Call(context, v8::Null(context->GetIsolate()), 1, &argument);
}

v8::MaybeLocal<v8::Function> Member(v8::Local<v8::Context> context, v8::Local<v8::Value> object,
                                    const char* name) {
  v8::Local<v8::Value> value;
  if (!object->IsObject() ||
      !object.As<v8::Object>()
           ->Get(context, NewAsciiString(context->GetIsolate(), name))
           .ToLocal(&value) ||
      !value->IsFunction()) {
    return {};
  }
  return value.As<v8::Function>();
}

// consoleCall(engineMethod, nodeMethod, ...arguments): calls both with the
// caller's receiver and arguments, the engine's first, and answers what
// node's answers. Native, so that the stack the inspector records for the
// message begins at the script's own call. A console call that the engine's
// method makes in turn reaches node's method only.
void ConsoleCall(const v8::FunctionCallbackInfo<v8::Value>& info) {
  thread_local bool inEngineCall = false;
  if (info.Length() < 2 || !info[0]->IsFunction() || !info[1]->IsFunction()) return;
  v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  std::vector<v8::Local<v8::Value>> arguments;
  for (int i = 2; i < info.Length(); ++i) arguments.push_back(info[i]);
  const int count = static_cast<int>(arguments.size());
  if (!inEngineCall) {
    inEngineCall = true;
    const v8::MaybeLocal<v8::Value> done =
        info[0].As<v8::Function>()->Call(context, info.This(), count, arguments.data());
    inEngineCall = false;
    if (done.IsEmpty()) return;
  }
  v8::Local<v8::Value> result;
  if (info[1]
          .As<v8::Function>()
          ->Call(context, info.This(), count, arguments.data())
          .ToLocal(&result))
    info.GetReturnValue().Set(result);
}

}  // namespace

v8::MaybeLocal<v8::Value> OnEnvironmentStart(ContextRecord* record,
                                             const node::StartExecutionCallbackInfo& info) {
  v8::Isolate* isolate = record->isolate;
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Function> require = info.native_require;
  // Scripts load node's built-in modules by name through this `require`.
  if (context->Global()->Set(context, NewAsciiString(isolate, "require"), require).IsNothing()) {
    return {};
  }

  v8::Local<v8::Value> vm, url;
  v8::Local<v8::Function> run_in_this_context, file_url_to_path, path_to_file_url;
  if (!Require(context, require, "vm").ToLocal(&vm) ||
      !Member(context, vm, "runInThisContext").ToLocal(&run_in_this_context) ||
      !Require(context, require, "url").ToLocal(&url) ||
      !Member(context, url, "fileURLToPath").ToLocal(&file_url_to_path) ||
      !Member(context, url, "pathToFileURL").ToLocal(&path_to_file_url)) {
    return {};
  }
  record->file_url_to_path.Reset(isolate, file_url_to_path);
  record->path_to_file_url.Reset(isolate, path_to_file_url);

  v8::Local<v8::Value> source = NewAsciiString(isolate, kStartupScript);
  v8::Local<v8::Value> started;
  v8::Local<v8::Function> evaluator, forward_console;
  if (!run_in_this_context->Call(context, v8::Null(isolate), 1, &source).ToLocal(&started) ||
      !Member(context, started, "evaluate").ToLocal(&evaluator) ||
      !Member(context, started, "forwardConsole").ToLocal(&forward_console)) {
    return {};
  }
  record->evaluator.Reset(isolate, evaluator);
  record->module_evaluator.Reset(isolate, evaluator);
  record->console_forwarding.Reset(isolate, forward_console);
  return info.process_object;
}

bool ForwardConsoleToInspector(ContextRecord* record, v8::Local<v8::Context> context) {
  if (record->console_forwarded) return true;
  v8::Isolate* isolate = record->isolate;
  if (record->console_forwarding.IsEmpty()) return false;
  v8::Local<v8::Function> forward = record->console_forwarding.Get(isolate);
  v8::Local<v8::Value> console_call;
  if (!v8::Function::New(context, ConsoleCall).ToLocal(&console_call) ||
      forward->Call(context, v8::Undefined(isolate), 1, &console_call).IsEmpty()) {
    return false;
  }
  record->console_forwarded = true;
  return true;
}

}  // namespace orv::bridge
