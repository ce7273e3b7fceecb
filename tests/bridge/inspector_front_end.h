// A stand-in DevTools front end for the debugger tests: it queues protocol
// texts from any thread and collects what the debugger sends back (on the
// isolate's thread) for any thread to wait on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/bridge_support.h"

namespace orv::bridge_test {

class FrontEnd {
 public:
  struct Received {
    uint32_t session;
    std::string text;
    bool operator==(const Received&) const = default;
  };

  // The output callback to hand to v8_debugger_new with this front end.
  static void Output(uint32_t session, const char16_t* text, int32_t length, void* self);

  // Queues `json` for `session` (any thread).
  static void Send(V8InspectorClient client, int32_t session, std::string_view json);

  // Waits (on any thread) until the debugger has sent `session` a text that
  // contains `needle`, and returns it; fails the test and returns nothing
  // when none arrives within a minute (a hang is a failure, not a timing).
  std::optional<std::string> WaitFor(uint32_t session, std::string_view needle);
  // Whether a wait ended without its text.
  bool Missed() const { return missed_; }

  // Adds the global function "frontEndGaveUp" to the engine's global
  // template (call it from the engine's add_globals; the front end must
  // outlive the engine). A script that spins until the front end acts polls
  // it, so a front end that gives up still ends the loop.
  void AddGaveUpGlobal(Engine& engine);
  // Frees the isolate's thread from whatever it waits for after the front
  // end failed: "frontEndGaveUp" turns true, a wait for the front end is
  // cancelled and `session` is closed, which ends a pause.
  void GiveUp(V8InspectorClient client, int32_t session);

  // What arrived so far, in order.
  std::vector<Received> All();
  std::vector<std::string> Texts(uint32_t session);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Received> received_;
  std::atomic<bool> missed_{false};
  std::atomic<bool> gave_up_{false};
  TFunctionData gave_up_function_{};
};

// An engine's context with a debugger whose output goes to `front`; frees
// the debugger before the engine frees the context.
class Debugger {
 public:
  Debugger(Engine& engine, FrontEnd& front, V8Context context = nullptr);
  ~Debugger() { Free(); }
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  void Free();
  // Opens `session` and has it enable the protocol domains `domains`
  // ("Runtime", "Debugger"); pumps until the answers arrived.
  void Connect(int32_t session, std::initializer_list<std::string_view> domains = {});

  V8InspectorClient client = nullptr;

 private:
  Engine& engine_;
  FrontEnd& front_;
  V8Context context_;
  int next_id_ = 100000;
};

// Plays the front end on a thread of its own while the isolate's thread runs
// a script: `play` gets the front end's session 1. A play ends with a wait
// for a sign that the isolate's thread needs the front end no more; when one
// of its waits failed, the front end gives up, which frees the isolate's
// thread, so a fault fails the test instead of hanging it.
class FrontEndThread {
 public:
  template <class Play>
  FrontEndThread(V8InspectorClient client, FrontEnd& front, Play play)
      : thread_([client, &front, play] {
          play(client, front);
          if (front.Missed()) front.GiveUp(client, 1);
        }) {}
  ~FrontEndThread() { thread_.join(); }
  FrontEndThread(const FrontEndThread&) = delete;
  FrontEndThread& operator=(const FrontEndThread&) = delete;

 private:
  std::thread thread_;
};

// An engine on this thread with a debugger whose output goes to `front`;
// scripts can poll the front end's "frontEndGaveUp".
struct DebuggedEngine {
  FrontEnd front;  // outlives the engine
  Engine engine{[this](Engine& e) { front.AddGaveUpGlobal(e); }};
  Debugger debugger{engine, front};
};

// The value of `"key":"..."` in a protocol text ("" when missing).
std::string JsonString(std::string_view json, std::string_view key);

}  // namespace orv::bridge_test
