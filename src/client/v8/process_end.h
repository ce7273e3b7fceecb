#pragma once
// The end of a program that runs scripts.

namespace orv {

// Tells the script engine that the program ends once its engines are gone:
// the contexts freed from then on hand the host objects of their script
// objects back directly, without the full garbage collections that would
// only delay the exit; their destructors run as they would after those.
// Call it once no script is left to run but before the context goes (before
// the logout that frees it).
void PrepareScriptEngineProcessEnd() noexcept;

}  // namespace orv
