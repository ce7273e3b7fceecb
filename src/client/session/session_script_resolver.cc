// TSession: which script class a native object of the model surfaces as.
// Records and lists take the script classes that their data class's module
// registers (its JSName, and JSName + "s"); queries and document files take
// the classes the prelude and the catalogue register.
#include "client/apps/application.h"
#include "client/documents/files.h"
#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "client/v8/engine.h"
#include "common/data/query.h"
#include "rtl/exception.h"

namespace orv {

namespace {

// The template of the data class's script name (plus the suffix), kept in
// the class's cache once found.
TClassTemplate* DataClassTemplate(Tv8Engine& engine, TDataClass* dataClass,
                                  TClassTemplate* TDataClass::*cache, std::string_view suffix,
                                  std::string_view prefix) {
  if (!dataClass) return nullptr;
  TClassTemplate*& cached = dataClass->*cache;
  if (!cached) {
    const std::string name = dataClass->GetJSName() + std::string(suffix);
    cached = engine.GetClass(name);
    if (!cached) RaiseAssertionFailed(std::string(prefix) + dataClass->GetJSName() + " is not found!");
  }
  return cached;
}

}  // namespace

TClassTemplate* TSession::ResolveObjectsJsClassTemplate(Tv8Context&, Tv8Object& AObject) {
  if (!fJavaScriptEngine) return nullptr;
  Tv8Engine& engine = *fJavaScriptEngine;
  constexpr auto kRecord = &TDataClass::_js_record_class_template;
  constexpr auto kRecords = &TDataClass::_js_records_class_template;

  if (auto* record = dynamic_cast<TDataRecord*>(&AObject)) {
    std::string_view prefix = "DataRecord v8 Class template for data class ";
    if (dynamic_cast<TApplication*>(record))
      prefix = "TApplication v8 Class template for data class ";
    else if (dynamic_cast<TGrantee*>(record))
      prefix = "TGrantee v8 Class template for data class ";
    return DataClassTemplate(engine, record->DataClass(), kRecord, "", prefix);
  }
  if (auto* records = dynamic_cast<TDataRecords*>(&AObject)) {
    std::string_view prefix = "DataRecords v8 Class template for data class ";
    if (dynamic_cast<TApplications*>(records))
      prefix = "TApplications v8 Class template for data class ";
    else if (dynamic_cast<TGrantees*>(records))
      prefix = "TGrantees v8 Class template for data class ";
    return DataClassTemplate(engine, records->DataClass(), kRecords, "s", prefix);
  }

  std::string_view name;
  if (dynamic_cast<TQuery*>(&AObject))
    name = "__Query";
  else if (dynamic_cast<TDocumentFile*>(&AObject))
    name = "DocumentFile";
  else if (dynamic_cast<TDocumentFiles*>(&AObject))
    name = "DocumentFiles";
  else
    return nullptr;
  auto cached = fClassTemplatesCache.find(name);
  if (cached == fClassTemplatesCache.end()) {
    TClassTemplate* found = engine.GetClass(name);
    if (!found) RaiseAssertionFailed(std::string(name) + " v8 Class template is not found!");
    cached = fClassTemplatesCache.emplace(std::string(name), found).first;
  }
  return cached->second;
}

}  // namespace orv
