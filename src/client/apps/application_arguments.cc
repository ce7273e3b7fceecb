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

const char* TApplicationArguments::MergeFunctionText() {
  return "(self, text)=> {\n"
         "  try {\n"
         "    let o = JSON.parse(text);\n"
         "    if(Array.isArray(o)) {\n"
         "       for (const e of o)\n"
         "         if (e.name)\n"
         "            self[e.name] = e.value;\n"
         "    }\n"
         "    else {\n"
         "      for (const key in o)\n"
         "        if (o.hasOwnProperty(key))\n"
         "          self[key] = o[key];\n"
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
}

TApplicationArguments::TApplicationArguments(TSessionBase* ASession, const std::string& AJson)
    : TApplicationArguments(ASession) {
  AddArgumentFromJSON(AJson);
}

TApplicationArguments::~TApplicationArguments() = default;

void TApplicationArguments::Store(const std::string& name, const Variant& value) {
  for (auto& [known, stored] : _values)
    if (SameText(known, name)) {
      stored = value;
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
  if (merge)
    merge->CallAsFunction<void>(nullptr, {}, {}, static_cast<Tv8Object*>(this), text);
}

}  // namespace orv
