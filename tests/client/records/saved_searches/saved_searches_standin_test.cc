// Saved searches against the stand-in over TLS: new searches, the FLAGS bit
// of many queries, definitions fetched on demand and again on cancel, the
// search requests of save and delete, and the list that reads them back.
#include <gtest/gtest.h>

#include "client/apps/icons.h"
#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/records/searches.h"
#include "client/seeded_definitions.h"
#include "client/session/client.h"
#include "client/session/session_records.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

// The seed: users root (root-secret), demo and other, both allowed to keep
// saved searches; the class ITEMS (NAME, QTY searched, NOTE shown); the
// icons "search" and "folder".
constexpr const char* kSearchSeed = ORV_FIXTURES_DIR "/saved_searches/seed";

// Built on the first call and shared by the tests that follow, so searches saved and requests
// logged by one test are still there in the next. Tests therefore compare request counts with a
// count taken beforehand.
SessionStandIn& SearchServer() {
  static SeededStandIn server(kSearchSeed,
                              {{"SYS$SEARCH", "00000000000000000000000000005EAC"},
                               {"ITEMS", "00000000000000000000000000000401"},
                               {"SYS$ICON", "00000000000000000000000000000009"}},
                              "root-secret");
  return server;
}

// Counts since the server started, not since the test began.
std::size_t Sent(const std::string& path) { return RequestsTo(SearchServer(), path).size(); }

// Each test writes as demo_ and checks the result through reader_, a second login, so that what it
// sees has come from the server and not from the objects it has just changed.
class SavedSearchesStandIn : public SessionTest {
 protected:
  SavedSearchesStandIn() : demo_(LogInFacade(SearchServer(), "demo", "demo")) {}

  TUser* Demo() { return demo_->LoggedUserRecord(); }
  IDataClass* Items(TSession& session) {
    return static_cast<IDataClass*>(session.GetDataClasses()->GetByName("ITEMS"));
  }

  // A search of demo's, saved with one query per label given.
  RefPtr<TSearch> SavedSearch(const std::string& name, std::initializer_list<const char*> labels) {
    // CreateSearch gives a search that belongs to no list, which is why the search is kept alive
    // by the returned pointer.
    RefPtr<TSearch> search = Demo()->CreateSearch();
    search->SetName(name);
    search->SetLabel(name);
    for (const char* label : labels) search->Queries()->Add(Items(*demo_))->SetLabel(label);
    search->Save();
    return search;
  }

  // The search as a fresh session of demo reads it.
  RefPtr<TSearch> ReadBack(const std::string& id) {
    // Replaces the session of the previous call, which is destroyed here. A search obtained from
    // an earlier ReadBack should not be used after another call.
    reader_ = LogInFacade(SearchServer(), "demo", "demo");
    TSearch* found = reader_->LoggedUserRecord()->GetSearches()->GetByID(id);
    if (!found) throw std::runtime_error("no saved search " + id);
    return RefPtr<TSearch>(found);
  }

  std::unique_ptr<TSession> demo_;
  std::unique_ptr<TSession> reader_;
};

TEST(SavedSearchNames, ANewSearchIsNamedAfterTheUtcTimeWithoutPadding) {
  const TDateTime at = EncodeDateTime({2024, 3, 5, 7, 8, 9, 450});
  // Day, month and two-digit year come first, then the time: 5 March 2024, 07:08:09.450 becomes
  // 5-3-24:7:8:9, with no leading zeros and the milliseconds dropped.
  EXPECT_EQ(NewSearchName(at), "5-3-24:7:8:9");
  EXPECT_EQ(NewSearchName(EncodeDateTime({2031, 12, 24, 23, 59, 58, 0})), "24-12-31:23:59:58");
}

TEST_F(SavedSearchesStandIn, ANewSearchInTheListIsNamedByTheClockAndLabelledACopy) {
  TSearches* searches = Demo()->GetSearches();
  ASSERT_NE(searches, nullptr);
  EXPECT_EQ(Demo()->GetSearches(), searches) << "kept";
  // Names carry whole seconds, and the clock may tick while Add runs. Taking the time on both
  // sides lets the name match either second.
  const TDateTime before = NowUTC();
  TSearch* search = searches->Add();
  const TDateTime after = NowUTC();
  const std::string name = search->GetName();
  EXPECT_TRUE(name == NewSearchName(before) || name == NewSearchName(after)) << name;
  // Nothing has given the search a label yet, so the suffix stands alone.
  EXPECT_EQ(search->GetLabel(), " (copy)");
  EXPECT_EQ(search->ObjectType(), "SEARCH");
}

TEST_F(SavedSearchesStandIn, ManyQueriesSetTheFlagAndOneClearsItKeepingTheOtherBits) {
  RefPtr<TSearch> search = Demo()->CreateSearch();
  search->SetName("flags");
  // Bit 0x1 stands for the other bits, which saving must keep. Two queries add 0x800, so 0x1
  // becomes 0x801, both in the object and in what a fresh session reads.
  search->SetValueByName("FLAGS", Variant(0x1));
  search->Queries()->Add(Items(*demo_));
  search->Queries()->Add(Items(*demo_));
  search->Save();
  EXPECT_EQ(search->GetFlags(), 0x801);
  EXPECT_EQ(V2Int(ReadBack(search->GetID())->GetValueByName("FLAGS")), 0x801);

  // One query is left, so the next save takes 0x800 out again: 0x801 goes back to 0x1.
  search->Queries()->Delete(1);
  search->Save();
  EXPECT_EQ(search->GetFlags(), 0x1);
  EXPECT_EQ(V2Int(ReadBack(search->GetID())->GetValueByName("FLAGS")), 0x1);
}

TEST_F(SavedSearchesStandIn, ANewSearchFetchesNothingAndAStoredOneFetchesOnce) {
  const std::size_t fetches = Sent("/search/definition");
  const std::size_t adds = Sent("/search/add");
  RefPtr<TSearch> search = SavedSearch("fetch", {"first", "second"});
  EXPECT_EQ(Sent("/search/definition"), fetches) << "a new search has nothing to fetch";
  EXPECT_EQ(Sent("/search/add"), adds + 1);
  // An absolute zero on a shared server: it holds only while no test in this program adds a plain
  // record.
  EXPECT_EQ(Sent("/record/add"), 0u) << "no record request";

  RefPtr<TSearch> stored = ReadBack(search->GetID());
  // Reading the list does not bring the queries along; the first Queries() call fetches the
  // definition, and filling the collection that way must not count as a change.
  EXPECT_FALSE(stored->QueriesLoaded());
  TSearchQueries* queries = stored->Queries();
  EXPECT_EQ(Sent("/search/definition"), fetches + 1);
  ASSERT_EQ(queries->Count(), 2);
  EXPECT_EQ(queries->Get(1)->GetLabel(), "second");
  EXPECT_FALSE(queries->IsModified());
  EXPECT_FALSE(stored->IsModified());
  // Called for its effect on the request count, which has to stay where it was.
  stored->Queries();
  EXPECT_EQ(Sent("/search/definition"), fetches + 1) << "fetched once";
}

TEST_F(SavedSearchesStandIn, CancelReadsTheQueriesAgainOnlyWhenTheyWereLoaded) {
  RefPtr<TSearch> search = SavedSearch("cancel", {"kept"});
  RefPtr<TSearch> stored = ReadBack(search->GetID());
  const std::size_t fetches = Sent("/search/definition");
  // The queries are untouched up to here, so Cancel restores the label without asking for the
  // definition.
  stored->Edit();
  stored->SetLabel("changed");
  stored->Cancel();
  EXPECT_EQ(Sent("/search/definition"), fetches) << "never loaded, nothing to restore";
  EXPECT_EQ(stored->GetLabel(), "cancel");

  // Two things happen here: Queries() fetches the stored definition, the first request, and Add
  // then puts a second query behind "kept". The search reports itself modified although none of
  // its own fields changed.
  stored->Queries()->Add(Items(*reader_))->SetLabel("dropped");
  EXPECT_TRUE(stored->IsModified());
  stored->Cancel();
  // Cancel makes the second request, and the reread definition replaces the collection, leaving
  // the one stored query.
  EXPECT_EQ(Sent("/search/definition"), fetches + 2) << "the first use and the cancel";
  ASSERT_EQ(stored->Queries()->Count(), 1);
  EXPECT_EQ(stored->Queries()->Get(0)->GetLabel(), "kept");
  EXPECT_FALSE(stored->IsModified());
}

TEST_F(SavedSearchesStandIn, AQueryOnlyChangeIsSavedWithTheSearchEdit) {
  RefPtr<TSearch> search = SavedSearch("edit", {"query"});
  RefPtr<TSearch> stored = ReadBack(search->GetID());
  // A change inside a query and in no field of the search. Save must still see it, or the new
  // limit would be lost.
  stored->Queries()->Get(0)->SetLimit(7);
  EXPECT_TRUE(stored->IsModified());
  const std::size_t edits = Sent("/search/edit");
  const std::size_t recordEdits = Sent("/record/edit");
  stored->Save();
  EXPECT_EQ(Sent("/search/edit"), edits + 1);
  EXPECT_EQ(RequestsTo(SearchServer(), "/search/edit").back().outcome, "ok");
  EXPECT_EQ(Sent("/record/edit"), recordEdits) << "no record request";
  EXPECT_FALSE(stored->IsModified());
  // Read through a new login, so the 7 must have reached the server.
  EXPECT_EQ(ReadBack(search->GetID())->Queries()->Get(0)->GetLimit(), 7);
}

TEST_F(SavedSearchesStandIn, ADeleteSendsOneSearchDeleteAndTheListForgetsIt) {
  RefPtr<TSearch> search = SavedSearch("delete", {"query"});
  RefPtr<TSearch> stored = ReadBack(search->GetID());
  const std::size_t deletes = Sent("/search/delete");
  stored->Delete();
  EXPECT_EQ(Sent("/search/delete"), deletes + 1);
  EXPECT_EQ(RequestsTo(SearchServer(), "/search/delete").back().outcome, "ok");
  EXPECT_EQ(Sent("/record/delete"), 0u);
  // A fresh login, since the list in an open session could merely have dropped its own entry.
  std::unique_ptr<TSession> again = LogInFacade(SearchServer(), "demo", "demo");
  EXPECT_EQ(again->LoggedUserRecord()->GetSearches()->GetByID(search->GetID()), nullptr);
}

TEST_F(SavedSearchesStandIn, TheListShowsWhatCreateSearchSavedAndOnlyToItsOwner) {
  RefPtr<TSearch> search = SavedSearch("listed", {"query"});
  EXPECT_EQ(search->Records(), nullptr) << "in no list";
  EXPECT_FALSE(search->IsChanged());
  RefPtr<TSearch> stored = ReadBack(search->GetID());
  EXPECT_EQ(stored->GetName(), "listed");
  EXPECT_EQ(stored->GetLabel(), "listed");
  // The owner is read from the stored record and must be the user who created the search.
  EXPECT_EQ(V2Str(stored->GetValueByName("OUSR")), demo_->LoggedUserID());

  // The same ID that demo's session finds gives null in the list of another user.
  std::unique_ptr<TSession> other = LogInFacade(SearchServer(), "other", "other");
  EXPECT_EQ(other->LoggedUserRecord()->GetSearches()->GetByID(search->GetID()), nullptr);
}

TEST_F(SavedSearchesStandIn, TheIconIsTheSessionsIconOfThatName) {
  RefPtr<TSearch> search = Demo()->CreateSearch();
  search->SetName("Iconic");
  search->SetLabel("Iconic");
  // Upper case on purpose: the seed's icon is called "search", and the lookup has to find it all
  // the same.
  search->SetValueByName("ICON", Variant("SEARCH"));
  search->Queries()->Add(Items(*demo_));
  search->Save();

  RefPtr<TSearch> read = ReadBack(search->GetID());
  RefPtr<IIcon> icon = read->GetIcon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->Name(), "search") << "found whatever the letter case";
  // The second call must return the same object, not an equal one.
  EXPECT_EQ(read->GetIcon(), icon) << "kept";

  RefPtr<TSearch> unknown = Demo()->CreateSearch();
  // An icon name that matches nothing gives an empty pointer, not an error.
  unknown->SetValueByName("ICON", Variant("nowhere"));
  EXPECT_FALSE(unknown->GetIcon());
  EXPECT_FALSE(Demo()->CreateSearch()->GetIcon()) << "no name, no icon";
  // Takes the search off the shared server again.
  search->Delete();
}

TEST(SavedSearchesClient, CreateSearchNeedsALoggedInUser) {
  // The client is built but never logged in, so there is no user to own a search, and the call
  // must throw.
  TZRClient client([] { return RefPtr<ISession>(New<TClientSession>().get()); }, {});
  EXPECT_THROW(client.CreateSearch(), EClientError);
}

}  // namespace
}  // namespace orv::test
