// The schema model: its serialized form (a golden text of every column
// type, default, scale, index and constraint kind, read back to the same
// text), the keys that empty values leave out, the merge rules of the lists,
// and the lifetime of objects that sit in several lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/data/query_schema.h"
#include "common/property_table.h"
#include "common/serializer.h"

namespace orv::test {
namespace {

using DT = TDataClassField::DataType;

// The folder is a string literal supplied by the build. Wrapping it in std::string makes the
// additions join strings, which two plain literals could not do with "+".
std::string FixturePath(const std::string& name) {
  return std::string(ORV_FIXTURES_DIR) + "/schema_model/" + name;
}

// Line ends are stripped because ExpectGolden writes one after the text, so "{}" plus a line end
// reads back as "{}". A missing file is a non-fatal failure with its name and yields an empty
// string, so the comparison that follows fails too instead of stopping the test here.
std::string ReadFixture(const std::string& name) {
  std::ifstream file(FixturePath(name), std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  std::ostringstream text;
  text << file.rdbuf();
  std::string s = text.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Writes the golden when ORV_WRITE_GOLDENS is set; compares otherwise.
void ExpectGolden(const std::string& name, const std::string& text) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ReadFixture opens it on the next line. A named stream in the same scope would
  // still be open then.
  if (std::getenv("ORV_WRITE_GOLDENS")) std::ofstream(FixturePath(name)) << text << "\n";
  EXPECT_EQ(text, ReadFixture(name));
}

// The null data class is enough for these tests, because they fill the lists directly and never
// build a table from a class.
RefPtr<TSchema> NewSchema() { return New<TSchema>(RefPtr<IDataClass>()); }

// One table of every column type, with a default, scales, a unique and a
// plain index, a primary key, a foreign key with cascading rules and a
// unique key; a second table in the create list.
RefPtr<TSchema> RichSchema() {
  RefPtr<TSchema> schema = NewSchema();
  RefPtr<ISchemaTable> orders = schema->AddTable("ORDERS");
  orders->AddField("ID", DT::dtFixString, 32, 0, true, Variant());
  const DT types[] = {DT::dtBoolean,   DT::dtInteger,   DT::dtLargeint,  DT::dtNumeric,
                      DT::dtCurrency,  DT::dtFloat,     DT::dtDouble,    DT::dtDate,
                      DT::dtTime,      DT::dtDateTime,  DT::dtVarString, DT::dtPassword,
                      DT::dtHyperLink, DT::dtMemo,      DT::dtRichText,  DT::dtBlob,
                      DT::dtImage,     DT::dtFMTBcd,    DT::dtObject,    DT::dtSpec};
  // The counter is raised while the name is built, so the required flag sees the next value. The
  // first column is C0 with n already 1 and is optional, C1 has n at 2 and is required, and so on
  // in turn up to C19.
  int n = 0;
  for (DT type : types) {
    const std::string name = "C" + std::to_string(n++);
    // Only these four types get a size, and only the numeric one a scale: it is C3 with size 40
    // and scale 4. The others pass zeros, which the written text leaves out.
    const bool sized = type == DT::dtVarString || type == DT::dtPassword ||
                       type == DT::dtHyperLink || type == DT::dtNumeric;
    orders->AddField(name, type, sized ? 40 : 0, type == DT::dtNumeric ? 4 : 0, n % 2 == 0,
                     Variant());
  }
  // One text and one integer default, so that both value types pass through the text form. The
  // columns above have empty defaults.
  orders->AddField("STATE", DT::dtFixString, 1, 0, true, Variant("N"));
  orders->AddField("QTY", DT::dtInteger, 0, 0, false, Variant(std::int32_t{7}));
  // CUSTOMER, DATED and NUMBER are not columns of this table. The indices and keys hold plain
  // names, which the tests expect back exactly as given.
  const std::vector<std::string> byCustomer{"CUSTOMER", "DATED"};
  const std::vector<std::string> byNumber{"NUMBER"};
  orders->AddIndex("IX_ORDERS_CUSTOMER", false, byCustomer);
  orders->AddIndex("IX_ORDERS_NUMBER", true, byNumber);
  orders->AddConstraint("PK_ORDERS", "ORDERS", "ID", true, false, false, "", "", scrUpdateNoAction,
                        scrDeleteNoAction);
  orders->AddConstraint("FK_ORDERS_CUSTOMER", "ORDERS", "CUSTOMER", false, true, false, "CUSTOMER",
                        "ID", scrUpdateCascade, scrDeleteCascade);
  // The rules here are chosen to widen the golden text rather than to suit a unique key: across
  // the three constraints the update rules are no action, cascade and restrict, and the delete
  // rules no action, cascade and set null.
  orders->AddConstraint("UK_ORDERS_NUMBER", "ORDERS", "NUMBER", false, false, true, "", "",
                        scrUpdateRestrict, scrDeleteSetNull);
  // This table goes into the create list only, so the main list still counts one table after
  // reading.
  schema->AddCreateTable("ORDERS$V")->AddField("ID", DT::dtFixString, 32, 0, true, Variant());
  return schema;
}

TEST(SchemaModel, GoldenTextReadsBackToTheSameText) {
  const std::string text = RichSchema()->SaveToString();
  ExpectGolden("schema.json", text);

  RefPtr<TSchema> read = NewSchema();
  read->LoadFromString(text);
  // The golden file pins what is written; this second save shows that reading loses nothing of it.
  // Reading and writing have to change together, or one of the two checks fails.
  EXPECT_EQ(read->SaveToString(), text);
  ASSERT_EQ(read->Tables()->Count(), 1);
  RefPtr<ISchemaTableReader> table = read->Tables()->ByIndex(0);
  EXPECT_EQ(table->TableName(), "ORDERS");
  // Constraints keep the order in which they were added: 0 is the primary key, 1 the foreign key
  // with both cascading rules, 2 the unique key.
  RefPtr<ISchemaConstraintReader> fk = table->Constraints()->ByIndex(1);
  EXPECT_EQ(fk->UpdateRule(), scrUpdateCascade);
  EXPECT_EQ(fk->DeleteRule(), scrDeleteCascade);
  EXPECT_EQ(fk->RefTableName(), "CUSTOMER");
  EXPECT_EQ(table->Indices()->ByIndex(0)->Fields(), (std::vector<std::string>{"CUSTOMER", "DATED"}));
  // Items read from text belong to their lists and the tables to the schema.
  auto* orders = read->TableList()->Item(0);
  EXPECT_EQ(orders->Schema(), read.get());
  EXPECT_EQ(orders->FieldList()->Item(0)->SchemaFields(), orders->FieldList());
  EXPECT_EQ(orders->IndexList()->Item(0)->SchemaIndices(), orders->IndexList());
  EXPECT_EQ(orders->ConstraintList()->Item(0)->SchemaConstraints(), orders->ConstraintList());
  EXPECT_EQ(read->CreateList()->Item(0)->Schema(), read.get());
}

TEST(SchemaModel, FreshAndUnsupportedSchemas) {
  RefPtr<TSchema> schema = NewSchema();
  EXPECT_TRUE(schema->IsSupported());
  EXPECT_EQ(schema->SaveToString(), R"({"__supported":true})");
  schema->SetSupported(false);
  EXPECT_EQ(schema->SaveToString(), "{}");

  RefPtr<TSchema> read = NewSchema();
  read->LoadFromString("{}");
  // A new schema starts out as supported, and false is written by leaving the key out. Reading
  // must therefore turn a missing key into false instead of keeping the starting value, or an
  // unsupported schema would come back as supported.
  EXPECT_FALSE(read->IsSupported());
}

TEST(SchemaModel, EmptyValuesAreLeftOut) {
  RefPtr<TSchema> schema = NewSchema();
  RefPtr<ISchemaTable> table = schema->AddTable("T");
  table->AddField("NOTE", DT::dtVarString, 80, 0, false, Variant());
  // dtSpec counts as the empty value of a data type, so this column is written with nothing but
  // its name, while NOTE keeps its type and size. Zero scale, a false flag and an empty default
  // vanish in the same way.
  table->AddField("ANY", DT::dtSpec, 0, 0, false, Variant());
  // With blank names, false flags and both rules at no action, only the name of the constraint
  // remains in the text.
  table->AddConstraint("C", "", "", false, false, false, "", "", scrUpdateNoAction,
                       scrDeleteNoAction);
  EXPECT_EQ(schema->SaveToString(),
            R"({"__supported":true,"__tables":[{"__table":"T","__fields":[)"
            R"({"__dataType":"dtVarString","__name":"NOTE","__size":80},{"__name":"ANY"}],)"
            R"("__constraints":[{"__name":"C"}]}]})");
}

TEST(SchemaModel, ReadingReplacesTheListsTheTextHolds) {
  RefPtr<TSchema> schema = RichSchema();
  // The old ORDERS table must be gone and not joined by the new ones, which is why the count is
  // two and not three. The new tables have no field list in the text and come out empty.
  schema->LoadFromString(R"({"__supported":true,"__tables":[{"__table":"A"},{"__table":"B"}]})");
  ASSERT_EQ(schema->Tables()->Count(), 2);
  EXPECT_EQ(schema->Tables()->ByIndex(1)->TableName(), "B");
  EXPECT_EQ(schema->Tables()->ByIndex(0)->Fields()->Count(), 0);
  // A list the text does not mention keeps its tables.
  EXPECT_EQ(schema->TablesCreate()->Count(), 1);
}

TEST(SchemaModel, BadTextRaisesAndKeepsWhatWasReadBefore) {
  RefPtr<TSchema> schema = RichSchema();
  // The text breaks off before its brackets close, so it cannot be parsed at all and the schema
  // keeps its old tables.
  EXPECT_ANY_THROW(schema->LoadFromString(R"({"__tables":[{"__table":"A")"));
  EXPECT_EQ(schema->Tables()->ByIndex(0)->TableName(), "ORDERS");

  RefPtr<TSchema> read = NewSchema();
  // This text is well formed and fails only at the unknown data type. By then table A and the name
  // of column X have been read, because "__name" stands before "__dataType", and both stay in the
  // schema after the exception.
  EXPECT_THROW(read->LoadFromString(R"({"__supported":true,"__tables":[{"__table":"A",)"
                                    R"("__fields":[{"__name":"X","__dataType":"dtNoSuchType"}]}]})"),
               EPropertyConvertError);
  ASSERT_EQ(read->Tables()->Count(), 1);
  EXPECT_EQ(read->Tables()->ByIndex(0)->TableName(), "A");
  EXPECT_EQ(read->Tables()->ByIndex(0)->Fields()->ByIndex(0)->Name(), "X");
}

TEST(SchemaModel, ServerOperationsOfAPlainSchemaRaise) {
  RefPtr<TSchema> schema = NewSchema();
  const struct {
    // The lambdas capture nothing, so they convert to plain function pointers and fit into this
    // constant table.
    void (*call)(TSchema&);
    const char* text;
  } cases[] = {
      {[](TSchema& s) { s.Read(); }, "Schema.Read is not implemented use TransactionSchema.Read"},
      {[](TSchema& s) { s.Write(); },
       "Schema.Write is not implemented use TransactionSchema.Write"},
      {[](TSchema& s) { (void)s.DDL(); },
       "Schema.DDL is not implemented use TransactionSchema.CreateDDL"},
  };
  for (const auto& c : cases) {
    try {
      c.call(*schema);
      ADD_FAILURE() << c.text;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST(SchemaModel, TablesMergeByNameIgnoringCase) {
  RefPtr<TSchema> schema = NewSchema();
  RefPtr<ISchemaTable> first = schema->AddAlterTable("Orders");
  RefPtr<ISchemaTable> second = schema->AddAlterTable("ORDERS");
  // Adding a name that is already there returns the existing object, so both callers hold the same
  // table, and a change made through one is seen through the other.
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(schema->TablesAlter()->Count(), 1);
  // Each list merges on its own.
  schema->AddDropTable("orders");
  EXPECT_EQ(schema->TablesDrop()->Count(), 1);
  EXPECT_EQ(schema->Tables()->Count(), 0);
}

TEST(SchemaModel, ColumnsMergeIndicesAndConstraintsDoNot) {
  // The explicit std::string selects the constructor that takes a table name; elsewhere a table is
  // built from a schema pointer. This table belongs to no schema.
  RefPtr<TSchemaTable> table = New<TSchemaTable>(std::string("T"));
  RefPtr<ISchemaField> old = table->AddField("Name", DT::dtVarString, 40, 0, true, Variant("x"));
  // The first column wins completely. The second call asks for an integer with scale 2 that is
  // optional and has no default, and none of this reaches the column: it stays a required string
  // of size 40 with default "x", spelled "Name".
  RefPtr<ISchemaField> again = table->AddField("NAME", DT::dtInteger, 0, 2, false, Variant());
  EXPECT_EQ(old.get(), again.get());
  ASSERT_EQ(table->Fields()->Count(), 1);
  RefPtr<ISchemaFieldReader> column = table->Fields()->ByIndex(0);
  EXPECT_EQ(column->Name(), "Name");
  EXPECT_EQ(column->DataType(), DT::dtVarString);
  EXPECT_EQ(column->Size(), 40);
  EXPECT_EQ(column->Scale(), 0);
  EXPECT_TRUE(column->IsMust());
  EXPECT_EQ(VarToStr(column->Default()), "x");

  const std::vector<std::string> cols{"A"};
  table->AddIndex("IX", false, cols);
  // The same name with another unique flag becomes a second entry. A caller that wants each index
  // or constraint once has to see to that itself.
  table->AddIndex("IX", true, cols);
  EXPECT_EQ(table->Indices()->Count(), 2);
  for (int i = 0; i < 2; ++i)
    table->AddConstraint("PK", "T", "ID", true, false, false, "", "", scrUpdateNoAction,
                         scrDeleteNoAction);
  EXPECT_EQ(table->Constraints()->Count(), 2);
}

TEST(SchemaModel, PositionsOutsideTheListRaise) {
  RefPtr<TSchema> schema = RichSchema();
  // Each position is the first one past the end: the main list holds one table, and that table two
  // indices and three constraints. The next line covers the other side with -1.
  EXPECT_THROW(schema->Tables()->ByIndex(1), EListError);
  EXPECT_THROW(schema->Tables()->ByIndex(-1), EListError);
  RefPtr<ISchemaTableReader> table = schema->Tables()->ByIndex(0);
  EXPECT_THROW(table->Fields()->ByIndex(table->Fields()->Count()), EListError);
  EXPECT_THROW(table->Indices()->ByIndex(2), EListError);
  EXPECT_THROW(table->Constraints()->ByIndex(3), EListError);
}

// One column, index and constraint in two tables: each goes once, when
// its last holder lets go, and a list that goes first leaves no link behind
// (the sanitizer build checks both).
TEST(SchemaModel, ObjectsInSeveralListsOutliveEachList) {
  // Declared outside the block, so that this reference and the keeper table outlive the schema and
  // its lists.
  RefPtr<TSchemaField> field;
  RefPtr<TSchemaTable> keeper = New<TSchemaTable>(std::string("KEEP"));
  {
    RefPtr<TSchema> schema = NewSchema();
    TSchemaTable* table = schema->TableList()->AddTable("T");
    field = RefPtr<TSchemaField>(table->FieldList()->Add("A", DT::dtInteger, 0, 0, false, {}));
    const std::vector<std::string> cols{"A"};
    TSchemaIndex* index = table->IndexList()->Add("IX", false, cols);
    TSchemaConstraint* constraint = table->ConstraintList()->Add(
        "PK", "T", "A", true, false, false, "", "", scrUpdateNoAction, scrDeleteNoAction);
    keeper->AppendField(field.get());
    keeper->AppendIndex(index);
    keeper->AppendConstraint(constraint);
    // The same table now sits in two lists of one schema, so the end of the schema has to release
    // it twice and destroy it once.
    schema->CreateList()->Append(table);
    // The three holders are the field list of T, the field list of the keeper and the local
    // reference. The link back to a list still names the one that created the column, as appending
    // it elsewhere does not move it.
    EXPECT_EQ(field->RefCount(), 3);
    EXPECT_EQ(field->SchemaFields(), table->FieldList());
  }
  // The schema and table T are gone, which takes one reference away and clears the link. Clearing
  // the keeper's list below releases another, and the local reference is then the last one.
  EXPECT_EQ(field->RefCount(), 2);
  EXPECT_EQ(field->SchemaFields(), nullptr);
  EXPECT_EQ(keeper->IndexList()->Item(0)->SchemaIndices(), nullptr);
  EXPECT_EQ(keeper->ConstraintList()->Item(0)->SchemaConstraints(), nullptr);
  keeper->FieldList()->Clear();
  EXPECT_EQ(field->RefCount(), 1);
  EXPECT_EQ(field->Name(), "A");
}

TEST(SchemaModel, TablesHeldByCallersForgetTheirSchema) {
  RefPtr<ISchemaTablesReader> list;
  RefPtr<TSchemaTable> table;
  {
    RefPtr<TSchema> schema = NewSchema();
    table = RefPtr<TSchemaTable>(schema->TableList()->AddTable("T"));
    list = schema->Tables();
    EXPECT_EQ(table->Schema(), schema.get());
  }
  // The link from table to schema does not keep the schema alive, so it has to be reset when the
  // schema goes; otherwise it would point to freed memory. The list held by the caller lives on
  // with its table.
  EXPECT_EQ(table->Schema(), nullptr);
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(list->ByIndex(0)->TableName(), "T");
}

// An object that answers like a column but is none.
class TLookalikeField : public TInterfacedObject, public ISchemaField {
 public:
  // Only the name is overridden; the other column methods keep what the interface provides.
  std::string Name() override { return "LOOKALIKE"; }
};

TEST(SchemaFindings, AddKeepsTheObjectByItsClass) {
  RefPtr<TSchemaTable> table = New<TSchemaTable>(std::string("T"));
  RefPtr<ISchemaField> column = table->AddField("A", DT::dtInteger, 0, 0, false, Variant());
  RefPtr<ISchemaIndex> index = table->AddIndex("IX", false, std::vector<std::string>{"A"});
  RefPtr<ISchemaConstraint> constraint = table->AddConstraint(
      "PK", "T", "A", true, false, false, "", "", scrUpdateNoAction, scrDeleteNoAction);
  RefPtr<TLookalikeField> lookalike = New<TLookalikeField>();

  RefPtr<TSchemaVerifies> findings = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
  RefPtr<ISchemaVerify> byColumn = findings->Add("A", mdvMissingField, "", column.get());
  RefPtr<ISchemaVerify> byIndex = findings->Add("IX", mdvMissingIndex, "", index.get());
  RefPtr<ISchemaVerify> byKey = findings->Add("PK", mdvMissingConstraint, "", constraint.get());
  // The kind speaks of a field and the object offers the column interface, yet no accessor returns
  // it. What counts is whether the object really is a TSchemaField, not the kind or the interface.
  // A table matches none of the three classes either.
  RefPtr<ISchemaVerify> byOther = findings->Add("X", mdvRedundantField, "", lookalike.get());
  RefPtr<ISchemaVerify> byTable = findings->Add("T", mdvMissingTable, "", table.get());

  EXPECT_EQ(byColumn->Field().get(), column.get());
  EXPECT_FALSE(byColumn->Index() || byColumn->Constraint());
  EXPECT_EQ(byIndex->Index().get(), index.get());
  EXPECT_FALSE(byIndex->Field() || byIndex->Constraint());
  EXPECT_EQ(byKey->Constraint().get(), constraint.get());
  EXPECT_FALSE(byKey->Field() || byKey->Index());
  for (const RefPtr<ISchemaVerify>& finding : {byOther, byTable})
    EXPECT_FALSE(finding->Field() || finding->Index() || finding->Constraint());

  // The finding keeps its column alive after the table has gone.
  TSchemaField* kept = table->FieldList()->Item(0);
  // Dropping the table and the local reference leaves the finding as the last holder of the
  // column. That is what keeps the raw pointer above valid for the check of its cleared link.
  table.reset();
  column.reset();
  EXPECT_EQ(byColumn->Field()->Name(), "A");
  EXPECT_EQ(kept->SchemaFields(), nullptr);
}

TEST(SchemaFindings, TextFormsAndRoundTrip) {
  const std::string items =
      R"([{"__name":"NOTE","__kind":"mdvMissingField","__description":"Table T expected field NOTE"},)"
      R"({"__name":"T$V","__kind":"mdvMissingVersionTable","__description":"Expected table T$V is missing"}])";
  // Reading accepts a bare array as well as an object with the array under "items". Saving gives
  // the bare array in both cases, so the second form does not come back as it was read.
  for (const std::string& text : {items, R"({"items":)" + items + "}"}) {
    SCOPED_TRACE(text);
    RefPtr<TSchemaVerifies> findings = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
    findings->LoadFromString(text);
    ASSERT_EQ(findings->Count(), 2);
    EXPECT_EQ(findings->ByIndex(1)->Kind(), mdvMissingVersionTable);
    EXPECT_EQ(findings->ByIndex(1)->Name(), "T$V");
    EXPECT_EQ(findings->SaveToString(), items);
  }

  RefPtr<TSchemaField> column = New<TSchemaField>();
  column->fName = "NOTE";
  RefPtr<TSchemaVerifies> findings = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
  // The attached column is not part of the text. After reading, the finding has its name, kind and
  // description again but no column, so callers have to expect null there.
  findings->Add("NOTE", mdvMissingField, "missing", column.get());
  RefPtr<TSchemaVerifies> back = New<TSchemaVerifies>(nullptr, nullptr, nullptr);
  back->LoadFromString(findings->SaveToString());
  ASSERT_EQ(back->Count(), 1);
  EXPECT_EQ(back->ByIndex(0)->Description(), "missing");
  EXPECT_FALSE(back->ByIndex(0)->Field());

  EXPECT_THROW(back->LoadFromString(R"([{"__name":"X","__kind":"mdvNoSuchKind"}])"),
               EPropertyConvertError);
}

}  // namespace
}  // namespace orv::test
