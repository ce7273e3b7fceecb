// The engine side of the debugger: one inspector client per debugged context,
// one inspector session per front-end connection, and the message queue that
// carries the front end's texts from any thread to the isolate's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge.h"
#include "v8_inspector_decl.h"

namespace orv::bridge {

// The output end of one session: hands the inspector's texts to the caller's
// output callback, on the isolate's thread.
class InspectorChannel final : public v8_inspector::V8Inspector::Channel {
 public:
  InspectorChannel(int32_t session_id, DebuggerOutputCallback output, void* user_data)
      : session_id_(session_id), output_(output), user_data_(user_data) {}

  void sendResponse(int call_id, std::unique_ptr<v8_inspector::StringBuffer> message) override;
  void sendNotification(std::unique_ptr<v8_inspector::StringBuffer> message) override;
  void flushProtocolNotifications() override {}

  // Passes `text` (valid during the call only) to the output callback.
  void Send(std::u16string_view text) const;

 private:
  void Send(const v8_inspector::StringBuffer* message) const;

  int32_t session_id_;
  DebuggerOutputCallback output_;
  void* user_data_;
};

class InspectorClient final : public v8_inspector::V8InspectorClient {
 public:
  // Makes the inspector for the isolate and announces `context` to it; on
  // the isolate's thread, inside the locking frame with the context entered.
  InspectorClient(v8::Isolate* isolate, v8::Local<v8::Context> context,
                  DebuggerOutputCallback output, void* user_data);
  // Says goodbye to connected front ends and takes the inspector down; on the
  // isolate's thread.
  ~InspectorClient() override;
  InspectorClient(const InspectorClient&) = delete;
  InspectorClient& operator=(const InspectorClient&) = delete;

  // ---- Any thread. Both look the client up among those that exist first,
  // so a front end that is late cannot reach freed memory.
  // Queues a message (dropped for a client that is gone or no longer live).
  static void QueueMessage(InspectorClient* client, int32_t session_id, std::u16string text);
  // Ends a wait for the front end for good (every later wait returns
  // false); false when the client does not exist.
  static bool CancelWait(InspectorClient* client);
  // Whether `client` exists (was made and not yet destroyed).
  static bool Exists(InspectorClient* client);

  v8::Isolate* isolate() const { return isolate_; }

  // ---- The isolate's thread.
  // Blocks until a front end lets the script run (true, with a pause
  // scheduled at the next statement) or the wait is cancelled (false).
  bool WaitForFrontEnd();
  // Breaks at the calling statement (the debugBreak global).
  void BreakProgram();

  // ---- What the inspector asks of us.
  void runMessageLoopOnPause(int context_group_id) override;
  void quitMessageLoopOnPause() override;
  v8::Local<v8::Context> ensureDefaultContextInGroup(int context_group_id) override;
  double currentTimeMS() override;

 private:
  struct Message {
    int32_t session_id;
    std::u16string text;
  };
  // A session and the channel it writes to: the channel outlives the session.
  struct Session {
    std::shared_ptr<InspectorChannel> channel;
    std::unique_ptr<v8_inspector::V8InspectorSession> session;
  };
  class MessagesTask;

  // Only the newest client of the process is live; everything that runs
  // later on a client's behalf looks it up by id first.
  bool IsLive() const;
  static InspectorClient* LiveClient(int32_t id);
  static void OnDispatchInterrupt(v8::Isolate* isolate, void* data);

  void Queue(int32_t session_id, std::u16string text);
  // Posts a dispatch task and asks the engine for an interrupt, so queued
  // messages reach an idle isolate (next pump) and a busy one (next
  // interrupt check) alike.
  void RequestDispatch();
  // Waits until the queue holds a message, `stop` holds, or `timeout` ends.
  template <class Stop, class Duration>
  void WaitForMessage(Stop stop, Duration timeout);
  std::optional<Message> TakeMessage();
  bool QueueEmpty();

  void Dispatch();
  // Handles queued messages one at a time while `go_on` holds (a pause loop
  // that starts inside one of them still finds the rest in the queue).
  template <class GoOn>
  void Drain(GoOn go_on);
  void Handle(const Message& message);
  void Connect(int32_t session_id);
  void Disconnect(int32_t session_id);
  std::shared_ptr<Session> FindSession(int32_t session_id) const;
  std::shared_ptr<Session> FirstSession() const;

  v8::Isolate* isolate_;
  int32_t id_ = 0;
  DebuggerOutputCallback output_;
  void* user_data_;
  v8::Global<v8::Context> context_;
  std::unique_ptr<v8_inspector::V8Inspector> inspector_;
  std::shared_ptr<v8::TaskRunner> task_runner_;

  // Touched on the isolate's thread only.
  std::map<int32_t, std::shared_ptr<InspectorChannel>> channels_;
  std::map<int32_t, std::shared_ptr<Session>> sessions_;
  bool dispatching_ = false;
  bool paused_ = false;
  bool in_pause_loop_ = false;

  // Set from other threads too.
  std::atomic<bool> waiting_{true};
  std::atomic<bool> cancelled_{false};

  std::mutex queue_mutex_;
  std::condition_variable queue_signal_;  // signalled whenever a message is queued
  std::deque<Message> queue_;
};

// Whether the loaded libnode's inspector has the layout declared in
// v8_inspector_decl.h (checked once; a mismatch is reported on stderr).
bool InspectorAbiMatches();

}  // namespace orv::bridge
