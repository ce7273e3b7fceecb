#include "rtl/main_thread_wake.h"

#include <mutex>

namespace orv {

namespace {

struct TWakeState {
  std::mutex lock;
  TMainThreadWakeHandler handler = nullptr;
  void* data = nullptr;
};

// Kept for the life of the process: late workers may still hand work over.
TWakeState& WakeState() {
  static auto* state = new TWakeState;
  return *state;
}

}  // namespace

void SetMainThreadWakeHandler(TMainThreadWakeHandler handler, void* data) {
  TWakeState& state = WakeState();
  std::lock_guard guard(state.lock);
  state.handler = handler;
  state.data = data;
}

void ClearMainThreadWakeHandler(TMainThreadWakeHandler handler, void* data) {
  TWakeState& state = WakeState();
  std::lock_guard guard(state.lock);
  if (state.handler != handler || state.data != data) return;
  state.handler = nullptr;
  state.data = nullptr;
}

void WakeMainThread() noexcept {
  TWakeState& state = WakeState();
  // The handler runs under the lock, so that clearing it waits for a call
  // under way: its data may go right after.
  std::lock_guard guard(state.lock);
  if (state.handler != nullptr) state.handler(state.data);
}

}  // namespace orv
