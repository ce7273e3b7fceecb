// The one place that knows node's internals: the start-up step of every
// environment, which installs node's internal `require` as a global and
// captures the evaluator that runs the caller's scripts.
//
// The evaluator runs each text as a classic script in the context's global
// scope and resolves dynamic imports through node's cascaded module loader,
// relative to the script's own file. How that loader is reached depends on
// node's major version, hence the version check below.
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

// Yields evaluator(code, filename). Refuses to run on a node whose major
// version differs from the headers the bridge was built with.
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
    "  return (code, filename) => {\n"
    "    const referrer = pathToFileURL(filename).href;\n"
    "    return runInThisContext(code, {\n"
    "      filename,\n"
    "      displayErrors: true,\n"
    "      importModuleDynamically: async (specifier, _script, importAssertions) =>\n"
    "        loader().import(specifier, referrer, importAssertions),\n"
    "    });\n"
    "  };\n"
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
  v8::Local<v8::Value> evaluator;
  if (!run_in_this_context->Call(context, v8::Null(isolate), 1, &source).ToLocal(&evaluator) ||
      !evaluator->IsFunction()) {
    return {};
  }
  record->evaluator.Reset(isolate, evaluator.As<v8::Function>());
  record->module_evaluator.Reset(isolate, evaluator.As<v8::Function>());
  return info.process_object;
}

}  // namespace orv::bridge
