/*
 * Gives the bridge's plain call, frame and error records clear ownership. Each wrapper zeroes its
 * record first, so cleanup can tell by a null pointer that nothing is held. Texts the bridge made
 * go back through the bridge, while texts copied here are freed with delete[], and _own_data tells
 * an error record which of its texts those are. ReportErrorRecord lends a record to a sink without
 * copying the frames' texts; a receiver that wants to keep it copies it with Takeover.
 */
#include "client/v8/call_context.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "common/exceptions.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

// Null stays null, so a missing text remains distinct from an empty one in the copied record.
char16_t* CopyText(const char16_t* text) {
  if (text == nullptr) return nullptr;
  const std::u16string_view view(text);
  // One unit more for the terminator: "abc" takes 4 units.
  auto* copy = new char16_t[view.size() + 1];
  std::memcpy(copy, view.data(), view.size() * sizeof(char16_t));
  copy[view.size()] = u'\0';
  return copy;
}

// The view need not be terminated. This overload allocates even for an empty text, so its result
// is never null.
char16_t* CopyText(std::u16string_view text) {
  auto* copy = new char16_t[text.size() + 1];
  std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  copy[text.size()] = u'\0';
  return copy;
}

}  // namespace

std::string BridgeText(const char16_t* text) {
  return text == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(text));
}

// ---- TCallContext ------------------------------------------------------------

TCallContext::TCallContext() noexcept {
  std::memset(static_cast<::TCallContext*>(this), 0, sizeof(::TCallContext));
}

TCallContext::~TCallContext() { ClearError(); }

void TCallContext::Init(V8Isolate isolate, V8Context context, bool async,
                        SuccessCallback on_success, ::ErrorCallback on_error,
                        void* call_data) noexcept {
  // Without this, CheckError after a successful call would raise the message of an earlier one.
  ClearError();
  _isolate = isolate;
  _context = context;
  _async = async ? 1 : 0;
  _on_success = on_success;
  _on_error = on_error;
  _call_data = call_data;
}

void TCallContext::CheckError() const {
  if (_error != nullptr) throw EClientError(BridgeText(_error));
}

void TCallContext::ClearError() noexcept {
  if (_error == nullptr) return;
  v8_error_clear(_error);
  // The null makes a second call, such as the one from the destructor, do nothing.
  _error = nullptr;
}

// ---- Tv8StackFrameInfo -----------------------------------------------------------

Tv8StackFrameInfo::Tv8StackFrameInfo() noexcept {
  std::memset(static_cast<TStackFrameInfo*>(this), 0, sizeof(TStackFrameInfo));
}

Tv8StackFrameInfo::~Tv8StackFrameInfo() { v8_stack_info_clear(1, this); }

Tv8StackFrameInfo::Tv8StackFrameInfo(Tv8StackFrameInfo&& other) noexcept {
  std::memcpy(static_cast<TStackFrameInfo*>(this), static_cast<TStackFrameInfo*>(&other),
              sizeof(TStackFrameInfo));
  // The texts now belong to this frame; nulling them keeps the destructor of `other` from
  // releasing them a second time.
  other._source_line = other._source_url = other._source = nullptr;
}

Tv8StackFrameInfo& Tv8StackFrameInfo::operator=(Tv8StackFrameInfo&& other) noexcept {
  // Moving a frame onto itself would otherwise release the very texts it is about to take.
  if (this != &other) {
    v8_stack_info_clear(1, this);
    std::memcpy(static_cast<TStackFrameInfo*>(this), static_cast<TStackFrameInfo*>(&other),
                sizeof(TStackFrameInfo));
    other._source_line = other._source_url = other._source = nullptr;
  }
  return *this;
}

// ---- Tv8ErrorData ------------------------------------------------------------------

Tv8ErrorData::Tv8ErrorData() noexcept {
  std::memset(static_cast<TErrorData*>(this), 0, sizeof(TErrorData));
  // Zero could pass for a position, so -1 marks "none".
  _line = -1;
  _column = -1;
}

Tv8ErrorData::~Tv8ErrorData() { Clear(); }

Variant* Tv8ErrorData::HandlerSlot() const noexcept {
  // The slot lies in raw bytes of a packed record, so the pointer is copied out bytewise and not
  // read through a cast.
  Variant* slot = nullptr;
  std::memcpy(&slot, _action_handler, sizeof(slot));
  return slot;
}

void Tv8ErrorData::SetHandlerSlot(Variant* slot) noexcept {
  std::memcpy(_action_handler, &slot, sizeof(slot));
}

void Tv8ErrorData::Clear() noexcept {
  if (_own_data != 0) {
    delete[] _error;
    delete[] _source_url;
    delete[] _source_line;
  }
  // The handler is the record's own even when its texts are borrowed, so it is deleted whatever
  // _own_data says.
  delete HandlerSlot();
  std::memset(static_cast<TErrorData*>(this), 0, sizeof(TErrorData));
  _line = -1;
  _column = -1;
}

bool Tv8ErrorData::IsEmpty() const noexcept { return _error == nullptr || _error[0] == u'\0'; }

void Tv8ErrorData::Takeover(const TErrorData* source) {
  if (source == this) return;
  // Clearing comes before the null test: a null source leaves an empty record.
  Clear();
  if (source == nullptr) return;
  const Variant handler = ActionHandlerOf(source);
  // Set before the copies are made, so if a later allocation throws, the destructor still frees
  // the earlier ones.
  _own_data = 1;
  _kind = source->_kind;
  _error = CopyText(source->_error);
  _source_url = CopyText(source->_source_url);
  _source_line = CopyText(source->_source_line);
  _line = source->_line;
  _column = source->_column;
  _handled = source->_handled;
  if (!handler.IsEmpty()) SetActionHandler(handler);
}

void Tv8ErrorData::AssignFrame(const TStackFrameInfo& frame) noexcept {
  // Clear zeroes the kind, so it is saved across the call.
  const std::int32_t kind = _kind;
  Clear();
  _kind = kind;
  // _own_data is 0 after Clear, which keeps these borrowed pointers from being deleted.
  _source_url = frame._source_url;
  _source_line = frame._source_line;
  _line = frame._line;
  _column = frame._column;
}

void Tv8ErrorData::SetOwnMessage(std::int32_t kind, const std::string& message) {
  Clear();
  _own_data = 1;
  _kind = kind;
  _error = CopyText(Utf8ToUtf16(message));
}

void Tv8ErrorData::SetActionHandler(const Variant& handler) {
  Variant* slot = HandlerSlot();
  if (slot == nullptr) {
    SetHandlerSlot(new Variant(handler));
  } else {
    *slot = handler;
  }
}

Variant Tv8ErrorData::ActionHandlerOf(const TErrorData* record) {
  if (record == nullptr) return {};
  Variant* slot = nullptr;
  std::memcpy(&slot, record->_action_handler, sizeof(slot));
  return slot ? *slot : Variant();
}

void ReportErrorRecord(std::int32_t kind, std::string_view message, const Variant& action_handler,
                       const Tv8StackFrames& frames, const TErrorCallback& sink) {
  if (!sink) return;
  std::u16string text = Utf8ToUtf16(message);
  Tv8ErrorData record;
  if (!frames.empty()) {
    // AssignFrame clears the record, so the kind, message and handler must be set after it.
    record.AssignFrame(frames.front());
    record._call_stack = const_cast<Tv8StackFrameInfo*>(frames.data());
    record._call_stack_size = static_cast<std::int32_t>(frames.size());
  }
  record._kind = kind;
  record._error = text.data();
  if (!action_handler.IsEmpty()) record.SetActionHandler(action_handler);
  sink(&record);
  // The texts belong to the frames and the message above; only the handler
  // is the record's own.
  record._error = nullptr;
  record._source_url = nullptr;
  record._source_line = nullptr;
  record._call_stack = nullptr;
}

}  // namespace orv
