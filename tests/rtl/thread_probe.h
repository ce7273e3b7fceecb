#pragma once
// What tests use to reach an interleaving for certain instead of sleeping
// and hoping: whether a thread is blocked in the kernel, whether the peer of
// a loopback connection has read what was sent to it, and a watchdog that
// ends a test that hangs with a message of its own before CTest's time-out.
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace orv::test {

// The kernel's one-letter state of a thread of this process ('R' running,
// 'S' waiting in the kernel, ...); '?' when the thread is gone.
inline char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '?';
  // "tid (name) S ...": the name may hold spaces and parentheses.
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Waits until the thread whose id `tid` will hold (0: not yet known) sleeps
// in the kernel, which is where a thread blocked on a lock, a futex or a
// timed wait is. The caller makes sure that nothing else between its mark
// and the wait it means can sleep. False when that did not happen within the
// bound.
inline bool WaitUntilBlocked(const std::atomic<pid_t>& tid,
                             std::chrono::milliseconds bound = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t id = tid.load();
    if (id != 0 && ThreadState(id) == 'S') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll, not a guess
  }
  return false;
}

// The bytes waiting unread in the receive queue of the IPv4 loopback
// connection from localPort to remotePort (as the kernel lists it in
// /proc/net/tcp); -1 when there is no such connection.
inline long UnreadBytes(std::uint16_t localPort, std::uint16_t remotePort) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    auto port = [](const std::string& address) {
      const std::size_t colon = address.find(':');
      return colon == std::string::npos ? 0ul : std::stoul(address.substr(colon + 1), nullptr, 16);
    };
    if (port(local) != localPort || port(remote) != remotePort) continue;
    const std::size_t colon = queues.find(':');  // "tx_queue:rx_queue", hexadecimal
    return colon == std::string::npos ? -1 : std::stol(queues.substr(colon + 1), nullptr, 16);
  }
  return -1;
}

// Waits until the server end (serverPort) of a loopback connection from
// clientPort has read everything sent to it so far.
inline bool WaitUntilPeerHasRead(std::uint16_t serverPort, std::uint16_t clientPort,
                                 std::chrono::milliseconds bound = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (UnreadBytes(serverPort, clientPort) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll, not a guess
  }
  return false;
}

// Ends the process with `what` when it is still alive after `bound`: a test
// that can deadlock then fails with its own message, in its own time.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds bound, std::string what)
      : what_(std::move(what)), thread_([this, bound] {
          std::unique_lock guard(lock_);
          if (!changed_.wait_for(guard, bound, [this] { return done_; })) {
            std::fprintf(stderr, "Watchdog: %s (still running after %lld ms)\n", what_.c_str(),
                         static_cast<long long>(bound.count()));
            std::fflush(stderr);
            std::_Exit(3);
          }
        }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      std::lock_guard guard(lock_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::string what_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace orv::test
