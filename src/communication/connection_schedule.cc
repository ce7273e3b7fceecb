/*
 * Keeps two timers in slots that are empty while their timer is stopped. Apply brings both slots
 * in line with the atomic switches, and timerSync_ guards the slots themselves. Ticks run the
 * actions given at construction and log a std::exception instead of letting it out.
 */
#include "communication/connection_schedule.h"

#include <exception>
#include <string>
#include <utility>

#include "common/log.h"

namespace orv {

TConnectionSchedule::TConnectionSchedule(TAction keepAlive, TAction poll)
    : keepAlive_(std::move(keepAlive)), poll_(std::move(poll)) {}

// The timer callbacks capture this, so both timers go while every member still exists.
TConnectionSchedule::~TConnectionSchedule() { StopAll(); }

bool TConnectionSchedule::SetKeepAlive(bool value) {
  // An unchanged value returns before the pending mark is touched: after DeferKeepAliveStop,
  // setting false leaves the deferred stop due, while setting true cancels it.
  if (fKeepAlive.exchange(value) == value) return false;
  keepAliveStopPending_ = false;
  return true;
}

void TConnectionSchedule::Apply() {
  if (fKeepAlive)
    StartKeepAlive();
  else
    StopTimer(fKeepAliveTimer);
  if (fEnableServerMessages)
    StartTimer(fServerMessagesTimer, kServerMessagesIntervalMs,
               [this](TThreadTimer&) { OnServerMessagesTimer(); });
  else
    StopTimer(fServerMessagesTimer);
}

void TConnectionSchedule::StartKeepAlive() {
  StartTimer(fKeepAliveTimer, keepAliveInterval_.load(),
             [this](TThreadTimer&) { OnKeepAliveTimer(); });
}

void TConnectionSchedule::StopAll() {
  StopTimer(fKeepAliveTimer);
  StopTimer(fServerMessagesTimer);
}

void TConnectionSchedule::DeferKeepAliveStop() {
  if (fKeepAlive.exchange(false)) keepAliveStopPending_ = true;
}

void TConnectionSchedule::ApplyDeferredStop() {
  // The exchange uses the mark up, so one deferral stops the timer at most once; the second test
  // spares a keep-alive switched on again meanwhile.
  if (keepAliveStopPending_.exchange(false) && !fKeepAlive) StopTimer(fKeepAliveTimer);
}

void TConnectionSchedule::SetKeepAliveInterval(std::uint32_t ms) {
  keepAliveInterval_.store(ms);
  std::lock_guard<std::mutex> guard(timerSync_);
  if (fKeepAliveTimer) fKeepAliveTimer->SetInterval(ms);
}

std::optional<TThreadTimerState> TConnectionSchedule::KeepAliveTimer() {
  return StateOf(fKeepAliveTimer);
}

std::optional<TThreadTimerState> TConnectionSchedule::ServerMessagesTimer() {
  return StateOf(fServerMessagesTimer);
}

std::optional<TThreadTimerState> TConnectionSchedule::StateOf(
    const std::unique_ptr<TThreadTimer>& slot) {
  std::lock_guard<std::mutex> guard(timerSync_);
  if (!slot) return std::nullopt;
  return slot->State();
}

void TConnectionSchedule::StartTimer(std::unique_ptr<TThreadTimer>& slot, std::uint32_t intervalMs,
                                     TThreadTimerCallback onTimer) {
  std::lock_guard<std::mutex> guard(timerSync_);
  // A timer already in the slot keeps its interval and callback; the arguments count only when one
  // is made.
  if (!slot) {
    slot = std::make_unique<TThreadTimer>();
    slot->SetInterval(intervalMs);
    slot->SetOnTimer(std::move(onTimer));
  }
  slot->SetEnabled(true);
}

void TConnectionSchedule::StopTimer(std::unique_ptr<TThreadTimer>& slot) {
  // Declared outside the block so that the timer outlives the guard; the move empties the slot,
  // which makes a repeated stop harmless.
  std::unique_ptr<TThreadTimer> timer;
  {
    std::lock_guard<std::mutex> guard(timerSync_);
    timer = std::move(slot);
  }
  // Freed outside the guard: it waits for a tick that runs right now.
  timer.reset();
}

void TConnectionSchedule::OnKeepAliveTimer() {
  // After DeferKeepAliveStop the timer still ticks until it is stopped, and this test keeps those
  // ticks from posting.
  if (!fKeepAlive) return;
  try {
    keepAlive_();
  } catch (const std::exception& error) {
    // The next tick tries again; the requests of the session report failures.
    Log().LogInfo(std::string("Keep-alive request failed: ") + error.what());
  }
}

void TConnectionSchedule::OnServerMessagesTimer() {
  try {
    poll_();
  } catch (const std::exception& error) {
    Log().LogInfo(std::string("Polling for server messages failed: ") + error.what());
  }
}

}  // namespace orv
