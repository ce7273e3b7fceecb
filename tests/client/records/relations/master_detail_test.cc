// Master and detail records against the stand-in: the rule that selects a
// master's details, saving a master with its details in one transaction,
// the master's state following its details, and locks of master chains.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "client/records/relations.h"
#include "client/records/relations/relations_support.h"
#include "client/records/security.h"
#include "client/session/scope_stack.h"
#include "client/session/session.h"
#include "client/session/session_records.h"
#include "client/v8/call_context.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/string_list.h"

namespace orv::test {
namespace {

using testing::ElementsAre;

class MasterDetailTest : public RelationsTest {
 protected:
  // Installed before a test body runs, so a rule error that is reported instead of thrown can be
  // checked in reports_.
  MasterDetailTest() {
    demo_->SetErrorCallback(
        [this](TErrorData* error) { reports_.push_back(BridgeText(error->_error)); });
  }

  RefPtr<TDataRecord> NewOrder(const std::string& name) {
    RefPtr<TDataRecord> order = demo_->New<TDataRecord>(Class(*demo_, "PURCHASES"));
    order->SetValueByName("NAME", Variant(name));
    return order;
  }
  // Asking for the list is not free of effects. It creates the list on first use, and for a stored
  // order it also opens it, which sends a read. Tests that count requests or check untouched
  // details depend on when this is first called.
  static TDataRecords* Items(TDataRecord& order) {
    return order.DetailRelations()->Get("purchase_lines-purchase_id")->Records();
  }
  static TDataRecord* AddItem(TDataRecord& order, const std::string& name, std::int32_t qty) {
    // Add returns a more general type, hence the cast. The order's ID is not set here, because the
    // new item takes it from the relation's rule.
    auto* item = static_cast<TDataRecord*>(Items(order)->Add());
    item->SetValueByName("NAME", Variant(name));
    item->SetValueByName("QTY", Variant(qty));
    return item;
  }
  // A stored order with two items, saved by demo.
  RefPtr<TDataRecord> StoredOrder(const std::string& name) {
    // The items are called "<name> 1" with quantity 1 and "<name> 2" with quantity 2. The order
    // returned is a fresh one whose details nobody has asked for, so a test decides itself when
    // they are read.
    RefPtr<TDataRecord> order = NewOrder(name);
    AddItem(*order, name + " 1", 1);
    AddItem(*order, name + " 2", 2);
    order->Save();
    return demo_->Get<TDataRecord>(Class(*demo_, "PURCHASES"), false, order->GetID());
  }

  std::vector<std::string> reports_;
};

TEST_F(MasterDetailTest, TheRuleTakesTheOwnersCurrentValues) {
  RefPtr<TDataRecord> order = NewOrder("Rules");
  order->SetValueByName("QTY", Variant(std::int32_t(4)));
  // A relation built by hand rather than taken from the class definition, so that the rule can mix
  // every kind of reference tried below.
  RefPtr<TDataRecordRelation> relation = New<TDataRecordRelation>(order.get());
  relation->SetDataClass(Class(*demo_, "PURCHASE_LINES"));
  relation->SetName("rules");
  RefPtr<TCondition> rule = New<TCondition>();
  // Where appends an item whose value is plain text; the flag then makes that text the name of an
  // owner's field. It is set on the last item, so it must follow its Where directly, before And,
  // Or or a bracket is added.
  auto reference = [&](ICondition* condition, const char* field, const char* value) {
    condition->Where(field, coEqual, Variant(value));
    condition->Get(condition->Count() - 1)->SetReference(true);
  };
  reference(rule.get(), "PURCHASE_LINES.PURCHASE_ID", "PURCHASES.ID");  // class and field
  rule->And();
  reference(rule.get(), "PURCHASE_LINES.QTY", "QTY");              // the field alone
  rule->And();
  RefPtr<ICondition> inner = rule->OpenBracket();
  // The order's supplier was never set. Comparing with Null by equality would not express an empty
  // field, so the operator has to change as well as the value.
  reference(inner.get(), "PURCHASE_LINES.PURCHASE_QTY", "SUPPLIER");  // Null: is-null
  inner->Or();
  reference(inner.get(), "PURCHASE_LINES.NAME", "PURCHASES.MISSING");  // reported, kept
  inner->CloseBracket();
  relation->SetRule(rule.get());
  relation->Records();
  // Puts the owner's values of this moment into the condition of the records list. The checks
  // below read that condition and not the rule they wrote.
  relation->CheckRule();

  ICondition* read = relation->Records()->GetCondition();
  RefPtr<IConditionItem> byID = read->GetFieldByName("PURCHASE_LINES.PURCHASE_ID");
  ASSERT_TRUE(byID);
  EXPECT_EQ(V2Str(byID->Value()), order->GetID());
  // Once the ID has replaced the field name the item is an ordinary comparison. With the flag left
  // on, the ID would pass for a field name.
  EXPECT_FALSE(byID->GetReference());
  EXPECT_EQ(V2Int(read->GetFieldByName("PURCHASE_LINES.QTY")->Value()), 4);
  // This item and the next lie inside the brackets and are asked for with FindField; the two
  // before them are on the outer level.
  RefPtr<IConditionItem> nulled = read->FindField("PURCHASE_LINES.PURCHASE_QTY", 0, true);
  ASSERT_TRUE(nulled);
  EXPECT_EQ(nulled->GetOperator(), coIsNull);
  RefPtr<IConditionItem> missing = read->FindField("PURCHASE_LINES.NAME", 0, true);
  ASSERT_TRUE(missing);
  // With no such field in the owner the text stays as it was written, and the problem is reported
  // once instead of stopping the calculation.
  EXPECT_EQ(V2Str(missing->Value()), "PURCHASES.MISSING");
  EXPECT_THAT(reports_, ElementsAre("Lookup Query Condition for rules references non-existent "
                                    "field PURCHASES.MISSING in PURCHASES!"));
  // The rule counts as calculated although one of its references could not be resolved.
  EXPECT_TRUE(relation->RuleCalculated());
}

TEST_F(MasterDetailTest, ANewMastersDetailsAreNamedAndStayUnread) {
  RefPtr<TDataRecord> order = NewOrder("Unread");
  TDataRecordDetailRelations* relations = order->DetailRelations();
  // Taken before the list is first asked for, so the check further down covers its creation too.
  const std::size_t sent = Sent();
  ASSERT_EQ(relations->Count(), 1);
  // The class name is given in lower case here and in upper case elsewhere, and both find the
  // relation. The comparison is of the same object.
  EXPECT_EQ(relations->GetByDataClassName("purchase_lines"), relations->Get(0));
  TDataRecords* items = Items(*order);
  // Made of the master's ID, "_Detail_" and the relation's name in upper case, so the lists of two
  // masters have different names.
  EXPECT_EQ(items->Name(), order->GetID() + "_Detail_PURCHASE_LINES-PURCHASE_ID");
  EXPECT_EQ(items->Label(), "Items");
  EXPECT_FALSE(items->IsOpened());
  // A closed list can still be counted, and details can be added to it, as AddItem does for every
  // new order.
  EXPECT_EQ(items->Count(), 0);
  EXPECT_EQ(Sent(), sent) << "a new master's details are not read";
  EXPECT_TRUE(items->IsMasterDependent());
}

TEST_F(MasterDetailTest, ANewMasterSavesWithItsDetailsInOneTransaction) {
  RefPtr<TDataRecord> order = NewOrder("Together");
  TDataRecord* first = AddItem(*order, "Nails", 10);
  AddItem(*order, "Screws", 20);
  // Checked before any save: the link is there from the moment the item is added, using the ID the
  // new order already has.
  EXPECT_EQ(V2Str(first->GetValueByName("PURCHASE_ID")), order->GetID())
      << "a detail takes the master's values by the rule";
  EXPECT_TRUE(order->IsDetailsChanged());
  const std::size_t from = Sent();
  order->Save();

  std::vector<LoggedRequest> requests = RequestsSince(from);
  std::vector<std::string> paths;
  for (const LoggedRequest& r : requests) paths.push_back(r.path);
  // One order and two items make three adds, framed by the start and the commit.
  EXPECT_THAT(paths, ElementsAre("/transaction/start", "/record/add", "/record/add",
                                 "/record/add", "/transaction/commit"));
  ASSERT_EQ(requests.size(), 5u);
  // The request at index 0 is the start itself, so the adds begin at index 1. All three must carry
  // the same transaction number, and it must not be zero.
  EXPECT_NE(requests[1].tid, 0);
  EXPECT_EQ(requests[2].tid, requests[1].tid);
  EXPECT_EQ(requests[3].tid, requests[1].tid);
  EXPECT_FALSE(order->IsChanged());
  EXPECT_FALSE(order->InTransaction());

  // Read back from the server through the rule.
  std::unique_ptr<TSession> other = LogInFacade(RelationsServer(), "demo", "demo");
  RefPtr<TDataRecord> read = other->Get<TDataRecord>(Class(*other, "PURCHASES"), false,
                                                     order->GetID());
  ASSERT_TRUE(read);
  TDataRecords* items = Items(*read);
  // Unlike the list of a new order, that of a stored one opens when it is asked for.
  EXPECT_TRUE(items->IsOpened());
  ASSERT_EQ(items->Count(), 2);
  std::vector<std::string> names{V2Str(items->Get(0)->GetValueByName("NAME")),
                                 V2Str(items->Get(1)->GetValueByName("NAME"))};
  // The rule selects the items but gives them no order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("Nails", "Screws"));
}

TEST_F(MasterDetailTest, ARefusedDetailRollsTheMasterBack) {
  RefPtr<TDataRecord> order = NewOrder("Refused");
  AddItem(*order, "Bolts", 1);
  AddItem(*order, "Nuts", 2);
  // Two adds are let through, the order and Bolts, and the third, Nuts, is refused. At that point
  // the server has already accepted two records within the transaction.
  RelationsServer().Control(
      R"({"cmd":"error_next","description":"no room","path":"/record/add","skip":2})");
  EXPECT_THROW(order->Save(), Exception);
  EXPECT_EQ(Last().path, "/transaction/rollback");
  std::unique_ptr<TSession> other = LogInFacade(RelationsServer(), "demo", "demo");
  // Asked from a second session, because the order in hand would exist there regardless of what
  // the server kept.
  EXPECT_FALSE(other->Get<TDataRecord>(Class(*other, "PURCHASES"), false, order->GetID()));

  // The server holds nothing of it: every record is new again.
  EXPECT_TRUE(order->IsNew());
  ASSERT_EQ(Items(*order)->Count(), 2);
  // Its add had been accepted, so a successful answer alone must not settle its state. If it no
  // longer counted as new, the next save would not add it.
  EXPECT_TRUE(Items(*order)->Get(0)->IsNew()) << "the detail sent before the refusal";
  EXPECT_TRUE(Items(*order)->Get(1)->IsNew());
  EXPECT_TRUE(order->IsDetailsChanged());

  const std::size_t from = Sent();
  order->Save();
  std::vector<std::string> paths;
  for (const LoggedRequest& r : RequestsSince(from)) paths.push_back(r.path);
  // The retry sends all three adds again, including the two that had been accepted. The refusal
  // was armed for a single request, so this time the save goes through.
  EXPECT_THAT(paths, ElementsAre("/transaction/start", "/record/add", "/record/add",
                                 "/record/add", "/transaction/commit"));
  // The same second session that found no such order before the retry has to find it now.
  RefPtr<TDataRecord> read =
      other->Get<TDataRecord>(Class(*other, "PURCHASES"), false, order->GetID());
  ASSERT_TRUE(read);
  EXPECT_EQ(V2Str(read->GetValueByName("NAME")), "Refused");
  ASSERT_EQ(Items(*read)->Count(), 2);
  std::vector<std::string> names{V2Str(Items(*read)->Get(0)->GetValueByName("NAME")),
                                 V2Str(Items(*read)->Get(1)->GetValueByName("NAME"))};
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("Bolts", "Nuts"));
}

TEST_F(MasterDetailTest, ARefusedSaveOfAStoredMasterKeepsItsDetailChangesAndDeletes) {
  RefPtr<TDataRecord> order = StoredOrder("Kept");
  ASSERT_TRUE(order);
  TDataRecord* edited = Items(*order)->Get(0);
  // Which of the two items comes first is not assumed, so its name and quantity are taken from the
  // record before the edit.
  const std::string editedName = V2Str(edited->GetValueByName("NAME"));
  const std::int32_t editedQty = V2Int(edited->GetValueByName("QTY"));
  const std::string deletedID = Items(*order)->Get(1)->GetID();
  edited->SetValueByName("QTY", Variant(std::int32_t(7)));
  // The item leaves the list for the deleted list, so the one added next moves into index 1.
  Items(*order)->Get(1)->Delete();
  AddItem(*order, "Washers", 5);
  ASSERT_EQ(Items(*order)->DeletedCount(), 1);

  // The delete and the edit go through; the new detail's add is refused.
  RelationsServer().Control(
      R"({"cmd":"error_next","description":"no room","path":"/record/add"})");
  EXPECT_THROW(order->Save(), Exception);
  EXPECT_EQ(Last().path, "/transaction/rollback");
  EXPECT_TRUE(order->IsModified());
  // The server had carried out the delete before it refused the add. The entry must survive here,
  // or the next save would leave the item on the server.
  EXPECT_EQ(Items(*order)->DeletedCount(), 1) << "the delete was rolled back with the rest";
  EXPECT_EQ(Items(*order)->GetDeleted<TDataRecord>(0)->GetID(), deletedID);
  EXPECT_TRUE(edited->IsModified());
  EXPECT_TRUE(edited->GetValueIsChangedByName("QTY"));
  // The value from before the edit is kept along with the changed flag, so the record still knows
  // what the server holds.
  EXPECT_EQ(V2Int(edited->GetOldValueByName("QTY")), editedQty);
  // Index 1 is Washers, since the deleted item no longer takes up a place.
  EXPECT_TRUE(Items(*order)->Get(1)->IsNew());

  order->Save();
  EXPECT_FALSE(order->IsChanged());
  std::unique_ptr<TSession> other = LogInFacade(RelationsServer(), "demo", "demo");
  RefPtr<TDataRecord> read =
      other->Get<TDataRecord>(Class(*other, "PURCHASES"), false, order->GetID());
  ASSERT_TRUE(read);
  std::map<std::string, std::int32_t> items;
  for (std::int32_t i = 0; i < Items(*read)->Count(); ++i)
    items[V2Str(Items(*read)->Get(i)->GetValueByName("NAME"))] =
        V2Int(Items(*read)->Get(i)->GetValueByName("QTY"));
  // All three changes arrived with the second save: the edit as 7, the new item, and the deleted
  // one by its absence.
  EXPECT_EQ(items, (std::map<std::string, std::int32_t>{{editedName, 7}, {"Washers", 5}}));
}

// Orders saved in a transaction scope that rolls back get their state from
// before the save back: a new order whose line the server refused stays new
// with its lines, and a stored order keeps its line edit, delete and new
// line. Saved again in a new scope, both reach the server whole.
TEST_F(MasterDetailTest, OrdersSavedInARolledBackScopeSaveWholeInTheNext) {
  RefPtr<TDataRecord> fresh = NewOrder("Scoped new");
  AddItem(*fresh, "Bolts", 1);
  AddItem(*fresh, "Nuts", 2);
  RefPtr<TDataRecord> stored = StoredOrder("Scoped stored");
  ASSERT_TRUE(stored);
  TDataRecord* edited = Items(*stored)->Get(0);
  const std::string editedName = V2Str(edited->GetValueByName("NAME"));
  edited->SetValueByName("QTY", Variant(std::int32_t(7)));
  Items(*stored)->Get(1)->Delete();
  AddItem(*stored, "Washers", 5);

  TScopeStack& scopes = *demo_->Scopes();
  // From here to End the saves of both orders belong to the scope's transaction, and its outcome
  // is decided there and not by the single save.
  TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
  // One add is let through, the order itself, so its first line Bolts is refused and Nuts is still
  // unsent.
  RelationsServer().Control(
      R"({"cmd":"error_next","description":"no room","path":"/record/add","skip":1})");
  EXPECT_THROW(fresh->Save(), Exception) << "the first line is refused";
  // The failure before it does not close the scope: another order can still be saved in it.
  stored->Save();
  // Within the scope the save already looks complete. This is the state that the rollback below
  // has to undo.
  EXPECT_FALSE(stored->IsChanged());
  // False ends the scope with a rollback, which undoes the stored order's save although that one
  // had succeeded.
  scopes.End(scope, false);
  EXPECT_EQ(Last().path, "/transaction/rollback");

  // Three histories end alike: the order was accepted, Bolts refused and Nuts never sent, and all
  // are new afterwards.
  EXPECT_TRUE(fresh->IsNew());
  EXPECT_TRUE(Items(*fresh)->Get(0)->IsNew());
  EXPECT_TRUE(Items(*fresh)->Get(1)->IsNew());
  EXPECT_TRUE(stored->IsModified());
  EXPECT_EQ(Items(*stored)->DeletedCount(), 1);
  EXPECT_TRUE(edited->GetValueIsChangedByName("QTY"));
  EXPECT_TRUE(Items(*stored)->Get(1)->IsNew());

  // The first scope is closed for good, so the second attempt opens one with a transaction of its
  // own.
  scope = scopes.Open(demo_->AcquireScopeTransaction());
  fresh->Save();
  stored->Save();
  scopes.End(scope, true);
  EXPECT_EQ(Last().path, "/transaction/commit");

  std::unique_ptr<TSession> other = LogInFacade(RelationsServer(), "demo", "demo");
  const auto lines = [&](TDataRecord& order) {
    RefPtr<TDataRecord> read =
        other->Get<TDataRecord>(Class(*other, "PURCHASES"), false, order.GetID());
    std::map<std::string, std::int32_t> items;
    // An order that is not on the server gives an empty map, so the comparison fails with readable
    // values instead of the loop reading through null.
    if (!read) return items;
    for (std::int32_t i = 0; i < Items(*read)->Count(); ++i)
      items[V2Str(Items(*read)->Get(i)->GetValueByName("NAME"))] =
          V2Int(Items(*read)->Get(i)->GetValueByName("QTY"));
    return items;
  };
  EXPECT_EQ(lines(*fresh), (std::map<std::string, std::int32_t>{{"Bolts", 1}, {"Nuts", 2}}));
  EXPECT_EQ(lines(*stored),
            (std::map<std::string, std::int32_t>{{editedName, 7}, {"Washers", 5}}));
}

TEST_F(MasterDetailTest, AChangedDetailPutsItsMasterIntoEdit) {
  RefPtr<TDataRecord> order = StoredOrder("Edited");
  ASSERT_TRUE(order);
  // The starting point matters: the order is at rest, so the editing seen below comes from the
  // item.
  EXPECT_FALSE(order->IsEditing());
  TDataRecord* item = Items(*order)->Get(0);
  item->SetValueByName("QTY", Variant(std::int32_t(9)));
  EXPECT_TRUE(order->IsEditing());
  EXPECT_TRUE(order->IsModified());
  EXPECT_TRUE(order->IsDetailsModified());

  const std::size_t from = Sent();
  item->Save();
  // Written alone, the item would reach the server outside the order's transaction, so its save
  // sends nothing and the change goes along with the order.
  EXPECT_EQ(Sent(), from) << "a detail saved on its own waits for its master";
  order->Save();
  std::vector<std::string> paths;
  for (const LoggedRequest& r : RequestsSince(from)) paths.push_back(r.path);
  // Two edits for three records: the order and the changed item are sent, and the untouched second
  // item is not.
  EXPECT_THAT(paths, ElementsAre("/transaction/start", "/record/edit", "/record/edit",
                                 "/transaction/commit"));
  EXPECT_FALSE(order->IsChanged());

  // A deleted detail is deleted when the master saves.
  Items(*order)->Get(1)->Delete();
  // The save before this left the order clean, so the delete alone has to make it modified again.
  EXPECT_TRUE(order->IsModified());
  order->Save();
  std::unique_ptr<TSession> other = LogInFacade(RelationsServer(), "demo", "demo");
  RefPtr<TDataRecord> read = other->Get<TDataRecord>(Class(*other, "PURCHASES"), false,
                                                     order->GetID());
  ASSERT_EQ(Items(*read)->Count(), 1);
  // The remaining item carries the 9 from the earlier save, which shows that the second save
  // removed one item and left the other alone.
  EXPECT_EQ(V2Int(Items(*read)->Get(0)->GetValueByName("QTY")), 9);
}

TEST_F(MasterDetailTest, DeletingADetailPutsItsMasterIntoEditFirst) {
  RefPtr<TDataRecord> order = StoredOrder("Shrunk");
  ASSERT_TRUE(order);
  // No value of the order changes, yet it must enter editing, for otherwise its next save would
  // have no reason to carry the delete.
  Items(*order)->Get(1)->Delete();
  EXPECT_TRUE(order->IsEditing());
  EXPECT_TRUE(order->IsModified());

  // A finalized master takes no change of its details.
  RefPtr<TDataRecord> final = StoredOrder("Final");
  ASSERT_TRUE(final);
  final->Finalize();
  ASSERT_TRUE(final->IsFinalized());
  try {
    // The master is asked before the item is moved. In the other order the refusal would leave the
    // item in the deleted list of an order that cannot be saved.
    Items(*final)->Get(0)->Delete();
    FAIL() << "deleted a detail of a finalized master";
  } catch (const EAccessDenied& e) {
    EXPECT_STREQ(e.what(), "Finalized data can not be changed!");
  }
  // Nothing moved halfway: both items are still listed, none waits for deletion and the item
  // itself is not marked.
  EXPECT_EQ(Items(*final)->Count(), 2);
  EXPECT_EQ(Items(*final)->DeletedCount(), 0);
  EXPECT_FALSE(Items(*final)->Get(0)->IsDeleted());
}

TEST_F(MasterDetailTest, LocalStatesAskTheDetailsButNotTheDeletedList) {
  RefPtr<TDataRecord> order = StoredOrder("Local");
  ASSERT_TRUE(order);
  TDataRecords* items = Items(*order);
  EXPECT_FALSE(order->IsChangedLocally());
  EXPECT_FALSE(order->IsModifiedLocally());

  items->Get(1)->Delete();
  // The plain question counts the deleted list and the local one does not, so after a lone delete
  // the two answers differ.
  EXPECT_TRUE(items->IsChanged());
  EXPECT_FALSE(items->IsChangedLocally());
  EXPECT_FALSE(items->IsModifiedLocally());
  EXPECT_TRUE(order->IsDetailsChanged());
  EXPECT_FALSE(order->IsDetailsChangedLocally()) << "only the deleted list holds a change";

  // A new item is a change that sits in the list itself, so the local question now sees it. It is
  // not a modification, which takes an edit of a stored record.
  AddItem(*order, "Rivets", 4);
  EXPECT_TRUE(order->IsDetailsChangedLocally());
  EXPECT_FALSE(order->IsDetailsModifiedLocally()) << "a new detail is no modified one";
  // Index 0 is a stored item, so this edit turns the modified answers true for the list and for
  // the order above it.
  items->Get(0)->SetValueByName("QTY", Variant(std::int32_t(5)));
  EXPECT_TRUE(items->IsModifiedLocally());
  EXPECT_TRUE(order->IsDetailsModifiedLocally());
  EXPECT_TRUE(order->IsModifiedLocally());
  EXPECT_TRUE(order->IsChangedLocally());
}

TEST_F(MasterDetailTest, ExpandReadsEveryMastersDetailsAndTheEnumeratorWalksTheList) {
  RefPtr<TDataRecord> first = StoredOrder("Expanded A");
  RefPtr<TDataRecord> second = StoredOrder("Expanded B");
  ASSERT_TRUE(first && second);
  // The orders are opened in a session that has not loaded any of their items, so Expand has to
  // read them.
  std::unique_ptr<TSession> other = LogInFacade(RelationsServer(), "demo", "demo");
  RefPtr<TDataRecords> orders = other->NewRecords<TDataRecords>(Class(*other, "PURCHASES"));
  // Only the two orders of this test are selected, whatever other purchases the server holds.
  orders->GetCondition()->Where(
      "ID", coIn, TVarUtils::StringsToVariantArray(TStringList({first->GetID(), second->GetID()})));
  orders->Open();
  ASSERT_EQ(orders->Count(), 2);

  // Counted after Open, so the read of the orders themselves is not included.
  const std::size_t from = Sent();
  orders->Expand();
  std::size_t reads = 0;
  // The comparison gives 1 or 0, so the sum is the number of reads and other requests do not
  // count.
  for (const LoggedRequest& r : RequestsSince(from)) reads += r.path == "/record/read";
  EXPECT_EQ(reads, 2u) << "one read of items per order";

  std::vector<std::string> names;
  TDataRecordsEnumerator each = orders->GetEnumerator();
  while (each.MoveNext()) {
    TDataRecord* order = each.GetCurrent();
    TDataRecordDetailRelation* relation = order->DetailRelations()->Get(0);
    // Must be asked before Records below, which could create the list itself. True here means that
    // Expand had already made it.
    ASSERT_TRUE(relation->RecordsCreated());
    // The qualified name calls the base class's version directly, without virtual dispatch.
    EXPECT_TRUE(relation->TDataRecordRelation::Records()->IsOpened());
    EXPECT_EQ(relation->TDataRecordRelation::Records()->Count(), 2);
    names.push_back(V2Str(order->GetValueByName("NAME")));
  }
  // The loop ended on a false answer, and asking again must not start over or run past the list.
  EXPECT_FALSE(each.MoveNext()) << "it stays at the end";
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("Expanded A", "Expanded B"));

  const std::size_t again = Sent();
  orders->Expand();
  EXPECT_EQ(Sent(), again) << "opened lists are not read again";
}

TEST_F(MasterDetailTest, ADetailsFolderLiesInItsMasters) {
  RefPtr<TDataRecord> order = NewOrder("Folders");
  TDataRecord* item = AddItem(*order, "Pins", 3);
  const std::string master = order->CacheDir();
  // With a start position of 0, rfind can match only at the very beginning, so 0 means the item's
  // folder starts with the master's folder and "Items/".
  EXPECT_EQ(item->CacheDir().rfind(master + "Items/", 0), 0u) << item->CacheDir();
  EXPECT_EQ(Items(*order)->CacheDir(), master + "Items/");
}

TEST_F(MasterDetailTest, ADetailsLockTakesItsMasterAndAnUnlockOnlyTheDetail) {
  RefPtr<TDataRecord> order = StoredOrder("Locked");
  TDataRecord* item = Items(*order)->Get(0);
  ASSERT_TRUE(item->ExclusiveLock(false));
  EXPECT_EQ(Last().path, "/record/lock");
  EXPECT_TRUE(item->IsExclusivelyLocked());
  // Only the item was asked for, but its master is locked with it, so nobody else can lock the
  // order while one of its items is held.
  EXPECT_TRUE(order->IsExclusivelyLocked());

  std::unique_ptr<TSession> root = LogInFacade(RelationsServer(), "root", "root-secret");
  RefPtr<TDataRecord> theirOrder =
      root->Get<TDataRecord>(Class(*root, "PURCHASES"), false, order->GetID());
  // Fetched by its own ID and not through an order's list, unlike the item locked above.
  RefPtr<TDataRecord> theirItem =
      root->Get<TDataRecord>(Class(*root, "PURCHASE_LINES"), false, item->GetID());
  ASSERT_TRUE(theirOrder && theirItem);
  EXPECT_THROW(theirOrder->ExclusiveLock(false), EExclusivelyLockError);
  EXPECT_THROW(theirItem->ExclusiveLock(false), EExclusivelyLockError);

  item->ExclusiveUnlock();
  EXPECT_FALSE(item->IsExclusivelyLocked());
  EXPECT_TRUE(order->IsExclusivelyLocked()) << "the master chain is not unlocked";
  // The item is free again and can be taken, while the order still held by demo is refused on the
  // next line.
  EXPECT_TRUE(theirItem->ExclusiveLock(false));
  EXPECT_THROW(theirOrder->ExclusiveLock(false), EExclusivelyLockError);
  // Released before the order is unlocked, so that the lock with details at the end finds nothing
  // held by either user.
  theirItem->ExclusiveUnlock();
  order->ExclusiveUnlock();
  EXPECT_FALSE(Items(*order)->Get(1)->IsExclusivelyLocked());
  EXPECT_TRUE(theirOrder->ExclusiveLock(true));
  theirOrder->ExclusiveUnlock();
}

TEST_F(MasterDetailTest, AMastersLockWithDetailsTakesThemDepthFirst) {
  RefPtr<TDataRecord> order = StoredOrder("Deep");
  ASSERT_TRUE(order->ExclusiveLock(true));
  // This access is the first to load the items, after the lock was taken, so they come in
  // unlocked.
  EXPECT_FALSE(Items(*order)->Get(0)->IsExclusivelyLocked())
      << "details never touched are not sent";
  order->ExclusiveUnlock();
  // Called for its effect alone, to make sure the list exists before the next lock. The order was
  // unlocked first so that the second lock starts from the same state.
  Items(*order);
  ASSERT_TRUE(order->ExclusiveLock(true));
  EXPECT_TRUE(Items(*order)->Get(0)->IsExclusivelyLocked());
  EXPECT_TRUE(Items(*order)->Get(1)->IsExclusivelyLocked());
  order->ExclusiveUnlock();
  // The unlock takes no argument, yet it releases the items that were locked with the order.
  EXPECT_FALSE(Items(*order)->Get(0)->IsExclusivelyLocked());
  EXPECT_FALSE(order->IsExclusivelyLocked());
}

}  // namespace
}  // namespace orv::test
