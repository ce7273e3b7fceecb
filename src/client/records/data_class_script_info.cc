/*
 * Turns a live data class into a plain description that the script generators can read without
 * touching the record model. DataClassScriptInfo copies the class's own values, then walks its
 * normalized fields through FieldScriptInfo, and finally adds the dependent classes if the class
 * has details. Other classes are recorded by name together with their script name, which stays
 * unset when the class cannot be found.
 */
#include "client/records/data_class_script_info.h"

#include "client/records/class_dependencies.h"
#include "client/records/data_class.h"
#include "common/data/class_fields.h"

namespace orv {

namespace {

// An empty optional means there is no such class, which differs from a class whose script name is
// an empty string.
std::optional<std::string> ScriptNameOf(const RefPtr<IDataClass>& dataClass) {
  if (!dataClass) return std::nullopt;
  return dataClass->GetJSName();
}

TJsFieldInfo FieldScriptInfo(TClassField& field, TDataClasses* classes) {
  TJsFieldInfo info;
  info.jsName = field.GetJsName();
  info.name = field.GetName();
  info.source = field.GetSource();
  info.kind = field.GetKind();
  info.dataType = field.GetDataType();
  info.level = field.GetLevel();
  // The class name is recorded even if the class itself is not found. The definition's own class
  // object is preferred, and the list is searched only when there is none.
  if (field.IsLookup()) {
    const TClassFieldLookupDefinition* lookup = field.GetLookUp();
    info.lookupClassName = lookup->GetDataClass();
    IDataClass* lookupClass = lookup->DataClassObject();
    if (!lookupClass && classes) lookupClass = classes->GetByName(info.lookupClassName);
    if (lookupClass) info.lookupClassJsName = lookupClass->GetJSName();
  }
  return info;
}

}  // namespace

TJsDataClassInfo DataClassScriptInfo(IDataClass& ADataClass, TDataClasses* classes) {
  TJsDataClassInfo info;
  info.name = ADataClass.GetName();
  info.jsName = ADataClass.GetJSName();
  info.baseJsName = ScriptNameOf(ADataClass.GetBaseClass());
  // GetRootClass counts the class itself, so a class without a base appears here under its own
  // script name while baseJsName stays unset.
  info.rootJsName = ScriptNameOf(ADataClass.GetRootClass());
  info.isDocumentClass = ADataClass.IsDocumentClass();
  info.isSystemClass = ADataClass.IsSystemClass();
  info.hasDetails = ADataClass.HasDetails();
  info.layoutCode = ADataClass.GetAttributesLayoutCode();
  info.script = ADataClass.GetScript();
  info.editorApp = ADataClass.EditorApp();
  info.searchApp = ADataClass.SearchApp();
  // Without normalized fields the description simply has an empty field list.
  if (TClassFields* fields = ADataClass.GetNormalizedFields()) {
    info.fields.reserve(static_cast<std::size_t>(fields->Count()));
    for (std::int32_t i = 0; i < fields->Count(); ++i)
      info.fields.push_back(FieldScriptInfo(*fields->Get(i), classes));
  }
  // The classes that depend on this one are read only for a class with
  // details: the generator makes detail collections of nothing else.
  auto* dataClass = dynamic_cast<TDataClass*>(&ADataClass);
  // The dependants are read through TDataClass, so another implementation of IDataClass gets none.
  if (dataClass && info.hasDetails) {
    TDataClassDependencys* dependants = dataClass->ClassesDependOnMe();
    for (std::int32_t i = 0; i < dependants->Count(); ++i) {
      TDataClassDependency* dependency = dependants->GetObject(i);
      TJsDependencyInfo dependent;
      dependent.jsName = dependency->GetJSName();
      dependent.type = dependency->GetType();
      dependent.otherClassName = dependency->GetRefDataClass();
      dependent.relationName = dependency->GetName();
      // The dependent entry is kept even when its class cannot be resolved; it then carries the
      // class name without a script name.
      if (TDataClass* other = dependency->GetRefDataClassObject())
        dependent.otherClassJsName = other->GetJSName();
      info.dependents.push_back(std::move(dependent));
    }
  }
  return info;
}

}  // namespace orv
