#pragma once
// The native helpers of the script classes __log and __logs (change-log
// entries and their lists, client/records/log_changes.h).
#include <string>
#include <vector>

#include "client/records/log_changes.h"
#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;
class Tv8JsObject;

class TLogChangeJS {
 public:
  // A new entry of "LOG$DEFAULT", filled and saved: a fresh lower-case ID,
  // DAT now (UTC), USR the logged-in user's name, RATTRS the JSON text of
  // the attributes unless they are null, undefined or empty.
  static RefPtr<TLogChange> Create(Tv8Context& context, const std::string& action,
                                   const std::string& label, const std::string& recordClass,
                                   const std::string& recordId, const Variant& attributes);
  // One plain object per changed attribute: name, value, oldValue.
  static std::vector<RefPtr<Tv8JsObject>> Attributes(Tv8Context& context, TLogChange& entry);
  static std::vector<RefPtr<TLogChange>> Details(TLogChange& entry);
  // A fresh array of the record's entries; empty when it keeps no log.
  static std::vector<RefPtr<TLogChange>> Changes(TDataRecord& record);
  // The entry at the index; none outside the list.
  static RefPtr<TLogChange> At(TLogChanges& list, std::int32_t index);

 private:
  // The value's JSON text, made by the script engine.
  static std::string ToJSON(Tv8Context& context, const Variant& value);
};

}  // namespace orv
