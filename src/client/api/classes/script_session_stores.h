#pragma once
// What the script storage classes need of the session their script runs
// for: its in-memory store and its server-side store. The client session
// implements it; a session that does not gives scripts empty stores.
#include "common/settings.h"

namespace orv {

class TSessionBase;
class Tv8Context;

class IScriptSessionStores : public virtual IInterface {
 public:
  // The session's in-memory store, made on first use; it lives as long as
  // the session.
  virtual RefPtr<ISettingsStorage> GetSessionSettings() = 0;
  // The session's settings kept on the server.
  virtual RefPtr<ISettingsStorage> GetServerSettings() = 0;

 protected:
  ~IScriptSessionStores() = default;
};

// The stores of the context's current session; null when there is no
// session or it keeps no stores.
IScriptSessionStores* ScriptSessionStores(Tv8Context& context);

}  // namespace orv
