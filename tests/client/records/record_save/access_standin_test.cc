// The access status of records of a class that monitors user access, against
// the stand-in: each user's access date comes with the record's row, marking
// a record read or unread reaches the server for that user alone, and a
// record modified before the class's period of 30 days counts as read.
#include <gtest/gtest.h>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/record_save/record_save_support.h"
#include "client/session/session_records.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

constexpr std::uint16_t kNotRead = 0;
constexpr std::uint16_t kRead = 1;
constexpr std::uint16_t kReadBeforeChange = 2;

class AccessStandIn : public SessionTest {
 protected:
  AccessStandIn()
      : demo_(LogInFacade(RecordSaveServer(), "demo", "demo")),
        viewer_(LogInFacade(RecordSaveServer(), "viewer", "viewer")) {}

  static TDataClass* ClassOf(TSession& session, const char* name) {
    TDataClass* found = session.GetDataClasses()->GetByName(name);
    if (!found) throw std::runtime_error(std::string("no class ") + name);
    return found;
  }
  // The record as the server gives it to the session's user now.
  static RefPtr<TDataRecord> Read(TSession& session, const char* className, const std::string& id) {
    RefPtr<TDataRecord> record = session.Get<TDataRecord>(ClassOf(session, className), false, id);
    if (!record) throw std::runtime_error("no record " + id);
    return record;
  }
  static std::size_t Sent() { return RecordSaveServer().Requests().size(); }
  static LoggedRequest Last() { return RecordSaveServer().Last(); }

  std::unique_ptr<TSession> demo_;
  std::unique_ptr<TSession> viewer_;
};

TEST_F(AccessStandIn, EachUserReadsAndMarksTheirOwnAccess) {
  RefPtr<TDataRecord> memo = demo_->New<TDataRecord>(ClassOf(*demo_, "MEMOS"));
  memo->SetValueByName("NAME", std::string("Lunch at noon"));
  EXPECT_EQ(memo->AccessStatus(), kRead) << "a new record";
  memo->Save();
  ASSERT_EQ(Last().path, "/record/add");
  EXPECT_FALSE(memo->IsValueEmpty("ACSDAT")) << "the author has seen what they added";
  EXPECT_EQ(memo->AccessStatus(), kRead);
  const std::string id = memo->GetID();

  RefPtr<TDataRecord> seen = Read(*viewer_, "MEMOS", id);
  EXPECT_TRUE(seen->IsValueEmpty("ACSDAT"));
  EXPECT_EQ(seen->AccessStatus(), kNotRead) << "viewer has not read it";

  seen->MarkAsRead();
  EXPECT_EQ(Last().path, "/record/markread");
  EXPECT_EQ(Last().outcome, "ok");
  EXPECT_EQ(Last().params, (std::vector<std::string>{"CLS", "ID", "ACSDAT"}));
  EXPECT_EQ(seen->AccessStatus(), kRead);
  EXPECT_FALSE(seen->IsChanged());
  const std::size_t sent = Sent();
  seen->MarkAsRead();
  EXPECT_EQ(Sent(), sent) << "a read record is not marked again";
  EXPECT_EQ(Read(*viewer_, "MEMOS", id)->AccessStatus(), kRead) << "the server keeps it";

  seen->MarkAsUnRead();
  EXPECT_EQ(Last().path, "/record/markread");
  EXPECT_EQ(Last().outcome, "ok");
  EXPECT_EQ(seen->AccessStatus(), kReadBeforeChange);
  EXPECT_EQ(Read(*viewer_, "MEMOS", id)->AccessStatus(), kReadBeforeChange);
  const std::size_t unread = Sent();
  seen->MarkAsUnRead();
  EXPECT_EQ(Sent(), unread) << "only a read record is marked unread";

  // viewer read it; a change by demo makes that access older than the change.
  seen->MarkAsRead();
  EXPECT_EQ(Read(*viewer_, "MEMOS", id)->AccessStatus(), kRead);
  memo->SetValueByName("NAME", std::string("Lunch at one"));
  memo->Save();
  EXPECT_EQ(memo->AccessStatus(), kRead) << "the author has seen their change";
  EXPECT_EQ(V2DateTime(memo->GetValueByName("ACSDAT")).fValue,
            V2DateTime(memo->GetValueByName("MDAT")).fValue);
  EXPECT_EQ(Read(*viewer_, "MEMOS", id)->AccessStatus(), kReadBeforeChange);
  memo->Delete();
}

TEST_F(AccessStandIn, RecordsThatCountAsReadSendNothing) {
  RefPtr<TDataRecord> old = Read(*viewer_, "MEMOS", kOldMemoID);
  EXPECT_TRUE(old->IsValueEmpty("ACSDAT"));
  EXPECT_EQ(old->AccessStatus(), kRead) << "modified long before the period";
  RefPtr<TDataRecord> order = Read(*viewer_, "ORDERS", kApplesID);
  EXPECT_EQ(order->AccessStatus(), kRead) << "a class that does not monitor access";
  const std::size_t sent = Sent();
  old->MarkAsRead();
  order->MarkAsRead();
  order->MarkAsUnRead();
  EXPECT_EQ(Sent(), sent);
}

}  // namespace
}  // namespace orv::test
