#pragma once
// The JSON grammar, once for every reader: the document parser builds its
// tree from the scanner's events, the result-table reader fills a table
// straight from them. Sharing the scanner makes both accept and refuse
// exactly the same texts, with the same messages.
//
// The scanner reads a text it does not own and never writes to it; it reads
// nothing past the end. Strings are handed over raw (between the quotes,
// escapes validated but not decoded); DecodeJSONString decodes them.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orv {

namespace json_scan {

constexpr bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool Hex4(const char* p, char32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = HexValue(p[i]);
    if (h < 0) return false;
    value = (value << 4) | static_cast<char32_t>(h);
  }
  return true;
}

// The first quote or backslash at or after s, or end when there is none.
inline const char* FindQuoteOrBackslash(const char* s, const char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; end - s >= 16; s += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
    if (mask) return s + std::countr_zero(mask);
  }
#endif
  while (s < end && *s != '"' && *s != '\\') ++s;
  return s;
}

}  // namespace json_scan

// Decodes the raw content of a string that the scanner accepted into out,
// which has room for raw.size() bytes (decoding never lengthens a string;
// out may be raw.data() itself). Escaped lone surrogates become U+FFFD.
// Returns the decoded length.
std::size_t DecodeJSONString(std::string_view raw, char* out);

// The raw text of a JSON string decoded into scratch when it has escapes;
// otherwise raw itself.
inline std::string_view JSONStringText(std::string_view raw, bool escaped, std::string& scratch) {
  if (!escaped) return raw;
  scratch.resize(raw.size());
  scratch.resize(DecodeJSONString(raw, scratch.data()));
  return scratch;
}

// Skips a UTF-8 byte-order mark and checks the text's size against the limits
// (EJSONError).
std::string_view PrepareJSONText(std::string_view text, const TJSONParseLimits& limits);

// Scans one JSON value (strict grammar, blanks around it) and reports it to
// the handler, which provides:
//   void Open(TJSONKind kind, const char* at);   // object or array; at: its bracket
//   void Close(const char* after);               // after: past its bracket
//   void Name(std::string_view raw, bool escaped);
//   void String(std::string_view raw, bool escaped);
//   void Number(std::string_view digits);
//   void Literal(TJSONKind kind);                // null, false, true
// Raises EJSONError naming the line and column of the first fault; the
// handler has then seen the events up to it.
template <class Handler>
class TJSONScanner {
 public:
  TJSONScanner(Handler& handler, std::string_view text, std::size_t maxDepth)
      : h_(handler),
        begin_(text.data()),
        end_(text.data() + text.size()),
        p_(begin_),
        maxDepth_(maxDepth) {}
  TJSONScanner(const TJSONScanner&) = delete;
  TJSONScanner& operator=(const TJSONScanner&) = delete;

  void Run();

 private:
  char Peek() const { return p_ < end_ ? *p_ : '\0'; }
  char At(const char* s) const { return s < end_ ? *s : '\0'; }
  void SkipBlanks() {
    while (p_ < end_ && json_scan::IsBlank(*p_)) ++p_;
  }
  [[noreturn]] void Fail(const char* at, const std::string& what) const;
  std::string_view ScanString(bool& escaped);
  void ReadMemberName();
  void ReadNumber();
  void ReadLiteral(const char* word, std::size_t length, TJSONKind kind);
  void Open(TJSONKind kind);

  Handler& h_;
  const char* begin_;
  const char* end_;
  const char* p_;
  std::size_t maxDepth_;
  // One entry per open container: whether it is an object.
  std::vector<bool> objects_;
};

template <class Handler>
void TJSONScanner<Handler>::Fail(const char* at, const std::string& what) const {
  std::size_t line = 1, column = 1;
  for (const char* c = begin_; c < at && c < end_; ++c) {
    if (*c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  throw EJSONError("Invalid JSON text at line " + std::to_string(line) + ", column " +
                   std::to_string(column) + ": " + what);
}

// p_ is at the opening quote; leaves p_ after the closing one.
template <class Handler>
std::string_view TJSONScanner<Handler>::ScanString(bool& escaped) {
  using json_scan::FindQuoteOrBackslash;
  const char* const start = p_ + 1;
  const char* s = FindQuoteOrBackslash(start, end_);
  if (s == end_) Fail(p_, "unterminated string");
  escaped = false;
  while (*s == '\\') {
    // s is at a backslash.
    escaped = true;
    switch (At(s + 1)) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        s += 2;
        break;
      case 'u': {
        char32_t cp;
        if (end_ - s < 6 || !json_scan::Hex4(s + 2, cp)) Fail(s, "invalid \\u escape");
        s += 6;
        break;
      }
      default:
        Fail(s, s + 1 >= end_ ? "unterminated string" : "invalid escape sequence");
    }
    s = FindQuoteOrBackslash(s, end_);
    if (s == end_) Fail(p_, "unterminated string");
  }
  p_ = s + 1;
  return {start, static_cast<std::size_t>(s - start)};
}

template <class Handler>
void TJSONScanner<Handler>::ReadMemberName() {
  if (Peek() != '"') Fail(p_, p_ >= end_ ? "unexpected end of text" : "expected a member name");
  bool escaped;
  const std::string_view name = ScanString(escaped);
  if (name.size() > UINT32_MAX) Fail(p_, "member name too long");
  h_.Name(name, escaped);
  SkipBlanks();
  if (Peek() != ':') Fail(p_, "expected ':' after a member name");
  ++p_;
  SkipBlanks();
}

template <class Handler>
void TJSONScanner<Handler>::ReadNumber() {
  using json_scan::IsDigit;
  const char* s = p_;
  if (At(s) == '-') ++s;
  if (At(s) == '0') {
    ++s;
  } else if (IsDigit(At(s))) {
    while (IsDigit(At(++s))) {
    }
  } else {
    Fail(s, "invalid number");
  }
  if (At(s) == '.') {
    if (!IsDigit(At(++s))) Fail(s, "invalid number");
    while (IsDigit(At(++s))) {
    }
  }
  if (At(s) == 'e' || At(s) == 'E') {
    ++s;
    if (At(s) == '+' || At(s) == '-') ++s;
    if (!IsDigit(At(s))) Fail(s, "invalid number");
    while (IsDigit(At(++s))) {
    }
  }
  const std::string_view digits(p_, static_cast<std::size_t>(s - p_));
  p_ = s;
  h_.Number(digits);
}

template <class Handler>
void TJSONScanner<Handler>::ReadLiteral(const char* word, std::size_t length, TJSONKind kind) {
  if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0)
    Fail(p_, "unexpected character");
  p_ += length;
  h_.Literal(kind);
}

template <class Handler>
void TJSONScanner<Handler>::Open(TJSONKind kind) {
  if (objects_.size() >= maxDepth_)
    Fail(p_, "nesting deeper than " + std::to_string(maxDepth_) + " levels");
  h_.Open(kind, p_);
  objects_.push_back(kind == TJSONKind::jkObject);
  ++p_;
  SkipBlanks();
}

template <class Handler>
void TJSONScanner<Handler>::Run() {
  SkipBlanks();
  for (;;) {
    // A value starts at p_.
    switch (Peek()) {
      case '{':
        Open(TJSONKind::jkObject);
        if (Peek() == '}') {
          ++p_;
          objects_.pop_back();
          h_.Close(p_);
          break;
        }
        ReadMemberName();
        continue;
      case '[':
        Open(TJSONKind::jkArray);
        if (Peek() == ']') {
          ++p_;
          objects_.pop_back();
          h_.Close(p_);
          break;
        }
        continue;
      case '"': {
        bool escaped;
        const std::string_view raw = ScanString(escaped);
        h_.String(raw, escaped);
        break;
      }
      case 't':
        ReadLiteral("true", 4, TJSONKind::jkTrue);
        break;
      case 'f':
        ReadLiteral("false", 5, TJSONKind::jkFalse);
        break;
      case 'n':
        ReadLiteral("null", 4, TJSONKind::jkNull);
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        ReadNumber();
        break;
      default:
        Fail(p_, p_ >= end_ ? "unexpected end of text" : "unexpected character");
    }
    // A value is complete: go on in its container, closing the containers
    // that end right after it.
    for (;;) {
      if (objects_.empty()) {
        SkipBlanks();
        if (p_ != end_) Fail(p_, "unexpected text after the end of the value");
        return;
      }
      const bool inObject = objects_.back();
      SkipBlanks();
      if (Peek() == ',') {
        ++p_;
        SkipBlanks();
        if (inObject) ReadMemberName();
        break;
      }
      if (Peek() != (inObject ? '}' : ']')) {
        if (p_ >= end_) Fail(p_, "unexpected end of text");
        Fail(p_, inObject ? "expected ',' or '}'" : "expected ',' or ']'");
      }
      ++p_;
      objects_.pop_back();
      h_.Close(p_);
    }
  }
}

}  // namespace orv
