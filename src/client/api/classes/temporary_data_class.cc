#include "client/api/classes/temporary_data_class.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "client/records/data_class_script_info.h"
#include "client/records/grantees.h"
#include "client/records/security.h"
#include "client/session/session.h"
#include "client/v8/class_template.h"
#include "client/v8/context.h"
#include "client/v8/engine.h"
#include "client/v8/eval.h"
#include "client/v8/function_template.h"
#include "client/v8/js_object.h"
#include "client/v8/property_template.h"
#include "common/data/attributes.h"
#include "common/data/security.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/js.h"
#include "common/js_class_parts.h"
#include "common/text_utils.h"
#include "rtl/format.h"
#include "rtl/threading.h"

namespace orv {

namespace {

// Keys, the next new key and the count of creations. A key whose class is
// gone maps to null and is free.
struct TResultClassRegistry {
  std::recursive_mutex mutex;
  std::map<std::int32_t, TTemporaryDataClass*> classes;
  std::int32_t nextKey = TTemporaryDataClass::kFirstKey;
  std::int32_t created = 0;
  std::int32_t collections = 0;
};

TResultClassRegistry& ResultClasses() {
  static TResultClassRegistry registry;
  return registry;
}

// The class whose module the thread is evaluating: its own script class
// handle must find it, even where another class carries the same names.
thread_local TTemporaryDataClass* tDefining = nullptr;

bool InContext(TTemporaryDataClass& dataClass, Tv8Context& context, TThreadID thread) {
  return thread == context.thread() && dataClass.js_context() == &context;
}

// The toJSON of a class of value rows, or of rows of selected fields: each
// field's value (of those selected, when `selected` names any) by its
// script name, read from what the row holds (the generator has checked
// that the names are identifiers, so they need no escaping).
std::string ValueRowsJson(const TJsDataClassInfo& info, const std::vector<std::string>& selected) {
  std::string members;
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    // A selected ID that has no script name names its record by its own
    // name, as every record's JSON text does.
    const bool id = !selected.empty() && info.fields[i].name == "ID";
    const std::string& key = info.fields[i].jsName.empty() && id ? info.fields[i].name
                                                                 : info.fields[i].jsName;
    if (key.empty()) continue;
    if (!selected.empty() &&
        std::none_of(selected.begin(), selected.end(), [&](const std::string& name) {
          return SameText(name, info.fields[i].name);
        }))
      continue;
    // A computed key: even "__proto__" becomes a member of its own.
    members += "      [\"" + key + "\"]: this.__getJ(" + std::to_string(i) +
               "),\n";
  }
  return "Object.defineProperty(" + info.jsName +
         ".prototype, \"toJSON\", {\n  value: function() {\n    return {\n" + members +
         "    };\n  }, writable: true, configurable: true, enumerable: false });\n";
}

}  // namespace

// ---- TTemporaryDataClass ---------------------------------------------------------------------

TTemporaryDataClass::TTemporaryDataClass(Tv8Context& context, TSession& session,
                                         IDataClass* classOfClasses)
    : TDataClass(&session, classOfClasses, nullptr),
      _Context(&context),
      _thread(CurrentThreadID()) {
  // A result class keeps no access lists, integrity hashes or change logs
  // of its own. It stays a new class record, which reads no cache and asks
  // the server nothing.
  SetFlags(0);
  // Bound to the context, the class hears when the context goes.
  Tv8ObjectHelper::AdoptContext(*this, context);
  TResultClassRegistry& registry = ResultClasses();
  const std::lock_guard lock(registry.mutex);
  std::int32_t free = -1;
  for (auto& [key, registered] : registry.classes) {
    if (registered == nullptr) {
      free = key;
    } else if (registered->_Unused && InContext(*registered, context, registered->_thread)) {
      registered->RemoveFromContext();
    }
  }
  if (free < 0) free = registry.nextKey++;
  _Index = free;
  registry.classes[free] = this;
  // An empty definition: a result class never reads the cache or the server.
  GetDefinition();
  ++registry.created;
}

TTemporaryDataClass::~TTemporaryDataClass() {
  if (tDefining == this) tDefining = nullptr;
  TResultClassRegistry& registry = ResultClasses();
  const std::lock_guard lock(registry.mutex);
  if (const auto entry = registry.classes.find(_Index);
      entry != registry.classes.end() && entry->second == this)
    entry->second = nullptr;
}

void TTemporaryDataClass::RemoveFromContext() noexcept {
  Tv8Context* context = js_context();
  if (context == nullptr || context != _Context || CurrentThreadID() != _thread) return;
  _js_record_class_template = nullptr;
  _js_records_class_template = nullptr;
  const std::string jsName = GetJSName();
  context->RetireClass(jsName);
  context->RetireClass(jsName + "s");
}

void TTemporaryDataClass::SetNames(const std::string& name, const std::string& jsName) {
  SetName(name);
  SetJSName(jsName);
  GetDefinition()->SetName(name);
  GetDefinition()->SetJsName(jsName);
}

void TTemporaryDataClass::DefineInContext(TSession& session) {
  Tv8Context& context = *_Context;
  TJsClassModuleForm form;
  form.cacheImports = true;
  // Rows of distinct values, of aggregates, of several classes or of free
  // SQL take no values (TDataRecordJS::CheckTakesValues).
  form.fixedFields = _ValueRows || _JoinedRows || !_SqlRows.empty();
  const TJsDataClassInfo info = DataClassScriptInfo(*this, session.GetDataClasses());
  std::string module = JSGenerate_Class(
      info, form, "",
      [&session](int kind, const std::string& message, const Variant& data, int depth) {
        session.Error(kind, message, data, depth);
      });
  if (_ValueRows || !_SelectedFields.empty()) module += ValueRowsJson(info, _SelectedFields);
  // The accessors of the base class's fields that the rows do not hold
  // would read another column's value at their index. A value assigned to
  // one would be kept nowhere: the assignment is refused, in sloppy code too.
  for (const std::string& hidden : _HiddenMembers)
    module += "Object.defineProperty(" + info.jsName + ".prototype, \"" + hidden +
              "\", { get() { return undefined; }, set(value) { throw new TypeError(\"A row of "
              "this select does not hold " + hidden + ": the select did not ask for it under "
              "that name, so a value given to it would be lost\"); }, configurable: true, "
              "enumerable: false });\n";
  // Script classes of these names left by an earlier result class are that
  // class's; this module's registration must be the one found.
  const std::string jsName = GetJSName();
  context.RetireClass(jsName);
  context.RetireClass(jsName + "s");
  _js_record_class_template = nullptr;
  _js_records_class_template = nullptr;
  TTemporaryDataClass* const outer = tDefining;
  tDefining = this;
  try {
    // The block keeps the module's declarations local to this evaluation.
    context.ThreadSafeEval<void>(Environment().ClassRootDir() + "/" + jsName,
                                 "{" + module + "}");
  } catch (...) {
    tDefining = outer;
    throw;
  }
  tDefining = outer;
}

void TTemporaryDataClass::RemoveUnusedFromContext(Tv8Context& context) noexcept {
  TResultClassRegistry& registry = ResultClasses();
  const std::lock_guard lock(registry.mutex);
  for (auto& [key, registered] : registry.classes) {
    if (registered != nullptr && registered->_Unused &&
        InContext(*registered, context, registered->_thread))
      registered->RemoveFromContext();
  }
}

void TTemporaryDataClass::RemoveAllFromContext(Tv8Context& context) noexcept {
  TResultClassRegistry& registry = ResultClasses();
  const std::lock_guard lock(registry.mutex);
  for (auto& [key, registered] : registry.classes) {
    if (registered != nullptr && InContext(*registered, context, registered->_thread))
      registered->RemoveFromContext();
  }
}

TTemporaryDataClass* TTemporaryDataClass::Get(std::int32_t key) {
  TResultClassRegistry& registry = ResultClasses();
  const std::lock_guard lock(registry.mutex);
  const auto entry = registry.classes.find(key);
  return entry == registry.classes.end() ? nullptr : entry->second;
}

TTemporaryDataClass* TTemporaryDataClass::Get(std::string_view scriptName) {
  if (tDefining != nullptr && tDefining->GetJSName() == scriptName) return tDefining;
  TResultClassRegistry& registry = ResultClasses();
  const std::lock_guard lock(registry.mutex);
  for (const auto& [key, registered] : registry.classes) {
    if (registered != nullptr && registered->GetJSName() == scriptName) return registered;
  }
  return nullptr;
}

void TTemporaryDataClass::CollectBeforeCreation(Tv8Context& context) {
  if (CreatedCount() % kCollectionInterval != 0) return;
  {
    TResultClassRegistry& registry = ResultClasses();
    const std::lock_guard lock(registry.mutex);
    ++registry.collections;
  }
  context.ThreadSafeEval<void>("gc", "gc()");
  RemoveUnusedFromContext(context);
  context.ThreadSafeEval<void>("gc", "gc()");
}

std::int32_t TTemporaryDataClass::CreatedCount() {
  TResultClassRegistry& registry = ResultClasses();
  const std::lock_guard lock(registry.mutex);
  return registry.created;
}

std::int32_t TTemporaryDataClass::CollectionCount() {
  TResultClassRegistry& registry = ResultClasses();
  const std::lock_guard lock(registry.mutex);
  return registry.collections;
}

void TTemporaryDataClass::SetCreatedCount(std::int32_t count) {
  TResultClassRegistry& registry = ResultClasses();
  const std::lock_guard lock(registry.mutex);
  registry.created = count;
}

// ---- TTemporaryDataClassDataRecords ----------------------------------------------------------

TTemporaryDataClassDataRecords::TTemporaryDataClassDataRecords(TSessionBase* ASession,
                                                               IDataClass* ADataClass,
                                                               bool ASearchArchive)
    : TDataRecords(ASession, ADataClass, ASearchArchive) {}

TTemporaryDataClassDataRecords::~TTemporaryDataClassDataRecords() {
  if (auto* temporary = dynamic_cast<TTemporaryDataClass*>(DataClass())) temporary->FlagAsUnused();
}

// ---- Record members -------------------------------------------------------------------------

namespace {

constexpr std::string_view kRecordClass = "__record";
constexpr std::string_view kScriptRecordMembers = R"js((() => {
  const names = new Set();
  for (let p = __Record.prototype; p; p = Object.getPrototypeOf(p))
    for (const name of Object.getOwnPropertyNames(p)) names.add(name);
  return [...names].join("\n");
})())js";

}  // namespace

std::vector<std::string> RecordMembers(Tv8Context& context) {
  std::vector<std::string> members;
  Tv8Engine& engine = context.engine();
  for (TClassTemplate* cls = engine.GetClass(kRecordClass); cls != nullptr;) {
    for (const auto& function : cls->functions()) members.push_back(function->name());
    for (const auto& property : cls->properties()) members.push_back(property->name());
    if (!cls->indexed_properties().empty()) members.emplace_back("length");
    const std::string base = cls->BaseName();
    cls = base.empty() ? nullptr : engine.GetClass(base);
  }
  const std::string text = context.Eval<std::string>("__recordMembers.js", kScriptRecordMembers);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    members.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return members;
}

// ---- SQL results -------------------------------------------------------------------------------

TResultColumnNames::TResultColumnNames(const std::vector<std::string>& reserved)
    : taken_(reserved.begin(), reserved.end()) {}

std::string TResultColumnNames::Take(std::string_view column) {
  std::string name = LowerCaseFirstChar(column);
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '$') c = '_';
  }
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) name.insert(0, "_");
  if (taken_.insert(name).second) return name;
  std::int32_t& suffix = nextSuffix_.try_emplace(name, 2).first->second;
  for (;; ++suffix) {
    std::string candidate = name + "_" + std::to_string(suffix);
    if (taken_.insert(candidate).second) return candidate;
  }
}

namespace {

// The type of a result column: that of its first value that is not empty,
// else text.
TDataClassField::DataType ColumnType(IData& data, std::int32_t column) {
  for (std::int32_t row = 0; row < data.GetRecordsCount(); ++row) {
    const Variant value = data.GetValue(row, column);
    if (value.IsEmpty() || value.IsNull()) continue;
    const TDataClassField::DataType type = AttributeTypeOf(value);
    if (type == TDataClassField::dtSpec || type == TDataClassField::dtObject) break;
    return type;
  }
  return TDataClassField::dtVarString;
}

// The right to run SQL is granted on the class of grantees: its class
// record's access list, as the logged-in user reads it.
void CheckSqlRight(TSession& session) {
  TUser* user = session.LoggedUserRecord();
  if (user == nullptr) throw EAccessDenied("Running SQL needs a logged-in user.");
  if (session.IsLoggedUserAdministrator()) return;
  TDataClass* grantees = session.GetDataClasses()->GetByName("SYS$GRANTEE");
  TSecurity* security = grantees ? grantees->Security() : nullptr;
  if (security && security->EffectiveRights().Check(TRights::Sql)) return;
  // The label the catalogue of a grantee class gives the right.
  const RefPtr<TRightInfos> rights = New<TRightInfos>();
  rights->Init("SYS$GRANTEE", "Grantee", false, nullptr);
  TRightInfo* info = rights->GetByRight(TRights::Sql);
  throw EAccessDenied(Format("You do not have '%s' right granted on %s: %s",
                             {info ? info->GetLabel() : std::string(TRights::Sql),
                              grantees ? grantees->GetJSName() : std::string("Grantee"),
                              user->Caption()}));
}

}  // namespace

RefPtr<TDataRecords> ExecuteSQLRecords(Tv8Context& context, TSession& session,
                                       ITransaction* transaction, const IStorageArray& storages,
                                       const std::string& sql, IParameters* parameters,
                                       bool procedure) {
  CheckSqlRight(session);
  const RefPtr<IData> result =
      procedure ? session.op()->ExecuteSQLProcedure(transaction, storages, sql, parameters)
                : session.op()->ExecuteSQL(transaction, storages, sql, parameters);
  if (!result) return {};
  std::vector<TDataClassField::DataType> types;
  for (std::int32_t i = 0; i < result->GetFieldsCount(); ++i)
    types.push_back(ColumnType(*result, i));
  TTemporaryDataClass::CollectBeforeCreation(context);
  RefPtr<TTemporaryDataClass> dataClass = New<TTemporaryDataClass>(
      context, session, static_cast<IDataClass*>(session.GetDataClasses()->DataClass()));
  const std::string name = "__anonymous_" + std::to_string(dataClass->Index());
  dataClass->SetNames(name, name);
  dataClass->SetSqlRows(procedure ? "executeSQLProcedure" : "executeSQL");
  TClassFields& fields = dataClass->GetDefinition()->Fields();
  // A column under the name of a member every record has would hide it, or
  // be hidden by it: it reads under a name of its own, as a repeated column
  // does. "id" reads the column, as it always has.
  std::vector<std::string> reserved = RecordMembers(context);
  for (const std::string_view member : jsclass::GeneratedMembers(TJsDataClassInfo{}))
    reserved.emplace_back(member);
  std::erase(reserved, std::string("id"));
  TResultColumnNames names(reserved);
  const TStringList& columns = result->GetFields();
  for (std::int32_t i = 0; i < result->GetFieldsCount(); ++i) {
    const std::string column = columns.Get(static_cast<std::size_t>(i));
    TClassField* field = fields.Add();
    field->SetName(column);
    field->SetJsName(names.Take(column));
    field->SetLabel(column);
    field->SetDataType(types[static_cast<std::size_t>(i)]);
  }
  dataClass->DefineInContext(session);
  RefPtr<TTemporaryDataClassDataRecords> records =
      New<TTemporaryDataClassDataRecords>(&session, static_cast<IDataClass*>(dataClass.get()), false);
  // The records take the list's flag as they are made: read-only before the
  // load, so that none of them keeps a value given to it.
  records->SetReadOnly(true);
  // Its fields are the table's columns in their order, under their names:
  // field i reads column i, whatever names the columns repeat.
  records->Load(result.get());
  records->SetOpened(true);
  return records;
}

}  // namespace orv
