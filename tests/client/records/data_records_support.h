#pragma once
// What the data record tests share: a session over the fake server session,
// data classes made from the definitions in tests/fixtures/data_records/, and
// result tables built from rows.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "client/fake_session.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/session/session.h"
#include "common/data/data.h"
#include "common/variant_utils.h"

namespace orv::test {

inline std::string DataRecordsFixture(const std::string& name) {
  return std::string(ORV_FIXTURES_DIR) + "/data_records/" + name;
}

// A result table with the given columns and rows.
inline RefPtr<IData> Table(std::initializer_list<std::string> columns,
                           std::initializer_list<std::vector<Variant>> rows,
                           std::string source = {}) {
  RefPtr<TData> data = New<TData>();
  for (const std::string& column : columns) data->GetFields().Add(column);
  std::int32_t r = 0;
  for (const std::vector<Variant>& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c)
      data->SetValue(r, static_cast<std::int32_t>(c), row[c]);
    ++r;
  }
  data->SetSource(std::move(source));
  return data;
}

// Class-storage rows: storage columns and the assignment's CLS, STATE,
// VERIFY and ACTV.
inline RefPtr<IData> ClassStorageTable(std::initializer_list<std::vector<Variant>> rows) {
  return Table({"ID", "NAME", "LABEL", "TYP", "OPT", "READONLY", "REPLG", "DSPWD", "CLS", "STATE",
                "VERIFY", "ACTV"},
               rows);
}

// Record loads choose their storage from the session's class storages. The
// session reads them (none assigned) up front, as a logged-in session has,
// so that the tests' request logs start with what they do themselves.
inline void ReadNoClassStorages(FakeSession& fake, TSession& session) {
  fake.AnswerClassStorages(ClassStorageTable({}));
  session.GetDataClassStorages();
  fake.ClearLog();
}

class DataRecordsTest : public testing::Test {
 protected:
  DataRecordsTest() : fake_(New<FakeSession>()), session_(RefPtr<ISession>(fake_.get())) {
    ReadNoClassStorages(*fake_, session_);
  }

  // A stored class record of the bootstrap class, its definition read from
  // the fixture file.
  RefPtr<TDataClass> MakeClass(const std::string& file, std::string_view id, std::int32_t flags,
                               const std::string& acl = {}) {
    TDataClass* bootstrap = session_.GetChickenEggDataClass();
    RefPtr<TRecord> record = bootstrap->CreateRecord();
    RefPtr<TDataClass> cls(static_cast<TDataClass*>(record.get()));
    TClassDefinition definition;
    definition.LoadFromFile(DataRecordsFixture(file));
    cls->SetDefinition(definition);
    cls->SetValueByName("ID", std::string(id));
    cls->SetValueByName("LABEL", definition.GetName() + " label");
    cls->SetFlags(flags);
    cls->SetAcl(acl);
    cls->SetModified(false);
    return cls;
  }

  // The users logged in before stay alive: the access lists the session has
  // built keep their grantee uncounted, as a session logs in only once.
  void LogIn(std::string name, bool administrator = false, std::set<std::string> groups = {}) {
    if (user_) formerUsers_.push_back(user_);
    user_ = New<FakeUser>(std::move(name), "0000000000000000000000000000AB01", administrator,
                          std::move(groups));
    session_.SetLoggedUser(RefPtr<IUser>(user_.get()));
  }

  RefPtr<FakeSession> fake_;
  TSession session_;
  RefPtr<FakeUser> user_;
  std::vector<RefPtr<FakeUser>> formerUsers_;
};

}  // namespace orv::test
