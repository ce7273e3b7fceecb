// TZRClient: the argument lists applications are started with, and the
// commands scripts hand over.
#include "client/apps/application_arguments.h"
#include "client/apps/command.h"
#include "client/session/client.h"

namespace orv {

// Reads the session's own argument list, builds new lists from a string or from pairs, and turns a
// script value into commands; every method here works through fSession and keeps no state of its
// own.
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

// Takes the pairs with their values still as Variants, so the constructor receives them without a
// conversion to text here.
RefPtr<TApplicationArguments> TZRClient::NewApplicationArguments(
    const std::vector<std::pair<std::string, Variant>>& AParams) {
  return ::orv::New<TApplicationArguments>(fSession.get(), AParams);
}

std::vector<RefPtr<TCommand>> TZRClient::AsCommandArray(const Variant& ACommands) {
  return TCommand::FromArray(fSession.get(), nullptr, ACommands);
}

}  // namespace orv
