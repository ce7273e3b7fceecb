// Field definitions: texts of flags and types, the size rule, operator sets,
// verification, normalization, lookups and the counted list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/data/class_fields.h"
#include "rtl/exception.h"

namespace orv {
namespace {

using DT = TDataClassField::DataType;
using Kind = TDataClassField::Kind;

// The name doubles as the label, the JavaScript name stays empty and position -1 appends. Names
// aren't checked for duplicates on adding, and the operator test relies on that by adding many
// fields called F.
TClassField* AddBareField(TClassFields& list, std::string_view name, DT type, std::int32_t size = 0,
                          Kind kind = Kind::Data) {
  return list.Add(name, "", name, kind, type, Variant(), size, 0, false, false, -1, {}, "", false,
                  "", false);
}

// A lookup field with its data class, key and display fields.
TClassField* AddLookup(TClassFields& list, std::string_view name, std::string_view dataClass,
                       std::vector<std::string> displayFields) {
  // The kind has to be LookUp from the start, or GetLookUp below would return null.
  TClassField* field = AddBareField(list, name, TDataClassField::dtFixString, 32, Kind::LookUp);
  TClassFieldLookupDefinition* lookUp = field->GetLookUp();
  // Must come before the key and the display fields, since a change of data class outside loading
  // clears both.
  lookUp->SetDataClass(std::string(dataClass));
  lookUp->SetKeyField("ID");
  for (const std::string& display : displayFields)
    AddBareField(lookUp->Fields(), display, TDataClassField::dtVarString, 64);
  return field;
}

// Turns a thrown Exception into its text so that tables can list expected messages, with a fixed
// marker for a normal return. Exceptions of other types pass through and fail the test.
std::string ExceptionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(ClassFieldTexts, AttributeFlags) {
  TClassFields list;
  struct Case {
    const char* name;
    const char* before;  // attributes text before the calculation
    const char* after;
  };
  // An empty text stands for the set with just faValue, and "[]" for the empty set. So TITLE,
  // starting from "[]", ends as "" because it received the default set. The special names are
  // matched without regard to case, as "id" shows.
  for (const Case& c : std::vector<Case>{{"NAME", "", ""},
                                         {"id", "", "[system,value]"},
                                         {"ACSDAT", "[]", "[system,access]"},
                                         {"RHASH", "[]", "[system,value]"},
                                         {"CDAT", "[]", "[system]"},
                                         {"TITLE", "[]", ""}}) {
    TClassField* field = AddBareField(list, c.name, TDataClassField::dtVarString, 10);
    field->SetAttributes(c.before);
    field->CalcDefaultFieldAttributes();
    EXPECT_EQ(field->GetAttributes(), c.after) << c.name;
  }
  TClassField* field = list.Add();
  field->SetAttributes("[]");
  EXPECT_TRUE(field->GetAttributesFlags().IsEmpty());
  // The field held the empty set a moment ago, so this shows that an empty text sets faValue and
  // doesn't just leave the flags as they were.
  field->SetAttributes("");
  EXPECT_EQ(field->GetAttributesFlags(), TClassFieldAttributes{faValue});
}

TEST(ClassFieldTexts, VisibilityFlags) {
  // The cast gives the null a type, so the constructor for an object pointer is taken. The field
  // stands in no list.
  TClassField field(static_cast<TObject*>(nullptr));
  EXPECT_EQ(field.GetVisibility(), "[]");
  field.SetVisibility("[result,attribute]");
  EXPECT_EQ(field.GetVisibilityFlags(),
            (TDataClassField::Visibility{TDataClassField::inResult, TDataClassField::inAttribute}));
  EXPECT_EQ(field.GetVisibility(), "[result,attribute]");
  // Here an empty text means the empty set, unlike attributes, where it means faValue.
  field.SetVisibility("");
  EXPECT_TRUE(field.GetVisibilityFlags().IsEmpty());
}

TEST(ClassFieldTexts, TypeWords) {
  TClassField field(static_cast<TObject*>(nullptr));
  struct Case {
    const char* word;
    DT type;
    const char* written;
  };
  // Words are read without regard to case, and several may name one type, but each type is written
  // with one word: "boolean" comes back as "Bool" and "INTEGER" as "Int". The empty word and
  // dtSpec stand for each other.
  for (const Case& c : std::vector<Case>{{"Bool", TDataClassField::dtBoolean, "Bool"},
                                         {"boolean", TDataClassField::dtBoolean, "Bool"},
                                         {"INTEGER", TDataClassField::dtInteger, "Int"},
                                         {"largeint", TDataClassField::dtLargeint, "LargeInt"},
                                         {"FMTBcd", TDataClassField::dtFMTBcd, "FMTBcd"},
                                         {"varstring", TDataClassField::dtVarString, "VarString"},
                                         {"HyperLink", TDataClassField::dtHyperLink, "HyperLink"},
                                         {"Object", TDataClassField::dtObject, "Object"},
                                         {"", TDataClassField::dtSpec, ""}}) {
    field.SetTypeName(c.word);
    EXPECT_EQ(field.GetDataType(), c.type) << c.word;
    EXPECT_EQ(field.GetTypeName(), c.written) << c.word;
  }
  // Gives the field a known type, so that the check after the failed call can show that an unknown
  // word changes nothing.
  field.SetTypeName("Memo");
  const std::string message = ExceptionText([&] { field.SetTypeName("Text"); });
  EXPECT_NE(message.find("Add Field type to TClassField.SetTypeName method!"), std::string::npos)
      << message;
  EXPECT_EQ(field.GetDataType(), TDataClassField::dtMemo);
}

TEST(ClassFieldTypes, DataTypeSetterAndSizeRule) {
  TClassFields list;
  TClassField* field = AddBareField(list, "PRICE", TDataClassField::dtInteger);
  field->SetDefaultValue(Variant(5));
  // A change through SetDataType applies the new type's size and scale, here 18 and 4, and drops
  // the default value, which belonged to the old type.
  field->SetDataType(TDataClassField::dtNumeric);
  EXPECT_EQ(field->GetSize(), 18);
  EXPECT_EQ(field->GetScale(), 4);
  EXPECT_TRUE(field->GetDefaultValue().IsEmpty());

  TClassField* word = AddBareField(list, "AMOUNT", TDataClassField::dtInteger);
  word->SetDefaultValue(Variant(5));
  // SetTypeName changes the type alone: the size stays 0 and the default value 5 survives. The two
  // setters can't be swapped for each other.
  word->SetTypeName("Numeric");
  EXPECT_EQ(word->GetDataType(), TDataClassField::dtNumeric);
  EXPECT_EQ(word->GetSize(), 0);
  EXPECT_EQ(word->GetDefaultValue(), Variant(5));

  TClassField* integer = AddBareField(list, "N", TDataClassField::dtInteger);
  // An integer takes no size, so 40 is dropped at once and can't come back when the field becomes
  // a string.
  integer->SetSize(40);
  integer->SetDataType(TDataClassField::dtFixString);
  EXPECT_EQ(integer->GetSize(), 0);  // 0 was stored
  // Float and blob fields keep a given size, while a date field added with 8 reports 0.
  EXPECT_EQ(AddBareField(list, "F", TDataClassField::dtFloat, 8)->GetSize(), 8);
  EXPECT_EQ(AddBareField(list, "B", TDataClassField::dtBlob, 8)->GetSize(), 8);
  EXPECT_EQ(AddBareField(list, "D", TDataClassField::dtDate, 8)->GetSize(), 0);
  TClassField* text = AddBareField(list, "T", TDataClassField::dtVarString);
  // The setter doesn't cap the size of a string at 256.
  text->SetSize(300);
  EXPECT_EQ(text->GetSize(), 300);
}

TEST(ClassFieldOperators, PerKindAndType) {
  TClassFields list;
  const TConditionOperators firstEight{coEqual,     coNotEqual,           coGreaterThan,
                                       coLessThan,  coGreaterThanOrEqual, coLessThanOrEqual,
                                       coIsNull,    coIsNotNull};
  // The base for every numeric row, and for dates, which add their calendar operators to it.
  const TConditionOperators numeric = firstEight + TConditionOperators{coIn, coBetween, coLike};
  TConditionOperators date = numeric;
  // Relies on the enum order: whatever lies between coYesterday and coNextYear is expected for
  // dates. An operator inserted in that range changes this expectation by itself.
  for (int op = coYesterday; op <= coNextYear; ++op) date.Include(TConditionOperator(op));
  date = date + TConditionOperators{coLastNDays, coNextNDays, coUntilToday, coFromToday};
  TConditionOperators other;
  // Also a range of the enum, from coEqual to coEndsWith, and it depends on the declaration order
  // in the same way.
  for (int op = coEqual; op <= coEndsWith; ++op) other.Include(TConditionOperator(op));
  struct Case {
    DT type;
    Kind kind;
    TConditionOperators expected;
  };
  const std::vector<Case> cases{
      {TDataClassField::dtBoolean, Kind::Data, {coEqual, coNotEqual, coIsNull, coIsNotNull}},
      {TDataClassField::dtInteger, Kind::AutoGenerated, numeric},
      {TDataClassField::dtDouble, Kind::Data, numeric},
      {TDataClassField::dtTime, Kind::StaticLookUp, numeric},
      {TDataClassField::dtDate, Kind::Data, date},
      {TDataClassField::dtDateTime, Kind::Data, date + TConditionOperators{coUntilNow, coFromNow}},
      {TDataClassField::dtVarString, Kind::Calculated,
       firstEight + TConditionOperators{coIn, coContaining, coLike, coStartsWith, coEndsWith}},
      {TDataClassField::dtFMTBcd, Kind::Data, other},
      {TDataClassField::dtMemo, Kind::Data, other},
      {TDataClassField::dtSpec, Kind::Calculated, other},
  };
  for (const Case& c : cases) {
    TClassField* field = AddBareField(list, "F", c.type, 0, c.kind);
    EXPECT_EQ(field->GetSupportConditionOperators(), c.expected)
        << int(c.type) << "/" << int(c.kind);
    EXPECT_FALSE(field->GetSupportConditionOperators().Contains(coOpenBracket));
  }

  const TConditionOperators byReference{coEqual, coNotEqual, coIsNull, coIsNotNull, coIn};
  // The lower-case class name still brings in coLoggedUser, the one operator added to those of a
  // lookup by reference.
  TClassField* owner = AddLookup(list, "OWNER", "sys$grantee", {"NAME"});
  EXPECT_EQ(owner->GetSupportConditionOperators(),
            byReference + TConditionOperators{coLoggedUser});
  // No longer by reference, the lookup offers the operators of a text field, and coLoggedUser goes
  // away with the reference set.
  owner->GetLookUp()->SetByRef(false);
  const TConditionOperators text =
      firstEight + TConditionOperators{coIn, coContaining, coLike, coStartsWith, coEndsWith};
  EXPECT_EQ(owner->GetSupportConditionOperators(), text);
  // A new lookup stands by reference until SetByRef(false) is called, and any class but the one
  // above gets the plain reference set.
  EXPECT_EQ(AddLookup(list, "CUSTOMER", "CUSTOMER", {"NAME"})->GetSupportConditionOperators(),
            byReference);
  // A lookup whose definition was never made stands by reference.
  EXPECT_EQ(AddBareField(list, "BARE", TDataClassField::dtFixString, 32, Kind::LookUp)
                ->GetSupportConditionOperators(),
            byReference);
}

TEST(ClassFieldVerify, Messages) {
  struct Case {
    const char* name;
    DT type;
    std::int32_t size;
    std::int32_t scale;
    bool must;
    const char* message;  // empty: passes
  };
  // Size must be strictly greater than scale, so 4 and 4 fails while 10 and 4 passes. The ID rules
  // check type, size and the mandatory flag, and apply to that exact spelling: a field named Id
  // may be an integer.
  const std::vector<Case> cases{
      {"", TDataClassField::dtInteger, 0, 0, false, "Field must have name!"},
      {"P", TDataClassField::dtNumeric, 0, 2, false,
       "Float fields must have size specified grater than zero!"},
      {"P", TDataClassField::dtNumeric, 10, 0, false,
       "Float fields must have scale specified grater than zero!"},
      {"P", TDataClassField::dtNumeric, 4, 4, false,
       "Float fields must have size grater then scale!"},
      {"P", TDataClassField::dtNumeric, 10, 4, false, ""},
      {"S", TDataClassField::dtVarString, 0, 0, false,
       "Character fields must have size specified between 1 and 256!"},
      {"S", TDataClassField::dtFixString, 4000, 0, false, ""},  // no upper bound
      {"ID", TDataClassField::dtVarString, 32, 0, true,
       "Data type for document unique identifier can not be changed!"},
      {"ID", TDataClassField::dtFixString, 36, 0, true,
       "Data size for document unique identifier can not be changed!"},
      {"ID", TDataClassField::dtFixString, 32, 0, false,
       "Document unique identifier must be a mandatory field!"},
      {"ID", TDataClassField::dtFixString, 32, 0, true, ""},
      {"Id", TDataClassField::dtInteger, 0, 0, false, ""},
  };
  for (const Case& c : cases) {
    // Verify looks at the whole list, so each case gets its own. A faulty field left over from an
    // earlier row would otherwise fail the later ones.
    TClassFields list;
    list.Add(c.name, "", "", Kind::Data, c.type, Variant(), c.size, c.scale, c.must, false, -1, {},
             "", false, "", false);
    const std::string message = ExceptionText([&] { list.Verify(); });
    EXPECT_EQ(message, c.message[0] ? c.message : "(no exception)") << c.name << " " << c.size;
  }

  TClassFields list;
  TClassField* lookup =
      AddBareField(list, "CUSTOMER", TDataClassField::dtFixString, 32, Kind::LookUp);
  // The lookup is completed one step at a time, and each message names the next missing part: data
  // class, then key field, then display field.
  EXPECT_EQ(ExceptionText([&] { list.Verify(); }),
            "Field [CUSTOMER] is a lookup, please specify the source data class.");
  lookup->GetLookUp()->SetDataClass("CUSTOMERS");
  EXPECT_EQ(ExceptionText([&] { list.Verify(); }),
            "Field [CUSTOMER] is a lookup, please specify the lookup key field.");
  lookup->GetLookUp()->SetKeyField("ID");
  EXPECT_EQ(ExceptionText([&] { list.Verify(); }),
            "Field [CUSTOMER] is a lookup, please specify at leas one display field from lookup "
            "data class.");
  // A system field needs no display field, so the lookup passes though its list is still empty.
  lookup->SetAttributesFlags({faSystem});
  EXPECT_EQ(ExceptionText([&] { list.Verify(); }), "(no exception)");
}

TEST(ClassFieldNormalization, LookupsExpandDepthFirst) {
  // The second argument says whether the list counts references; false makes it an ordinary object
  // owned by this scope.
  TClassFields source("ORDERS", false);
  AddBareField(source, "NO", TDataClassField::dtInteger)->SetJsName("no");
  TClassField* customer = AddLookup(source, "CUSTOMER", "CUSTOMERS", {"NAME", "CITY"});
  customer->SetLabel("Customer");
  customer->SetJsName("customer");
  TClassFields& shown = customer->GetLookUp()->Fields();
  shown.Get(0)->SetLabel("Name");
  shown.Get(0)->SetJsName("name");
  shown.Get(1)->SetLabel("City");
  shown.Get(1)->SetJsName("city");
  // This system lookup on SYS$GRANTEE has a display field too, yet it shows up in the result as
  // OUSR alone, with no OUSR_NAME after it.
  TClassField* owner = AddLookup(source, "OUSR", "SYS$GRANTEE", {"NAME"});
  owner->SetAttributesFlags({faSystem});

  TClassFields target("ORDERS", false);
  // Normalizing appends to the target and doesn't empty it, so this field must still come first
  // afterwards.
  AddBareField(target, "KEPT", TDataClassField::dtInteger);
  TClassFields::NormalizeFields("ORDERS", source, target);

  std::vector<std::string> names;
  for (TClassField* field : target) names.push_back(field->GetName());
  // Each lookup is followed directly by its display fields, whose names are joined to its own with
  // an underscore: CUSTOMER and NAME give CUSTOMER_NAME.
  EXPECT_EQ(names, (std::vector<std::string>{"KEPT", "NO", "CUSTOMER", "CUSTOMER_NAME",
                                             "CUSTOMER_CITY", "OUSR"}));
  const TClassField* name = target.ByName("customer_name");
  ASSERT_NE(name, nullptr);
  // Each text is joined in its own way: labels with a slash, JavaScript names by raising the first
  // letter of the second part, and the path with a dot.
  EXPECT_EQ(name->GetLabel(), "Customer/Name");
  EXPECT_EQ(name->GetJsName(), "customerName");
  EXPECT_EQ(name->GetJavaScriptPath(), "customer.name");
  EXPECT_EQ(name->GetLevel(), 1);
  EXPECT_EQ(name->GetSource(), "ORDERS");
  // Only the lookup field itself is a reference; the display fields made from it are plain fields
  // one level down.
  EXPECT_FALSE(name->GetIsReference());
  EXPECT_EQ(target.ByName("CUSTOMER")->GetLevel(), 0);
  EXPECT_TRUE(target.ByName("CUSTOMER")->GetIsReference());
  EXPECT_EQ(target.ByName("CUSTOMER_CITY")->GetLevel(), 1);
  EXPECT_TRUE(target.ByName("OUSR")->GetIsReference());

  EXPECT_THROW(TClassFields::NormalizeFields("", source, target), EAssertionFailed);
  // The lookup keeps its own normalized display fields until it is assigned.
  TClassFields& cached = customer->GetLookUp()->NormalizedFields();
  // Equal addresses show that the second call returns the kept list and doesn't build a new one.
  EXPECT_EQ(&cached, &customer->GetLookUp()->NormalizedFields());
  EXPECT_EQ(cached.Count(), 2);
}

TEST(ClassFieldLookup, SetDataClassInAndOutOfLoading) {
  TClassFields list;
  TClassField* field = AddLookup(list, "CUSTOMER", "CUSTOMERS", {"NAME"});
  TClassFieldLookupDefinition* lookUp = field->GetLookUp();
  lookUp->SetSortField("NAME");
  lookUp->SetSortOrder("desc");
  lookUp->GetCondition()->Where("NAME", coEqual, Variant::UString("x"));
  lookUp->GetAdditionalProps()->Add("p", Variant(1), "");

  // The flag is set on the outer list, yet it governs the lookup of a field inside it. While it is
  // on, a new data class leaves the key and the display fields in place, so the parts of a stored
  // lookup don't wipe each other.
  list.SetIsLoading(true);
  lookUp->SetDataClass("CLIENTS");
  list.SetIsLoading(false);
  EXPECT_EQ(lookUp->GetKeyField(), "ID");
  EXPECT_EQ(lookUp->Fields().Count(), 1);
  EXPECT_EQ(lookUp->Fields().DataClass(), "CLIENTS");

  // The same call outside loading clears all that depended on the old class. The sort order goes
  // back to "asc", not to an empty text, and in both cases the display list takes the new class
  // name.
  lookUp->SetDataClass("PARTNERS");
  EXPECT_EQ(lookUp->GetDataClass(), "PARTNERS");
  EXPECT_EQ(lookUp->GetKeyField(), "");
  EXPECT_EQ(lookUp->GetSortField(), "");
  EXPECT_EQ(lookUp->GetSortOrder(), "asc");
  EXPECT_EQ(lookUp->GetCondition()->Count(), 0);
  EXPECT_EQ(lookUp->Fields().Count(), 0);
  EXPECT_EQ(lookUp->GetAdditionalProps()->Count(), 0);
  EXPECT_EQ(lookUp->Fields().DataClass(), "PARTNERS");
}

TEST(ClassFieldLookup, KindChangeClearsAndCalculatedDropsFlags) {
  TClassFields list;
  TClassField* field = AddLookup(list, "CUSTOMER", "CUSTOMERS", {"NAME"});
  field->SetIsMust(true);
  field->SetDefaultValue(Variant(1));
  // Leaving the LookUp kind resets the definition to its cleared state, and becoming calculated
  // also drops the mandatory flag and the default value.
  field->SetKind(Kind::Calculated);
  ASSERT_NE(field->LookUpDefinition(), nullptr);  // cleared, not freed
  EXPECT_EQ(field->LookUpDefinition()->GetType(), "list");
  EXPECT_EQ(field->LookUpDefinition()->GetSortOrder(), "asc");
  EXPECT_EQ(field->LookUpDefinition()->Fields().Count(), 0);
  EXPECT_FALSE(field->GetIsMust());
  EXPECT_TRUE(field->GetDefaultValue().IsEmpty());
  EXPECT_EQ(field->GetLookUp(), field->LookUpDefinition());  // an existing one is returned

  TClassField* plain = AddBareField(list, "N", TDataClassField::dtInteger);
  // No definition exists and the kind isn't a lookup, so nothing is made. Callers have to expect
  // null.
  EXPECT_EQ(plain->GetLookUp(), nullptr);
  EXPECT_EQ(plain->GetStaticLookUp(), nullptr);
  plain->Assign(*field);  // copies the kind, frees nothing it does not have
  EXPECT_EQ(plain->GetKind(), Kind::Calculated);

  // A lookup source that has not made its definition copies as a new one.
  TClassField* bare = AddBareField(list, "BARE", TDataClassField::dtFixString, 32, Kind::LookUp);
  TClassField* target = AddLookup(list, "TARGET", "CUSTOMERS", {"NAME"});
  // The source has no definition, so the target gets a fresh one with type "search". A cleared
  // definition differs: its type is "list", as checked above.
  target->Assign(*bare);
  EXPECT_EQ(target->LookUpDefinition()->GetDataClass(), "");
  EXPECT_EQ(target->LookUpDefinition()->GetType(), "search");
  EXPECT_EQ(target->LookUpDefinition()->Fields().Count(), 0);
  // plain took over the calculated kind above but has no definition of its own, so assigning it
  // removes the one the target had.
  target->Assign(*plain);
  EXPECT_EQ(target->LookUpDefinition(), nullptr);  // another kind: freed
}

TEST(ClassFieldList, AddPositionLookupsAndAssign) {
  TClassFields list("ORDERS", false);
  AddBareField(list, "A", TDataClassField::dtInteger);
  AddBareField(list, "B", TDataClassField::dtInteger);
  // Position 0 inserts at the front and turns A, B into C, A, B. The true further on marks C as
  // the caption field.
  list.Add("C", "c", "", Kind::Data, TDataClassField::dtInteger, Variant(), 0, 0, false, false, 0,
           {}, "", true, "", false);
  // Position 9 lies past the end of a list of three, so the field is appended. "SRC" becomes its
  // own source.
  list.Add("D", "", "", Kind::Data, TDataClassField::dtInteger, Variant(), 0, 0, false, false, 9,
           {}, "", false, "SRC", false);
  std::vector<std::string> names;
  for (TClassField* field : list) names.push_back(field->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"C", "A", "B", "D"}));
  // Names and full names are found without regard to case, but JavaScript names must match
  // exactly: "C" doesn't find "c".
  EXPECT_EQ(list.IndexOfName("b"), 2);
  EXPECT_EQ(list.IndexOfJsName("C"), -1);
  EXPECT_EQ(list.ByJsName("c"), list.Get(0));
  EXPECT_EQ(list.CaptionFieldName(), "C");
  EXPECT_EQ(list.IndexOfFullName("src.d"), 3);
  EXPECT_EQ(list.Get(1)->FullName(), ".A");  // no own source, even in a named list
  EXPECT_EQ(list.Get(1)->GetSource(), "ORDERS");
  list.Delete("a");
  // Deleting a name that isn't there does nothing, so three of the four fields remain.
  list.Delete("none");
  EXPECT_EQ(list.Count(), 3);

  TClassFields copy;
  copy.Assign(list);
  EXPECT_EQ(copy.DataClass(), "ORDERS");
  EXPECT_EQ(copy.Count(), 3);
  // An own source is kept by Assign and isn't replaced by the class name of the list.
  EXPECT_EQ(copy.Get(2)->GetSource(), "SRC");
  // Handing over the list as a plain object doesn't put the field into it, so there is no data
  // class to take over and the level stays 0.
  TClassField standalone(static_cast<TObject*>(&copy));
  EXPECT_EQ(standalone.GetDataClass(), "");
  EXPECT_EQ(standalone.GetLevel(), 0);
}

TEST(ClassFieldList, CountedListIsFreedOnce) {
  auto* counted = new TClassFields("SYS$DATA$F", true);
  EXPECT_EQ(counted->RefCount(), 0);
  // A counted list starts at 0, so the first reference is taken by hand. It keeps the list alive
  // when the RefPtr below goes out of scope and lowers the count from 2 to 1.
  EXPECT_EQ(counted->__AddRef(), 1);
  {
    RefPtr<TClassFields> shared(counted);
    EXPECT_EQ(counted->RefCount(), 2);
    // A counted list may not be freed directly while references are held; the call throws and the
    // list lives on.
    EXPECT_THROW(TClassFields::Free(counted), EAssertionFailed);
  }
  TClassFields* variable = counted;
  // Only the variable passed in is set to null. The pointer counted still holds the old address
  // and must not be used from here on.
  TClassFields::ReleaseAndNil(variable);  // the last reference: destroyed here
  EXPECT_EQ(variable, nullptr);

  TClassFields plain;
  // A count of -1 marks a list that isn't counted. Adding or releasing a reference leaves it at -1
  // and destroys nothing, so a list on the stack is left to its scope.
  EXPECT_EQ(plain.RefCount(), -1);
  EXPECT_EQ(plain.__AddRef(), -1);
  EXPECT_EQ(plain.__Release(), -1);
  auto* owned = new TClassFields();
  TClassFields::ReleaseAndNil(owned);  // not counted: deleted
  EXPECT_EQ(owned, nullptr);
}

TEST(ClassFieldStaticLookup, ValuesAndLabels) {
  TClassFields list;
  TClassField* state =
      AddBareField(list, "STATE", TDataClassField::dtFixString, 1, Kind::StaticLookUp);
  TClassFieldStaticLookupDefinition* values = state->GetStaticLookUp();
  ASSERT_NE(values, nullptr);
  EXPECT_TRUE(values->GetFixed());
  TClassFieldStaticLookupItem* valid = values->Values().Add();
  valid->SetValue(Variant::UString("V"));
  valid->SetLabel("Structure is valid");
  // This item gets a value but no label, for the fallback checked below.
  values->Values().Add()->SetValue(Variant::UString("I"));
  EXPECT_EQ(valid->Parent(), state);
  EXPECT_EQ(values->ValueLabel(Variant::UString("V"), "?"), "Structure is valid");
  // The second argument is returned both for a value with an empty label and for an unknown value.
  // ByValue tells the two apart, since it still finds the item without a label.
  EXPECT_EQ(values->ValueLabel(Variant::UString("I"), "?"), "?");  // empty label
  EXPECT_EQ(values->ValueLabel(Variant::UString("X"), "?"), "?");
  EXPECT_EQ(values->ByValue(Variant::UString("I")), values->Values().Get(1));
}

}  // namespace
}  // namespace orv
