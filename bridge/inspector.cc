// The inspector client: message queue, dispatch, pause loop, the wait for a
// front end, and the process-wide generation that decides which client is live.
#include "inspector.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

namespace v8_inspector {
// The one out-of-line member: makes this library emit the client's virtual
// table (every other entry comes from libnode's exported defaults).
V8InspectorClient::~V8InspectorClient() = default;
}  // namespace v8_inspector

namespace orv::bridge {
namespace {

using v8_inspector::StringView;

constexpr std::u16string_view kConnect = u"#Debugger.connect";
constexpr std::u16string_view kDisconnect = u"#Debugger.disconnect";
constexpr std::u16string_view kSpin = u"#Debugger.spin";
constexpr std::u16string_view kTerminate = u"#Debugger.terminate";
constexpr std::u16string_view kRunIfWaiting = u"Runtime.runIfWaitingForDebugger";
// A protocol message shorter than this cannot carry the run request.
constexpr size_t kRunIfWaitingMinLength = 30;

// The name under which the context appears in the front end.
constexpr char kContextName[] = "Brantevo_Context";
constexpr char kBreakOnStart[] = "Break on start";

// How often a blocked loop looks whether its client is still live (a newer
// client made on another thread does not signal this one's queue).
constexpr auto kLivenessPoll = std::chrono::milliseconds(100);

StringView AsciiView(std::string_view text) {
  return StringView(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Clients that exist, and the generation: raised by every creation and
// destruction; a client is live while the generation equals its id.
struct Registry {
  std::mutex mutex;
  std::atomic<int32_t> generation{0};
  std::vector<InspectorClient*> clients;

  bool Contains(InspectorClient* client) const {
    return std::find(clients.begin(), clients.end(), client) != clients.end();
  }
};

Registry& Clients() {
  static Registry registry;
  return registry;
}

// Clears a flag when the scope ends, however it ends.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), previous_(std::exchange(flag, true)) {}
  ~FlagScope() { flag_ = previous_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool previous_;
};

}  // namespace

// ---- Channel ------------------------------------------------------------------

void InspectorChannel::sendResponse(int, std::unique_ptr<v8_inspector::StringBuffer> message) {
  Send(message.get());
}

void InspectorChannel::sendNotification(std::unique_ptr<v8_inspector::StringBuffer> message) {
  Send(message.get());
}

void InspectorChannel::Send(const v8_inspector::StringBuffer* message) const {
  if (message == nullptr) return;
  const StringView text = message->string();
  if (!text.is8Bit()) {
    Send(std::u16string_view(reinterpret_cast<const char16_t*>(text.characters16()),
                             text.length()));
    return;
  }
  // One-byte texts are Latin-1: each byte is one UTF-16 unit.
  std::u16string wide(text.characters8(), text.characters8() + text.length());
  Send(wide);
}

void InspectorChannel::Send(std::u16string_view text) const {
  if (output_ == nullptr) return;
  static constexpr char16_t kEmpty[] = u"";
  output_(uint32_t(session_id_), text.empty() ? kEmpty : text.data(), int32_t(text.size()),
          user_data_);
}

// ---- Creation and destruction ---------------------------------------------------

InspectorClient::InspectorClient(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                 DebuggerOutputCallback output, void* user_data)
    : isolate_(isolate), output_(output), user_data_(user_data) {
  Registry& registry = Clients();
  {
    std::lock_guard lock(registry.mutex);
    id_ = ++registry.generation;
  }
  context_.Reset(isolate, context);
  inspector_ = v8_inspector::V8Inspector::create(isolate, this);
  inspector_->contextCreated(v8_inspector::V8ContextInfo(context, id_, AsciiView(kContextName)));
  task_runner_ = Platform()->GetForegroundTaskRunner(isolate);
  // Only a complete client may be found by other threads.
  std::lock_guard lock(registry.mutex);
  registry.clients.push_back(this);
}

InspectorClient::~InspectorClient() {
  {
    // From here on no thread queues to this client and nothing it left
    // behind (tasks, interrupts, loops) runs on its behalf.
    Registry& registry = Clients();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.clients, this);
    ++registry.generation;
  }
  // An empty message tells each front end that the debugger goes away.
  if (!sessions_.empty()) {
    for (const auto& [id, channel] : channels_) channel->Send(std::u16string_view());
  }
  v8::Locker lock(isolate_);
  v8::Isolate::Scope scope(isolate_);
  v8::HandleScope handles(isolate_);
  if (!context_.IsEmpty()) inspector_->contextDestroyed(context_.Get(isolate_));
  sessions_.clear();
  task_runner_.reset();
  inspector_.reset();
  channels_.clear();
  context_.Reset();
}

bool InspectorClient::IsLive() const { return Clients().generation.load() == id_; }

InspectorClient* InspectorClient::LiveClient(int32_t id) {
  Registry& registry = Clients();
  std::lock_guard lock(registry.mutex);
  if (registry.generation.load() != id) return nullptr;
  for (InspectorClient* client : registry.clients) {
    if (client->id_ == id) return client;
  }
  return nullptr;
}

// ---- Queueing (any thread) ----------------------------------------------------------

class InspectorClient::MessagesTask final : public v8::Task {
 public:
  explicit MessagesTask(int32_t client_id) : client_id_(client_id) {}
  void Run() override {
    Guarded("inspector task", [&] {
      if (InspectorClient* client = LiveClient(client_id_)) client->Dispatch();
    });
  }

 private:
  int32_t client_id_;
};

void InspectorClient::OnDispatchInterrupt(v8::Isolate*, void* data) {
  Guarded("inspector interrupt", [&] {
    const auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    if (InspectorClient* client = LiveClient(id)) client->Dispatch();
  });
}

void InspectorClient::QueueMessage(InspectorClient* client, int32_t session_id,
                                   std::u16string text) {
  Registry& registry = Clients();
  std::lock_guard lock(registry.mutex);
  if (registry.Contains(client)) client->Queue(session_id, std::move(text));
}

bool InspectorClient::Exists(InspectorClient* client) {
  Registry& registry = Clients();
  std::lock_guard lock(registry.mutex);
  return registry.Contains(client);
}

bool InspectorClient::CancelWait(InspectorClient* client) {
  Registry& registry = Clients();
  std::lock_guard lock(registry.mutex);
  if (!registry.Contains(client)) return false;
  client->waiting_ = false;
  client->cancelled_ = true;
  // Wakes a thread that waits for the front end.
  client->Queue(-1, std::u16string(kSpin));
  return true;
}

void InspectorClient::Queue(int32_t session_id, std::u16string text) {
  // A client that is no longer live would only hoard what it never handles.
  if (!IsLive()) return;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back({session_id, std::move(text)});
  }
  RequestDispatch();
  queue_signal_.notify_all();
}

void InspectorClient::RequestDispatch() {
  task_runner_->PostTask(std::make_unique<MessagesTask>(id_));
  isolate_->RequestInterrupt(&OnDispatchInterrupt, reinterpret_cast<void*>(intptr_t(id_)));
}

template <class Stop, class Duration>
void InspectorClient::WaitForMessage(Stop stop, Duration timeout) {
  std::unique_lock lock(queue_mutex_);
  queue_signal_.wait_for(lock, timeout, [&] { return !queue_.empty() || stop(); });
}

std::optional<InspectorClient::Message> InspectorClient::TakeMessage() {
  std::lock_guard lock(queue_mutex_);
  if (queue_.empty()) return std::nullopt;
  Message message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

bool InspectorClient::QueueEmpty() {
  std::lock_guard lock(queue_mutex_);
  return queue_.empty();
}

// ---- Dispatch (the isolate's thread) ---------------------------------------------------

void InspectorClient::Dispatch() {
  // An interrupt that arrives while a message is being handled (a protocol
  // evaluation runs script code) must not start a second dispatch.
  if (dispatching_) return;
  FlagScope dispatching(dispatching_);
  Drain([] { return true; });
}

template <class GoOn>
void InspectorClient::Drain(GoOn go_on) {
  while (IsLive() && go_on()) {
    std::optional<Message> message = TakeMessage();
    if (!message) return;
    Handle(*message);
  }
}

void InspectorClient::Handle(const Message& message) {
  const std::u16string_view text = message.text;
  if (text == kConnect) {
    Connect(message.session_id);
  } else if (text == kDisconnect) {
    Disconnect(message.session_id);
  } else if (text == kTerminate) {
    // A run ended from outside is not a success; nothing is cleaned up.
    std::_Exit(V8_DEBUGGER_TERMINATE_EXIT_CODE);
  } else if (text == kSpin) {
    waiting_ = false;
  } else {
    if (waiting_ && text.size() > kRunIfWaitingMinLength &&
        text.find(kRunIfWaiting) != std::u16string_view::npos) {
      waiting_ = false;
    }
    // Held here: a nested pause loop may close the session meanwhile.
    std::shared_ptr<Session> session = FindSession(message.session_id);
    if (!session) return;  // no session of that id (never opened or closed)
    v8::Locker lock(isolate_);
    v8::Isolate::Scope scope(isolate_);
    v8::HandleScope handles(isolate_);
    session->session->dispatchProtocolMessage(
        StringView(reinterpret_cast<const uint16_t*>(text.data()), text.size()));
  }
}

void InspectorClient::Connect(int32_t session_id) {
  v8::Locker lock(isolate_);
  v8::Isolate::Scope scope(isolate_);
  v8::HandleScope handles(isolate_);
  auto session = std::make_shared<Session>();
  session->channel = std::make_shared<InspectorChannel>(session_id, output_, user_data_);
  session->session = inspector_->connect(id_, session->channel.get(), StringView());
  channels_[session_id] = session->channel;
  // Replaces (and closes) an earlier session of the same id.
  sessions_[session_id] = std::move(session);
}

void InspectorClient::Disconnect(int32_t session_id) {
  paused_ = false;
  v8::Locker lock(isolate_);
  v8::Isolate::Scope scope(isolate_);
  v8::HandleScope handles(isolate_);
  // The channel stays: the farewell at destruction still goes through it.
  sessions_.erase(session_id);
}

std::shared_ptr<InspectorClient::Session> InspectorClient::FindSession(int32_t session_id) const {
  const auto found = sessions_.find(session_id);
  return found == sessions_.end() ? nullptr : found->second;
}

std::shared_ptr<InspectorClient::Session> InspectorClient::FirstSession() const {
  return sessions_.empty() ? nullptr : sessions_.begin()->second;
}

// ---- Pausing and waiting (the isolate's thread) -------------------------------------------

void InspectorClient::runMessageLoopOnPause(int) {
  Guarded("inspector pause loop", [&] {
    paused_ = true;
    if (in_pause_loop_) return;
    FlagScope in_loop(in_pause_loop_);
    // Serves the front end also when the pause began inside a dispatch
    // (a protocol evaluation that reached a debugger statement).
    FlagScope dispatching(dispatching_);
    while (paused_ && IsLive()) {
      WaitForMessage([] { return false; }, kLivenessPoll);
      Drain([&] { return paused_; });
    }
    paused_ = false;
    // What arrived after the resume is for the running script.
    if (IsLive() && !QueueEmpty()) RequestDispatch();
  });
}

void InspectorClient::quitMessageLoopOnPause() { paused_ = false; }

v8::Local<v8::Context> InspectorClient::ensureDefaultContextInGroup(int) {
  return context_.Get(isolate_);
}

double InspectorClient::currentTimeMS() {
  using Milliseconds = std::chrono::duration<double, std::milli>;
  return Milliseconds(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool InspectorClient::WaitForFrontEnd() {
  const auto given_up = [&] { return cancelled_.load() || !IsLive(); };
  // Until a front end (or the cancelling thread) says something...
  while (!given_up() && QueueEmpty()) WaitForMessage(given_up, kLivenessPoll);
  // ...then serve it until it lets the script run.
  while (waiting_ && !given_up()) {
    WaitForMessage([&] { return !waiting_ || given_up(); }, kLivenessPoll);
    Dispatch();
  }
  if (given_up()) return false;
  if (std::shared_ptr<Session> session = FirstSession()) {
    session->session->schedulePauseOnNextStatement(AsciiView(kBreakOnStart),
                                                   AsciiView(kBreakOnStart));
  }
  return true;
}

void InspectorClient::BreakProgram() {
  // Held here: the pause that follows may close the session.
  if (std::shared_ptr<Session> session = FirstSession()) {
    session->session->breakProgram(StringView(), StringView());
  }
}

}  // namespace orv::bridge
