/*
 * Creates change-log records for scripts and hands existing ones back as arrays or single entries.
 * Creation resolves the log class through the context's session, fills a new record, turns the
 * attributes into text with the script engine and saves before returning. The reading routines
 * change nothing: they walk native lists into fresh vectors, which share the entries but not the
 * list.
 */
#include "client/api/classes/change_log_js.h"

#include "client/api/classes/transaction_scope_js.h"
#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/exceptions.h"
#include "common/identifiers.h"

namespace orv {

namespace {

constexpr const char* kLogClass = "LOG$DEFAULT";

// Null, undefined, and an empty text or array carry no attributes.
bool NoAttributes(const Variant& value) {
  // Only these count as nothing. An object without members, 0 or false passes on and is stored as
  // its JSON text, such as "{}" or "0".
  if (value.IsNull() || value.IsEmpty()) return true;
  if (value.IsString()) return value.ToString().empty();
  if (value.IsArray()) return value.ArrayCount() == 0;
  return false;
}

}  // namespace

// The engine's own JSON.stringify does the conversion, with the value passed as a call argument
// and never pasted into the script source.
std::string TLogChangeJS::ToJSON(Tv8Context& context, const Variant& value) {
  RefPtr<Tv8Function> stringify =
      context.Eval<RefPtr<Tv8Function>>("_logAttributes.js", "(o)=> JSON.stringify(o)");
  if (!stringify) throw EClientError("The JSON conversion of change-log attributes failed");
  return stringify->CallAsFunction<std::string>(nullptr, {}, {}, value);
}

RefPtr<TLogChange> TLogChangeJS::Create(Tv8Context& context, const std::string& action,
                                        const std::string& label, const std::string& recordClass,
                                        const std::string& recordId, const Variant& attributes) {
  // The cast gives null for a missing session and for one that is not a TSession, so both end in
  // the same error.
  auto* session = dynamic_cast<TSession*>(context.Session());
  if (session == nullptr) throw EClientError("A change-log entry needs a session");
  TDataClasses* classes = session->GetDataClasses();
  TDataClass* logClass = classes ? classes->GetByName(kLogClass) : nullptr;
  if (logClass == nullptr)
    throw EClientError("TZRClient", "Get", -1, TErrorSeverity::esError,
                       "Data Class %s either does not exist, or you have insufficient rights",
                       {std::string(kLogClass)});
  RefPtr<TLogChange> entry = New<TLogChange>(session, static_cast<IDataClass*>(logClass), nullptr);
  // Transaction and defaults come first: the values set below must replace defaults, and Save must
  // find the transaction in place.
  entry->SetTransaction(TTransactionScopeJS::OpenTransaction(*session));
  entry->InitDefaultValues();
  IUser* user = session->GetLoggedUser();
  auto set = [&](const char* name, const Variant& value) {
    // A field the log class lacks is skipped without an error, so a class with fewer columns still
    // gets its entry.
    if (entry->IndexOfField(name) >= 0) entry->SetValueByName(name, value);
  };
  set("ID", Variant(NewGuid()));
  set("LABEL", Variant(label));
  set("ACTION", Variant(action));
  set("DAT", Variant(NowUTC()));
  set("USR", Variant(user ? user->GetName() : std::string()));
  set("RCLS", Variant(recordClass));
  set("RID", Variant(recordId));
  // Conversion may raise; as it runs before Save, a failure leaves no entry stored.
  if (!NoAttributes(attributes)) set("RATTRS", Variant(ToJSON(context, attributes)));
  entry->Save();
  return entry;
}

// Each item is a new script object, so setting its members does not write back to the entry.
std::vector<RefPtr<Tv8JsObject>> TLogChangeJS::Attributes(Tv8Context& context, TLogChange& entry) {
  std::vector<RefPtr<Tv8JsObject>> result;
  TLogAttributes* attributes = entry.ChangedAttributes();
  for (std::int32_t i = 0, count = attributes->Count(); i < count; ++i) {
    RefPtr<IAttribute> attribute = attributes->Get(i);
    RefPtr<Tv8JsObject> item = context.NewObject();
    item->Set<std::string>("name", attribute->GetName());
    item->Set<Variant>("value", attribute->GetValue());
    item->Set<Variant>("oldValue", attribute->GetOldValue());
    result.push_back(std::move(item));
  }
  return result;
}

std::vector<RefPtr<TLogChange>> TLogChangeJS::Details(TLogChange& entry) {
  std::vector<RefPtr<TLogChange>> result;
  TLogChanges* details = entry.DetailChanges();
  for (std::int32_t i = 0, count = details->Count(); i < count; ++i)
    result.emplace_back(details->Get(i));
  return result;
}

std::vector<RefPtr<TLogChange>> TLogChangeJS::Changes(TDataRecord& record) {
  std::vector<RefPtr<TLogChange>> result;
  TLogChanges* log = record.LogChanges();
  if (log == nullptr) return result;
  for (std::int32_t i = 0, count = log->Count(); i < count; ++i) result.emplace_back(log->Get(i));
  return result;
}

RefPtr<TLogChange> TLogChangeJS::At(TLogChanges& list, std::int32_t index) {
  // With three entries, 0 to 2 are valid; -1 and 3 give an empty reference without reaching Get.
  if (index < 0 || index >= list.Count()) return {};
  return RefPtr<TLogChange>(list.Get(index));
}

}  // namespace orv
