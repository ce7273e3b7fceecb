// TSession: the rights requests of record security.
#include "client/session/session.h"

namespace orv {

// Hands the grant unchanged to the ISession from op(), held by the RefPtr for the length of the
// call. Nothing is checked or caught here; RightsOnObjectRevoke works the same way.
void TSession::RightsOnObjectGrant(IDataClass* ADataClass, const std::string& AObjectID,
                                   const std::string& AGranteeID, const std::string& AACL) {
  RefPtr<ISession> session(op());
  session->RightsOnObjectGrant(ADataClass, AObjectID, AGranteeID, AACL);
}

void TSession::RightsOnObjectRevoke(IDataClass* ADataClass, const std::string& AObjectID,
                                    const std::string& AGranteeID, const std::string& AACL) {
  RefPtr<ISession> session(op());
  session->RightsOnObjectRevoke(ADataClass, AObjectID, AGranteeID, AACL);
}

}  // namespace orv
