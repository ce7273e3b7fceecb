#pragma once
// Waits in a test for a script promise to settle by pumping the session's
// message loop.
#include <chrono>
#include <string>
#include <string_view>

#include "client/session/session.h"
#include "client/session/session_script.h"

namespace orv::test {

// Evaluates `code` (an expression) in the session's context and pumps until
// the promise it gives settles: "ok: " and the value's text, or "error: " and
// the message; "undefined" when it has not settled after a minute.
inline std::string AwaitScript(TSession& session, std::string_view script_name,
                               std::string_view code) {
  session.JSEval<void>(script_name,
                       std::string("globalThis.__settled = undefined; Promise.resolve((() => ") +
                           std::string(code) +
                           ")()).then(v => globalThis.__settled = 'ok: ' + v, "
                           "e => globalThis.__settled = 'error: ' + (e?.message ?? e));");
  const auto settled = [&] {
    return session.JSEval<std::string>(script_name, "String(globalThis.__settled)");
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (settled() == "undefined" && std::chrono::steady_clock::now() < deadline)
    session.JSContextProcessMessages(true);
  return settled();
}

}  // namespace orv::test
