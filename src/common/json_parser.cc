// The document parser: the shared scanner's events become the values of a
// document. The text is copied once into the document's arena; strings and
// numbers stay in that copy (escapes are decoded in place, which never
// lengthens a string), and containers are tracked on an explicit stack, so
// no input can exhaust the call stack.
#include <cstring>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/json_scanner.h"

namespace orv {
namespace {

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

}  // namespace

std::size_t DecodeJSONString(std::string_view raw, char* out) {
  using json_scan::Hex4;
  const char* s = raw.data();
  const char* const end = s + raw.size();
  char* const start = out;
  while (s < end) {
    const char* next =
        static_cast<const char*>(std::memchr(s, '\\', static_cast<std::size_t>(end - s)));
    if (!next) next = end;
    std::memmove(out, s, static_cast<std::size_t>(next - s));
    out += next - s;
    s = next;
    if (s == end) break;
    // s is at a backslash the scanner validated.
    switch (s[1]) {
      case 'b':
        *out++ = '\b';
        break;
      case 'f':
        *out++ = '\f';
        break;
      case 'n':
        *out++ = '\n';
        break;
      case 'r':
        *out++ = '\r';
        break;
      case 't':
        *out++ = '\t';
        break;
      case 'u': {
        char32_t cp = 0;
        Hex4(s + 2, cp);
        s += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          char32_t low;
          if (end - s >= 6 && s[0] == '\\' && s[1] == 'u' && Hex4(s + 2, low) && low >= 0xDC00 &&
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
        continue;
      }
      default:  // the quote, the backslash and the slash stand for themselves
        *out++ = s[1];
        break;
    }
    s += 2;
  }
  return static_cast<std::size_t>(out - start);
}

std::string_view PrepareJSONText(std::string_view text, const TJSONParseLimits& limits) {
  if (text.size() > limits.MaxTextSize)
    throw EJSONError("JSON text of " + std::to_string(text.size()) +
                     " bytes is larger than the limit of " + std::to_string(limits.MaxTextSize) +
                     " bytes");
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// Builds the values of a document from the scanner's events. The text it
// scans is the document's own copy, so strings are decoded in place.
class TJSONParser {
 public:
  explicit TJSONParser(TJSONDocument& doc) : doc_(doc) {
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

  TJSONValue* Root() const { return root_; }

  void Open(TJSONKind kind, const char*) { frames_.push_back({Node(kind), children_.size(), {}}); }
  void Close(const char*) {
    const Frame f = frames_.back();
    frames_.pop_back();
    const std::size_t n = children_.size() - f.first;
    if (n > UINT32_MAX) throw EJSONError("Invalid JSON text: too many items in one container");
    TJSONValue** items = nullptr;
    if (n) {
      items = static_cast<TJSONValue**>(doc_.arena_.Allocate(n * sizeof(TJSONValue*)));
      std::memcpy(items, children_.data() + f.first, n * sizeof(TJSONValue*));
    }
    f.container->items_ = items;
    f.container->count_ = static_cast<std::uint32_t>(n);
    f.container->capacity_ = n;
    children_.resize(f.first);
    Complete(f.container);
  }
  void Name(std::string_view raw, bool escaped) { frames_.back().name = Decode(raw, escaped); }
  void String(std::string_view raw, bool escaped) {
    TJSONValue* v = Node(TJSONKind::jkString);
    const std::string_view text = Decode(raw, escaped);
    v->text_ = text.data();
    v->textLen_ = text.size();
    Complete(v);
  }
  void Number(std::string_view digits) {
    TJSONValue* v = Node(TJSONKind::jkNumber);
    v->text_ = digits.data();
    v->textLen_ = digits.size();
    Complete(v);
  }
  void Literal(TJSONKind kind) {
    static constexpr std::string_view kWords[] = {"null", "false", "true"};
    TJSONValue* v = Node(kind);
    const std::string_view word = kWords[static_cast<int>(kind)];
    v->text_ = word.data();
    v->textLen_ = word.size();
    Complete(v);
  }

 private:
  struct Frame {
    TJSONValue* container;
    std::size_t first;      // its first child in children_
    std::string_view name;  // name of the member being read
  };

  TJSONValue* Node(TJSONKind kind) {
    auto* v = new (doc_.arena_.Allocate(sizeof(TJSONValue))) TJSONValue;
    v->kind_ = kind;
    return v;
  }
  static std::string_view Decode(std::string_view raw, bool escaped) {
    if (!escaped) return raw;
    char* text = const_cast<char*>(raw.data());  // the document's own copy
    return {text, DecodeJSONString(raw, text)};
  }
  // v is complete: it goes to its container, or becomes the root.
  void Complete(TJSONValue* v) {
    if (frames_.empty()) {
      root_ = v;
      return;
    }
    const Frame& f = frames_.back();
    if (f.container->kind_ == TJSONKind::jkObject) {
      v->name_ = f.name.data();
      v->nameLen_ = static_cast<std::uint32_t>(f.name.size());
    }
    children_.push_back(v);
  }

  TJSONDocument& doc_;
  TJSONValue* root_ = nullptr;
  // Scratch stacks, kept per thread: a parse never runs inside another.
  static thread_local std::vector<Frame> tFrames;
  static thread_local std::vector<TJSONValue*> tChildren;
  std::vector<Frame>& frames_ = tFrames;
  std::vector<TJSONValue*>& children_ = tChildren;
};

thread_local std::vector<TJSONParser::Frame> TJSONParser::tFrames;
thread_local std::vector<TJSONValue*> TJSONParser::tChildren;

// ---------------------------------------------------------------------------

void TJSONDocument::Parse(std::string_view text, const TJSONParseLimits& limits) {
  text = PrepareJSONText(text, limits);
  arena_.Reset();
  ownedText_.clear();
  root_ = nullptr;
  // The copy lives in the arena: strings are decoded in it in place.
  char* copy = static_cast<char*>(arena_.Allocate(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  ParseInPlace(copy, text.size(), limits);
}

void TJSONDocument::Parse(std::string&& text, const TJSONParseLimits& limits) {
  const std::string_view prepared = PrepareJSONText(text, limits);
  const std::size_t skipped = text.size() - prepared.size();
  arena_.Reset();
  root_ = nullptr;
  ownedText_ = std::move(text);
  ParseInPlace(ownedText_.data() + skipped, ownedText_.size() - skipped, limits);
}

void TJSONDocument::ParseInPlace(char* text, std::size_t size, const TJSONParseLimits& limits) {
  try {
    TJSONParser parser(*this);
    TJSONScanner<TJSONParser>(parser, std::string_view(text, size), limits.MaxDepth).Run();
    root_ = parser.Root();
  } catch (...) {
    Clear();
    throw;
  }
}

}  // namespace orv
