#pragma once
// The native side of the bridge's call and error records.
//
// TCallContext, Tv8ErrorData and Tv8StackFrameInfo have exactly the layout
// of the bridge's records (they add no fields), so their addresses go to the
// bridge as they are; what they add is ownership: each frees exactly the
// texts it owns when it goes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvandel_v8.h"
#include "rtl/variant.h"

namespace orv {

// Receives an error record, valid during the call only; it may set _handled
// to keep the record from going further.
using TErrorCallback = std::function<void(TErrorData* error)>;

namespace detail {
template <class T>
struct SuccessCallbackOf {
  using type = std::function<void(const T& result)>;
};
template <>
struct SuccessCallbackOf<void> {
  using type = std::function<void()>;
};
}  // namespace detail

// Receives the result of an asynchronous evaluation or call.
template <class T>
using TSuccessCallback = typename detail::SuccessCallbackOf<T>::type;

// The text of a bridge text ("" for null), as UTF-8.
std::string BridgeText(const char16_t* text);

// The record of one compile, evaluation or call. The bridge keeps its address
// while an asynchronous call is pending and leaves the message of the last
// error in _error, which the record owns: it can be neither copied nor
// assigned.
class TCallContext : public ::TCallContext {
 public:
  TCallContext() noexcept;
  ~TCallContext();
  TCallContext(const TCallContext&) = delete;
  TCallContext& operator=(const TCallContext&) = delete;

  // Sets the six fields; a message left by an earlier call is released.
  void Init(V8Isolate isolate, V8Context context, bool async, SuccessCallback on_success,
            ::ErrorCallback on_error, void* call_data) noexcept;
  // Raises EClientError with the message the bridge left; the message stays.
  void CheckError() const;
  void ClearError() noexcept;
  // The message the bridge left ("" when none).
  std::string ErrorText() const { return BridgeText(_error); }
};
static_assert(sizeof(TCallContext) == sizeof(::TCallContext));

// One frame of a script stack, filled only by the bridge (through
// Tv8Context::GetStackFrames); it frees its texts through the bridge when it
// goes. Frames move but are never copied.
struct Tv8StackFrameInfo : TStackFrameInfo {
  Tv8StackFrameInfo() noexcept;
  ~Tv8StackFrameInfo();
  Tv8StackFrameInfo(Tv8StackFrameInfo&& other) noexcept;
  Tv8StackFrameInfo& operator=(Tv8StackFrameInfo&& other) noexcept;
  Tv8StackFrameInfo(const Tv8StackFrameInfo&) = delete;
  Tv8StackFrameInfo& operator=(const Tv8StackFrameInfo&) = delete;
};
static_assert(sizeof(Tv8StackFrameInfo) == sizeof(TStackFrameInfo),
              "frames are handed to the bridge as an array");

using Tv8StackFrames = std::vector<Tv8StackFrameInfo>;

// An error record of the native side. _own_data tells that _error,
// _source_url and _source_line are the record's own copies; _action_handler
// carries a value that consumers of error records attach (kept outside the
// packed bytes, which hold only a pointer to it, so a record that comes from
// the bridge, all zeros there, simply has none).
struct Tv8ErrorData : TErrorData {
  Tv8ErrorData() noexcept;
  ~Tv8ErrorData();
  Tv8ErrorData(const Tv8ErrorData&) = delete;
  Tv8ErrorData& operator=(const Tv8ErrorData&) = delete;

  // Frees what the record owns and zeroes it (_line and _column -1).
  void Clear() noexcept;
  // No message, or an empty one.
  bool IsEmpty() const noexcept;
  // Clear, then (for a record) own copies of kind, texts, position, _handled
  // and the action handler; the frames are never taken over.
  void Takeover(const TErrorData* source);
  // Takes position and script of a frame without copying its texts: the
  // frame must outlive the use of the record. _kind keeps its value.
  void AssignFrame(const TStackFrameInfo& frame) noexcept;
  // Sets the message as an own copy (the record's other texts are released).
  void SetOwnMessage(std::int32_t kind, const std::string& message);

  std::string Message() const { return BridgeText(_error); }
  Variant ActionHandler() const { return ActionHandlerOf(this); }
  void SetActionHandler(const Variant& handler);

  // The action handler of any record (empty for the bridge's own records).
  static Variant ActionHandlerOf(const TErrorData* record);

 private:
  Variant* HandlerSlot() const noexcept;
  void SetHandlerSlot(Variant* slot) noexcept;
};
static_assert(sizeof(Tv8ErrorData) == sizeof(TErrorData));

// Hands `sink` a record of the kind, the message and the action handler
// (empty: none); the frames (when any) go with it, the first giving the
// position. The record borrows the message and the frames' texts: it is
// valid during the call only.
void ReportErrorRecord(std::int32_t kind, std::string_view message, const Variant& action_handler,
                       const Tv8StackFrames& frames, const TErrorCallback& sink);

}  // namespace orv
