// node's start, in a process of its own: the host's signal handling goes on
// throughout it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <thread>

#include "orvandel_v8.h"

namespace {

std::atomic<int> terminations{0};

void CountTermination(int) { terminations.fetch_add(1); }

struct sigaction Disposition(int signal) {
  struct sigaction action {};
  ::sigaction(signal, nullptr, &action);
  return action;
}

bool Ignored(int signal) {
  const struct sigaction action = Disposition(signal);
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// A SIGTERM at any moment of node's start reaches the host's handler (node
// would otherwise put its own there, or the default, which ends the process
// without the host's trace); a hang-up ignored under nohup stays ignored.
// What node's start does to the other signals stays: a disposition the
// starting process left is set back to the default, and a write to a closed
// pipe fails rather than ending the process.
TEST(BridgeSignals, TheHostsHandlingOfEndingSignalsServesThroughoutTheStart) {
  struct sigaction counting {};
  counting.sa_handler = CountTermination;
  sigemptyset(&counting.sa_mask);
  counting.sa_flags = SA_RESTART;
  ASSERT_EQ(::sigaction(SIGTERM, &counting, nullptr), 0);
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGUSR2, SIG_IGN);

  std::atomic<bool> started{false};
  // A signal every millisecond, from before the start to its end.
  std::thread sender([&] {
    do {
      ::kill(::getpid(), SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (!started.load());
  });
  Tv8Platform platform{};
  const int32_t result = v8_init(&platform);
  started = true;
  sender.join();
  ASSERT_EQ(result, 1);

  EXPECT_GT(terminations.load(), 0);
  EXPECT_EQ(Disposition(SIGTERM).sa_handler, CountTermination);
  EXPECT_TRUE(Ignored(SIGHUP));
  EXPECT_TRUE(Ignored(SIGPIPE));
  EXPECT_FALSE(Ignored(SIGUSR2));
  EXPECT_EQ(Disposition(SIGUSR2).sa_handler, SIG_DFL);
  v8_cleanup();
}

}  // namespace
