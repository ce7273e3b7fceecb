// The TypeScript declarations and outlines that class templates write: the
// fake classes against golden files, and the rules one case at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/v8/class_template_of.h"
#include "client/v8/classes_fake.h"
#include "client/v8/engine_support.h"
#include "client/v8/property_template.h"

namespace orv::engine_test {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(ORV_FIXTURES_DIR) + "/engine_classes/" + name;
}

// Compares the text with the golden file byte for byte (line breaks are
// CR LF). A differing text is written beside the build for inspection.
void ExpectGolden(const std::string& name, const std::string& text) {
  std::ifstream file(Fixture(name), std::ios::binary);
  std::stringstream golden;
  // The streams are binary so that the CR LF breaks survive unchanged. A golden file that cannot
  // be opened yields an empty text here, so it counts as a difference and the .actual file is
  // still written.
  golden << file.rdbuf();
  if (golden.str() == text) return;
  const std::string actual = std::string(ORV_BINARY_DIR) + "/" + name + ".actual";
  std::ofstream(actual, std::ios::binary) << text;
  // ADD_FAILURE lets the test go on, so a difference in the first golden file does not hide one in
  // the second.
  ADD_FAILURE() << name << " differs from its golden file; the text is in " << actual;
}

// Runs `body` with an engine (no context is needed for declarations).
void WithEngine(const std::function<void(Tv8Engine&)>& body) {
  OnFreshThread([&] {
    Tv8Engine engine(nullptr, nullptr, nullptr);
    body(engine);
    // Destroy must run on the thread that made the engine and raises if a context is still alive,
    // so the body must leave none behind.
    engine.Destroy();
  });
}

TEST(EngineDeclarations, FakeClassesMatchTheirGoldenFiles) {
  WithEngine([](Tv8Engine& engine) {
    RegisterFakeClasses(engine);
    std::string declarations;
    std::string outlines;
    // Both texts follow the order of the engine's template list, and the extra declarations below
    // are appended to the first. Changing either order changes the golden text.
    for (TClassTemplate* class_template : engine.class_templates()) {
      declarations += class_template->GenerateTypeDeclaration(false, true);
      outlines += class_template->ToString() + "\n";
    }
    const std::vector<std::string> exclude{"label: string"};
    const std::vector<std::string> additional{"extra?: boolean"};
    // The apostrophe in the second name makes the golden file cover quoting inside the
    // single-quoted Omit list.
    const std::vector<std::string> omit{"label", "it's"};
    TClassTemplate* shape = engine.GetClass("Shape");
    TClassTemplate* circle = engine.GetClass("Circle");
    declarations += shape->GenerateInterfaceDeclaration({}, {}, {}, true, true, false);
    declarations +=
        circle->GenerateInterfaceDeclaration(exclude, additional, omit, false, false, true);
    declarations += circle->GenerateTypeDeclaration(true, false);
    declarations += circle->GenerateTypeDeclaration(false, false);
    ExpectGolden("fake_classes.d.ts", declarations);
    ExpectGolden("fake_classes_outline.txt", outlines);
  });
}

TEST(EngineDeclarations, ClassWithConstructorPropertyAndMethod) {
  WithEngine([](Tv8Engine& engine) {
    auto& cache = engine.AddClass<TBag>("Cache");
    cache
        .New([](Tv8Context&, const std::string&, V8Persistent) { return New<TBag>(); },
             "constructor(size: number)")
        .StaticProperty<std::string>(
            "rootDir", [](Tv8Context&) { return std::string("/"); }, nullptr,
            "static readonly rootDir: string")
        .FunctionDescription("clear", "clear(): void");
    // The generator adds the indent, the semicolon and the CR LF to the bare descriptions, and
    // puts the constructor first, then the static member, then the method.
    EXPECT_EQ(cache.GenerateTypeDeclaration(false, true),
              "declare class Cache {\r\n"
              "  constructor(size: number);\r\n"
              "  static readonly rootDir: string;\r\n"
              "  clear(): void;\r\n"
              "}\r\n");
  });
}

TEST(EngineDeclarations, DeclarationHeadsReplaceTheClassLine) {
  WithEngine([](Tv8Engine& engine) {
    auto& query = engine.AddClass<TBag>("__Query");
    query.New(nullptr, "interface __Query<Ts>");
    EXPECT_TRUE(query.GenerateTypeDeclaration(false, true)
                    .starts_with("declare interface __Query<Ts> {\r\n"));
    // The text is taken over as the head unchanged: it gets no Intf suffix, and the export asked
    // for by the first flag does not appear either, while declare was put in front of it above.
    EXPECT_EQ(query.GenerateInterfaceDeclaration({}, {}, {}, true, false, false),
              "interface __Query<Ts> {\r\n}\r\n");
    // Without a constructor text the class line is generated, and nothing
    // starts the text when neither export nor declare is asked.
    auto& bare = engine.AddClass<TBag>("Bare");
    bare.New(nullptr, "");
    EXPECT_EQ(bare.GenerateTypeDeclaration(false, false), "class Bare {\r\n}\r\n");
    EXPECT_EQ(bare.GenerateTypeDeclaration(true, false), "export class Bare {\r\n}\r\n");
    // With both flags set, declare wins over export.
    EXPECT_EQ(bare.GenerateTypeDeclaration(true, true), "declare class Bare {\r\n}\r\n");
  });
}

TEST(EngineDeclarations, InterfacesMakePropertiesOptional) {
  WithEngine([](Tv8Engine& engine) {
    auto& attribute = engine.AddClass<TShape>("Attribute");
    auto& style = engine.AddClass<TCircle>("Style");
    attribute.New(nullptr, "");
    style.New(nullptr, "constructor(init?: StyleIntf)")
        .Inherits(attribute)
        .PropertyDescription("margins", "get margins(): Margins")
        .PropertyDescription("owner", "readonly owner: Attribute")
        .PropertyDescription("__hidden", "")
        .PropertyDescription("color", "color: string");
    const std::vector<std::string> omit{"font", "click"};
    // The first flag asks for export, the second keeps readonly properties and the third asks for
    // declare. With the second off, owner is dropped. The getter text "get margins(): Margins"
    // turns into "margins?: Margins", and __hidden, which has no description, is left out.
    EXPECT_EQ(style.GenerateInterfaceDeclaration({}, {}, omit, false, false, true),
              "declare interface StyleIntf extends Omit<AttributeIntf, 'font' | 'click'> {\r\n"
              "  margins?: Margins;\r\n"
              "  color?: string;\r\n"
              "}\r\n");
    // An exclusion is given as the description text, not as the bare name that omit takes. With
    // the omit list empty, the parent's name stands without an Omit around it.
    const std::vector<std::string> exclude{"color: string"};
    EXPECT_EQ(style.GenerateInterfaceDeclaration(exclude, {}, {}, true, true, false),
              "export interface StyleIntf extends AttributeIntf {\r\n"
              "  margins?: Margins;\r\n"
              "  owner?: Attribute;\r\n"
              "}\r\n");
  });
}

TEST(EngineDeclarations, OutlineListsVisibleMembers) {
  WithEngine([](Tv8Engine& engine) {
    auto& files = engine.AddClass<TBag>("Files");
    files.New(nullptr, "").StaticFunctionDescription("open", "");
    EXPECT_EQ(files.ToString(), "class Files{\r\n  static open();\r\n}");
    // Describing open again replaces its text and keeps its place. close and __internal are both
    // described with an empty text, yet close is listed as its name and parentheses, while
    // __internal with its two leading underscores is left out.
    files.StaticFunctionDescription("open", "open(path: string): Files")
        .StaticFunctionDescription("__internal", "")
        .FunctionDescription("close", "")
        .PropertyDescription("path", "readonly path: string")
        .PropertyDescription("__raw", "");
    // A property is outlined as get plus its name, so path reads getpath() whatever its
    // description says.
    EXPECT_EQ(files.ToString(),
              "class Files{\r\n"
              "  static open(path: string): Files;\r\n"
              "  close();\r\n"
              "  getpath();\r\n"
              "}");
    // A described method is listed in the declarations, absent on the
    // script side, and found by name.
    ASSERT_NE(files.GetFunction("close"), nullptr);
    // Instance and static members are looked up separately, so the static open is not found among
    // the instance methods.
    EXPECT_EQ(files.GetFunction("open"), nullptr);
    EXPECT_NE(files.GetStaticFunction("open"), nullptr);
    EXPECT_EQ(files.GetProperty("path")->desc(), "readonly path: string");
    EXPECT_EQ(files.GetStaticProperty("path"), nullptr);
  });
}

TEST(EngineDeclarations, DescribedMembersAreAbsentFromScripts) {
  WithContext(
      [](EngineRun& run) {
        // typeof would also answer undefined for a member that exists without a value; the in
        // operator checks that unit itself is absent.
        EXPECT_TRUE(run.context().Eval<bool>(
            "/test/d.js", "typeof new Shape().area === 'undefined' && !('unit' in Circle)"));
      },
      [](Tv8Engine& engine) { RegisterFakeClasses(engine); });
}

}  // namespace
}  // namespace orv::engine_test
