// The flat field list of a data class at the edges that schemas rely on:
// the system columns of document classes and of access monitoring appear
// once along a chain of classes, with the right source table.
#include <gtest/gtest.h>

#include <string>

#include "common/data/class_utils.h"
#include "common/schema_model/schema_classes.h"

namespace orv::test {
namespace {

using DT = TDataClassField::DataType;

int Occurrences(const TClassFields& fields, std::string_view name) {
  int n = 0;
  for (const TClassField* field : fields) n += SameText(field->GetName(), name) ? 1 : 0;
  return n;
}

TEST(SchemaNormalizedFields, VersionColumnsOnceFromTheTopmostDocumentClass) {
  RefPtr<SchemaTestClass> root = New<SchemaTestClass>("ROOT");
  RefPtr<SchemaTestClass> document = New<SchemaTestClass>("DOC", SchemaTestClass::kHasFiles, root);
  RefPtr<SchemaTestClass> contract = New<SchemaTestClass>("CONTRACT", SchemaTestClass::kHasFiles, document);
  root->AddTyped("TITLE", DT::dtVarString, 80);
  contract->AddTyped("PARTY", DT::dtVarString, 80);

  RefPtr<TClassFields> fields = CreateNormalizedFields(contract.get());
  EXPECT_EQ(fields->DataClass(), "CONTRACT");
  for (const char* name : {"VER", "VERC", "VERD", "WVER", "WVERC", "WVERD", "MAJOR", "MINOR"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Occurrences(*fields, name), 1);
    EXPECT_EQ(fields->ByName(name)->GetSource(), "DOC");
  }
  // The base class's columns come first, the own ones after the system columns.
  EXPECT_EQ(fields->IndexOfName("TITLE"), 0);
  EXPECT_LT(fields->IndexOfName("VER"), fields->IndexOfName("PARTY"));
  EXPECT_EQ(Occurrences(*CreateNormalizedFields(root.get()), "VER"), 0);
}

TEST(SchemaNormalizedFields, AccessColumnsOnceFromTheRootAccessTable) {
  RefPtr<SchemaTestClass> root = New<SchemaTestClass>("SYS$ROOT", SchemaTestClass::kMonitorUserAccess);
  RefPtr<SchemaTestClass> middle = New<SchemaTestClass>("MIDDLE", SchemaTestClass::kMonitorUserAccess, root);
  RefPtr<SchemaTestClass> leaf = New<SchemaTestClass>("LEAF", SchemaTestClass::kMonitorUserAccess, middle);

  RefPtr<TClassFields> fields = CreateNormalizedFields(leaf.get());
  for (const char* name : {"ACSUSR", "ACSDAT", "ACSSTAT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Occurrences(*fields, name), 1);
    EXPECT_EQ(fields->ByName(name)->GetSource(), "SYS$ROOT$A");
  }
  const TClassField& status = *fields->ByName("ACSSTAT");
  EXPECT_TRUE(status.IsCalculated());
  EXPECT_EQ(status.GetDefaultValue().ToInt64(), 0);
  EXPECT_FALSE(status.GetDefaultValue().IsEmpty());

  // A class whose base does not monitor access gets them itself, still
  // sourced from the root's access table.
  RefPtr<SchemaTestClass> plainBase = New<SchemaTestClass>("PLAIN");
  RefPtr<SchemaTestClass> watched = New<SchemaTestClass>("WATCHED", SchemaTestClass::kMonitorUserAccess, plainBase);
  EXPECT_EQ(CreateNormalizedFields(watched.get())->ByName("ACSUSR")->GetSource(), "PLAIN$A");
}

}  // namespace
}  // namespace orv::test
