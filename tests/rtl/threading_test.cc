/*
 * Checks which thread counts as the main one, how long thread names are cut, and what reaches an
 * installed debug output handler. The thread checks do their work on a std::thread that is joined
 * on the spot, so the locals it wrote can be read without a lock.
 */
#include "rtl/threading.h"

#include <gtest/gtest.h>

#include <thread>

#include "rtl/debug_output.h"

namespace orv {
namespace {

TEST(Threading, MainThreadIsTheProcessFirstThread) {
  EXPECT_TRUE(IsMainThread());  // the tests run on main()'s thread
  // Starts with the wrong answer, so the check below proves that the worker really wrote its own.
  bool worker_is_main = true;
  TThreadID worker_id = 0;
  std::thread([&] {
    worker_is_main = IsMainThread();
    worker_id = CurrentThreadID();
  }).join();
  EXPECT_FALSE(worker_is_main);
  EXPECT_NE(worker_id, MainThreadID());
}

TEST(Threading, ThreadNamesAreCutToFifteenBytesOnACharacterBoundary) {
  struct Case {
    std::string name, kept;
  };
  const Case cases[] = {
      {"Timer", "Timer"},
      {"DevTools server 9222", "DevTools server"},
      // Eight two-byte letters: the eighth would end at byte 16.
      {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84",
       "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"},
  };
  for (const Case& c : cases) {
    std::string seen;
    // Runs on a throwaway thread, so the test runner's own thread keeps its name.
    std::thread([&] {
      SetThreadName(c.name);
      seen = GetThreadName();
    }).join();
    EXPECT_EQ(seen, c.kept);
  }
}

TEST(DebugOutput, TraceQuotesAndGoesToTheInstalledHandler) {
  std::vector<std::string> seen;
  TDebugOutputHandler previous =
      SetDebugOutputHandler([&](std::string_view text) { seen.emplace_back(text); });
  Trace("it's done");
  OutputDebugString("plain");
  // The handler holds a reference to seen, so the previous one must be back before this scope
  // ends.
  SetDebugOutputHandler(previous);
  EXPECT_EQ(seen, (std::vector<std::string>{"'it''s done'", "plain"}));
}

}  // namespace
}  // namespace orv
