#pragma once
// What the record and document tests share: the stand-in with the records
// seed, the seed's classes and records, and small helpers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/data/parameters.h"
#include "communication/session_test_support.h"

namespace orv::test {

inline SessionStandIn& RecordsStandIn() {
  static SessionStandIn server({}, kRecordsSeed);
  return server;
}

inline RefPtr<TClientSession> RecordsLogin(const SeedUser& user) {
  RefPtr<TClientSession> session = New<TClientSession>();
  IDataArray tables =
      session->GranteeLogin(RecordsStandIn().System(), user.name, CryptPassword(user.password),
                            kComputer, kComputerUID, "orvandel.cmd");
  if (tables.empty()) throw std::runtime_error(std::string("login refused for ") + user.name);
  return session;
}

inline std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// One row of a request table: the call a test makes through the session,
// the reply the stand-in is told to give instead of its own ("results" and
// "attachments" of reply_next), and what the request log must show.
template <class Fixture>
struct RequestCase {
  const char* name;
  const char* results;
  const char* attachments;
  std::function<void(TClientSession& s, Fixture& t)> call;
  const char* path;
  std::vector<std::string> params;
  std::vector<std::string> kinds;
  std::vector<std::int64_t> attachmentSizes;
};

template <class Fixture>
void PrintTo(const RequestCase<Fixture>& c, std::ostream* out) {
  *out << c.name;
}

// Makes the row's call as the root user and checks the request it sent.
template <class Fixture>
void CheckRequestCase(const RequestCase<Fixture>& c, Fixture& fixture, const SeedUser& root) {
  RefPtr<TClientSession> session = RecordsLogin(root);
  RecordsStandIn().Control(std::string(R"({"cmd":"reply_next","results":)") + c.results +
                           R"(,"attachments":)" + c.attachments + "}");
  c.call(*session, fixture);
  const LoggedRequest sent = RecordsStandIn().Last();
  EXPECT_EQ(sent.path, c.path);
  EXPECT_EQ(sent.outcome, "canned_reply");
  EXPECT_THAT(sent.params, testing::ElementsAreArray(c.params));
  EXPECT_THAT(sent.kinds, testing::ElementsAreArray(c.kinds));
  EXPECT_THAT(sent.attachments, testing::ElementsAreArray(c.attachmentSizes));
}

// The values of one column of a table, in row order.
inline std::vector<std::string> Column(IData* table, const char* name) {
  std::vector<std::string> values;
  for (int i = 0; i < table->GetRecordsCount(); ++i)
    values.push_back(V2Str(table->GetValueByName(i, name)));
  return values;
}

inline std::vector<std::string> Sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

inline RefPtr<TParameters> Fields(
    std::initializer_list<std::pair<std::string_view, Variant>> items) {
  RefPtr<TParameters> params = New<TParameters>();
  for (const auto& [name, value] : items) params->Add(name, value);
  return params;
}

// The seed's records.
inline constexpr const char* kApplePie = "000000000000000000000000000000B1";
inline constexpr const char* kAppleJuice = "000000000000000000000000000000B2";
inline constexpr const char* kBanana = "000000000000000000000000000000B3";
inline constexpr const char* kCherry = "000000000000000000000000000000B4";
inline constexpr const char* kDropTable = "000000000000000000000000000000B5";
inline constexpr const char* kForDemo = "000000000000000000000000000000C1";
inline constexpr const char* kForAnn = "000000000000000000000000000000C2";
inline constexpr const char* kForNobody = "000000000000000000000000000000C3";
inline constexpr const char* kReadByDemo = "000000000000000000000000000000C4";

class RecordsTest : public SessionTest {
 protected:
  RefPtr<NamedDataClass> notes_ = New<NamedDataClass>("NOTES", false);
  RefPtr<NamedDataClass> secrets_ = New<NamedDataClass>("SECRETS", true);
  RefPtr<NamedDataClass> docs_ = New<NamedDataClass>("DOCS", false, true);
  RefPtr<NamedDataClass> plainDocs_ = New<NamedDataClass>("PLAINDOCS", false, true);
  RefPtr<NamedStorage> main_ = New<NamedStorage>("MAIN");
};

}  // namespace orv::test
