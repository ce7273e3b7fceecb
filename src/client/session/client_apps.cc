// TZRClient: the argument lists applications are started with.
#include "client/apps/application_arguments.h"
#include "client/session/client.h"

namespace orv {

RefPtr<TApplicationArguments> TZRClient::GetApplicationArguments() const {
  return RefPtr<TApplicationArguments>(fSession->GetApplicationArguments());
}

RefPtr<TApplicationArguments> TZRClient::NewApplicationArguments(const std::string& AJson) {
  return ::orv::New<TApplicationArguments>(fSession.get(), AJson);
}

RefPtr<TApplicationArguments> TZRClient::NewApplicationArguments(
    const std::vector<std::pair<std::string, std::string>>& AParams) {
  return ::orv::New<TApplicationArguments>(fSession.get(), AParams);
}

RefPtr<TApplicationArguments> TZRClient::NewApplicationArguments(
    const std::vector<std::pair<std::string, Variant>>& AParams) {
  return ::orv::New<TApplicationArguments>(fSession.get(), AParams);
}

}  // namespace orv
