#pragma once
// The stand-in with the relations seed: users root and demo (c, w, d and f on
// every class), the classes PURCHASES (master of PURCHASE_LINES, a search lookup
// SUPPLIER to SUPPLIERS by ID, a list lookup SUPPLIER_KEY by NAME whose default
// is Globex, a static lookup STATE and a data link SOURCE_DOC), PURCHASE_LINES,
// SUPPLIERS (Acme, Globex; NAME and NO searched), SYS$OCR (two templates of
// PURCHASES, one of SUPPLIERS), SYS$DATA (one record), SYS$APP (for script
// contexts), and two dependency rows. The
// class names are this seed's own: the client's class cache is shared by
// every test program of the user.
#include <memory>
#include <string>

#include "client/main_road_standin.h"
#include "client/seeded_definitions.h"

namespace orv::test {

inline constexpr const char* kPurchasesID = "00000000000000000000000000000301";
inline constexpr const char* kPurchaseLinesID = "00000000000000000000000000000302";
inline constexpr const char* kSuppliersID = "00000000000000000000000000000303";
inline constexpr const char* kOCRID = "00000000000000000000000000000030";
inline constexpr const char* kDataID = "00000000000000000000000000000304";
inline constexpr const char* kAcmeID = "000000000000000000000000000003C1";
inline constexpr const char* kGlobexID = "000000000000000000000000000003C2";
inline constexpr const char* kDeliveryNoteID = "000000000000000000000000000003D1";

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
  // The requests after the first `from` ones.
  std::vector<LoggedRequest> RequestsSince(std::size_t from) const {
    std::vector<LoggedRequest> all = RelationsServer().Requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }

  std::unique_ptr<TSession> demo_;
};

}  // namespace orv::test
