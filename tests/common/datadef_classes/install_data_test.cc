// The install data files beside the program: each loads from ApplicationDir,
// passes Verify and is written back byte for byte; the stand-in reads the
// same layouts; broken files are clear errors that name them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/data/class_definition.h"
#include "common/environment.h"
#include "common/json.h"
#include "common/serializer_xml.h"
#include "rtl/exception.h"
#include "rtl/scratch_dir.h"

namespace orv {
namespace {

// Binary mode keeps line endings as they are on disk, which the byte comparison needs. A file that
// cannot be opened gives an empty string, not an error.
std::string FileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TInstallFile {
  const char* name;
  const char* dataClass;  // the class of a ".fields" layout; empty for definitions
};

const std::vector<TInstallFile> kInstallFiles{
    {"$class.def", ""},
    {"$grantee.def", ""},
    {"$local.def", ""},
    {"files.fields", "SYS$DATA$F"},
    {"storages.fields", "SYS$STORAGE"},
    {"generators.fields", "SYS$GENERATOR"},
    {"remarks.fields", "$REMARK"},
    {"dependencys.fields", "SYS$DEPENDENCY"},
};

// The empty class name is the marker: a definition file carries its class name inside, while a
// layout has to be told it.
bool IsDefinition(const TInstallFile& file) { return file.dataClass[0] == '\0'; }

// The fields of an install file, read as the program reads it. A definition
// owns its list; a layout is read into a list named after its data class.
class TLoadedLayout {
 public:
  // One of the two members is loaded and the other keeps its initial state. Fields() relies on
  // that to find the loaded one.
  explicit TLoadedLayout(const TInstallFile& file)
      : path_(Environment().ApplicationDir() + file.name), fields_(file.dataClass, false) {
    if (IsDefinition(file))
      definition_.LoadFromFile(path_);
    else
      fields_.LoadFromFile(path_);
  }
  // A layout leaves the definition unloaded and so without a name, which selects the separate
  // list. A definition that loaded without a name would also end up there, with an empty list, and
  // fail the count check in the tests.
  TClassFields& Fields() { return definition_.GetName().empty() ? fields_ : definition_.Fields(); }
  TClassDefinition& Definition() { return definition_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  TClassDefinition definition_;
  TClassFields fields_;
};

TEST(InstallData, EveryFileLoadsVerifiesAndIsWrittenBackUnchanged) {
  test::ScratchDir scratch;
  for (const TInstallFile& file : kInstallFiles) {
    SCOPED_TRACE(file.name);
    TLoadedLayout layout(file);
    // An empty list has nothing to verify, so the checks below would prove little without this;
    // the assertion ends the test at once.
    ASSERT_GT(layout.Fields().Count(), 0);
    EXPECT_NO_THROW(layout.Fields().Verify());
    if (IsDefinition(file)) {
      EXPECT_NO_THROW(layout.Definition().Indices().Verify());
      // The copy goes to the scratch folder under the same name, so the installed file stays
      // untouched and can serve as the expected text.
      layout.Definition().SaveToFile(scratch / file.name);
    } else {
      layout.Fields().SaveToFile(scratch / file.name);
    }
    EXPECT_EQ(FileContent(scratch / file.name), FileContent(layout.Path()));
    // Every ID is the mandatory 32-character identifier.
    if (TClassField* id = layout.Fields().ByName("ID")) {
      // The ID rule applies where the column exists; ByName gives null for a list without one and
      // the block is skipped.
      EXPECT_EQ(id->GetDataType(), TDataClassField::dtFixString);
      EXPECT_EQ(id->GetSize(), 32);
      EXPECT_TRUE(id->GetIsMust());
    }
  }
}

TEST(InstallData, BootstrapDefinitionsNameTheirClasses) {
  struct Case {
    const char* file;
    const char* name;
    const char* jsName;
    std::vector<std::string> columns;
  };
  // The columns are listed in file order and compared as a whole, so a moved, added or dropped
  // column fails as much as a renamed one.
  const std::vector<Case> cases{
      {"$class.def", "SYS$CLASS", "DataClass",
       {"ID", "NAME", "JSNAME", "BASE", "LABEL", "DESCRIPTION", "CAT", "ICON", "FLAGS", "RHASH",
        "CLS", "STATUS", "CUSR", "OUSR", "MUSR", "CDAT", "MDAT", "VER", "VERC", "VERD", "WVER",
        "WVERC", "WVERD", "MAJOR", "MINOR"}},
      {"$grantee.def", "SYS$GRANTEE", "Grantee",
       {"ID", "NAME", "LABEL", "DSDN", "DESCRIPTION", "TYP", "OCCUPATION", "LOCKPER", "TITLE",
        "ENABLED", "LANG", "EMAIL"}},
      {"$local.def", "SYS$LOCALIZATION", "Localization",
       {"ID", "LANG", "TEXTOBJ", "VALID", "TEXTID", "TEXT", "MUSR", "MDAT"}},
  };
  for (const Case& c : cases) {
    TClassDefinition d;
    d.LoadFromFile(Environment().ApplicationDir() + c.file);
    EXPECT_EQ(d.GetName(), c.name);
    EXPECT_EQ(d.GetJsName(), c.jsName);
    std::vector<std::string> columns;
    for (TClassField* field : d.Fields()) columns.push_back(field->GetName());
    EXPECT_EQ(columns, c.columns) << c.file;
  }
}

// What python3 tools/standin/standin.py --dump-install-data prints.
std::string StandInDump(const std::string& folder) {
  // The quotes keep a path with spaces together as one argument, because popen hands the line to a
  // shell.
  const std::string command = "python3 '" + std::string(ORV_SOURCE_DIR) +
                              "/tools/standin/standin.py' --dump-install-data --install-data '" +
                              folder + "'";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // A non-zero exit status discards what was read so far, so a dump cut short by an error is not
  // compared as if it were complete. The caller sees the same empty string as when the pipe could
  // not be opened.
  if (::pclose(pipe) != 0) output.clear();
  return output;
}

// Takes a null object as well as an absent member and returns a visible marker for both, so a gap
// shows up as a failed comparison and not as a crash.
std::string Member(const TJSONValue* object, std::string_view name) {
  const TJSONValue* value = object ? object->Find(name) : nullptr;
  return value ? std::string(value->Text()) : std::string("(missing)");
}

// The stand-in's own reader sees the same layouts as the program.
TEST(InstallData, StandInReadsTheSameLayouts) {
  const std::string dump = StandInDump(Environment().ApplicationDir());
  ASSERT_FALSE(dump.empty()) << "the stand-in could not dump the install data";
  TJSONDocument document;
  document.Parse(dump);
  for (const TInstallFile& file : kInstallFiles) {
    SCOPED_TRACE(file.name);
    TLoadedLayout layout(file);
    const TJSONValue* entry = document.Root()->Find(file.name);
    ASSERT_NE(entry, nullptr);
    const std::string dataClass =
        IsDefinition(file) ? layout.Definition().GetName() : std::string(file.dataClass);
    EXPECT_EQ(Member(entry, "dataClass"), dataClass);
    EXPECT_EQ(Member(entry, "jsName"), layout.Definition().GetJsName());
    const TJSONValue* fields = entry->Find("fields");
    ASSERT_NE(fields, nullptr);
    // The loop below pairs the fields by position, so unequal counts must stop the test before it
    // asks for a child past the end.
    ASSERT_EQ(fields->Count(), static_cast<std::size_t>(layout.Fields().Count()));
    for (std::int32_t i = 0; i < layout.Fields().Count(); ++i) {
      const TClassField* field = layout.Fields().Get(i);
      const TJSONValue* theirs = fields->Child(static_cast<std::size_t>(i));
      // This trace nests inside the one for the file, so a failure names both the file and the
      // field.
      SCOPED_TRACE(field->GetName());
      EXPECT_EQ(Member(theirs, "name"), field->GetName());
      EXPECT_EQ(Member(theirs, "jsName"), field->GetJsName());
      EXPECT_EQ(Member(theirs, "source"), field->GetSource());
      EXPECT_EQ(Member(theirs, "type"), field->GetTypeName());
      // Numbers are compared as text because Member returns text: a size of 32 must match "32".
      EXPECT_EQ(Member(theirs, "size"), std::to_string(field->GetSize()));
      EXPECT_EQ(Member(theirs, "scale"), std::to_string(field->GetScale()));
      EXPECT_EQ(Member(theirs, "kind"), EnumTypeInfo<TDataClassField::Kind>().NameOf(
                                            static_cast<std::int32_t>(field->GetKind())));
      EXPECT_EQ(Member(theirs, "must"), field->GetIsMust() ? "true" : "false");
      EXPECT_EQ(Member(theirs, "attributes"), field->GetAttributes());
      EXPECT_EQ(Member(theirs, "visibility"), field->GetVisibility());
    }
  }
}

// Turns the outcome into text that the tests can search. The fallback text holds no path, so a
// load that wrongly succeeds fails the search for the file name.
std::string LoadError(const std::string& path) {
  try {
    TClassFields fields;
    fields.LoadFromFile(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(InstallData, BrokenFilesAreClearErrorsNamingThem) {
  test::ScratchDir scratch;
  const std::string broken = scratch / "broken.fields";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(broken, std::ios::binary)
      << "<object version=\"4.0\" className=\"TClassFields\"><fields><field0>";
  std::string message = LoadError(broken);
  EXPECT_NE(message.find(broken), std::string::npos) << message;
  // LoadError keeps just the message, so the file is loaded a second time to check the exception
  // type.
  EXPECT_THROW(
      {
        TClassFields fields;
        fields.LoadFromFile(broken);
      },
      ESerializationError);

  const std::string deep = scratch / "deep.fields";
  {
    // The surrounding block closes the stream, so the whole file is on disk before LoadError reads
    // it.
    std::ofstream out(deep, std::ios::binary);
    out << "<object version=\"4.0\" className=\"TClassFields\">";
    // Five levels past the parser's limit, taken from the limit itself so that the test still
    // holds when the limit changes. The tags are balanced, so depth is the fault to be found.
    const std::size_t depth = XMLParseLimits().MaxDepth + 5;
    for (std::size_t i = 0; i < depth; ++i) out << "<a>";
    for (std::size_t i = 0; i < depth; ++i) out << "</a>";
    out << "</object>";
  }
  message = LoadError(deep);
  EXPECT_NE(message.find(deep), std::string::npos) << message;

  // This file is well-formed XML, but its type word is unknown. The error is then the assertion
  // from the type setter, and the path must still be part of the message.
  const std::string unknownType = scratch / "type.fields";
  std::ofstream(unknownType, std::ios::binary)
      << "<object version=\"4.0\" className=\"TClassFields\"><fields><field0><name>A</name>"
         "<type>Text</type></field0></fields></object>";
  message = LoadError(unknownType);
  EXPECT_NE(message.find("Add Field type to TClassField.SetTypeName method!"), std::string::npos)
      << message;
  EXPECT_NE(message.find(unknownType), std::string::npos) << message;
  // Loading through the definition reader gives the assertion type too, and not the serialization
  // error of the truncated file.
  EXPECT_THROW(
      {
        TClassDefinition definition;
        definition.LoadFromFile(unknownType);
      },
      EAssertionFailed);

  message = LoadError(scratch / "missing.fields");
  EXPECT_NE(message.find("missing.fields"), std::string::npos) << message;
}

}  // namespace
}  // namespace orv
