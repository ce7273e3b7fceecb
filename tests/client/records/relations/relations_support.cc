#include "client/records/relations/relations_support.h"

#include <stdexcept>

namespace orv::test {

SessionStandIn& RelationsServer() {
  // Built on the first call, then kept until the program ends.
  static SeededStandIn server(ORV_FIXTURES_DIR "/relations/seed",
                              {{"PURCHASES", kPurchasesID},
                               {"PURCHASE_LINES", kPurchaseLinesID},
                               {"SUPPLIERS", kSuppliersID},
                               {"SYS$OCR", kOCRID},
                               {"SYS$DATA", kDataID},
                               {"SYS$APP", "00000000000000000000000000000006"}},
                              "root-secret");
  return server;
}

TDataClass* RelationsTest::Class(TSession& session, const char* name) {
  TDataClass* found = session.GetDataClasses()->GetByName(name);
  if (!found) throw std::runtime_error(std::string("no class ") + name);
  return found;
}

std::vector<std::string> RelationsTest::PathsSince(std::size_t from) const {
  std::vector<std::string> paths;
  const std::vector<LoggedRequest> requests = RelationsServer().Requests();
  for (std::size_t i = from; i < requests.size(); ++i) paths.push_back(requests[i].path);
  return paths;
}

}  // namespace orv::test
