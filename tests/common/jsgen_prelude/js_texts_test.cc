// The generated texts byte for byte against the golden files, the keys that
// leave methods and typings out, and the names that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/js.h"
#include "rtl/exception.h"

namespace orv {
namespace {

// Compares the script text that the JSGenerate functions return with stored files, and checks
// which arguments make them raise EArgumentException. Golden reads a stored file in binary mode,
// so that line ends reach the comparison unchanged, and a file that cannot be opened fails the
// test under its name. JoinLines turns a list of typings into one text, with a line end after the
// last entry too, and CountOf shows how many methods a text holds. The tests share no state but an
// empty exclusion list.
std::string Golden(const std::string& name) {
  std::ifstream file(std::string(ORV_FIXTURES_DIR) + "/jsgen_prelude/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The search resumes one character after a hit rather than behind it, so overlapping hits count
// too: "aa" is found twice in "aaa".
std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

const std::vector<std::string> kNone;

// ---------------------------------------------------------------------------
// Base types

TEST(BaseTypes, ScriptAndDeclarationsAreTheGoldenTexts) {
  // Both arguments start out filled, so the comparison also shows that the call replaces their
  // content instead of appending to it.
  std::string script = "old script";
  std::string declarations = "old declarations";
  JSGenerate_BaseTypes(script, declarations, true);
  EXPECT_EQ(script, Golden("base_types.js"));
  EXPECT_EQ(declarations, Golden("base_types.d.ts"));
  // The same text on every call.
  std::string again;
  std::string unused;
  JSGenerate_BaseTypes(again, unused, true);
  EXPECT_EQ(again, script);
}

TEST(BaseTypes, WithoutDeclarationsTheDeclarationArgumentIsUntouched) {
  std::string script;
  // The mixed line ends would reveal a call that rewrites the text as well as one that clears it.
  std::string declarations = "kept \r\n as it was\n";
  JSGenerate_BaseTypes(script, declarations, false);
  EXPECT_EQ(declarations, "kept \r\n as it was\n");
  EXPECT_EQ(script, Golden("base_types.js"));
}

// ---------------------------------------------------------------------------
// Sequence generators

TEST(Generators, EmptyListGivesTheBareFunction) {
  EXPECT_EQ(JSGenerate_Generators({}), "(()=>{\n}) ()");
}

TEST(Generators, OwnCodeIsKeptAndMissingCodeGetsAPlainClass) {
  const JSGeneratorSource generators[] = {
      {"Invoice", "class Invoice extends Generator { static prefix = \"INV\"; }"},
      {"Plain", ""},
  };
  EXPECT_EQ(JSGenerate_Generators(generators), Golden("generators.js"));
}

TEST(Generators, NamesThatAreNoIdentifiersAreRefused) {
  // Besides empty names, leading digits and punctuation, the list holds reserved words and a name
  // with a letter beyond ASCII, which JavaScript itself would allow but the generator refuses.
  const char* const badNames[] = {
      "",     "1st",   "a-b",  "a b",  "a.b",  "x=1;process.exit(1)", "caf\xC3\xA9", "class",
      "this", "yield", "eval", "a\nb", "${x}",
  };
  for (const char* name : badNames) {
    // The bad name stands second, so a check of the first entry alone would let it through.
    const JSGeneratorSource generators[] = {{"Good", ""}, {name, "class X {}"}};
    try {
      JSGenerate_Generators(generators);
      ADD_FAILURE() << "accepted \"" << name << "\"";
    } catch (const EArgumentException& e) {
      EXPECT_EQ(e.Message(),
                "Generator name \"" + std::string(name) + "\" is not a valid script identifier");
    }
  }
  // "Classic" begins with the reserved word "class" and must pass: names are compared with
  // reserved words as a whole.
  const JSGeneratorSource good[] = {{"_x", ""}, {"$y", ""}, {"Gen2", ""}, {"Classic", ""}};
  EXPECT_NO_THROW(JSGenerate_Generators(good));
}

// ---------------------------------------------------------------------------
// Collection methods

TEST(CollectionMethods, TextsForNoOneAndTwoChildPropertiesAreTheGoldenTexts) {
  EXPECT_EQ(JSGenerate_ClassArrayManipulationMethods("__records", "", "", kNone),
            Golden("collection_methods.js"));
  EXPECT_EQ(JSGenerate_ClassArrayManipulationMethods("__apps", "children", "", kNone),
            Golden("collection_methods_children.js"));
  EXPECT_EQ(
      JSGenerate_ClassArrayManipulationMethods("Attributes", "attributes", "subattributes", kNone),
      Golden("collection_methods_two_children.js"));
}

TEST(CollectionMethods, OnlyASecondChildPropertyWritesNoRecursiveMethod) {
  const std::string text =
      JSGenerate_ClassArrayManipulationMethods("__records", "", "children", kNone);
  EXPECT_EQ(text, Golden("collection_methods.js"));
  // These 22 methods and the two recursive ones that a first child property brings make the 24
  // counted in the next test.
  EXPECT_EQ(CountOf(text, ".prototype"), 22u);
  EXPECT_EQ(text.find("{CLASS}"), std::string::npos);
}

TEST(CollectionMethods, ExcludedKeysLeaveExactlyTheirMethodsOut) {
  const std::string all = JSGenerate_ClassArrayManipulationMethods("Items", "sub", "", kNone);
  // The leading line end keeps uses of the prototype inside method bodies out of the count. It
  // also misses the method that opens the text, hence the added one.
  EXPECT_EQ(CountOf(all, "\nItems.prototype") + 1, 24u);
  // Three of the five keys name a method, so 24 becomes 21. "length" matches no method, and "Push"
  // differs from "push" in case.
  const std::vector<std::string> excluded = {"[Symbol.iterator]", "findRecursive", "splice",
                                             "length", "Push"};
  const std::string text = JSGenerate_ClassArrayManipulationMethods("Items", "sub", "", excluded);
  EXPECT_EQ(CountOf(text, "\nItems.prototype") + 1, 21u);
  EXPECT_EQ(text.find("Items.prototype[Symbol.iterator]"), std::string::npos);
  EXPECT_EQ(text.find("Items.prototype.findRecursive"), std::string::npos);
  EXPECT_EQ(text.find("Items.prototype.splice"), std::string::npos);
  EXPECT_NE(text.find("Items.prototype.forEachRecursive"), std::string::npos);
  EXPECT_NE(text.find("Items.prototype.push"), std::string::npos);  // keys match exactly
  // The text still ends with a closed method and its line end after methods were left out.
  EXPECT_EQ(text.rfind("}\n"), text.size() - 2);
}

TEST(CollectionMethods, NamesThatAreNoIdentifiersAreRefused) {
  EXPECT_THROW(JSGenerate_ClassArrayManipulationMethods("Bad Name", "", "", kNone),
               EArgumentException);
  EXPECT_THROW(JSGenerate_ClassArrayManipulationMethods("Items", "a.b", "", kNone),
               EArgumentException);
  EXPECT_THROW(JSGenerate_ClassArrayManipulationMethods("Items", "sub", "x)||(y", kNone),
               EArgumentException);
  EXPECT_THROW(JSGenerate_ClassArrayManipulationMethodsTypeDefines("__record[]", kNone),
               EArgumentException);
}

// ---------------------------------------------------------------------------
// Typings

TEST(CollectionTypings, AllTypingsAreTheGoldenList) {
  EXPECT_EQ(JoinLines(JSGenerate_ClassArrayManipulationMethodsTypeDefines("__record", kNone)),
            Golden("collection_typings.txt"));
}

TEST(CollectionTypings, ExclusionsRemoveOnlyTheirOwnDeclaration) {
  const std::vector<std::string> all =
      JSGenerate_ClassArrayManipulationMethodsTypeDefines("__record", kNone);
  ASSERT_EQ(all.size(), 31u);
  struct Case {
    std::string key;
    std::string removed;  // empty: nothing is removed
  };
  // The key of the length typing is its leading word "readonly", so "length" removes nothing.
  const Case cases[] = {
      {"length", ""},
      {"readonly", "readonly length: number"},
      {"add", "add(): __record"},
      {"[Symbol.iterator]", "[Symbol.iterator](): Iterator<__record>"},
      {"splice", "splice( index: number, howmany?: number, ...records: any[] ): __record[]"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = all;
    // Erasing by value keeps the order of the remaining typings. An empty string equals none of
    // them, so for "length" the full list is expected.
    std::erase(expected, c.removed);
    // The pointer and the count of one pass the single key as a list.
    EXPECT_EQ(JSGenerate_ClassArrayManipulationMethodsTypeDefines("__record", {&c.key, 1}),
              expected)
        << c.key;
  }
}

}  // namespace
}  // namespace orv
