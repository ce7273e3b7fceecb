#pragma once
// TApplicationArguments: the named arguments an application instance gets
// in its constructor (script class `AppArguments`). The session builds one
// from the command-line switches; a switch "in" naming an existing file
// makes the set merge that JSON file into itself, once, on the first read.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/interfaced_object.h"
#include "common/v8_object.h"
#include "rtl/text.h"
#include "rtl/variant.h"

namespace orv {

class IApplicationArguments : public virtual IBaseInterface {
 public:
  static constexpr std::string_view IID = "{9510DFC8-2714-4E71-BD6F-25F444863DD4}";

  virtual Variant Names() = 0;
  virtual Variant Value(const std::string& name) = 0;

 protected:
  ~IApplicationArguments() = default;
};

class TApplicationArguments : public Tv8Object, public IApplicationArguments {
 public:
  explicit TApplicationArguments(TSessionBase* ASession);
  // An empty text is stored as true. "in" (exactly) naming an existing file
  // is remembered for the merge; the last such pair wins.
  TApplicationArguments(TSessionBase* ASession,
                        const std::vector<std::pair<std::string, std::string>>& AArgs);
  // The same; an unassigned value or empty text is stored as true.
  TApplicationArguments(TSessionBase* ASession,
                        const std::vector<std::pair<std::string, Variant>>& AArgs);
  // Merges the JSON text on the first read.
  TApplicationArguments(TSessionBase* ASession, const std::string& AJson);
  ~TApplicationArguments() override;

  // Every name, after merging a pending file; a variant array of texts.
  Variant Names() override;
  // The value, unassigned when absent, after merging a pending file.
  Variant Value(const std::string& name) override;
  // Adds or replaces; merges nothing.
  void Value(const std::string& name, const Variant& value);
  // Merges a JSON text through the merge function in the session's context:
  // an array gives its elements' name -> value pairs, an object its own
  // keys; text that is not JSON is ignored. Keys named like a switch the set
  // was made with are left out.
  void AddArgumentFromJSON(const std::string& text);
  // The names in enumeration order, without merging.
  std::vector<std::string> NameList() const;
  const std::string& PendingFile() const { return _args_file; }

  // The merge function's text.
  static const char* MergeFunctionText();

 private:
  void Store(const std::string& name, const Variant& value);
  void MergePendingFile();

  TSessionBase* _session;  // not counted
  // Names compared without regard to case, kept in insertion order.
  std::vector<std::pair<std::string, Variant>> _values;
  std::string _args_file;
  std::string _pending_text;  // a JSON text given at construction, not merged yet
  // The leading entries of _values that came from the command line (or the
  // parent's parameters): a merged text leaves them as they are.
  std::size_t _switch_count = 0;
  bool _merging = false;
};

}  // namespace orv
