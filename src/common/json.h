#pragma once
// The JSON document model: an ordered tree of values that keeps member order
// and duplicate member names, a strict single-pass parser, and the compact
// and indented writers whose escaping and layout the serializer's JSON
// format fixes.
//
// Every value of a document lives in the document's arena and stays where it
// is until the document is cleared or parsed again, so a pointer to a value is
// a stable handle. Numbers keep the digits as written: nothing is lost or
// reformatted between reading and writing, and the reader decides how to
// convert them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/exception.h"

namespace orv {

// Text that is not JSON, or JSON beyond the reader's limits.
class EJSONError : public Exception {
 public:
  using Exception::Exception;
};

// Caps on what a peer can make the parser do. Texts come from the server, from
// files and from scripts: the caps keep a hostile or broken text from
// exhausting the stack or the memory. Exceeding one is an EJSONError.
struct TJSONParseLimits {
  // Open arrays and objects at one time.
  std::size_t MaxDepth = 1000;
  // Bytes of text.
  std::size_t MaxTextSize = std::size_t{512} << 20;
};

// The process-wide limits every parse uses unless told otherwise. Set them at
// start-up, before other threads parse.
TJSONParseLimits& JSONParseLimits();

enum class TJSONKind : std::uint8_t {
  jkNull,
  jkFalse,
  jkTrue,
  jkNumber,
  jkString,
  jkArray,
  jkObject
};

class TJSONDocument;

class TJSONValue {
 public:
  TJSONValue(const TJSONValue&) = delete;
  TJSONValue& operator=(const TJSONValue&) = delete;

  TJSONKind Kind() const noexcept { return kind_; }
  bool IsNull() const noexcept { return kind_ == TJSONKind::jkNull; }
  bool IsBool() const noexcept { return kind_ == TJSONKind::jkTrue || kind_ == TJSONKind::jkFalse; }
  bool IsTrue() const noexcept { return kind_ == TJSONKind::jkTrue; }
  bool IsNumber() const noexcept { return kind_ == TJSONKind::jkNumber; }
  bool IsString() const noexcept { return kind_ == TJSONKind::jkString; }
  bool IsArray() const noexcept { return kind_ == TJSONKind::jkArray; }
  bool IsObject() const noexcept { return kind_ == TJSONKind::jkObject; }
  bool IsContainer() const noexcept { return kind_ >= TJSONKind::jkArray; }

  // The member name of a value inside an object; empty elsewhere.
  std::string_view Name() const noexcept { return {name_, nameLen_}; }
  // The content of a string, the digits of a number as written, "true",
  // "false" or "null"; empty for arrays and objects.
  std::string_view Text() const noexcept {
    return IsContainer() ? std::string_view() : std::string_view(text_, textLen_);
  }

  // Members of an object or items of an array, in order; none for scalars.
  std::size_t Count() const noexcept { return IsContainer() ? count_ : 0; }
  std::span<TJSONValue* const> Children() const noexcept {
    return IsContainer() ? std::span<TJSONValue* const>(items_, count_)
                         : std::span<TJSONValue* const>();
  }
  // Child number index, or null when there is none.
  TJSONValue* Child(std::size_t index) const noexcept {
    return index < Count() ? items_[index] : nullptr;
  }
  // The first member of an object whose name equals name exactly, or null.
  TJSONValue* Find(std::string_view name) const noexcept;

 private:
  friend class TJSONDocument;
  friend class TJSONParser;

  TJSONValue() = default;

  const char* name_ = nullptr;
  union {
    const char* text_;
    TJSONValue** items_;
  };
  union {
    std::size_t textLen_;
    std::size_t capacity_;  // containers: room in items_
  };
  std::uint32_t nameLen_ = 0;
  std::uint32_t count_ = 0;
  TJSONKind kind_ = TJSONKind::jkNull;
};

// A bump allocator for the values and texts of one document. Its blocks go
// back to a small per-thread pool when the document is done with them, so
// that the next document on the thread finds memory that is already mapped
// (first touches of fresh memory cost more than the parsing itself).
class TJSONArena {
 public:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };

  TJSONArena() = default;
  TJSONArena(const TJSONArena&) = delete;
  TJSONArena& operator=(const TJSONArena&) = delete;
  ~TJSONArena();

  // A block of at least size bytes: one from the thread's pool, or a new one.
  static Block TakeBlock(std::size_t size);
  // Hands a block to the thread's pool (or frees it when the pool is full).
  static void GiveBlock(Block&& block) noexcept;

  void* Allocate(std::size_t size) {
    size = (size + 7) & ~std::size_t{7};
    if (static_cast<std::size_t>(end_ - next_) < size) Grow(size);
    void* p = next_;
    next_ += size;
    return p;
  }
  // Drops everything; keeps the largest block for the next use.
  void Reset() noexcept;

 private:
  void Grow(std::size_t size);

  std::vector<Block> blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

class TJSONDocument {
 public:
  // A document whose root is an empty object.
  TJSONDocument();
  TJSONDocument(const TJSONDocument&) = delete;
  TJSONDocument& operator=(const TJSONDocument&) = delete;

  TJSONValue* Root() const noexcept { return root_; }
  // Any value of this document becomes the root.
  void SetRoot(TJSONValue* value) noexcept { root_ = value; }
  // Frees every value; the root becomes a new empty object.
  void Clear();

  // Replaces the document with the value of the text (which may be of any
  // kind). The grammar is strict JSON, with two allowances for what peers
  // write: a UTF-8 byte-order mark at the start is skipped, and control
  // characters inside strings are taken as they are. Strings keep their bytes
  // (malformed UTF-8 included; the writers repair it); escaped lone
  // surrogates become U+FFFD. Raises EJSONError naming the line and column of
  // the first fault, or the limit exceeded; the document is then empty (root
  // an empty object).
  void Parse(std::string_view text, const TJSONParseLimits& limits = JSONParseLimits());
  void Parse(std::string&& text, const TJSONParseLimits& limits = JSONParseLimits());
  void Parse(const char* text, const TJSONParseLimits& limits = JSONParseLimits()) {
    Parse(std::string_view(text), limits);
  }

  // New values of this document, not yet placed anywhere. Texts are copied.
  TJSONValue* NewNull();
  TJSONValue* NewBool(bool value);
  TJSONValue* NewString(std::string_view text);
  TJSONValue* NewNumber(std::int64_t value);
  TJSONValue* NewNumber(std::uint64_t value);
  TJSONValue* NewNumber(std::int32_t value) { return NewNumber(std::int64_t{value}); }
  TJSONValue* NewNumber(std::uint32_t value) { return NewNumber(std::uint64_t{value}); }
  // Digits as a JSON number literal; raises EJSONError for anything else.
  TJSONValue* NewNumberText(std::string_view digits);
  TJSONValue* NewArray();
  TJSONValue* NewObject();

  // Appends value to object under name (copied; duplicates allowed) and
  // returns value. A value belongs to one parent at a time.
  TJSONValue* AddMember(TJSONValue* object, std::string_view name, TJSONValue* value);
  // Appends value to array and returns it.
  TJSONValue* AddItem(TJSONValue* array, TJSONValue* value);
  // Removes the first member named name exactly; false when there is none.
  bool RemoveMember(TJSONValue* object, std::string_view name);

  // A deep copy of a value of any document.
  TJSONValue* Clone(const TJSONValue& value);

 private:
  friend class TJSONParser;

  TJSONValue* NewValue(TJSONKind kind);
  const char* CopyText(std::string_view text);
  // A value of a kind that keeps its text (a string or a number).
  TJSONValue* NewTextValue(TJSONKind kind, std::string_view text);
  void Append(TJSONValue* container, TJSONValue* value);
  // Parses the size bytes at text, which belong to the document: strings are
  // decoded where they stand.
  void ParseInPlace(char* text, std::size_t size, const TJSONParseLimits& limits);

  TJSONArena arena_;
  // A parsed text handed over whole; strings and numbers of a parsed
  // document point into it (or into the copy in the arena).
  std::string ownedText_;
  TJSONValue* root_ = nullptr;
};

// The writers. Compact: no white space; strings escape the quote, the
// backslash, \b \t \n \f \r, every other character below U+0020 and every
// character above U+007F (\uXXXX, surrogate pairs above U+FFFF). Pretty: each
// member and item on a line of its own, indented by 4 blanks per level, ": "
// after names, CR LF line ends, closing brackets on their own line; strings
// escape only the quote, the backslash and \b \t \n \f \r: other control
// characters and those above U+007F stay as they are (our parser reads them
// back; a strict JSON parser refuses a raw control character).
// Both write malformed UTF-8 as U+FFFD, so the output is always valid JSON
// in valid UTF-8.
// indentLevel places a value written into the middle of an indented text:
// its inner lines are indented as if it stood at that depth.
void AppendJSON(std::string& out, const TJSONValue& value, bool pretty,
                std::size_t indentLevel = 0);
std::string JSONText(const TJSONValue& value, bool pretty = false);

// The string literal of a text, quotes included, as the compact (asciiOnly)
// or pretty writer writes it.
void AppendJSONString(std::string& out, std::string_view text, bool asciiOnly);

}  // namespace orv
