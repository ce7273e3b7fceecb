// TSession: the settings stores, and the lists whose record classes this
// client does not have (certificates, signers, converters), which give none.
#include "client/session/session.h"

namespace orv {

TCertificates* TSession::GetCertificates() { return nullptr; }
TSigners* TSession::GetSigners() { return nullptr; }
TConverters* TSession::GetConverters() { return nullptr; }

ISettingsStorage* TSession::GetLocalSettings() { return Settings(); }

}  // namespace orv
