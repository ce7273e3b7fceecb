#pragma once
// The keep-alive and message-polling schedule of a server connection: two
// thread timers (communication/thread_timer.h, on the process's timer
// service) whose ticks run on the main thread. The keep-alive tick posts a
// keep-alive request every interval while its switch is on; the polling tick
// reads the messages the server pushed, every second, when enabled.
//
// What a tick does is the connection's (the two actions given at
// construction); a tick that fails is logged and the next one tries again.
// A timer is freed outside the schedule's guard: freeing it waits for a
// tick that runs right now, and that tick may be waiting for the guard.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "communication/thread_timer.h"

namespace orv {

class TConnectionSchedule {
 public:
  static constexpr std::uint32_t kKeepAliveIntervalMs = 60000;
  static constexpr std::uint32_t kServerMessagesIntervalMs = 1000;

  using TAction = std::function<void()>;

  // keepAlive runs on a keep-alive tick while the switch is on; poll on a
  // polling tick. Both run on the main thread.
  TConnectionSchedule(TAction keepAlive, TAction poll);
  TConnectionSchedule(const TConnectionSchedule&) = delete;
  TConnectionSchedule& operator=(const TConnectionSchedule&) = delete;
  // Stops both timers.
  ~TConnectionSchedule();

  bool KeepAlive() const { return fKeepAlive.load(); }
  // Stores the switch and forgets a deferred stop; answers whether it
  // changed. Starting or stopping the timer is the caller's (StartKeepAlive,
  // StopKeepAlive), because it depends on the connection being open.
  bool SetKeepAlive(bool value);
  bool EnableServerMessages() const { return fEnableServerMessages.load(); }
  void SetEnableServerMessages(bool value) { fEnableServerMessages.store(value); }

  // Starts or stops each timer to match its switch (after every connect).
  void Apply();
  void StartKeepAlive();
  void StopKeepAlive() { StopTimer(fKeepAliveTimer); }
  void StopAll();

  // The server ended the session: the switch goes off at once, the timer
  // stops once ApplyDeferredStop runs (its tick may be waiting on the main
  // thread for the lock that the caller holds now).
  void DeferKeepAliveStop();
  void ApplyDeferredStop();

  // The period of keep-alive ticks; a running timer takes a new value up at
  // its next period.
  std::uint32_t KeepAliveInterval() const { return keepAliveInterval_.load(); }
  void SetKeepAliveInterval(std::uint32_t ms);

  // What the timers were doing when asked; nothing for a timer that does
  // not exist.
  std::optional<TThreadTimerState> KeepAliveTimer();
  std::optional<TThreadTimerState> ServerMessagesTimer();

 private:
  // Makes the timer of the slot when there is none, then enables it.
  void StartTimer(std::unique_ptr<TThreadTimer>& slot, std::uint32_t intervalMs,
                  TThreadTimerCallback onTimer);
  // Takes the timer out of its slot and frees it (outside timerSync_).
  void StopTimer(std::unique_ptr<TThreadTimer>& slot);
  std::optional<TThreadTimerState> StateOf(const std::unique_ptr<TThreadTimer>& slot);
  void OnKeepAliveTimer();
  void OnServerMessagesTimer();

  TAction keepAlive_;
  TAction poll_;
  std::atomic<bool> fKeepAlive{false};
  std::atomic<bool> keepAliveStopPending_{false};
  std::atomic<bool> fEnableServerMessages{false};
  std::mutex timerSync_;  // guards the two timer slots
  std::unique_ptr<TThreadTimer> fKeepAliveTimer;
  std::atomic<std::uint32_t> keepAliveInterval_{kKeepAliveIntervalMs};
  std::unique_ptr<TThreadTimer> fServerMessagesTimer;
};

}  // namespace orv
