// The attribute layout of a data class, of its records and of its lists, as
// the class's module builds it from the layout the stand-in serves with the
// class's metadata (the seed of tests/fixtures/script_attributes: LAYOUTS
// has a layout of two attributes and one record, PLAIN has none).
#include <gtest/gtest.h>

#include <string>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/script_promise.h"
#include "client/session/session_records.h"
#include "client/ui/ui_attributes.h"
#include "client/ui/ui_script_session.h"

namespace orv::test {
namespace {

constexpr const char* kSeed = ORV_FIXTURES_DIR "/script_attributes/seed";
constexpr const char* kRecordID = "0000000000000000000000000000E101";

class ScriptAttributesLayout : public UIScriptSession {
 protected:
  static void SetUpTestSuite() { StartServer(kSeed); }

  TDataClass* Class(const char* name) { return session_->GetDataClasses()->GetByName(name); }
  RefPtr<TDataRecords> List(TDataClass* dataClass) {
    return session_->NewRecords<TDataRecords>(dataClass);
  }
};

TEST_F(ScriptAttributesLayout, TheClassItsRecordsAndListsGiveTheLayoutOfTheClassModule) {
  TDataClass* layouts = Class("LAYOUTS");
  TDataClass* plain = Class("PLAIN");
  ASSERT_NE(layouts, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(layouts->AttributesLayout()) << "no class module, no script object";

  ASSERT_EQ(AwaitScript(*session_, kScript,
                        "(async () => { await import('class:Layout'); await import('class:Plain');"
                        " return 'imported'; })()"),
            "ok: imported");
  RefPtr<IUIAttributes> layout = layouts->AttributesLayout();
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->Count(), 2);
  EXPECT_EQ(layout->Get(0)->GetName(), "NAME");
  EXPECT_EQ(layout->Get(1)->GetName(), "LABEL");
  EXPECT_EQ(layouts->AttributesLayout().get(), layout.get()) << "the module keeps its layout";

  RefPtr<TDataRecord> record = session_->Get<TDataRecord>(layouts, false, kRecordID);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->AttributesLayout().get(), layout.get());
  EXPECT_EQ(List(layouts)->AttributesLayout().get(), layout.get());
  // Scripts read the same list from the record class.
  EXPECT_EQ(AwaitScript(*session_, kScript,
                        "(async () => { const { Layout } = await import('class:Layout');"
                        " return Layout.attributesLayout.get('label').name; })()"),
            "ok: LABEL");
  EXPECT_FALSE(plain->AttributesLayout());
  EXPECT_FALSE(List(plain)->AttributesLayout());
}

}  // namespace
}  // namespace orv::test
