// Data classes over the fake server session: the bootstrap classes, flags,
// renaming and the class folder, the classes around a class, the package
// header, and the lists of classes.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "client/records/data_records_support.h"
#include "common/environment.h"
#include "common/safe_path.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// The columns of "SYS$CLASS" rows that the tests fill.
RefPtr<IData> ClassTable(std::initializer_list<std::vector<Variant>> rows, bool withAcl = false) {
  // Each row needs one value per column, in this order: seven with the access list, six without.
  // Row() builds the six-value form, so a test that passes withAcl has to write its rows out in
  // full.
  if (withAcl) return Table({"ID", "NAME", "JSNAME", "BASE", "LABEL", "FLAGS", "ACL"}, rows);
  return Table({"ID", "NAME", "JSNAME", "BASE", "LABEL", "FLAGS"}, rows);
}

// The script name and label are derived from the name, and tests rely on that: Row("1", "ORDERS",
// "") yields JSNAME "ORDERSJs" and LABEL "ORDERS label". The base is given by class name, not by
// ID, and an empty string means no base.
std::vector<Variant> Row(const std::string& id, const std::string& name, const std::string& base,
                         std::int32_t flags = 0) {
  return {id, name, name + "Js", base, name + " label", flags};
}

// Returns the names in list order, so a test can compare the order that loading and sorting left
// behind.
std::vector<std::string> Names(const TDataClasses& list) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Get(i)->GetName());
  return names;
}

class DataClassesTest : public DataRecordsTest {
 protected:
  // The session's list of all classes, read from the rows.
  TDataClasses* AllClasses(std::initializer_list<std::vector<Variant>> rows) {
    // The answer has to be queued before GetDataClasses, because the first call for a session
    // sends the read. The session keeps that list, so a second call within one test returns the
    // same object whatever rows it passes.
    fake_->Answer("RecordsRead", ClassTable(rows));
    return session_.GetDataClasses();
  }
};

// ---------------------------------------------------------------------------
// Bootstrap

TEST_F(DataClassesTest, BootstrapObjectsComeFromTheShippedDefinitions) {
  // No server answer is queued in this test, so the bootstrap class must be available without a
  // read. It describes the records in which classes are stored, and has to exist before any class
  // can be loaded.
  TDataClass* cls = session_.GetChickenEggDataClass();
  EXPECT_EQ(session_.GetChickenEggDataClass(), cls) << "kept for the session";
  EXPECT_EQ(cls->GetID(), "00000000000000000000000000000000");
  EXPECT_EQ(cls->GetName(), "SYS$CLASS");
  EXPECT_EQ(cls->GetLabel(), "Data Class");
  EXPECT_EQ(cls->GetJSName(), "DataClass");
  EXPECT_EQ(cls->GetFlags(), 0x80600);
  EXPECT_TRUE(cls->IsChickenEggClass());
  // The chain of data classes ends here: the class of a class record is this object, and this
  // object's class is itself. Code that walks up through DataClass() has to stop at it.
  EXPECT_EQ(cls->DataClass(), cls) << "its own data class";
  EXPECT_FALSE(cls->IsChanged());
  EXPECT_GE(cls->fidx_Name, 0);

  // Unlike the session's bootstrap class, this one is built anew on each call and held by the
  // caller. Two calls give distinct objects with the same ID, so comparing pointers does not tell
  // whether two of them mean the same class.
  RefPtr<TDataClass> grantee = TDataClass::CreateChickenEggGrantee(&session_);
  RefPtr<TDataClass> again = TDataClass::CreateChickenEggGrantee(&session_);
  EXPECT_NE(grantee.get(), again.get());
  EXPECT_EQ(grantee->GetID(), "00000000000000000000000000000004");
  EXPECT_EQ(again->GetID(), grantee->GetID());
  EXPECT_EQ(grantee->GetName(), "SYS$GRANTEE");
  EXPECT_EQ(grantee->GetJSName(), "Grantee");
  EXPECT_EQ(grantee->GetLabel(), "");
  EXPECT_EQ(grantee->GetFlags(), 0);
  EXPECT_EQ(grantee->DataClass(), cls);
  EXPECT_FALSE(grantee->IsChanged());
  EXPECT_GE(grantee->GetNormalizedFields()->IndexOfName("LANG"), 0);

  RefPtr<TDataClass> localization = TDataClass::CreateChickenEggLocalization(&session_);
  EXPECT_EQ(localization->GetID(), "00000000000000000000000000000004");
  EXPECT_EQ(localization->GetName(), "SYS$LOCALIZATION");
  EXPECT_EQ(localization->GetJSName(), "Localization");
  EXPECT_EQ(localization->GetFlags(), 0);
}

// ---------------------------------------------------------------------------
// Flags

TEST_F(DataClassesTest, FlagsTable) {
  TDataClass* bootstrap = session_.GetChickenEggDataClass();
  // A record created from the class of classes is itself a TDataClass, which is what makes the
  // static_cast on the next line valid.
  RefPtr<TRecord> made = bootstrap->CreateRecord();
  auto* fresh = static_cast<TDataClass*>(made.get());
  EXPECT_EQ(fresh->GetFlags(), 0x80C00) << "a new class record";
  EXPECT_TRUE(fresh->HasSecurity());
  EXPECT_TRUE(fresh->HasRecordIntegrity());
  EXPECT_TRUE(fresh->IsLoggingChanges());
  EXPECT_FALSE(fresh->HasFiles());

  struct Case {
    Variant flags;
    bool document, security, memory, custom, monitored;
  };
  // Null and the empty string both read as no flags. 0x200 marks a document class. 0x400 with
  // 0x4000 is 0x4400 and sets security and memory, while 0x2000 with 0x1000 is 0x3000 and sets
  // custom and monitored access. No case sets 0x200 together with another bit.
  const Case cases[] = {
      {Variant::Null(), false, false, false, false, false},
      {Variant(std::string()), false, false, false, false, false},
      {Variant(0x200), true, false, false, false, false},
      {Variant(0x400 | 0x4000), false, true, true, false, false},
      {Variant(0x2000 | 0x1000), false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(V2Str(c.flags));
    // One record serves all the cases, so each write replaces the flags of the case before. The
    // field index comes from the bootstrap class because that is the data class of this record.
    fresh->InternalSetValueByIndex(bootstrap->fidx_Flags, c.flags, false);
    EXPECT_EQ(fresh->IsDocumentClass(), c.document);
    // Data class and document class exclude each other: one answer is the negation of the other,
    // even when the flags are null.
    EXPECT_EQ(fresh->IsDataClass(), !c.document);
    EXPECT_EQ(fresh->HasSecurity(), c.security);
    EXPECT_EQ(fresh->IsMemoryClass(), c.memory);
    EXPECT_EQ(fresh->IsCustomClass(), c.custom);
    EXPECT_EQ(fresh->IsMonitoredUserAccess(), c.monitored);
  }
}

TEST_F(DataClassesTest, SystemClassesByName) {
  // The decision rests on the name, not on the ID or the flags. SYS$ and LOG$ names count as
  // system classes, and letter case matters: "SYS$APP" is one and "sys$app" is not.
  TDataClasses* all = AllClasses({Row("1", "SYS$APP", ""), Row("2", "LOG$DEFAULT", ""),
                                  Row("3", "sys$app", ""), Row("4", "ORDERS", "")});
  EXPECT_TRUE(all->GetByName("SYS$APP")->IsSystemClass());
  EXPECT_TRUE(all->GetByName("LOG$DEFAULT")->IsSystemClass());
  EXPECT_FALSE(all->GetByName("sys$app")->IsSystemClass());
  EXPECT_FALSE(all->GetByName("ORDERS")->IsSystemClass());
}

// ---------------------------------------------------------------------------
// Renaming and the class folder

class DataClassFoldersTest : public DataClassesTest {
 protected:
  // The cache root is shared by the whole process, so the old value is saved before the scratch
  // folder takes its place. root_ is declared before saved_ and is therefore ready when this body
  // runs.
  DataClassFoldersTest() : saved_(Environment().CacheRootDir()) {
    Environment().SetCacheRootDir(root_.path() + "/");
  }
  // The old root is put back before the members are destroyed, so the environment does not go on
  // pointing at a scratch folder whose object is gone.
  ~DataClassFoldersTest() override { Environment().SetCacheRootDir(saved_); }

  // Asked for afresh each time, because the class root has to follow the cache root that the
  // constructor replaced.
  std::string ClassRoot() const { return Environment().ClassRootDir(); }
  // Creates the missing parent folders first, since opening an output file does not create them.
  // The one-byte content is irrelevant: the tests ask only whether the file exists.
  static void Touch(const std::string& file) {
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file) << "x";
  }

  ScratchDir root_;
  std::string saved_;
};

TEST_F(DataClassFoldersTest, SetNameTable) {
  struct Case {
    const char* name;
    const char* id;
    bool stored;
    const char* newName;
    bool refused;
  };
  // The refusal needs three things together: a stored record, a system ID and a name that differs.
  // The system ID is recognised by its leading zeros: the refused one has 31 before the 7, while
  // 25 zeros before "1000007" are not enough. Setting the same name again is accepted, and so is
  // renaming a system class that is still new.
  const Case cases[] = {
      {"system class, other name", "00000000000000000000000000000007", true, "OTHER", true},
      {"system class, same name", "00000000000000000000000000000007", true, "ORDERS", false},
      {"25 zeros", "00000000000000000000000001000007", true, "OTHER", false},
      {"new system class", "00000000000000000000000000000007", false, "OTHER", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cls = MakeClass("item.def", c.id, 0);
    cls->SetValueByName("NAME", "ORDERS");
    cls->SetStatus(c.stored ? usUnmodified : usNew);
    // Filling in the name above is itself a change, so the mark is cleared here. Otherwise the
    // IsModified check after a refused rename could not show that the refusal left the record
    // untouched.
    if (c.stored) cls->SetModified(false);
    if (c.refused) {
      try {
        cls->SetName(c.newName);
        // ADD_FAILURE records the failure without leaving the test, so the remaining cases still
        // run. FAIL would return from the test at the first one.
        ADD_FAILURE() << "not refused";
      } catch (const EClientError& e) {
        EXPECT_EQ(e.Severity(), TErrorSeverity::esWarning);
        EXPECT_EQ(e.Method(), "SetName");
        EXPECT_EQ(e.Description(),
                  "You cannot rename system data class ORDERS because it is necessary for the "
                  "proper functioning of the system.");
      }
      EXPECT_EQ(cls->GetName(), "ORDERS");
      EXPECT_FALSE(cls->IsModified());
    } else {
      cls->SetName(c.newName);
      EXPECT_EQ(cls->GetName(), c.newName);
      // The name is kept in two places, the record's field and the class definition, and SetName
      // has to change both.
      EXPECT_EQ(cls->GetDefinition()->GetName(), c.newName);
    }
  }
}

TEST_F(DataClassFoldersTest, SetNameGivesAnEmptyScriptNameTheName) {
  auto cls = MakeClass("item.def", "1000000000000000000000000000B001", 0);
  // A null script name counts as empty, so the first rename fills it. "Orders" becomes "orders" in
  // the record and in the definition. By the second rename it is no longer empty and stays as it
  // is.
  cls->SetValueByName("JSNAME", Variant::Null());
  cls->SetName("Orders");
  EXPECT_EQ(cls->GetJSName(), "orders");
  EXPECT_EQ(cls->GetDefinition()->GetJsName(), "orders");
  cls->SetName("Invoices");
  EXPECT_EQ(cls->GetJSName(), "orders") << "only an empty script name follows";
}

TEST_F(DataClassFoldersTest, RenamingMovesTheFolderNamedAfterName) {
  auto cls = MakeClass("item.def", "1000000000000000000000000000B001", 0);
  EXPECT_EQ(cls->CacheDir(), ClassRoot() + "/TEST$ITEM/");
  // Gives the folder some content, so the checks below can tell a moved folder from a newly
  // created empty one.
  Touch(cls->CacheDir() + "class.xml");

  // Only the letter case: the contents stay.
  cls->SetName("test$item");
  // The new name must hold the file and the old name must be gone, so the folder was moved and not
  // copied. The second check needs a file system that tells letter case apart.
  EXPECT_TRUE(fs::exists(ClassRoot() + "/test$item/class.xml"));
  EXPECT_FALSE(fs::exists(ClassRoot() + "/TEST$ITEM"));

  // Another folder at the new name goes first.
  Touch(ClassRoot() + "/OTHER/stale.txt");
  cls->SetName("OTHER");
  EXPECT_TRUE(fs::exists(ClassRoot() + "/OTHER/class.xml"));
  // The folders are not merged: what lay at the target name is deleted, and only the content of
  // the renamed class remains.
  EXPECT_FALSE(fs::exists(ClassRoot() + "/OTHER/stale.txt"));

  // A label moves nothing.
  cls->SetLabel("Completely different");
  EXPECT_TRUE(fs::exists(ClassRoot() + "/OTHER/class.xml"));

  // A name from outside stays below the class root.
  cls->SetName("../x");
  // The folder path is built from the class name, so "../x" taken literally would lead out of the
  // class root. The class still gets a usable folder, and its file moves along with it.
  EXPECT_TRUE(IsPathUnder(ClassRoot(), cls->CacheDir())) << cls->CacheDir();
  EXPECT_TRUE(fs::exists(cls->CacheDir() + "class.xml"));
}

// ---------------------------------------------------------------------------
// The classes around a class

TEST_F(DataClassesTest, BaseRootLogClassAndEditorApplications) {
  // The BASE column links LEAFDOC to MIDDOC and MIDDOC to BASEDOC, a chain of three. SYS$APP hangs
  // directly below BASEDOC. Change logging is set on LEAFDOC and NOLOG alone.
  TDataClasses* all =
      AllClasses({Row("1", "BASEDOC", ""), Row("2", "MIDDOC", "BASEDOC"),
                  Row("3", "LEAFDOC", "MIDDOC", dcfLogChanges), Row("4", "LOG$DEFAULT", ""),
                  Row("5", "LOG$ORDERS", ""), Row("6", "NOLOG", "", dcfLogChanges),
                  Row("7", "SYS$APP", "BASEDOC")});
  TDataClass* base = all->GetByName("BASEDOC");
  TDataClass* leaf = all->GetByName("LEAFDOC");
  base->GetDefinition()->SetEditorApp("baseEditor");
  leaf->GetDefinition()->SetEditorApp("leafEditor");
  // The getters return the IDataClass interface, so the expected pointers are cast to it before
  // comparing. GetBaseClass goes one step up and GetRootClass goes to the end of the chain. A
  // class without a base is its own root.
  EXPECT_EQ(leaf->GetBaseClass().get(), static_cast<IDataClass*>(all->GetByName("MIDDOC")));
  EXPECT_EQ(leaf->GetRootClass().get(), static_cast<IDataClass*>(base));
  EXPECT_EQ(base->GetRootClass().get(), static_cast<IDataClass*>(base));
  // MIDDOC has no editor application set here, so the value reaches LEAFDOC from BASEDOC, two
  // steps up. EditorApp, in contrast, returns what the class itself defines.
  EXPECT_EQ(leaf->EffectiveEditorApp(), "baseEditor") << "the base's, even with its own";
  EXPECT_EQ(leaf->EditorApp(), "leafEditor");
  all->GetByName("SYS$APP")->GetDefinition()->SetEditorApp("appEditor");
  // SYS$APP has BASEDOC as its base too, yet here its own application wins over "baseEditor". It
  // is the exception to the rule checked above.
  EXPECT_EQ(all->GetByName("SYS$APP")->EffectiveEditorApp(), "appEditor");

  // The log class: the definition's, else "LOG$DEFAULT"; none without logging.
  EXPECT_EQ(leaf->GetLogClass().get(), static_cast<IDataClass*>(all->GetByName("LOG$DEFAULT")));
  // Despite its name, NOLOG has change logging switched on by its flag. Its definition names a log
  // class, which takes precedence over LOG$DEFAULT although both are in the list.
  all->GetByName("NOLOG")->GetDefinition()->SetLogClass("LOG$ORDERS");
  EXPECT_EQ(all->GetByName("NOLOG")->GetLogClass().get(),
            static_cast<IDataClass*>(all->GetByName("LOG$ORDERS")));
  // LOG$DEFAULT is available here as well, but BASEDOC lacks the logging flag, so the answer is
  // null.
  EXPECT_EQ(base->GetLogClass(), nullptr);
}

TEST_F(DataClassesTest, NoLogClassWithoutLogDefault) {
  TDataClasses* all = AllClasses({Row("1", "ORDERS", "", dcfLogChanges)});
  // Logging is on, but neither the definition nor the list offers a log class. The result is null
  // and not an error, so callers have to check for it.
  EXPECT_EQ(all->GetByName("ORDERS")->GetLogClass(), nullptr);
}

// ---------------------------------------------------------------------------
// The package header

TEST_F(DataClassesTest, MetadataExportAndImportFlags) {
  auto cls = MakeClass("item.def", "1000000000000000000000000000B001", 0);
  // Sets some flags and leaves change logging out, so the export has to show both values. isValid
  // has the opposite sense of its bit: with dcfInValid set, it comes out false.
  cls->SetFlags(dcfHasFiles | dcfHasSecurity | dcfUseRecycleBin | dcfInValid | dcfToDo | 0x7);
  std::unique_ptr<TDataClassPersistence> exported = cls->ExportMetadata();
  EXPECT_TRUE(exported->hasFiles);
  EXPECT_TRUE(exported->hasSecurity);
  EXPECT_TRUE(exported->isUseRecycleBin);
  EXPECT_FALSE(exported->isLogChanges);
  EXPECT_FALSE(exported->isValid);
  EXPECT_EQ(exported->name, "TEST$ITEM");
  EXPECT_EQ(exported->Definition().GetName(), "TEST$ITEM");

  struct Case {
    bool valid;
    const char* category;
    std::int32_t flags;
    const char* cat;
  };
  // An invalid package without a category ends up with dcfInValid set and in the category
  // "System". A valid one keeps its own category "Sales" and gets no such bit.
  for (const Case& c : {Case{false, "", dcfHasFiles | dcfUseRecycleBin | dcfInValid, "System"},
                        Case{true, "Sales", dcfHasFiles | dcfUseRecycleBin, "Sales"}}) {
    SCOPED_TRACE(c.cat);
    // A fresh header for each case, so nothing carries over from the one before.
    TDataClassPersistence persistence;
    persistence.name = "IMPORTED";
    persistence.jsName = "Imported";
    persistence.label = "Imported label";
    persistence.hasFiles = true;
    persistence.isUseRecycleBin = true;
    persistence.isValid = c.valid;
    persistence.Definition().SetCategory(c.category);
    // The target starts with 0x3000000, which is bits 24 and 25. The exact comparison of flags
    // below therefore also proves that the import clears bits the class held before.
    auto target = MakeClass("item.def", "1000000000000000000000000000B002", 0x3000000);
    target->ImportMetadata(persistence);
    EXPECT_EQ(target->GetFlags(), c.flags) << "bits 24, 25 and 0-8 end clear";
    EXPECT_EQ(target->GetCategory(), c.cat);
    EXPECT_EQ(target->GetName(), "IMPORTED");
    EXPECT_EQ(target->GetLabel(), "Imported label");
    EXPECT_TRUE(target->IsModified());
  }
}

// ---------------------------------------------------------------------------
// Lists of classes

TEST_F(DataClassesTest, TheSessionListReadsEveryClassWithSecurityOff) {
  // Alice is a plain user, for whom an ordinary record list sends security as true. The false
  // expected below thus comes from the session's class list itself and not from her being an
  // administrator.
  LogIn("alice");
  TDataClasses* all =
      AllClasses({Row("00000000000000000000000000000006", "SYS$APP", ""), Row("2", "ORDERS", "")});
  EXPECT_EQ(session_.GetDataClasses(), all) << "kept";
  // The one operation shows that the repeated GetDataClasses above sent nothing. It is an ASSERT
  // because the next lines index the log, which must not be empty.
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"RecordsRead"});
  EXPECT_NE(fake_->Log()[0].find("\"class\":\"SYS$CLASS\""), std::string::npos);
  EXPECT_NE(fake_->Log()[0].find("\"security\":false"), std::string::npos);
  EXPECT_EQ(all->Count(), 2);
  EXPECT_EQ(all->Get(0)->Records(), all);
  EXPECT_EQ(session_.GetAppDataClass(), static_cast<IDataClass*>(all->GetByName("SYS$APP")));
  EXPECT_EQ(all->ObjectType(), "CLASS");
  EXPECT_EQ(all->CacheDir(), Environment().ClassRootDir() + "/");
}

TEST_F(DataClassesTest, ClassesFollowTheirBase) {
  // The rows arrive with C ahead of its base B, and B behind its base A's row, so loading has to
  // reorder them. D names a base that no row supplies.
  TDataClasses* all = AllClasses(
      {Row("1", "C", "B"), Row("2", "A", ""), Row("3", "B", "A"), Row("4", "D", "MISSING")});
  const std::vector<std::string> order = Names(*all);
  // Returns an iterator into the vector, and such iterators compare by position: a smaller one
  // means that the class comes earlier.
  const auto at = [&](const std::string& n) { return std::find(order.begin(), order.end(), n); };
  EXPECT_LT(at("A"), at("B"));
  EXPECT_LT(at("B"), at("C"));
  EXPECT_NE(at("D"), order.end()) << "a base outside the list still sorts";
}

TEST_F(DataClassesTest, ABaseCycleRaisesAndKeepsTheLoadedOrder) {
  // Answers to the same operation are used in the order they are queued. The list's own read takes
  // the two rows that name each other as base, and the session list read after it takes the empty
  // table.
  fake_->Answer("RecordsRead", ClassTable({Row("1", "X", "Y"), Row("2", "Y", "X")}));
  RefPtr<TDataClasses> list = New<TDataClasses>(&session_, false, true);
  // A grantee list over a session list that holds neither class.
  fake_->Answer("RecordsRead", ClassTable({}));
  try {
    list->Open();
    FAIL() << "no cycle error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cycle (circular dependency) detected, cannot sort further!");
  }
  // The rows were loaded before the sort failed, and the failure does not drop them: the list
  // still holds both classes in row order.
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"X", "Y"}));
}

TEST_F(DataClassesTest, GrantListsShareTheSessionClasses) {
  LogIn("demo");
  TDataClasses* all = AllClasses({Row("1", "ORDERS", ""), Row("2", "INVOICES", "")});
  // Gives INVOICES an access list up front, so the last check can show whether opening another
  // list wiped it out.
  all->GetByName("INVOICES")->SetAcl("kept:x");
  RefPtr<TDataClasses> granted = New<TDataClasses>(&session_, false, true);
  fake_->Answer("RecordsRead",
                ClassTable({{std::string("1"), std::string("ORDERS"), std::string("OrdersJs"),
                             std::string(), std::string("ORDERS label"), 0, std::string("demo:x")},
                            {std::string("9"), std::string("NEWCLASS"), std::string("NewJs"),
                             std::string(), std::string("new label"), 0, std::string("demo:c")}},
                           true));
  granted->Open();
  EXPECT_NE(fake_->Log().back().find("\"security\":true"), std::string::npos);
  ASSERT_EQ(granted->Count(), 2);
  // For a class the session already holds, the grant list takes over the existing object instead
  // of building a second one. A change made through either list is therefore visible in both.
  EXPECT_EQ(granted->GetByName("ORDERS"), all->GetByName("ORDERS")) << "the session's object";
  EXPECT_EQ(all->GetByName("ORDERS")->Acl(), "demo:x") << "the row's access list replaces";
  EXPECT_EQ(all->GetByName("ORDERS")->Records(), all) << "it keeps its owning list";
  EXPECT_EQ(all->GetByName("NEWCLASS"), nullptr) << "an unknown class stays in the grant list";
  EXPECT_EQ(granted->GetByName("NEWCLASS")->Acl(), "demo:c");

  // A table without "ACL" keeps what the classes have.
  RefPtr<TDataClasses> other = New<TDataClasses>(&session_, false, false);
  fake_->Answer("RecordsRead", ClassTable({Row("2", "INVOICES", "")}));
  other->Open();
  EXPECT_EQ(all->GetByName("INVOICES")->Acl(), "kept:x");
}

TEST_F(DataClassesTest, GetByNameCountsLetterCase) {
  TDataClasses* all = AllClasses({Row("1", "ORDERS", "")});
  EXPECT_NE(all->GetByName("ORDERS"), nullptr);
  EXPECT_EQ(all->GetByName("orders"), nullptr);
  EXPECT_EQ(all->GetByID("1"), all->GetByName("ORDERS"));
  // The script name comes from Row(), which appends "Js" to the class name.
  EXPECT_EQ(all->GetByJSName("ORDERSJs"), all->GetByName("ORDERS"));
}

TEST_F(DataClassesTest, AddMakesANewClassInTheSessionList) {
  TDataClasses* all = AllClasses({});
  TDataClass* added = all->Add();
  EXPECT_TRUE(added->GetName().starts_with("CLS"));
  EXPECT_GT(added->GetName().size(), 3u);
  // The search starts behind "CLS", so the rest of the name may hold digits only. The size check
  // above ensures that there is at least one digit.
  EXPECT_EQ(added->GetName().find_first_not_of("0123456789", 3), std::string::npos);
  EXPECT_EQ(added->GetLabel(), "New Class");
  // Add ends with no flags at all, unlike a class record fresh from CreateRecord, which starts
  // with 0x80C00.
  EXPECT_EQ(added->GetFlags(), 0);
  EXPECT_TRUE(added->IsNew());

  RefPtr<TDataClasses> granted = New<TDataClasses>(&session_, false, true);
  TDataClass* shared = granted->Add();
  // Adding to the grant list also enters the class in the session list, which now holds both
  // additions, while the grant list holds just its own.
  EXPECT_EQ(all->Count(), 2);
  EXPECT_EQ(granted->Count(), 1);
  EXPECT_EQ(all->Get(1), shared);
  // The class belongs to the list on which Add was called, even though the session list holds it
  // as well. This differs from classes that a grant list takes over when it opens.
  EXPECT_EQ(shared->Records(), granted.get());
}

}  // namespace
}  // namespace orv::test

namespace orv::test {
namespace {

TEST_F(DataRecordsTest, ClassesCopyAndAssignOnlyFromClasses) {
  auto source = MakeClass("item.def", "1000000000000000000000000000C001", 0);
  auto target = MakeClass("ref.def", "1000000000000000000000000000C002", 0);
  // The two classes start from different definitions. Copy has to bring over the definition, the
  // fields and the cached field indexes together, since an index left from the old definition
  // could point at the wrong field.
  target->Copy(*source);
  EXPECT_EQ(target->GetDefinition()->GetName(), "TEST$ITEM");
  EXPECT_GE(target->GetNormalizedFields()->IndexOfName("AMOUNT"), 0);
  EXPECT_EQ(target->fidx_Caption, source->fidx_Caption);

  // This is a plain record whose data class is the source, not a class itself. Assign goes by the
  // type of the object it is given and names both types in its error.
  RefPtr<TDataRecord> plain = session_.New<TDataRecord>(source.get());
  try {
    target->Assign(*plain);
    FAIL() << "assigned";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "TDataRecord cannot be assigned to TDataClass");
  }
}

}  // namespace
}  // namespace orv::test
