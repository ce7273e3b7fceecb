// TDataClass: what the class's script object keeps of the session's script
// context.
#include <algorithm>
#include <vector>

#include "client/records/data_class.h"
#include "client/session/session_script.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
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

}  // namespace orv
