#include "common/json.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace orv {

TJSONParseLimits& JSONParseLimits() {
  static TJSONParseLimits limits;
  return limits;
}

TJSONValue* TJSONValue::Find(std::string_view name) const noexcept {
  if (!IsObject()) return nullptr;
  for (std::uint32_t i = 0; i < count_; ++i)
    if (items_[i]->Name() == name) return items_[i];
  return nullptr;
}

// ---------------------------------------------------------------------------
// Arena

namespace {

// Blocks of finished documents and writers, kept for the next ones on this
// thread up to a total size.
//
// The size must hold the whole arena of a reply-sized document: a parsed
// text needs about four times its size (the text's copy plus the values). A
// block that does not fit is freed, and blocks that size sit on top of the
// heap, so the allocator hands them back to the system together with
// whatever lies freed beside them (the previous result table, for one). The
// next document then faults all of it in afresh, page by page: for a 10 MB
// reply in a 32 MiB pool that made decoding five times slower than with the
// memory kept.
class TBlockPool {
 public:
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

  ~TBlockPool() { alive_ = false; }

  static TBlockPool* Get() { return alive_ ? &pool_ : nullptr; }

  bool Take(std::size_t size, TJSONArena::Block& block) {
    // The smallest block that is large enough.
    std::size_t best = blocks_.size();
    for (std::size_t i = 0; i < blocks_.size(); ++i)
      if (blocks_[i].size >= size &&
          (best == blocks_.size() || blocks_[i].size < blocks_[best].size))
        best = i;
    if (best == blocks_.size()) return false;
    block = std::move(blocks_[best]);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(best));
    bytes_ -= block.size;
    return true;
  }

  void Give(TJSONArena::Block&& block) noexcept {
    if (!block.data || bytes_ + block.size > kMaxBytes) return;
    try {
      blocks_.push_back(std::move(block));
      bytes_ += blocks_.back().size;
    } catch (const std::bad_alloc&) {
      // Not kept: the block is freed by its owner instead.
    }
  }

 private:
  static thread_local TBlockPool pool_;
  static thread_local bool alive_;
  std::vector<TJSONArena::Block> blocks_;
  std::size_t bytes_ = 0;
};

thread_local TBlockPool TBlockPool::pool_;
thread_local bool TBlockPool::alive_ = true;

}  // namespace

TJSONArena::Block TJSONArena::TakeBlock(std::size_t size) {
  Block block;
  if (TBlockPool* pool = TBlockPool::Get(); pool && pool->Take(size, block)) return block;
  block.data = std::make_unique_for_overwrite<char[]>(size);
  block.size = size;
  return block;
}

void TJSONArena::GiveBlock(Block&& block) noexcept {
  if (TBlockPool* pool = TBlockPool::Get()) pool->Give(std::move(block));
}

TJSONArena::~TJSONArena() {
  for (Block& b : blocks_) GiveBlock(std::move(b));
}

void TJSONArena::Grow(std::size_t size) {
  constexpr std::size_t kFirst = 4096, kLargest = std::size_t{8} << 20;
  std::size_t blockSize = blocks_.empty() ? kFirst : std::min(blocks_.back().size * 2, kLargest);
  blockSize = std::max(blockSize, size);
  blocks_.push_back(TakeBlock(blockSize));
  next_ = blocks_.back().data.get();
  end_ = next_ + blocks_.back().size;
}

void TJSONArena::Reset() noexcept {
  if (blocks_.empty()) return;
  auto largest = std::max_element(blocks_.begin(), blocks_.end(),
                                  [](const Block& a, const Block& b) { return a.size < b.size; });
  std::swap(*largest, blocks_.front());
  for (std::size_t i = 1; i < blocks_.size(); ++i) GiveBlock(std::move(blocks_[i]));
  blocks_.resize(1);
  next_ = blocks_.front().data.get();
  end_ = next_ + blocks_.front().size;
}

// ---------------------------------------------------------------------------
// Building

TJSONDocument::TJSONDocument() { root_ = NewObject(); }

void TJSONDocument::Clear() {
  arena_.Reset();
  ownedText_.clear();
  root_ = NewObject();
}

TJSONValue* TJSONDocument::NewValue(TJSONKind kind) {
  auto* v = new (arena_.Allocate(sizeof(TJSONValue))) TJSONValue;
  v->kind_ = kind;
  v->text_ = nullptr;
  v->textLen_ = 0;
  return v;
}

const char* TJSONDocument::CopyText(std::string_view text) {
  if (text.empty()) return "";
  char* p = static_cast<char*>(arena_.Allocate(text.size()));
  std::memcpy(p, text.data(), text.size());
  return p;
}

TJSONValue* TJSONDocument::NewNull() {
  TJSONValue* v = NewValue(TJSONKind::jkNull);
  v->text_ = "null";
  v->textLen_ = 4;
  return v;
}

TJSONValue* TJSONDocument::NewBool(bool value) {
  TJSONValue* v = NewValue(value ? TJSONKind::jkTrue : TJSONKind::jkFalse);
  v->text_ = value ? "true" : "false";
  v->textLen_ = value ? 4 : 5;
  return v;
}

TJSONValue* TJSONDocument::NewTextValue(TJSONKind kind, std::string_view text) {
  TJSONValue* v = NewValue(kind);
  v->text_ = CopyText(text);
  v->textLen_ = text.size();
  return v;
}

TJSONValue* TJSONDocument::NewString(std::string_view text) {
  return NewTextValue(TJSONKind::jkString, text);
}

namespace {

template <typename Integer>
std::string_view IntegerText(Integer value, char (&buffer)[24]) {
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return {buffer, static_cast<std::size_t>(written.ptr - buffer)};
}

}  // namespace

TJSONValue* TJSONDocument::NewNumber(std::int64_t value) {
  char buffer[24];
  return NewTextValue(TJSONKind::jkNumber, IntegerText(value, buffer));
}

TJSONValue* TJSONDocument::NewNumber(std::uint64_t value) {
  char buffer[24];
  return NewTextValue(TJSONKind::jkNumber, IntegerText(value, buffer));
}

namespace {

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsNumberLiteral(std::string_view s) {
  std::size_t i = 0;
  auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  if (i < s.size() && s[i] == '-') ++i;
  if (!digit(i)) return false;
  if (s[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    if (!digit(++i)) return false;
    while (digit(i)) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == s.size();
}

}  // namespace

TJSONValue* TJSONDocument::NewNumberText(std::string_view digits) {
  if (!IsNumberLiteral(digits))
    throw EJSONError("'" + std::string(digits) + "' is not a JSON number");
  return NewTextValue(TJSONKind::jkNumber, digits);
}

TJSONValue* TJSONDocument::NewArray() {
  TJSONValue* v = NewValue(TJSONKind::jkArray);
  v->items_ = nullptr;
  v->capacity_ = 0;
  return v;
}

TJSONValue* TJSONDocument::NewObject() {
  TJSONValue* v = NewValue(TJSONKind::jkObject);
  v->items_ = nullptr;
  v->capacity_ = 0;
  return v;
}

void TJSONDocument::Append(TJSONValue* container, TJSONValue* value) {
  if (container->count_ == container->capacity_) {
    // Outgrown room stays in the arena until the document is cleared; the
    // doubling keeps that waste below the size of the final array.
    const std::size_t capacity = container->capacity_ ? container->capacity_ * 2 : 4;
    auto** items = static_cast<TJSONValue**>(arena_.Allocate(capacity * sizeof(TJSONValue*)));
    if (container->count_) std::memcpy(items, container->items_, container->count_ * sizeof *items);
    container->items_ = items;
    container->capacity_ = capacity;
  }
  container->items_[container->count_++] = value;
}

TJSONValue* TJSONDocument::AddMember(TJSONValue* object, std::string_view name, TJSONValue* value) {
  if (!object->IsObject()) throw EJSONError("JSON: a member can only be added to an object");
  value->name_ = CopyText(name);
  value->nameLen_ = static_cast<std::uint32_t>(name.size());
  Append(object, value);
  return value;
}

TJSONValue* TJSONDocument::AddItem(TJSONValue* array, TJSONValue* value) {
  if (!array->IsArray()) throw EJSONError("JSON: an item can only be added to an array");
  value->name_ = nullptr;
  value->nameLen_ = 0;
  Append(array, value);
  return value;
}

bool TJSONDocument::RemoveMember(TJSONValue* object, std::string_view name) {
  if (!object->IsObject()) return false;
  for (std::uint32_t i = 0; i < object->count_; ++i) {
    if (object->items_[i]->Name() == name) {
      std::memmove(object->items_ + i, object->items_ + i + 1,
                   (object->count_ - i - 1) * sizeof(TJSONValue*));
      --object->count_;
      return true;
    }
  }
  return false;
}

TJSONValue* TJSONDocument::Clone(const TJSONValue& value) {
  TJSONValue* copy = NewValue(value.kind_);
  if (value.IsContainer()) {
    copy->items_ = nullptr;
    copy->capacity_ = 0;
    for (TJSONValue* child : value.Children()) {
      TJSONValue* c = Clone(*child);
      if (value.IsObject()) {
        c->name_ = CopyText(child->Name());
        c->nameLen_ = child->nameLen_;
      }
      Append(copy, c);
    }
  } else {
    copy->text_ = value.kind_ == TJSONKind::jkString || value.kind_ == TJSONKind::jkNumber
                      ? CopyText(value.Text())
                      : value.text_;
    copy->textLen_ = value.textLen_;
  }
  return copy;
}

}  // namespace orv
