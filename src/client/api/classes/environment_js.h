#pragma once
// The routines of the script class Environment that do more than read one
// value: the system's languages, the server's lists of logged-in users and
// locked records, the forced unlock, the theme tests and the folder of the
// running script. Each works on the calling script's context and its
// session.
#include <string>
#include <vector>

#include "client/v8/js_object.h"

namespace orv {

class TDataRecord;
class TSession;

class TEnvJSHelper {
 public:
  // The session of the context; EClientError when the context has none.
  static TSession& Session(Tv8Context& context);

  // Every locale of the system as { code, name }, named in the program's
  // interface language, in a new script array.
  static RefPtr<TV8Array> _languages(Tv8Context& context);
  // New plain objects, one per entry of the server's list; empty for users
  // who are not administrators.
  static std::vector<RefPtr<Tv8JsObject>> _loggedUsers(Tv8Context& context);
  static std::vector<RefPtr<Tv8JsObject>> _lockedRecords(Tv8Context& context);
  // The records of the session's certificate list, in list order; empty
  // when the server has no certificate class.
  static std::vector<RefPtr<TDataRecord>> _certificates(Tv8Context& context);
  // Ends the lock on the record of that ID whoever holds it; administrators
  // only (a script error of code 3 for others).
  static void _unlockRecord(Tv8Context& context, const std::string& id);
  // Whether the "Style" value of the local settings is that text.
  static bool _isStyle(Tv8Context& context, std::string_view style);
  // The folder part of the running script's path (before its last "/").
  static std::string _scriptDir(Tv8Context& context);

  static constexpr std::string_view kUnlockReserved =
      "Forced unlocking of records is reserved for administrators only!";
};

}  // namespace orv
