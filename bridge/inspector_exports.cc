// The debugger's exports: making and freeing a context's inspector client,
// and the queueing exports that DevTools connection threads call.
#include <string>

#include "inspector.h"

using namespace orv::bridge;

namespace {

InspectorClient* ClientOf(V8InspectorClient handle) {
  return reinterpret_cast<InspectorClient*>(handle);
}

}  // namespace

extern "C" {

V8InspectorClient v8_debugger_new(V8Isolate handle, V8Context context,
                                  DebuggerOutputCallback output, void* user_data) {
  return Guarded("v8_debugger_new", V8InspectorClient(nullptr), [&]() -> V8InspectorClient {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return nullptr;
    ContextFrame frame(isolate, context);
    ContextRecord* record = frame.ok() ? ContextRecord::Of(frame.context()) : nullptr;
    if (record == nullptr || !InspectorAbiMatches()) return nullptr;
    auto* client = new InspectorClient(isolate, frame.context(), output, user_data);
    record->inspector_client = client;
    // The console's messages reach the front end as under node's own
    // inspector. A failure costs only them: it is reported, the debugger runs.
    v8::TryCatch try_catch(isolate);
    if (!ForwardConsoleToInspector(record, frame.context()) && try_catch.HasCaught())
      ReportException(nullptr, isolate, frame.context(), try_catch, false);
    return reinterpret_cast<V8InspectorClient>(client);
  });
}

void v8_debugger_free(V8Isolate handle, V8Context context, V8InspectorClient client) {
  Guarded("v8_debugger_free", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr || client == nullptr) return;
    ContextFrame frame(isolate, context);
    ContextRecord* record = frame.ok() ? ContextRecord::Of(frame.context()) : nullptr;
    // A newer debugger of the context stays the one debugBreak() uses.
    if (record != nullptr && record->inspector_client == ClientOf(client)) {
      record->inspector_client = nullptr;
    }
    delete ClientOf(client);
  });
}

void v8_debugger_session_new(V8InspectorClient client, int32_t session_id) {
  Guarded("v8_debugger_session_new", [&] {
    InspectorClient::QueueMessage(ClientOf(client), session_id, u"#Debugger.connect");
  });
}

void v8_debugger_session_free(V8InspectorClient client, int32_t session_id) {
  Guarded("v8_debugger_session_free", [&] {
    InspectorClient::QueueMessage(ClientOf(client), session_id, u"#Debugger.disconnect");
  });
}

void v8_debugger_on_front_message(V8InspectorClient client, int32_t session_id,
                                  const char16_t* message, int32_t length) {
  Guarded("v8_debugger_on_front_message", [&] {
    std::u16string text;
    if (message != nullptr && length > 0) text.assign(message, size_t(length));
    InspectorClient::QueueMessage(ClientOf(client), session_id, std::move(text));
  });
}

bool v8_debugger_wait_for_debugger_client(V8InspectorClient client, bool wait) {
  return Guarded("v8_debugger_wait_for_debugger_client", false, [&] {
    if (!wait) return InspectorClient::CancelWait(ClientOf(client));
    // Once found, the client lives until v8_debugger_free, which runs on
    // this thread too.
    if (!InspectorClient::Exists(ClientOf(client))) return false;
    v8::Isolate* isolate = ClientOf(client)->isolate();
    IsolateFrame frame(isolate);
    return ClientOf(client)->WaitForFrontEnd();
  });
}

}  // extern "C"
