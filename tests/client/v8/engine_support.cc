/*
 * Starts V8 once for the whole test process and gives tests engines with a context that live and
 * die on threads of their own. The environment registers itself during static initialization, so
 * the fake system and the bridge are set up before a test body runs. WithContext goes through
 * OnFreshThread to an EngineRun, which creates the engine, lets the caller register classes,
 * exports them and makes the context last. Errors the context reports are copied into the run's
 * log, and teardown lets the context go before the engine.
 */
#include "client/v8/engine_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "client/v8/call_context.h"
#include "rtl/platform.h"
#include "rtl/scratch_dir.h"

namespace orv::engine_test {

namespace {

std::int32_t g_first_context_id = 0;

// The whole process runs against a fake system in a scratch folder, so the
// environment's folders and the log stay there; V8 starts on the main thread.
class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    scratch_ = std::make_unique<test::ScratchDir>();
    std::filesystem::create_directories(*scratch_ / "home");
    std::filesystem::create_directories(*scratch_ / "tmp");
    fake_.Variables["HOME"] = *scratch_ / "home";
    fake_.Variables["TMPDIR"] = *scratch_ / "tmp";
    // The program lies in the build's folder, beside its install data files
    // ("$class.def", ...).
    fake_.ExecutablePathValue = std::string(ORV_BINARY_DIR) + "/bin/orvandel.command";
    // The override goes in before the bridge starts, so that start-up already sees the fake
    // folders and program path.
    override_ = std::make_unique<TPlatformOverride>(fake_);
    g_first_context_id = Tv8Engine::NextContextId();
    ASSERT_NO_THROW(Tv8Engine::InitializeBridge());
  }

  void TearDown() override {
    Tv8Engine::Cleanup();
    override_.reset();
    scratch_.reset();
  }

 private:
  std::unique_ptr<test::ScratchDir> scratch_;
  TFakePlatform fake_;
  std::unique_ptr<TPlatformOverride> override_;
};

// The test framework takes ownership of the environment and deletes it, so nothing here may.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// A global function installed the way the function templates install theirs.
class TestFunction : public TFunctionTemplate {
 public:
  TestFunction(Tv8Engine& engine, std::string_view name, FunctionCallback callback)
      : TFunctionTemplate(engine, name, "") {
    _func_data._func.function = callback;
    _v8_template = v8_function_template_new(engine.isolate(), &_func_data);
    v8_global_add_function(engine.isolate(), engine.global_template(), _name_utf16.c_str(),
                           _v8_template);
  }
};

}  // namespace

std::int32_t FirstContextId() { return g_first_context_id; }

ErrorCopy ErrorCopy::From(const TErrorData* error) {
  ErrorCopy copy;
  copy.kind = error->_kind;
  copy.message = BridgeText(error->_error);
  copy.source_url = BridgeText(error->_source_url);
  copy.source_line = BridgeText(error->_source_line);
  copy.line = error->_line;
  copy.column = error->_column;
  for (int i = 0; i < error->_call_stack_size; ++i) {
    const TStackFrameInfo& frame = error->_call_stack[i];
    copy.frames.push_back({frame._line, frame._column, BridgeText(frame._source_url),
                           BridgeText(frame._source_line)});
  }
  copy.action_type = Tv8ErrorData::ActionHandlerOf(error).VarType();
  return copy;
}

TClassTemplate* AddClass(Tv8Engine& engine, std::string_view name, const std::type_info& type) {
  RefPtr<TClassTemplate> made = New<TClassTemplate>(engine, name, type);
  made->MakeBridgeTemplate();
  return engine.AddClassTemplate(made.get());
}

void AddFunction(Tv8Engine& engine, std::string_view name, FunctionCallback callback) {
  engine.AddFunctionTemplate(std::make_unique<TestFunction>(engine, name, callback));
}

// The context's error callback points into `log`, which is declared before both pointers and so
// outlives them; this is also why a run cannot be copied.
EngineRun::EngineRun(const std::function<void(Tv8Engine&)>& setup, EngineSettings settings) {
  engine_ = std::make_unique<Tv8Engine>(std::move(settings.resolve), std::move(settings.registered),
                                        settings.session);
  // The module loader needs the script API's classes: contexts start bare
  // unless `setup` gives the engine a bootstrap script.
  engine_->bootstrap_script({});
  if (setup) setup(*engine_);
  engine_->ExportClasses();
  context_ = engine_->NewContext(settings.developer_mode, log.Callback());
}

EngineRun::~EngineRun() {
  // An exception leaving a destructor would end the process, so it becomes a test failure instead.
  try {
    Drop();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the engine could not be destroyed: " << e.what();
  }
}

// May run twice, once from a test and again from the destructor: the second call finds both
// pointers null and does nothing.
void EngineRun::Drop() {
  context_.reset();
  if (engine_) engine_->Destroy();
  engine_.reset();
}

std::string EngineRun::Thrown(std::string_view code) {
  // The code runs as statements inside a function, so its declarations stay local, and a `return`
  // in it would supply the result.
  return Eval<std::string>("(() => { try { " + std::string(code) +
                           "; return ''; } catch (e) { return e.constructor.name + ': ' + "
                           "e.message; } })()");
}

std::string EngineRun::ThrownMessage(std::string_view code) {
  return Eval<std::string>("(() => { try { " + std::string(code) +
                           "; return ''; } catch (e) { return e.message; } })()");
}

void EngineRun::Collect() {
  // V8 defines gc() only when it is told to expose it.
  Eval<void>("gc()");
  context_->ProcessMessages(true);
}

bool PumpUntil(Tv8Context& context, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // The condition is tested before the clock, so one that already holds returns true without
  // pumping, even past the deadline.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    context.ProcessMessages(false);
    // A poll: timers of the engine fire in their own time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void OnFreshThread(const std::function<void()>& body) {
  std::thread thread([&] {
    try {
      body();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unexpected exception: " << e.what();
    }
  });
  // Joining before return keeps the references captured by the thread's lambda valid.
  thread.join();
}

void WithContext(const std::function<void(EngineRun&)>& body,
                 const std::function<void(Tv8Engine&)>& setup) {
  OnFreshThread([&] {
    // The run is a local of the thread's function, so the engine is also destroyed on that thread,
    // even when `body` throws.
    EngineRun run(setup);
    body(run);
  });
}

}  // namespace orv::engine_test
