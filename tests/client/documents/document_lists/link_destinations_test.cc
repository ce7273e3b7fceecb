// Link destinations against the stand-in: "SYS$LINKDEST" holds to-plain-b
// and to-plain-a (source FOLDERS), to-folders (source PLAIN) and anywhere
// (no source class), seeded in that order.
#include <string>
#include <vector>

#include "client/documents/document_lists/document_lists_fixture.h"
#include "client/documents/link_destination.h"
#include "client/records/data_class.h"

namespace orv::test {
namespace {

using LinkDestinationsTest = DocumentListsTest;

std::vector<std::string> Names(const TLinkDestinations& list) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Get(i)->Name());
  return names;
}

TEST_F(LinkDestinationsTest, TheSessionListHoldsAllSortedByName) {
  std::unique_ptr<TSession> session = LogIn();
  TLinkDestinations* all = session->GetLinkDestinations();
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(session->GetLinkDestinations(), all) << "kept for the session";
  EXPECT_EQ(all->SourceDataClass(), nullptr);
  EXPECT_EQ(Names(*all),
            (std::vector<std::string>{"anywhere", "to-folders", "to-plain-a", "to-plain-b"}));

  TLinkDestination* b = all->GetByName("to-plain-b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->SourceClassName(), "FOLDERS");
  EXPECT_EQ(b->DestinationClassName(), "PLAIN");
  EXPECT_EQ(b->DestinationDetailClassName(), "");
  EXPECT_EQ(b->DestinationFieldName(), "REF");
  EXPECT_EQ(b->DestinationSearch(), "ByName");
  EXPECT_EQ(all->GetByName("TO-PLAIN-B"), nullptr) << "names compare with letter case";

  // Two destinations have FOLDERS as their source. "to-plain-b" was seeded first, yet "to-plain-a"
  // is the answer, because the sorted order decides which one is first.
  EXPECT_EQ(all->GetBySourceClassName("FOLDERS"), all->GetByName("to-plain-a")) << "the first";
  EXPECT_EQ(all->GetBySourceClassName("PLAIN"), all->GetByName("to-folders"));
  EXPECT_EQ(all->GetBySourceClassName("folders"), nullptr);
  EXPECT_EQ(all->GetBySourceClassName(""), all->GetByName("anywhere"))
      << "an empty text finds the destination without a source class";
}

TEST_F(LinkDestinationsTest, AListOfOneSourceClassReadsOnlyItsDestinations) {
  std::unique_ptr<TSession> session = LogIn();
  TDataClass* folders = session->GetDataClasses()->GetByName("FOLDERS");
  ASSERT_NE(folders, nullptr);
  RefPtr<TLinkDestinations> list =
      New<TLinkDestinations>(session.get(), static_cast<IDataClass*>(folders));
  list->Open();
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"to-plain-a", "to-plain-b"}));
  EXPECT_EQ(list->Get(0)->DestinationDetailClassName(), "PLAIN");
  // The destination without a source class is not in this list, so the empty text that finds it in
  // the session list finds nothing here.
  EXPECT_EQ(list->GetBySourceClassName(""), nullptr);

  // The twin has to keep the source class as well as the type; without it, the twin would no
  // longer describe the same selection.
  RefPtr<TRecords> twin = list->CreateRecords();
  ASSERT_NE(dynamic_cast<TLinkDestinations*>(twin.get()), nullptr);
  EXPECT_EQ(static_cast<TLinkDestinations*>(twin.get())->SourceDataClass(),
            static_cast<IDataClass*>(folders));
}

TEST_F(LinkDestinationsTest, WithoutTheClassThereIsNoListAndNoRead) {
  SessionStandIn mainRoad({}, kMainRoadSeed);
  std::unique_ptr<TSession> session = LogInFacade(mainRoad, "demo", "demo");
  session->GetDataClasses();
  // Counted after the data classes were requested, so that their own traffic is not mistaken for a
  // read by the getters below.
  const std::size_t before = mainRoad.Requests().size();
  EXPECT_EQ(session->GetLinkDestinations(), nullptr);
  EXPECT_EQ(session->GetNewFileTemplates(), nullptr);
  EXPECT_EQ(session->GetFileViewers(), nullptr);
  EXPECT_EQ(session->GetLinkDestinations(), nullptr);
  EXPECT_EQ(mainRoad.Requests().size(), before);
  try {
    New<TLinkDestinations>(session.get(), nullptr);
    ADD_FAILURE() << "a list needs its class";
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(), "Data class SYS$LINKDEST does not exist");
  }
}

}  // namespace
}  // namespace orv::test
