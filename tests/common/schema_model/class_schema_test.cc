// The expected structure of a data class: the table, key column, columns,
// keys and indices built by kinds and by names, the names of the keys, the
// key source of lookups, the master test of lookups, the errors of alter and
// drop requests, and which change list each operation fills.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/schema_model/schema_classes.h"
#include "common/exceptions.h"
#include "common/data/query_schema.h"

namespace orv::test {
namespace {

using DT = TDataClassField::DataType;
using Kind = TDataClassField::Kind;
using Dep = TDataClassTypes::DependencyType;
using Names = std::vector<std::string>;

// A flat copy of one constraint, so that a whole list can be compared in one expectation. The
// update rule has no member here because Keys checks it on its own. Lists of these are compared as
// vectors, so the order of the keys counts as well as their contents.
struct Key {
  std::string name, table, field, refTable, refField;
  bool primary, foreign, unique;
  TSchemaConstraintDeleteRule onDelete;
};

// A member added to the struct must be added here too, or two keys that differ in it would still
// count as equal.
bool operator==(const Key& a, const Key& b) {
  return a.name == b.name && a.table == b.table && a.field == b.field &&
         a.refTable == b.refTable && a.refField == b.refField && a.primary == b.primary &&
         a.foreign == b.foreign && a.unique == b.unique && a.onDelete == b.onDelete;
}

// GoogleTest finds this operator through the namespace of Key and uses it to print both lists when
// an expectation fails. The delete rule appears as its number in the enumeration.
std::ostream& operator<<(std::ostream& os, const Key& k) {
  return os << k.name << "(" << k.table << "." << k.field << " -> " << k.refTable << "."
            << k.refField << (k.primary ? " PK" : "") << (k.foreign ? " FK" : "")
            << (k.unique ? " UK" : "") << " delete " << static_cast<int>(k.onDelete) << ")";
}

// The key column is fixed as "ID". Like the two helpers below, this fills the struct by position:
// changing the order of its members could swap table and field names without an error from the
// compiler.
Key PK(std::string name, std::string table) {
  return {std::move(name), std::move(table), "ID", "", "", true, false, false, scrDeleteNoAction};
}
// The delete rule defaults to no action, so a test has to spell out a cascade where it expects
// one, as for the key to the base class and for master fields.
Key FK(std::string name, std::string table, std::string field, std::string refTable,
       std::string refField, TSchemaConstraintDeleteRule onDelete = scrDeleteNoAction) {
  return {std::move(name), std::move(table), std::move(field), std::move(refTable),
          std::move(refField), false, true, false, onDelete};
}
Key UK(std::string name, std::string table, std::string field) {
  return {std::move(name), std::move(table), std::move(field), "", "", false, false, true,
          scrDeleteNoAction};
}

// Flattens the constraints in list order. The update rule is checked here with a non-fatal
// expectation, so every test that reads its keys this way also proves that no key got another
// update rule, and a failure names the key and lets the loop go on.
std::vector<Key> Keys(TSchemaTable& table) {
  std::vector<Key> keys;
  TSchemaConstraints& list = *table.ConstraintList();
  for (int i = 0; i < list.Count(); ++i) {
    TSchemaConstraint& c = *list.Item(i);
    EXPECT_EQ(c.fUpdateRule, scrUpdateNoAction) << c.fName;
    keys.push_back({c.fName, c.fTableName, c.fFieldName, c.fRefTableName, c.fRefFieldName,
                    c.fIsPrimaryKey, c.fIsForeignKey, c.fIsUniqueKey, c.fDeleteRule});
  }
  return keys;
}

Names Columns(TSchemaTable& table) {
  Names names;
  for (int i = 0; i < table.FieldList()->Count(); ++i)
    names.push_back(table.FieldList()->Item(i)->fName);
  return names;
}

// Turns each index into one line of text, with the columns in index order. A unique index over
// NUMBER gives "IX_ORDERS_NUMBER unique: NUMBER"; a plain one over two columns gives
// "IX_ORDERS_CUSTOMER: CUSTOMER TOTAL".
Names Indices(TSchemaTable& table) {
  Names names;
  for (int i = 0; i < table.IndexList()->Count(); ++i) {
    TSchemaIndex& index = *table.IndexList()->Item(i);
    std::string text = index.fName + (index.fIsUnique ? " unique" : "") + ":";
    for (const std::string& f : index.fFields) text += " " + f;
    names.push_back(text);
  }
  return names;
}

// A class "ORDERS" under "BASE" with a column of every interesting kind.
struct Orders {
  // Members are initialized in the order of their declaration, and orders takes base as a
  // constructor argument, so base has to stay above it. The customer class is outside that chain
  // and serves only as a lookup target.
  RefPtr<SchemaTestClass> base = New<SchemaTestClass>("BASE");
  RefPtr<SchemaTestClass> customer = New<SchemaTestClass>("CUSTOMER");
  RefPtr<SchemaTestClass> orders = New<SchemaTestClass>("ORDERS", 0, base);

  // Three lookups cover three cases: CUSTOMER is keyed by "ID" and names a class without passing
  // its object, CUSTCODE uses another key and so passes the loaded class, and NOTE is not by
  // reference, so it gets a column but no foreign key.
  Orders() {
    base->AddTyped("CREATED", DT::dtDateTime);
    // The source differs from the class name on purpose: a foreign key that points to
    // CUSTOMER_CODES shows that the field's source was used, and one that points to CUSTOMER shows
    // the class name.
    customer->AddTyped("CODE", DT::dtFixString, 10)->SetSource("CUSTOMER_CODES");
    // The two flags after size and scale are required and unique. NUMBER sets both, TOTAL neither,
    // and SUM only the second, which is why SUM can yield a unique key once it is asked for by
    // name.
    orders->AddTyped("NUMBER", DT::dtVarString, 20, 0, true, true);
    orders->AddTyped("TOTAL", DT::dtNumeric, 18, 2, false, false, Kind::Data, Variant("0"));
    orders->AddTyped("SUM", DT::dtCurrency, 0, 0, false, true, Kind::Calculated);
    orders->AddLookupByName("CUSTOMER", "CUSTOMER", "ID");
    orders->AddLookupByName("CUSTCODE", "CUSTOMER", "CODE", customer.get());
    orders->AddLookupByName("NOTE", "NOTES", "ID", nullptr, /*byRef=*/false);
    orders->AddIndex("IX_ORDERS_NUMBER", true, "NUMBER");
    orders->AddIndex("IX_ORDERS_CUSTOMER", false, "CUSTOMER,TOTAL");
  }
};

TEST(SchemaOfDataClass, AllKindsBuildTheWholeTable) {
  Orders f;
  RefPtr<TSchema> schema = New<TSchema>(f.orders);
  TSchemaTable table(schema.get());
  schema->SchemaFromDataClass(table, kAllSchemaKinds);

  EXPECT_EQ(table.fTableName, "ORDERS");
  // ORDERS declares six fields of its own. Without the calculated SUM five remain, and the key
  // column in front makes six again. CREATED is missing because it belongs to BASE and stays in
  // that class's table.
  EXPECT_EQ(Columns(table), (Names{"ID", "NUMBER", "TOTAL", "CUSTOMER", "CUSTCODE", "NOTE"}));
  // The class never declares this column; the schema adds it in first place as a required fixed
  // string of 32 characters without a default.
  TSchemaField& id = *table.FieldList()->Item(0);
  EXPECT_EQ(id.fDataType, DT::dtFixString);
  EXPECT_EQ(id.fSize, 32);
  EXPECT_TRUE(id.fIsMust);
  EXPECT_TRUE(id.fDefault.IsEmpty());
  TSchemaField& total = *table.FieldList()->Item(2);
  EXPECT_EQ(total.fDataType, DT::dtNumeric);
  EXPECT_EQ(total.fSize, 18);
  EXPECT_EQ(total.fScale, 2);
  EXPECT_FALSE(total.fIsMust);
  EXPECT_EQ(VarToStr(total.fDefault), "0");
  EXPECT_EQ(table.FieldList()->Item(1)->fSize, 20);
  EXPECT_TRUE(table.FieldList()->Item(1)->fIsMust);

  // Primary key, base-class key, then per field its lookup key and unique key.
  EXPECT_EQ(Keys(table), (std::vector<Key>{
                             PK("PK_ORDERS", "ORDERS"),
                             FK("FK_ORDERS", "ORDERS", "ID", "BASE", "ID", scrDeleteCascade),
                             UK("UK_ORDERS_NUMBER", "ORDERS", "NUMBER"),
                             FK("FK_ORDERS_CUSTOMER", "ORDERS", "CUSTOMER", "CUSTOMER", "ID"),
                             FK("FK_ORDERS_CUSTCODE", "ORDERS", "CUSTCODE", "CUSTOMER_CODES", "CODE"),
                         }));
  EXPECT_EQ(Indices(table),
            (Names{"IX_ORDERS_NUMBER unique: NUMBER", "IX_ORDERS_CUSTOMER: CUSTOMER TOTAL"}));
}

TEST(SchemaOfDataClass, KeyNamesUseTheStemByKindsAndTheRawNameByNames) {
  // Each name shows one step of the stem. "SYS$" is dropped, also in the middle, and a remaining
  // "$" becomes "_": "LOG$SYS$X$Y" turns into "LOG_X_Y". The match is case-sensitive, so "sys$a"
  // keeps its prefix and becomes "sys_a".
  const struct {
    const char* className;
    const char* stem;
  } cases[] = {{"SYS$GRANTEE", "GRANTEE"}, {"A$B", "A_B"}, {"LOG$SYS$X$Y", "LOG_X_Y"}, {"sys$a", "sys_a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    EXPECT_EQ(SchemaConstraintStem(c.className), c.stem);
    RefPtr<SchemaTestClass> dataClass = New<SchemaTestClass>(c.className);
    dataClass->AddTyped("CODE", DT::dtFixString, 8, 0, true, true);
    // The referenced table has a "SYS$" prefix as well. Both expectations below keep it unchanged,
    // since the stem goes only into the names of keys and not into the names of tables.
    dataClass->AddLookupByName("OWNER", "SYS$USER", "ID");
    RefPtr<TSchema> schema = New<TSchema>(dataClass);

    TSchemaTable byKinds(schema.get());
    schema->SchemaFromDataClass(byKinds, TSchemaKinds{sdkConstraints});
    const std::string stem = c.stem, name = c.className;
    EXPECT_EQ(Keys(byKinds), (std::vector<Key>{PK("PK_" + stem, name),
                                               UK("UK_" + stem + "_CODE", name, "CODE"),
                                               FK("FK_" + stem + "_OWNER", name, "OWNER",
                                                  "SYS$USER", "ID")}));

    TSchemaTable byNames(schema.get());
    // The request differs from the class in case and in order. The column still comes out in its
    // declared spelling, while the order of the request decides the order of columns and keys:
    // OWNER now stands before CODE. No primary key appears, as the key column was not asked for.
    const Names fields{"owner", "CODE"};
    schema->SchemaFromDataClass(byNames, fields, {});
    EXPECT_EQ(byNames.fTableName, name);
    EXPECT_EQ(Columns(byNames), (Names{"OWNER", "CODE"}));
    EXPECT_EQ(Keys(byNames), (std::vector<Key>{FK("FK_" + name + "_OWNER", name, "OWNER",
                                                  "SYS$USER", "ID"),
                                               UK("UK_" + name + "_CODE", name, "CODE")}));
  }
}

TEST(SchemaOfDataClass, SingleKindsBuildTheirPartOnly) {
  Orders f;
  RefPtr<TSchema> schema = New<TSchema>(f.orders);
  // Each row gives the kinds asked for and what may come out. The three single key kinds together
  // yield the five keys of sdkConstraints, but there the unique key stands between the foreign
  // keys, because keys are built field by field.
  const struct {
    TSchemaKinds kinds;
    Names keys;
    bool columns, indices;
  } cases[] = {
      {{sdkIndices}, {}, false, true},
      {{sdkConstraints},
       {"PK_ORDERS", "FK_ORDERS", "UK_ORDERS_NUMBER", "FK_ORDERS_CUSTOMER", "FK_ORDERS_CUSTCODE"},
       false, false},
      {{sdkPrimaryKeys}, {"PK_ORDERS"}, false, false},
      {{sdkForeignKeys}, {"FK_ORDERS", "FK_ORDERS_CUSTOMER", "FK_ORDERS_CUSTCODE"}, false, false},
      {{sdkUniqueKeys}, {"UK_ORDERS_NUMBER"}, false, false},
      {{sdkTable}, {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kinds.Bits());
    TSchemaTable table(schema.get());
    schema->SchemaFromDataClass(table, c.kinds);
    // The table gets its name only together with sdkTable; with the other kinds it stays empty,
    // even though the keys inside carry "ORDERS" as their table.
    EXPECT_EQ(table.fTableName, c.kinds.Contains(sdkTable) ? "ORDERS" : "");
    Names keys;
    for (const Key& k : Keys(table)) keys.push_back(k.name);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(table.FieldList()->Count(), c.columns ? 6 : 0);
    EXPECT_EQ(table.IndexList()->Count(), c.indices ? 2 : 0);
  }
}

TEST(SchemaOfDataClass, UniqueKeyColumnIdOnlyInExactCase) {
  for (const char* name : {"ID", "id"}) {
    SCOPED_TRACE(name);
    RefPtr<SchemaTestClass> dataClass = New<SchemaTestClass>("T");
    dataClass->AddTyped(name, DT::dtFixString, 32, 0, true, true);
    RefPtr<TSchema> schema = New<TSchema>(dataClass);
    TSchemaTable table(schema.get());
    schema->SchemaFromDataClass(table, kAllSchemaKinds);
    // The own "ID" merges into the key column; "id" does too, by name.
    EXPECT_EQ(Columns(table), (Names{"ID"}));
    // Merging the column ignores case, but leaving out the unique key does not. "ID" ends with the
    // primary key alone; "id" ends with one column spelled "ID" and a second key UK_T_id on "id",
    // which follows the primary key at position 1.
    const bool uniqueKey = std::string(name) == "id";
    EXPECT_EQ(Keys(table).size(), uniqueKey ? 2u : 1u);
    if (uniqueKey) {
      EXPECT_EQ(Keys(table)[1], UK("UK_T_id", "T", "id"));
    }
  }
}

TEST(SchemaOfDataClass, CalculatedFieldsOnlyWhenNamed) {
  Orders f;
  RefPtr<TSchema> schema = New<TSchema>(f.orders);
  TSchemaTable byKinds(schema.get());
  schema->SchemaFromDataClass(byKinds, kAllSchemaKinds);
  // The lookup by name yields null for a missing column, so this shows that building by kinds
  // skips SUM. The loop after it shows that no key mentions SUM either, although the field is
  // marked unique.
  EXPECT_EQ(byKinds.FieldList()->Find("SUM"), nullptr);
  for (const Key& k : Keys(byKinds)) EXPECT_NE(k.field, "SUM");

  TSchemaTable byNames(schema.get());
  // Naming a calculated field is enough to get its column, and its unique flag then takes effect
  // too.
  const Names fields{"SUM"};
  schema->SchemaFromDataClass(byNames, fields, {});
  EXPECT_EQ(Columns(byNames), (Names{"SUM"}));
  EXPECT_EQ(byNames.FieldList()->Item(0)->fDataType, DT::dtCurrency);
  EXPECT_EQ(Keys(byNames), (std::vector<Key>{UK("UK_ORDERS_SUM", "ORDERS", "SUM")}));
}

TEST(SchemaOfDataClass, LookupKeySource) {
  Orders f;
  RefPtr<TSchema> schema = New<TSchema>(f.orders);
  TClassFields& fields = f.orders->Definition().Fields();
  // Keyed "ID": the lookup class by name, never loaded.
  EXPECT_EQ(schema->CalcLookupKeyFieldSource(*fields.ByName("CUSTOMER")), "CUSTOMER");
  // Keyed elsewhere: the key field's source ...
  EXPECT_EQ(schema->CalcLookupKeyFieldSource(*fields.ByName("CUSTCODE")), "CUSTOMER_CODES");
  // ... or the class that owns it.
  f.customer->Definition().Fields().ByName("CODE")->SetSource("");
  EXPECT_EQ(schema->CalcLookupKeyFieldSource(*fields.ByName("CUSTCODE")), "CUSTOMER");

  // The two added lookups fail at different points. BADKEY passes the loaded class, so the search
  // gets as far as the missing key field and raises a plain Exception. UNLOADED passes no class
  // while its key is not "ID", so it already fails the assertion that a class object is there.
  TClassField* missingKey = f.orders->AddLookupByName("BADKEY", "CUSTOMER", "NOPE", f.customer.get());
  try {
    schema->CalcLookupKeyFieldSource(*missingKey);
    // Reached only when the call raised nothing. The assertion handler has to stand before the
    // general one, or an assertion error that is also an Exception would be taken for the plain
    // error.
    ADD_FAILURE();
  } catch (const EAssertionFailed&) {
    ADD_FAILURE() << "a plain error was expected";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Key field NOPE for lookup BADKEY does not exist in lookup class CUSTOMER");
  }

  TClassField* notLoaded = f.orders->AddLookupByName("UNLOADED", "CUSTOMER", "CODE");
  try {
    schema->CalcLookupKeyFieldSource(*notLoaded);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    // Only the start of the message is compared, which leaves the text after the class name open.
    EXPECT_TRUE(std::string(e.what()).starts_with(
        "LookUp.DataClass object not initialized. Expecting class CUSTOMER"))
        << e.what();
  }
}

TEST(SchemaOfDataClass, NoBaseClassNoBaseKey) {
  RefPtr<SchemaTestClass> root = New<SchemaTestClass>("ROOT");
  RefPtr<TSchema> schema = New<TSchema>(root);
  TSchemaTable table(schema.get());
  schema->SchemaFromDataClass(table, TSchemaKinds{sdkForeignKeys});
  EXPECT_TRUE(Keys(table).empty());
}

TEST(SchemaOfDataClass, MasterFieldsCascadeDeletes) {
  Orders f;
  TClassField& customer = *f.orders->Definition().Fields().ByName("CUSTOMER");
  TClassField& note = *f.orders->Definition().Fields().ByName("NOTE");
  EXPECT_FALSE(IsDetailsMasterField(f.orders.get(), customer));

  // Each of the three entries misses in a single point: the first has the wrong dependency type,
  // the second the class name in another case, the third the key name in another case. None may
  // make CUSTOMER a master field, so these names are compared exactly.
  f.orders->AddDependency(Dep::LookupDependency, "CUSTOMER", "CUSTOMER", "ID");
  f.orders->AddDependency(Dep::MasterDetailDependency, "CUSTOMER", "customer", "ID");
  f.orders->AddDependency(Dep::MasterDetailDependency, "CUSTOMER", "CUSTOMER", "id");
  EXPECT_FALSE(IsDetailsMasterField(f.orders.get(), customer));
  // This entry fits the lookup in every name, so the only thing left to reject it is that NOTE is
  // not by reference.
  f.orders->AddDependency(Dep::MasterDetailDependency, "NOTE", "NOTES", "ID");
  EXPECT_FALSE(IsDetailsMasterField(f.orders.get(), note));  // not by reference
  f.orders->AddDependency(Dep::MasterDetailDependency, "CUSTOMER", "CUSTOMER", "ID");
  EXPECT_TRUE(IsDetailsMasterField(f.orders.get(), customer));

  RefPtr<TSchema> schema = New<TSchema>(f.orders);
  TSchemaTable table(schema.get());
  schema->SchemaFromDataClass(table, TSchemaKinds{sdkForeignKeys});
  // Position 0 holds the key to the base class, so the key of CUSTOMER stands at 1 and that of
  // CUSTCODE at 2. The second has no dependency of its own and keeps no action, although it looks
  // up the same class.
  EXPECT_EQ(Keys(table)[1], FK("FK_ORDERS_CUSTOMER", "ORDERS", "CUSTOMER", "CUSTOMER", "ID",
                               scrDeleteCascade));
  EXPECT_EQ(Keys(table)[2].onDelete, scrDeleteNoAction);
}

TEST(SchemaOfDataClass, FieldDataClassFollowsTheChain) {
  Orders f;
  // The search ignores case and yields the class that declares the field, not the one it started
  // from: "Created" is found one step up, in BASE. An unknown name yields null instead of an
  // error.
  EXPECT_EQ(GetFieldDataClass(f.orders.get(), "number").get(), f.orders.get());
  EXPECT_EQ(GetFieldDataClass(f.orders.get(), "Created").get(), f.base.get());
  EXPECT_EQ(GetFieldDataClass(f.orders.get(), "NOPE").get(), nullptr);
}

TEST(SchemaOfDataClass, AlterAndDropErrorsKeepThePartialTable) {
  Orders f;
  RefPtr<TSchema> schema = New<TSchema>(f.orders);
  // Every row starts with a valid name and fails at a later one, so a table has already been
  // filled when the error is raised. A field of the base class gets its own message, which names
  // the class to edit.
  const struct {
    Names fields, indices;
    const char* message;
  } cases[] = {
      {{"NUMBER", "NOPE"}, {},
       "Schema alter is not possible. The field NOPE does not exist in data class ORDERS"},
      {{"NUMBER", "CREATED"}, {},
       "Schema alter is not possible. The field CREATED does not exist in data class ORDERS. It "
       "belongs to base data class. To change it, please edit BASE"},
      {{"NUMBER"}, {"ix_orders_number", "IX_NOPE"},
       "Schema alter is not possible. The index IX_NOPE does not exist in data class ORDERS"},
  };
  for (bool drop : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.message);
      try {
        if (drop)
          schema->Drop(c.fields, c.indices);
        else
          schema->Alter(c.fields, c.indices);
        ADD_FAILURE();
      } catch (const EBaseError&) {
        ADD_FAILURE() << "a plain error was expected";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
      // Three failing calls go to the same list one after another, yet it holds a single table
      // each time. What an earlier failure left behind is therefore gone before the next request
      // fills the list.
      TSchemaTables& list = drop ? *schema->DropList() : *schema->AlterList();
      ASSERT_EQ(list.Count(), 1);
      TSchemaTable& table = *list.Item(0);
      EXPECT_EQ(table.fTableName, "ORDERS");
      EXPECT_EQ(Columns(table), (Names{"NUMBER"}));
      EXPECT_EQ(Keys(table), (std::vector<Key>{UK("UK_ORDERS_NUMBER", "ORDERS", "NUMBER")}));
      // Only the last row asks for indices. Its first name is found despite the lower case and
      // stays in the table; the second raises the error. That gives 1 there and 0 for the other
      // rows.
      EXPECT_EQ(table.IndexList()->Count(), c.indices.empty() ? 0 : 1);
    }
  }
}

TEST(SchemaOfDataClass, ChangeListsClearedOrAppended) {
  Orders f;
  RefPtr<TSchema> schema = New<TSchema>(f.orders);
  const Names fields{"TOTAL"}, indices{"IX_ORDERS_CUSTOMER"};
  // Two rounds tell the two behaviours apart: a list that is cleared ends with the contents of one
  // round, and a list that is appended to ends with two tables.
  for (int round = 0; round < 2; ++round) {
    schema->Schema_Create(TSchemaKinds{sdkTable});
    schema->Alter(TSchemaKinds{sdkIndices});
    schema->Drop(fields, indices);
    schema->Delete();
  }
  ASSERT_EQ(schema->CreateList()->Count(), 1);
  EXPECT_EQ(Columns(*schema->CreateList()->Item(0)).size(), 6u);
  ASSERT_EQ(schema->AlterList()->Count(), 1);
  EXPECT_EQ(schema->AlterList()->Item(0)->fTableName, "");
  // The class has two indices. As an index list does not merge equal names, filling the same table
  // in both rounds would have given four.
  EXPECT_EQ(schema->AlterList()->Item(0)->IndexList()->Count(), 2);
  ASSERT_EQ(schema->DropList()->Count(), 1);
  EXPECT_EQ(Columns(*schema->DropList()->Item(0)), fields);
  EXPECT_EQ(Indices(*schema->DropList()->Item(0)), (Names{"IX_ORDERS_CUSTOMER: CUSTOMER TOTAL"}));
  // Delete appends a whole table each time, named, unmerged.
  ASSERT_EQ(schema->DeleteList()->Count(), 2);
  EXPECT_EQ(schema->DeleteList()->Item(1)->fTableName, "ORDERS");
  EXPECT_EQ(Keys(*schema->DeleteList()->Item(1)).size(), 5u);

  // A request by names replaces the table that the loop left in the same list through a request by
  // kinds. The main list of tables stays empty throughout, since these operations write only to
  // their own change lists.
  schema->Alter(fields, {});
  ASSERT_EQ(schema->AlterList()->Count(), 1);
  EXPECT_EQ(Columns(*schema->AlterList()->Item(0)), fields);
  EXPECT_TRUE(schema->Tables()->Count() == 0);
}

TEST(SchemaOfDataClass, NoDataClassFailsTheAssertion) {
  // A schema without a data class can be built; only the operations that need the class fail. An
  // exception of another type would leave the loop and be reported by GoogleTest as a failure.
  RefPtr<TSchema> schema = New<TSchema>(RefPtr<IDataClass>());
  const std::function<void()> calls[] = {
      [&] { schema->Schema_Create(kAllSchemaKinds); },
      [&] { schema->Alter(Names{"A"}, {}); },
      [&] { schema->Delete(); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(
          "Cannot initialize Schema form Data Class without data class!"))
          << e.what();
    }
  }
}

}  // namespace
}  // namespace orv::test
