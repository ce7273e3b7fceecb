/*
 * Supplies the bridge with heap strings to write UTF-8 texts into, and later finds the string
 * behind a slot so that its reader can move from it.
 */
#include "client/v8/text_allocator.h"

#include <algorithm>

#include "orvandel_v8_texts.h"

namespace orv::slot {

namespace {

void* AllocateText(std::int32_t size, char** data) {
  // A negative size counts as zero, giving an empty string.
  auto* text = new std::string(std::size_t(std::max(size, 0)), '\0');
  *data = text->data();
  return text;
}

void FreeText(void* owner) { delete static_cast<std::string*>(owner); }

}  // namespace

void InstallTextAllocator() { v8_set_text_allocator(&AllocateText, &FreeText); }

std::string* OwnedText(::TArg& bridge, const void* pointer, std::int32_t size) noexcept {
  if (bridge._v8VType != V8T_UTF8STRING && bridge._v8VType != V8T_PUTF8STRING) return nullptr;
  auto* owned = static_cast<std::string*>(bridge._v8Data);
  // Pointer and size must both match, or the string is not the text asked about.
  if (owned == nullptr || owned->data() != pointer || owned->size() != std::size_t(size))
    return nullptr;
  return owned;
}

}  // namespace orv::slot
