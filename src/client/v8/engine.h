#pragma once
// Tv8Engine: the native owner of one script engine instance (an isolate of
// the bridge), of the global object template its contexts are made from, of
// the registry of class and global function templates that native code
// publishes to scripts, and of the stack of sessions on whose behalf scripts
// run.
//
// Lifetime rules:
// - One engine per thread; the thread that creates it must destroy it, after
//   every context of the engine (Tv8Context, made by NewContext) is gone.
// - V8 starts once per process, with the first engine (or InitializeBridge);
//   Cleanup at the end of the program shuts it down for good.
// - Register every class and function, call ExportClasses once, then make
//   contexts: a context takes its globals from the template when it is made.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "client/v8/call_context.h"
#include "client/v8/class_template.h"
#include "client/v8/function_template.h"
#include "common/object_lists.h"
#include "common/v8_object.h"
#include "orvandel_v8.h"
#include "rtl/threading.h"

namespace orv {

class TFunctionTemplate;
class Tv8Context;
template <class T>
class TClassTemplateOf;

// The isolate that one thread owns.
class Tv8IsolateInfo : public TInterfacedObject {
 public:
  Tv8IsolateInfo(V8Isolate isolate_, TThreadID thread_id)
      : isolate(isolate_), threadId(thread_id) {}

  V8Isolate isolate;
  std::int32_t refCount = 1;  // engines using the isolate
  TThreadID threadId;
};

class Tv8Engine : public TObject {
 public:
  // Asked first for the class template of a native object handed to scripts;
  // null lets the object's class chain decide.
  using TResolveJavaClassCallback =
      std::function<TClassTemplate*(Tv8Context& context, Tv8Object& object)>;
  // Told of every class template that a script subclass registers.
  using TRegisterJavaClassCallback = std::function<void(
      Tv8Context& context, const std::string& class_name, TClassTemplate* class_template)>;

  // Makes the engine on the calling thread with `session` as the initial
  // session. Raises EAssertionFailed when the thread already has an engine,
  // EClientError when the engine cannot start.
  Tv8Engine(TResolveJavaClassCallback resolve_java_class_template_callback,
            TRegisterJavaClassCallback register_java_class_callback, TSessionBase* session);
  // Destroys the engine unless Destroy did; a failure there is logged.
  ~Tv8Engine() override;
  Tv8Engine(const Tv8Engine&) = delete;
  Tv8Engine& operator=(const Tv8Engine&) = delete;

  // Frees the templates and the isolate. Raises EAssertionFailed (and changes
  // nothing) off the engine's thread or while contexts of the engine live.
  void Destroy();

  // ---- Process ----------------------------------------------------------------
  // Starts V8 once per process with the program's arguments (without the
  // program path); later calls only repeat the outcome. Raises EClientError
  // with the bridge's reason when V8 could not start.
  static void InitializeBridge();
  // Shuts V8 down at the end of the program, when it was started.
  static void Cleanup();
  // The engine version (at most 50 characters; empty before V8 started).
  static std::string Version();
  // The id the next context of the process gets (the first is 1).
  static std::int32_t NextContextId();
  // Hands out the next class id (the first handed out is 2).
  static std::int32_t NewClassId();

  void Enter();
  void Leave();

  // ---- Registry -----------------------------------------------------------------
  // Adds every registered class to the global template, once.
  void ExportClasses();
  bool ClassesExported() const { return _templates_added_to_globals; }
  // How many contexts of the engine live: classes must be registered
  // before the first one.
  std::int32_t LiveContexts() const { return _live_contexts; }
  TClassTemplate* GetClass(std::string_view name) const;
  // The first registered template made for exactly this native class.
  TClassTemplate* GetClass(const std::type_info& type) const;
  void RemoveClass(std::string_view name);
  // The template registered under the name can no longer be found by name
  // or class and lets its script class go; the template itself stays with
  // the engine, because script objects made from it may still live and the
  // bridge keeps the addresses of its descriptor. A later registration
  // under the same name is then the one found.
  void RetireClass(std::string_view name) noexcept;
  TFunctionTemplate* GetFunction(std::string_view name) const;
  // Sets the declaration text of a global function, or adds a description-
  // only entry for it.
  Tv8Engine& FunctionDescription(std::string_view name, std::string_view desc);

  // A new class template for the native class T under the script name
  // (T's class name when empty); the class list's order is the export
  // order. Defined with the typed template (client/v8/class_template_of.h).
  template <class T>
  TClassTemplateOf<T>& AddClass(std::string_view name = {});
  // The template registered under the name when it is one of class T; null
  // otherwise.
  template <class T>
  TClassTemplateOf<T>* GetClass(std::string_view name) const;

  // A global function of every context made afterwards: its native
  // callback takes the declared arguments A..., or the fixed arguments A...
  // followed by the rest as an array of E; the declaration text goes to the
  // declaration file. Global functions run synchronously. Defined with the
  // callback templates (client/v8/function_template_of.h).
  template <class R, class... A>
  Tv8Engine& Function(std::string_view name,
                      std::type_identity_t<TStaticFunctionCallback<R, A...>> callback,
                      std::string_view desc);
  template <class R, class E, class... A>
  Tv8Engine& FunctionOpenArray(
      std::string_view name,
      std::type_identity_t<TStaticFunctionOpenArrayCallback<R, E, A...>> callback,
      std::string_view desc);

  // A context goes: the templates its scripts registered for their
  // subclasses can no longer be found and let their script classes go.
  void ForgetScriptClasses(Tv8Context& context) noexcept;

  // Registration primitives of the class and function templates: the engine
  // takes a reference on (owns) each. AddClassTemplate sets the template's
  // index and enters it in the name and class tables unless they already
  // have an entry (the first wins).
  TClassTemplate* AddClassTemplate(TClassTemplate* class_template);
  TFunctionTemplate* AddFunctionTemplate(std::unique_ptr<TFunctionTemplate> function_template);
  const TInterfacedObjectList<TClassTemplate>& class_templates() const { return _classes; }
  const std::vector<std::unique_ptr<TFunctionTemplate>>& function_templates() const {
    return _functions;
  }
  // The template registered for the object's class or its nearest ancestor.
  TClassTemplate* FindClassTemplate(const TObject& object) const;

  const TResolveJavaClassCallback& resolve_java_class_template_callback() const {
    return _resolve_java_class_template_callback;
  }
  const TRegisterJavaClassCallback& register_java_class_callback() const {
    return _register_java_class_callback;
  }

  // ---- Contexts and sessions -------------------------------------------------------
  // A new context of this engine; the bootstrap script runs inside.
  std::unique_ptr<Tv8Context> NewContext(bool developer_mode, TErrorCallback error_callback);

  // The current session: the front of the stack. EListError when empty.
  TSessionBase* Session() const;
  void SessionStackPush(TSessionBase* session);
  // Removes the most recently pushed occurrence of the session.
  void SessionStackPop(TSessionBase* session);

  // The script every new context runs first (its name is AppsRootDir +
  // "orvandel.js").
  const std::string& bootstrap_script() const { return _bootstrap_script; }
  void bootstrap_script(std::string script) { _bootstrap_script = std::move(script); }

  // Tells a synchronous wait for a promise on the calling thread's isolate
  // whether the host's own work (not the event loop's) may still settle it;
  // true answers "it may". Without a check (an empty one removes it) the
  // host always may, and such a wait lasts while the promise is pending.
  // Engines of one thread share its isolate, so the check is the thread's.
  static void SetHostBusyCheck(std::function<bool()> check);

  V8Isolate isolate() const { return _isolate; }
  V8ObjectTemplate global_template() const { return _global_template; }
  TThreadID thread() const { return _thread; }

 private:
  friend class Tv8Context;

  // Runs on every round of a synchronous promise wait: work that other
  // threads handed to the main thread (settling asynchronous native calls)
  // must be able to run meanwhile.
  static void WaitCallback(V8Isolate isolate, void* data) noexcept;
  // Asked by such a wait once the event loop holds nothing that could
  // settle its promise: the host's busy check, or 1 when there is none.
  static std::int32_t BusyCallback(V8Isolate isolate, void* data) noexcept;
  // The id of a new context; the counter moves on.
  static std::int32_t TakeContextId();
  void ReleaseIsolate() noexcept;

  V8Isolate _isolate = nullptr;
  V8ObjectTemplate _global_template = nullptr;
  TThreadID _thread;
  bool _templates_added_to_globals = false;
  bool _destroyed = false;
  TInterfacedObjectList<TClassTemplate> _classes;
  std::unordered_map<std::string, TClassTemplate*> _classes_cache_n;      // not owned
  std::unordered_map<std::type_index, TClassTemplate*> _classes_cache_c;  // not owned
  std::vector<std::unique_ptr<TFunctionTemplate>> _functions;
  TResolveJavaClassCallback _resolve_java_class_template_callback;
  TRegisterJavaClassCallback _register_java_class_callback;
  std::deque<TSessionBase*> _session_stack;  // not owned; current first
  std::string _bootstrap_script;
  std::int32_t _live_contexts = 0;
};

}  // namespace orv
