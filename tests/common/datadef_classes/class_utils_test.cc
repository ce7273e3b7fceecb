// The flat field list of a data class.
#include "common/data/class_utils.h"

#include <gtest/gtest.h>

#include "common/stub_data_class.h"

namespace orv::test {
namespace {

using Field = TDataClassField;

// The name goes in as both the first and the third argument and the rest is the same for each
// field, so a test can tell own fields apart by name and order alone.
void AddOwnField(StubDataClass& cls, std::string name) {
  cls.Definition().Fields().Add(name, "", name, Field::Kind::Data, Field::dtVarString, Variant(),
                                40, 0, false, false, -1, {}, "", false, "", false);
}

std::vector<std::string> NamesOf(const TClassFields& fields) {
  std::vector<std::string> names;
  for (TClassField* f : fields) names.push_back(f->GetName());
  return names;
}

TEST(ClassUtils, OwnFieldsOfAPlainClass) {
  auto cls = New<StubDataClass>("DOC");
  AddOwnField(*cls, "ID");
  AddOwnField(*cls, "NAME");
  RefPtr<TClassFields> fields = CreateNormalizedFields(cls.get());
  EXPECT_EQ(fields->DataClass(), "DOC");
  EXPECT_TRUE(fields->CountReference());
  // The returned pointer holds the one reference, so the list is freed with it; a count of 2 here
  // would mean a leak.
  EXPECT_EQ(fields->RefCount(), 1);
  EXPECT_EQ(NamesOf(*fields), (std::vector<std::string>{"ID", "NAME"}));
}

TEST(ClassUtils, DocumentClassGetsTheVersionColumnsOnce) {
  // Both classes carry the flag, so adding the columns once per class on the way from base to
  // derived would give them twice.
  auto base = New<StubDataClass>("BASEDOC", StubDataClass::kHasFiles);
  AddOwnField(*base, "ID");
  auto derived = New<StubDataClass>("SUBDOC", StubDataClass::kHasFiles, base);
  AddOwnField(*derived, "EXTRA");

  RefPtr<TClassFields> fields = CreateNormalizedFields(derived.get());
  EXPECT_EQ(fields->DataClass(), "SUBDOC");
  // The base comes first: its own ID, then the eight version columns, then EXTRA from the derived
  // class. The whole list is compared, so order and duplicates count.
  EXPECT_EQ(NamesOf(*fields),
            (std::vector<std::string>{"ID", "VER", "VERC", "VERD", "WVER", "WVERC", "WVERD",
                                      "MAJOR", "MINOR", "EXTRA"}));
  // Built with the base class, whose name they keep as source.
  TClassField* ver = fields->ByName("VER");
  EXPECT_EQ(ver->GetSource(), "BASEDOC");
  EXPECT_EQ(ver->GetLabel(), "Version Id");
  EXPECT_EQ(ver->GetDataType(), Field::dtFixString);
  EXPECT_EQ(ver->GetSize(), 32);
  EXPECT_TRUE(ver->GetIsMust());
  TClassField* major = fields->ByName("MAJOR");
  EXPECT_EQ(major->GetJsName(), "versionMajor");
  EXPECT_TRUE(major->GetVisibilityFlags().Contains(Field::inSearch));
  EXPECT_EQ(major->GetDataType(), Field::dtInteger);
  EXPECT_FALSE(fields->ByName("WVERC")->GetIsMust());
}

TEST(ClassUtils, AccessColumnsNameTheRootClassTable) {
  // Three levels carry the flag, yet the columns come once and their source is the topmost class:
  // ROOT$X plus the suffix $A. They stand before ID because ID belongs to the leaf.
  auto root = New<StubDataClass>("ROOT$X", StubDataClass::kMonitorUserAccess);
  auto mid = New<StubDataClass>("MID", StubDataClass::kMonitorUserAccess, root);
  auto leaf = New<StubDataClass>("LEAF", StubDataClass::kMonitorUserAccess, mid);
  AddOwnField(*leaf, "ID");

  RefPtr<TClassFields> fields = CreateNormalizedFields(leaf.get());
  EXPECT_EQ(NamesOf(*fields), (std::vector<std::string>{"ACSUSR", "ACSDAT", "ACSSTAT", "ID"}));
  TClassField* status = fields->ByName("ACSSTAT");
  EXPECT_EQ(status->GetSource(), "ROOT$X$A");
  EXPECT_TRUE(status->IsCalculated());
  EXPECT_EQ(status->GetDefaultValue(), Variant(std::int32_t(0)));
  EXPECT_EQ(status->GetDescription(), "Access Status");
  EXPECT_EQ(fields->ByName("ACSDAT")->GetDataType(), Field::dtDateTime);
}

TEST(ClassUtils, ANullClassIsRefused) {
  // Null is an argument error and is not taken for a class without fields.
  EXPECT_THROW(CreateNormalizedFields(nullptr), EArgumentException);
}

}  // namespace
}  // namespace orv::test
