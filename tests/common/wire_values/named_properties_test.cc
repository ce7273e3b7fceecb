// Named properties and filters: exact names, Set and Assign, the text forms.
#include "common/data/named_properties.h"

#include <gtest/gtest.h>

#include "common/data/filtering.h"
#include "common/python_json.h"

namespace orv::test {
namespace {

// Makes a property that belongs to no list and fills its fields directly, so a test can choose a
// name, label and flags without going through Add.
RefPtr<TNamedProperty> Property(const char* name, const char* label, Variant value,
                                std::int32_t flags) {
  RefPtr<TNamedProperty> p = New<TNamedProperty>();
  p->fName = name;
  p->fLabel = label;
  p->fValue = std::move(value);
  p->fFlags = flags;
  return p;
}

// Writes "name[label]=value/flags" for each entry, joined by ";", so a whole list is compared in
// one check. Null and unassigned values both appear as empty text.
std::string Dump(INamedProperties& list) {
  std::string out;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    RefPtr<INamedProperty> p = list.Get(i);
    if (i) out += ";";
    out += p->GetName() + "[" + p->GetLabel() + "]=" + VarToStr(p->GetValue()) + "/" +
           std::to_string(p->GetFlags());
  }
  return out;
}

TEST(WireValuesNamedProperties, NamesAreExact) {
  RefPtr<TNamedProperties> list = New<TNamedProperties>();
  list->Add("version", "1.0", "Version");
  // A lookup that differs only in case finds nothing and gives a null pointer; it does not raise.
  EXPECT_EQ(list->Get("Version"), nullptr);
  EXPECT_FALSE(list->Exists("Version"));
  EXPECT_TRUE(list->Exists("version"));
  EXPECT_EQ(list->Get("version")->GetValue().ToString(), "1.0");
}

TEST(WireValuesNamedProperties, SetCopiesTheGivenProperty) {
  RefPtr<TNamedProperties> list = New<TNamedProperties>();
  // No entry is called "A", so Set adds one. Its name comes from the given property, "B", and not
  // from the name used for the lookup.
  list->Set("A", Property("B", "Bee", 2, 5).get());
  EXPECT_EQ(Dump(*list), "B[Bee]=2/5");

  list->Add("x", 1, "first");
  // Add does not look for an existing name, so the list now holds "x" twice. Set then overwrites
  // the first of them and leaves the second alone.
  list->Add("x", 2, "second");
  list->Set("x", Property("x", "new", 3, 1).get());
  EXPECT_EQ(Dump(*list), "B[Bee]=2/5;x[new]=3/1;x[second]=2/0");
}

TEST(WireValuesNamedProperties, AssignMakesCopies) {
  RefPtr<TNamedProperties> source = New<TNamedProperties>();
  source->Add("a", 1, "A");
  source->Add("b", "two", "");
  source->Add("c", Variant(), "C");
  RefPtr<TNamedProperties> list = New<TNamedProperties>();
  list->Add("stale", 0, "");
  list->Assign(source.get());
  EXPECT_EQ(Dump(*list), Dump(*source));
  // Equal contents but different objects, so a later change to one list does not reach the other.
  EXPECT_NE(list->Get(0).get(), source->Get(0).get());
  // Assigning a list to itself has to keep its entries; clearing the target before reading the
  // source would lose them.
  list->Assign(list.get());
  EXPECT_EQ(list->Count(), 3);
  // A null source empties the list, and for a single property it resets the name, label, value and
  // flags.
  list->Assign(nullptr);
  EXPECT_EQ(list->Count(), 0);

  RefPtr<TNamedProperty> p = Property("n", "l", 1, 1);
  p->Assign(nullptr);
  EXPECT_EQ(p->GetName(), "");
  EXPECT_EQ(p->GetLabel(), "");
  EXPECT_TRUE(p->GetValue().IsEmpty());
  EXPECT_EQ(p->GetFlags(), 0);
}

TEST(WireValuesNamedProperties, TextForms) {
  RefPtr<TNamedProperties> list = New<TNamedProperties>();
  // A list without entries is written as "{}", not "[]", and the same text is read back as an
  // empty list.
  EXPECT_EQ(list->ToString(), "{}");
  list->Add("version", "10.2", "");
  list->Add("port", 7001, "Port")->SetFlags(3);
  const std::string text = list->ToString();
  // An empty label and zero flags are left out, so only the second entry shows them.
  EXPECT_EQ(text, R"([{"name":"version","value":"10.2"},)"
                  R"({"name":"port","label":"Port","value":7001,"flags":3}])");
  EXPECT_EQ(PythonRejects({text}), "");

  RefPtr<TNamedProperties> back = New<TNamedProperties>();
  back->Add("stale", 0, "");
  back->FromString(text);
  EXPECT_EQ(Dump(*back), "version[]=10.2/0;port[Port]=7001/3");
  back->FromString("{}");
  EXPECT_EQ(back->Count(), 0);
  back->Add("stale", 0, "");
  // The old entries are dropped before the text is parsed, so a failed read leaves an empty list
  // and not the previous contents.
  EXPECT_THROW(back->FromString("[{"), Exception);
  EXPECT_EQ(back->Count(), 0);
}

TEST(WireValuesNamedProperties, FilterText) {
  RefPtr<TFiltering> filter = New<TFiltering>();
  filter->SetField("NAME");
  filter->SetOperator(coContaining);
  filter->SetValue("x");
  EXPECT_EQ(ObjectToString(*filter, kWriteOptions),
            R"({"field":"NAME","operator":"containing","value":"x"})");
  // coEqual, the zero ordinal, is written too, unlike empty values.
  filter->SetOperator(coEqual);
  const std::string text = ObjectToString(*filter, kWriteOptions);
  EXPECT_EQ(text, R"({"field":"NAME","operator":"equal","value":"x"})");
  RefPtr<TFiltering> back = New<TFiltering>();
  // Starts from another operator because a new filter could already hold the zero ordinal; only
  // then does the check show that "equal" was really read.
  back->SetOperator(coLike);
  StringToObject(text, *back, kReadOptions);
  EXPECT_EQ(back->GetOperator(), coEqual);
  EXPECT_EQ(back->GetField(), "NAME");
}

}  // namespace
}  // namespace orv::test
