// Storages over the fake server session: the setter rules, the readings of
// state, options and the system storage, a new storage's defaults, what a
// save or delete sends, and the structure operations' guard.
#include "client/documents/storage.h"

#include "client/records/data_records_support.h"
#include "client/records/grantees.h"
#include "rtl/exception.h"

namespace orv::test {
namespace {

constexpr const char* kClassID = "0000000000000000000000000000C001";

// Storage rows: ID, NAME, TYP, OPT, READONLY, REPLG, STATE (class storages).
RefPtr<IData> StorageRows(std::initializer_list<std::vector<Variant>> rows) {
  return ClassStorageTable(rows);
}

// The parameter order is not the column order: the label is derived from the name ("MAIN" gives
// "MAIN label"), and the fixed values fill the rest of the twelve columns. Each row names kClassID
// as its class and ends in an active flag of "T", even when it goes into a management list, so the
// tests can also show that a plain storage ignores its class column.
std::vector<Variant> Row(const std::string& id, const std::string& name, const std::string& type,
                         const std::string& options = "", const std::string& readonly = "F",
                         const std::string& replicate = "T", const std::string& state = "V") {
  return {id, name, name + " label", type, options, readonly, replicate, std::string(),
          std::string(kClassID), state, std::string(), std::string("T")};
}

// Logs in an administrator and supplies the two kinds of list the tests compare: the management
// list of plain storages and the list of one class's assignments. Both read through the fake
// session, so they differ only in how they are constructed and in the request they send.
class StoragesTest : public DataRecordsTest {
 protected:
  StoragesTest() {
    // The user "root" is always an administrator: every storage change passes.
    granteeClass_ = TDataClass::CreateChickenEggGrantee(&session_);
    root_ = New<TUser>(&session_, granteeClass_.get(), nullptr);
    root_->SetValueByName("NAME", "root");
    root_->SetGranteeType(1);
    // The rights check looks at the session's logged user, so the user needs its name and type set
    // before the tests change a storage.
    session_.SetLoggedUser(RefPtr<IUser>(static_cast<IUser*>(root_.get())));
    itemClass_ = MakeClass("item.def", kClassID, 0);
  }

  // The answer has to be queued before Open, because Open sends the read and the fake throws when
  // nothing is queued. The false and the null class make this a plain list.
  RefPtr<TDataClassStorages> Management(std::initializer_list<std::vector<Variant>> rows) {
    fake_->Answer("StoragesRead", StorageRows(rows));
    RefPtr<TDataClassStorages> list = New<TDataClassStorages>(&session_, false, nullptr, "W");
    list->Open();
    return list;
  }

  // Same queue name as in Management, but the list is tied to itemClass_, so its read carries the
  // class ID. One call queues one answer and Open uses it up, which lets a test build several
  // lists in turn.
  RefPtr<TDataClassStorages> ClassStorages(std::initializer_list<std::vector<Variant>> rows) {
    fake_->Answer("StoragesRead", StorageRows(rows));
    RefPtr<TDataClassStorages> list =
        New<TDataClassStorages>(&session_, true, itemClass_.get(), "W");
    list->Open();
    return list;
  }

  RefPtr<TDataClass> granteeClass_;
  RefPtr<TUser> root_;
  RefPtr<TDataClass> itemClass_;
};

const char* kSystem = "00000000000000000000000000000000";
const char* kOther = "0000000000000000000000000000S001";

TEST_F(StoragesTest, SetterRefusals) {
  RefPtr<TDataClassStorages> list =
      Management({Row(kSystem, "MAIN", "W"), Row(kOther, "ARCH", "W")});
  auto* system = list->GetObject(0);
  auto* other = list->GetObject(1);
  // Each refusal is held as a callable so that it runs inside the try block of the loop and not
  // while the table is built.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {"type of a saved storage", [&] { other->SetType("A"); },
       "It is not allowed to change existing Storage's type!"},
      {"archive period start on a working storage",
       [&] { other->SetArchivalPeriodStart(TDateTime(45000)); },
       "Archive Period is valid only for 'Archive' storage type!"},
      {"archive period end on a working storage",
       [&] { other->SetArchivalPeriodEnd(TDateTime(45000)); },
       "Archive Period is valid only for 'Archive' storage type!"},
      {"read-only system storage", [&] { system->SetReadonly(true); },
       "System storage cannot be read-only!"},
      {"system storage without replication", [&] { system->SetReplicateGrantees(false); },
       "It is not allowed to disable grantees replication (record's security support) on the "
       "system storage!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT_THROW would check only the type; catching by hand lets the exact message be compared.
    // ADD_FAILURE does not throw, so a setter that accepts the value is reported and the loop goes
    // on to the next case.
    try {
      c.call();
      ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The row was loaded with replication "T" and read-only "F", so this one call has to change both
  // readings. The refusal below then depends on the storage being read-only by now.
  other->SetReadonly(true);
  EXPECT_TRUE(other->GetReadonly());
  EXPECT_FALSE(other->GetReplicateGrantees()) << "read-only turns replication off";
  try {
    other->SetReplicateGrantees(true);
    ADD_FAILURE() << "not refused";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "We cannot replicate grantees on a read-only storage!");
  }
}

TEST_F(StoragesTest, Readings) {
  // The first row contradicts what a system storage may be: READONLY is "T" and REPLG is "F". The
  // readings below must override both stored values, not just pass them on.
  RefPtr<TDataClassStorages> plain = Management(
      {Row(kSystem, "MAIN", "W", "a,b", "T", "F"), Row(kOther, "OTHER", "W", "a,", "F", "T")});
  auto* system = plain->GetObject(0);
  EXPECT_TRUE(system->GetIsSystem());
  EXPECT_FALSE(system->GetReadonly()) << "the system storage is never read-only";
  EXPECT_TRUE(system->GetReplicateGrantees());
  // Options read back with a closing comma: "a,b" becomes "a,b,", while "a," already ends in one
  // and stays as it is.
  EXPECT_EQ(system->GetOptions(), "a,b,");
  EXPECT_EQ(plain->GetObject(1)->GetOptions(), "a,");
  EXPECT_TRUE(system->GetActive());
  // The row does carry the state "V" through Row's default, so this shows that a plain list
  // disregards the column rather than finding it empty.
  EXPECT_FALSE(system->GetIsValid()) << "a plain storage has no verification state";
  EXPECT_FALSE(system->GetIsOperational());
  // The row's class column holds kClassID, but a plain storage answers with its own ID. In a
  // class's list, as in the loop below, the same call answers with the class.
  EXPECT_EQ(system->GetDataClassID(), kSystem);
  EXPECT_EQ(system->GetStructureVerifyState(), "");

  struct Case {
    const char* state;
    bool valid, operational;
  };
  // "V" is both valid and operational, "O" is operational without being valid, and "I" and "-" are
  // neither. Being operational is thus the wider condition of the two.
  for (const Case& c : {Case{"V", true, true}, Case{"O", false, true}, Case{"I", false, false},
                        Case{"-", false, false}}) {
    SCOPED_TRACE(c.state);
    RefPtr<TDataClassStorages> list =
        ClassStorages({Row(kOther, "OTHER", "W", "", "F", "T", c.state)});
    EXPECT_EQ(list->GetObject(0)->GetIsValid(), c.valid);
    EXPECT_EQ(list->GetObject(0)->GetIsOperational(), c.operational);
    EXPECT_EQ(list->GetObject(0)->GetDataClassID(), kClassID);
  }
  // The last log line is the read of the loop's final list. The fake writes its JSON without
  // spaces, so the member can be searched for as plain text.
  EXPECT_NE(fake_->Log().back().find("\"class\":\"" + std::string(kClassID) + "\""),
            std::string::npos)
      << "a class's list reads its assignments";
}

TEST_F(StoragesTest, ANewManagementStorageAndItsSave) {
  RefPtr<TDataClassStorages> list = Management({});
  RefPtr<IStorage> added = list->AddStorage();
  EXPECT_EQ(added->GetName(), "STORAGE");
  EXPECT_EQ(added->GetLabel(), "Storage");
  EXPECT_EQ(added->GetType(), "W");
  const std::string id = added->GetID();
  // The ID exists before any save, so the client makes it itself: 32 characters, digits and
  // upper-case A to F only.
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
  added->GetDataStorage()->SetPassword("secret");
  // The record's field holds a different text from the password that was set, while the getter
  // returns the original. Code that reads DSPWD directly must not expect the plain value.
  EXPECT_NE(static_cast<TDataClassStorage*>(added.get())->Text("DSPWD"), "secret");
  EXPECT_EQ(added->GetDataStorage()->GetPassword(), "secret");
  // Drops the read made while opening the list, so that the comparison below sees the save's
  // requests alone.
  fake_->ClearLog();
  static_cast<TDataClassStorage*>(added.get())->Save();
  EXPECT_EQ(fake_->Operations(), std::vector<std::string>{"StorageAdd"});
}

TEST_F(StoragesTest, AppendingAPlainStorageToAClassAttachesIt) {
  RefPtr<TDataClassStorages> plain = Management({Row(kOther, "OTHER", "W")});
  RefPtr<TDataClassStorages> working = ClassStorages({});
  // Append leaves the plain storage untouched and makes a new unsaved record from it, filled with
  // the class's ID, an active flag and the state "-", which the Readings test shows to be neither
  // valid nor operational.
  RefPtr<IStorage> appended = working->Append(plain->GetObject(0));
  auto* copy = static_cast<TDataClassStorage*>(appended.get());
  EXPECT_NE(copy, plain->GetObject(0)) << "a copy";
  EXPECT_TRUE(copy->IsNew());
  EXPECT_EQ(copy->Text("CLS"), kClassID);
  EXPECT_EQ(copy->Text("ACTV"), "T");
  EXPECT_EQ(copy->Text("STATE"), "-");
  EXPECT_EQ(copy->DataClass(), itemClass_.get());
  fake_->ClearLog();
  copy->Save();
  // A storage in a class's list is saved as an assignment: the request is an attach, where the
  // management list would send StorageAdd.
  EXPECT_EQ(fake_->Operations(), std::vector<std::string>{"DataClassStorageAttach"});

  // Deleting an unsaved storage sends nothing.
  RefPtr<IStorage> fresh = plain->AddStorage();
  fake_->ClearLog();
  static_cast<TDataClassStorage*>(fresh.get())->Delete();
  EXPECT_TRUE(fake_->Log().empty());

  try {
    plain->Append(plain->GetObject(0));
    ADD_FAILURE() << "not refused";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "TDataClassStorages.Append(const AStorage: TDataClassStorage) is only available "
                 "on DataClass.Storages collection");
  }
  // The two lists mirror each other: a management list takes AddStorage and refuses Append, a
  // class's list takes Append and refuses AddStorage.
  EXPECT_THROW(working->AddStorage(), Exception);
}

TEST_F(StoragesTest, StructureOperationsNeedAClassStorage) {
  RefPtr<TDataClassStorages> plain = Management({Row(kOther, "OTHER", "W")});
  auto* storage = plain->GetObject(0);
  const std::vector<std::string> none;
  // The first member is the operation's name as the message spells it, which is not always the
  // method's name: StructureCreateDDL reports itself as "CreateDDL()".
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"StructureVerify()", [&] { storage->StructureVerify(); }},
      {"StructureDocumentSupport()", [&] { storage->StructureDocumentSupport(); }},
      {"StructureAccessSupport()", [&] { storage->StructureAccessSupport(); }},
      {"CreateDDL()", [&] { storage->StructureCreateDDL(); }},
      {"AlterDDL()", [&] { storage->StructureAlterDDL(); }},
      {"StructureCreate()", [&] { storage->StructureCreate({}, nullptr); }},
      {"StructureAlter()", [&] { storage->StructureAlter(none, none, nullptr); }},
      {"StructureDrop()", [&] { storage->StructureDrop(none, none, nullptr); }},
      {"StructureRebuild()", [&] { storage->StructureRebuild(none, none, nullptr); }},
  };
  fake_->ClearLog();
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    try {
      call();
      ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
      // Only the beginning is compared, so the assertion may add further text after it; the whole
      // message is printed when the beginning differs.
      EXPECT_TRUE(std::string(e.what()).starts_with(
          std::string(name) + " is available only via DataClass.WorkingStorages/ArchiveStorages!"))
          << e.what();
    }
  }
  // The guard must come before any request. A check made after sending would still throw, but
  // would leave a line here.
  EXPECT_TRUE(fake_->Log().empty());
}

// A class's storages are its active assignments in the session's class
// storages. A loaded record takes the primary storage when its rows' source
// is empty or names the primary storage in any letter case, else the
// archive storage of that name; a record list does the same per table.
TEST_F(StoragesTest, RecordsTakeTheStorageTheirRowsCameFrom) {
  // Unlike Row, this lets the class and the active flag vary, the two columns that decide whether
  // an assignment belongs to itemClass_. The column order is the same.
  auto assignment = [](const char* id, const char* name, const char* type, const char* cls,
                       const char* active) -> std::vector<Variant> {
    return {std::string(id), std::string(name), std::string(name), std::string(type),
            std::string(), std::string("F"),    std::string("T"),  std::string(),
            std::string(cls), std::string("V"), std::string(),     std::string(active)};
  };
  // The row order matters. The first two rows must be filtered out, one for its class and one for
  // its flag, and they come first so that a primary storage picked without filtering would be
  // wrong. MAIN precedes SPARE, which makes it the primary.
  fake_->AnswerClassStorages(StorageRows({
      assignment("0000000000000000000000000000S011", "FOREIGN", "W",
                 "0000000000000000000000000000C002", "T"),
      assignment("0000000000000000000000000000S012", "RETIRED", "W", kClassID, "F"),
      assignment("0000000000000000000000000000S013", "MAIN", "W", kClassID, "T"),
      assignment("0000000000000000000000000000S014", "ARCH", "A", kClassID, "T"),
      assignment("0000000000000000000000000000S015", "SPARE", "W", kClassID, "T"),
  }));
  session_.GetDataClassStorages()->Refresh(false);
  auto names = [](RefPtr<IStorages> list) {
    std::vector<std::string> result;
    // A null list gives an empty result instead of a crash, so a missing list shows up as a failed
    // comparison.
    for (std::int32_t i = 0; list && i < list->Count(); ++i) result.push_back(list->Get(i)->GetName());
    return result;
  };
  fake_->ClearLog();
  EXPECT_EQ(names(itemClass_->GetWorkingStorages()), (std::vector<std::string>{"MAIN", "SPARE"}));
  EXPECT_EQ(names(itemClass_->GetArchiveStorages()), std::vector<std::string>{"ARCH"});
  EXPECT_EQ(itemClass_->GetPrimaryStorage()->GetName(), "MAIN");
  EXPECT_EQ(itemClass_->GetStorageByName("ARCH")->GetType(), "A");
  EXPECT_FALSE(itemClass_->GetStorageByName("RETIRED")) << "inactive";
  EXPECT_FALSE(itemClass_->GetStorageByName("FOREIGN")) << "another class's";
  // The result follows the order of the request, not of the rows, and skips unknown names: ARCH
  // comes before MAIN here although MAIN was loaded first, and NONE leaves no gap.
  EXPECT_EQ(names(itemClass_->GetStoragesByNames({"ARCH", "NONE", "MAIN"})),
            (std::vector<std::string>{"ARCH", "MAIN"}));
  EXPECT_TRUE(fake_->Log().empty()) << "views of the session's class storages";
  auto* main = static_cast<TDataClassStorage*>(itemClass_->GetPrimaryStorage().get());
  EXPECT_EQ(main->DataClass(), itemClass_.get()) << "the session's record itself, now the class's";

  struct Case {
    const char* source;
    const char* storage;
  };
  // A source that names no storage of the class leaves the record without
  // one of its own: it reports the primary storage.
  const Case cases[] = {{"", "MAIN"}, {"main", "MAIN"}, {"ARCH", "ARCH"}, {"GONE", "MAIN"}};
  IDataArray tables;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    RefPtr<TDataRecord> record = session_.New<TDataRecord>(itemClass_.get());
    record->Load(Table({"ID"}, {{std::string("R1")}}, c.source).get(), 0);
    ASSERT_TRUE(record->Storage());
    EXPECT_EQ(record->Storage()->GetName(), c.storage);
    // One table per source, each with a single row whose ID is built from the source ("L",
    // "Lmain", "LARCH", "LGONE"), so the IDs stay distinct and record i of the list belongs to
    // case i.
    tables.push_back(Table({"ID"}, {{std::string("L") + c.source}}, c.source));
  }
  // All four tables form one answer, so a single read returns them together, as a search over
  // several storages would.
  fake_->Answer("RecordsRead", tables);
  RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(itemClass_.get());
  list->Open();
  ASSERT_EQ(list->Count(), 4);
  for (std::int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].source);
    EXPECT_EQ(list->Get(i)->Storage()->GetName(), cases[i].storage);
  }
}

}  // namespace
}  // namespace orv::test
