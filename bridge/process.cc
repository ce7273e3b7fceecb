// Once-per-process start and end of node and V8.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "bridge.h"
#include "node_arguments.h"
#include "orvandel_v8_process_end.h"

namespace orv::bridge {
namespace {

struct ProcessState {
  std::mutex mutex;
  // Owned; deleted by v8_cleanup only. A process that ends without cleanup
  // leaves the platform to the operating system rather than tearing its
  // worker threads down from a static destructor.
  node::MultiIsolatePlatform* platform = nullptr;
  std::unique_ptr<node::InitializationResult> init;
  std::unique_ptr<node::ArrayBufferAllocator> allocator;
  bool disposed = false;  // V8 cannot start again after v8_cleanup
  std::u16string error;   // why the last v8_init failed
  std::atomic<bool> ending{false};
  std::atomic<V8ProcessExitCallback> exit_callback{nullptr};
};

ProcessState& State() {
  static ProcessState state;
  return state;
}

// Node's exit handler of every environment: the host hears of the end first,
// then node ends the process as it would have.
void EndProcessForScript(node::Environment* environment, int exit_code) {
  int code = exit_code;
  if (V8ProcessExitCallback callback = State().exit_callback.load()) {
    try {
      code = callback(exit_code);
    } catch (...) {
      ReportInternalError("process exit", "the host's exit callback raised");
    }
  }
  node::DefaultProcessExitHandler(environment, code);
}

void* HeapAlloc(int32_t length) {
  return length < 0 ? nullptr : std::malloc(size_t(length ? length : 1));
}
void HeapFree(void* block) { std::free(block); }

std::u16string JoinErrors(const std::vector<std::string>& errors) {
  std::string text;
  for (const auto& e : errors) text += (text.empty() ? "" : "; ") + e;
  return AsciiToU16(text);
}

// What node's start does to the signals' dispositions, but for SIGTERM,
// SIGINT and SIGHUP, whose handler (or a hang-up ignored under nohup) the
// host keeps: a handler the starting process left behind, or a signal it
// ignored, is set back to the default; a write to a closed pipe or beyond
// the file size limit fails with an error instead of ending the process.
void ResetSignalDispositions() {
  // The classic signals; the real-time ones are left as they are.
  constexpr int kClassicSignals = 32;
  for (int signal = 1; signal < kClassicSignals; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP || signal == SIGTERM || signal == SIGINT ||
        signal == SIGHUP)
      continue;
    struct sigaction action {};
    action.sa_handler = signal == SIGPIPE || signal == SIGXFSZ ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

// Steps of v8_init after the argument check; false with state.error set on failure.
bool StartNode(ProcessState& state, const NodeArguments& args) {
  if (!state.init) {
    // node's own initialisation may run once only; a later retry keeps it.
    // Its default signal handling is left out: it would set every signal's
    // disposition back to the default, unblock every signal and hand SIGINT
    // and SIGTERM to a handler of its own for the whole of its start, so a
    // signal then would end the process without the host's trace. The
    // bridge resets the dispositions itself instead, but the host's for the
    // signals that end a process.
    ResetSignalDispositions();
    state.init = node::InitializeOncePerProcess(
        args.argv,
        static_cast<node::ProcessFlags::Flags>(node::ProcessFlags::kNoInitializeV8 |
                                               node::ProcessFlags::kNoInitializeNodeV8Platform |
                                               node::ProcessFlags::kNoDefaultSignalHandling));
    state.allocator = node::ArrayBufferAllocator::Create(false);
  }
  if (state.init->early_return() || state.init->exit_code() != 0) {
    state.error = u"Node.js failed to initialise: " + JoinErrors(state.init->errors());
    return false;
  }
  state.platform = node::MultiIsolatePlatform::Create(4).release();
  if (state.platform == nullptr) {
    state.error = u"Node.js failed to create its platform";
    return false;
  }
  // A young generation that holds what a context's start allocates (node's
  // bootstrap, the loader, the start-up scripts): a short run then needs no
  // scavenge at all. Only the first size of the semi-spaces is larger (8 MB
  // instead of 1 MB); they still grow up to V8's maximum as before.
  static constexpr char kYoungGeneration[] = "--min-semi-space-size=8";
  v8::V8::SetFlagsFromString(kYoungGeneration, sizeof kYoungGeneration - 1);
  v8::V8::InitializePlatform(state.platform);
  if (!v8::V8::Initialize()) {
    v8::V8::DisposePlatform();
    delete state.platform;
    state.platform = nullptr;
    state.error = u"V8 failed to initialise";
    return false;
  }
  return true;
}

}  // namespace

node::MultiIsolatePlatform* Platform() { return State().platform; }
node::ArrayBufferAllocator* Allocator() { return State().allocator.get(); }
const std::vector<std::string>& NodeArgs() { return State().init->args(); }
const std::vector<std::string>& NodeExecArgs() { return State().init->exec_args(); }
bool ProcessEnding() { return State().ending.load(); }

void HandProcessExitToHost(node::Environment* environment) {
  node::SetProcessExitHandler(environment, EndProcessForScript);
}

}  // namespace orv::bridge

using namespace orv::bridge;

extern "C" {

int32_t v8_init(Tv8Platform* record) {
  return Guarded("v8_init", int32_t(0), [&]() -> int32_t {
    ProcessState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.platform != nullptr) return 1;
    state.error.clear();
    if (state.disposed) {
      state.error = u"V8 cannot be initialised again after v8_cleanup in the same process";
      return 0;
    }
    const NodeArguments args =
        BuildNodeArguments(record ? record->_argc : 0, record ? record->_argv : nullptr);
    if (args.restricted()) {
      // node 18 has no permission model: running without the requested
      // restriction would silently grant what the user meant to deny.
      state.error =
          u"The file-access restriction (-allow-fs-read / -allow-fs-write) cannot be honoured: "
          u"this script engine (Node.js 18) has no permission model";
      return 0;
    }
    if (!StartNode(state, args)) return 0;
    if (record != nullptr) {
      record->_alloc = &HeapAlloc;
      record->_free = &HeapFree;
      std::memset(record->_version, 0, sizeof(record->_version));
      const char* version = v8::V8::GetVersion();
      std::memcpy(record->_version, version,
                  std::min(std::strlen(version), sizeof(record->_version)));
    }
    return 1;
  });
}

char16_t* v8_init_error(void) {
  return Guarded("v8_init_error", static_cast<char16_t*>(nullptr), [] {
    ProcessState& state = State();
    std::lock_guard lock(state.mutex);
    return state.error.empty() ? nullptr : HeapText(state.error);
  });
}

void v8_process_ending(void) { State().ending.store(true); }

void v8_set_process_exit_callback(V8ProcessExitCallback callback) {
  State().exit_callback.store(callback);
}

void v8_cleanup(void) {
  Guarded("v8_cleanup", [] {
    ProcessState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.platform == nullptr) return;
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
    node::TearDownOncePerProcess();
    delete state.platform;
    state.platform = nullptr;
    state.disposed = true;
  });
}

}  // extern "C"
