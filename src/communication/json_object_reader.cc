#include "communication/json_object_reader.h"

namespace orv {

namespace {

bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

TJsonObjectReader::TState TJsonObjectReader::Scan() {
  if (state_ == TState::Complete || state_ == TState::NotAnObject || state_ == TState::TooLong)
    return state_;
  const std::size_t size = buffer_.size();
  while (scan_ < size) {
    const char c = buffer_[scan_];
    if (closers_.empty()) {
      // Before an object: blanks are dropped, anything but "{" is wrong.
      if (IsJsonBlank(c)) {
        head_ = ++scan_;
        continue;
      }
      if (c != '{') return state_ = TState::NotAnObject;
    }
    // Every byte of the object counts against the cap as it is looked at, so
    // the outcome is the same however the peer cut its writes.
    if (scan_ - head_ >= maxBytes_) return state_ = TState::TooLong;
    if (inString_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        inString_ = false;
    } else if (c == '"') {
      inString_ = true;
    } else if (c == '{') {
      closers_.push_back('}');
    } else if (c == '[') {
      closers_.push_back(']');
    } else if (c == '}' || c == ']') {
      // "{ ... ]" is no object: refused here, not left to the parser.
      if (c != closers_.back()) return state_ = TState::NotAnObject;
      closers_.pop_back();
      if (closers_.empty()) {
        ++scan_;
        return state_ = TState::Complete;
      }
    }
    ++scan_;
  }
  if (closers_.empty()) {
    Clear();  // only blanks arrived
    return state_;
  }
  return state_ = TState::Incomplete;
}

std::string TJsonObjectReader::TakeObject() {
  if (state_ != TState::Complete) return {};
  std::string object = buffer_.substr(head_, scan_ - head_);
  head_ = scan_;
  closers_.clear();
  state_ = TState::Blank;
  // Drop what was taken once it is most of the buffer, so that a run of
  // small objects costs no copy of the rest for each one.
  if (head_ == buffer_.size()) {
    Clear();
  } else if (head_ > buffer_.size() / 2) {
    buffer_.erase(0, head_);
    scan_ -= head_;
    head_ = 0;
  }
  return object;
}

void TJsonObjectReader::Clear() {
  buffer_.clear();
  closers_.clear();
  head_ = scan_ = 0;
  inString_ = escaped_ = false;
  state_ = TState::Blank;
}

}  // namespace orv
