#pragma once
// A data class with its schema, and an actual table that starts as a copy of
// what the class expects, so that each test changes only what it is about.
#include <string>
#include <vector>

#include "common/data/query_schema.h"
#include "common/property_table.h"
#include "common/schema_model/schema_classes.h"

namespace orv::test {

struct VerifyFixture {
  explicit VerifyFixture(std::string name = "ORDERS", std::int32_t flags = 0,
                         RefPtr<IDataClass> base = nullptr)
      : cls(New<SchemaTestClass>(std::move(name), flags, std::move(base))),
        schema(New<TSchema>(RefPtr<IDataClass>(cls.get()))) {}

  // The actual table as the class expects it now.
  TSchemaTable& Mirror() {
    TSchemaTable& table = *schema->TableList()->AddTable(cls->GetName());
    schema->SchemaFromDataClass(table, kAllSchemaKinds);
    return table;
  }

  // "kind name: text" for each finding.
  static std::vector<std::string> Texts(ISchemaVerifies& findings) {
    std::vector<std::string> texts;
    for (std::int32_t i = 0; i < findings.Count(); ++i) {
      RefPtr<ISchemaVerify> f = findings.ByIndex(i);
      texts.push_back(std::string(EnumTypeInfo<TSchemaVerifyError>().NameOf(f->Kind())) + " " +
                      f->Name() + ": " + f->Description());
    }
    return texts;
  }

  std::vector<std::string> Verify() {
    RefPtr<ISchemaVerifies> findings = schema->Verify();
    return findings ? Texts(*findings) : std::vector<std::string>{"<none>"};
  }

  RefPtr<SchemaTestClass> cls;
  RefPtr<TSchema> schema;
};

}  // namespace orv::test
