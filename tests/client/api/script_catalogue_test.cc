// The script API as registered: the census of classes, members and
// declarations against the catalogue and its totals, the order of the
// classes on the global object, parent links, constants, the refusing
// constructors, and that no member is left without its body.
#include "client/api/registration/script_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "client/api/script_api_harness.h"
#include "client/v8/class_template_of.h"
#include "common/environment.h"
#include "common/js.h"
#include "rtl/exception.h"

namespace orv::api_test {
namespace {

using enum TScriptMemberKind;

// A kind without members gets no key at all. The caller reads with at(), which then throws, so a
// vanished kind fails the test and is not taken for a zero.
std::map<TScriptMemberKind, int> CountByKind() {
  std::map<TScriptMemberKind, int> counts;
  for (const TScriptClassRow& row : ScriptCatalogue()) {
    for (const TScriptMemberRow& member : row.members) ++counts[member.kind];
  }
  return counts;
}

TEST(ScriptCatalogue, RowsMatchTheRegistrationTotals) {
  // A wrong size ends the test here, before front(), back() and the fixed indexes read a catalogue
  // that may be too short. The totals below are written out by hand, so adding or removing a class
  // or a member means changing them too.
  ASSERT_EQ(ScriptCatalogue().size(), 79u);
  EXPECT_EQ(ScriptCatalogue().front().name, "Orvandel");
  EXPECT_EQ(ScriptCatalogue()[1].name, "Session");
  EXPECT_EQ(ScriptCatalogue()[2].name, "SessionContext");
  EXPECT_EQ(ScriptCatalogue().back().name, "ObjectLocalization");

  const auto counts = CountByKind();
  EXPECT_EQ(counts.at(kMethod), 266);
  EXPECT_EQ(counts.at(kStaticMethod), 68);
  EXPECT_EQ(counts.at(kProperty), 382);
  EXPECT_EQ(counts.at(kStaticProperty), 76);
  EXPECT_EQ(counts.at(kIndexed), 14);
  EXPECT_EQ(counts.at(kNamed), 5);
  EXPECT_EQ(counts.at(kConstant), 3);
  EXPECT_EQ(counts.at(kTypeDefine), 35);
  EXPECT_EQ(counts.at(kTypeDefines), 6);

  int parents = 0, async = 0;
  std::set<std::string_view> names;
  // The key holds the kind as well as the name: a class may have a static and an instance member
  // of the same name, but not two of one kind.
  std::set<std::tuple<std::string_view, TScriptMemberKind, std::string_view>> members;
  for (const TScriptClassRow& row : ScriptCatalogue()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    if (!row.parent.empty()) {
      ++parents;
      // A parent has to be a class of the catalogue itself; a misspelt one is caught here under
      // the name of the child.
      EXPECT_NE(FindScriptClass(row.parent), nullptr) << row.name;
    }
    for (const TScriptMemberRow& member : row.members) {
      if (member.async) ++async;
      // Declarations stay out of the check for duplicates, but the async count above has already
      // seen them.
      if (member.kind == kTypeDefine || member.kind == kTypeDefines) continue;
      EXPECT_TRUE(members.insert({row.name, member.kind, member.name}).second)
          << row.name << " registers " << member.name << " twice";
    }
  }
  EXPECT_EQ(parents, 14);
  EXPECT_EQ(async, 24);
  EXPECT_EQ(ScriptGlobalFunctions().size(), 7u);

  // Every class has one chain.
  std::multiset<std::string_view> chained(ScriptChainOrder().begin(), ScriptChainOrder().end());
  // The size and the loop below work together. With 79 distinct class names each found once among
  // 79 entries, the chain order has no room for a name the catalogue lacks.
  EXPECT_EQ(chained.size(), 79u);
  for (std::string_view name : names) EXPECT_EQ(chained.count(name), 1u) << name;
}

// What a class template holds against its row: member names, declarations
// and flags in registration order.
void ExpectTemplateMatchesRow(const TClassTemplate& tpl, const TScriptClassRow& row) {
  // Names the class in each failure below, as the checks themselves mostly show only the differing
  // texts.
  SCOPED_TRACE(std::string(row.name));
  EXPECT_EQ(tpl.impl_name(), row.native_name);
  ASSERT_NE(tpl.constructor(), nullptr);
  EXPECT_EQ(tpl.constructor()->desc(), row.constructor_declaration);
  EXPECT_EQ(tpl.BaseName(), row.parent);

  // The row mixes the kinds, while the template keeps a separate list for each, so every list has
  // its own cursor. A row of method, property, method is compared with functions()[0],
  // properties()[0] and functions()[1]. Order within a kind is thus checked, order between kinds
  // is not.
  std::size_t method = 0, static_method = 0, property = 0, static_property = 0, indexed = 0,
              named = 0;
  std::vector<std::string> lines;
  for (const TScriptMemberRow& member : row.members) {
    switch (member.kind) {
      case kMethod: {
        // Guards the index that follows. A failed ASSERT returns from this helper only, so the
        // caller still goes on to the next class.
        ASSERT_LT(method, tpl.functions().size());
        const auto& f = *tpl.functions()[method++];
        EXPECT_EQ(f.name(), member.name);
        EXPECT_EQ(f.desc(), member.declaration);
        EXPECT_EQ(f.async(), member.async) << member.name;
        break;
      }
      case kStaticMethod: {
        ASSERT_LT(static_method, tpl.static_functions().size());
        const auto& f = *tpl.static_functions()[static_method++];
        EXPECT_EQ(f.name(), member.name);
        EXPECT_EQ(f.desc(), member.declaration);
        EXPECT_EQ(f.async(), member.async) << member.name;
        break;
      }
      case kProperty: {
        ASSERT_LT(property, tpl.properties().size());
        const auto& p = *tpl.properties()[property++];
        EXPECT_EQ(p.name(), member.name);
        EXPECT_EQ(p.desc(), member.declaration);
        break;
      }
      case kStaticProperty: {
        ASSERT_LT(static_property, tpl.static_properties().size());
        const auto& p = *tpl.static_properties()[static_property++];
        EXPECT_EQ(p.name(), member.name);
        EXPECT_EQ(p.desc(), member.declaration);
        break;
      }
      case kIndexed:
        ASSERT_LT(indexed, tpl.indexed_properties().size());
        EXPECT_EQ(tpl.indexed_properties()[indexed++]->desc(), member.declaration);
        break;
      case kNamed:
        ASSERT_LT(named, tpl.named_properties().size());
        EXPECT_EQ(tpl.named_properties()[named++]->desc(), member.declaration);
        break;
      // A constant moves no cursor and is not compared here.
      case kConstant:
        break;
      // Both kinds of declaration feed one list in row order, which is compared as a whole at the
      // end.
      case kTypeDefine:
        lines.emplace_back(member.declaration);
        break;
      case kTypeDefines: {
        std::vector<std::string> left_out;
        // Splits the declaration at its commas into the method names to leave out. "push,pop"
        // gives "push" and leaves "pop"; the next round finds no comma, takes the whole rest and
        // empties it, which ends the loop. An empty declaration leaves nothing out.
        for (std::string_view rest = member.declaration; !rest.empty();) {
          const auto comma = rest.find(',');
          left_out.emplace_back(rest.substr(0, comma));
          rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        // One row of this kind stands for several lines, so the expected ones are generated from
        // the member's name and the names left out.
        for (std::string& line :
             JSGenerate_ClassArrayManipulationMethodsTypeDefines(member.name, left_out)) {
          lines.push_back(std::move(line));
        }
        break;
      }
    }
  }
  // The checks in the loop catch a template with too few members. These catch one with too many:
  // each cursor must have reached the end of its list.
  EXPECT_EQ(method, tpl.functions().size());
  EXPECT_EQ(static_method, tpl.static_functions().size());
  EXPECT_EQ(property, tpl.properties().size());
  EXPECT_EQ(static_property, tpl.static_properties().size());
  EXPECT_EQ(indexed, tpl.indexed_properties().size());
  EXPECT_EQ(named, tpl.named_properties().size());
  EXPECT_EQ(tpl.type_defines(), lines);
}

TEST(ScriptCatalogue, ExportRegistersEveryRowInOrder) {
  TScriptApiHarness api;
  const auto& templates = api.engine().class_templates();
  // The count is settled first because the loop runs over the templates and uses the same index
  // for the catalogue's rows.
  ASSERT_EQ(templates.Count(), 79);
  for (int i = 0; i < templates.Count(); ++i) {
    const TScriptClassRow& row = ScriptCatalogue()[static_cast<std::size_t>(i)];
    // Rows and templates are paired by position. If one name is off, the rest would be compared
    // with the wrong rows, so the test stops here.
    ASSERT_EQ(templates.GetObject(i)->name(), row.name);
    ExpectTemplateMatchesRow(*templates.GetObject(i), row);
  }
  // The chains are compared with their own order, which is a separate list from the rows.
  EXPECT_EQ(api.registry().chains,
            std::vector<std::string>(ScriptChainOrder().begin(), ScriptChainOrder().end()));
  // The seven global functions, without declarations.
  for (std::string_view name : ScriptGlobalFunctions()) {
    ASSERT_NE(api.engine().GetFunction(name), nullptr) << name;
    EXPECT_EQ(api.engine().GetFunction(name)->desc(), "");
  }
}

TEST(ScriptCatalogue, ClassesStandOnTheGlobalObjectInCatalogueOrder) {
  TScriptApiHarness api;
  // One pass builds two texts: names is the expected result, as in "A,B,", and list is the inside
  // of a script array, as in "'A','B',". The last comma adds no element to a JavaScript array.
  std::string names, list;
  for (const TScriptClassRow& row : ScriptCatalogue()) {
    names.append(row.name).append(",");
    list.append("'").append(row.name).append("',");
  }
  // The global object also holds the language's built-ins, so its names are filtered down to the
  // catalogue's. Own string keys come in the order they were created, so the joined text shows the
  // order of installation as well as any class that is absent.
  EXPECT_EQ(api.Eval<std::string>("const names = new Set([" + list +
                                  "]); Object.getOwnPropertyNames(globalThis)"
                                  ".filter(n => names.has(n)).map(n => n + ',').join('')"),
            names);
  // typeof of an undeclared name gives "undefined" and does not throw.
  EXPECT_EQ(api.Eval<std::string>("typeof NoSuchClass"), "undefined");

  // Parents through the prototype chain; the others start their own.
  for (const TScriptClassRow& row : ScriptCatalogue()) {
    const std::string name(row.name);
    // This is the object the class's prototype inherits from: the parent's prototype for a derived
    // class, Object.prototype for one without a parent.
    const std::string proto = "Object.getPrototypeOf(" + name + ".prototype)";
    if (row.parent.empty()) {
      EXPECT_TRUE(api.Eval<bool>(proto + " === Object.prototype")) << name;
    } else {
      EXPECT_TRUE(api.Eval<bool>(proto + " === " + std::string(row.parent) + ".prototype")) << name;
    }
  }
}

TEST(ScriptCatalogue, ConstantsAndRootFolders) {
  TScriptApiHarness api;
  EXPECT_EQ(api.Eval<std::string>("__path.delimiter"), ":");
  EXPECT_EQ(api.Eval<std::string>("__path.separator"), "/");
  EXPECT_EQ(api.Eval<std::string>("DocumentFile.folderSeparator"), "/");
  // The expected folders are asked of Environment() at run time, as they depend on where the test
  // runs. The two rootDir properties differ in source: Orvandel's reads the applications' root,
  // Environment's the cache root.
  EXPECT_EQ(api.Eval<std::string>("Orvandel.rootDir"),
            Environment().AppsRootDirNoTrailingDelimiter());
  EXPECT_EQ(api.Eval<std::string>("Environment.rootDir"), Environment().CacheRootDir());
  EXPECT_EQ(api.Eval<std::string>("Environment.rootAppDir"), Environment().AppsRootDir());
  // Read-only: an assignment changes nothing.
  api.Eval<void>("Environment.rootDir = '/elsewhere'");
  EXPECT_EQ(api.Eval<std::string>("Environment.rootDir"), Environment().CacheRootDir());
}

// Registration closes once a context exists. The engine is built by hand here because the harness
// has already exported the classes by the time a test gets it.
TEST(ScriptCatalogue, ExportAfterAContextExistsRegistersNothing) {
  engine_test::OnFreshThread([] {
    Tv8Engine engine(nullptr, nullptr, nullptr);
    engine.bootstrap_script({});
    engine.ExportClasses();
    engine_test::ErrorLog log;
    // This context is what makes the export below fail; ExportClasses has run before it with
    // nothing registered.
    auto context = engine.NewContext(false, log.Callback());
    try {
      ExportScriptApi(engine, false);
      // Records the failure without leaving the function, so the context and the engine are still
      // taken down below.
      ADD_FAILURE() << "the export went through";
    } catch (const EAssertionFailed& e) {
      // Looks for the sentence inside the message, so other text around it does not matter.
      EXPECT_NE(std::string(e.what()).find("Cannot export classes to JS after Context is created."),
                std::string::npos)
          << e.what();
    }
    // The refusal must come before the first registration: neither a class nor a global function
    // may be left behind by the failed export.
    EXPECT_EQ(engine.class_templates().Count(), 0);
    EXPECT_TRUE(engine.function_templates().empty());
    // The context is released before the engine it was made from is destroyed.
    context.reset();
    engine.Destroy();
  });
}

// The constructors that only refuse, with their texts.
TEST(ScriptCatalogue, RefusingConstructorsSayWhatToUseInstead) {
  // The texts are compared whole, letter for letter. Many do not contain the script name of their
  // class, so each is written out here and not put together from the name.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"Orvandel", "Cannot create instance of Orvandel class. Use its static members instead."},
      {"__grantee", "Cannot create Grantee. Use Grantee Management App."},
      {"__grantees", "Cannot create Grantees. Use Grantee Management App."},
      {"Note", "Cannot create Remark on its own. Use record.remarks.add(\"remark text\") instead."},
      {"Notes", "Cannot create Remarks on its own. Use record.remarks instead."},
      {"__record_row", "Cannot create DataRow in javascript.."},
      {"__record_data", "Cannot create Data object in javascript."},
      {"__record_field", "Cannot create record field in javascript. Fields are read only."},
      {"__logs", "Cannot create __logs in javascript! Use record.changes property."},
      {"__query",
       "Cannot create Query object on its own. Use SomeClass.query() or SomeClass.select() "
       "method instead."},
      {"LibraryMethod",
       "Cannot create LibraryFunction on its own. Use Library.getFuntion(\"name\") instead."},
      {"UI", "Cannot create ui object. ui is a static class."},
      {"UISession", "Cannot create UISession object. Use ui.sessions instead."},
      {"UINavigation", "Cannot create UINavigation object. Use ui.navigation instead."},
      {"UINavigationNode",
       "Cannot create UINavigationNode object. Use ui.navigation.node instead."},
      {"UINavigationNodes",
       "Cannot create UINavigationNodes object. Use ui.navigation.node.nodes instead."},
      {"UIMainView", "Cannot create UIMainView on its own. Use ui.view instead."},
      {"UIToolbar", "Cannot create UIToolbar on its own. Use ui.Toolbar instead."},
      {"UIMainMenu", "Cannot create UIMainMenu on its own. Use ui.mainMenu instead."},
      {"UIMessages", "Cannot create UIMessages on its own. Use ui.messages instead."},
      {"UIStatus", "Cannot create UIStatus on its own. Use ui.status instead."},
      {"OS", "Cannot create \"os\" object on its own. os has only static members."},
      {"Environment", "Cannot create \"env\" object on its own. os has only static members."},
      {"__path", "Cannot create Path object. Use Path's static members instead."},
      {"Management",
       "Cannot create \"Management\" object on its own. Management has only static members."},
      {"Storages",
       "Cannot create \"Storages\" object on its own. Use Management.Storages instead."},
      {"Storage", "Cannot create \"Storage\" object on its own. Use Management.Storages instead."},
      {"DataStorage",
       "Cannot create \"DataStorage\" object on its own. Use Storage.DataStorage instead."},
      {"FileStorage",
       "Cannot create \"FileStorage\" object on its own. Use Storage.FileStorage instead."},
      {"Generators",
       "Cannot create \"Generators\" object on its own. Use Management.Generators instead."},
      {"__recordRight", "Cannot create RecordRight on its own. Use record.rights instead."},
  };
  TScriptApiHarness api;
  // One harness serves all the cases, and the class name is attached to each failure, since one
  // message can look much like another.
  for (const auto& [name, text] : refusals) {
    EXPECT_EQ(api.Thrown("new " + name + "()"), text) << name;
  }
  // A script subclass is named in the texts that name the class.
  EXPECT_EQ(api.Thrown("new (class MyLogs extends __logs {})()"),
            "Cannot create MyLogs in javascript! Use record.changes property.");
}

TEST(ScriptCatalogue, EveryMemberIsBuilt) {
  TScriptApiHarness api;
  // Gathers the messages of all placeholders before checking, so a single run lists every member
  // still without a body and does not stop at the first.
  std::string left;
  for (const TScriptPlaceholder& p : api.registry().placeholders) left += "\n  " + p.message;
  EXPECT_TRUE(left.empty()) << "Members not built yet:" << left;
  // A built constructor that needs what the harness lacks refuses plainly.
  EXPECT_EQ(api.Thrown("new Session('s', 'u', 'p')"), "A Session needs a client session");
}

}  // namespace
}  // namespace orv::api_test
