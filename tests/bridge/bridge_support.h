// Helpers of the bridge tests. They drive the library only through its C
// interface: one V8 initialisation per test process (a gtest environment),
// fresh engines on fresh threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvandel_v8.h"

namespace orv::bridge_test {

std::u16string U(std::string_view utf8);
std::string Utf8(std::u16string_view text);
std::string Utf8(const char16_t* text);  // "" for null

// What the process-wide initialisation saw.
struct InitOutcome {
  int32_t refused_result = -1;  // v8_init with a file-access restriction switch
  std::string refused_error;    // v8_init_error after it
  int32_t result = -1;          // the real v8_init
  Tv8Platform platform{};       // its record
};
const InitOutcome& Init();

struct FrameCopy {
  int frame = 0, line = 0, column = 0;
  std::string source_line, source_url, source;
  bool source_line_null = false, source_url_null = false;
};

// A copy of an error record made during its callback.
struct ErrorCopy {
  int kind = 0;
  std::string error, source_url, source_line;
  bool source_url_null = false, source_line_null = false;
  int line = 0, column = 0;
  std::vector<FrameCopy> frames;

  static ErrorCopy From(const TErrorData* data);
};

// A call context that records every error the library delivers to it.
class Call {
 public:
  Call(V8Isolate isolate, V8Context context, bool async = false);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  TCallContext* get() { return &context_; }
  // The text the library left in _error for the latest error ("" when none).
  // The library stores it before it calls _on_error; the error callback
  // takes it from there, as a caller must, so no text is lost.
  std::string TakeError();

  std::vector<ErrorCopy> errors;
  std::vector<std::string> error_fields;  // _error as seen by each error callback
  bool mark_handled = false;              // set _handled in the error callback
  std::vector<std::string> successes;     // texts of success values (async)
  std::function<void(V8Value)> on_success;

 private:
  TCallContext context_{};
};

// One isolate with one context, made on the calling thread; the destructor
// frees them in order.
class Engine {
 public:
  // `add_globals` may add templates to the global template before the
  // context is made.
  explicit Engine(const std::function<void(Engine&)>& add_globals = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  V8Isolate isolate = nullptr;
  V8ObjectTemplate global = nullptr;
  V8Context context = nullptr;
  std::vector<ErrorCopy> context_errors;  // from the context's error callback
  int context_data_seen = 0;              // callbacks that got this engine as data
  void* user = nullptr;                   // what the test hangs on the engine
  std::vector<V8Handle> owned_cells;      // released before the isolate goes

  // Evaluates `code` (script name `name`) into `result`; records errors.
  bool Eval(std::string_view code, TArg* result, Call* call = nullptr,
            std::string_view name = "/orvandel/test.js");
  double Number(std::string_view code);
  bool Bool(std::string_view code);
  std::string Text(std::string_view code);
  // A new cell of the value (free it with v8_object_template_free).
  V8Object Object(std::string_view code);
  void Pump(int rounds);
};

// Runs `body` on a thread of its own and waits for it.
void OnFreshThread(const std::function<void()>& body);

// A slot of `type` whose storage is `storage`.
template <class T>
TArg Slot(int32_t type, T* storage) {
  TArg slot{};
  slot._v8VType = type;
  slot._v8VPtr = storage;
  return slot;
}

}  // namespace orv::bridge_test
