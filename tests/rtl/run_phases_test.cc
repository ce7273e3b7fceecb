#include "rtl/run_phases.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {

std::int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Keeps the thread busy until `milliseconds` of wall time went by.
void Spin(int milliseconds) {
  const std::int64_t until = MonotonicNanoseconds() + std::int64_t(milliseconds) * 1'000'000;
  while (MonotonicNanoseconds() < until) {
  }
}

struct Figures {
  double cpu = -1;
  double wall = -1;
};

// The only test of the program that switches the phases on: the clock reads
// the variable once, at its first use.
TEST(RunPhases, ChargesEachStretchToThePhaseThenCurrentAndReportsThemAll) {
  const std::int64_t started = MonotonicNanoseconds();
  ASSERT_EQ(setenv("ORVANDEL_RUN_PHASES", std::to_string(started).c_str(), 1), 0);

  EnterRunPhase(TRunPhase::Login);
  EXPECT_EQ(CurrentRunPhase(), TRunPhase::Login);
  Spin(5);
  {
    const TRunPhaseScope scope(TRunPhase::Provisioning);
    EXPECT_EQ(CurrentRunPhase(), TRunPhase::Provisioning);
    Spin(40);
  }
  EXPECT_EQ(CurrentRunPhase(), TRunPhase::Login);
  EnterRunPhase(TRunPhase::Teardown);

  std::ostringstream out;
  const double elapsed_before_ms = double(MonotonicNanoseconds() - started) / 1e6;
  ReportRunPhases(out);
  const double elapsed_after_ms = double(MonotonicNanoseconds() - started) / 1e6;

  std::vector<std::string> names;
  std::map<std::string, Figures> phases;
  std::istringstream lines(out.str());
  std::string run, phase, name, cpu_word, wall_word;
  Figures figures;
  while (lines >> run >> phase >> name >> cpu_word >> figures.cpu >> wall_word >> figures.wall) {
    EXPECT_EQ(run + phase + cpu_word + wall_word, "runphasecpuwall");
    names.push_back(name);
    phases[name] = figures;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"process-start", "node-bootstrap", "login",
                                             "provisioning", "module-compile", "application",
                                             "teardown"}));
  double wall_sum = 0;
  for (const auto& [phase_name, phase_figures] : phases) {
    EXPECT_GE(phase_figures.cpu, 0) << phase_name;
    EXPECT_GE(phase_figures.wall, 0) << phase_name;
    wall_sum += phase_figures.wall;
  }
  // The scope's spin went to provisioning, not to the login around it.
  EXPECT_GE(phases["provisioning"].wall, 40);
  EXPECT_GE(phases["login"].wall, 5);
  EXPECT_EQ(phases["node-bootstrap"].wall, 0);
  // Every stretch went to exactly one phase: up to the report's own reading.
  EXPECT_GE(wall_sum, elapsed_before_ms - 0.01);  // the report rounds to microseconds
  EXPECT_LE(wall_sum, elapsed_after_ms + 0.01);
}

}  // namespace
}  // namespace orv
