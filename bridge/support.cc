// Handle cells, text helpers and the export guard.
#include <cstdlib>
#include <cstring>

#include "bridge.h"

namespace orv::bridge {

// An empty value still gives a non-null handle. Callers that must signal failure therefore return
// nullptr themselves instead of passing an empty value on.
V8Handle NewCell(v8::Isolate* isolate, v8::Local<v8::Data> value) {
  auto* cell = new Cell;
  if (!value.IsEmpty()) cell->ref.Reset(isolate, value);
  return ToHandle(cell);
}

void FreeCell(V8Handle handle) { delete CellOf(handle); }

// The engine's info is stored without its type, so `kind` has to name the very type it was created
// with.
v8::Local<v8::Object> PropertyInfo::This() const {
  switch (kind) {
    case Kind::kValue:
      return As<v8::Value>().This();
    case Kind::kVoid:
      return As<void>().This();
    case Kind::kArray:
      return As<v8::Array>().This();
    case Kind::kBoolean:
      return As<v8::Boolean>().This();
  }
  return {};
}

// The buffer comes from malloc and belongs to the caller, who releases it with free. Empty text
// gives a lone terminator; null means that memory ran out.
char16_t* HeapText(std::u16string_view text) {
  auto* out = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = u'\0';
  return out;
}

char16_t* HeapText(v8::Isolate* isolate, v8::Local<v8::String> text) {
  const int length = text.IsEmpty() ? 0 : text->Length();
  auto* out = static_cast<char16_t*>(std::malloc((size_t(length) + 1) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  if (length > 0) {
    text->Write(isolate, reinterpret_cast<uint16_t*>(out), 0, length,
                v8::String::NO_NULL_TERMINATION);
  }
  // Written by hand because the copy above is told to leave the terminator out.
  out[length] = u'\0';
  return out;
}

std::u16string_view View(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

std::u16string ToU16(v8::Isolate* isolate, v8::Local<v8::String> text) {
  std::u16string out;
  if (text.IsEmpty()) return out;
  out.resize(size_t(text->Length()));
  if (!out.empty()) {
    text->Write(isolate, reinterpret_cast<uint16_t*>(out.data()), 0, int(out.size()),
                v8::String::NO_NULL_TERMINATION);
  }
  return out;
}

std::u16string AsciiToU16(std::string_view text) {
  // Widens byte by byte without decoding, so it is right for ASCII text alone.
  return std::u16string(text.begin(), text.end());
}

// Text too long for the engine becomes the empty string, so callers can use the result without
// checking it.
v8::Local<v8::String> NewString(v8::Isolate* isolate, std::u16string_view text) {
  if (text.empty()) return v8::String::Empty(isolate);
  return v8::String::NewFromTwoByte(isolate, reinterpret_cast<const uint16_t*>(text.data()),
                                    v8::NewStringType::kNormal, int(text.size()))
      .FromMaybe(v8::String::Empty(isolate));
}

v8::Local<v8::String> NewString(v8::Isolate* isolate, const char16_t* text) {
  return NewString(isolate, View(text));
}

v8::Local<v8::String> NewAsciiString(v8::Isolate* isolate, std::string_view text) {
  return v8::String::NewFromOneByte(isolate, reinterpret_cast<const uint8_t*>(text.data()),
                                    v8::NewStringType::kNormal, int(text.size()))
      .FromMaybe(v8::String::Empty(isolate));
}

std::u16string_view SourceLineAt(std::u16string_view source, int line) {
  if (line < 1) return {};
  size_t begin = 0;
  for (int i = 1; i < line; ++i) {
    const size_t end = source.find(u'\n', begin);
    if (end == std::u16string_view::npos) return {};
    begin = end + 1;
  }
  size_t end = source.find(u'\n', begin);
  if (end == std::u16string_view::npos) {
    end = source.size();
  } else if (end > begin && source[end - 1] == u'\r') {
    --end;
  }
  return source.substr(begin, end - begin);
}

void ReportInternalError(const char* where, const char* what) noexcept {
  std::fprintf(stderr, "orvandel_v8: %s failed: %s\n", where, what);
}

}  // namespace orv::bridge
