// What the client facade keeps in its session: the notifier of connection
// events and the server's settings storage.
#include "client/records/event_dispatcher.h"
#include "client/session/server_settings.h"
#include "client/session/session.h"

namespace orv {

TZRClientNotifier* TSession::Notifier() {
  if (!fNotifier_) fNotifier_ = std::make_unique<TZRClientNotifier>();
  return fNotifier_.get();
}

TServerSettings* TSession::ServerSettings() {
  if (!fServerSettings_) fServerSettings_ = ::orv::New<TServerSettings>(this);
  return fServerSettings_.get();
}

}  // namespace orv
