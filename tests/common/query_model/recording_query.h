#pragma once
// A query whose execution steps record their calls instead of posting the
// query, and the small helpers the query tests share.
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/data/query.h"

namespace orv::test {

class TRecordingQuery : public TQuery {
 public:
  using TQuery::TQuery;

  std::map<std::string, int> calls;
  // The text of the query at each execution step.
  std::vector<std::string> texts;
  // The step that raises, once.
  std::string failing;

  TSQLs ReadSQLs() override {
    Record("ReadSQLs");
    return {};
  }
  RefPtr<IData> ReadData() override {
    Record("ReadData");
    return nullptr;
  }
  std::vector<RefPtr<IData>> ReadDataMany() override {
    Record("ReadDataMany");
    return {};
  }
  void UpdateData() override { Record("UpdateData"); }
  void InsertData() override { Record("InsertData"); }
  void DeleteData() override { Record("DeleteData"); }
  bool Exists() override {
    Record("Exists");
    return true;
  }

 private:
  void Record(const std::string& step) {
    ++calls[step];
    texts.push_back(ToString());
    if (step == failing) {
      failing.clear();
      throw Exception("server refused " + step);
    }
  }
};

inline RefPtr<TRecordingQuery> TableQuery(std::string_view table = "T",
                                          std::string_view alias = "t", bool security = true) {
  return New<TRecordingQuery>(nullptr, std::vector<RefPtr<IStorage>>{}, table, alias, security);
}

inline std::string FixturePath(const std::string& name) {
  return std::string(ORV_FIXTURES_DIR) + "/query_model/" + name;
}

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The error text a call raises, or "" when it does not raise.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace orv::test
