#pragma once
// The end of a program that runs scripts.

namespace orv {

// Tells the script engine that the program ends once its engines are gone:
// the contexts freed from then on hand the host objects of their script
// objects back no more (the process end reclaims them), which spares the
// full garbage collections that would only delay the exit. Call it when
// everything that matters is done (results written, logged out).
void PrepareScriptEngineProcessEnd() noexcept;

}  // namespace orv
