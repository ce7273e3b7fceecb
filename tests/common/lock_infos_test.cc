/*
 * Checks lists of record locks and of logged-in users: adding, finding, deleting and copying
 * entries, and turning a list into JSON text and back. TwoLocks and TwoUsers build sample lists
 * whose text must equal a golden file; the same file is then read with FromString, compared with
 * the expected values and written out again. A sample builder and its golden file therefore have
 * to change together. The other tests build small lists or single entries of their own, so no list
 * is shared between tests.
 */
#include "common/lock_infos.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/json.h"
#include "rtl/exception.h"

namespace orv {
namespace {

// Returns the new entry so that a test can set further fields on it. The entry belongs to the
// list, and callers here never free it.
IRecordLockInfo* AddLock(IRecordLockInfos& list, const std::string& id, const std::string& user) {
  IRecordLockInfo* entry = list.Add();
  entry->SetID(id);
  entry->SetUser(user);
  return entry;
}

// Reads a golden file and drops the line breaks at its end, because ToString is compared exactly:
// "[]\r\n" comes back as "[]". A file that cannot be opened gives an empty text, so the fault
// shows up as a failed comparison and not as an open error.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(ORV_FIXTURES_DIR) + "/foundation_crypto/" + name);
  std::string text(std::istreambuf_iterator<char>(in), {});
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The 250 milliseconds are there on purpose: the round trip through the text fails if fractions of
// a second are lost.
const TDateTime kLockDate = EncodeDateTime({2024, 5, 1, 8, 30, 15, 250});
const TDateTime kLoginDate = EncodeDateTime({2024, 5, 1, 8, 0, 0, 0});

// The first entry has each field set and the second leaves some out, so the golden file covers
// both forms. Order and values must match that file.
RefPtr<TRecordLockInfos> TwoLocks() {
  RefPtr<TRecordLockInfos> list = New<TRecordLockInfos>();
  IRecordLockInfo* a = list->Add();
  a->SetSessionID(42);
  a->SetCls("DOC");
  a->SetID("0123456789ABCDEF0123456789ABCDEF");
  a->SetUser("ann");
  a->SetComp("PC-ANN");
  a->SetIPAddress("10.0.0.5");
  a->SetLockDate(kLockDate);
  a->SetStatus("locked");
  // Empty values and the session never reach the text.
  IRecordLockInfo* b = list->Add();
  b->SetSessionID(43);
  b->SetCls("SYS$APP");
  b->SetID("00000000000000000000000000100000");
  // The literal is split because a hex escape takes in all hex digits that follow: without the
  // break, the "b" would become part of \x91. The two-byte UTF-8 letter and the quotes also
  // exercise the escaping of the text form.
  b->SetUser(
      "B\xC5\x91"
      "b \"q\"");
  return list;
}

RefPtr<TLoggedUsers> TwoUsers() {
  RefPtr<TLoggedUsers> list = New<TLoggedUsers>();
  ILoggedUserStatistics* a = list->Add();
  a->SetSID(17);
  a->SetID("G1");
  a->SetUserName("ann");
  a->SetLabel("Ann Smith");
  a->SetComputer("PC-ANN");
  a->SetIPAddress("10.0.0.5");
  a->SetLastLoginAt(kLoginDate);
  a->SetLastRequestAt(kLockDate);
  a->SetBytesSent(1024);
  // Above the signed 32-bit limit of 2147483647, so a counter that passes through a signed int on
  // its way to or from the text is noticed.
  a->SetBytesReceived(4000000000u);
  a->SetApplicationType("orvandel.cmd");
  // No bytes sent and no label: neither appears in the text.
  ILoggedUserStatistics* b = list->Add();
  b->SetSID(18);
  b->SetUserName("bob");
  b->SetBytesReceived(5);
  b->SetApplicationType("orvandel.desktop");
  return list;
}

// Compares the whole text, so field order, spacing and escaping count as well as the values.
TEST(RecordLockInfos, TextFormMatchesTheGoldenFile) {
  EXPECT_EQ(TwoLocks()->ToString(), Fixture("lock_infos.json"));
}

TEST(RecordLockInfos, FromStringRebuildsTheEntriesWithoutSessions) {
  RefPtr<TRecordLockInfos> list = New<TRecordLockInfos>();
  // This entry has to vanish: FromString replaces the contents of the list and does not append to
  // them.
  list->Add()->SetID("dropped");
  list->FromString(Fixture("lock_infos.json"));
  // Stops the test on a wrong count, since Get raises for an index that is not in the list.
  ASSERT_EQ(list->Count(), 2);
  const RefPtr<TRecordLockInfos> expected = TwoLocks();
  for (int i = 0; i < 2; ++i) {
    const IRecordLockInfo* got = list->Get(i);
    const IRecordLockInfo* want = expected->Get(i);
    EXPECT_EQ(got->GetSessionID(), 0) << "the session is not part of the text";
    EXPECT_EQ(got->GetCls(), want->GetCls());
    EXPECT_EQ(got->GetID(), want->GetID());
    EXPECT_EQ(got->GetUser(), want->GetUser());
    EXPECT_EQ(got->GetComp(), want->GetComp());
    EXPECT_EQ(got->GetIPAddress(), want->GetIPAddress());
    EXPECT_EQ(got->GetStatus(), want->GetStatus());
  }
  EXPECT_EQ(list->Get(0)->GetLockDate(), kLockDate);
  EXPECT_EQ(list->Get(1)->GetLockDate(), kEmptyDate) << "a missing date reads as no date";
  // Writing the list out again also catches a loss that the field comparisons above do not name.
  EXPECT_EQ(list->ToString(), Fixture("lock_infos.json"));
}

TEST(LoggedUsers, TextFormMatchesTheGoldenFile) {
  EXPECT_EQ(TwoUsers()->ToString(), Fixture("logged_users.json"));
}

TEST(LoggedUsers, FromStringRebuildsTheEntries) {
  RefPtr<TLoggedUsers> list = New<TLoggedUsers>();
  list->FromString(Fixture("logged_users.json"));
  ASSERT_EQ(list->Count(), 2);
  const ILoggedUserStatistics* a = list->Get(0);
  EXPECT_EQ(a->GetSID(), 17);
  EXPECT_EQ(a->GetID(), "G1");
  EXPECT_EQ(a->GetUserName(), "ann");
  EXPECT_EQ(a->GetLabel(), "Ann Smith");
  EXPECT_EQ(a->GetComputer(), "PC-ANN");
  EXPECT_EQ(a->GetIPAddress(), "10.0.0.5");
  EXPECT_EQ(a->GetLastLoginAt(), kLoginDate);
  EXPECT_EQ(a->GetLastRequestAt(), kLockDate);
  EXPECT_EQ(a->GetBytesSent(), 1024u);
  EXPECT_EQ(a->GetBytesReceived(), 4000000000u);
  EXPECT_EQ(a->GetApplicationType(), "orvandel.cmd");
  const ILoggedUserStatistics* b = list->Get(1);
  EXPECT_EQ(b->GetSID(), 18);
  EXPECT_EQ(b->GetLabel(), "");
  EXPECT_EQ(b->GetBytesSent(), 0u);
  EXPECT_EQ(b->GetLastLoginAt(), kEmptyDate);
  EXPECT_EQ(list->ToString(), Fixture("logged_users.json"));
}

// The texts fail in different places: at the first word, after a key without its value, and at a
// missing closing bracket. The last one holds a complete object before the error, so a list that
// was cleared or filled while parsing was still under way would show a count other than 2.
TEST(LockAndUserLists, TextThatDoesNotParseRaisesAndKeepsTheEntries) {
  RefPtr<TRecordLockInfos> locks = TwoLocks();
  RefPtr<TLoggedUsers> users = TwoUsers();
  for (const char* text : {"not json", "[{\"id\":", "[{\"cls\":\"DOC\"}"}) {
    EXPECT_THROW(locks->FromString(text), EJSONError) << text;
    EXPECT_THROW(users->FromString(text), EJSONError) << text;
    EXPECT_EQ(locks->Count(), 2);
    EXPECT_EQ(users->Count(), 2);
  }
  // No text at all is no entries.
  locks->FromString("");
  // A text of blanks counts as empty and clears the list without raising.
  users->FromString(" ");
  EXPECT_EQ(locks->Count(), 0);
  EXPECT_EQ(users->Count(), 0);
}

// Identifiers need not be unique. With A1, B2, A1, A1 in the list, Get returns the first A1 by
// order of adding, while Delete removes all three and leaves B2. An unknown identifier gives null,
// unlike a bad index, which raises.
TEST(RecordLockInfos, GetAndDeleteByIdentifierMatchExactly) {
  RefPtr<TRecordLockInfos> list = New<TRecordLockInfos>();
  AddLock(*list, "A1", "first");
  AddLock(*list, "B2", "other");
  AddLock(*list, "A1", "second");
  AddLock(*list, "A1", "third");

  ASSERT_NE(list->Get("A1"), nullptr);
  EXPECT_EQ(list->Get("A1")->GetUser(), "first");
  EXPECT_EQ(list->Get("a1"), nullptr) << "letter case counts";
  EXPECT_EQ(list->Get("C3"), nullptr);

  list->Delete("A1");
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->Get(0)->GetID(), "B2");
}

// Valid indexes run from 0 to Count() - 1, so with one entry both 1 and -1 raise. The failed
// Delete leaves the entry in place for the Delete(0) that follows.
TEST(RecordLockInfos, IndexOutsideTheListRaises) {
  RefPtr<TRecordLockInfos> list = New<TRecordLockInfos>();
  AddLock(*list, "A1", "u");
  EXPECT_THROW(list->Get(1), EListError);
  EXPECT_THROW(list->Get(-1), EListError);
  EXPECT_THROW(list->Delete(1), EListError);
  list->Delete(0);
  EXPECT_EQ(list->Count(), 0);
}

TEST(RecordLockInfos, AssignCopiesEveryValue) {
  RefPtr<TRecordLockInfos> source = New<TRecordLockInfos>();
  IRecordLockInfo* lock = AddLock(*source, "A1", "ann");
  lock->SetSessionID(42);
  lock->SetCls("DOC");
  lock->SetStatus("locked");
  // Half a day is exact in binary, so the copy can be compared for equality without a tolerance.
  lock->SetLockDate(TDateTime(45000.5));
  lock->SetComp("PC1");
  lock->SetIPAddress("10.0.0.1");
  AddLock(*source, "B2", "bob");

  RefPtr<TRecordLockInfos> copy = New<TRecordLockInfos>();
  // Assign replaces what the target held, so the count afterwards is 2 and not 3.
  AddLock(*copy, "X", "dropped");
  copy->Assign(source.get());
  ASSERT_EQ(copy->Count(), 2);
  const IRecordLockInfo* c = copy->Get(0);
  // The copy has entries of its own; sharing the pointers would tie the two lists together.
  EXPECT_NE(c, lock);
  EXPECT_EQ(c->GetSessionID(), 42);
  EXPECT_EQ(c->GetID(), "A1");
  EXPECT_EQ(c->GetUser(), "ann");
  EXPECT_EQ(c->GetCls(), "DOC");
  EXPECT_EQ(c->GetStatus(), "locked");
  EXPECT_EQ(c->GetLockDate(), 45000.5);
  EXPECT_EQ(c->GetComp(), "PC1");
  EXPECT_EQ(c->GetIPAddress(), "10.0.0.1");

  // A plain "clear, then copy" would empty the source here, so self-assignment needs its own
  // handling. A null source, by contrast, empties the list.
  copy->Assign(copy.get());
  EXPECT_EQ(copy->Count(), 2) << "assigning a list to itself keeps it";
  copy->Assign(nullptr);
  EXPECT_EQ(copy->Count(), 0);
}

TEST(RecordLockInfo, AssignFromNullClears) {
  TRecordLockInfo entry;
  entry.SetSessionID(7);
  entry.SetUser("u");
  entry.SetLockDate(TDateTime(1.5));
  entry.Assign(nullptr);
  EXPECT_EQ(entry.GetSessionID(), 0);
  EXPECT_EQ(entry.GetUser(), "");
  EXPECT_EQ(entry.GetLockDate(), 0);
}

// Both timestamps are quarters of a day, which a double holds exactly, so equality is a fair test.
TEST(LoggedUser, AssignCopiesEveryValueAndNullResets) {
  TLoggedUser source;
  source.SetSID(9);
  source.SetID("G1");
  source.SetUserName("ann");
  source.SetLabel("Ann");
  source.SetComputer("PC");
  source.SetIPAddress("10.0.0.2");
  source.SetLastLoginAt(TDateTime(45000.25));
  source.SetLastRequestAt(TDateTime(45000.75));
  source.SetBytesSent(100);
  source.SetBytesReceived(4000000000u);
  source.SetApplicationType("orvandel.cmd");

  TLoggedUser copy;
  copy.Assign(&source);
  EXPECT_EQ(copy.GetSID(), 9);
  EXPECT_EQ(copy.GetID(), "G1");
  EXPECT_EQ(copy.GetUserName(), "ann");
  EXPECT_EQ(copy.GetLabel(), "Ann");
  EXPECT_EQ(copy.GetComputer(), "PC");
  EXPECT_EQ(copy.GetIPAddress(), "10.0.0.2");
  EXPECT_EQ(copy.GetLastLoginAt(), 45000.25);
  EXPECT_EQ(copy.GetLastRequestAt(), 45000.75);
  EXPECT_EQ(copy.GetBytesSent(), 100u);
  EXPECT_EQ(copy.GetBytesReceived(), 4000000000u);
  EXPECT_EQ(copy.GetApplicationType(), "orvandel.cmd");

  copy.Assign(nullptr);
  // The reset value of the session number is -1 here, whereas a cleared lock entry has session 0.
  EXPECT_EQ(copy.GetSID(), -1);
  EXPECT_EQ(copy.GetUserName(), "");
  EXPECT_EQ(copy.GetBytesReceived(), 0u);
  EXPECT_EQ(copy.GetLastLoginAt(), 0);
}

// Indexes follow the order of adding, and an index equal to Count() already raises.
TEST(LoggedUsers, AddGetCountClear) {
  RefPtr<TLoggedUsers> list = New<TLoggedUsers>();
  list->Add()->SetUserName("a");
  list->Add()->SetUserName("b");
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Get(1)->GetUserName(), "b");
  EXPECT_THROW(list->Get(2), EListError);
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
}

}  // namespace
}  // namespace orv
