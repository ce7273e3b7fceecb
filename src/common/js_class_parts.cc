/*
 * Turns the description of a data class into the choices its generated script classes rest on:
 * which bases to extend, which member names are taken and which details get a collection. Tests on
 * the class name pick out the special classes, and the base and member functions branch on them.
 * DetailCollections gathers the taken names, then puts each dependency through a row of tests: a
 * bad identifier throws, while a missing class, a name clash or an unreachable relation goes to
 * the error callback. No state is kept between calls, and returned views and pointers borrow from
 * the arguments or from static data.
 */
#include "common/js_class_parts.h"

#include <algorithm>
#include <array>

#include "rtl/exception.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv::jsclass {

namespace {

bool IsApplicationClass(const TJsDataClassInfo& dataClass) { return dataClass.name == "SYS$APP"; }

bool IsGranteeClass(const TJsDataClassInfo& dataClass) {
  return dataClass.name == "SYS$GRANTEE" || dataClass.name == "SYS$DSGRANTEE";
}

bool IsLogClass(const TJsDataClassInfo& dataClass) { return dataClass.name.starts_with("LOG$"); }

// Members of the prelude's application class.
constexpr std::string_view kAppMembers[] = {
    "id",          "name",         "label",        "creator", "createdOn",
    "owner",       "modifier",     "modifiedOn",   "comment", "versionCreator",
    "versionDate", "versionMajor", "versionMinor", "icon",    "base",
};

// Members that the document base classes define.
constexpr std::string_view kDocumentMembers[] = {
    "creator",        "owner",       "modifier",     "comment",
    "versionCreator", "versionDate", "versionMajor", "versionMinor",
};

// Members of the native change-log class: its change list and detail
// entries. A field of a change-log class under one of these names neither
// hides them nor is declared over them.
constexpr std::string_view kLogMembers[] = {"attributes", "details"};

// Compares exact script names over all fields of the class, whether or not a field ends up in the
// script class, so a detail gives way to either kind.
bool IsFieldName(const TJsDataClassInfo& dataClass, std::string_view name) {
  return std::any_of(dataClass.fields.begin(), dataClass.fields.end(),
                     [&](const TJsFieldInfo& field) { return field.jsName == name; });
}

// The text in what stands before the quoted name. A detail named "a-b" in class "Orders" gives:
// Data class "Orders": detail script name "a-b" is not a valid script identifier.
[[noreturn]] void RaiseBadName(const TJsDataClassInfo& dataClass, std::string_view name,
                               std::string_view what) {
  throw EArgumentException("Data class \"" + dataClass.name + "\": " + std::string(what) + " \"" +
                           std::string(name) + "\" is not a valid script identifier");
}

}  // namespace

// The special classes are tested first, so their fixed base wins over a baseJsName: "LOG$Orders"
// with baseJsName "Party" still gives "__log".
std::string RecordBase(const TJsDataClassInfo& dataClass) {
  if (IsApplicationClass(dataClass)) return "__App";
  if (IsGranteeClass(dataClass)) return "__Grantee";
  if (IsLogClass(dataClass)) return "__log";
  return dataClass.baseJsName ? *dataClass.baseJsName : "__Record";
}

// Does not look at baseJsName: a plain class with baseJsName "Party" extends "Party" by
// RecordBase, yet gets "__record" here.
std::string NativeBase(const TJsDataClassInfo& dataClass) {
  if (IsApplicationClass(dataClass)) return "__app";
  if (IsGranteeClass(dataClass)) return "__grantee";
  if (IsLogClass(dataClass)) return "__log";
  return "__record";
}

// The three tests are independent and their lists add up, so a name may occur twice, such as
// "creator" for a document class with the script name "App". The views point into static tables
// and outlive dataClass.
std::vector<std::string_view> BaseMembers(const TJsDataClassInfo& dataClass) {
  std::vector<std::string_view> names;
  // The table of script base classes has one entry.
  if (dataClass.jsName == "App") names.assign(std::begin(kAppMembers), std::end(kAppMembers));
  if (IsLogClass(dataClass))
    names.insert(names.end(), std::begin(kLogMembers), std::end(kLogMembers));
  if (dataClass.isDocumentClass)
    names.insert(names.end(), std::begin(kDocumentMembers), std::end(kDocumentMembers));
  return names;
}

// The names after the fixed ones are taken only while the class has the feature: a field called
// "editorApp" clashes only if the class has an editorApp. A member newly added to the generated
// classes needs its name here too.
std::vector<std::string_view> GeneratedMembers(const TJsDataClassInfo& dataClass) {
  std::vector<std::string_view> names = {
      "constructor", "prototype",    "class",         "dataClass",        "baseClass",
      "rootClass",   "as",           "localization",  "__localization",   "attributesLayout",
      "toJSON",
  };
  if (!dataClass.layoutCode.empty()) names.push_back("__attributesLayout");
  if (dataClass.isDocumentClass) names.push_back("ocrTemplates");
  if (!dataClass.editorApp.empty()) names.push_back("editorApp");
  if (!dataClass.searchApp.empty()) names.push_back("searchApp");
  if (dataClass.isSystemClass) names.push_back("__initialize");
  return names;
}

bool Contains(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// "forms.orders.Editor" gives "Editor", and a reference ending in "." gives an empty name. The
// result is a view into reference, so it lives no longer than that text.
std::string_view AppClassName(std::string_view reference) {
  const std::size_t dot = reference.rfind('.');
  return dot == std::string_view::npos ? reference : reference.substr(dot + 1);
}

void RequireIdentifier(const TJsDataClassInfo& dataClass, std::string_view name,
                       std::string_view what) {
  if (!IsJsIdentifier(name)) RaiseBadName(dataClass, name, what);
}

void RequireMemberName(const TJsDataClassInfo& dataClass, std::string_view name,
                       std::string_view what) {
  if (!IsJsIdentifierName(name)) RaiseBadName(dataClass, name, what);
}

// Like the other Report functions, this does nothing without a callback, and it only reports:
// leaving the member out is up to the caller, as the continue statements in DetailCollections
// show.
void ReportMissingLookupClass(const JSGenerate_ClassTypeDefines_ErrorCallback& onError,
                              const TJsDataClassInfo& dataClass, const TJsFieldInfo& field) {
  if (onError)
    onError(2,
            Format("Lookup field's %s.%s DataClass %s does not exist in the system!",
                   {dataClass.jsName, field.jsName, field.lookupClassName}),
            Variant(), 5);
}

void ReportClashingField(const JSGenerate_ClassTypeDefines_ErrorCallback& onError,
                         const TJsDataClassInfo& dataClass, const TJsFieldInfo& field) {
  if (onError)
    onError(1,
            Format("Field %s.%s is left out of the script class: its script name is a member "
                   "the class defines itself",
                   {dataClass.jsName, field.jsName}),
            Variant(), 5);
}

void ReportClashingDetail(const JSGenerate_ClassTypeDefines_ErrorCallback& onError,
                          const TJsDataClassInfo& dataClass, const TJsDependencyInfo& dependency) {
  if (onError)
    onError(1,
            Format("Detail %s.%s is left out of the script class: its script name is a member "
                   "the class defines itself or the name of a field",
                   {dataClass.jsName, dependency.jsName}),
            Variant(), 5);
}

void ReportUnreachableDetail(const JSGenerate_ClassTypeDefines_ErrorCallback& onError,
                             const TJsDataClassInfo& dataClass,
                             const TJsDependencyInfo& dependency) {
  if (onError)
    onError(1,
            Format("Detail %s.%s is left out of the script class: a record keeps no relation "
                   "of its own for it",
                   {dataClass.jsName, dependency.jsName}),
            Variant(), 5);
}

void ReportMissingDetailClass(const JSGenerate_ClassTypeDefines_ErrorCallback& onError,
                              const TJsDataClassInfo& dataClass,
                              const TJsDependencyInfo& dependency) {
  if (onError)
    onError(2,
            Format("Detail's %s.%s DataClass %s does not exist in the system!",
                   {dataClass.jsName, dependency.jsName, dependency.otherClassName}),
            Variant(), 5);
}

std::vector<TJsDetailCollection> DetailCollections(
    const TJsDataClassInfo& dataClass, const JSGenerate_ClassTypeDefines_ErrorCallback& onError) {
  std::vector<TJsDetailCollection> details;
  // Returns before any name is checked, so a class without details cannot raise here over a name
  // among its dependents.
  if (!dataClass.hasDetails) return details;
  const std::vector<std::string_view> generated = GeneratedMembers(dataClass);
  std::vector<std::string_view> seen;
  // The relation names of the master-detail dependencies met so far: a
  // record finds a relation by its name, so only the first dependency of a
  // relation name is reachable under it.
  std::vector<std::string_view> relations;
  for (const TJsDependencyInfo& dependency : dataClass.dependents) {
    const bool masterDetail =
        dependency.type == TDataClassTypes::DependencyType::MasterDetailDependency;
    bool sharedRelation = false;
    if (masterDetail) {
      sharedRelation = std::any_of(relations.begin(), relations.end(), [&](std::string_view r) {
        return SameText(r, dependency.relationName);
      });
      // Recorded before the tests below, so a dependency that is later skipped still claims its
      // relation. If the first of two dependencies on "Lines" has no script name, the second is
      // still reported as unreachable.
      relations.push_back(dependency.relationName);
    }
    const std::string& name = dependency.jsName;
    // A repeated name is dropped without a report, even if the first holder of the name was itself
    // left out.
    if (Contains(seen, name)) continue;
    seen.push_back(name);
    // Comes before the identifier checks, so an unusual name on a dependency that gets no
    // collection raises nothing.
    if (name.empty() || !masterDetail) continue;
    RequireMemberName(dataClass, name, "detail script name");
    // Without its class a detail has no collection class to name.
    if (!dependency.otherClassJsName) {
      ReportMissingDetailClass(onError, dataClass, dependency);
      continue;
    }
    RequireIdentifier(dataClass, *dependency.otherClassJsName, "detail class script name");
    // A second member of one name would make the module fail to evaluate
    // (or replace a generated member), so the detail gives way.
    if (Contains(generated, name) || IsFieldName(dataClass, name)) {
      ReportClashingDetail(onError, dataClass, dependency);
      continue;
    }
    // Under another dependency's relation the collection would hand out
    // that dependency's records.
    if (sharedRelation || dependency.relationName.empty()) {
      ReportUnreachableDetail(onError, dataClass, dependency);
      continue;
    }
    // Keeps the address of the element inside dataClass.dependents, which is why the loop takes it
    // by reference. The result is valid only while that list lives and is not changed.
    details.push_back({&dependency});
  }
  return details;
}

// With "{A}" set to "{B}" and "{B}" set to "x", the text "{A}-{B}" becomes "{B}-x": after a match
// pos moves on in the source text, and the inserted value is not read again.
std::string Fill(std::string_view text, Placeholders placeholders) {
  // Only positions holding the first character of some placeholder are
  // compared.
  std::array<bool, 256> starts{};
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed. Empty
  // placeholders are passed over, since they have no first character.
  for (const auto& [placeholder, value] : placeholders)
    if (!placeholder.empty()) starts[static_cast<unsigned char>(placeholder.front())] = true;
  std::string result;
  result.reserve(text.size() + text.size() / 4);
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A marked character is only a possible start: the "{" of an ordinary script block finds no
    // match and is copied like other text.
    if (starts[static_cast<unsigned char>(text[pos])]) {
      const auto match = std::find_if(placeholders.begin(), placeholders.end(), [&](const auto& p) {
        return !p.first.empty() && text.substr(pos, p.first.size()) == p.first;
      });
      if (match != placeholders.end()) {
        result += match->second;
        pos += match->first.size();
        continue;
      }
    }
    result += text[pos++];
  }
  return result;
}

// An empty from matches nothing in Fill, so the text then comes back unchanged.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  return Fill(text, {{from, to}});
}

}  // namespace orv::jsclass
