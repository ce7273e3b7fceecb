#pragma once
// A reader of whole JSON objects from a byte stream that has no length
// prefixes: the server's answer to the connection handshake and the
// messages it pushes between replies are JSON objects one after the other.
//
//   TJsonObjectReader reader(TransferLimits().MaxJsonFrameBytes);
//   reader.Append(bytes);
//   while (reader.Scan() == TJsonObjectReader::TState::Complete)
//     Deliver(reader.TakeObject());
//
// Only where an object ends is found here (strings with their escapes and
// nesting are followed, and a closing bracket must match the one it closes);
// its content is checked by whoever parses it. Each
// byte is looked at once, however the stream is cut into pieces, and an
// object may grow to maxBytes at most, so a peer that never ends its object
// costs neither quadratic time nor unbounded memory.
#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

class TJsonObjectReader {
 public:
  enum class TState {
    Blank,        // nothing but white space is buffered (it is dropped)
    Incomplete,   // an object has begun and is still arriving
    Complete,     // an object is whole: TakeObject takes it
    NotAnObject,  // the buffered text does not begin with "{", or a bracket
                  // closes one of the other kind ("{ ... ]")
    TooLong,      // the object passed maxBytes without ending
  };

  explicit TJsonObjectReader(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  void Append(std::string_view bytes) { buffer_.append(bytes); }
  // Looks at the bytes appended since the last call and tells how the
  // first object stands. Once Complete, NotAnObject or TooLong it stays so
  // until the object is taken or the reader cleared.
  TState Scan();
  // The first object, after Scan said Complete; what follows it stays
  // buffered and is scanned next.
  std::string TakeObject();
  // The buffered bytes, from the first object (or what stands in its place).
  std::string_view Buffered() const { return std::string_view(buffer_).substr(head_); }
  bool Empty() const { return head_ == buffer_.size(); }
  // Drops everything and starts again.
  void Clear();

  std::size_t MaxBytes() const { return maxBytes_; }
  void SetMaxBytes(std::size_t maxBytes) { maxBytes_ = maxBytes; }

 private:
  std::size_t maxBytes_;
  std::string buffer_;
  std::size_t head_ = 0;  // where the first object (or its blanks) begins
  std::size_t scan_ = 0;  // the next byte to look at
  // The closing brackets the open object and arrays wait for, innermost
  // last; no longer than the buffer, which maxBytes bounds.
  std::string closers_;
  bool inString_ = false;
  bool escaped_ = false;
  TState state_ = TState::Blank;
};

}  // namespace orv
