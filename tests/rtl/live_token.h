#pragma once
// Counts the live copies of whatever holds it, so a test can see that
// dropped closures were destroyed.
#include <atomic>

namespace orv::test {

struct LiveToken {
  explicit LiveToken(std::atomic<int>& live) : live_(live) { ++live_; }
  LiveToken(const LiveToken& o) : live_(o.live_) { ++live_; }
  ~LiveToken() { --live_; }
  std::atomic<int>& live_;
};

}  // namespace orv::test
