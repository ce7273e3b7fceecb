// The logged-in user as the session answers for it: its role tests belong to
// the client's logged-user object, which knows the user's groups.
#include "communication/session_socket.h"
#include "rtl/exception.h"

namespace orv {

bool TClientSession::IsMemberOf(std::string_view) {
  throw Exception(
      "ISessionGrantee.IsMemberOf() is not available on the client side. Use "
      "LoggedUser.IsMemberOf().");
}

bool TClientSession::IsAdministrator() {
  throw Exception(
      "ISessionGrantee.IsAdministrator is not available on the client side. Use "
      "LoggedUser.IsAdministrator.");
}

bool TClientSession::IsDeveloper() {
  throw Exception(
      "ISessionGrantee.IsDeveloper is not available on the client side. Use "
      "LoggedUser.IsDeveloper.");
}

bool TClientSession::IsAnonymous() {
  throw Exception(
      "ISessionGrantee.IsAnonymous is not available on the client side. Use "
      "LoggedUser.IsAnonymous.");
}

}  // namespace orv
