// Verification of a class's table against hand-built actual tables: column
// types and nullability, redundant columns, indices paired by columns, keys
// paired by kind, column and reference, side tables, and the exact texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/exceptions.h"
#include "rtl/exception.h"
#include "common/schema_verify/verify_fixture.h"

namespace orv::test {
namespace {

using DT = TDataClassField::DataType;
using Texts = std::vector<std::string>;

// The base case for the tests below: with nothing changed after Mirror(), a required currency
// column, a lookup with its key and an index give no finding.
TEST(SchemaVerify, AMatchingTableIsValid) {
  VerifyFixture f;
  f.cls->AddTyped("AMOUNT", DT::dtCurrency, 0, 4, true);
  f.cls->AddLookupByName("CUSTOMER", "CUSTOMERS", "ID");
  f.cls->AddIndex("IX_AMOUNT", false, "AMOUNT");
  f.Mirror();
  RefPtr<ISchemaVerifies> findings = f.schema->Verify();
  // Verify can return a null list when the schema is unsupported, so the pointer is checked before
  // it is used.
  ASSERT_TRUE(findings);
  EXPECT_TRUE(findings->IsValid()) << findings->Description();
}

// One pairing of a class field with a table column. The values starting with e go into the class,
// and those starting with a overwrite the mirrored column.
struct TypeRow {
  DT expected;
  std::int32_t eSize, eScale;
  DT actual;
  std::int32_t aSize, aScale;
  std::string finding;  // empty: accepted
};

// The pairing has a direction: a wider column is accepted for a narrower field, but not the
// reverse. Float may be stored as double and date as date with time, while double stored as float
// is a mismatch.
TEST(SchemaVerify, ColumnTypesFollowTheCompatibilityTable) {
  const std::string m = "mdvMismatchedFieldType F: Table ORDERS expected field F type is ";
  // The rows sit on the limits. An integer needs 10 decimal digits, so 10 is compatible and 9 is
  // not. A decimal may have more scale than expected, 4 for 2, but not less, 1 for 2. Text must
  // have the exact length, so 50 for 40 is reported although it would fit. The text for two
  // decimals has no line break, unlike the others.
  const TypeRow rows[] = {
      {DT::dtBoolean, 0, 0, DT::dtFixString, 1, 0, ""},
      {DT::dtBoolean, 0, 0, DT::dtFixString, 2, 0,
       m + "Yes/No (0), \r\nbut the actual type is Fixed length text (2)"},
      {DT::dtInteger, 0, 0, DT::dtNumeric, 10, 0,
       "mdvCompatibleFieldType F: Table ORDERS expected field F type is Whole number, \r\nbut the "
       "actual type is Decimal number (actual type is compatible, but might cause problems)"},
      {DT::dtInteger, 0, 0, DT::dtNumeric, 9, 0,
       m + "Whole number, \r\nbut the actual type is Decimal number"},
      {DT::dtLargeint, 0, 0, DT::dtNumeric, 19, 0,
       "mdvCompatibleFieldType F: Table ORDERS expected field F type is Large whole number, "
       "\r\nbut the actual type is Decimal number (actual type is compatible, but might cause "
       "problems)"},
      {DT::dtNumeric, 15, 2, DT::dtNumeric, 18, 4, ""},
      {DT::dtNumeric, 15, 2, DT::dtNumeric, 18, 1,
       m + "Decimal number (scale 2), but the actual type is Decimal number (scale 1)"},
      {DT::dtCurrency, 0, 4, DT::dtNumeric, 18, 4, ""},
      {DT::dtCurrency, 0, 4, DT::dtNumeric, 18, 2,
       m + "Currency (scale 4), \r\nbut the actual type is Decimal number (scale 2)"},
      {DT::dtFloat, 0, 0, DT::dtDouble, 0, 0, ""},
      {DT::dtDouble, 0, 0, DT::dtFloat, 0, 0,
       m + "Floating-point numbers(double precision), \r\nbut the actual type is Floating-point "
           "numbers"},
      {DT::dtDate, 0, 0, DT::dtDateTime, 0, 0, ""},
      {DT::dtTime, 0, 0, DT::dtDate, 0, 0, m + "Time, \r\nbut the actual type is Date"},
      {DT::dtVarString, 40, 0, DT::dtPassword, 40, 0, ""},
      {DT::dtVarString, 40, 0, DT::dtVarString, 50, 0,
       m + "Variable length text (40), \r\nbut the actual type is Variable length text (50)"},
      {DT::dtFixString, 8, 0, DT::dtVarString, 8, 0,
       m + "Fixed length text (8), \r\nbut the actual type is Variable length text (8)"},
      {DT::dtMemo, 0, 0, DT::dtBlob, 0, 0, ""},
      {DT::dtBlob, 0, 0, DT::dtMemo, 0, 0, m + "Binary, \r\nbut the actual type is Large text"},
  };
  for (const TypeRow& row : rows) {
    VerifyFixture f;
    f.cls->AddTyped("F", row.expected, row.eSize, row.eScale);
    // Mirror() adds the table, so it is called once and the column is then changed in place.
    // Nullability stays equal, which leaves the type as the sole difference.
    TSchemaField& column = *f.Mirror().FieldList()->Find("F");
    column.fDataType = row.actual;
    column.fSize = row.aSize;
    column.fScale = row.aScale;
    // Compares the whole list, so a row also fails when a second finding appears beside the
    // expected one.
    EXPECT_EQ(f.Verify(), row.finding.empty() ? Texts{} : Texts{row.finding})
        << TDataClassField::DataTypeToStr(row.expected) << " / "
        << TDataClassField::DataTypeToStr(row.actual);
  }
}

TEST(SchemaVerify, UnsupportedExpectedTypesStopTheVerification) {
  // The mirrored column has the very same type as the field, so the refusal comes from the
  // expected type alone and not from a difference.
  for (DT type : {DT::dtSpec, DT::dtFMTBcd, DT::dtObject}) {
    VerifyFixture f;
    f.cls->AddTyped("F", type);
    // Stands outside the try block: copying such a field into a table must work, and just the
    // verification may raise the error.
    f.Mirror();
    try {
      f.schema->Verify();
      ADD_FAILURE() << "no error for type " << int(type);
    } catch (const Exception& error) {
      EXPECT_STREQ(error.what(), "DB driver. Field F data type is not supported.");
    }
  }
}

// A has one difference and B has two. The findings go column by column, and within B nullability
// comes first. One difference does not hide the other.
TEST(SchemaVerify, NullabilityComesBeforeTheType) {
  VerifyFixture f;
  f.cls->AddTyped("A", DT::dtInteger, 0, 0, false);
  f.cls->AddTyped("B", DT::dtInteger, 0, 0, true);
  TSchemaTable& actual = f.Mirror();
  actual.FieldList()->Find("A")->fIsMust = true;
  actual.FieldList()->Find("B")->fIsMust = false;
  // A date is no storage for a whole number, so this adds a type finding to the nullability
  // finding of the same column.
  actual.FieldList()->Find("B")->fDataType = DT::dtDate;
  EXPECT_EQ(f.Verify(),
            (Texts{"mdvMismatchedFieldMust A: Table ORDERS expected field A is nullable (can be "
                   "without a value), \r\nbut the actual field is not nullable (must have a value)!",
                   "mdvMismatchedFieldMust B: Table ORDERS expected field B is not nullable (must "
                   "have a value), \r\nbut the actual field is nullable (can be without a value)!",
                   "mdvMismatchedFieldType B: Table ORDERS expected field B type is Whole number, "
                   "\r\nbut the actual type is Date"}));
}

TEST(SchemaVerify, MissingAndRedundantColumns) {
  VerifyFixture f;
  // The mirror is taken before NOTE is added to the class, which is what makes NOTE missing from
  // the table.
  TSchemaTable& actual = f.Mirror();
  f.cls->AddTyped("NOTE", DT::dtVarString, 80);
  actual.FieldList()->Add("EXTRA", DT::dtInteger, 0, 0, false, Variant());
  EXPECT_EQ(f.Verify(),
            (Texts{"mdvMissingField NOTE: Table ORDERS expected field NOTE (80) is missing",
                   "mdvRedundantField EXTRA: Table ORDERS has redundant field EXTRA"}));
  // The finding holds the expected column, or the actual one when redundant.
  RefPtr<ISchemaVerifies> findings = f.schema->Verify();
  // Finding 1 is EXTRA. The class has no such field, so the object comes from the actual table,
  // and the comparison by address proves it.
  EXPECT_EQ(findings->ByIndex(1)->Field()->_obj(), actual.FieldList()->Find("EXTRA"));

  // On the class SYS$GRANTEE an extra PWD column is tolerated, while an extra column on ORDERS is
  // reported as redundant.
  VerifyFixture grantee("SYS$GRANTEE");
  grantee.Mirror().FieldList()->Add("PWD", DT::dtVarString, 40, 0, false, Variant());
  EXPECT_EQ(grantee.Verify(), Texts{});
}

// An index is recognised by its list of columns. The name takes no part in it, the case of the
// column names is ignored, and their order counts.
TEST(SchemaVerify, IndicesPairByTheirColumns) {
  VerifyFixture f;
  f.cls->AddTyped("A", DT::dtInteger);
  f.cls->AddTyped("B", DT::dtInteger);
  f.cls->AddIndex("IX_AB", false, "A,B");
  f.cls->AddIndex("IX_B", true, "B");
  TSchemaTable& actual = f.Mirror();
  actual.IndexList()->Item(0)->fName = "SOME_OTHER_NAME";
  // Lower case on the actual side, with another index name as well: there must still be no
  // finding.
  actual.IndexList()->Item(0)->fFields = {"a", "b"};
  EXPECT_EQ(f.Verify(), Texts{});

  // Both directions of a wrong uniqueness are tried: unique where it should not be, and not unique
  // where it should be.
  actual.IndexList()->Item(0)->fIsUnique = true;
  actual.IndexList()->Item(1)->fIsUnique = false;
  actual.IndexList()->Add("IX_X", false, std::vector<std::string>{"A"});
  // Has the same columns as IX_AB in reverse order, so it does not pair with that index and is
  // reported as missing.
  f.cls->AddIndex("IX_BA", false, "B,A");
  // A mismatch is filed under the actual name, SOME_OTHER_NAME, while its text speaks of the
  // expected IX_AB. The redundant index comes last, after all expected ones have been handled.
  EXPECT_EQ(f.Verify(),
            (Texts{"mdvMismatchedIndex SOME_OTHER_NAME: Table's ORDERS index IX_AB on field(s) A,B is "
                   "mismatched. Expected not-unique index, while actual index is unique",
                   "mdvMismatchedIndex IX_B: Table's ORDERS index IX_B on field(s) B is "
                   "mismatched. Expected unique index, while actual index is not-unique",
                   "mdvMissingIndex IX_BA: Table ORDERS is missing index IX_BA on field(s) B,A",
                   "mdvRedundantIndex IX_X: Table ORDERS has redundant index IX_X on field(s) A"}));
}

TEST(SchemaVerify, IndicesOfKeysAndSystemLinksAreNotRedundant) {
  VerifyFixture f;
  f.cls->AddLookupByName("CUSTOMER", "CUSTOMERS", "ID");
  TSchemaTable& actual = f.Mirror();
  // Carries the name of the lookup's foreign key and covers its column, so it is taken as the
  // index belonging to that key.
  actual.IndexList()->Add("FK_ORDERS_CUSTOMER", false, std::vector<std::string>{"CUSTOMER"});
  actual.IndexList()->Add("FK_CLASS", false, std::vector<std::string>{"CLASS"});
  // The three flags stand for primary, foreign and unique key, in that order. The class expects no
  // such key, but a link to SYS$CLASS is not counted as redundant, and neither is the index of the
  // same name.
  actual.ConstraintList()->Add("FK_CLASS", "ORDERS", "CLASS", false, true, false, "SYS$CLASS", "ID",
                               scrUpdateNoAction, scrDeleteNoAction);
  EXPECT_EQ(f.Verify(), Texts{});
  // On two columns the same name no longer stands for the key.
  actual.IndexList()->Item(0)->fFields = {"CUSTOMER", "ID"};
  EXPECT_EQ(f.Verify(), Texts{"mdvRedundantIndex FK_ORDERS_CUSTOMER: Table ORDERS has redundant "
                              "index FK_ORDERS_CUSTOMER on field(s) CUSTOMER,ID"});
}

// The expected rule is CASCADE in each row. NO ACTION and RESTRICT are accepted in its place, and
// SET NULL is reported because it would do something different with the detail rows.
TEST(SchemaVerify, DeleteRulesDifferOnlyBetweenStrongRules) {
  const std::string expected =
      "CONSTRAINT FK_ORDERS_CUSTOMER FOREIGN KEY (CUSTOMER) REFERENCES CUSTOMERS (ID) ON DELETE "
      "CASCADE";
  struct Row {
    TSchemaConstraintDeleteRule actual;
    Texts findings;
  } rows[] = {
      {scrDeleteNoAction, {}},
      {scrDeleteRestrict, {}},
      {scrDeleteSetNull,
       {"mdvMismatchedConstraint FK_ORDERS_CUSTOMER: Table ORDERS constraint FK_ORDERS_CUSTOMER is "
        "mismatched.\r\nExpected constraint is " + expected +
        "\r\nActual constraint is   CONSTRAINT FK_ORDERS_CUSTOMER FOREIGN KEY (CUSTOMER) "
        "REFERENCES CUSTOMERS (ID) ON DELETE SET NULL"}},
  };
  for (const Row& row : rows) {
    VerifyFixture f;
    f.cls->AddLookupByName("CUSTOMER", "CUSTOMERS", "ID");
    // Without this dependency the lookup key would not expect a cascade, and the rows would
    // compare against another rule.
    f.cls->AddDependency(TDataClassTypes::DependencyType::MasterDetailDependency, "CUSTOMER",
                         "CUSTOMERS", "ID");
    TSchemaConstraints& keys = *f.Mirror().ConstraintList();
    // Confirms that item 1 is the foreign key and that its rule is the cascade, before the rule is
    // overwritten. If the order of the keys changed, the test would stop here.
    ASSERT_EQ(keys.Item(1)->fDeleteRule, scrDeleteCascade);
    keys.Item(1)->fDeleteRule = row.actual;
    EXPECT_EQ(f.Verify(), row.findings) << int(row.actual);
  }
}

TEST(SchemaVerify, ForeignKeysPairOnlyOnTheSameColumn) {
  VerifyFixture f;
  // BUYER is mirrored together with its key, while SELLER is added later. Both refer to CUSTOMERS
  // (ID), so pairing by reference alone would mistake BUYER's key for SELLER's.
  f.cls->AddLookupByName("BUYER", "CUSTOMERS", "ID");
  TSchemaTable& actual = f.Mirror();
  f.cls->AddLookupByName("SELLER", "CUSTOMERS", "ID");
  // Supplies the column by hand, so that the missing key is reported without a missing column
  // beside it.
  actual.FieldList()->Add("SELLER", DT::dtFixString, 32, 0, false, Variant());
  EXPECT_EQ(f.Verify(),
            Texts{"mdvMissingConstraint FK_ORDERS_SELLER: Table ORDERS is missing expected "
                  "CONSTRAINT FK_ORDERS_SELLER FOREIGN KEY (SELLER) REFERENCES CUSTOMERS (ID)."});

  // An actual key of that reference on another column is redundant.
  actual.ConstraintList()->Add("FK_OLD", "ORDERS", "OLD", false, true, false, "customers", "id",
                               scrUpdateNoAction, scrDeleteNoAction);
  Texts texts = f.Verify();
  ASSERT_EQ(texts.size(), 2u);
  // The key is printed with the reference as the table stores it, in lower case. Without a delete
  // or update action the statement ends after the reference.
  EXPECT_EQ(texts[1], "mdvRedundantConstraint FK_OLD: Table ORDERS has redundant CONSTRAINT FK_OLD "
                      "FOREIGN KEY (OLD) REFERENCES customers (id).");
}

TEST(SchemaVerify, RedundantUniqueKeysUnlessAUniqueIndexCoversThem) {
  VerifyFixture f;
  f.cls->AddTyped("CODE", DT::dtVarString, 10);
  f.cls->AddIndex("IX_CODE", true, "CODE");
  TSchemaTable& actual = f.Mirror();
  // The class declares a unique index on CODE, so this unique key says nothing new and is
  // accepted.
  actual.ConstraintList()->Add("UK_CODE", "ORDERS", "CODE", false, false, true, "", "",
                               scrUpdateRestrict, scrDeleteNoAction);
  // ID is covered by the primary key but by no unique index of the class, so this key is
  // redundant.
  actual.ConstraintList()->Add("UK_ID", "ORDERS", "ID", false, false, true, "", "",
                               scrUpdateNoAction, scrDeleteNoAction);
  EXPECT_EQ(f.Verify(), Texts{"mdvRedundantConstraint UK_ID: Table ORDERS has redundant "
                              "CONSTRAINT UK_ID UNIQUE KEY (ID)."});
}

TEST(SchemaVerify, AMissingTableIsTheOnlyFinding) {
  // The flags would also call for version, file and access tables, but a missing main table ends
  // the verification with its single finding.
  VerifyFixture f("DOCS", StubDataClass::kHasFiles | StubDataClass::kMonitorUserAccess);
  f.schema->TableList()->AddTable("OTHER");
  EXPECT_EQ(f.Verify(), Texts{"mdvMissingTable DOCS: Expected table DOCS is missing"});
  RefPtr<ISchemaVerifies> findings = f.schema->Verify();
  // There is no column, index or key to point to, so callers must expect all three to be null for
  // a finding of this kind.
  EXPECT_FALSE(findings->ByIndex(0)->Field() || findings->ByIndex(0)->Index() ||
               findings->ByIndex(0)->Constraint());
}

TEST(SchemaVerify, SideTablesOfDocumentsAndAccess) {
  VerifyFixture docs("DOCS", StubDataClass::kHasFiles);
  docs.Mirror();
  // Lower case on purpose: docs$v must be accepted as DOCS$V, which leaves the file table as the
  // one missing.
  docs.schema->TableList()->AddTable("docs$v");
  EXPECT_EQ(docs.Verify(), Texts{"mdvMissingVersionTable DOCS$F: Expected table DOCS$F is missing"});

  // Only the topmost document class keeps version and file tables.
  VerifyFixture sub("SUBDOC", StubDataClass::kHasFiles, RefPtr<IDataClass>(docs.cls.get()));
  // SUBDOC has the files flag and no side tables in its own schema. Because its base class already
  // keeps files, none are expected for it.
  sub.Mirror();
  EXPECT_EQ(sub.Verify(), Texts{});

  // The access table is named after the root class.
  VerifyFixture watched("WATCHED", StubDataClass::kMonitorUserAccess,
                        RefPtr<IDataClass>(docs.cls.get()));
  watched.Mirror();
  // The name comes from DOCS, the base of WATCHED, so a table WATCHED$A would not be what the
  // verification looks for.
  EXPECT_EQ(watched.Verify(),
            Texts{"mdvMissingAccessTable DOCS$A: Expected table DOCS$A is missing"});
}

TEST(SchemaVerify, AnEmptyTablesListIsReadFirstAndUnsupportedGivesNoList) {
  // No table has been added yet, so Verify first tries to read them, and the plain schema answers
  // with an error.
  VerifyFixture f;
  try {
    f.schema->Verify();
    ADD_FAILURE() << "a plain schema cannot read";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "Schema.Read is not implemented use TransactionSchema.Read");
  }
  // Fills the table list, so that the next call gets past the reading and reaches the check for
  // support.
  f.Mirror();
  f.schema->SetSupported(false);
  EXPECT_EQ(f.Verify(), Texts{"<none>"});
}

TEST(SchemaVerify, StatementTextsOfKeys) {
  RefPtr<TSchemaConstraint> pk_ = New<TSchemaConstraint>();
  TSchemaConstraint& pk = *pk_;
  // The SYS$ inside the name is removed in the statement, so PK_SYS$X becomes PK_X.
  pk.fName = "PK_SYS$X";
  pk.fFieldName = "ID";
  pk.fIsPrimaryKey = true;
  EXPECT_EQ(SchemaConstraintSql(pk), "CONSTRAINT PK_X PRIMARY KEY (ID)");

  RefPtr<TSchemaConstraint> fk_ = New<TSchemaConstraint>();
  TSchemaConstraint& fk = *fk_;
  fk.fName = "FK_ORDER_CUSTOMER";
  fk.fFieldName = "CUSTOMER";
  fk.fRefTableName = "CUSTOMERS";
  fk.fRefFieldName = "ID";
  fk.fIsForeignKey = true;
  // Just the delete rule is set. The update rule keeps its initial value, which adds nothing to
  // the statement.
  fk.fDeleteRule = scrDeleteCascade;
  EXPECT_EQ(SchemaConstraintSql(fk),
            "CONSTRAINT FK_ORDER_CUSTOMER FOREIGN KEY (CUSTOMER) REFERENCES CUSTOMERS (ID) ON "
            "DELETE CASCADE");

  RefPtr<TSchemaConstraint> uk_ = New<TSchemaConstraint>();
  TSchemaConstraint& uk = *uk_;
  // A dollar sign that is not part of SYS$ is replaced by an underscore, so UK_A$B becomes UK_A_B.
  uk.fName = "UK_A$B";
  uk.fFieldName = "CODE";
  uk.fIsUniqueKey = true;
  // Both rules are set to fix their order in the statement: the update rule is written before the
  // delete rule.
  uk.fUpdateRule = scrUpdateRestrict;
  uk.fDeleteRule = scrDeleteSetDefault;
  EXPECT_EQ(SchemaConstraintSql(uk),
            "CONSTRAINT UK_A_B UNIQUE KEY (CODE) ON UPDATE RESTRICT ON DELETE SET DEFAULT");

  // None of the three key flags is set, so no statement can be formed. The error keeps the name as
  // it is, with SYS$ still in it.
  RefPtr<TSchemaConstraint> none_ = New<TSchemaConstraint>();
  TSchemaConstraint& none = *none_;
  none.fName = "K_SYS$Y";
  try {
    SchemaConstraintSql(none);
    ADD_FAILURE() << "no error";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "Constraint K_SYS$Y is of unsupported type");
  }
}

}  // namespace
}  // namespace orv::test
