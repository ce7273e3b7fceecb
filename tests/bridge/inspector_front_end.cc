/*
 * Carries protocol texts between the tests and the debugger. Sent texts are queued with the
 * debugger; replies arrive through the output callback, are stored under one mutex and wake the
 * waiting threads. A debugger's Connect opens a session, pumps the isolate's messages and then
 * waits for each answer. A wait that times out is remembered, so the front end can give up and
 * release the isolate's thread.
 */
#include "bridge/inspector_front_end.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orv::bridge_test {

// `text` is measured by `length`, not by a terminator. It is converted before the lock is taken,
// so waiting threads are held up only for the append.
void FrontEnd::Output(uint32_t session, const char16_t* text, int32_t length, void* self) {
  auto* front = static_cast<FrontEnd*>(self);
  Received received{session, Utf8(std::u16string_view(text, size_t(length)))};
  {
    std::lock_guard lock(front->mutex_);
    front->received_.push_back(std::move(received));
  }
  front->arrived_.notify_all();
}

void FrontEnd::Send(V8InspectorClient client, int32_t session, std::string_view json) {
  const std::u16string text = U(json);
  v8_debugger_on_front_message(client, session, text.data(), int32_t(text.size()));
}

std::optional<std::string> FrontEnd::WaitFor(uint32_t session, std::string_view needle) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  // Each wake-up scans from the first text, so one that arrived before the call matches at once
  // and can satisfy several waits.
  const bool arrived = arrived_.wait_for(lock, std::chrono::minutes(1), [&] {
    for (const Received& received : received_) {
      if (received.session == session && received.text.find(needle) != std::string::npos) {
        found = received.text;
        return true;
      }
    }
    return false;
  });
  if (!arrived) {
    missed_ = true;
    ADD_FAILURE() << "the debugger never sent session " << session << " " << needle;
  }
  return found;
}

void FrontEnd::AddGaveUpGlobal(Engine& engine) {
  // The record is a member because the function template is given its address; `_data` comes back
  // as `self`.
  gave_up_function_._name = u"frontEndGaveUp";
  gave_up_function_._args_count = 0;
  gave_up_function_._data = this;
  // The engine's contexts hand it to their functions as the context data.
  gave_up_function_._func.function = [](V8FunctionCallbackInfo info, void* context_engine,
                                        void* self) {
    uint8_t gave_up = static_cast<FrontEnd*>(self)->gave_up_;
    TArg slot = Slot(V8T_BOOLEAN, &gave_up);
    v8_function_result_set(static_cast<Engine*>(context_engine)->isolate, nullptr, info, &slot);
  };
  V8FunctionTemplate function = v8_function_template_new(engine.isolate, &gave_up_function_);
  v8_global_add_function(engine.isolate, engine.global, gave_up_function_._name, function);
  engine.owned_cells.push_back(function);
}

void FrontEnd::GiveUp(V8InspectorClient client, int32_t session) {
  // Set before the session closes, so a script resumed from a pause already sees it.
  gave_up_ = true;
  v8_debugger_wait_for_debugger_client(client, false);
  v8_debugger_session_free(client, session);
}

std::vector<FrontEnd::Received> FrontEnd::All() {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> FrontEnd::Texts(uint32_t session) {
  std::vector<std::string> texts;
  for (const Received& received : All()) {
    if (received.session == session) texts.push_back(received.text);
  }
  return texts;
}

Debugger::Debugger(Engine& engine, FrontEnd& front, V8Context context)
    : engine_(engine), front_(front), context_(context ? context : engine.context) {
  client = v8_debugger_new(engine.isolate, context_, &FrontEnd::Output, &front);
  if (client == nullptr) ADD_FAILURE() << "v8_debugger_new failed";
}

void Debugger::Free() {
  // Makes an early Free followed by the destructor's call release the debugger once.
  if (client == nullptr) return;
  v8_debugger_free(engine_.isolate, context_, client);
  client = nullptr;
}

void Debugger::Connect(int32_t session, std::initializer_list<std::string_view> domains) {
  v8_debugger_session_new(client, session);
  std::vector<std::string> answers;
  for (std::string_view domain : domains) {
    const int id = next_id_++;
    FrontEnd::Send(
        client, session,
        R"({"id":)" + std::to_string(id) + R"(,"method":")" + std::string(domain) + R"(.enable"})");
    // The comma ends the id, so 100000 cannot match a longer number.
    answers.push_back(R"({"id":)" + std::to_string(id) + ",");
  }
  // Sending only queues, so this thread must pump before it blocks in the waits.
  v8_process_messages(engine_.isolate, context_, 10);
  for (const std::string& answer : answers) front_.WaitFor(uint32_t(session), answer);
}

std::string JsonString(std::string_view json, std::string_view key) {
  std::string marker = "\"";
  marker.append(key).append("\":\"");
  const size_t start = json.find(marker);
  if (start == std::string_view::npos) return {};
  const size_t begin = start + marker.size();
  // With no closing quote the result is empty.
  const size_t end = json.find('"', begin);
  return std::string(json.substr(begin, end == std::string_view::npos ? 0 : end - begin));
}

}  // namespace orv::bridge_test
