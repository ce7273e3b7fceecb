#pragma once
// The stand-in with the relations seed: users root and demo (c, w, d and f on
// every class), the classes ORDERS (master of ORDER_ITEMS, a search lookup
// CUSTOMER to CUSTOMERS), ORDER_ITEMS, CUSTOMERS (Acme, Globex) and SYS$OCR
// (two templates of ORDERS, one of CUSTOMERS), and two dependency rows.
#include <memory>
#include <string>

#include "client/main_road_standin.h"
#include "client/seeded_definitions.h"

namespace orv::test {

inline constexpr const char* kOrdersID = "00000000000000000000000000000301";
inline constexpr const char* kOrderItemsID = "00000000000000000000000000000302";
inline constexpr const char* kCustomersID = "00000000000000000000000000000303";
inline constexpr const char* kOCRID = "00000000000000000000000000000030";
inline constexpr const char* kAcmeID = "000000000000000000000000000003C1";

// One server for the whole test program.
SessionStandIn& RelationsServer();

class RelationsTest : public SessionTest {
 protected:
  RelationsTest() : demo_(LogInFacade(RelationsServer(), "demo", "demo")) {}

  static TDataClass* Class(TSession& session, const char* name);
  std::size_t Sent() const { return RelationsServer().Requests().size(); }
  LoggedRequest Last() const { return RelationsServer().Last(); }
  // The paths of the requests after the first `from` ones.
  std::vector<std::string> PathsSince(std::size_t from) const;

  std::unique_ptr<TSession> demo_;
};

}  // namespace orv::test
