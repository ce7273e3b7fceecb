// Data records: default values, the record hash, unique IDs, folders, the
// array handed to scripts.
#include <cmath>
#include <fstream>
#include <sstream>

#include "client/records/data_records_support.h"
#include "client/records/grantees.h"
#include "common/stub_storage.h"
#include "common/environment.h"
#include "common/json.h"
#include "common/safe_path.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

// Checks data records on the client alone, with the fake session in place of a server. Each test
// makes its classes from fixture definitions, with flags that switch on features such as security,
// files or record integrity, then creates records or loads them from an in-memory table and
// compares what they hold. A login must come before any record whose creator or access list
// matters. Answers are queued before the call that asks for them, and an empty log afterwards
// shows that no request was needed.
constexpr std::string_view kItemID = "00000000000000000000000000A00001";
constexpr std::string_view kRefID = "00000000000000000000000000A00002";
constexpr std::string_view kDocID = "00000000000000000000000000A00003";

// Exactly 32 characters of 0-9 and A-F, the form of a generated ID; lower-case letters and short
// IDs such as "A1" fail.
bool IsUpperHex32(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

TEST_F(DataRecordsTest, DefaultValuesFollowEachOption) {
  LogIn("alice");
  auto item = MakeClass("item.def", kItemID, dcfHasSecurity);
  auto refClass = MakeClass("ref.def", kRefID, 0);
  RefPtr<TDataRecord> ref = session_.New<TDataRecord>(refClass.get());
  ref->SetValueByName("CODE", "R-1");
  ref->SetValueByName("TITLE", "Reference one");
  TClassField* refField = item->GetNormalizedFields()->ByName("REF");
  // The field's default is only the ID. The lookup gets the record itself as well, so REF_CODE and
  // REF_TITLE can be filled without a request, as the empty log at the end confirms.
  refField->SetDefaultValue(ref->GetID());
  refField->GetLookUp()->SetDefaultValueRecord(RefPtr<IBaseInterface>(ref.get()));

  RefPtr<TDataRecord> record = session_.New<TDataRecord>(item.get());
  // The record's own creation time is the yardstick, not the clock, so the comparisons below can
  // be exact. With a CDAT of 45000.75, DUE must be 45000 and AT 0.75.
  const double now = V2DateTime(record->GetValueByName("CDAT")).fValue;
  EXPECT_TRUE(IsUpperHex32(record->GetID()));
  EXPECT_EQ(V2Str(record->GetValueByName("CLS")), "TEST$ITEM");
  EXPECT_EQ(record->CreatorID(), user_->GetID());
  EXPECT_EQ(record->ModifierID(), user_->GetID());
  EXPECT_EQ(record->OwnerID(), user_->GetID());
  EXPECT_EQ(record->ModificationDate().fValue, now);
  EXPECT_EQ(record->RecordStatus(), 0);
  EXPECT_EQ(V2Int(record->GetValueByName("AMOUNT")), 5);
  // "NOW" in any letter case: the date, the time, or both of the moment.
  EXPECT_EQ(V2DateTime(record->GetValueByName("DUE")).fValue, std::trunc(now));
  EXPECT_DOUBLE_EQ(V2DateTime(record->GetValueByName("AT")).fValue, now - std::trunc(now));
  EXPECT_EQ(V2DateTime(record->GetValueByName("STAMP")).fValue, now);
  // ... but only in date and time fields.
  EXPECT_EQ(V2Str(record->GetValueByName("NOTE")), "NOW");
  // The lookup's default record: its key, then its shown values after it.
  EXPECT_EQ(V2Str(record->GetValueByName("REF")), ref->GetID());
  EXPECT_EQ(V2Str(record->GetValueByName("REF_CODE")), "R-1");
  EXPECT_EQ(V2Str(record->GetValueByName("REF_TITLE")), "Reference one");
  EXPECT_EQ(record->Acl(), "alice:Full");
  EXPECT_TRUE(fake_->Log().empty());
}

// Two separate reasons leave the access list empty: the user is root, here in capitals and in a
// class with security, or the class lacks dcfHasSecurity, here with an ordinary user.
TEST_F(DataRecordsTest, RootGetsNoAccessListEntryInAnySpelling) {
  LogIn("ROOT");
  auto item = MakeClass("item.def", kItemID, dcfHasSecurity);
  EXPECT_EQ(session_.New<TDataRecord>(item.get())->Acl(), "");
  LogIn("bob");
  auto plain = MakeClass("ref.def", kRefID, 0);
  EXPECT_EQ(session_.New<TDataRecord>(plain.get())->Acl(), "") << "a class without security";
}

TEST_F(DataRecordsTest, DocumentRecordsStartAtVersionOne) {
  LogIn("alice");
  auto doc = MakeClass("document.def", kDocID, dcfHasFiles);
  RefPtr<TDataRecord> record = session_.New<TDataRecord>(doc.get());
  // The first version is the record itself, so VER repeats its ID, and the version's creator and
  // date repeat the record's.
  EXPECT_EQ(V2Str(record->GetValueByName("VER")), record->GetID());
  EXPECT_EQ(V2Str(record->GetValueByName("VERC")), user_->GetID());
  EXPECT_EQ(V2Int(record->GetValueByName("MAJOR")), 1);
  EXPECT_EQ(V2Int(record->GetValueByName("MINOR")), 0);
  EXPECT_EQ(V2DateTime(record->GetValueByName("VERD")).fValue, record->CreationDate().fValue);
  EXPECT_TRUE(record->IsValueEmpty("WVER"));
}

TEST_F(DataRecordsTest, OptionsSwitchDefaultsOff) {
  LogIn("alice");
  auto item = MakeClass("item.def", kItemID, 0);
  RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item.get());
  // With this option AMOUNT and DUE stay empty, while the ID and the creator are still filled in.
  list->Options()->DisableLookupInitilization = true;
  TRecord* lean = list->Add();
  EXPECT_TRUE(lean->IsValueEmpty("AMOUNT"));
  EXPECT_TRUE(lean->IsValueEmpty("DUE"));
  EXPECT_TRUE(IsUpperHex32(static_cast<TDataRecord*>(lean)->GetID()));
  EXPECT_EQ(static_cast<TDataRecord*>(lean)->CreatorID(), user_->GetID());

  // The options take effect on the next Add, so one list serves both cases. With this one set too,
  // even ID and CLS stay empty.
  list->Options()->DisableDefaultValueInitilization = true;
  TRecord* bare = list->Add();
  EXPECT_TRUE(bare->IsValueEmpty("ID"));
  EXPECT_TRUE(bare->IsValueEmpty("CLS"));
}

// ---------------------------------------------------------------------------
// Hash and integrity

RefPtr<IData> HashFixtureTable(std::string& expectedHash) {
  // Builds a one-row table with a column per fixture entry, in file order, and hands the expected
  // hash back through the parameter. Kind "int" with the value "7" becomes the integer 7; a kind
  // other than "text" or "int" is read as a date number.
  std::ifstream in(DataRecordsFixture("record_hash.json"));
  std::stringstream text;
  text << in.rdbuf();
  TJSONDocument doc;
  doc.Parse(text.str());
  expectedHash = std::string(doc.Root()->Find("hash")->Text());
  RefPtr<TData> data = New<TData>();
  std::int32_t column = 0;
  for (const TJSONValue* value : doc.Root()->Find("values")->Children()) {
    data->GetFields().Add(std::string(value->Find("field")->Text()));
    const std::string kind(value->Find("kind")->Text());
    const std::string raw(value->Find("value")->Text());
    Variant v;
    if (kind == "text")
      v = Variant(raw);
    else if (kind == "int")
      v = Variant(static_cast<std::int32_t>(std::stol(raw)));
    else
      v = Variant(TDateTime(std::stod(raw)));
    data->SetValue(0, column++, v);
  }
  return data;
}

TEST_F(DataRecordsTest, RecordHashMatchesAnIndependentComputation) {
  LogIn("alice", true);  // changing a stored record takes the right to change it
  auto item = MakeClass("item.def", kItemID, dcfHasRecordIntegrity);
  std::string expected;
  RefPtr<IData> table = HashFixtureTable(expected);
  RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item.get());
  list->Load(table.get());
  TDataRecord* record = list->Get(0);
  EXPECT_EQ(record->CalcRecordHash(), expected);

  // A stored hash that matches, one that does not, and a changed record.
  EXPECT_FALSE(record->CheckIntegrity());
  record->SetHash(expected);
  EXPECT_TRUE(record->CheckIntegrity());
  record->SetHash("00");
  EXPECT_FALSE(record->CheckIntegrity());
  // From here the record counts as changed, and the check passes although the stored hash is still
  // "00". SetHash did not count as such a change, or the check just above would have passed too.
  record->SetValueByName("NAME", "changed");
  EXPECT_TRUE(record->CheckIntegrity());
}

// A record whose state counts more than its own values, as a document's
// counts its file list.
class ChangedBesideItsValues : public TDataRecord {
 public:
  using TDataRecord::TDataRecord;
  bool IsChanged() const override { return true; }
};

TEST_F(DataRecordsTest, IntegrityLooksAtTheRecordsOwnValuesOnly) {
  auto item = MakeClass("item.def", kItemID, dcfHasRecordIntegrity);
  RefPtr<TDataRecord> record =
      New<ChangedBesideItsValues>(&session_, static_cast<IDataClass*>(item.get()), nullptr);
  record->Load(Table({"ID", "RHASH"}, {{std::string(kItemID), std::string("00")}}).get(), 0);
  // CheckIntegrity passes a record whose values were changed. If it asked this override instead of
  // looking at the values, it would return true here and the wrong hash "00" would go unnoticed.
  ASSERT_TRUE(record->IsChanged());
  EXPECT_FALSE(record->CheckIntegrity()) << "the stored hash is checked all the same";
}

TEST_F(DataRecordsTest, AssignTakesTheCachedUsersAndKeepsTheOwnStorage) {
  LogIn("alice");
  auto item = MakeClass("item.def", kItemID, 0);
  RefPtr<TDataClass> granteeClass = TDataClass::CreateChickenEggGrantee(&session_);
  RefPtr<TGrantee> owner = New<TGrantee>(&session_, granteeClass.get(), nullptr);
  RefPtr<TDataRecord> source = session_.New<TDataRecord>(item.get());
  RefPtr<TDataRecord> target = session_.New<TDataRecord>(item.get());
  // Only the source is given an owner object. Finding the same pointer in the target shows that
  // Assign hands over the cached object and not just its ID.
  source->SetOwner(owner.get());
  source->SetStorage(RefPtr<IStorage>(New<NamedStorage>("ARCHIVE").get()));
  target->SetStorage(RefPtr<IStorage>(New<NamedStorage>("MAIN").get()));
  target->Assign(*source);
  EXPECT_EQ(target->Owner(), owner.get());
  EXPECT_EQ(target->Storage()->GetName(), "MAIN");
  EXPECT_TRUE(fake_->Log().empty()) << "the owner was not looked up";
}

TEST_F(DataRecordsTest, IntegrityIsNotCheckedWithoutRecordIntegrity) {
  auto item = MakeClass("item.def", kItemID, 0);
  RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item.get());
  list->Load(Table({"ID", "RHASH"}, {{std::string(kItemID), std::string("bogus")}}).get());
  EXPECT_TRUE(list->Get(0)->CheckIntegrity());
  EXPECT_EQ(list->Get(0)->Hash(), "") << "RHASH is not read without record integrity";
}

TEST_F(DataRecordsTest, EnsureUniqueIDMovesPastTakenIDs) {
  auto doc = MakeClass("document.def", kDocID, dcfHasFiles);
  RefPtr<TDataRecord> record = session_.New<TDataRecord>(doc.get());
  // Ends in 0E so that two steps up cross a hexadecimal carry: 0A0E, 0A0F, then 0A10.
  const std::string first = "00000000000000000000000000000A0E";
  record->SetValueByName("ID", first);
  record->SetValueByName("VER", first);
  record->SetValueByName("WVER", first);
  // One answer for each ID tried: a returned row means the ID is taken, the empty table means it
  // is free, so the search stops at the third request. VER and WVER held the old ID and have to
  // follow to the new one.
  fake_->Answer("RecordRead", Table({"ID"}, {{first}}));
  fake_->Answer("RecordRead", Table({"ID"}, {{std::string("00000000000000000000000000000A0F")}}));
  fake_->Answer("RecordRead", Table({"ID"}, {}));

  record->EnsureUniqueID();
  const std::string free = "00000000000000000000000000000A10";
  EXPECT_EQ(record->GetID(), free);
  EXPECT_EQ(V2Str(record->GetValueByName("VER")), free);
  EXPECT_EQ(V2Str(record->GetValueByName("WVER")), free);
  ASSERT_EQ(fake_->Log().size(), 3u);
  EXPECT_NE(fake_->Log()[1].find("\"ID\":\"00000000000000000000000000000A0F\""), std::string::npos);
  EXPECT_NE(fake_->Log()[0].find("\"class\":\"TEST$DOC\""), std::string::npos);
}

TEST_F(DataRecordsTest, EnsureUniqueIDLeavesStoredRecordsAlone) {
  auto item = MakeClass("item.def", kItemID, 0);
  RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item.get());
  list->Load(Table({"ID"}, {{std::string("ABC")}}).get());
  // The record was loaded, not created, so its ID stays and the server is not asked, even though
  // "ABC" is not a 32-digit ID.
  list->Get(0)->EnsureUniqueID();
  EXPECT_EQ(list->Get(0)->GetID(), "ABC");
  EXPECT_TRUE(fake_->Log().empty());
}

// ---------------------------------------------------------------------------
// Folders

class DataRecordFoldersTest : public DataRecordsTest {
 protected:
  DataRecordFoldersTest() : saved_(Environment().CacheRootDir()) {
    Environment().SetCacheRootDir(root_.path() + "/");
  }
  // The cache root outlasts the test, so it has to be put back. The destructor body runs before
  // the members are destroyed, so the setting no longer names the scratch directory when root_
  // goes.
  ~DataRecordFoldersTest() override { Environment().SetCacheRootDir(saved_); }

  std::string Root() const { return root_.path() + "/"; }

  ScratchDir root_;
  std::string saved_;
};

TEST_F(DataRecordFoldersTest, RecordFoldersAreNamedAfterClassNameCaptionAndID) {
  auto item = MakeClass("item.def", kItemID, 0);
  RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item.get());
  // Four captions for four cases: two equal ones that only the ID tells apart, an empty one that
  // leaves the bare ID as the folder name, and one that tries to climb out of the class folder.
  list->Load(Table({"ID", "NAME"}, {{std::string("A1"), std::string("Same")},
                                    {std::string("A2"), std::string("Same")},
                                    {std::string("A3"), std::string("")},
                                    {std::string("A4"), std::string("../x")}})
                 .get());
  EXPECT_EQ(list->CacheDir(), Root() + "TEST$ITEM/") << "the NAME, not the label";
  EXPECT_EQ(list->Get(0)->CacheDir(), Root() + "TEST$ITEM/Same (A1)/");
  EXPECT_EQ(list->Get(1)->CacheDir(), Root() + "TEST$ITEM/Same (A2)/");
  EXPECT_EQ(list->Get(2)->CacheDir(), Root() + "TEST$ITEM/A3/");
  // The exact spelling is left open. What counts is that the folder lies below the class folder
  // and is not that folder itself.
  const std::string escaped = list->Get(3)->CacheDir();
  EXPECT_TRUE(IsPathUnder(Root() + "TEST$ITEM", escaped)) << escaped;
  EXPECT_NE(escaped, Root() + "TEST$ITEM/");
  EXPECT_EQ(list->Get(3)->FilesCacheDir(), escaped);
}

// ---------------------------------------------------------------------------
// The script array

TEST_F(DataRecordsTest, RecordsArrayKeepsItsBounds) {
  auto item = MakeClass("item.def", kItemID, 0);
  RefPtr<TDataRecord> a = session_.New<TDataRecord>(item.get());
  RefPtr<TDataRecord> b = session_.New<TDataRecord>(item.get());
  // Starts with three empty places. Get returns null both for these and for positions outside the
  // array, so only Count tells them apart.
  RefPtr<TDataRecordsArray> array = New<TDataRecordsArray>(3);
  EXPECT_EQ(array->Count(), 3);
  EXPECT_EQ(array->Get(0), nullptr);
  EXPECT_EQ(array->Get(-1), nullptr);
  EXPECT_EQ(array->Get(3), nullptr);
  array->Append(a.get());
  array->Append(b.get());
  array->Append(a.get());
  EXPECT_EQ(array->Count(), 6);
  // Takes out both places that hold a, not just the first: null, null, null, a, b, a becomes null,
  // null, null, b.
  array->Remove(a.get());
  EXPECT_EQ(array->Count(), 4);
  EXPECT_EQ(array->Get(3), b.get());

  array->Delete(-1);
  array->Set(-1, a.get());
  array->Set(6, a.get());
  EXPECT_EQ(array->Count(), 4) << "out-of-range positions touch nothing";
  // A position equal to Count is accepted and the array grows to five, while position 6 above
  // would have left a gap and was ignored.
  array->Set(4, a.get());
  EXPECT_EQ(array->Get(4), a.get());
  array->Set(0, b.get());
  EXPECT_EQ(array->Get(0), b.get());
  array->Delete(99);
  EXPECT_EQ(array->Count(), 4);
  EXPECT_EQ(array->Get(3), b.get()) << "a position past the end removes the last element";
  // Removes b, put in place 0 above, and the rest moves down, so an empty place comes first again.
  array->Delete(0);
  EXPECT_EQ(array->Get(0), nullptr);
  array->Clear();
  EXPECT_EQ(array->Count(), 0);
}

}  // namespace
}  // namespace orv::test
