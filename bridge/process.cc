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

// Steps of v8_init after the argument check; false with state.error set on failure.
bool StartNode(ProcessState& state, const NodeArguments& args) {
  if (!state.init) {
    // node's own initialisation may run once only; a later retry keeps it.
    // It sets every signal's handler back to the default (and its own for
    // SIGINT and SIGTERM): a handler the host had set for a signal that
    // ends the process stays, so that a signal during the rest of node's
    // start leaves the host's trace.
    constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction hostHandlers[std::size(kEndingSignals)] {};
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], nullptr, &hostHandlers[i]);
    state.init = node::InitializeOncePerProcess(
        args.argv,
        static_cast<node::ProcessFlags::Flags>(node::ProcessFlags::kNoInitializeV8 |
                                               node::ProcessFlags::kNoInitializeNodeV8Platform));
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      const struct sigaction& host = hostHandlers[i];
      if ((host.sa_flags & SA_SIGINFO) != 0 ||
          (host.sa_handler != SIG_DFL && host.sa_handler != SIG_IGN))
        ::sigaction(kEndingSignals[i], &host, nullptr);
    }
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
