// Application arguments and the merge of a JSON arguments file.
#include "client/apps/application_arguments.h"

#include <filesystem>

#include "client/apps/application_cache.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/arguments_file.h"
#include "common/environment.h"

namespace orv {

namespace {

bool IsExistingFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

}  // namespace

// Each key of the text is stored twice: in the native set (which native
// readers see, converted) and, exactly as JSON.parse gives it (null, texts
// holding U+0000 or lone surrogates, keys apart by case only), in the
// context's map of argument values, from which an application's `args`
// reads it. A key named like one of the switches the set was made with is
// left out, so that a file never changes the command line, and so are the
// keys of the secret switches (password, logintoken) in every case: the
// arguments an application gets never carry a value under their names.
// The native set takes a text's lone surrogates as U+FFFD, given so: an
// assignment that would lose them is refused, and this copy is converted
// by design. A key "__proto__" goes to the map alone: set on the object it
// would replace the object's prototype, and every name the value holds would
// read as an argument, where JSON.parse gives an own key like any other.
const char* TApplicationArguments::MergeFunctionText() {
  return "(self, text, switches)=> {\n"
         "  const taken = new Set(Array.from(switches ?? [], (name) => String(name).toLowerCase()));\n"
         "  taken.add('password').add('logintoken');\n"
         "  const exact = globalThis.__argumentValues;\n"
         "  let values = exact?.get(self);\n"
         "  if (exact && !values) exact.set(self, values = new Map());\n"
         "  const lone = /[\\ud800-\\udbff](?![\\udc00-\\udfff])|(?<![\\ud800-\\udbff])[\\udc00-\\udfff]/g;\n"
         "  const whole = (text) => text.replace(lone, '\\ufffd');\n"
         "  const put = (key, value) => {\n"
         "    key = String(key);\n"
         "    if (taken.has(key.toLowerCase())) return;\n"
         "    if (key !== '__proto__')\n"
         "      self[whole(key)] = typeof value === 'string' ? whole(value) : value;\n"
         "    values?.set(key, value);\n"
         "  };\n"
         "  try {\n"
         "    let o = JSON.parse(text);\n"
         "    if(Array.isArray(o)) {\n"
         "       for (const e of o)\n"
         "         if (e?.name)\n"
         "            put(e.name, e.value);\n"
         "    }\n"
         "    else if (o !== null && typeof o === 'object') {\n"
         "      for (const key of Object.keys(o))\n"
         "        put(key, o[key]);\n"
         "    }\n"
         "  } catch (e) {}\n"
         "}";
}

TApplicationArguments::TApplicationArguments(TSessionBase* ASession)
    : Tv8Object(*ASession), _session(ASession) {}

TApplicationArguments::TApplicationArguments(
    TSessionBase* ASession, const std::vector<std::pair<std::string, std::string>>& AArgs)
    : TApplicationArguments(ASession) {
  for (const auto& [name, text] : AArgs) {
    Store(name, text.empty() ? Variant(true) : Variant(text));
    if (name == "in" && IsExistingFile(text)) _args_file = text;
  }
  _switch_count = _values.size();
}

TApplicationArguments::TApplicationArguments(
    TSessionBase* ASession, const std::vector<std::pair<std::string, Variant>>& AArgs)
    : TApplicationArguments(ASession) {
  for (const auto& [name, value] : AArgs) {
    const bool empty = value.IsEmpty() || (value.IsString() && value.StrRef().empty());
    Store(name, empty ? Variant(true) : value);
    if (name == "in" && value.IsString() && IsExistingFile(value.StrRef()))
      _args_file = value.StrRef();
  }
  _switch_count = _values.size();
}

TApplicationArguments::TApplicationArguments(TSessionBase* ASession, const std::string& AJson)
    : TApplicationArguments(ASession) {
  // Merged on the first read, into the script object the script then holds.
  _pending_text = AJson;
}

TApplicationArguments::~TApplicationArguments() = default;

void TApplicationArguments::Store(const std::string& name, const Variant& value) {
  for (std::size_t i = 0; i < _values.size(); ++i)
    if (SameText(_values[i].first, name)) {
      // A merged text never replaces a switch of the command line.
      if (_merging && i < _switch_count) return;
      _values[i].second = value;
      return;
    }
  _values.emplace_back(name, value);
}

std::vector<std::string> TApplicationArguments::NameList() const {
  std::vector<std::string> names;
  names.reserve(_values.size());
  for (const auto& [name, value] : _values) names.push_back(name);
  return names;
}

void TApplicationArguments::MergePendingFile() {
  if (!_pending_text.empty()) {
    const std::string text = std::move(_pending_text);
    _pending_text.clear();
    AddArgumentFromJSON(text);
  }
  if (_args_file.empty()) return;
  // Cleared first: a file is merged at most once, even when merging fails.
  const std::string file = std::move(_args_file);
  _args_file.clear();
  if (!IsExistingFile(file)) return;
  // A regular file no larger than the JSON text cap, in its encoding.
  AddArgumentFromJSON(ReadArgumentsFile(file));
}

Variant TApplicationArguments::Names() {
  MergePendingFile();
  Variant names = Variant::Vector(varVariant, static_cast<std::int32_t>(_values.size()));
  for (std::size_t i = 0; i < _values.size(); ++i)
    names.PutElement(static_cast<std::int32_t>(i), Variant(_values[i].first));
  return names;
}

Variant TApplicationArguments::Value(const std::string& name) {
  MergePendingFile();
  for (const auto& [known, value] : _values)
    if (SameText(known, name)) return value;
  return {};
}

void TApplicationArguments::Value(const std::string& name, const Variant& value) {
  Store(name, value);
}

void TApplicationArguments::AddArgumentFromJSON(const std::string& text) {
  Tv8Context* context = _session ? _session->_js_context : nullptr;
  Assert(context != nullptr, "Cannot evaluate script without JSContext!");
  // The merge ignores what does not parse, the empty text included.
  if (text.empty()) return;
  // Made once per context where the session keeps it: every evaluated
  // script stays in the engine for the life of the context.
  auto* session = dynamic_cast<TSession*>(_session);
  RefPtr<Tv8Callable> merge;
  if (session != nullptr) merge = session->ApplicationCache().ArgumentsMerger;
  if (!merge) {
    merge = context->Eval<RefPtr<Tv8Function>>(Environment().AppsRootDir() + "__load_args_file.js",
                                               MergeFunctionText());
    if (session != nullptr) session->ApplicationCache().ArgumentsMerger = merge;
  }
  if (!merge) return;
  Variant switches = Variant::Vector(varVariant, static_cast<std::int32_t>(_switch_count));
  for (std::size_t i = 0; i < _switch_count; ++i)
    switches.PutElement(static_cast<std::int32_t>(i), Variant(_values[i].first));
  _merging = true;
  try {
    merge->CallAsFunction<void>(nullptr, {}, {}, static_cast<Tv8Object*>(this), text, switches);
  } catch (...) {
    _merging = false;
    throw;
  }
  _merging = false;
}

}  // namespace orv
