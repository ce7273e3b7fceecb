// Type codes of native types and variants, and what variants hold.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "client/v8/engine_support.h"

namespace orv::engine_test {
namespace {

enum class TColor { Red, Green };
// Adds nothing to its base; it exists to show that a descendant of a wrapper class does not
// inherit the wrapper's type code.
class TDerivedPromise : public Tv8Promise {
 public:
  using Tv8Promise::Tv8Promise;
};

// Native types and their codes; the wrapper classes match exactly.
static_assert(TTypeHelper::GetV8Type<void>() == V8T_UNDEFINED);
static_assert(TTypeHelper::GetV8Type<bool>() == V8T_BOOLEAN);
static_assert(TTypeHelper::GetV8Type<std::int8_t>() == V8T_INT8);
static_assert(TTypeHelper::GetV8Type<std::uint8_t>() == V8T_UINT8);
static_assert(TTypeHelper::GetV8Type<std::int16_t>() == V8T_INT16);
static_assert(TTypeHelper::GetV8Type<std::uint16_t>() == V8T_UINT16);
// char16_t is an unsigned type in C++, yet it shares the code of std::int16_t and not that of
// std::uint16_t.
static_assert(TTypeHelper::GetV8Type<char16_t>() == V8T_INT16);
static_assert(TTypeHelper::GetV8Type<std::int32_t>() == V8T_INT32);
static_assert(TTypeHelper::GetV8Type<std::uint32_t>() == V8T_UINT32);
static_assert(TTypeHelper::GetV8Type<std::int64_t>() == V8T_INT64);
static_assert(TTypeHelper::GetV8Type<std::uint64_t>() == V8T_UINT64);
// An enum class without a stated underlying type uses int, which agrees with the 32-bit code
// expected here.
static_assert(TTypeHelper::GetV8Type<TColor>() == V8T_INT32);
static_assert(TTypeHelper::GetV8Type<float>() == V8T_FLOAT);
// The native type travels as float, whereas the variant code varCurrency in the table below maps
// to 11, the same as varDouble.
static_assert(TTypeHelper::GetV8Type<Currency>() == V8T_FLOAT);
static_assert(TTypeHelper::GetV8Type<double>() == V8T_DOUBLE);
static_assert(TTypeHelper::GetV8Type<TDateTime>() == V8T_DATE);
static_assert(TTypeHelper::GetV8Type<const char16_t*>() == V8T_PSTRING);
static_assert(TTypeHelper::GetV8Type<const char*>() == V8T_PUTF8STRING);
static_assert(TTypeHelper::GetV8Type<std::u16string>() == V8T_STRING);
static_assert(TTypeHelper::GetV8Type<std::string>() == V8T_UTF8STRING);
static_assert(TTypeHelper::GetV8Type<TPoint*>() == V8T_OBJECT);
static_assert(TTypeHelper::GetV8Type<RefPtr<TPoint>>() == V8T_OBJECT);
// The pointee decides: a reference to a class derived from Tv8Object is an object, while a
// reference to a bare interface has a code of its own.
static_assert(TTypeHelper::GetV8Type<RefPtr<IShape>>() == V8T_INTERFACE);
static_assert(TTypeHelper::GetV8Type<RefPtr<Tv8JsObject>>() == V8T_JSOBJECT);
static_assert(TTypeHelper::GetV8Type<RefPtr<Tv8ClassConstructor>>() == V8T_CLASS_CONSTRUCTOR);
static_assert(TTypeHelper::GetV8Type<RefPtr<Tv8Promise>>() == V8T_PROMISE);
// Only Tv8Promise itself gets the promise code, so its descendant falls back to the general object
// code.
static_assert(TTypeHelper::GetV8Type<RefPtr<TDerivedPromise>>() == V8T_OBJECT);
static_assert(TTypeHelper::GetV8Type<RefPtr<Tv8PromiseResolver>>() == V8T_PROMISE_RESOLVER);
static_assert(TTypeHelper::GetV8Type<RefPtr<Tv8Function>>() == V8T_FUNCTION);
static_assert(TTypeHelper::GetV8Type<RefPtr<Tv8Callable>>() == V8T_FUNCTION);
static_assert(TTypeHelper::GetV8Type<RefPtr<Tv8ModuleNamespace>>() == V8T_MODULE_NAMESPACE);
static_assert(TTypeHelper::GetV8Type<RefPtr<TV8Array>>() == V8T_ARRAY);
static_assert(TTypeHelper::GetV8Type<Variant>() == V8T_VARIANT);
// An array code is 0x100000 plus the element's code: std::int32_t is 6, which gives 0x100006. The
// length 3 leaves no trace in it.
static_assert(TTypeHelper::GetV8Type<std::array<std::int32_t, 3>>() == 0x100006);
// Dynamic arrays go by their element's variant code.
static_assert(TTypeHelper::GetV8Type<std::vector<double>>() == 0x10000B);
// 0xC9 is 201, the code that varUString maps to in the table below.
static_assert(TTypeHelper::GetV8Type<std::vector<std::u16string>>() == 0x1000C9);
static_assert(TTypeHelper::GetV8Type<std::vector<std::uint8_t>>() == 0x100003);
static_assert(TTypeHelper::GetV8Type<std::vector<Variant>>() == 0x1001F5);

// The two directions are not inverses. varOleStr and varUString both become 201, which comes back
// as varUString; varString becomes 202, which also comes back as varUString. A change to one table
// therefore cannot be derived from the other.
TEST(EngineTypes, VariantCodesMapBothWays) {
  struct Case {
    TVarType variant;
    std::int32_t v8;
  };
  // Variant codes without a script counterpart, such as varError, give 0 just as varEmpty does.
  // Array variants go by their element: 0x2005 gives 0x100000 plus 11, the code of varDouble.
  const Case to_v8[] = {
      {varEmpty, 0},      {varNull, 0},      {varSmallint, 4},   {varInteger, 6},
      {varSingle, 10},    {varDouble, 11},   {varCurrency, 11},  {varDate, 12},
      {varOleStr, 201},   {0x4A, 201},       {varUString, 201},  {varString, 202},
      {varDispatch, 301}, {varUnknown, 301}, {varObject, 301},   {varBoolean, 1},
      {varShortInt, 2},   {varByte, 3},      {varWord, 5},       {varUInt32, 7},
      {varInt64, 8},      {varUInt64, 9},    {varJsObject, 302}, {varJsPromise, 305},
      {varJsArray, 600},  {0x200C, 600},     {0x2011, 601},      {0x2005, 0x10000B},
      {varError, 0},      {varVariant, 0},
  };
  for (const Case& c : to_v8) {
    EXPECT_EQ(TTypeHelper::GetV8Type(c.variant), c.v8) << "variant code " << c.variant;
  }
  // Type codes that no variant code stands for, such as 101 and 501, come back as varEmpty and do
  // not raise.
  const Case to_variant[] = {
      {varBoolean, 1},    {varShortInt, 2},     {varSmallint, 4},  {varInteger, 6},
      {varDate, 12},      {varUString, 201},    {varUString, 202}, {varUnknown, 301},
      {varUnknown, 304},  {varJsFunction, 307}, {0x200C, 600},     {0x2011, 602},
      {0x2003, 0x100006}, {varEmpty, 101},      {varEmpty, 501},   {varEmpty, 0},
  };
  for (const Case& c : to_variant) {
    EXPECT_EQ(TTypeHelper::GetVariantType(c.v8), c.variant) << "type code " << c.v8;
  }
  EXPECT_EQ(TTypeHelper::GetTypeSize(V8T_CLASS_CONSTRUCTOR), 0);
  EXPECT_EQ(TTypeHelper::GetTypeSize(V8T_UTF8STRING), 0);
  // For an array code the size is that of one element, here the 8 bytes of a double, and not that
  // of the whole array.
  EXPECT_EQ(TTypeHelper::GetTypeSize(0x10000B), 8);
  EXPECT_EQ(TTypeHelper::GetTypeSize(V8T_STRING), 2);
}

TEST(EngineTypes, VariantsGiveBackTheirObjectsAndInterfaces) {
  RefPtr<TPoint> point = New<TPoint>();
  const Variant held = point->AsVariant();
  EXPECT_EQ(TTypeHelper::VariantAsObject<TPoint>(held), point.get());
  // The cast is checked against the object's real class: the variant holds a plain TPoint, so
  // asking for its descendant gives null.
  EXPECT_EQ(TTypeHelper::VariantAsObject<TSpecialPoint>(held), nullptr);
  // TPoint has several bases, so its IShape part may lie at another address than the object; the
  // cast makes both sides point to that part.
  EXPECT_EQ(TTypeHelper::VariantAsInterface<IShape>(held).get(), static_cast<IShape*>(point.get()));
  TPoint* found = nullptr;
  EXPECT_TRUE(TTypeHelper::VariantIsObject<TPoint>(Variant::FromObject(point.get()), found));
  EXPECT_EQ(found, point.get());
  // Arrays (code 518) are never taken for objects.
  const Variant array = Variant::FromInterface(point->AsVariant().InterfaceRef(), varJsArray);
  EXPECT_EQ(TTypeHelper::VariantAsObject<Tv8Object>(array), nullptr);
  // The interface is the same one as in the array case and only the variant code differs, so it is
  // the code that rules an array out.
  const Variant function = Variant::FromInterface(point->AsVariant().InterfaceRef(), varJsFunction);
  EXPECT_EQ(TTypeHelper::VariantAsObject<Tv8Object>(function), point.get());
  // A variant that holds a number is answered with false, and the output argument may be left out.
  EXPECT_FALSE(TTypeHelper::VariantIsObject<TPoint>(Variant(3)));
}

TEST(EngineTypes, OleCompatibleFormTurnsScriptValuesIntoInterfaces) {
  // Script-only codes become varUnknown and varUString becomes varOleStr, while a code like
  // varInteger passes unchanged.
  EXPECT_EQ(TTypeHelper::OlePromotion(varJsPromise), varUnknown);
  EXPECT_EQ(TTypeHelper::OlePromotion(varInteger), varInteger);
  EXPECT_EQ(TTypeHelper::OlePromotion(varUString), varOleStr);
  RefPtr<TPoint> point = New<TPoint>();
  const Variant script = Variant::FromInterface(point->AsVariant().InterfaceRef(), varJsObject);
  const Variant ole = TTypeHelper::ToOleCompatible(script);
  EXPECT_EQ(ole.VarType(), varUnknown);
  // Only the type code is rewritten; the variant still refers to the very same interface pointer.
  EXPECT_EQ(ole.Interface(), script.Interface());
  EXPECT_EQ(TTypeHelper::ToOleCompatible(Variant("x")).VarType(), varOleStr);
}

TEST(EngineTypes, OnlyScriptObjectsPassTheDeveloperCheck) {
  TObject plain;
  RefPtr<TPoint> point = New<TPoint>();
  EXPECT_THROW(TTypeHelper::InheritsAssert(&plain), EAssertionFailed);
  EXPECT_NO_THROW(TTypeHelper::InheritsAssert(point.get()));
  // Null passes the check, so a caller that needs an object must test for null itself.
  EXPECT_NO_THROW(TTypeHelper::InheritsAssert(nullptr));
}

TEST(EngineTypes, JoinQuotedDoublesQuotes) {
  const std::vector<std::string> texts{"a", "it's"};
  // A quote inside a text is doubled, so it's becomes 'it''s', and the separator stands only
  // between items.
  EXPECT_EQ(joinQuoted(" | ", texts), "'a' | 'it''s'");
  // An empty list gives an empty string, not a pair of quotes.
  EXPECT_EQ(joinQuoted(" | ", {}), "");
}

}  // namespace
}  // namespace orv::engine_test
