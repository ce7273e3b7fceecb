/*
 * Turns the JSON description of a data class into the TJsDataClassInfo that the script generators
 * take. ClassFixtures loads the whole directory and ClassFixtureNamed a single stem; both read the
 * file with ReadFile and pass it to ClassInfoFromJson, which also hands out the collection extra.
 * The small readers in fixture_detail decide what an absent key means: an empty text, nullopt,
 * false or a given fallback.
 */
#pragma once
// The data classes of the fixtures: one JSON description per class under
// tests/fixtures/jsgen_classes, with the golden texts beside it:
//   <stem>.mjs   the module (export form, import statements, own script)
//   <stem>.js    the plain form with cache imports, as temporary classes use
//   <stem>.d.ts  the declarations
// Together the classes form one schema, so the declarations compile as a
// whole. ORV_WRITE_GOLDEN=1 in the environment rewrites the golden texts.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/js.h"
#include "common/json.h"

namespace orv::test {

inline std::string ClassFixturesDir() { return std::string(ORV_FIXTURES_DIR) + "/jsgen_classes"; }

// A file that cannot be opened gives an empty text, not an error. Binary mode keeps line ends as
// they are, so golden texts can be compared byte for byte.
inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The class of a fixture, and the collection extra it is generated with.
struct ClassFixture {
  std::string stem;
  TJsDataClassInfo info;
  std::string collectionExtra;
};

namespace fixture_detail {

inline std::string Text(const TJSONValue& object, std::string_view name) {
  const TJSONValue* value = object.Find(name);
  return value && value->IsString() ? std::string(value->Text()) : std::string();
}

// Unlike Text, keeps an absent name (nullopt) apart from an empty string.
inline std::optional<std::string> OptionalText(const TJSONValue& object, std::string_view name) {
  const TJSONValue* value = object.Find(name);
  if (!value || !value->IsString()) return std::nullopt;
  return std::string(value->Text());
}

inline bool Flag(const TJSONValue& object, std::string_view name) {
  const TJSONValue* value = object.Find(name);
  return value && value->IsTrue();
}

// The JSON holds the enumerator's name, which the type info turns into its ordinal; an absent or
// empty text gives the fallback.
template <class E>
E EnumValue(const TJSONValue& object, std::string_view name, E fallback) {
  const std::string text = Text(object, name);
  return text.empty() ? fallback : static_cast<E>(EnumTypeInfo<E>().OrdinalOf(text));
}

}  // namespace fixture_detail

inline TJsDataClassInfo ClassInfoFromJson(std::string_view json, std::string* collectionExtra) {
  using namespace fixture_detail;
  // root and the items below refer into document, so it must live until the end of the function;
  // the strings put into info are copies.
  TJSONDocument document;
  document.Parse(json);
  const TJSONValue& root = *document.Root();
  TJsDataClassInfo info;
  info.name = Text(root, "name");
  info.jsName = Text(root, "jsName");
  info.baseJsName = OptionalText(root, "base");
  info.rootJsName = OptionalText(root, "root");
  info.isDocumentClass = Flag(root, "document");
  // Taken from the database name and not from a key of the JSON: a name that starts with SYS$ or
  // LOG$ makes a system class.
  info.isSystemClass = info.name.starts_with("SYS$") || info.name.starts_with("LOG$");
  info.hasDetails = Flag(root, "hasDetails");
  info.layoutCode = Text(root, "layout");
  info.script = Text(root, "script");
  info.editorApp = Text(root, "editor");
  info.searchApp = Text(root, "search");
  if (const TJSONValue* fields = root.Find("fields"))
    for (const TJSONValue* item : fields->Children()) {
      TJsFieldInfo field;
      field.jsName = Text(*item, "jsName");
      field.name = Text(*item, "name");
      field.source = Text(*item, "source");
      field.kind = EnumValue(*item, "kind", TDataClassField::Kind::Data);
      field.dataType = EnumValue(*item, "type", TDataClassField::dtVarString);
      // Read through the value's text, so a level of 2 arrives as "2" and becomes 2; without the
      // key the field keeps its default level.
      if (const TJSONValue* level = item->Find("level"))
        field.level = std::stoi(std::string(level->Text()));
      field.lookupClassName = Text(*item, "lookupClass");
      field.lookupClassJsName = OptionalText(*item, "lookupJsName");
      info.fields.push_back(std::move(field));
    }
  if (const TJSONValue* dependents = root.Find("dependents"))
    for (const TJSONValue* item : dependents->Children()) {
      TJsDependencyInfo dependency;
      dependency.jsName = Text(*item, "jsName");
      dependency.type =
          EnumValue(*item, "type", TDataClassTypes::DependencyType::MasterDetailDependency);
      dependency.otherClassName = Text(*item, "className");
      dependency.otherClassJsName = OptionalText(*item, "classJsName");
      dependency.relationName = Text(*item, "relation");
      info.dependents.push_back(std::move(dependency));
    }
  // Callers that do not need the extra may pass null.
  if (collectionExtra) *collectionExtra = Text(root, "collectionExtra");
  return info;
}

inline std::vector<ClassFixture> ClassFixtures() {
  std::vector<ClassFixture> fixtures;
  for (const auto& entry : std::filesystem::directory_iterator(ClassFixturesDir())) {
    // The golden texts lie in the same directory and are passed over.
    if (entry.path().extension() != ".json") continue;
    ClassFixture fixture;
    fixture.stem = entry.path().stem().string();
    fixture.info = ClassInfoFromJson(ReadFile(entry.path().string()), &fixture.collectionExtra);
    fixtures.push_back(std::move(fixture));
  }
  // directory_iterator gives no fixed order; sorting by stem makes it the same on each machine.
  std::sort(fixtures.begin(), fixtures.end(),
            [](const ClassFixture& a, const ClassFixture& b) { return a.stem < b.stem; });
  return fixtures;
}

inline ClassFixture ClassFixtureNamed(const std::string& stem) {
  ClassFixture fixture;
  fixture.stem = stem;
  fixture.info = ClassInfoFromJson(ReadFile(ClassFixturesDir() + "/" + stem + ".json"),
                                   &fixture.collectionExtra);
  return fixture;
}

// The forms of the golden module and plain texts.
inline const TJsClassModuleForm kModuleForm{.exportForm = true};
inline const TJsClassModuleForm kPlainForm{.cacheImports = true};

}  // namespace orv::test
