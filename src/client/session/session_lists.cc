// TSession: the settings stores, and the lists whose record classes this
// client does not have (link destinations, new-file templates,
// file viewers, certificates, signers, converters), which give none.
#include "client/session/session.h"

namespace orv {

TLinkDestinations* TSession::GetLinkDestinations() { return nullptr; }
TNewFileTemplates* TSession::GetNewFileTemplates() { return nullptr; }
TFileViewers* TSession::GetFileViewers() { return nullptr; }
TCertificates* TSession::GetCertificates() { return nullptr; }
TSigners* TSession::GetSigners() { return nullptr; }
TConverters* TSession::GetConverters() { return nullptr; }

ISettingsStorage* TSession::GetLocalSettings() { return Settings(); }

}  // namespace orv
