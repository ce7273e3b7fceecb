/*
 * Gives the bridge tests their text conversion, error capture and engine lifetime on top of the
 * library's C interface. A gtest environment initialises V8 before the first test and cleans up
 * after the last, leaving what it saw in g_init for Init() to hand out. A test then makes an
 * Engine, usually inside OnFreshThread, and evaluates code through Eval or its typed wrappers.
 * Errors come back through C callbacks whose data pointer leads to the Call or Engine;
 * ErrorCopy::From copies each record there. Strings cross the interface as UTF-16, so U and Utf8
 * convert on the way in and out.
 */
#include "bridge/bridge_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace orv::bridge_test {

// The lead byte gives the number of continuation bytes and the top bits of the code point. For the
// bytes C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9.
std::u16string U(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = c;
    size_t extra = 0;
    if (c >= 0xF0) {
      code = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      code = c & 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      code = c & 0x1F;
      extra = 1;
    }
    // The second bound keeps a sequence cut off by the end of the text from reading past it.
    for (size_t k = 1; k <= extra && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += extra + 1;
    // UTF-16 needs a surrogate pair here. U+1F600 less 0x10000 is 0xF600, which splits into 0xD800
    // + 0x3D and 0xDC00 + 0x200, that is D83D DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(char16_t(0xD800 + (code >> 10)));
      out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(char16_t(code));
    }
  }
  return out;
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    // Joins a surrogate pair; ++i consumes the second unit so that the loop does not encode it
    // again. D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600, four bytes in UTF-8.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (code < 0x80) {
      out.push_back(char(code));
    } else if (code < 0x800) {
      out.push_back(char(0xC0 | (code >> 6)));
      out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(char(0xE0 | (code >> 12)));
      out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(char(0x80 | (code & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (code >> 18)));
      out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(char(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// A string view must not be built from a null pointer, so null is answered first.
std::string Utf8(const char16_t* text) {
  return text == nullptr ? std::string() : Utf8(std::u16string_view(text));
}

// ---- Process-wide initialisation ---------------------------------------------

namespace {

InitOutcome g_init;

// Copies the text before handing the buffer back to the library.
std::string TakeInitError() {
  char16_t* text = v8_init_error();
  std::string out = Utf8(text);
  v8_error_clear(text);
  return out;
}

class BridgeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A restriction that node 18 cannot honour is refused, before anything starts.
    const char* restricted[] = {"-allow-fs-read", "/tmp"};
    Tv8Platform refused{};
    refused._argc = 2;
    refused._argv = restricted;
    g_init.refused_result = v8_init(&refused);
    // Taken before the next v8_init, so that the text belongs to the refused attempt.
    g_init.refused_error = TakeInitError();

    const char* args[] = {"-ide", "-some-switch", "value"};
    g_init.platform._argc = 3;
    g_init.platform._argv = args;
    g_init.result = v8_init(&g_init.platform);
    // The record outlives this function but args does not, so the pointer is dropped before it
    // dangles.
    g_init.platform._argv = nullptr;
    ASSERT_EQ(g_init.result, 1) << TakeInitError();
  }

  void TearDown() override {
    v8_cleanup();
    // V8 starts once per process: a second start is refused with a reason.
    Tv8Platform again{};
    EXPECT_EQ(v8_init(&again), 0);
    EXPECT_NE(TakeInitError().find("again"), std::string::npos);
  }
};

// Registration happens during static initialisation, ahead of the test run. gtest owns the
// environment and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new BridgeEnvironment);

}  // namespace

const InitOutcome& Init() { return g_init; }

// ---- Errors -------------------------------------------------------------------

ErrorCopy ErrorCopy::From(const TErrorData* data) {
  ErrorCopy copy;
  copy.kind = data->_kind;
  copy.error = Utf8(data->_error);
  copy.source_url = Utf8(data->_source_url);
  // Utf8 turns null into "", so a separate flag keeps the two apart.
  copy.source_url_null = data->_source_url == nullptr;
  copy.source_line = Utf8(data->_source_line);
  copy.source_line_null = data->_source_line == nullptr;
  copy.line = data->_line;
  copy.column = data->_column;
  for (int i = 0; i < data->_call_stack_size; ++i) {
    const TStackFrameInfo& frame = data->_call_stack[i];
    FrameCopy f;
    f.frame = frame._frame;
    f.line = frame._line;
    f.column = frame._column;
    f.source_line = Utf8(frame._source_line);
    f.source_line_null = frame._source_line == nullptr;
    f.source_url = Utf8(frame._source_url);
    f.source_url_null = frame._source_url == nullptr;
    f.source = Utf8(frame._source);
    copy.frames.push_back(std::move(f));
  }
  return copy;
}

// ---- Call contexts ---------------------------------------------------------------

Call::Call(V8Isolate isolate, V8Context context, bool async) {
  context_._isolate = isolate;
  context_._context = context;
  context_._async = async ? 1 : 0;
  // The callbacks are captureless lambdas, as C function pointers require, and find their Call
  // through this pointer. The object must therefore stay at one address, which is why it cannot be
  // copied.
  context_._call_data = this;
  context_._on_error = [](TErrorData* data, void* self) {
    auto* call = static_cast<Call*>(self);
    call->errors.push_back(ErrorCopy::From(data));
    // Moves the text out of the context and nulls the field, so that neither the destructor nor
    // the next error clears the same buffer again.
    char16_t* field = call->context_._error;
    call->error_fields.push_back(field == nullptr ? "<not set>" : Utf8(field));
    v8_error_clear(field);
    call->context_._error = nullptr;
    if (call->mark_handled) data->_handled = 1;
  };
  context_._on_success = [](V8Value value, void* self) {
    auto* call = static_cast<Call*>(self);
    if (call->on_success) call->on_success(value);
  };
}

Call::~Call() { v8_error_clear(context_._error); }

// Returns the newest text and forgets them all, so a second call gives "" until another error
// arrives. The errors list is left alone.
std::string Call::TakeError() {
  std::string out = error_fields.empty() ? std::string() : error_fields.back();
  error_fields.clear();
  return out;
}

// ---- Engines ------------------------------------------------------------------------

Engine::Engine(const std::function<void(Engine&)>& add_globals) {
  // A constructor cannot use gtest's ASSERT macros, so failures are added by hand. A null isolate
  // also tells the destructor that there is nothing to free.
  isolate = v8_isolate_new();
  if (isolate == nullptr) {
    ADD_FAILURE() << "v8_isolate_new failed";
    return;
  }
  v8_isolate_enter(isolate);
  global = v8_object_template_new(isolate, 0);
  // Runs while context is still null: the context below is built from this template.
  if (add_globals) add_globals(*this);
  const ErrorCallback on_context_error = [](TErrorData* data, void* self) {
    auto* engine = static_cast<Engine*>(self);
    ++engine->context_data_seen;
    engine->context_errors.push_back(ErrorCopy::From(data));
  };
  context = v8_context_new(isolate, 1, global, on_context_error, this);
  if (context == nullptr) ADD_FAILURE() << "v8_context_new failed";
}

// Releases in reverse order of creation; everything that takes the isolate goes before the isolate
// itself.
Engine::~Engine() {
  if (isolate == nullptr) return;
  if (context != nullptr) v8_context_free(isolate, context);
  for (V8Handle cell : owned_cells) v8_class_template_free(cell);
  v8_object_template_free(global);
  v8_isolate_leave(isolate);
  v8_isolate_free(isolate);
}

// Without a caller's Call, a failed evaluation fails the test at once. With one, the test judges
// the recorded errors itself.
bool Engine::Eval(std::string_view code, TArg* result, Call* call, std::string_view name) {
  Call own(isolate, context);
  Call* used = call ? call : &own;
  const std::u16string source = U(code);
  const std::u16string script_name = U(name);
  const bool ok = v8_eval_script(used->get(), script_name.c_str(), source.c_str(), result);
  if (call == nullptr && !ok)
    ADD_FAILURE() << "evaluation failed: " << own.TakeError() << "\n" << code;
  return ok;
}

double Engine::Number(std::string_view code) {
  // A recognisable number that shows when nothing wrote the slot.
  double value = -12345;
  TArg slot = Slot(V8T_DOUBLE, &value);
  Eval(code, &slot);
  return value;
}

bool Engine::Bool(std::string_view code) {
  uint8_t value = 0;
  TArg slot = Slot(V8T_BOOLEAN, &value);
  Eval(code, &slot);
  return value != 0;
}

std::string Engine::Text(std::string_view code) {
  const char* value = nullptr;
  TArg slot = Slot(V8T_UTF8STRING, &value);
  Eval(code, &slot);
  // The copy must come before the clear, which gives up the slot's string.
  std::string out = value ? value : "";
  v8_value_clear_ex(isolate, nullptr, &slot);
  return out;
}

V8Object Engine::Object(std::string_view code) {
  V8Object cell = nullptr;
  TArg slot = Slot(V8T_JSOBJECT, &cell);
  Eval(code, &slot);
  return cell;  // slot._v8Data is the same cell: the caller owns it
}

void Engine::Pump(int rounds) { v8_process_messages(isolate, context, rounds); }

void OnFreshThread(const std::function<void()>& body) {
  std::thread thread(body);
  thread.join();
}

}  // namespace orv::bridge_test
