// Debugger sessions over the real DevTools server: a small WebSocket front
// end attaches, evaluates, pauses and resumes a script, and leaves; the
// start wait, the wait for a client to let the script run, replacing one
// context's debugger by another's, and a start on a taken port.
//
// The engine's thread pumps while a front-end thread talks to the server;
// every wait is bounded, so a fault fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/v8/engine_support.h"
#include "client/devtools/v8_debugger.h"
#include "client/v8/v8_engine.h"
#include "websocket_test_client.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using engine_test::OnFreshThread;

constexpr auto kLimit = 30s;
constexpr int kLimitMs = 30000;
const std::string kNotice(Tv8Debugger::kClientDisconnected);

// The text value of "key":"..." in a protocol message ("" when missing).
std::string JsonString(const std::string& json, std::string_view key) {
  const std::string start = "\"" + std::string(key) + "\":\"";
  const std::size_t at = json.find(start);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + start.size();
  return json.substr(begin, json.find('"', begin) - begin);
}

// Polls until done() or the limit; the answer of the last poll.
bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Pumps the debugger's context on the engine's thread until done().
bool PumpUntil(Tv8Debugger& debugger, const std::function<bool()>& done) {
  return Eventually([&] {
    debugger.ProcessMessages();
    return done();
  });
}

// The records that reach a context's error callback, from any thread.
class TNoticeLog {
 public:
  TErrorCallback Callback() {
    return [this](TErrorData* error) {
      std::lock_guard lock(fLock);
      fNotices.push_back(std::to_string(error->_kind) + " " + BridgeText(error->_error));
      fChanged.notify_all();
    };
  }
  bool WaitFor(const std::string& notice) {
    std::unique_lock lock(fLock);
    return fChanged.wait_for(lock, kLimit, [&] {
      return std::find(fNotices.begin(), fNotices.end(), notice) != fNotices.end();
    });
  }
  std::vector<std::string> Notices() const {
    std::lock_guard lock(fLock);
    return fNotices;
  }

 private:
  mutable std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<std::string> fNotices;
};

// A DevTools front end: finds the target through the discovery list,
// upgrades to a WebSocket and exchanges protocol messages.
class TFrontEnd {
 public:
  explicit TFrontEnd(std::uint16_t port) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string list =
        test::HttpExchange(port, "GET /json/list HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    const std::string key = "\"webSocketDebuggerUrl\": \"ws://" + host;
    const std::size_t at = list.find(key);
    if (at == std::string::npos) throw std::runtime_error("no target in: " + list);
    const std::size_t path = at + key.size();
    fSocket = TSocket::Connect("127.0.0.1", port, kLimitMs);
    fSocket.WriteAll(test::UpgradeRequest(list.substr(path, list.find('"', path) - path)));
    const std::string reply = test::ReadHeaderBlock(fSocket, kLimitMs);
    if (!reply.starts_with("HTTP/1.1 101 ")) throw std::runtime_error("no upgrade: " + reply);
  }

  void Send(const std::string& json) { fSocket.WriteAll(test::TextFrame(json)); }

  // The next message that contains needle (earlier ones are passed over);
  // raises when none comes in time or the connection ends.
  std::string WaitFor(std::string_view needle) { return ReadUntil(needle).back(); }

  // The messages up to and including the next one that contains needle;
  // raises when none comes in time or the connection ends.
  std::vector<std::string> ReadUntil(std::string_view needle) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    std::vector<std::string> messages;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) throw std::runtime_error("no message with " + std::string(needle));
      test::TServerFrame frame = test::ReadServerFrame(fSocket, int(left.count()));
      messages.push_back(std::move(frame.Payload));
      if (messages.back().find(needle) != std::string::npos) return messages;
    }
  }

  // Reads until the server ends the connection; the text messages that
  // came meanwhile.
  std::vector<std::string> ReadToEnd() {
    std::vector<std::string> messages;
    try {
      for (;;) {
        test::TServerFrame frame = test::ReadServerFrame(fSocket, kLimitMs);
        if (frame.Opcode() == 0x8) break;
        messages.push_back(frame.Payload);
      }
    } catch (const ESocketTimeout&) {
      throw;
    } catch (const ESocketError&) {
      // the end of the stream
    }
    return messages;
  }

  void Close() { fSocket.Close(); }

 private:
  TSocket fSocket;
};

// A thread that plays the front end; what it raises fails the test.
class TFrontEndThread {
 public:
  explicit TFrontEndThread(std::function<void()> body)
      : fThread([this, body = std::move(body)] {
          try {
            body();
          } catch (const std::exception& error) {
            ADD_FAILURE() << "front end: " << error.what();
          }
          fDone = true;
        }) {}
  ~TFrontEndThread() { fThread.join(); }
  bool Done() const { return fDone; }

 private:
  std::atomic<bool> fDone{false};
  std::thread fThread;
};

// An engine with one context on a fresh thread, its records in a log.
void WithContext(const std::function<void(Tv8Context&, TNoticeLog&)>& body) {
  OnFreshThread([&] {
    TNoticeLog log;
    Tv8Engine engine(nullptr, nullptr, nullptr);
    // Contexts start bare: the module loader needs the script API's classes.
    engine.bootstrap_script({});
    engine.ExportClasses();
    std::unique_ptr<Tv8Context> context = engine.NewContext(false, log.Callback());
    body(*context, log);
    context.reset();
    engine.Destroy();
  });
}

class DevtoolsDebugger : public testing::Test {
 protected:
  void SetUp() override { Tv8Debugger::SetDefaultPort(0); }
  void TearDown() override {
    EXPECT_EQ(Tv8Debugger::Current(), nullptr);
    EXPECT_EQ(Tv8Debugger::Port(), 0);
  }
};

TEST_F(DevtoolsDebugger, SessionEvaluatesPausesResumesAndEndsWithANotice) {
  WithContext([](Tv8Context& context, TNoticeLog& log) {
    Tv8Debugger* debugger = context.DebuggerStart(0);
    ASSERT_TRUE(context.IsDebugging());
    ASSERT_EQ(context.debugger(), debugger);
    EXPECT_EQ(Tv8Debugger::Current(), debugger);
    const std::uint16_t port = Tv8Debugger::Port();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(Tv8Debugger::WebSocketDebuggerUrl().starts_with(
        "ws://127.0.0.1:" + std::to_string(port) + "/"));

    std::atomic<bool> run_script{false}, script_done{false};
    std::string evaluated, script_id, paused;
    {
      TFrontEndThread front_thread([&] {
        TFrontEnd front(port);
        front.Send(R"({"id":1,"method":"Runtime.enable"})");
        front.WaitFor(R"("id":1,)");
        front.Send(R"({"id":2,"method":"Runtime.evaluate","params":{"expression":"6 * 7"}})");
        evaluated = front.WaitFor(R"("id":2,)");
        front.Send(R"({"id":3,"method":"Debugger.enable"})");
        front.WaitFor(R"("id":3,)");
        run_script = true;
        script_id = JsonString(front.WaitFor(R"("url":"/test/paused.js")"), "scriptId");
        // Messages that arrive while the script runs are handled at its
        // interrupt checks: wait until it loops, then pause it there.
        for (int id = 100;; ++id) {
          front.Send(
              R"({"id":)" + std::to_string(id) +
              R"(,"method":"Runtime.evaluate","params":{"expression":"globalThis.looping === true"}})");
          if (front.WaitFor(R"("id":)" + std::to_string(id) + ",").find(R"("value":true)") !=
              std::string::npos)
            break;
          if (id == 10000) throw std::runtime_error("the script does not loop");
        }
        front.Send(R"({"id":4,"method":"Debugger.pause"})");
        paused = front.WaitFor(R"("method":"Debugger.paused")");
        // Served by the pause loop.
        front.Send(
            R"({"id":5,"method":"Runtime.evaluate","params":{"expression":"globalThis.stop = true"}})");
        front.WaitFor(R"("id":5,)");
        front.Send(R"({"id":6,"method":"Debugger.resume"})");
        front.WaitFor(R"("method":"Debugger.resumed")");
        if (!Eventually([&] { return script_done.load(); }))
          throw std::runtime_error("the script does not end");
        front.Close();
      });
      context.Eval<void>("/test/end.js", "globalThis.end = Date.now() + 60000;");
      ASSERT_TRUE(PumpUntil(*debugger, [&] { return run_script || front_thread.Done(); }));
      if (run_script) {
        // The loop gives up by itself when the front end fails.
        EXPECT_EQ(context.Eval<std::string>("/test/paused.js",
                                            "globalThis.looping = true;\n"
                                            "while (!globalThis.stop && Date.now() < end) {}\n"
                                            "globalThis.stop ? 'resumed' : 'no resume';"),
                  "resumed");
        script_done = true;
      }
      ASSERT_TRUE(PumpUntil(*debugger, [&] { return front_thread.Done(); }));
    }
    EXPECT_NE(evaluated.find(R"("value":42)"), std::string::npos) << evaluated;
    ASSERT_FALSE(script_id.empty());
    EXPECT_NE(paused.find(R"("reason":"other")"), std::string::npos) << paused;
    EXPECT_NE(paused.find(R"("location":{"scriptId":")" + script_id + R"(","lineNumber":1)"),
              std::string::npos)
        << paused;

    EXPECT_TRUE(log.WaitFor("0 " + kNotice));
    EXPECT_EQ(debugger->SessionCount(), 0);
    EXPECT_FALSE(debugger->Connected());
    context.DebuggerStop();
    EXPECT_FALSE(context.IsDebugging());
    EXPECT_EQ(log.Notices(), std::vector<std::string>{"0 " + kNotice});
  });
}

// The context's console speaks to the front end as under node's own
// inspector: a script's console.log and one the front end evaluates each
// come as one Runtime.consoleAPICalled with their text, located at the
// script's own call. A debugger started again in the same context does not
// make them come twice.
TEST_F(DevtoolsDebugger, ConsoleMessagesReachTheFrontEndOnceEach) {
  WithContext([](Tv8Context& context, TNoticeLog& log) {
    context.DebuggerStart(0);
    context.DebuggerStop();
    Tv8Debugger* debugger = context.DebuggerStart(0);
    const std::uint16_t port = Tv8Debugger::Port();
    std::atomic<bool> enabled{false};
    std::vector<std::string> seen;
    {
      TFrontEndThread front_thread([&] {
        TFrontEnd front(port);
        front.Send(R"({"id":1,"method":"Runtime.enable"})");
        front.WaitFor(R"("id":1,)");
        enabled = true;
        seen = front.ReadUntil(R"("value":"from the script")");
        front.Send(
            R"js({"id":2,"method":"Runtime.evaluate","params":{"expression":"console.log('from the front end')"}})js");
        for (std::string& message : front.ReadUntil(R"("id":2,)"))
          seen.push_back(std::move(message));
        front.Close();
      });
      ASSERT_TRUE(PumpUntil(*debugger, [&] { return enabled || front_thread.Done(); }));
      if (enabled) context.Eval<void>("/test/console.js", "console.log('from the script', 6 * 7);");
      ASSERT_TRUE(PumpUntil(*debugger, [&] { return front_thread.Done(); }));
    }
    auto calls_with = [&](std::string_view text) {
      std::vector<std::string> calls;
      for (const std::string& message : seen) {
        if (message.find(R"("method":"Runtime.consoleAPICalled")") != std::string::npos &&
            message.find(text) != std::string::npos)
          calls.push_back(message);
      }
      return calls;
    };
    const std::vector<std::string> from_script = calls_with(R"("value":"from the script")");
    ASSERT_EQ(from_script.size(), 1u) << testing::PrintToString(seen);
    EXPECT_NE(from_script[0].find(R"("type":"log")"), std::string::npos) << from_script[0];
    EXPECT_NE(from_script[0].find(R"("value":42)"), std::string::npos) << from_script[0];
    // The first frame is the script's call, not a frame of the forwarding.
    const std::size_t frames = from_script[0].find(R"("callFrames":[)");
    ASSERT_NE(frames, std::string::npos) << from_script[0];
    EXPECT_EQ(JsonString(from_script[0].substr(frames), "url"), "/test/console.js")
        << from_script[0];
    EXPECT_EQ(calls_with(R"("value":"from the front end")").size(), 1u)
        << testing::PrintToString(seen);

    // Forwarding raised nothing: the end of the session is the only record.
    EXPECT_TRUE(log.WaitFor("0 " + kNotice));
    EXPECT_EQ(log.Notices(), std::vector<std::string>{"0 " + kNotice});
    context.DebuggerStop();
  });
}

// A front end that asks and then reads nothing never holds up the script:
// its answers wait in a capped queue, and once too many wait it is
// disconnected, with the end of the session reported as any other. The
// front end reads only after that, to the end the server gave it.
TEST_F(DevtoolsDebugger, AFrontEndThatDoesNotReadIsDisconnectedAndNeverHoldsTheScript) {
  Tv8Debugger::SetMaxQueuedBytes(256 << 10);
  WithContext([](Tv8Context& context, TNoticeLog& log) {
    Tv8Debugger* debugger = context.DebuggerStart(0);
    const std::uint16_t port = Tv8Debugger::Port();
    std::atomic<bool> disconnected{false};
    bool readAfterTheEnd = false;
    {
      TFrontEndThread front_thread([&] {
        TFrontEnd front(port);
        // Some 20 MB of answers, far more than the connection's buffers.
        const std::string evaluate =
            R"js(,"method":"Runtime.evaluate",)js"
            R"js("params":{"expression":"'x'.repeat(200000)","returnByValue":true}})js";
        for (int id = 1; id <= 100; ++id)
          front.Send(R"({"id":)" + std::to_string(id) + evaluate);
        readAfterTheEnd = Eventually([&] { return disconnected.load(); });
        front.ReadToEnd();
      });
      EXPECT_TRUE(PumpUntil(*debugger, [&] { return !log.Notices().empty(); }));
      disconnected = true;
      EXPECT_TRUE(PumpUntil(*debugger, [&] { return front_thread.Done(); }));
    }
    EXPECT_TRUE(readAfterTheEnd) << "the script waited for the front end";
    EXPECT_EQ(log.Notices(), std::vector<std::string>{"0 " + kNotice});
    // The script goes on, and so does the debugger for the next front end.
    EXPECT_EQ(context.Eval<std::string>("/test/after.js", "String(6 * 7)"), "42");
    context.DebuggerStop();
  });
  Tv8Debugger::SetMaxQueuedBytes(TConnectionIO::kDefaultMaxQueuedBytes);
}

TEST_F(DevtoolsDebugger, OnlyTheEndOfTheLastSessionIsReported) {
  WithContext([](Tv8Context& context, TNoticeLog& log) {
    Tv8Debugger* debugger = context.DebuggerStart(0);
    auto first = std::make_unique<TFrontEnd>(Tv8Debugger::Port());
    TFrontEnd second(Tv8Debugger::Port());
    ASSERT_TRUE(Eventually([&] { return debugger->SessionCount() == 2; }));
    EXPECT_TRUE(debugger->Connected());
    // Both sessions answer.
    first->Send(R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"'one'"}})");
    second.Send(R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"'two'"}})");
    std::string one, two;
    TFrontEndThread front_thread([&] {
      one = first->WaitFor(R"("id":1,)");
      two = second.WaitFor(R"("id":1,)");
    });
    ASSERT_TRUE(PumpUntil(*debugger, [&] { return front_thread.Done(); }));
    EXPECT_NE(one.find(R"("value":"one")"), std::string::npos) << one;
    EXPECT_NE(two.find(R"("value":"two")"), std::string::npos) << two;

    first.reset();
    ASSERT_TRUE(Eventually([&] { return debugger->SessionCount() == 1; }));
    EXPECT_TRUE(debugger->Connected());
    second.Close();
    EXPECT_TRUE(log.WaitFor("0 " + kNotice));
    EXPECT_EQ(log.Notices(), std::vector<std::string>{"0 " + kNotice});
    EXPECT_FALSE(debugger->Connected());
    context.DebuggerStop();
  });
}

TEST_F(DevtoolsDebugger, AFrontEndThatLeavesWhilePausedLetsTheScriptRunOn) {
  WithContext([](Tv8Context& context, TNoticeLog& log) {
    Tv8Debugger* debugger = context.DebuggerStart(0);
    const std::uint16_t port = Tv8Debugger::Port();
    std::atomic<bool> run_script{false};
    TFrontEndThread front_thread([&] {
      TFrontEnd front(port);
      front.Send(R"({"id":1,"method":"Debugger.enable"})");
      front.WaitFor(R"("id":1,)");
      run_script = true;
      front.WaitFor(R"("method":"Debugger.paused")");
      front.Close();
    });
    ASSERT_TRUE(PumpUntil(*debugger, [&] { return run_script || front_thread.Done(); }));
    ASSERT_TRUE(run_script);
    EXPECT_EQ(context.Eval<double>("/test/left.js", "let n = 1;\ndebugger;\nn + 1;"), 2);
    EXPECT_TRUE(log.WaitFor("0 " + kNotice));
    context.DebuggerStop();
  });
}

TEST_F(DevtoolsDebugger, DiscoveryRequestsAreNoSessions) {
  WithContext([](Tv8Context& context, TNoticeLog& log) {
    Tv8Debugger* debugger = context.DebuggerStart(0);
    const std::uint16_t port = Tv8Debugger::Port();
    for (const char* path : {"/json/list", "/json/version"}) {
      const std::string reply = test::HttpExchange(
          port, "GET " + std::string(path) + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
      EXPECT_TRUE(reply.starts_with("HTTP/1.0 200 OK")) << reply;
    }
    EXPECT_NE(test::HttpExchange(port, "GET /json/version HTTP/1.1\r\n\r\n")
                  .find("V8 " + Tv8Engine::Version()),
              std::string::npos);
    debugger->ProcessMessages();
    EXPECT_EQ(debugger->SessionCount(), 0);
    EXPECT_FALSE(debugger->Connected());
    context.DebuggerStop();
    EXPECT_TRUE(log.Notices().empty());
  });
}

TEST_F(DevtoolsDebugger, WaitForDebuggerClientReturnsWhenTheClientLetsTheScriptRun) {
  WithContext([](Tv8Context& context, TNoticeLog&) {
    Tv8Debugger* debugger = context.DebuggerStart(0);
    const std::uint16_t port = Tv8Debugger::Port();
    std::atomic<bool> released{false};
    std::string paused;
    TFrontEndThread front_thread([&] {
      // Whatever goes wrong here, the engine's thread must not stay blocked.
      struct Release {
        Tv8Debugger* debugger;
        std::atomic<bool>& released;
        ~Release() {
          if (!released) debugger->WaitForDebuggerClientStop();
        }
      } release{debugger, released};
      TFrontEnd front(port);
      if (!Eventually([&] { return debugger->WaitingForDebuggerClient(); }))
        throw std::runtime_error("the engine does not wait");
      front.Send(R"({"id":1,"method":"Runtime.enable"})");
      front.Send(R"({"id":2,"method":"Debugger.enable"})");
      front.WaitFor(R"("id":2,)");
      front.Send(R"({"id":3,"method":"Runtime.runIfWaitingForDebugger"})");
      front.WaitFor(R"("id":3,)");
      released = true;
      paused = front.WaitFor(R"("method":"Debugger.paused")");
      front.Send(R"({"id":4,"method":"Debugger.resume"})");
      front.WaitFor(R"("method":"Debugger.resumed")");
    });
    EXPECT_TRUE(debugger->WaitForDebuggerClient());
    EXPECT_FALSE(debugger->WaitingForDebuggerClient());
    // The script pauses at its start until the front end resumes it.
    EXPECT_EQ(context.Eval<double>("/test/started.js", "40 + 2"), 42);
    ASSERT_TRUE(PumpUntil(*debugger, [&] { return front_thread.Done(); }));
    EXPECT_NE(paused.find(R"("reason":"Break on start")"), std::string::npos) << paused;
    context.DebuggerStop();
  });
}

TEST_F(DevtoolsDebugger, WaitForDebuggerClientStopEndsTheWaitForGood) {
  WithContext([](Tv8Context& context, TNoticeLog&) {
    // Not started: nothing to wait for.
    Tv8Debugger idle(context);
    EXPECT_FALSE(idle.WaitForDebuggerClient());

    Tv8Debugger* debugger = context.DebuggerStart(0);
    TFrontEndThread stopper([&] {
      if (Eventually([&] { return debugger->WaitingForDebuggerClient(); }))
        debugger->WaitForDebuggerClientStop();
      else
        ADD_FAILURE() << "the engine does not wait";
    });
    EXPECT_FALSE(debugger->WaitForDebuggerClient());
    EXPECT_FALSE(debugger->WaitingForDebuggerClient());
    EXPECT_FALSE(debugger->WaitForDebuggerClient());
    context.DebuggerStop();
  });
}

TEST_F(DevtoolsDebugger, StartWaitsForAFirstClient) {
  WithContext([](Tv8Context& context, TNoticeLog&) {
    std::string answer;
    std::atomic<bool> counted{false};
    TFrontEndThread front_thread([&] {
      if (!Eventually([] { return Tv8Debugger::Port() != 0; }))
        throw std::runtime_error("the server does not listen");
      TFrontEnd front(Tv8Debugger::Port());
      front.Send(R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"1 + 1"}})");
      answer = front.WaitFor(R"("id":1,)");
      // The session stays open until the engine's side has counted it.
      if (!Eventually([&] { return counted.load(); })) throw std::runtime_error("not counted");
    });
    const auto began = std::chrono::steady_clock::now();
    Tv8Debugger* debugger = context.DebuggerStart(60000);
    // Well before its limit: the upgrade ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 40s);
    EXPECT_EQ(debugger->SessionCount(), 1);
    counted = true;
    ASSERT_TRUE(PumpUntil(*debugger, [&] { return front_thread.Done(); }));
    EXPECT_NE(answer.find(R"("value":2)"), std::string::npos) << answer;
    context.DebuggerStop();
  });
}

TEST_F(DevtoolsDebugger, StartWithoutAClientReturnsAfterItsWait) {
  WithContext([](Tv8Context& context, TNoticeLog&) {
    Tv8Debugger* debugger = context.DebuggerStart(50);
    EXPECT_EQ(debugger->SessionCount(), 0);
    EXPECT_NE(Tv8Debugger::Port(), 0);
    context.DebuggerStop();
  });
}

TEST_F(DevtoolsDebugger, StartingAnotherContextsDebuggerStopsTheFirst) {
  OnFreshThread([] {
    TNoticeLog first_log, second_log;
    Tv8Engine engine(nullptr, nullptr, nullptr);
    engine.bootstrap_script({});
    engine.ExportClasses();
    std::unique_ptr<Tv8Context> first = engine.NewContext(false, first_log.Callback());
    std::unique_ptr<Tv8Context> second = engine.NewContext(false, second_log.Callback());

    Tv8Debugger* first_debugger = first->DebuggerStart(0);
    std::unique_ptr<TFrontEnd> front;
    {
      TFrontEndThread front_thread([&] {
        front = std::make_unique<TFrontEnd>(Tv8Debugger::Port());
        front->Send(R"({"id":1,"method":"Runtime.enable"})");
        front->WaitFor(R"("id":1,)");
      });
      ASSERT_TRUE(PumpUntil(*first_debugger, [&] { return front_thread.Done(); }));
    }
    ASSERT_TRUE(front);
    EXPECT_EQ(first_debugger->SessionCount(), 1);

    Tv8Debugger* second_debugger = second->DebuggerStart(0);
    EXPECT_EQ(Tv8Debugger::Current(), second_debugger);
    // The first debugger's connection closed: the bridge's farewell (an
    // empty message) came before the end.
    const std::vector<std::string> last = front->ReadToEnd();
    EXPECT_NE(std::find(last.begin(), last.end(), ""), last.end());
    EXPECT_FALSE(first_debugger->Started());
    EXPECT_EQ(first_debugger->SessionCount(), 0);
    EXPECT_TRUE(first->IsDebugging());

    // The first context lets its inert debugger go; the second one runs on.
    first->DebuggerStop();
    EXPECT_EQ(Tv8Debugger::Current(), second_debugger);
    EXPECT_TRUE(second_debugger->Started());
    TFrontEnd other(Tv8Debugger::Port());
    EXPECT_TRUE(Eventually([&] { return second_debugger->SessionCount() == 1; }));
    second->DebuggerStop();
    EXPECT_TRUE(first_log.Notices().empty());
    EXPECT_TRUE(second_log.Notices().empty());

    first.reset();
    second.reset();
    engine.Destroy();
  });
}

TEST_F(DevtoolsDebugger, StartOnATakenPortRaisesAndLeavesNoDebugger) {
  WithContext([](Tv8Context& context, TNoticeLog&) {
    TTcpListener taken;
    taken.Listen(kLoopbackIPv4, 0);
    Tv8Debugger::SetDefaultPort(taken.Port());
    EXPECT_THROW(context.DebuggerStart(0), ESocketError);
    EXPECT_FALSE(context.IsDebugging());
    Tv8Debugger::SetDefaultPort(0);
    // The port free again, the debugger starts.
    EXPECT_NE(context.DebuggerStart(0), nullptr);
    context.DebuggerStop();
  });
}

}  // namespace
}  // namespace orv
