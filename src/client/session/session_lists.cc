// TSession: the settings stores, and the lists whose record classes this
// client does not have (link destinations, new-file templates,
// file viewers), which give none.
#include "client/session/session.h"

namespace orv {

TLinkDestinations* TSession::GetLinkDestinations() { return nullptr; }
TNewFileTemplates* TSession::GetNewFileTemplates() { return nullptr; }
TFileViewers* TSession::GetFileViewers() { return nullptr; }

ISettingsStorage* TSession::GetLocalSettings() { return Settings(); }

}  // namespace orv
