#pragma once
// What the script API asks of native objects beside their own members: the
// document, container and version state of a document file; and the
// conversions of script values into the sorting, grouping and summary items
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

class TDataRecord;
class TDocumentFile;
class Tv8Object;

class TDocumentFileHelper {
 public:
  // The document the file belongs to: a version's document for the files of
  // a version (a version is a record too, so it is asked first), the record
  // that owns the files, through a file owner that file's document; none
  // for a file of no document.
  static TDataRecord* Document(const TDocumentFile& AFile);
  // The folder entry that holds the file, else its owner (a record or a
  // file); none without either.
  static Tv8Object* Container(const TDocumentFile& AFile);
  // The file's version is its document's current version.
  static bool IsLatestVersion(const TDocumentFile& AFile);
};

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
