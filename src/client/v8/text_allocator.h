#pragma once
// The bridge writes the UTF-8 texts of values from the script into strings of
// ours, so that a reader takes a text as it is: a result of hundreds of
// megabytes is converted once and never copied afterwards.
#include <cstdint>
#include <string>

#include "orvandel_v8.h"

namespace orv::slot {

// Makes the bridge write the UTF-8 texts it hands over into strings of ours.
// Called once, before the engine starts.
void InstallTextAllocator();

// The string of ours that holds the text the bridge made for the slot's value
// from the script, for its reader to take (move from); null when the slot
// holds no such text.
std::string* OwnedText(::TArg& bridge, const void* pointer, std::int32_t size) noexcept;

}  // namespace orv::slot
