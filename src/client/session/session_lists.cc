// TSession: the settings stores.
#include "client/session/session.h"

namespace orv {

ISettingsStorage* TSession::GetLocalSettings() { return Settings(); }

}  // namespace orv
