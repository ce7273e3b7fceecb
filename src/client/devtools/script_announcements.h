#pragma once
// TScriptAnnouncements: makes sure a DevTools front end knows every script
// a pause shows it.
//
// The inspector announces (Debugger.scriptParsed) only the scripts compiled
// in the debugged context after the inspector came; node's own scripts
// (its timers, its module loader) were compiled before, yet their frames
// appear on the stack of a pause. Front ends look each frame's script up
// among the announced ones, and node's `node inspect` fails on a script it
// was never told of. So each session's announced scripts are remembered,
// a pause first announces those of its frames that were never announced,
// and the source of such a script is answered here, since the inspector
// does not know it.
//
// Threads: Outgoing runs on the engine thread, the others on
// the connection threads; the state is under one lock.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TScriptAnnouncements {
 public:
  // The messages to send for one message of the inspector, in order: the
  // message itself, after the announcements of a pause's unknown scripts.
  std::vector<std::string> Outgoing(std::int32_t session_id, std::string message);
  // The answer to a front end's request that the inspector cannot give (the
  // source of a script announced here), or nothing: the inspector answers.
  std::optional<std::string> Answer(std::int32_t session_id, std::string_view request);
  // A session begins knowing no script.
  void SessionStarted(std::int32_t session_id);
  // Forgets what a session was told.
  void SessionEnded(std::int32_t session_id);

 private:
  struct TSession {
    std::set<std::string> announced;
    // Scripts announced here, by id: their URLs.
    std::map<std::string, std::string> added;
    std::string contextId = "1";
  };

  std::mutex lock_;
  std::map<std::int32_t, TSession> sessions_;
};

}  // namespace orv
