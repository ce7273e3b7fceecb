// Change lists from findings: which kinds each finding needs, which list and
// table its object lands in, the compatible-type flag, repeated calls, and
// findings that were read from a text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/exceptions.h"
#include "rtl/exception.h"
#include "common/schema_verify/verify_fixture.h"

namespace orv::test {
namespace {

using DT = TDataClassField::DataType;
using Names = std::vector<std::string>;

// "TABLE: columns | indices | keys" for each table of a change list.
Names Describe(TSchemaTables& list) {
  // A list without tables gives an empty vector, so Names{} in a test means that nothing at all
  // was listed. Both bars are written even for empty sections: a table holding just the index
  // IX_QTY reads "ORDERS: | IX_QTY |".
  Names out;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    TSchemaTable& t = *list.Item(i);
    std::string text = t.fTableName + ":";
    for (std::int32_t j = 0; j < t.FieldList()->Count(); ++j)
      text += " " + t.FieldList()->Item(j)->fName;
    text += " |";
    for (std::int32_t j = 0; j < t.IndexList()->Count(); ++j)
      text += " " + t.IndexList()->Item(j)->fName;
    text += " |";
    for (std::int32_t j = 0; j < t.ConstraintList()->Count(); ++j)
      text += " " + t.ConstraintList()->Item(j)->fName;
    out.push_back(text);
  }
  return out;
}

// A class whose actual table lacks NOTE, has EXTRA, stores QTY as a
// compatible type and COUNT as a mismatched one, lacks an index and a
// lookup key, and misses its version and access tables.
struct DifferenceFixture : VerifyFixture {
  // The order of steps makes the findings: what is added to the class before Mirror() exists on
  // both sides, and what is added after it is expected but absent from the actual table.
  DifferenceFixture()
      : VerifyFixture("ORDERS", StubDataClass::kHasFiles | StubDataClass::kMonitorUserAccess) {
    cls->AddTyped("QTY", DT::dtInteger);
    cls->AddTyped("COUNT", DT::dtInteger);
    TSchemaTable& actual = Mirror();
    // The files flag calls for a version and a file table. With ORDERS$F present, just ORDERS$V is
    // reported.
    schema->TableList()->AddTable("ORDERS$F");
    cls->AddTyped("NOTE", DT::dtVarString, 80);
    cls->AddLookupByName("CUSTOMER", "CUSTOMERS", "ID");
    cls->AddIndex("IX_QTY", false, "QTY");
    actual.FieldList()->Add("EXTRA", DT::dtInteger, 0, 0, false, Variant());
    // The column is added by hand with the type and size AddLookupByName gives it, so the missing
    // foreign key is the one finding about CUSTOMER.
    actual.FieldList()->Add("CUSTOMER", DT::dtFixString, 32, 0, false, Variant());
    // A whole number stored as a decimal of at least 10 digits counts as compatible. 12 digits
    // qualify, while 9 would make this a mismatch.
    actual.FieldList()->Find("QTY")->fDataType = DT::dtNumeric;
    actual.FieldList()->Find("QTY")->fSize = 12;
    actual.FieldList()->Find("COUNT")->fDataType = DT::dtDate;
    // Taken last, because the findings describe the class and the table as they stand at this
    // moment.
    findings = schema->Verify();
  }

  void Difference(TSchemaKinds kinds, bool ignoreCompatible = false) {
    schema->Difference(findings.get(), kinds, ignoreCompatible);
  }
  Names Alter() { return Describe(*schema->AlterList()); }
  Names Drop() { return Describe(*schema->DropList()); }
  Names Create() { return Describe(*schema->CreateList()); }

  RefPtr<ISchemaVerifies> findings;
};

// Pins the order of the findings as well as their kinds: other tests here pick them by position,
// such as 1 for COUNT and 3 for EXTRA.
TEST(SchemaVerifyDifference, FindingsAreWhatTheFixtureMeans) {
  DifferenceFixture f;
  Names kinds;
  for (std::int32_t i = 0; i < f.findings->Count(); ++i) {
    RefPtr<ISchemaVerify> v = f.findings->ByIndex(i);
    kinds.push_back(std::string(EnumTypeInfo<TSchemaVerifyError>().NameOf(v->Kind())) + " " +
                    v->Name());
  }
  EXPECT_EQ(kinds, (Names{"mdvCompatibleFieldType QTY", "mdvMismatchedFieldType COUNT",
                          "mdvMissingField NOTE", "mdvRedundantField EXTRA",
                          "mdvMissingIndex IX_QTY", "mdvMissingConstraint FK_ORDERS_CUSTOMER",
                          "mdvMissingVersionTable ORDERS$V", "mdvMissingAccessTable ORDERS$A"}));
}

// A mismatched column is dropped and added again, so QTY and COUNT stand in both lists, while NOTE
// is just added and EXTRA just dropped. The one missing key is a foreign key, so the unique and
// primary kinds select nothing, and sdkConstraints gives the same result as sdkForeignKeys.
TEST(SchemaVerifyDifference, KindsChooseWhatChanges) {
  struct Row {
    TSchemaKinds kinds;
    Names alter, drop;
  } rows[] = {
      {{sdkTable}, {"ORDERS: QTY COUNT NOTE | |"}, {"ORDERS: QTY COUNT EXTRA | |"}},
      {{sdkIndices}, {"ORDERS: | IX_QTY |"}, {}},
      {{sdkUniqueKeys}, {}, {}},
      {{sdkPrimaryKeys}, {}, {}},
      {{sdkForeignKeys}, {"ORDERS: | | FK_ORDERS_CUSTOMER"}, {}},
      {{sdkConstraints}, {"ORDERS: | | FK_ORDERS_CUSTOMER"}, {}},
      {kAllSchemaKinds,
       {"ORDERS: QTY COUNT NOTE | IX_QTY | FK_ORDERS_CUSTOMER"},
       {"ORDERS: QTY COUNT EXTRA | |"}},
  };
  for (const Row& row : rows) {
    // A new fixture for each row, because the change lists belong to the schema and keep what
    // earlier calls put there.
    DifferenceFixture f;
    f.Difference(row.kinds);
    EXPECT_EQ(f.Alter(), row.alter) << row.kinds.Bits();
    EXPECT_EQ(f.Drop(), row.drop) << row.kinds.Bits();
    // The create list stays empty even with every kind selected: the missing ORDERS$V and ORDERS$A
    // tables are findings, but they lead to no entry here.
    EXPECT_EQ(f.Create(), Names{});
  }
}

// Compares addresses, not contents: a listed column is the object the finding carries. Replacing
// it by a copy would break these expectations even if all values were equal.
TEST(SchemaVerifyDifference, TheListsHoldTheFindingsObjects) {
  DifferenceFixture f;
  f.Difference({sdkTable});
  TSchemaTable& drop = *f.schema->DropList()->Item(0);
  // Finding 3 is EXTRA, and the drop list holds QTY, COUNT and EXTRA, so it is item 2 there. Being
  // redundant, it is also the very column of the actual table.
  EXPECT_EQ(f.findings->ByIndex(3)->Field()->_obj(), drop.FieldList()->Item(2));
  EXPECT_EQ(drop.FieldList()->Item(2), f.schema->TableList()->Find("ORDERS")->FieldList()->Find("EXTRA"));
  EXPECT_EQ(f.findings->ByIndex(1)->Field()->_obj(), drop.FieldList()->Item(1));
}

TEST(SchemaVerifyDifference, AMismatchedIndexOrKeyUnderAnotherNameDropsTheActualName) {
  VerifyFixture f;
  f.cls->AddTyped("QTY", DT::dtInteger);
  f.cls->AddIndex("IX_QTY", false, "QTY");
  f.cls->AddLookupByName("CUSTOMER", "CUSTOMERS", "ID");
  // The master-detail dependency is what makes the expected delete rule a cascade, which the
  // changed rule further down then contradicts.
  f.cls->AddDependency(TDataClassTypes::DependencyType::MasterDetailDependency, "CUSTOMER",
                       "CUSTOMERS", "ID");
  TSchemaTable& actual = f.Mirror();
  // Indices pair by their columns, so the renamed index is still matched with IX_QTY. The changed
  // uniqueness is what makes it a finding.
  actual.IndexList()->Item(0)->fName = "IX_OLD";
  actual.IndexList()->Item(0)->fIsUnique = true;
  // Item 0 is the primary key, so the foreign key of CUSTOMER is item 1.
  TSchemaConstraint* key = actual.ConstraintList()->Item(1);
  key->fName = "FK_OLD";
  // SET NULL against the expected CASCADE is reported. NO ACTION or RESTRICT would be accepted and
  // leave nothing to drop.
  key->fDeleteRule = scrDeleteSetNull;
  RefPtr<ISchemaVerifies> findings = f.schema->Verify();
  f.schema->Difference(findings.get(), kAllSchemaKinds, false);
  EXPECT_EQ(Describe(*f.schema->DropList()), Names{"ORDERS: | IX_OLD | FK_OLD"});
  EXPECT_EQ(Describe(*f.schema->AlterList()), Names{"ORDERS: | IX_QTY | FK_ORDERS_CUSTOMER"});
  // The dropped copies are what the expected objects are, under the names.
  TSchemaTable& drop = *f.schema->DropList()->Item(0);
  // The actual index was made unique, yet the dropped entry is not: it has the expected index's
  // properties and takes just the name IX_OLD from the table.
  EXPECT_FALSE(drop.IndexList()->Item(0)->fIsUnique);
  EXPECT_EQ(drop.ConstraintList()->Item(0)->fDeleteRule, scrDeleteCascade);
  // The add side holds the finding's own index and not a copy, so giving the dropped entry another
  // name leaves the expected IX_QTY as it was.
  EXPECT_EQ(findings->ByIndex(0)->Index()->_obj(),
            f.schema->AlterList()->Item(0)->IndexList()->Item(0));
}

TEST(SchemaVerifyDifference, CompatibleTypesCanBeLeftAlone) {
  DifferenceFixture f;
  // With the flag set, QTY leaves both lists, so it is neither dropped nor added again. COUNT
  // stays, as its type is a real mismatch.
  f.Difference({sdkTable}, true);
  EXPECT_EQ(f.Alter(), Names{"ORDERS: COUNT NOTE | |"});
  EXPECT_EQ(f.Drop(), Names{"ORDERS: COUNT EXTRA | |"});
}

TEST(SchemaVerifyDifference, ASecondCallAddsNothing) {
  DifferenceFixture f;
  f.Difference(kAllSchemaKinds);
  // Describe builds new strings, so these are snapshots that the calls below cannot change.
  const Names alter = f.Alter(), drop = f.Drop();
  f.Difference(kAllSchemaKinds);
  // The same work entered from the findings' side. It must recognise the entries that the schema's
  // own call has already made.
  f.findings->Difference(f.schema.get(), kAllSchemaKinds, false);
  EXPECT_EQ(f.Alter(), alter);
  EXPECT_EQ(f.Drop(), drop);
}

TEST(SchemaVerifyDifference, AMissingTableIsBuiltForTheKinds) {
  VerifyFixture f;
  f.cls->AddTyped("QTY", DT::dtInteger);
  f.cls->AddIndex("IX_QTY", false, "QTY");
  // Another table keeps the table list from being empty. With an empty list Verify would try to
  // read the tables first, which a plain schema refuses with an error.
  f.schema->TableList()->AddTable("OTHER");
  RefPtr<ISchemaVerifies> findings = f.schema->Verify();

  f.schema->Difference(findings.get(), {sdkIndices}, false);
  // Without sdkTable the entry gets neither a table name nor columns, so the text starts with the
  // bare colon.
  EXPECT_EQ(Describe(*f.schema->CreateList()), Names{": | IX_QTY |"});
  // Again, and then for the keys: the unnamed table is there once per kind.
  f.schema->Difference(findings.get(), {sdkIndices}, false);
  f.schema->Difference(findings.get(), {sdkPrimaryKeys}, false);
  // Asking for the indices once more after the keys shows that the earlier entry is found even
  // when it is not the last one.
  f.schema->Difference(findings.get(), {sdkIndices}, false);
  EXPECT_EQ(Describe(*f.schema->CreateList()), (Names{": | IX_QTY |", ": | | PK_ORDERS"}));

  VerifyFixture g;
  g.cls->AddTyped("QTY", DT::dtInteger);
  g.schema->TableList()->AddTable("OTHER");
  findings = g.schema->Verify();
  g.schema->Difference(findings.get(), kAllSchemaKinds, false);
  g.schema->Difference(findings.get(), kAllSchemaKinds, false);
  // With all kinds the table is named and complete, including the ID column that the test never
  // added itself, and the second call does not list it twice.
  EXPECT_EQ(Describe(*g.schema->CreateList()), Names{"ORDERS: ID QTY | | PK_ORDERS"});
  // A table that is to be created needs no alteration, so its columns and keys must not show up
  // here as well.
  EXPECT_EQ(Describe(*g.schema->AlterList()), Names{});
}

TEST(SchemaVerifyDifference, FindingsReadFromTextAreRefusedBeforeAnyChange) {
  DifferenceFixture f;
  RefPtr<TSchemaVerifies> read = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
  // The text carries the findings but not the column, index and key objects behind them, which is
  // what the change lists are made of.
  read->LoadFromString(f.findings->SaveToString());
  // Makes sure the text was really read. An empty list would raise no error below for the wrong
  // reason.
  ASSERT_EQ(read->Count(), f.findings->Count());
  try {
    f.schema->Difference(read.get(), kAllSchemaKinds, false);
    ADD_FAILURE() << "no error";
  } catch (const EClientError& error) {
    EXPECT_STREQ(error.what(),
                 "The finding QTY carries no schema object: take the findings of TSchema.Verify");
  }
  // QTY is the first finding, so the error comes at once, and both lists must still be empty after
  // it.
  EXPECT_EQ(f.Alter(), Names{});
  EXPECT_EQ(f.Drop(), Names{});

  // A read missing table needs no object.
  RefPtr<TSchemaVerifies> missing = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
  missing->LoadFromString(R"([{"__name":"ORDERS","__kind":"mdvMissingTable"}])");
  // The finding alone decides: the fixture does have an actual ORDERS table, and still an entry to
  // create it is made.
  f.schema->Difference(missing.get(), {sdkTable}, false);
  EXPECT_EQ(f.schema->CreateList()->Count(), 1);
}

}  // namespace
}  // namespace orv::test
