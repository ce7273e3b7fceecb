// Class definitions: the XML golden of a full definition read back equal,
// renaming, dependences, indices, the persistence form and metadata lists.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/data/class_definition.h"
#include "rtl/exception.h"

namespace orv {
namespace {

using DT = TDataClassField::DataType;
using Kind = TDataClassField::Kind;

// Binary mode keeps line endings as stored, so the comparison with written text is byte for byte.
// A file that can't be opened gives an empty string here, and the mismatch then shows up in the
// caller's comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kGolden = std::string(ORV_FIXTURES_DIR) + "/datadef_classes/definition.xml";

// Fills in the arguments these tests don't vary: no default value, scale 0, not mandatory, no own
// source. Position -1 appends, so the order of calls is the order of the fields in the stored
// form.
TClassField* AddField(TClassFields& list, std::string_view name, std::string_view jsName,
                      std::string_view label, DT type, std::int32_t size, Kind kind = Kind::Data) {
  return list.Add(name, jsName, label, kind, type, Variant(), size, 0, false, false, -1, {}, "",
                  false, "", false);
}

// A definition that uses every part of the stored form.
void FillOrders(TClassDefinition& d) {
  // The name is set while there are no indices. Setting it after they exist could rewrite their
  // IX_ prefixes, as the rename test below shows.
  d.SetName("ORDERS");
  d.SetCategory("Sales");
  d.SetJsName("Order");
  d.SetAccessMonitoringPeriod(30);
  d.SetEditorApp("OrderEditor");
  d.SetSearchApp("OrderSearch");
  d.SetLogClass("LOG$ORDERS");

  TClassFields& fields = d.Fields();
  TClassField* id = AddField(fields, "ID", "id", "Identifier", TDataClassField::dtFixString, 32);
  // Verify runs on the definition after it is read back, and it accepts a field named ID only as a
  // mandatory fixed string of 32.
  id->SetIsMust(true);
  id->SetAttributes("[system,value]");
  TClassField* no = AddField(fields, "NO", "no", "Number", TDataClassField::dtInteger, 0);
  no->SetCaptionField(true);
  no->SetIsUnique(true);
  no->SetFormatDisplay("#,##0");
  no->SetVisibility("[search,result]");
  no->SetDefaultValue(Variant(1));
  no->SetHint("Order number");
  no->SetGenerator("ORDER_NO");
  TClassField* price = AddField(fields, "PRICE", "price", "Price", TDataClassField::dtNumeric, 0);
  // Add keeps a numeric size of 0. Going to dtDate and back makes the last call a real change of
  // type, and that change puts in size 18 and scale 4.
  price->SetDataType(TDataClassField::dtDate);
  price->SetDataType(TDataClassField::dtNumeric);  // 18, 4
  // The ampersand and angle brackets are markup in XML, so this text comes back equal only if
  // writing escapes them and reading restores them.
  price->SetDescription("Price & tax <net>");

  TClassField* customer =
      AddField(fields, "CUSTOMER", "customer", "Customer", TDataClassField::dtFixString, 32,
               Kind::LookUp);
  // For a field of kind LookUp the first GetLookUp call makes the definition and later calls
  // return the same one. A plain data field would give null here.
  TClassFieldLookupDefinition* lookUp = customer->GetLookUp();
  // The data class goes first: outside loading, changing it clears the key, the sorting, the
  // condition, the display fields and the additional properties.
  lookUp->SetDataClass("CUSTOMERS");
  lookUp->SetKeyField("ID");
  lookUp->SetType("search");
  lookUp->SetByRef(false);
  lookUp->SetSortField("NAME");
  lookUp->SetSortOrder("asc");
  AddField(lookUp->Fields(), "NAME", "name", "Name", TDataClassField::dtVarString, 64);
  // A lookup inside the display fields of another lookup, so the stored form has to nest two
  // levels deep.
  TClassField* city =
      AddField(lookUp->Fields(), "CITY", "city", "City", TDataClassField::dtFixString, 32,
               Kind::LookUp);
  city->GetLookUp()->SetDataClass("CITIES");
  city->GetLookUp()->SetKeyField("ID");
  city->GetLookUp()->SetType("list");
  AddField(city->GetLookUp()->Fields(), "TITLE", "title", "Title", TDataClassField::dtVarString,
           80);
  lookUp->GetCondition()->Where("ACTIVE", coEqual, Variant::UString("T"));
  lookUp->GetAdditionalProps()->Add("width", Variant(200), "Width");

  TClassField* state =
      AddField(fields, "STATE", "state", "State", TDataClassField::dtFixString, 1,
               Kind::StaticLookUp);
  TClassFieldStaticLookupDefinition* values = state->GetStaticLookUp();
  // A static lookup starts out fixed, so false is the value that proves the flag is stored and
  // read.
  values->SetFixed(false);
  TClassFieldStaticLookupItem* open = values->Values().Add();
  open->SetValue(Variant::UString("O"));
  open->SetLabel("Open");
  TClassFieldStaticLookupItem* closed = values->Values().Add();
  closed->SetValue(Variant::UString("C"));
  closed->SetLabel("Closed");
  closed->SetImage("done");

  TClassField* master =
      AddField(fields, "HEAD", "head", "Head", TDataClassField::dtFixString, 32, Kind::LookUp);
  master->GetLookUp()->SetDataClass("ORDERHEADS");
  master->GetLookUp()->SetKeyField("ID");
  // The type "master" is what makes Dependences report this field as master-detail instead of a
  // plain lookup.
  master->GetLookUp()->SetType("master");
  AddField(master->GetLookUp()->Fields(), "NO", "no", "No", TDataClassField::dtInteger, 0);

  TClassIndex* byNo = d.Indices().Add();
  byNo->SetName("IX_ORDERS_NO");
  byNo->SetFieldsText("NO");
  byNo->SetUnique(true);
  TClassIndex* byCustomer = d.Indices().Add();
  byCustomer->SetName("IX_ORDERS_CUSTOMER");
  // Both commas and spaces separate names in this text. With the quotes it holds two names,
  // CUSTOMER and ORDER NO; without them it would hold three.
  byCustomer->SetFieldsText("CUSTOMER,\"ORDER NO\"");

  d.Sql().SetSelect("select * from ORDERS");
  d.Sql().SetInsert({"insert into ORDERS (ID) values (:ID)", "update COUNTERS set N = N + 1"});
  d.Sql().SetDelete({"delete from ORDERS where ID = :ID"});

  d.Rights()->Add("Approve", "ap", TRights());
  d.RightsAdditional()->Add("Export", "ex", TRights("r,ex"));
}

TEST(ClassDefinitionStoredForm, GoldenWrittenAndReadBackEqual) {
  TClassDefinition d;
  FillOrders(d);
  const std::string written = d.ToString();
  // Comparing with the file, and not just with a second write, catches a change made alike in the
  // writer and the reader. A deliberate change of the stored form needs a new golden.
  EXPECT_EQ(written, ReadFile(kGolden));

  TClassDefinition read;
  read.LoadFromFile(kGolden);
  EXPECT_EQ(read.ToString(), written);
  EXPECT_EQ(read.GetName(), "ORDERS");
  EXPECT_EQ(read.GetAccessMonitoringPeriod(), 30);
  EXPECT_EQ(read.Fields().DataClass(), "ORDERS");
  // ID, NO, PRICE, CUSTOMER, STATE and HEAD. Display fields such as NAME and CITY belong to their
  // lookup's own list and don't count here.
  ASSERT_EQ(read.Fields().Count(), 6);
  const TClassField* no = read.Fields().ByName("NO");
  EXPECT_EQ(no->GetDefaultValue(), Variant(1));
  EXPECT_EQ(no->GetVisibility(), "[search,result]");
  EXPECT_EQ(read.Fields().ByName("PRICE")->GetSize(), 18);
  const TClassField* customer = read.Fields().ByName("CUSTOMER");
  ASSERT_TRUE(customer->IsLookupNotByReference());
  TClassFieldLookupDefinition* lookUp = customer->LookUpDefinition();
  EXPECT_EQ(lookUp->GetDataClass(), "CUSTOMERS");
  EXPECT_EQ(lookUp->GetKeyField(), "ID");  // loading: the data class keeps the key
  EXPECT_EQ(lookUp->Fields().Count(), 2);
  // CITY is the second display field. Its parent is compared by address with the field just read,
  // so reading must link the nested list to its new owner.
  EXPECT_EQ(lookUp->Fields().Get(1)->GetParentField(), customer);
  EXPECT_EQ(lookUp->Fields().Get(1)->GetLevel(), 1);
  EXPECT_EQ(lookUp->GetCondition()->Count(), 1);
  EXPECT_EQ(lookUp->GetAdditionalProps()->Get("width")->GetValue(), Variant(200));
  const TClassField* state = read.Fields().ByName("STATE");
  EXPECT_FALSE(state->StaticLookUpDefinition()->GetFixed());
  EXPECT_EQ(state->StaticLookUpDefinition()->Values().Count(), 2);
  EXPECT_EQ(read.Indices().Get(1)->GetFields().Count(), 2u);
  EXPECT_EQ(read.Indices().Get(1)->GetFields()[1], "ORDER NO");
  EXPECT_EQ(read.Sql().GetInsert().size(), 2u);
  EXPECT_EQ(read.Rights()->Count(), 1);
  EXPECT_EQ(read.RightsAdditional()->Get(0)->GetEffective(), "r,ex");
  EXPECT_NO_THROW(read.Fields().Verify());

  TClassDefinition copy;
  // Equal stored text stands in for a member by member comparison: whatever the XML holds must
  // have been copied.
  copy.Assign(read);
  EXPECT_EQ(copy.ToString(), written);
}

TEST(ClassDefinitionStoredForm, FieldsWithoutSourceTakeTheClassName) {
  TClassDefinition d;
  d.FromString(
      "<object version=\"4.0\" className=\"TClassDefinition\"><name>CARS</name><fields><field0>"
      "<name>PLATE</name><type>varstring</type><size>12</size></field0></fields></object>");
  // GetSource falls back to the class name when the field has no source of its own, while FullName
  // uses just the own source and so starts with a bare dot.
  EXPECT_EQ(d.Fields().Get(0)->GetSource(), "CARS");
  EXPECT_EQ(d.Fields().Get(0)->FullName(), ".PLATE");
  EXPECT_EQ(d.Fields().Get(0)->GetSize(), 12);
}

TEST(ClassDefinitionRename, IndexPrefixes) {
  struct Case {
    const char* from;
    const char* index;
    const char* to;
    const char* renamed;
  };
  // For SYS$A the prefix IX_A_ matches without SYS$, yet the new name goes in whole. Matching
  // ignores case and rewrites only the prefix, so ix_orders_no becomes IX_ORDER2_no. Another
  // prefix is left alone, and a change of case alone still counts as a rename.
  for (const Case& c : std::vector<Case>{{"SYS$A", "IX_A_ID", "SYS$B", "IX_SYS$B_ID"},
                                         {"ORDERS", "ix_orders_no", "ORDER2", "IX_ORDER2_no"},
                                         {"ORDERS", "PK_OTHER", "ORDER2", "PK_OTHER"},
                                         {"ORDERS", "IX_ORDERS_NO", "orders", "IX_orders_NO"}}) {
    TClassDefinition d;
    d.SetName(c.from);
    d.Indices().Add()->SetName(c.index);
    d.SetName(c.to);
    EXPECT_EQ(d.Indices().Get(0)->GetName(), c.renamed) << c.from << " " << c.index;
    EXPECT_EQ(d.Fields().DataClass(), c.to);
  }
  TClassDefinition same;
  same.SetName("ORDERS");
  same.Indices().Add()->SetName("IX_ORDERS_NO");
  same.SetName("ORDERS");
  EXPECT_EQ(same.Indices().Get(0)->GetName(), "IX_ORDERS_NO");

  // Reading a definition never renames its indices.
  TClassDefinition read;
  read.SetName("OLD");
  read.Indices().Add()->SetName("IX_OLD_X");
  // The text has no indices, so the one added above is gone after reading instead of being carried
  // over under a new prefix.
  read.FromString(
      "<object version=\"4.0\" className=\"TClassDefinition\"><name>NEW</name></object>");
  EXPECT_EQ(read.GetName(), "NEW");
  EXPECT_EQ(read.Indices().Count(), 0);
  EXPECT_EQ(read.Fields().DataClass(), "NEW");
}

TEST(ClassDefinitionDependences, OnePerLookupInFieldOrder) {
  TClassDefinition d;
  FillOrders(d);
  TClassField* other =
      AddField(d.Fields(), "AGENT", "agent", "Agent", TDataClassField::dtFixString, 32,
               Kind::LookUp);
  other->GetLookUp()->SetDataClass("AGENTS");
  other->GetLookUp()->SetKeyField("CODE");
  other->GetLookUp()->SetType("popup");
  const std::vector<TDataClassDependence> dependences = d.Dependences();
  // CUSTOMER, HEAD and the added AGENT. The lookup CITY nested in CUSTOMER and the static lookup
  // STATE add no entry.
  ASSERT_EQ(dependences.size(), 3u);
  using T = TDataClassTypes::DependencyType;
  EXPECT_EQ(dependences[0].Type, T::LookupDependency);
  EXPECT_EQ(dependences[0].SrcField, "CUSTOMER");
  EXPECT_EQ(dependences[0].RefClass, "CUSTOMERS");
  EXPECT_EQ(dependences[1].Type, T::MasterDetailDependency);
  EXPECT_EQ(dependences[1].SrcField, "HEAD");
  EXPECT_EQ(dependences[2].Type, T::LookupDependency);
  EXPECT_EQ(dependences[2].RefField, "CODE");
  EXPECT_TRUE(TClassDefinition().Dependences().empty());
}

TEST(ClassIndices, CommaTextVerifyAndAssign) {
  TClassIndices indices;
  indices.SetTableName("ORDERS");
  TClassIndex* index = indices.Add();
  EXPECT_EQ(index->TableName(), "ORDERS");
  TStringList names;
  names.Add("ID");
  names.Add("ORDER NO");
  index->SetFields(names);
  EXPECT_EQ(index->GetFieldsText(), "ID,\"ORDER NO\"");
  index->SetFieldsText("ID NAME");
  EXPECT_EQ(index->GetFields().Count(), 2u);
  // The leading space is skipped and a doubled quote inside quotes means one quote, so the first
  // name is A "B". Writing quotes it again and drops the space after the comma.
  index->SetFieldsText(" \"A \"\"B\"\"\", C");
  EXPECT_EQ(index->GetFields()[0], "A \"B\"");
  EXPECT_EQ(index->GetFieldsText(), "\"A \"\"B\"\"\",C");

  // The inner catch checks the text and throws again, so that EXPECT_THROW can check the type as
  // well.
  EXPECT_THROW(
      {
        try {
          indices.Verify();
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Index must have name!");
          throw;
        }
      },
      Exception);
  index->SetName("IX_A");
  index->SetFieldsText("");
  try {
    indices.Verify();
    // Without this line the test would pass when Verify throws nothing.
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Index must be created on at least one field!");
  }

  TClassIndices copy;
  copy.Assign(indices);
  EXPECT_EQ(copy.TableName(), "ORDERS");
  // Assign copies the table name to the list, but the copied index reports none. An index added to
  // the copy afterwards does take the list's name.
  EXPECT_EQ(copy.Get(0)->TableName(), "");
  EXPECT_EQ(copy.Get(0)->GetName(), "IX_A");
  EXPECT_EQ(copy.Add()->TableName(), "ORDERS");
  EXPECT_NE(copy.GetByName("ix_a"), nullptr);
  // The nameless index from the Add call above is the one that stays.
  copy.Delete("IX_A");
  EXPECT_EQ(copy.Count(), 1);
}

TEST(DataClassPersistence, IsValidAndDefinition) {
  TDataClassPersistence persistence;
  EXPECT_FALSE(persistence.isValid);
  persistence.name = "ORDERS";
  persistence.hasFiles = true;
  FillOrders(persistence.Definition());
  const std::string text = persistence.ToString();
  EXPECT_NE(text.find("className=\"TDataClassPersistence\""), std::string::npos);
  EXPECT_NE(text.find("<isValid>False</isValid>"), std::string::npos);

  TDataClassPersistence read;
  read.FromString(text);
  EXPECT_FALSE(read.isValid);
  EXPECT_TRUE(read.hasFiles);
  EXPECT_EQ(read.Definition().Indices().Get(0)->GetName(), "IX_ORDERS_NO");
  EXPECT_EQ(read.Definition().Fields().Count(), 6);

  persistence.isValid = true;
  const std::string valid = persistence.ToString();
  // Only a false isValid is written. The reader still holds false from the earlier text, so
  // reading must set it to true when the element is absent.
  EXPECT_EQ(valid.find("isValid"), std::string::npos);
  read.FromString(valid);
  EXPECT_TRUE(read.isValid);
}

TEST(ClassMetadatas, EmptyObjectAndArrays) {
  RefPtr<TClassMetadatas> list = New<TClassMetadatas>();
  // An empty list is written as an empty object, not as an empty array, and reading accepts that
  // form too.
  EXPECT_EQ(list->ToString(), "{}");
  list->FromString("{}");
  EXPECT_EQ(list->Count(), 0);

  list->FromString(
      R"([{"id":"A1","definition":"<object/>"},{"id":"B2","layout":"l","script":"s"}])");
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Get(0)->id, "A1");
  EXPECT_EQ(list->Get(0)->definition, "<object/>");
  EXPECT_EQ(list->Get(1)->script, "s");
  // Members that were not given are left out again, so the text comes back unchanged.
  EXPECT_EQ(list->ToString(),
            R"([{"id":"A1","definition":"<object/>"},{"id":"B2","layout":"l","script":"s"}])");
  // With two items the valid indices are 0 and 1, so 2 is the first one past the end.
  EXPECT_THROW(list->Get(2), EListError);
  EXPECT_THROW(list->Delete(-1), EListError);
  list->Delete(0);
  EXPECT_EQ(list->Get(0)->id, "B2");

  // A failed read has already emptied the list.
  EXPECT_ANY_THROW(list->FromString("[{"));
  EXPECT_EQ(list->Count(), 0);
}

}  // namespace
}  // namespace orv
