// The JSON parser: one pass over a private, padded copy of the text. Strings
// and numbers stay in that copy (escapes are decoded in place, which never
// lengthens a string), values go to the document's arena, and containers are
// tracked on an explicit stack, so no input can exhaust the call stack.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "common/json.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orv {
namespace {

// Zero bytes after the text: the scanners read up to 16 bytes at a time and
// look a few bytes ahead without checking the end first.
constexpr std::size_t kPadding = 32;

constexpr bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Hex4(const char* p, char32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = HexValue(p[i]);
    if (h < 0) return false;
    value = (value << 4) | static_cast<char32_t>(h);
  }
  return true;
}

char* PutUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The first quote or backslash at or after s, or end when there is none
// before it. Relies on the padding after end.
const char* FindQuoteOrBackslash(const char* s, const char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (;; s += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
    if (mask) {
      const char* hit = s + std::countr_zero(mask);
      return hit < end ? hit : end;
    }
    if (s + 16 >= end) return end;
  }
#else
  while (s < end && *s != '"' && *s != '\\') ++s;
  return s;
#endif
}

}  // namespace

class TJSONParser {
 public:
  TJSONParser(TJSONDocument& doc, char* begin, char* end, const TJSONParseLimits& limits)
      : doc_(doc), begin_(begin), end_(end), p_(begin), maxDepth_(limits.MaxDepth) {
    frames_.clear();
    children_.clear();
  }
  ~TJSONParser() {
    // A huge text should not pin its scratch memory to the thread.
    constexpr std::size_t kKeep = std::size_t{1} << 20;
    if (children_.capacity() > kKeep) std::vector<TJSONValue*>().swap(children_);
    if (frames_.capacity() > kKeep) std::vector<Frame>().swap(frames_);
  }
  TJSONParser(const TJSONParser&) = delete;
  TJSONParser& operator=(const TJSONParser&) = delete;

  TJSONValue* Parse();

 private:
  struct Frame {
    TJSONValue* container;
    std::size_t first;  // its first child in children_
    const char* name;   // name of the member being read
    std::uint32_t nameLen;
  };

  [[noreturn]] void Fail(const char* at, const std::string& what) const;

  TJSONValue* Node(TJSONKind kind) {
    auto* v = new (doc_.arena_.Allocate(sizeof(TJSONValue))) TJSONValue;
    v->kind_ = kind;
    return v;
  }
  void SkipBlanks() {
    while (IsBlank(*p_)) ++p_;
  }
  std::string_view ReadString();
  void ReadMemberName();
  TJSONValue* ReadNumber();
  TJSONValue* ReadLiteral(const char* word, std::size_t length, TJSONKind kind);
  void Open(TJSONKind kind);
  TJSONValue* Close();

  TJSONDocument& doc_;
  const char* begin_;
  char* end_;
  char* p_;
  std::size_t maxDepth_;
  // Scratch stacks, kept per thread: a parse never runs inside another.
  static thread_local std::vector<Frame> tFrames;
  static thread_local std::vector<TJSONValue*> tChildren;
  std::vector<Frame>& frames_ = tFrames;
  std::vector<TJSONValue*>& children_ = tChildren;
};

thread_local std::vector<TJSONParser::Frame> TJSONParser::tFrames;
thread_local std::vector<TJSONValue*> TJSONParser::tChildren;

void TJSONParser::Fail(const char* at, const std::string& what) const {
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
std::string_view TJSONParser::ReadString() {
  char* const start = p_ + 1;
  char* s = const_cast<char*>(FindQuoteOrBackslash(start, end_));
  if (s == end_) Fail(p_, "unterminated string");
  if (*s == '"') {
    p_ = s + 1;
    return {start, static_cast<std::size_t>(s - start)};
  }
  char* out = s;
  for (;;) {
    // s is at a backslash.
    switch (s[1]) {
      case '"':
      case '\\':
      case '/':
        *out++ = s[1];
        s += 2;
        break;
      case 'b':
        *out++ = '\b';
        s += 2;
        break;
      case 'f':
        *out++ = '\f';
        s += 2;
        break;
      case 'n':
        *out++ = '\n';
        s += 2;
        break;
      case 'r':
        *out++ = '\r';
        s += 2;
        break;
      case 't':
        *out++ = '\t';
        s += 2;
        break;
      case 'u': {
        char32_t cp;
        if (s + 6 > end_ || !Hex4(s + 2, cp)) Fail(s, "invalid \\u escape");
        s += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          char32_t low;
          if (s + 6 <= end_ && s[0] == '\\' && s[1] == 'u' && Hex4(s + 2, low) && low >= 0xDC00 &&
              low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            s += 6;
          } else {
            cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        out = PutUtf8(out, cp);
        break;
      }
      default:
        Fail(s, s + 1 >= end_ ? "unterminated string" : "invalid escape sequence");
    }
    char* next = const_cast<char*>(FindQuoteOrBackslash(s, end_));
    if (next == end_) Fail(p_, "unterminated string");
    std::memmove(out, s, static_cast<std::size_t>(next - s));
    out += next - s;
    s = next;
    if (*s == '"') {
      p_ = s + 1;
      return {start, static_cast<std::size_t>(out - start)};
    }
  }
}

void TJSONParser::ReadMemberName() {
  if (*p_ != '"') Fail(p_, p_ >= end_ ? "unexpected end of text" : "expected a member name");
  const std::string_view name = ReadString();
  if (name.size() > UINT32_MAX) Fail(p_, "member name too long");
  Frame& f = frames_.back();
  f.name = name.data();
  f.nameLen = static_cast<std::uint32_t>(name.size());
  SkipBlanks();
  if (*p_ != ':') Fail(p_, "expected ':' after a member name");
  ++p_;
  SkipBlanks();
}

TJSONValue* TJSONParser::ReadNumber() {
  char* s = p_;
  if (*s == '-') ++s;
  if (*s == '0') {
    ++s;
  } else if (IsDigit(*s)) {
    while (IsDigit(*++s)) {
    }
  } else {
    Fail(s, "invalid number");
  }
  if (*s == '.') {
    if (!IsDigit(*++s)) Fail(s, "invalid number");
    while (IsDigit(*++s)) {
    }
  }
  if (*s == 'e' || *s == 'E') {
    ++s;
    if (*s == '+' || *s == '-') ++s;
    if (!IsDigit(*s)) Fail(s, "invalid number");
    while (IsDigit(*++s)) {
    }
  }
  TJSONValue* v = Node(TJSONKind::jkNumber);
  v->text_ = p_;
  v->textLen_ = static_cast<std::size_t>(s - p_);
  p_ = s;
  return v;
}

TJSONValue* TJSONParser::ReadLiteral(const char* word, std::size_t length, TJSONKind kind) {
  if (std::memcmp(p_, word, length) != 0) Fail(p_, "unexpected character");
  TJSONValue* v = Node(kind);
  v->text_ = word;
  v->textLen_ = length;
  p_ += length;
  return v;
}

void TJSONParser::Open(TJSONKind kind) {
  if (frames_.size() >= maxDepth_)
    Fail(p_, "nesting deeper than " + std::to_string(maxDepth_) + " levels");
  TJSONValue* v = Node(kind);
  frames_.push_back({v, children_.size(), nullptr, 0});
  ++p_;
  SkipBlanks();
}

TJSONValue* TJSONParser::Close() {
  const Frame f = frames_.back();
  frames_.pop_back();
  const std::size_t n = children_.size() - f.first;
  if (n > UINT32_MAX) Fail(p_, "too many items");
  TJSONValue** items = nullptr;
  if (n) {
    items = static_cast<TJSONValue**>(doc_.arena_.Allocate(n * sizeof(TJSONValue*)));
    std::memcpy(items, children_.data() + f.first, n * sizeof(TJSONValue*));
  }
  f.container->items_ = items;
  f.container->count_ = static_cast<std::uint32_t>(n);
  f.container->capacity_ = n;
  children_.resize(f.first);
  return f.container;
}

TJSONValue* TJSONParser::Parse() {
  SkipBlanks();
  TJSONValue* v;
  for (;;) {
    // A value starts at p_.
    switch (*p_) {
      case '{':
        Open(TJSONKind::jkObject);
        if (*p_ == '}') {
          ++p_;
          v = Close();
          break;
        }
        ReadMemberName();
        continue;
      case '[':
        Open(TJSONKind::jkArray);
        if (*p_ == ']') {
          ++p_;
          v = Close();
          break;
        }
        continue;
      case '"': {
        const std::string_view text = ReadString();
        v = Node(TJSONKind::jkString);
        v->text_ = text.data();
        v->textLen_ = text.size();
        break;
      }
      case 't':
        v = ReadLiteral("true", 4, TJSONKind::jkTrue);
        break;
      case 'f':
        v = ReadLiteral("false", 5, TJSONKind::jkFalse);
        break;
      case 'n':
        v = ReadLiteral("null", 4, TJSONKind::jkNull);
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
        v = ReadNumber();
        break;
      default:
        Fail(p_, p_ >= end_ ? "unexpected end of text" : "unexpected character");
    }
    // v is complete: hand it to its container, closing the containers that
    // end right after it.
    for (;;) {
      if (frames_.empty()) {
        SkipBlanks();
        if (p_ != end_) Fail(p_, "unexpected text after the end of the value");
        return v;
      }
      Frame& f = frames_.back();
      const bool inObject = f.container->kind_ == TJSONKind::jkObject;
      if (inObject) {
        v->name_ = f.name;
        v->nameLen_ = f.nameLen;
      }
      children_.push_back(v);
      SkipBlanks();
      if (*p_ == ',') {
        ++p_;
        SkipBlanks();
        if (inObject) ReadMemberName();
        break;
      }
      if (*p_ != (inObject ? '}' : ']')) {
        if (p_ >= end_) Fail(p_, "unexpected end of text");
        Fail(p_, inObject ? "expected ',' or '}'" : "expected ',' or ']'");
      }
      ++p_;
      v = Close();
    }
  }
}

// ---------------------------------------------------------------------------

namespace {
void CheckSize(std::size_t size, const TJSONParseLimits& limits) {
  if (size > limits.MaxTextSize)
    throw EJSONError("JSON text of " + std::to_string(size) +
                     " bytes is larger than the limit of " + std::to_string(limits.MaxTextSize) +
                     " bytes");
}
}  // namespace

void TJSONDocument::Parse(std::string_view text, const TJSONParseLimits& limits) {
  CheckSize(text.size(), limits);
  arena_.Reset();
  ownedText_.clear();
  root_ = nullptr;
  // The copy lives in the arena: strings are decoded in it in place.
  char* copy = static_cast<char*>(arena_.Allocate(text.size() + kPadding));
  std::memcpy(copy, text.data(), text.size());
  std::memset(copy + text.size(), 0, kPadding);
  ParseInPlace(copy, text.size(), limits);
}

void TJSONDocument::Parse(std::string&& text, const TJSONParseLimits& limits) {
  CheckSize(text.size(), limits);
  arena_.Reset();
  root_ = nullptr;
  ownedText_ = std::move(text);
  const std::size_t size = ownedText_.size();
  ownedText_.append(kPadding, '\0');
  ParseInPlace(ownedText_.data(), size, limits);
}

void TJSONDocument::ParseInPlace(char* text, std::size_t size, const TJSONParseLimits& limits) {
  char* begin = text;
  char* end = text + size;
  if (size >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;
  try {
    TJSONParser parser(*this, begin, end, limits);
    root_ = parser.Parse();
  } catch (...) {
    Clear();
    throw;
  }
}

}  // namespace orv
