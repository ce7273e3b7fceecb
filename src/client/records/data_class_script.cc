// TDataClass: what the class's script object keeps of the session's script
// context, and what it gives: the attribute layout of the class's records.
#include <algorithm>
#include <vector>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/session/session_script.h"
#include "client/ui/ui_attributes.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/data/query.h"
#include "common/exceptions.h"
#include "common/js.h"
#include "common/log.h"

namespace orv {

void TDataClass::UninitClass() {
  Tv8Object* handle = _js_class_instance;
  // Only a script object that still lives in its context has anything to
  // let go; asking for one would make it.
  if (!handle || !handle->js_instance() || !handle->js_context()) return;
  Tv8ObjectHelper::Set<Variant>(*handle, "__localization", Variant());
  if (!fAttributesLayoutCode.empty())
    Tv8ObjectHelper::Set<Variant>(*handle, "__attributesLayout", Variant());
}

RefPtr<IUIAttributes> TDataClass::AttributesLayout() {
  Tv8Object* handle = _js_class_instance;
  // The layout is the class script object's; before the class's module made
  // one, and once its context is gone, there is none.
  if (!handle || !handle->js_instance() || !handle->js_context()) return {};
  return TTypeHelper::VariantAsInterface<IUIAttributes>(
      Tv8ObjectHelper::Get<Variant>(*handle, "attributesLayout"));
}

RefPtr<IUIAttributes> TDataRecord::AttributesLayout() {
  return fDataClass ? fDataClass->AttributesLayout() : RefPtr<IUIAttributes>();
}

RefPtr<IUIAttributes> TDataRecords::AttributesLayout() {
  return fDataClass ? fDataClass->AttributesLayout() : RefPtr<IUIAttributes>();
}

namespace {

// The classes that depend on AClass, depth first, each once.
void CollectDependants(TDataClass& AClass, TDataClasses& AAll,
                       std::vector<RefPtr<TDataClass>>& AList) {
  RefPtr<IDataClassDependencies> dependants = AClass.GetClassesDependOnMe();
  if (!dependants) return;
  for (std::int32_t i = 0; i < dependants->Count(); ++i) {
    TDataClass* referenced = AAll.GetByName(dependants->Get(i)->GetRefDataClass());
    if (referenced == nullptr ||
        std::any_of(AList.begin(), AList.end(),
                    [&](const RefPtr<TDataClass>& each) { return each.get() == referenced; }))
      continue;
    AList.emplace_back(referenced);
    CollectDependants(*referenced, AAll, AList);
  }
}

}  // namespace

void TDataClass::UnloadClass(bool AUnloadDependants) {
  TSession* session = ClientSession();
  // Without a script context no class module is loaded.
  if (session == nullptr || session->GetJSContext() == nullptr) return;
  std::vector<RefPtr<TDataClass>> classes{RefPtr<TDataClass>(this)};
  try {
    if (AUnloadDependants) CollectDependants(*this, *session->GetDataClasses(), classes);
    const std::string scriptName = CacheDir() + "_unloadDataClass.js";
    for (auto each = classes.rbegin(); each != classes.rend(); ++each) {
      const std::string jsName = (*each)->GetJSName();
      if (jsName.empty()) continue;
      // The name is spliced into script text: only an identifier goes in.
      if (!IsJsIdentifier(jsName)) {
        Log().LogError("A class module is not unloaded: its script name is no identifier",
                       jsName);
        continue;
      }
      session->JSEval<Variant>(scriptName, "unrequire(\"class:" + jsName + "\")");
    }
  } catch (const std::exception& e) {
    // The walk ends; the classes not reached stay loaded until the next
    // context.
    Log().LogError("Unloading the script module of a data class failed", e.what());
  }
}

void TDataClass::ShowSearchMask(IQuery* AQuery, TSearchMaskSuccess AOnSuccess,
                                TErrorCallback AOnError) {
  const std::string jsName = GetJSName();
  // The name is spliced into script text: only an identifier goes in.
  if (!IsJsIdentifier(jsName))
    throw EClientError(ClassName(), "ShowSearchMask", -1, TErrorSeverity::esError,
                       "The script name \"%s\" of the class %s is not a script identifier",
                       {jsName, GetName()});
  TSession* session = ClientSession();
  if (session == nullptr)
    throw EClientError(ClassName(), "ShowSearchMask", -1, TErrorSeverity::esError,
                       "The class %s has no session", {GetName()});
  std::string text =
      "async (qry)=> { \n"
      "  const {${JSCLASS}} = await import(\"class:${JSCLASS}\");\n"
      "  return await ${JSCLASS}.search(qry);\n"
      "}";
  for (std::size_t at = text.find("${JSCLASS}"); at != std::string::npos;
       at = text.find("${JSCLASS}", at + jsName.size()))
    text.replace(at, std::string_view("${JSCLASS}").size(), jsName);
  RefPtr<Tv8Function> search =
      session->JSEval<RefPtr<Tv8Function>>(CacheDir() + "_showSearchMask.js", text);
  TSuccessCallback<Variant> delivered = [onSuccess = std::move(AOnSuccess)](const Variant& result) {
    if (onSuccess) onSuccess(dynamic_cast<TDataRecord*>(TRecord::FromVariant(result)));
  };
  if (auto* query = dynamic_cast<Tv8Object*>(AQuery))
    search->CallAsFunction<Variant>(nullptr, std::move(delivered), std::move(AOnError),
                                    RefPtr<Tv8Object>(query));
  else
    search->CallAsFunction<Variant>(nullptr, std::move(delivered), std::move(AOnError),
                                    Variant::Null());
}

}  // namespace orv
