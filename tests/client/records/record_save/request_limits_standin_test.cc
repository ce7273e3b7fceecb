// A save whose request the server would refuse for its size is refused
// before anything is sent, naming the field where one value alone is too
// large, or the cap; NaN, which the server cannot store, is refused naming
// the field. A server over its own caps answers with an error reply naming
// them and serves the connection on. What the server holds is read back by
// another session.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/record_save/record_save_support.h"
#include "common/variant_utils.h"
#include "communication/socket_request.h"
#include "rtl/exception.h"

namespace orv::test {
namespace {

class RequestLimitsStandIn : public SessionTest {
 protected:
  RequestLimitsStandIn()
      : demo_(LogInFacade(RecordSaveServer(), "demo", "demo")),
        viewer_(LogInFacade(RecordSaveServer(), "viewer", "viewer")) {}
  ~RequestLimitsStandIn() override { TransferLimits() = savedLimits_; }

  static TDataClass* Orders(TSession& session) { return OrdersClass(session); }
  RefPtr<TDataRecord> Stored(TSession& session, const std::string& id) {
    return session.Get<TDataRecord>(Orders(session), false, id);
  }
  // A stored order, its NAME "Plums".
  std::string StoredOrder() {
    RefPtr<TDataRecord> record = demo_->New<TDataRecord>(Orders(*demo_));
    record->SetValueByName("NAME", std::string("Plums"));
    record->SetValueByName("QTY", std::int32_t(1));
    record->Save();
    return record->GetID();
  }
  // The save's error, empty when it succeeded.
  static std::string SaveError(TDataRecord& record) {
    try {
      record.Save();
    } catch (const Exception& e) {
      return e.what();
    }
    return {};
  }
  std::size_t Sent() const { return RecordSaveServer().Requests().size(); }

  TTransferLimits savedLimits_ = TransferLimits();
  std::unique_ptr<TSession> demo_;
  std::unique_ptr<TSession> viewer_;
};

TEST_F(RequestLimitsStandIn, ValuesTheServerWouldRefuseAreRefusedBeforeSendingNamingTheField) {
  const std::int64_t cap = TransferLimits().MaxRequestFrameBytes;
  ASSERT_EQ(cap, std::int64_t{64} << 20) << "the stand-in's own cap";
  struct Case {
    const char* field;
    Variant value;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"NAME", Variant::UString(std::string(std::size_t(cap) + 1, 'x')),
       {"The field NAME of ORDERS holds 67108865 bytes", "67108864",
        "Limits\\MaxRequestFrameBytes", "nothing was sent"}},
      // One value within the cap, the whole request beyond it.
      {"NAME", Variant::UString(std::string(std::size_t(cap), 'y')),
       {"/record/edit", "67108864", "Limits\\MaxRequestFrameBytes", "nothing was sent"}},
      {"PRICE", Variant(std::numeric_limits<double>::quiet_NaN()),
       {"The field PRICE of ORDERS holds NaN"}},
  };
  const std::string id = StoredOrder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + std::to_string(c.named.size()));
    RefPtr<TDataRecord> record = Stored(*demo_, id);
    record->SetValueByName(c.field, c.value);
    const std::size_t sent = Sent();
    const std::string error = SaveError(*record);
    for (const std::string& part : c.named) EXPECT_NE(error.find(part), std::string::npos) << error;
    EXPECT_EQ(Sent(), sent) << "nothing reached the server";
    EXPECT_TRUE(record->GetValueIsChangedByName(c.field)) << "the change stays for another try";
    // The connection is in step: a value the server keeps is stored.
    record->SetValueByName(c.field, c.field == std::string("PRICE") ? Variant(2.5)
                                                                     : Variant::UString("Pears"));
    EXPECT_EQ(SaveError(*record), "");
  }
  RefPtr<TDataRecord> read = Stored(*viewer_, id);
  ASSERT_TRUE(read);
  EXPECT_EQ(V2Str(read->GetValueByName("NAME")), "Pears");
  EXPECT_EQ(V2Float(read->GetValueByName("PRICE")), 2.5);
}

TEST_F(RequestLimitsStandIn, AServerOverItsCapsAnswersNamingItAndServesOn) {
  // A client that would send more than the server keeps: the server's reply
  // names its cap, and the same session goes on.
  TransferLimits().MaxRequestFrameBytes = std::int64_t{256} << 20;
  const std::string id = StoredOrder();
  RefPtr<TDataRecord> record = Stored(*demo_, id);
  record->SetValueByName("NAME", Variant::UString(std::string(std::size_t{65} << 20, 'z')));
  const std::string error = SaveError(*record);
  EXPECT_NE(error.find("larger than the limit of 67108864 bytes"), std::string::npos) << error;
  EXPECT_EQ(error.find("reset"), std::string::npos) << error;
  record->SetValueByName("NAME", Variant::UString("Quinces"));
  EXPECT_EQ(SaveError(*record), "");
  EXPECT_EQ(V2Str(Stored(*viewer_, id)->GetValueByName("NAME")), "Quinces");
}

}  // namespace
}  // namespace orv::test
