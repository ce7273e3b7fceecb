#pragma once
// Where the time of one run of a program goes, phase by phase: CPU time of
// the whole process (every thread) and wall time. For the start-up
// benchmark, and off unless asked for: the benchmark sets the environment
// variable ORVANDEL_RUN_PHASES to the CLOCK_MONOTONIC time, in nanoseconds,
// at which it started the process. Switched off, each call costs one test.
//
//   EnterRunPhase(TRunPhase::Login);              // from here on: login
//   { TRunPhaseScope scope(TRunPhase::Provisioning); ... }  // then back
//   ReportRunPhases(std::cerr);                   // one line per phase
//
// The time before the first switch is the process start (exec and the
// dynamic linker's work up to main); time goes to one phase at a time, a
// scope's phase taking it from the phase around it. The phases are meant
// for the main thread only.
#include <cstdint>
#include <ostream>

namespace orv {

enum class TRunPhase : std::uint8_t {
  ProcessStart,   // exec, loading and linking the libraries, up to main
  NodeBootstrap,  // the engine, node's environment and its module loader
  Login,
  Provisioning,   // what the modules need: records, generated and cached files
  ModuleCompile,  // evaluating the start-up scripts and the modules they import
  Application,    // the application's run
  Teardown,
};

// Switches to `phase`; the time since the last switch goes to the phase left.
void EnterRunPhase(TRunPhase phase) noexcept;

// The phase at the moment (ProcessStart while switched off).
TRunPhase CurrentRunPhase() noexcept;

class TRunPhaseScope {
 public:
  explicit TRunPhaseScope(TRunPhase phase) noexcept : outer_(CurrentRunPhase()) {
    EnterRunPhase(phase);
  }
  TRunPhaseScope(const TRunPhaseScope&) = delete;
  TRunPhaseScope& operator=(const TRunPhaseScope&) = delete;
  ~TRunPhaseScope() { EnterRunPhase(outer_); }

 private:
  TRunPhase outer_;
};

// Charges the time up to now and writes one line per phase,
// "run phase <name> cpu <ms> wall <ms>"; nothing while switched off.
void ReportRunPhases(std::ostream& out);

}  // namespace orv
