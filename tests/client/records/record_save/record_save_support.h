#pragma once
// The stand-in with the record-save seed: users root, demo (c, w and d on
// ORDERS) and viewer (no rights), and four stored orders
//   Apples (…D1), Bread (…D2), Cheese (…D3), Dates (…D4).
// Its ORDERS definition is posted as the class's metadata once, as an
// administrator would.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "client/main_road_standin.h"
#include "common/stub_data_class.h"

namespace orv::test {

inline constexpr const char* kRecordSaveSeed = ORV_FIXTURES_DIR "/record_save/seed";
inline constexpr const char* kOrdersClassID = "00000000000000000000000000000201";
inline constexpr const char* kApplesID = "000000000000000000000000000000D1";
inline constexpr const char* kBreadID = "000000000000000000000000000000D2";

inline SessionStandIn& RecordSaveServer() {
  static SessionStandIn* server = [] {
    auto* made = new SessionStandIn({}, kRecordSaveSeed);
    RefPtr<TClientSession> root = New<TClientSession>();
    if (root->GranteeLogin(made->System(), "root", CryptPassword("root-secret"), kComputer,
                           kComputerUID, "orvandel.cmd")
            .empty())
      throw std::runtime_error("login refused for root");
    std::ifstream file(std::string(kRecordSaveSeed) + "/classes/ORDERS.def", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    RefPtr<StubDataClass> orders = New<StubDataClass>("ORDERS");
    orders->SetID(kOrdersClassID);
    root->DataClassSetMetadata(nullptr, orders.get(), text.str(), "", "");
    root->GranteeLogOut();
    return made;
  }();
  return *server;
}

}  // namespace orv::test
