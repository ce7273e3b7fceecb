#pragma once
// Debug output: short diagnostic texts meant for a developer, not the user.
// Until someone installs a handler (the log does, writing them at its lowest
// level), they go to standard error so that nothing reported here is lost.
#include <functional>
#include <string_view>

namespace orv {

using TDebugOutputHandler = std::function<void(std::string_view text)>;

// Sends text to the installed handler. Safe from any thread; never raises.
void OutputDebugString(std::string_view text) noexcept;

// Installs the handler (an empty function restores standard error) and
// returns the previous one.
TDebugOutputHandler SetDebugOutputHandler(TDebugOutputHandler handler);

// Sends text in single quotes, inner single quotes doubled.
void Trace(std::string_view text) noexcept;

}  // namespace orv
