// The SQL naming of the class and field handles, as a table of uses:
// ORDERS used with or without alias, its field CUSTOMER a lookup whose
// field NAME is reached through it, and aggregates of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "client/api/classes/data_class_js.h"

namespace orv {
namespace {

// Checks how class and field handles put together their SQL and script names, using native objects
// only, with no script engine or session. ClassHandle and FieldHandle write the names straight
// into the handles, so the naming rules can be tried without class definitions. A field finds its
// class through its owner and its path through its chain of parents, and the expected names follow
// from both. The later tests give handles real TClassField definitions instead, to check what is
// read from those.
RefPtr<TDataClassJS> ClassHandle(const std::string& alias) {
  auto handle = New<TDataClassJS>();
  handle->_name = "ORDERS";
  handle->_jsName = "Orders";
  handle->_alias = alias;
  return handle;
}

RefPtr<TClassFieldJS> FieldHandle(const RefPtr<TDataClassJS>& owner, const std::string& source,
                                  const std::string& name, const std::string& js_name,
                                  const RefPtr<TClassFieldJS>& parent = {}) {
  // Null and -1 mean no definition, so nothing is filled in by the constructor and the source has
  // to be set by hand like the names.
  auto handle = New<TClassFieldJS>(nullptr, -1);
  handle->_jsDataClass = owner;
  handle->_source = source;
  handle->_name = name;
  handle->_jsName = js_name;
  handle->_jsParentField = parent;
  return handle;
}

TEST(ScriptDataClass, ClassNamesWithAndWithoutAlias) {
  struct Case {
    // Without an alias the two alias forms are empty, while the two "or name" forms fall back to
    // ORDERS. A prefix is the same text with "_" after it, so alias "o" gives "o_".
    std::string alias, alias_prefix, alias_or_name, alias_or_name_prefix;
  } cases[] = {
      {"", "", "ORDERS", "ORDERS_"},
      {"o", "o_", "o", "o_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("alias '" + c.alias + "'");
    auto handle = ClassHandle(c.alias);
    EXPECT_EQ(handle->Name(), "ORDERS");
    EXPECT_EQ(handle->sql_Name(), "ORDERS");
    EXPECT_EQ(handle->NameJS(), "Orders");
    EXPECT_EQ(handle->sql_Alias(), c.alias);
    EXPECT_EQ(handle->sql_AliasPrefix(), c.alias_prefix);
    EXPECT_EQ(handle->sql_AliasOrName(), c.alias_or_name);
    EXPECT_EQ(handle->sql_AliasOrNamePrefix(), c.alias_or_name_prefix);
  }
  // A class without any name has no prefix either.
  auto nameless = New<TDataClassJS>();
  // An empty name must not leave a lone "_" as the prefix.
  EXPECT_EQ(nameless->sql_AliasOrNamePrefix(), "");
}

TEST(ScriptDataClass, FieldNamesAlongTheParentChain) {
  struct Case {
    std::string what;
    std::string class_alias;
    bool through_lookup;  // NAME reached through CUSTOMER, else TOTAL of the class
    std::string aggregate;
    // An alias replaces the name in alias_or_name, full_name and full_name_js only: with "t" those
    // three read "t", while sql_name and path stay TOTAL and the sources stay built on F5.
    std::string field_alias;
    // Expected
    std::string sql_name, alias_or_name, path, full_name, full_name_js;
    // The root is the column in the class itself, and the source adds the way through the lookup:
    // F2 for CUSTOMER, then CUSTOMER, then F1 for NAME give F2_CUSTOMER_F1. The forced forms pass
    // true, which puts the class name in front when there is no alias, as in
    // ORDERS_F2_CUSTOMER_F1. With the alias "o" both forms start with o_ and are equal.
    std::string root, root_forced, source, source_forced;
  } cases[] = {
      {"own field", "", false, "", "", "TOTAL", "TOTAL", "TOTAL", "TOTAL", "Total", "F5", "ORDERS_F5",
       "F5", "ORDERS_F5"},
      {"own field, aliased class", "o", false, "", "", "TOTAL", "TOTAL", "TOTAL", "TOTAL", "Total",
       "o_F5", "o_F5", "o_F5", "o_F5"},
      {"own field with alias", "", false, "", "t", "TOTAL", "t", "TOTAL", "t", "t", "F5",
       "ORDERS_F5", "F5", "ORDERS_F5"},
      {"through lookup", "", true, "", "", "CUSTOMER_NAME", "CUSTOMER_NAME", "CUSTOMER_NAME",
       "CUSTOMER_NAME", "Customer.Name", "F2", "ORDERS_F2", "F2_CUSTOMER_F1",
       "ORDERS_F2_CUSTOMER_F1"},
      {"through lookup, aliased class", "o", true, "", "", "CUSTOMER_NAME", "CUSTOMER_NAME",
       "CUSTOMER_NAME", "CUSTOMER_NAME", "Customer.Name", "o_F2", "o_F2", "o_F2_CUSTOMER_F1",
       "o_F2_CUSTOMER_F1"},
      {"COUNT through lookup keeps the parent", "o", true, "COUNT", "", "CUSTOMER_NAME",
       "CUSTOMER_NAME", "CUSTOMER_NAME", "CUSTOMER_NAME", "Customer.Name", "o_F2", "o_F2",
       "o_F2_CUSTOMER_F1", "o_F2_CUSTOMER_F1"},
      {"MAX of own field", "", false, "MAX", "", "TOTAL", "TOTAL", "TOTAL", "TOTAL", "Total", "F5",
       "ORDERS_F5", "F5", "ORDERS_F5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto owner = ClassHandle(c.class_alias);
    RefPtr<TClassFieldJS> field;
    if (c.through_lookup) {
      // This handle leaves scope with the block; from then on the field reaches it only through
      // _jsParentField.
      auto customer = FieldHandle(owner, "F2", "CUSTOMER", "Customer");
      field = FieldHandle(owner, "F1", "NAME", "Name", customer);
    } else {
      field = FieldHandle(owner, "F5", "TOTAL", "Total");
    }
    field->_alias = c.field_alias;
    // Keeps the handle from before Aggregated, so the aggregate can be compared with it. In rows
    // without an aggregate both names mean the same handle.
    const RefPtr<TClassFieldJS> plain = field;
    if (!c.aggregate.empty()) field = field->Aggregated(c.aggregate);
    EXPECT_EQ(field->sql_Aggregate(), c.aggregate);
    EXPECT_EQ(field->sql_Name(), c.sql_name);
    EXPECT_EQ(field->sql_AliasOrName(), c.alias_or_name);
    EXPECT_EQ(field->sql_FieldPath(), c.path);
    EXPECT_EQ(field->FullName(), c.full_name);
    EXPECT_EQ(field->FullNameJS(), c.full_name_js);
    EXPECT_EQ(field->sql_SourceRoot(false), c.root);
    EXPECT_EQ(field->sql_SourceRoot(true), c.root_forced);
    EXPECT_EQ(field->sql_Source(false), c.source);
    EXPECT_EQ(field->sql_Source(true), c.source_forced);
    // An aggregate is the same column: its source is the plain field's.
    EXPECT_EQ(field->sql_Source(false), plain->sql_Source(false));
    EXPECT_EQ(field->ParentFieldJS(), plain->ParentFieldJS());
    // The class is found from a field under a lookup as well, not just from a direct field of the
    // class.
    EXPECT_EQ(field->RootDataClassJS(), owner.get());
  }
}

TEST(ScriptDataClass, FieldWithoutClassTakesItsSourceAlone) {
  auto field = FieldHandle({}, "F7", "X", "x");
  // Even the forced form adds no prefix here, as there is no class to take an alias or a name
  // from.
  EXPECT_EQ(field->sql_SourceRoot(true), "F7");
  EXPECT_EQ(field->sql_Source(false), "F7");
  EXPECT_EQ(field->RootDataClassJS(), nullptr);
  EXPECT_EQ(field->RootDataClass(), nullptr);
}

TEST(ScriptDataClass, FieldWithoutDefinitionReadsDefaults) {
  auto field = New<TClassFieldJS>(nullptr, -1);
  // The data type defaults to dtVarString, but the script type of such a field is 0 and not the 13
  // of a text, as ScriptTypeOfEveryDataType checks at its end.
  EXPECT_EQ(field->DataType(), TClassField::DataType::dtVarString);
  EXPECT_EQ(field->Size(), 0);
  EXPECT_EQ(field->Label(), "");
  EXPECT_EQ(field->Hint(), "");
  EXPECT_EQ(field->DefaultValue(), "");
  EXPECT_EQ(VarToStr(field->DisplayWidth()), "");
  EXPECT_FALSE(field->IsLookup());
  EXPECT_FALSE(field->IsLookupNotByReference());
  EXPECT_EQ(field->Level(), 0);
}

TEST(ScriptDataClass, LabelsJoinWithSlashes) {
  // The definitions belong to no collection and live on the stack. The handles take their
  // addresses, so they are declared after them and destroyed before them.
  TClassField customer_def(static_cast<TCollection*>(nullptr));
  customer_def.SetLabel("Customer");
  TClassField name_def(static_cast<TCollection*>(nullptr));
  name_def.SetLabel("Name");
  name_def.SetSource("F1");
  auto customer = New<TClassFieldJS>(&customer_def, 0);
  auto name = New<TClassFieldJS>(&name_def, 1);
  EXPECT_EQ(name->_source, "F1");  // from the definition
  // The constructor knows only the definition and the position; the parent is linked afterwards,
  // and FullLabel follows that link when it is called.
  name->_jsParentField = customer;
  EXPECT_EQ(name->FullLabel(), "Customer/Name");
  EXPECT_EQ(customer->FullLabel(), "Customer");
}

TEST(ScriptDataClass, ScriptTypeOfEveryDataType) {
  using enum TDataClassField::DataType;
  // AttributeValueType: whole numbers are Integer, fractions Double, texts
  // String; the rest keep their ordinals.
  const std::pair<TClassField::DataType, std::int32_t> cases[] = {
      {dtSpec, 0},      {dtBoolean, 1},   {dtInteger, 2},    {dtLargeint, 2},  {dtNumeric, 7},
      {dtCurrency, 7},  {dtFloat, 7},     {dtDouble, 7},     {dtFMTBcd, 7},    {dtDate, 9},
      {dtTime, 10},     {dtDateTime, 11}, {dtFixString, 13}, {dtVarString, 13}, {dtPassword, 14},
      {dtHyperLink, 15}, {dtMemo, 16},    {dtRichText, 17},  {dtBlob, 18},     {dtImage, 19},
      {dtObject, 20},
  };
  for (const auto& [type, expected] : cases) {
    // A new definition for each row, so no setting carries over from the type before.
    TClassField definition(static_cast<TCollection*>(nullptr));
    definition.SetDataType(type);
    auto field = New<TClassFieldJS>(&definition, 0);
    EXPECT_EQ(field->ScriptType(), expected) << static_cast<int>(type);
  }
  // Without a definition the result is 0, the same number as for dtSpec.
  EXPECT_EQ(New<TClassFieldJS>(nullptr, -1)->ScriptType(), 0);
}

TEST(ScriptDataClass, VisibilityInItsOrder) {
  TClassField definition(static_cast<TCollection*>(nullptr));
  // The flags are given with attribute first, yet the result below starts with search: the order
  // is fixed by Visibility and does not follow the order of setting.
  definition.SetVisibilityFlags({TDataClassField::inAttribute, TDataClassField::inSearch,
                                 TDataClassField::inResult});
  auto field = New<TClassFieldJS>(&definition, 0);
  EXPECT_EQ(field->Visibility(), (std::vector<std::string>{"search", "result", "attribute"}));
  // Changed after the handle was made: Visibility reads the definition at each call and keeps no
  // copy from construction.
  definition.SetVisibilityFlags({TDataClassField::inResult});
  EXPECT_EQ(field->Visibility(), (std::vector<std::string>{"result"}));
  const std::vector<std::int32_t> operators = field->SupportedWhereOperators();
  // Only the ascending order is pinned here, not which operators the field supports.
  EXPECT_TRUE(std::is_sorted(operators.begin(), operators.end()));
}

}  // namespace
}  // namespace orv
