// The parts of native calls that need no engine: the C type-name table with
// its codes, the calling-convention names, the candidates a library path
// is tried as, and the rtl layers (loading by path, the floating-point
// environment kept across a load, libffi calls).
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <string>
#include <vector>

#include "client/api/classes/native_call_js.h"
#include "client/api/classes/native_library_js.h"
#include "rtl/dynamic_library.h"
#include "rtl/exception.h"
#include "rtl/native_invoke.h"

namespace orv {
namespace {

using Helper = TLibraryMethodJSHelper;

// The codes are built from parts: the low bits name the base type, 0x2000 marks an array and
// 0x4000 a pointer. "int*[]" is thus 0x4000 + 0x2000 + 0x0003 = 0x6003. Strings and void* have
// codes of their own, so their star adds no 0x4000: "char*" is 0x0100 and "char*[]" 0x2100, while
// "void**" is 0x0101 + 0x4000 = 0x4101.
TEST(NativeTypes, EveryNameAndFormHasItsCode) {
  struct Row {
    const char* name;
    TVarType code;
  };
  const std::vector<Row> rows = {
      {"bool", 0x000B},
      {"bool[]", 0x200B},
      {"bool*", 0x400B},
      {"bool*[]", 0x600B},
      {"signed char", 0x0010},
      {"unsigned char*", 0x4011},
      {"short", 0x0002},
      {"unsigned short[]", 0x2012},
      {"int", 0x0003},
      {"int[]", 0x2003},
      {"int*", 0x4003},
      {"int*[]", 0x6003},
      {"unsigned int", 0x0013},
      {"int64", 0x0014},
      {"unsigned int64*", 0x4015},
      {"long", 0x0014},
      {"long*", 0x4014},
      {"unsigned long", 0x0015},
      {"unsigned long[]", 0x2015},
      {"float", 0x0004},
      {"double*", 0x4005},
      {"long double", 0x0005},
      {"char", 0x0011},
      {"char[]", 0x2011},
      {"char*", 0x0100},
      {"char*[]", 0x2100},
      {"wchar", 0x0013},
      {"wchar_t", 0x0013},
      {"wchar_t[]", 0x2013},
      {"wchar*", 0x0103},
      {"wchar_t*", 0x0103},
      {"wchar_t*[]", 0x2103},
      {"char16", 0x0012},
      {"char16_t", 0x0012},
      {"char16_t[]", 0x2012},
      {"char16*", 0x0102},
      {"char16_t*", 0x0102},
      {"char16_t*[]", 0x2102},
      {"void", 0x0000},
      {"void*", 0x0101},
      {"void*[]", 0x2101},
      {"void**", 0x4101},
      {"void**[]", 0x6101},
      {"variant", 0x000C},
      {"variant[]", 0x200C},
      {"variant*", 0x400C},
      {"variant*[]", 0x600C},
      {"IUnknown*", 0x000D},
      {"IUnknown*[]", 0x200D},
      {"IUnknown**", 0x400D},
      {"IUnknown**[]", 0x600D},
      {"IDispatch*", 0x0009},
      {"IDispatch*[]", 0x2009},
      {"IDispatch**", 0x4009},
      {"IDispatch**[]", 0x6009},
      {"const char*", 0x0100},
      {"char const*", 0x0100},
      {"char* const", 0x0100},
      {"const wchar_t*", 0x0103},
      {"const char16_t*", 0x0102},
      {"const IUnknown*", 0x000D},
      {"INT", 0x0003},
      {"Bool", 0x000B},
      {"LONG DOUBLE", 0x0005},
  };
  // The assertion on has_value comes first because the next two lines dereference the optional.
  // name_ keeps the spelling that was asked for: "INT" finds the code of "int" but comes back as
  // "INT".
  for (const Row& row : rows) {
    const auto type = TLibraryMethodJS::FindType(row.name);
    ASSERT_TRUE(type.has_value()) << row.name;
    EXPECT_EQ(type->VarType, row.code) << row.name;
    EXPECT_EQ(type->name_, row.name);
  }
}

// These names are dereferenced without a check, so a name dropped from the table breaks this test
// badly rather than with a message. On 64-bit Linux long has 64 bits and wchar_t 32, which is why
// "long" shares 0x0014 with "int64" and "wchar_t" shares 0x0013 with "unsigned int" in the rows
// above.
TEST(NativeTypes, NativeScalarsFollowTheLinuxAbi) {
  EXPECT_EQ(TLibraryMethodJS::FindType("long")->TypeInfo, TNativeType::kSInt64);
  EXPECT_EQ(TLibraryMethodJS::FindType("unsigned long")->TypeInfo, TNativeType::kUInt64);
  EXPECT_EQ(TLibraryMethodJS::FindType("wchar_t")->TypeInfo, TNativeType::kUInt32);
  EXPECT_EQ(TLibraryMethodJS::FindType("char16_t")->TypeInfo, TNativeType::kUInt16);
  EXPECT_EQ(TLibraryMethodJS::FindType("long double")->TypeInfo, TNativeType::kDouble);
  EXPECT_EQ(TLibraryMethodJS::FindType("bool")->TypeInfo, TNativeType::kBool);
  EXPECT_EQ(TLibraryMethodJS::FindType("char*")->TypeInfo, TNativeType::kPointer);
  EXPECT_EQ(TLibraryMethodJS::FindType("void")->TypeInfo, TNativeType::kVoid);
}

// Type names ignore case, but the const qualifier must be lower case and blanks count: "const
// char*" is known, "CONST char*" and "int " are not. A second star is accepted after void,
// variant-like interface names aside, but not after char.
TEST(NativeTypes, UnknownNamesAreReportedAsGiven) {
  for (const char* name : {"CONST char*", "int ", " int", "unsigned  int", "", "string", "char**",
                           "int[][]", "constchar*", "long long"}) {
    EXPECT_FALSE(TLibraryMethodJS::FindType(name).has_value()) << '"' << name << '"';
  }
  // get_type throws where FindType returns an empty optional. The message ends in a source line
  // number, so the comparison stops just before it and survives edits to that source.
  try {
    TLibraryMethodJS::get_type("CONST char*");
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(
        "Not supported Library.getMethod() argument type CONST char* (native_library_js.cc, "
        "line "))
        << e.what();
  }
}

// Names are matched without regard to case. What matches nothing falls back to kStdCall instead of
// failing, and that includes the empty name and " cdecl", whose leading blank is not trimmed.
TEST(NativeTypes, ConventionNames) {
  using C = Helper::TCallingConvention;
  const std::vector<std::pair<const char*, C>> rows = {
      {"stdcall", C::kStdCall},   {"cdecl", C::kCdecl},       {"CDECL", C::kCdecl},
      {"safecall", C::kSafeCall}, {"SafeCall", C::kSafeCall}, {"pascal", C::kPascal},
      {"register", C::kRegister}, {"", C::kStdCall},          {"nonsense", C::kStdCall},
      {" cdecl", C::kStdCall},
  };
  for (const auto& [name, convention] : rows)
    EXPECT_EQ(Helper::_GetCallingConvention(name), convention) << name;
}

// The order matters to whoever tries the candidates in turn: the path as given, then with ".so",
// then with "lib" as well. The prefix goes before the file name, not before the whole path, so
// "/opt/app/native_test" ends as "/opt/app/libnative_test.so".
TEST(NativeTypes, CandidatesOfAPath) {
  EXPECT_EQ(TLibraryJS::Candidates("/opt/app/native_test"),
            (std::vector<std::string>{"/opt/app/native_test", "/opt/app/native_test.so",
                                      "/opt/app/libnative_test.so"}));
  EXPECT_EQ(TLibraryJS::Candidates("native_test"),
            (std::vector<std::string>{"native_test", "native_test.so", "libnative_test.so"}));
}

// The message lists the two derived forms, not the path as given, and is compared character by
// character.
TEST(NativeTypes, AMissingLibraryNamesBothForms) {
  try {
    TLibraryJS::LoadResolved("/nonexistent/folder/nothing");
    FAIL() << "loaded";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "Library /nonexistent/folder/nothing.so or /nonexistent/folder/libnothing.so) "
                 "does not exists!");
  }
}

// The rounding mode is read before the first load attempt and compared after a failed and a
// successful one, so either of them changing it would show.
TEST(NativeTypes, LoadingKeepsTheFloatingPointEnvironment) {
  const int before = std::fegetround();
  std::string error;
  // A failed load returns null and puts its reason in the string. The second call leaves that
  // argument out.
  EXPECT_EQ(LoadDynamicLibrary("/nonexistent/lib.so", &error), nullptr);
  EXPECT_FALSE(error.empty());
  TLibraryHandle library = LoadDynamicLibrary(ORV_NATIVE_TEST_LIBRARY);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(std::fegetround(), before);
  EXPECT_TRUE(IsDynamicLibraryLoaded(ORV_NATIVE_TEST_LIBRARY));
  EXPECT_EQ(DynamicLibrarySymbol(library, "no_such_export"), nullptr);
  void* add = DynamicLibrarySymbol(library, "add");
  ASSERT_NE(add, nullptr);
  // The arguments keep the type they are created with and get just their s32 member set, so this
  // call also relies on that default suiting "add": 40 + 2 gives 42.
  std::vector<TNativeArgument> args(2);
  args[0].value.s32 = 40;
  args[1].value.s32 = 2;
  EXPECT_EQ(InvokeNative(add, TNativeType::kSInt32, args).s32, 42);
  // Void is no type for an argument, and the call is answered with an exception.
  std::vector<TNativeArgument> wrong(1);
  wrong[0].type = TNativeType::kVoid;
  EXPECT_THROW(InvokeNative(add, TNativeType::kSInt32, wrong), Exception);
  // One load is matched by one free, after which the library is gone from the process. The address
  // in add must not be called from here on.
  FreeDynamicLibrary(library);
  EXPECT_FALSE(IsDynamicLibraryLoaded(ORV_NATIVE_TEST_LIBRARY));
}

}  // namespace
}  // namespace orv
