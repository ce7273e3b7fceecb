// A native class whose members scripts call, synchronously and as promises,
// for the method and function callback tests:
//
//   Calc   joinN / joinNAsync (N = 0..5 arguments of the types string,
//          number, number, Boolean, any, any), the same as static members
//          sjoinN / sjoinNAsync; open arrays (concat, count, frame,
//          Calc.list, Calc.prefix); failures (fail, failAsync, oddAsync,
//          orphanAsync); a gate that holds a worker (gateAsync, Calc.open);
//          objects made by a worker (spawnAsync); texts kept for a worker
//          (echoAsync); a hidden and an undeclared method.
//   global twice, greet, format2 (open array), sum4
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "client/v8/v8_engine.h"

namespace orv::engine_test {

class TCalc : public Tv8Object {
 public:
  TCalc() { ++alive; }
  ~TCalc() override { --alive; }

  std::string tag = "calc";

  static inline std::atomic<int> alive{0};
};

// Holds the works of gateAsync until opened; every wait gives up after a
// while, so a failing test cannot hang.
class TGate {
 public:
  static void Reset();
  static void Open();
  // Waits until opened; false when the wait gave up.
  static bool Wait();
  // Works waiting now, and works that passed the gate.
  static int Waiting();
  static int Passed();
  // Waits until `count` works wait at the gate.
  static bool AwaitWaiting(int count);

 private:
  static inline std::mutex lock_;
  static inline std::condition_variable changed_;
  static inline bool open_ = false;
  static inline int waiting_ = 0;
  static inline int passed_ = 0;
};

// Registers Calc and the global functions on the engine.
void RegisterCallClasses(Tv8Engine& engine);

}  // namespace orv::engine_test
