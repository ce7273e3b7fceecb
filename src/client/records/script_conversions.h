#pragma once
// Conversions of script values into the sorting, grouping and summary items
// of a records list: a script hands either a native item or a plain object
// such as { field: "NAME", sorting: "desc" }, whose "field" is a field name
// or a field object of the script API.
//
// Field objects live in the script API above this layer; they are read
// through IScriptFieldNames, which they implement.
#include <string>

#include "common/data/grouping.h"
#include "common/data/sorting.h"
#include "common/data/summary.h"
#include "rtl/variant.h"

namespace orv {

// What a script field object contributes to an item: the name of the data
// class at the root of its lookup path, and the text that names its column
// (its alias; else, below a lookup field, the lookup's alias-or-name, "_"
// and its own name; else its name).
class IScriptFieldNames {
 public:
  virtual std::string ScriptRootDataClassName() const = 0;
  virtual std::string ScriptAliasOrName() const = 0;

 protected:
  ~IScriptFieldNames() = default;
};

// Each converter answers true with the item: the native item the value
// wraps, or a new item without list made from a plain object whose "field"
// is a text or a field object. Anything else answers false and leaves the
// item empty.
class TSortingItemHelper {
 public:
  // "sorting": the direction when it is a text, else "asc".
  static bool IsSortingItem(const Variant& value, RefPtr<TSortingItem>& item);
};

class TGroupingItemHelper {
 public:
  static bool IsGroupingItem(const Variant& value, RefPtr<TGroupingItem>& item);
};

class TSummaryItemHelper {
 public:
  // "kind" ("sum"), "position" ("footer") and "format" (the item's own
  // default) when they are texts.
  static bool IsSummaryItem(const Variant& value, RefPtr<TSummaryItem>& item);
};

}  // namespace orv
