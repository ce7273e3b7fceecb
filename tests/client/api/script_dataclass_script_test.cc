// __class and __field as scripts see them, over a session whose class list
// comes from the fake server session: ORDERS (a plain class with an icon)
// and CONTRACTS (a document class without icon, logging changes).
#include <gtest/gtest.h>

#include "client/api/script_api_harness.h"
#include "client/api/wrappers_part1.h"
#include "client/fake_session.h"
#include "client/records/data_records_support.h"
#include "client/records/data_class.h"
#include "client/session/session.h"
#include "common/data/data.h"
#include "rtl/platform.h"

namespace orv::api_test {
namespace {

RefPtr<IData> ClassRows() {
  RefPtr<TData> data = New<TData>();
  const std::vector<std::string> columns = {"ID",    "NAME", "JSNAME", "BASE",
                                            "LABEL", "DESCRIPTION", "CAT", "ICON", "FLAGS"};
  for (const std::string& column : columns) data->GetFields().Add(column);
  const std::vector<std::vector<Variant>> rows = {
      {std::string("0000000000000000000000000000A001"), std::string("ORDERS"),
       std::string("Orders"), std::string(), std::string("Orders label"),
       std::string("All orders"), std::string("Sales"), std::string("cart"),
       std::int32_t(dcfHasSecurity | dcfHasDetails)},
      {std::string("0000000000000000000000000000A002"), std::string("CONTRACTS"),
       std::string("Contracts"), std::string(), std::string("Contracts label"), std::string(),
       std::string("Legal"), std::string(),
       std::int32_t(dcfHasFiles | dcfLogChanges | dcfHasFileIntegrity | dcfCustomClass)},
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      data->SetValue(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), rows[r][c]);
    }
  }
  return data;
}

// Moves the program of the process's fake system into the build's folder,
// where the install data files ("$class.def", ...) lie, for its lifetime.
class BesideInstallData {
 public:
  BesideInstallData()
      : platform_(dynamic_cast<TFakePlatform&>(Platform())),
        before_(platform_.ExecutablePathValue) {
    platform_.ExecutablePathValue = std::string(ORV_BINARY_DIR) + "/bin/orvandel.command";
  }
  ~BesideInstallData() { platform_.ExecutablePathValue = before_; }
  BesideInstallData(const BesideInstallData&) = delete;
  BesideInstallData& operator=(const BesideInstallData&) = delete;

 private:
  TFakePlatform& platform_;
  std::string before_;
};

class ScriptDataClassTest : public testing::Test {
 protected:
  ScriptDataClassTest()
      : fake_(New<test::FakeSession>()),
        session_(RefPtr<ISession>(fake_.get())) {
    test::ReadNoClassStorages(*fake_, session_);
    fake_->Answer("RecordsRead", ClassRows());
    session_.GetDataClasses();
    harness_ = std::make_unique<TScriptApiHarness>(&session_);
  }
  ~ScriptDataClassTest() override { harness_.reset(); }

  BesideInstallData install_data_;
  RefPtr<test::FakeSession> fake_;
  TSession session_;
  std::unique_ptr<TScriptApiHarness> harness_;
};

TEST_F(ScriptDataClassTest, MetadataAndFlagsOfTheListedClasses) {
  auto& h = *harness_;
  h.Eval<void>("globalThis.o = new __class('ORDERS', 'Orders', '');"
               "globalThis.c = new __class('CONTRACTS', 'Contracts', 'k');");
  EXPECT_EQ(h.Eval<std::string>(
                "[o.classId, o.className, o.classDatabaseName, o.classAlias, o.classLabel, "
                "o.classDescription, o.classCategory, o.classIcon].join('|')"),
            "0000000000000000000000000000A001|Orders|ORDERS||Orders label|All orders|Sales|cart");
  EXPECT_EQ(h.Eval<std::string>("[c.classAlias, c.classIcon, c.classCategory].join('|')"),
            "k||Legal")
      << "no icon gives an empty name";
  // The binding hands a nil object to scripts as undefined.
  EXPECT_TRUE(h.Eval<bool>("o.classParent == null"));
  const char* flags =
      "(x) => ['isDocumentClass', 'isCustomClass', 'isMemoryClass', 'hasFiles', 'hasSecurity', "
      "'hasDetails', 'hasRecordIntegrity', 'hasFileIntegrity', 'logsChanges']"
      ".filter(n => x[n]).join(',')";
  EXPECT_EQ(h.Eval<std::string>(std::string("(") + flags + ")(o)"), "hasSecurity,hasDetails");
  EXPECT_EQ(h.Eval<std::string>(std::string("(") + flags + ")(c)"),
            "isDocumentClass,isCustomClass,hasFiles,hasFileIntegrity,logsChanges");
  EXPECT_TRUE(h.Eval<bool>("[o, c].every(x => x.hasFiles === x.isDocumentClass)"));
}

TEST_F(ScriptDataClassTest, UnknownNameFailsWithTheAssertionText) {
  const std::string thrown = harness_->Thrown("new __class('NOPE', 'Nope', '')");
  EXPECT_NE(thrown.find("Cannot create NOPE record object because Data Class cannot be found. "
                        "Data Class index is incorect. Please, check JavaScript generation.!"),
            std::string::npos)
      << thrown;
}

TEST_F(ScriptDataClassTest, OnlyAHandleWithoutParentBecomesTheClassInstance) {
  TDataClass* orders = session_.GetDataClasses()->GetByName("ORDERS");
  harness_->Eval<void>("globalThis.own = new __class('ORDERS', 'Orders', '')");
  Tv8Object* own = orders->_js_class_instance;
  ASSERT_NE(own, nullptr);
  harness_->Eval<void>(
      "globalThis.dep = new __class('ORDERS', 'Orders', 'o2', new __class('CONTRACTS', "
      "'Contracts', ''))");
  EXPECT_EQ(orders->_js_class_instance, own) << "a handle with parentClass leaves it alone";
  EXPECT_TRUE(harness_->Eval<bool>("dep.classParent.className === 'Contracts'"));
}

TEST_F(ScriptDataClassTest, FieldWithoutDefinitionAndPastTheFields) {
  auto& h = *harness_;
  h.Eval<void>(
      "globalThis.o = new __class('ORDERS', 'Orders', 'a');"
      "globalThis.all = new __field(o, -1, '*', '*', 'all', null);");
  EXPECT_EQ(h.Eval<std::string>(
                "JSON.stringify([all.fieldType, all.fieldSize, all.fieldLabel, all.isOptional, "
                "all.lookupFields, all.fieldVisibility, all.fieldIndex, all.fieldSource, "
                "all.fieldName, all.fieldDatabaseName, all.fieldParent, all.isLookup])"),
            R"([0,0,"",false,[],[],-1,"*","all","*",null,false])");
  EXPECT_TRUE(h.Eval<bool>("all.dataClass.classAlias === 'a' && all.COUNT.fieldName === 'all'"));
  // ORDERS has no definition on the fake server, so at most its system columns.
  const std::string thrown = h.Thrown("new __field(o, 999, 'F0', 'ID', 'id', null)");
  EXPECT_NE(thrown.find("Cannot find data class field at position 999 in the data class Orders. "
                        "Check data class JavaScript generation.!"),
            std::string::npos)
      << thrown;
}

TEST_F(ScriptDataClassTest, FieldThroughALookupNotByReferenceIsRefused) {
  TClassField lookup_def(static_cast<TCollection*>(nullptr));
  lookup_def.SetKind(TClassField::Kind::LookUp);
  lookup_def.GetLookUp()->SetByRef(false);
  auto lookup = New<TClassFieldJS>(&lookup_def, 3);
  lookup->_name = "CUSTOMER";
  lookup->_jsName = "customer";
  harness_->Give("customer", lookup);
  const std::string thrown =
      harness_->Thrown("new __field(new __class('ORDERS', 'Orders', ''), -1, 'F', 'NAME', 'name', "
                       "customer)");
  EXPECT_EQ(thrown,
            "Field customer.NAME cannot be reached through lookup field customer, which does not "
            "hold its record; use customerNAME.");
}

TEST_F(ScriptDataClassTest, LookupFieldsReadTheSubclassGetters) {
  TClassField lookup_def(static_cast<TCollection*>(nullptr));
  lookup_def.SetKind(TClassField::Kind::LookUp);
  lookup_def.GetLookUp()->SetByRef(true);
  lookup_def.GetLookUp()->SetKeyField("ID");
  lookup_def.GetLookUp()->Fields().Add()->SetJsName("name");
  lookup_def.GetLookUp()->Fields().Add()->SetJsName("city");
  auto lookup = New<TClassFieldJS>(&lookup_def, 3);
  harness_->Give("customer", lookup);
  EXPECT_EQ(harness_->Eval<std::string>(
                "class CustomerField extends __field { get name() { return 'N'; } "
                "get city() { return 'C'; } };"
                "Object.setPrototypeOf(customer, CustomerField.prototype);"
                "customer.lookupKeyField + ':' + customer.lookupFields.join(',')"),
            "ID:N,C");
}

TEST_F(ScriptDataClassTest, QueryMembersAreStillPlaceholders) {
  EXPECT_EQ(harness_->Thrown("new __class('ORDERS', 'Orders', '').where()"),
            "__class.where is not implemented yet");
}

}  // namespace
}  // namespace orv::api_test
