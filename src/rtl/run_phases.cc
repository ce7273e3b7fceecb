/*
 * Splits the wall time and CPU time of a run among its phases, in one process-wide clock built on
 * the first call of a function here. That first call reads the environment variable and settles
 * whether anything is measured. A switch charges the span since the last one to the phase being
 * left, and the report charges the running phase before it prints, so the totals cover the time up
 * to the report. Nothing is locked.
 */
#include "rtl/run_phases.h"

#include <time.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

// Holds as long as Teardown is the last enumerator.
constexpr std::size_t kPhaseCount = static_cast<std::size_t>(TRunPhase::Teardown) + 1;

// Indexed by the enumerator's value, so the order must match TRunPhase; a missing name would be a
// null pointer handed to %s.
constexpr std::array<const char*, kPhaseCount> kPhaseNames = {
    "process-start", "node-bootstrap", "login",    "provisioning",
    "module-compile", "application",   "teardown",
};

std::int64_t Nanoseconds(clockid_t clock) noexcept {
  timespec now{};
  clock_gettime(clock, &now);
  return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct TPhaseClock {
  bool on = false;
  TRunPhase current = TRunPhase::ProcessStart;
  std::int64_t last_wall = 0;  // CLOCK_MONOTONIC at the last switch
  std::int64_t last_cpu = 0;   // the process's CPU time then
  std::array<std::int64_t, kPhaseCount> wall{};
  std::array<std::int64_t, kPhaseCount> cpu{};

  TPhaseClock() noexcept {
    const char* started = std::getenv("ORVANDEL_RUN_PHASES");
    if (started == nullptr) return;
    std::int64_t start = 0;
    const char* end = started + std::strlen(started);
    // The whole text must be a positive number: "12x" stops before the end, and an overflowing
    // value leaves start at 0.
    if (std::from_chars(started, end, start).ptr != end || start <= 0) return;
    on = true;
    last_wall = start;
    last_cpu = 0;  // the process began with none
  }

  void Charge() noexcept {
    const std::int64_t now_wall = Nanoseconds(CLOCK_MONOTONIC);
    const std::int64_t now_cpu = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto index = static_cast<std::size_t>(current);
    wall[index] += now_wall - last_wall;
    cpu[index] += now_cpu - last_cpu;
    last_wall = now_wall;
    last_cpu = now_cpu;
  }
};

TPhaseClock& Clock() noexcept {
  static TPhaseClock clock;
  return clock;
}

}  // namespace

void EnterRunPhase(TRunPhase phase) noexcept {
  TPhaseClock& clock = Clock();
  if (!clock.on || phase == clock.current) return;
  clock.Charge();
  clock.current = phase;
}

TRunPhase CurrentRunPhase() noexcept { return Clock().current; }

void ReportRunPhases(std::ostream& out) {
  TPhaseClock& clock = Clock();
  if (!clock.on) return;
  clock.Charge();
  for (std::size_t i = 0; i < kPhaseCount; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "run phase %s cpu %.3f wall %.3f\n", kPhaseNames[i],
                  double(clock.cpu[i]) / 1e6, double(clock.wall[i]) / 1e6);
    out << line;
  }
  out.flush();
}

}  // namespace orv
