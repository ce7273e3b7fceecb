#pragma once
// The stand-in with the record-save seed: users root, demo (c, w and d on
// ORDERS) and viewer (no rights), and four stored orders
//   Apples (…D1), Bread (…D2), Cheese (…D3), Dates (…D4);
// and the document class DOCS (files compressed, enciphered and hashed;
// demo may create, change and delete documents and their files, viewer
// read them); and MEMOS, which monitors each user's access over a period of
// 30 days (demo may create, change and delete memos, viewer read them), with
// one memo last modified in 2020 (…E1). The definitions are posted as the
// classes' metadata once, as an administrator would.
#include <stdexcept>

#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/seeded_definitions.h"

namespace orv::test {

inline constexpr const char* kRecordSaveSeed = ORV_FIXTURES_DIR "/record_save/seed";
inline constexpr const char* kOrdersClassID = "00000000000000000000000000000201";
inline constexpr const char* kDocsClassID = "00000000000000000000000000000202";
inline constexpr const char* kMemosClassID = "00000000000000000000000000000203";
inline constexpr const char* kOldMemoID = "000000000000000000000000000000E1";
inline constexpr const char* kApplesID = "000000000000000000000000000000D1";
inline constexpr const char* kBreadID = "000000000000000000000000000000D2";

// One server for the whole test program, stopped when the program ends.
inline SessionStandIn& RecordSaveServer() {
  static SeededStandIn server(
      kRecordSaveSeed,
      {{"ORDERS", kOrdersClassID}, {"DOCS", kDocsClassID}, {"MEMOS", kMemosClassID}},
      "root-secret");
  return server;
}

// The session's ORDERS class; raises when it has none.
inline TDataClass* OrdersClass(TSession& session) {
  TDataClass* orders = session.GetDataClasses()->GetByName("ORDERS");
  if (!orders) throw std::runtime_error("no ORDERS class");
  return orders;
}

}  // namespace orv::test
