// Error records: built from the engine's messages and stacks, delivered to
// the call's and the context's error callbacks; script errors thrown on the
// caller's behalf; the current stack and script name.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bridge.h"

namespace orv::bridge {
namespace {

constexpr int kCurrentStackDepth = 5;
constexpr auto kStackOptions = v8::StackTrace::kDetailed;
static_assert(kStackOptions == 127);

void FillFrame(v8::Isolate* isolate, v8::Local<v8::StackFrame> frame, int index,
               TStackFrameInfo* out) {
  v8::Location location = frame->GetLocation();  // 0-based
  const int line = location.GetLineNumber() + 1;
  const std::u16string source = ToU16(isolate, frame->GetScriptSource());
  out->_frame = index;
  out->_line = line;
  out->_column = location.GetColumnNumber() + 1;
  out->_source_line = HeapText(SourceLineAt(source, line));
  out->_source_url = HeapText(isolate, frame->GetScriptNameOrSourceURL());
  out->_source = HeapText(source);
}

void ClearFrame(TStackFrameInfo* frame) {
  std::free(frame->_source_line);
  std::free(frame->_source_url);
  std::free(frame->_source);
  frame->_source_line = frame->_source_url = frame->_source = nullptr;
}

v8::Local<v8::StackTrace> CurrentStack(v8::Isolate* isolate, int depth) {
  return v8::StackTrace::CurrentStackTrace(isolate, depth, kStackOptions);
}

// One error record with its texts and frames, owned for the duration of the
// delivery.
class ErrorRecord {
 public:
  ErrorRecord() {
    std::memset(&data_, 0, sizeof(data_));
    data_._kind = 2;
    data_._line = -1;
    data_._column = -1;
  }
  ~ErrorRecord() {
    std::free(data_._error);
    std::free(data_._source_url);
    std::free(data_._source_line);
    for (auto& frame : frames_) ClearFrame(&frame);
  }
  ErrorRecord(const ErrorRecord&) = delete;
  ErrorRecord& operator=(const ErrorRecord&) = delete;

  TErrorData& data() { return data_; }

  // The native member that script is calling now, which keeps the failure
  // (and reports an earlier one it never raised); null outside native
  // members.
  static const NativeMemberCall* RaisedInto(v8::Isolate* isolate, const TErrorData& data,
                                            v8::Local<v8::Value> exception) {
    IsolateState* state = IsolateState::Of(isolate);
    const NativeMemberCall* member = state != nullptr ? state->native_member : nullptr;
    if (member == nullptr) return nullptr;
    member->ReportUnraised();
    member->failure.Reset();
    if (!exception.IsEmpty()) member->failure.Reset(isolate, exception);
    member->failure_text = View(data._error);
    return member;
  }

  void SetFrames(v8::Isolate* isolate, v8::Local<v8::StackTrace> trace) {
    if (trace.IsEmpty()) return;
    const int count = trace->GetFrameCount();
    frames_.resize(size_t(count));
    for (int i = 0; i < count; ++i)
      FillFrame(isolate, trace->GetFrame(isolate, uint32_t(i)), i, &frames_[size_t(i)]);
    data_._call_stack = frames_.empty() ? nullptr : frames_.data();
    data_._call_stack_size = count;
  }

  // Fills position and frames from the message: its stored stack trace, else
  // the current stack.
  void SetFromMessage(v8::Isolate* isolate, v8::Local<v8::Context> context,
                      v8::Local<v8::Message> message, bool missing_name_reads_undefined) {
    data_._error = HeapText(isolate, message->Get());
    v8::Local<v8::Value> name = message->GetScriptResourceName();
    v8::Local<v8::String> name_text;
    if (name.IsEmpty() || name->IsUndefined()) {
      if (missing_name_reads_undefined) name_text = NewAsciiString(isolate, "undefined");
    } else if (name->IsString()) {
      name_text = name.As<v8::String>();
    } else {
      v8::TryCatch ignore(isolate);  // a name that cannot be shown stays empty
      name_text = name->ToString(context).FromMaybe(v8::Local<v8::String>());
    }
    data_._source_url = HeapText(isolate, name_text);
    data_._source_line =
        HeapText(isolate, message->GetSourceLine(context).FromMaybe(v8::Local<v8::String>()));
    data_._line = message->GetLineNumber(context).FromMaybe(-1);
    data_._column = message->GetStartColumn(context).FromMaybe(-1);
    v8::Local<v8::StackTrace> trace = message->GetStackTrace();
    SetFrames(isolate, trace.IsEmpty() ? CurrentStack(isolate, kCurrentStackDepth) : trace);
  }

  // Stores a copy of the message in the call context, then hands the record
  // to the call's error callback and, unless that marks it handled, to the
  // context's. A failure raised to the native member that made the call
  // (`raised`, see ReportException) reaches the context's callback only if
  // the member does not raise it to script: when the member returns.
  static void Deliver(const std::shared_ptr<ErrorRecord>& record, TCallContext* call,
                      v8::Isolate* isolate, bool raised = false,
                      v8::Local<v8::Value> exception = {}) {
    TErrorData& data = record->data_;
    ContextRecord* context = nullptr;
    const NativeMemberCall* member = nullptr;
    if (call != nullptr) {
      call->_error = HeapText(View(data._error));
      context = ContextRecord::Of(OpenCell<v8::Context>(isolate, call->_context));
      if (raised) member = RaisedInto(isolate, data, exception);
      ErrorCallback on_error = call->_on_error;
      if (on_error != nullptr) on_error(&data, call->_call_data);
    } else {
      context = ContextRecord::Of(isolate->GetCurrentContext());
    }
    if (data._handled != 0 || context == nullptr || context->error_callback == nullptr) return;
    if (member == nullptr) {
      context->error_callback(&data, context->context_data);
      return;
    }
    member->unraised = [record, context] {
      context->error_callback(&record->data_, context->context_data);
    };
  }

 private:
  TErrorData data_;
  std::vector<TStackFrameInfo> frames_;
};

}  // namespace

void ReportException(TCallContext* call, v8::Isolate* isolate, v8::Local<v8::Context> context,
                     const v8::TryCatch& try_catch, bool raised) {
  const auto record = std::make_shared<ErrorRecord>();
  v8::Local<v8::Message> message = try_catch.Message();
  if (message.IsEmpty()) {
    record->data()._error = HeapText(u"");
    record->SetFrames(isolate, CurrentStack(isolate, kCurrentStackDepth));
  } else {
    record->SetFromMessage(isolate, context, message, false);
  }
  ErrorRecord::Deliver(record, call, isolate, raised, try_catch.Exception());
}

void ReportText(TCallContext* call, v8::Isolate* isolate, std::u16string_view text,
                bool raised) {
  const auto record = std::make_shared<ErrorRecord>();
  TErrorData& data = record->data();
  data._error = HeapText(text);
  record->SetFrames(isolate, CurrentStack(isolate, kCurrentStackDepth));
  if (data._call_stack_size > 0) {
    const TStackFrameInfo& innermost = data._call_stack[0];
    data._source_url = HeapText(View(innermost._source_url));
    data._source_line = HeapText(View(innermost._source_line));
    data._line = innermost._line;
    data._column = innermost._column;
  }
  ErrorRecord::Deliver(record, call, isolate, raised);
}

void ReportRejection(TCallContext* call, v8::Isolate* isolate, v8::Local<v8::Context> context,
                     v8::Local<v8::Message> message, v8::Local<v8::Value> reason, bool raised) {
  const auto record = std::make_shared<ErrorRecord>();
  record->SetFromMessage(isolate, context, message, true);
  ErrorRecord::Deliver(record, call, isolate, raised, reason);
}

void ThrowError(v8::Isolate* isolate, int32_t type, std::u16string_view message) {
  // Error objects come from the current context's constructors.
  if (!isolate->InContext()) return;
  v8::Local<v8::String> text = NewString(isolate, message);
  v8::Local<v8::Value> error;
  switch (type) {
    case V8E_RANGE_ERROR:
      error = v8::Exception::RangeError(text);
      break;
    case V8E_REFERENCE_ERROR:
      error = v8::Exception::ReferenceError(text);
      break;
    case V8E_SYNTAX_ERROR:
      error = v8::Exception::SyntaxError(text);
      break;
    case V8E_TYPE_ERROR:
      error = v8::Exception::TypeError(text);
      break;
    default:
      error = v8::Exception::Error(text);
      break;
  }
  isolate->ThrowException(error);
}

}  // namespace orv::bridge

using namespace orv::bridge;

namespace {

// Copies at most V8_SCRIPT_NAME_UNITS units of `name` into the zeroed buffer.
void CopyScriptName(char16_t* buffer, std::u16string_view name) {
  std::copy_n(name.begin(), std::min<size_t>(name.size(), V8_SCRIPT_NAME_UNITS), buffer);
}

}  // namespace

extern "C" {

void v8_throw_exception(V8Isolate handle, int32_t type, const char16_t* message) {
  Guarded("v8_throw_exception", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    IsolateFrame frame(isolate);
    // The native member raises the failure of a script call it made: the
    // script gets the original exception, not an error with its report.
    IsolateState* state = IsolateState::Of(isolate);
    const NativeMemberCall* member = state != nullptr ? state->native_member : nullptr;
    // A failure the host marked handled is not reported later, but is raised
    // all the same.
    if (member != nullptr && (member->unraised || !member->failure.IsEmpty()) &&
        member->failure_text == View(message)) {
      member->unraised = nullptr;
      member->failure_text.clear();
      if (!member->failure.IsEmpty()) {
        isolate->ThrowException(member->failure.Get(isolate));
        member->failure.Reset();
        return;
      }
    }
    ThrowError(isolate, type, View(message));
  });
}

void v8_error_clear(void* text) { std::free(text); }

void v8_error_data_clear(TErrorData* error_data) {
  if (error_data == nullptr) return;
  std::free(error_data->_error);
  std::free(error_data->_source_url);
  std::free(error_data->_source_line);
  std::free(error_data->_call_stack);
  error_data->_error = error_data->_source_url = error_data->_source_line = nullptr;
  error_data->_call_stack = nullptr;
  error_data->_call_stack_size = 0;
  error_data->_line = -1;
  error_data->_column = -1;
}

int32_t v8_stack_info_get(V8Isolate handle, int32_t max, TStackFrameInfo* frames) {
  return Guarded("v8_stack_info_get", int32_t(0), [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr || frames == nullptr || max <= 0) return int32_t(0);
    IsolateFrame frame(isolate);
    v8::Local<v8::StackTrace> trace = CurrentStack(isolate, max);
    const int count = std::min(trace->GetFrameCount(), int(max));
    for (int i = 0; i < count; ++i)
      FillFrame(isolate, trace->GetFrame(isolate, uint32_t(i)), i, &frames[i]);
    return int32_t(count);
  });
}

void v8_stack_info_clear(int32_t count, TStackFrameInfo* frames) {
  if (frames == nullptr) return;
  for (int32_t i = 0; i < count; ++i) ClearFrame(&frames[i]);
}

void v8_function_script_name_or_source_url(V8Isolate handle, void*, char16_t* buffer) {
  Guarded("v8_function_script_name_or_source_url", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr || buffer == nullptr) return;
    IsolateFrame frame(isolate);
    std::fill_n(buffer, V8_SCRIPT_NAME_UNITS, u'\0');
    CopyScriptName(buffer, ToU16(isolate, v8::StackTrace::CurrentScriptNameOrSourceURL(isolate)));
  });
}

void v8_function_script_name_or_source_path(V8Isolate handle, V8Context context, char16_t* buffer) {
  Guarded("v8_function_script_name_or_source_path", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr || buffer == nullptr) return;
    ContextFrame frame(isolate, context);
    std::fill_n(buffer, V8_SCRIPT_NAME_UNITS, u'\0');
    v8::Local<v8::String> name = v8::StackTrace::CurrentScriptNameOrSourceURL(isolate);
    const std::u16string text = ToU16(isolate, name);
    if (!(text.starts_with(u"file:"))) {
      // Plain paths, and URLs of other schemes ("http:", "https:"), which no
      // path stands for, are given as they are.
      CopyScriptName(buffer, text);
      return;
    }
    ContextRecord* record = frame.ok() ? ContextRecord::Of(frame.context()) : nullptr;
    if (record == nullptr || record->file_url_to_path.IsEmpty()) return;
    // The converter's refusal of a malformed URL must not reach the script.
    v8::TryCatch refusal(isolate);
    v8::Local<v8::Value> argument = name;
    v8::Local<v8::Value> path;
    if (record->file_url_to_path.Get(isolate)
            ->Call(frame.context(), frame.context()->Global(), 1, &argument)
            .ToLocal(&path) &&
        path->IsString()) {
      CopyScriptName(buffer, ToU16(isolate, path.As<v8::String>()));
    }
  });
}

}  // extern "C"
