// Our own declarations of the parts of V8's inspector interface that the
// debugger support uses. Debian's libnode-dev ships no v8-inspector.h, while
// libnode itself carries the inspector (V8 10.2) and exports its entry points.
//
// These classes must match libnode's layout exactly: the same data members in
// the same places and the same virtual-table slot order. The slots were taken
// from libnode.so.108 itself:
// - V8Inspector and V8InspectorSession: the exported virtual tables of
//   V8InspectorImpl and V8InspectorSessionImpl (their order is the
//   interfaces' order); inspector_abi.cc checks the slots we call against
//   them once at run time.
// - V8InspectorClient: node's own client's virtual table, whose entries that
//   node does not override point at the client's default implementations,
//   which libnode exports as weak symbols. Our client's table takes those
//   defaults from libnode: every declaration below must keep its exact
//   signature, or the library would not load.
// - V8Inspector::Channel and StringBuffer: the calls that the session makes
//   through them (sendResponse, sendNotification, flush; string() returns
//   the view by value, the caller deletes the buffer).
// - StringView and V8ContextInfo: the offsets that libnode's code reads.
//
// Classes that libnode implements and we only call (V8Inspector,
// V8InspectorSession) declare the slots up to the last one used; slots we
// never call are placeholders named after their position. StringView is
// passed by value, as this V8 version does.
#pragma once

#include <v8-version.h>
#include <v8.h>

#include <cstddef>
#include <cstdint>
#include <memory>

static_assert(V8_MAJOR_VERSION == 10 && V8_MINOR_VERSION == 2,
              "v8_inspector_decl.h describes the inspector of V8 10.2: check it against the new "
              "libnode before building with another engine version");

namespace v8_inspector {

class StringView {
 public:
  StringView() : is8Bit_(true), length_(0), characters8_(nullptr) {}
  StringView(const uint8_t* characters, size_t length)
      : is8Bit_(true), length_(length), characters8_(characters) {}
  StringView(const uint16_t* characters, size_t length)
      : is8Bit_(false), length_(length), characters16_(characters) {}

  bool is8Bit() const { return is8Bit_; }
  size_t length() const { return length_; }
  const uint8_t* characters8() const { return characters8_; }
  const uint16_t* characters16() const { return characters16_; }

 private:
  bool is8Bit_;
  size_t length_;
  union {
    const uint8_t* characters8_;
    const uint16_t* characters16_;
  };
};

// The inspector's outgoing text; the receiver owns and deletes it.
class StringBuffer {
 public:
  virtual ~StringBuffer() = default;           // slots 0, 1
  virtual StringView string() const = 0;       // slot 2
};

class V8StackTrace;
class WebDriverValue;

// Describes a context to the inspector (contextCreated reads it during the call).
struct V8ContextInfo {
  V8ContextInfo(v8::Local<v8::Context> v8_context, int group_id, StringView name)
      : context(v8_context), contextGroupId(group_id), humanReadableName(name) {}

  v8::Local<v8::Context> context;
  int contextGroupId;  // non-zero
  StringView humanReadableName;
  StringView origin;
  StringView auxData;
  bool hasMemoryOnConsole = false;
};

class V8InspectorSession {
 public:
  virtual ~V8InspectorSession() = default;                       // slots 0, 1
  virtual void slot2() = 0;                                      // addInspectedObject
  virtual void dispatchProtocolMessage(StringView message) = 0;  // slot 3
  virtual void slot4() = 0;                                      // state
  virtual void slot5() = 0;                                      // supportedDomains
  virtual void slot6() = 0;                                      // initializeCommandLineAPIScope
  virtual void schedulePauseOnNextStatement(StringView breakReason,
                                            StringView breakDetails) = 0;  // slot 7
  virtual void slot8() = 0;  // cancelPauseOnNextStatement
  virtual void breakProgram(StringView breakReason, StringView breakDetails) = 0;  // slot 9
};

// What the inspector asks of its embedder. Every function has a default in
// libnode; a client overrides what it needs.
class V8InspectorClient {
 public:
  // Defined by the bridge, so that this class's virtual table is emitted
  // there (libnode does not export it).
  virtual ~V8InspectorClient();

  virtual void runMessageLoopOnPause(int contextGroupId);
  virtual void quitMessageLoopOnPause();
  virtual void runIfWaitingForDebugger(int contextGroupId);
  virtual void muteMetrics(int contextGroupId);
  virtual void unmuteMetrics(int contextGroupId);
  virtual void beginUserGesture();
  virtual void endUserGesture();
  virtual std::unique_ptr<WebDriverValue> serializeToWebDriverValue(v8::Local<v8::Value> value,
                                                                    int maxDepth);
  virtual std::unique_ptr<StringBuffer> valueSubtype(v8::Local<v8::Value> value);
  virtual std::unique_ptr<StringBuffer> descriptionForValueSubtype(v8::Local<v8::Context> context,
                                                                   v8::Local<v8::Value> value);
  virtual bool isInspectableHeapObject(v8::Local<v8::Object> object);
  virtual v8::Local<v8::Context> ensureDefaultContextInGroup(int contextGroupId);
  virtual void beginEnsureAllContextsInGroup(int contextGroupId);
  virtual void endEnsureAllContextsInGroup(int contextGroupId);
  virtual void installAdditionalCommandLineAPI(v8::Local<v8::Context> context,
                                               v8::Local<v8::Object> object);
  virtual void consoleAPIMessage(int contextGroupId, v8::Isolate::MessageErrorLevel level,
                                 const StringView& message, const StringView& url,
                                 unsigned lineNumber, unsigned columnNumber, V8StackTrace* trace);
  virtual v8::MaybeLocal<v8::Value> memoryInfo(v8::Isolate* isolate,
                                               v8::Local<v8::Context> context);
  virtual void consoleTime(const StringView& title);
  virtual void consoleTimeEnd(const StringView& title);
  virtual void consoleTimeStamp(const StringView& title);
  virtual void consoleClear(int contextGroupId);
  virtual double currentTimeMS();
  using TimerCallback = void (*)(void*);
  virtual void startRepeatingTimer(double interval, TimerCallback callback, void* data);
  virtual void cancelTimer(void* data);
  virtual bool canExecuteScripts(int contextGroupId);
  virtual void maxAsyncCallStackDepthChanged(int depth);
  virtual std::unique_ptr<StringBuffer> resourceNameToUrl(const StringView& resourceName);
  virtual int64_t generateUniqueId();
  virtual void dispatchError(v8::Local<v8::Context> context, v8::Local<v8::Message> message,
                             v8::Local<v8::Value> exception);
};

class V8Inspector {
 public:
  static std::unique_ptr<V8Inspector> create(v8::Isolate* isolate, V8InspectorClient* client);

  // The embedder's end of one session: receives the session's output.
  class Channel {
   public:
    virtual ~Channel() = default;                                                  // slots 0, 1
    virtual void sendResponse(int callId, std::unique_ptr<StringBuffer> message) = 0;  // 2
    virtual void sendNotification(std::unique_ptr<StringBuffer> message) = 0;        // 3
    virtual void flushProtocolNotifications() = 0;                                  // 4
  };

  virtual ~V8Inspector() = default;                                // slots 0, 1
  virtual void contextCreated(const V8ContextInfo& info) = 0;      // slot 2
  virtual void contextDestroyed(v8::Local<v8::Context> context) = 0;  // slot 3
  virtual void slot4() = 0;   // resetContextGroup
  virtual void slot5() = 0;   // contextById
  virtual void slot6() = 0;   // uniqueDebuggerId
  virtual void slot7() = 0;   // idleStarted
  virtual void slot8() = 0;   // idleFinished
  virtual void slot9() = 0;   // asyncTaskScheduled
  virtual void slot10() = 0;  // asyncTaskCanceled
  virtual void slot11() = 0;  // asyncTaskStarted
  virtual void slot12() = 0;  // asyncTaskFinished
  virtual void slot13() = 0;  // allAsyncTasksCanceled
  virtual void slot14() = 0;  // storeCurrentStackTrace
  virtual void slot15() = 0;  // externalAsyncTaskStarted
  virtual void slot16() = 0;  // externalAsyncTaskFinished
  virtual void slot17() = 0;  // exceptionThrown
  virtual void slot18() = 0;  // exceptionRevoked
  virtual void slot19() = 0;  // associateExceptionData
  virtual std::unique_ptr<V8InspectorSession> connect(int contextGroupId, Channel* channel,
                                                      StringView state) = 0;  // slot 20
};

// The places libnode's code reads (see the top of this file).
static_assert(sizeof(StringView) == 24);
static_assert(offsetof(V8ContextInfo, context) == 0);
static_assert(offsetof(V8ContextInfo, contextGroupId) == 8);
static_assert(offsetof(V8ContextInfo, humanReadableName) == 16);
static_assert(offsetof(V8ContextInfo, origin) == 40);
static_assert(offsetof(V8ContextInfo, auxData) == 64);
static_assert(offsetof(V8ContextInfo, hasMemoryOnConsole) == 88);
static_assert(sizeof(V8ContextInfo) == 96);

}  // namespace v8_inspector
