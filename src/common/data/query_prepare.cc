// Preparing a query over data classes: a class becomes the tables of its
// chain joined on "ID", record rights and access monitoring become joins
// with the logged-in grantee, lookup fields become joins that bring in the
// columns they show, a condition tree becomes where nodes, and the values of
// an insert or update go to the tables of the fields they name. The checks
// at the end make sure every qualified name refers to a joined table.
#include <algorithm>
#include <cctype>

#include "common/data/class_fields.h"
#include "common/data/query.h"
#include "common/exceptions.h"
#include "common/text_utils.h"
#include "rtl/format.h"

namespace orv {

namespace {

constexpr std::string_view kInnerJoin = "inner join";
constexpr std::string_view kLeftOuterJoin = "left outer join";

std::string Prefix(std::string_view alias) {
  // The alias "c" gives "c_"; an empty alias gives no prefix at all, not a lone underscore.
  return alias.empty() ? std::string() : std::string(alias) + "_";
}

// The chain from the root-most class down to the class.
std::vector<RefPtr<IDataClass>> ChainOf(IDataClass* dataClass) {
  // The walk goes upwards from the class and puts each base in front: for C derived from B derived
  // from A the result is A, B, C. A null class gives an empty chain, so loops over it do nothing.
  std::vector<RefPtr<IDataClass>> chain;
  for (RefPtr<IDataClass> current(dataClass); current; current = current->GetBaseClass())
    chain.insert(chain.begin(), current);
  return chain;
}

IDataClass* LookupClassOf(TClassFieldLookupDefinition& lookup) {
  // Callers use the result without a null test, because an unloaded lookup class ends here with an
  // exception that names it.
  IDataClass* dataClass = lookup.DataClassObject();
  if (!dataClass)
    throw EAssertionFailed("LookUp.DataClass object not initialized. Expecting class " +
                           lookup.GetDataClass() + " (Common\\Common.Query)");
  return dataClass;
}

// The lookup class's field that the lookup keys on.
TClassField& KeyFieldOf(TClassField& field, TClassFieldLookupDefinition& lookup) {
  IDataClass* dataClass = LookupClassOf(lookup);
  TClassFields* fields = dataClass->GetNormalizedFields();
  // A class without a field list and a list without the key end in the same exception, so the
  // caller can use the reference at once.
  TClassField* key = fields ? fields->ByName(lookup.GetKeyField()) : nullptr;
  if (!key)
    throw Exception(Format("Key field %s for lookup %s does not exist in lookup class %s",
                           {lookup.GetKeyField(), field.GetName(), dataClass->GetName()}));
  return *key;
}

// An identifier of the server: 32 hexadecimal digits.
bool IsServerID(std::string_view id) {
  // The length is tested first, so an empty ID fails. The lambda takes unsigned char because
  // isxdigit is undefined for negative char values.
  return id.size() == 32 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Data classes into tables

void TQuery::CheckDataClass(IDataClass* dataClass) {
  // Null passes this test; the callers decide for themselves what a missing class means.
  if (dataClass && dataClass->IsMemoryClass())
    throw Exception(Format(
        "%s (%s) is a memory data class. Query methods do not support memory data classes.",
        {dataClass->GetLabel(), dataClass->GetName()}));
}

void TQuery::AssignDataClass(IDataClass* dataClass, std::string_view alias) {
  if (dataClass) {
    // Class and alias are appended together, so equal positions in the two lists belong to each
    // other. A null class adds to neither.
    dataClasses_.emplace_back(dataClass);
    dataClassAliases_.emplace_back(alias);
  }
  PrepareDataClass(dataClass, alias);
}

void TQuery::PrepareDataClass(IDataClass* dataClass, std::string_view alias) {
  CheckDataClass(dataClass);
  if (!dataClass) return;
  if (dataClass->IsCustomClass()) {
    // A class defined by SQL is queried through its SQL texts alone.
    if (TClassDefinition* definition = dataClass->GetDefinition()) sql_->Assign(definition->Sql());
    // Returning here leaves froms_ untouched: such a class gets no chain joins and no rights or
    // access joins.
    return;
  }
  // The empty join type marks the first table as the start of the from list; VerifyJoins skips
  // entries without a join type. The rights and access joins come second because they refer to the
  // first table's name.
  currentFrom_ = InternalJoin(dataClass, alias, "");
  ProcessSecurityAndAccess();
}

TQueryFrom* TQuery::InternalJoin(IDataClass* dataClass, std::string_view alias,
                                 std::string_view joinType) {
  CheckDataClass(dataClass);
  // With alias "c" and the chain A, B this adds A as "c_A", then B as "c_B" joined on c_A.ID and
  // c_B.ID. Without an alias the tables go by their own names and the predicate reads A.ID and
  // B.ID.
  const std::string prefix = Prefix(alias);
  TQueryFrom* last = nullptr;
  std::string baseName;
  for (const RefPtr<IDataClass>& link : ChainOf(dataClass)) {
    const std::string name = link->GetName();
    const std::string linkAlias = prefix.empty() ? std::string() : prefix + name;
    // Only the root-most table takes the caller's join type. The rest of the chain is inner joined
    // to it, since a record of the class has a row with the same key in each table of the chain.
    if (!last) {
      last = froms_->Add(name, linkAlias, joinType);
    } else {
      last = froms_->Add(name, linkAlias, kInnerJoin);
      last->JoinOn(prefix + baseName + "." + std::string(kQueryKeyField),
                   prefix + name + "." + std::string(kQueryKeyField), "");
    }
    baseName = name;
  }
  // This is the table of the class itself, the last link of the chain, or null when the class was
  // null.
  return last;
}

std::string TQuery::GranteeID() {
  // Without a session or a logged-in grantee the result is empty, which ProcessSecurityAndAccess
  // rejects through IsServerID whenever it needs the ID.
  RefPtr<ISessionGrantee> grantee = session_ ? session_->Grantee() : nullptr;
  return grantee ? grantee->GetID() : std::string();
}

void TQuery::ProcessSecurityAndAccess() {
  RefPtr<IDataClass> dataClass = RootDataClass();
  // The joins below are keyed on the first table, so the from list must be filled before this
  // runs.
  if (!dataClass || froms_->Count() == 0) return;
  const bool security = dataClass->HasSecurity();
  const bool access = dataClass->IsMonitoredUserAccess();
  if (!security && !access) return;
  const TQueryFrom* first = froms_->Get(0);
  // The key is qualified with the alias if there is one: "c_A.ID" for table A under alias "c",
  // otherwise "A.ID".
  const std::string key = first->AliasOrTable() + "." + std::string(kQueryKeyField);
  // The grantee goes into the joins as a text literal: only an identifier
  // of the server may become one.
  std::string grantee;
  // The grantee is looked up only if one of the joins below will carry it. With fSecurity off and
  // no access monitoring the query can be prepared with nobody logged in.
  if ((security && fSecurity) || access) {
    const std::string id = GranteeID();
    if (!IsServerID(id))
      throw EClientError("The logged-in grantee's ID %s is not a server identifier",
                         {QuotedStr(id)});
    grantee = QuotedStr(id);
  }
  if (security) {
    if (fSecurity) {
      // The inner join is what filters: a record without a V_RIGHTS row for this grantee drops out
      // of the result.
      TQueryFrom* rights = froms_->Add("V_RIGHTS", "", kInnerJoin);
      rights->JoinOn("V_RIGHTS.ID", key, "");
      rights->JoinOn("V_RIGHTS.GRANTEE", grantee, "and");
    } else {
      // The outer join brings in the SYS$ACL columns without removing records that have no entry
      // there. It has no grantee condition.
      froms_->Add("SYS$ACL", "", kLeftOuterJoin)->JoinOn("SYS$ACL.ID", key, "");
    }
  }
  if (access) {
    // Built from the table name, not the alias: table A is monitored in "A$A", whatever alias the
    // query uses.
    const std::string table = first->fTable + "$A";
    TQueryFrom* monitored = froms_->Add(table, "", kLeftOuterJoin);
    monitored->JoinOn(table + ".ID", key, "");
    // The grantee test belongs to the join predicate. As a where condition it would drop the
    // records this grantee has no row for, which the outer join is meant to keep.
    monitored->JoinOn(table + ".ACSUSR", grantee, "and");
  }
}

RefPtr<IQuery> TQuery::Join(IDataClass* dataClass, std::string_view alias,
                            std::string_view joinType) {
  if (dataClass) {
    dataClasses_.emplace_back(dataClass);
    dataClassAliases_.emplace_back(alias);
  }
  CheckDataClass(dataClass);
  // The join type applies to the root-most table of the joined class; InternalJoin inner joins the
  // rest of its chain. currentFrom_ then points at the joined class's own table.
  if (dataClass) currentFrom_ = InternalJoin(dataClass, alias, joinType);
  // Set even when the class was null and nothing was joined.
  hasJoins_ = true;
  return Self();
}

// ---------------------------------------------------------------------------
// Lookup joins

void TQuery::EnsureLookupJoins(TClassField& field, const std::string& source,
                               const std::string& name, const std::string& alias) {
  TClassFieldLookupDefinition* lookup = field.GetLookUp();
  if (!lookup) return;
  const std::string prefix = Prefix(alias);
  // Resolved before the by-reference test below, so a lookup with a missing class or key field
  // throws here even if it needs no join.
  TClassField& key = KeyFieldOf(field, *lookup);
  const std::string keySource = key.GetSource();
  // The alias names the path to the table. For field OWNER of table A whose key lives in table K
  // it is "A_OWNER_K", so two lookups into the same class get separate joins.
  const std::string keyAlias = source + "_" + name + "_" + keySource;
  const bool byReference = lookup->GetByRef();
  // A field that must be filled can use an inner join; for an optional one the outer join keeps
  // the records whose lookup is empty.
  const std::string_view joinType = field.GetIsMust() ? kInnerJoin : kLeftOuterJoin;
  // The alias is tested first, so preparing the same lookup again adds no second join. In the
  // example above the predicate is A.OWNER against the key field of A_OWNER_K.
  if (byReference && !froms_->ByAliasOrTable(keyAlias))
    froms_->Add(keySource, keyAlias, joinType)
        ->JoinOn(source + "." + name, keyAlias + "." + key.GetName(), "");
  if (!byReference) return;
  TClassFields& shown = lookup->Fields();
  for (std::int32_t i = 0; i < shown.Count(); ++i) {
    TClassField* display = shown.Get(i);
    const std::string displayAlias = prefix + display->GetName();
    const std::string displaySource = display->GetSource();
    // A displayed field may live in another table of the lookup class's chain than the key. If
    // both share one table, this name equals keyAlias and the join made above is reused; otherwise
    // the table is tied to the key table by ID.
    const std::string joined = source + "_" + name + "_" + displaySource;
    if (!froms_->ByAliasOrTable(joined))
      froms_->Add(displaySource, joined, joinType)
          ->JoinOn(keyAlias + "." + std::string(kQueryKeyField),
                   joined + "." + std::string(kQueryKeyField), "");
    // A displayed field can itself be a lookup. The recursion starts from the alias just joined,
    // so the names grow with the path: field BOSS shown from A_OWNER_D leads to aliases beginning
    // with "A_OWNER_D_BOSS_".
    if (display->IsLookupByReference())
      EnsureLookupJoins(*display, joined, display->GetName(), displayAlias);
  }
}

// ---------------------------------------------------------------------------
// Select records

TQuerySelect Select(TClassField* field, std::string source, std::string name, std::string alias,
                    std::string scriptAlias, std::string function) {
  return TQuerySelect{field, std::move(source), std::move(name), std::move(alias),
                      std::move(scriptAlias), std::move(function)};
}

namespace {

// The displayed columns of a lookup field, appended in the lookup's order;
// by reference they come from the tables the lookup joins bring in, under
// the aliases those joins are given.
void AppendLookupRecords(std::vector<TQuerySelect>& list, TClassField& field,
                         const std::string& source, const std::string& name,
                         const std::string& alias) {
  TClassFieldLookupDefinition* lookup = field.GetLookUp();
  if (!lookup) return;
  // Called only for its exception when the lookup class is not loaded; the result is not needed.
  LookupClassOf(*lookup);
  const std::string prefix = Prefix(alias);
  const bool byReference = field.IsLookupByReference();
  TClassFields& shown = lookup->Fields();
  for (std::int32_t i = 0; i < shown.Count(); ++i) {
    TClassField* display = shown.Get(i);
    const std::string displayAlias = prefix + display->GetName();
    if (!byReference) {
      // A lookup that is not by reference has its displayed columns read from the field's own
      // table, so no join is involved.
      list.push_back(Select(display, source, display->GetName(), displayAlias, "", ""));
      continue;
    }
    // This must spell the alias exactly as EnsureLookupJoins does. If the two differ, the column
    // names a table that was not joined and VerifySelect throws.
    const std::string joined = source + "_" + name + "_" + display->GetSource();
    list.push_back(Select(display, joined, display->GetName(), displayAlias, "", ""));
    // The columns of a nested lookup follow directly after the column that leads to them, and
    // their aliases are prefixed with its alias.
    if (display->IsLookupByReference())
      AppendLookupRecords(list, *display, joined, display->GetName(), displayAlias);
  }
}

}  // namespace

void SelectAll(std::vector<TQuerySelect>& list, IDataClass* dataClass,
               std::string_view sourcePrefix, std::string_view aliasPrefix) {
  if (!dataClass) return;
  // The fields of the root-most class come first and those of the class itself last. A null class
  // leaves the list as it was.
  for (const RefPtr<IDataClass>& link : ChainOf(dataClass)) {
    TClassFields* own = link->GetFields();
    for (std::int32_t i = 0; own && i < own->Count(); ++i) {
      TClassField* field = own->Get(i);
      // Calculated fields are left out here, in SQLs and in the schema built from a class, so the
      // three have to keep the same rule.
      if (field->IsCalculated()) continue;
      // Both prefixes are used as given, underscore included: "c_" turns table A into "c_A", the
      // alias InternalJoin makes for the alias "c".
      const std::string source = std::string(sourcePrefix) + field->GetSource();
      const std::string alias = std::string(aliasPrefix) + field->GetName();
      std::string scriptAlias = field->GetJsName();
      // An empty script name stays empty; with the prefix alone it would look like a real name.
      if (!scriptAlias.empty()) scriptAlias.insert(0, aliasPrefix);
      list.push_back(Select(field, source, field->GetName(), alias, std::move(scriptAlias), ""));
      // A system lookup contributes its own column but not the columns it displays. SQLs makes the
      // same exception when it adds joins.
      if (field->IsLookup() && !field->IsSystem())
        AppendLookupRecords(list, *field, source, field->GetName(), alias);
    }
  }
}

std::vector<TQuerySelect> SelectLookup(TClassField& field, const std::string& source,
                                       const std::string& name, const std::string& alias) {
  std::vector<TQuerySelect> list;
  // The result holds the displayed columns only, not the lookup field's own column, and is empty
  // for a field without a lookup.
  AppendLookupRecords(list, field, source, name, alias);
  return list;
}

// ---------------------------------------------------------------------------
// Conditions into where nodes

namespace {

// The item's values: none is null, one is itself, more an array in order.
Variant ParamsToValue(IParameters* params) {
  const std::int32_t count = params ? params->Count() : 0;
  if (count == 0) return Variant::Null();
  if (count == 1) return params->Value(0);
  // The bounds are inclusive: three values give an array from 0 to 2. Elements are variants, so
  // the values may differ in type.
  Variant values = Variant::Array(varVariant, 0, count - 1);
  for (std::int32_t i = 0; i < count; ++i) values.PutElement(i, params->Value(i));
  return values;
}

}  // namespace

void TQuery::EvaluateWhere(ICondition& condition, TQueryWhere& target) {
  for (std::int32_t i = 0; i < condition.Count(); ++i) {
    RefPtr<IConditionItem> item = condition.Get(i);
    // Set before the node is added, since it links the coming bracket or condition to what stands
    // before it.
    target.NextBind(item->GetBind());
    if (item->IsItemList()) {
      // The bracket mirrors one level of the condition tree. It is opened even when the item has
      // no sub-condition, and then stays empty.
      RefPtr<IQueryWhere> bracket = target.OpenBracket();
      // The cast relies on OpenBracket handing out TQueryWhere nodes; the recursion fills the new
      // bracket and leaves the target as it is.
      if (RefPtr<ICondition> sub = item->GetSubCondition())
        EvaluateWhere(*sub, *static_cast<TQueryWhere*>(bracket.get()));
      continue;
    }
    TQueryWhere::Flags flags;
    if (item->GetCaseIns()) flags = flags + TQueryWhere::Flags{TConditionValue::Flag::CaseInsensitive};
    if (item->GetReference()) flags = flags + TQueryWhere::Flags{TConditionValue::Flag::Field};
    RefPtr<IParameters> params = item->GetParams();
    target.Where(item->GetFieldName(), item->GetOperator(), ParamsToValue(params.get()), flags);
  }
}

RefPtr<IQuery> TQuery::Where(ICondition* condition) {
  // Conditions go to currentWhere_, the node being filled at the moment. A null or empty condition
  // adds nothing.
  if (condition && condition->Count() > 0) EvaluateWhere(*condition, *currentWhere_);
  return Self();
}

// ---------------------------------------------------------------------------
// Values of an insert or update

TClassField* FindClassField(IDataClass* dataClass, std::string_view name) {
  // The search starts at the class itself and moves towards the root, so with equal names the
  // field nearest to the class is found.
  for (RefPtr<IDataClass> current(dataClass); current; current = current->GetBaseClass()) {
    TClassFields* fields = current->GetFields();
    if (TClassField* field = fields ? fields->ByName(name) : nullptr) return field;
  }
  return nullptr;
}

void TQuery::ProcessParameters(std::span<const TParameterRec> values, bool insert) {
  RefPtr<IDataClass> dataClass = RootDataClass();
  if (!dataClass) {
    // Without a data class there are no fields to check names against: the values go to the
    // current table under the names they were given.
    if (!currentFrom_)
      throw Exception("Query.insert()/update() needs a query made over a table or a data class");
    TQueryTable* table = tables_->GetOrAdd(currentFrom_->fTable, currentFrom_->fAlias);
    for (const TParameterRec& value : values) table->AddValue(value.Name, value.Value, false);
    if (verifyQuery_) Verify();
    return;
  }
  const std::string prefix = froms_->Count() > 0 ? froms_->Get(0)->fAlias : std::string();
  const auto tableOf = [&](const std::string& name) {
    return tables_->GetOrAdd(name, prefix.empty() ? std::string() : prefix + "_" + name);
  };
  // An insert needs a row in each table of the chain, so all of them are entered even if no value
  // names one of their fields. An update enters only the tables its values belong to.
  if (insert)
    for (const RefPtr<IDataClass>& link : ChainOf(dataClass.get())) tableOf(link->GetName());
  const TParameterRec* key = nullptr;
  for (const TParameterRec& value : values)
    if (SameText(value.Name, kQueryKeyField)) {
      key = &value;
      break;
    }
  for (const TParameterRec& value : values) {
    TClassField* field = FindClassField(dataClass.get(), value.Name);
    if (!field)
      throw Exception(Format(
          "Invalid parameter! Parameter %s in Query.values(...) does not exist in data class "
          "%s passed to Query.update(...)",
          {value.Name, dataClass->GetName()}));
    // The table comes from the field that was found, so a value for an inherited field goes to the
    // base class's table. The column takes the field's own spelling of the name.
    TQueryTable* table = tableOf(field->GetSource());
    // When two values name the same field the first one wins and later ones are ignored.
    if (!table->ValueList()->Find(field->GetName()))
      table->AddValue(field->GetName(), value.Value, false);
  }
  if (key)
    for (std::int32_t i = 0; i < tables_->Count(); ++i)
      tables_->Item(i)->InsertValue(0, key->Name, key->Value, true);
  if (verifyQuery_) Verify();
}

// ---------------------------------------------------------------------------
// The SQL texts of a data-class query

TSQLs TQuery::SQLs() {
  RefPtr<IDataClass> dataClass = RootDataClass();
  if (!dataClass) throw Exception("Query.SQLs can be called only on data class Query");
  for (const RefPtr<IDataClass>& link : ChainOf(dataClass.get())) {
    TClassFields* own = link->GetFields();
    for (std::int32_t i = 0; own && i < own->Count(); ++i) {
      TClassField* field = own->Get(i);
      if (field->IsCalculated()) continue;
      const std::string source = field->GetSource();
      // A column already selected is not added again, so calling this after an explicit select
      // brings no duplicates.
      if (!fields_->ByName(source, field->GetName())) {
        TQuerySelectField* selected = fields_->Add();
        selected->fTable = source;
        selected->fName = field->GetName();
      }
      // The select above only names the field's own column; the tables its lookup shows are joined
      // here, with the field name as the alias prefix.
      if (field->IsLookup() && !field->IsSystem())
        EnsureLookupJoins(*field, source, field->GetName(), field->GetName());
    }
    TClassFields* normalized = link->GetNormalizedFields();
    for (std::int32_t i = 0; normalized && i < normalized->Count(); ++i) {
      TClassField* field = normalized->Get(i);
      // The key column, calculated fields and fields marked as references are kept out of the
      // tables' value lists.
      if (field->GetIsReference() || field->IsCalculated() ||
          SameText(field->GetName(), kQueryKeyField))
        continue;
      // The empty variant stands for a value still to come: only the column name matters for the
      // texts.
      tables_->GetOrAdd(field->GetSource(), "")->AddValue(field->GetName(), Variant(), true);
    }
  }
  return ReadSQLs();
}

// ---------------------------------------------------------------------------
// Checks

namespace {

void CollectWhere(TQueryWhere& node, TQueryFroms& froms, std::string& found) {
  for (std::int32_t i = 0; i < node.Count(); ++i) {
    TQueryWhere* child = node.Item(i);
    // An unqualified condition has no table to check. Its children are visited all the same,
    // because a bracket's conditions hang below it.
    if (!child->fTable.empty() && !froms.ByAliasOrTable(child->fTable))
      found += Format("%s.%s, ", {child->fTable, child->fField});
    CollectWhere(*child, froms, found);
  }
}

}  // namespace

void TQuery::VerifyJoins() {
  std::string found;
  for (std::int32_t i = 0; i < froms_->Count(); ++i) {
    TQueryFrom* from = froms_->Get(i);
    // The first table starts the from list and has no predicates to check.
    if (from->fJoinType.empty()) continue;
    TQueryFromJoinOn* predicates = from->JoinOnList();
    for (std::int32_t j = 0; j < predicates->Count(); ++j) {
      const std::string& right = predicates->Item(j)->fRight;
      const std::size_t dot = right.find('.');
      // Only text with exactly one dot is taken as table and column: for "c_A.ID" the name "c_A"
      // must be joined. The quoted grantee ID that the rights join puts on the right has no dot
      // and is passed over.
      const bool twoParts = dot != std::string::npos && right.find('.', dot + 1) == std::string::npos;
      if (twoParts && !froms_->ByAliasOrTable(right.substr(0, dot)))
        found += Format(
                     "JoinOn(...) join field %s is not found in any of joined class. If this is a "
                     "lookup field, please add it to Select() statement.",
                     {right}) +
                 "\r\n";
    }
  }
  // Problems are collected first, so one exception lists all of them.
  if (!found.empty()) throw Exception(found);
}

void TQuery::VerifyWhere() {
  std::string found;
  // The entries come as "A.X, B.Y, "; the loop that follows strips the trailing comma and space
  // before the message is built.
  CollectWhere(*where_, *froms_, found);
  while (!found.empty() && (found.back() == ' ' || found.back() == ',')) found.pop_back();
  if (!found.empty())
    throw Exception(
        Format("Query.where(...) field(s) %s are not found in any of joined classes.", {found}));
}

void TQuery::VerifySelect() {
  std::string found;
  for (std::int32_t i = 0; i < fields_->Count(); ++i) {
    const TQuerySelectField* field = fields_->Get(i);
    // A select field without a table cannot be matched to a join and is left alone.
    if (!field->fTable.empty() && !froms_->ByAliasOrTable(field->fTable))
      found += Format("Query.select(...) field %s.%s is not found in any of joined classes.",
                      {field->fTable, field->fName}) +
               "\r\n";
  }
  if (!found.empty()) throw Exception(found);
}

void TQuery::Verify() {
  // The first check that fails throws and the others do not run, so a broken join is reported
  // ahead of the conditions and columns.
  VerifyJoins();
  VerifyWhere();
  VerifySelect();
}

}  // namespace orv
