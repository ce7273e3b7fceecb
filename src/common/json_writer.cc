// The compact and indented JSON writers. Both walk the tree without recursion
// and copy runs of plain characters in one piece.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "common/json.h"
#include "rtl/unicode.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orv {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Collects the text in a scratch block from the thread's pool, then appends
// it to the string in one piece.
class TJSONOut {
 public:
  explicit TJSONOut(std::string& s) : s_(s) {}
  TJSONOut(const TJSONOut&) = delete;
  TJSONOut& operator=(const TJSONOut&) = delete;
  ~TJSONOut() { TJSONArena::GiveBlock(std::move(block_)); }

  char* Room(std::size_t n) {
    if (block_.size - pos_ < n) Grow(n);
    return block_.data.get() + pos_;
  }
  void Put(char c) {
    *Room(1) = c;
    ++pos_;
  }
  void Put(const char* p, std::size_t n) {
    std::memcpy(Room(n), p, n);
    pos_ += n;
  }
  void Put(std::string_view s) { Put(s.data(), s.size()); }
  void Fill(char c, std::size_t n) {
    std::memset(Room(n), c, n);
    pos_ += n;
  }
  // Appends what was written to the string.
  void Finish() { s_.append(block_.data.get(), pos_); }

 private:
  void Grow(std::size_t n) {
    TJSONArena::Block bigger =
        TJSONArena::TakeBlock(std::max({block_.size * 2, pos_ + n, std::size_t{65536}}));
    if (pos_) std::memcpy(bigger.data.get(), block_.data.get(), pos_);
    TJSONArena::GiveBlock(std::move(block_));
    block_ = std::move(bigger);
  }

  std::string& s_;
  TJSONArena::Block block_;
  std::size_t pos_ = 0;
};

// Bytes that a writer cannot copy as they are: the quote, the backslash,
// control characters and (to be escaped or checked) bytes above 0x7F.
inline bool NeedsCare(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

const char* FindCare(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed compare puts both the control characters and the bytes above
    // 0x7F (negative as signed) below the blank.
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmplt_epi8(v, space));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p < end && !NeedsCare(static_cast<unsigned char>(*p))) ++p;
  return p;
}

void PutString(TJSONOut& out, std::string_view text, bool asciiOnly) {
  out.Put('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* run = FindCare(p, end);
    if (run != p) out.Put(p, static_cast<std::size_t>(run - p));
    p = run;
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out.Put("\\\"", 2);
          break;
        case '\\':
          out.Put("\\\\", 2);
          break;
        case '\b':
          out.Put("\\b", 2);
          break;
        case '\t':
          out.Put("\\t", 2);
          break;
        case '\n':
          out.Put("\\n", 2);
          break;
        case '\f':
          out.Put("\\f", 2);
          break;
        case '\r':
          out.Put("\\r", 2);
          break;
        default:
          if (asciiOnly) {
            const char esc[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 15]};
            out.Put(esc, 6);
          } else {
            // The indented form escapes the named characters only: the
            // platform's texts carry the others as they are.
            out.Put(static_cast<char>(c));
          }
      }
      ++p;
      continue;
    }
    std::size_t pos = static_cast<std::size_t>(p - text.data());
    const std::size_t start = pos;
    char32_t cp = DecodeUtf8(text, pos);
    const std::size_t length = pos - start;
    const bool malformed =
        cp == kReplacementChar && !(length == 3 && static_cast<unsigned char>(text[start]) == 0xEF);
    if (malformed) cp = kReplacementChar;
    if (asciiOnly) {
      auto escape = [&out](char32_t unit) {
        const char esc[6] = {'\\',
                             'u',
                             kHexDigits[(unit >> 12) & 15],
                             kHexDigits[(unit >> 8) & 15],
                             kHexDigits[(unit >> 4) & 15],
                             kHexDigits[unit & 15]};
        out.Put(esc, 6);
      };
      if (cp >= 0x10000) {
        escape(0xD800 + ((cp - 0x10000) >> 10));
        escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        escape(cp);
      }
    } else if (malformed) {
      out.Put("\xEF\xBF\xBD", 3);
    } else {
      out.Put(p, length);
    }
    p = text.data() + pos;
  }
  out.Put('"');
}

void PutNewLine(TJSONOut& out, std::size_t level) {
  out.Put("\r\n", 2);
  out.Fill(' ', level * 4);
}

void Write(TJSONOut& out, const TJSONValue& root, bool pretty, std::size_t base) {
  struct Level {
    const TJSONValue* container;
    std::size_t next;
  };
  std::vector<Level> open;
  const TJSONValue* v = &root;
  for (;;) {
    switch (v->Kind()) {
      case TJSONKind::jkString:
        PutString(out, v->Text(), !pretty);
        break;
      case TJSONKind::jkArray:
      case TJSONKind::jkObject:
        out.Put(v->IsArray() ? '[' : '{');
        if (v->Count() == 0)
          out.Put(v->IsArray() ? ']' : '}');
        else
          open.push_back({v, 0});
        break;
      default:  // numbers keep their digits; literals their words
        out.Put(v->Text());
    }
    // Next value to write, closing the containers that are done.
    for (;;) {
      if (open.empty()) return;
      Level& level = open.back();
      if (level.next < level.container->Count()) {
        if (level.next > 0) out.Put(',');
        if (pretty) PutNewLine(out, base + open.size());
        v = level.container->Child(level.next++);
        if (level.container->IsObject()) {
          PutString(out, v->Name(), !pretty);
          if (pretty)
            out.Put(": ", 2);
          else
            out.Put(':');
        }
        break;
      }
      const bool isArray = level.container->IsArray();
      open.pop_back();
      if (pretty) PutNewLine(out, base + open.size());
      out.Put(isArray ? ']' : '}');
    }
  }
}

}  // namespace

void AppendJSON(std::string& out, const TJSONValue& value, bool pretty, std::size_t indentLevel) {
  TJSONOut o(out);
  Write(o, value, pretty, indentLevel);
  o.Finish();
}

std::string JSONText(const TJSONValue& value, bool pretty) {
  std::string s;
  AppendJSON(s, value, pretty, 0);
  return s;
}

void AppendJSONString(std::string& out, std::string_view text, bool asciiOnly) {
  TJSONOut o(out);
  PutString(o, text, asciiOnly);
  o.Finish();
}

}  // namespace orv
