// Lookup relations: candidate records, the search query, the looked-up
// record and the default record of a lookup field.
#include "client/records/lookup_relations.h"

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/session/session.h"
#include "client/v8/class_template.h"
#include "client/v8/engine.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/data/class_fields.h"
#include "common/variant_utils.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

namespace {

TClassFieldLookupDefinition* LookupOf(TClassField* AField) {
  return AField ? AField->LookUpDefinition() : nullptr;
}

TDataClass* LookupClassOf(TClassField* AField) {
  TClassFieldLookupDefinition* lookup = LookupOf(AField);
  return lookup ? dynamic_cast<TDataClass*>(lookup->DataClassObject()) : nullptr;
}

// The first record of the class whose key field equals the value (at most
// one row read, in the transaction given); the list it was read with goes.
RefPtr<TDataRecord> ReadOneByKey(TSession& ASession, TDataClass& AClass, const TRights& ADeny,
                                 ITransaction* ATransaction, const std::string& AClassName,
                                 const std::string& AKeyField, const Variant& AValue) {
  RefPtr<TDataRecords> list = NewRelatedRecords(ASession, &AClass, ADeny);
  list->SetTransaction(ATransaction);
  RefPtr<TCondition> condition = New<TCondition>();
  condition->Where(AClassName + "." + AKeyField, coEqual, AValue);
  list->SetCondition(condition.get());
  list->Options()->MaxRecordCount = 1;
  list->Open();
  if (list->Count() == 0) return {};
  RefPtr<TRecord> record = list->Get(0)->Detach();
  return RefPtr<TDataRecord>(static_cast<TDataRecord*>(record.get()));
}

}  // namespace

// ---------------------------------------------------------------------------
// TDataRecordLookupRelation

TDataRecordLookupRelation::TDataRecordLookupRelation(TDataRecord* AOwnerRecord)
    : TDataRecordRelation(AOwnerRecord) {
  SetType(TDataClassTypes::DependencyType::LookupDependency);
}

TDataRecordLookupRelation::~TDataRecordLookupRelation() { fLookupRecord = nullptr; }

bool TDataRecordLookupRelation::IsListLookup() const {
  return fLookupField && fLookupField->IsListLookup();
}
bool TDataRecordLookupRelation::IsSearchLookup() const {
  return fLookupField && fLookupField->IsSearchLookup();
}
bool TDataRecordLookupRelation::IsMasterLookup() const {
  return fLookupField && fLookupField->IsMasterLookup();
}
bool TDataRecordLookupRelation::IsDataLink() const {
  return fLookupField && fLookupField->IsDataLink();
}

// AFunc and AChecked are the caller's cache for one hook name. AChecked is set after a lookup with
// a script context, even if no function was found, so a null result with the flag set means the
// record has no such hook and is not asked again.
Tv8Function* TDataRecordLookupRelation::Hook(std::string_view AName, RefPtr<Tv8Function>& AFunc,
                                             bool& AChecked) {
  // A record that never reached a script context has no script object to
  // ask; it is asked once it has one.
  if (!AChecked && Tv8ObjectHelper::js_context(*fOwnerRecord) != nullptr) {
    AFunc = Tv8ObjectHelper::Get<RefPtr<Tv8Function>>(*fOwnerRecord, AName);
    AChecked = true;
  }
  return AFunc.get();
}

TDataRecords* TDataRecordLookupRelation::LookupRecords() {
  if (!IsListLookup()) return nullptr;
  // The hook's answer is not cached: it runs again on the next call, and its list replaces
  // fRecords. The relation then holds the list, which is why a plain pointer can be returned.
  if (Tv8Function* hook = Hook("lookupData", fLookupRecordsFunc, fLookupRecordsFuncCheck)) {
    const Variant result =
        hook->CallAsFunction<Variant>(fOwnerRecord, {}, {}, Variant(fLookupField->GetName()));
    SetRecords(RefPtr<TDataRecords>(TTypeHelper::VariantAsObject<TDataRecords>(result)));
    return fRecords.get();
  }
  return Records();
}

// A query returned by the lookupQuery hook is passed on as it is; the rule and the search fields
// matter when there is no hook. Other kinds of lookup get an empty reference.
RefPtr<IQuery> TDataRecordLookupRelation::LookupQuery() {
  if (!IsSearchLookup() && !IsMasterLookup()) return {};
  if (Tv8Function* hook = Hook("lookupQuery", fLookupQueryFunc, fLookupQueryFuncCheck)) {
    const Variant result =
        hook->CallAsFunction<Variant>(fOwnerRecord, {}, {}, Variant(fLookupField->GetName()));
    return TTypeHelper::VariantAsInterface<IQuery>(result);
  }
  return BuildLookupQuery();
}

// Works in four steps: find the script class, make the query in a transaction, form the condition
// from the rule or the search fields, then turn the condition's blanks into query parameters. A
// missing session or lookup class gives an empty reference silently, while a missing script class
// or an empty condition is also reported to the session.
RefPtr<IQuery> TDataRecordLookupRelation::BuildLookupQuery() {
  TSession* session = fOwnerRecord->ClientSession();
  TDataClass* lookupClass = fDataClass.get();
  if (!session || !lookupClass) return {};
  auto report = [session](const std::string& AText) { session->Error(2, AText, 5); };

  // The query carries the class's script object: the one the class's module
  // registered its record class with.
  TClassTemplate*& recordTemplate = lookupClass->_js_record_class_template;
  // recordTemplate is a reference to the lookup class's own member, so a template found here is
  // remembered on the class for later calls; while none is found, the engine is asked again next
  // time.
  if (!recordTemplate)
    if (Tv8Engine* engine = session->GetJSEngine())
      recordTemplate = engine->GetClass(lookupClass->GetJSName());
  Tv8Object* scriptClass = recordTemplate ? recordTemplate->js_class_dataClass() : nullptr;
  if (!recordTemplate || !scriptClass) {
    report(Format("Lookup Query cannot be created on a class that was never used. You must call "
                  "'import {%s} from \"class:%s\"' at least once!",
                  {lookupClass->GetJSName(), lookupClass->GetJSName()}));
    return {};
  }

  // The owner's transaction is preferred, so the search runs in the same one as the record it
  // serves; the session supplies one if the record has none.
  RefPtr<ITransaction> transaction(fOwnerRecord->Transaction());
  if (!transaction) transaction = session->AcquireTransaction();
  const RefPtr<IStorages> working = lookupClass->GetWorkingStorages();
  RefPtr<IQuery> query =
      transaction->Query(working ? working->ToArray() : IStorageArray(),
                         static_cast<IDataClass*>(lookupClass), "",
                         !session->IsLoggedUserAdministrator());
  auto* made = dynamic_cast<TQuery*>(query->_obj());
  Assert(made != nullptr, "The transaction made no query object");
  made->_jsFlages = 1;
  made->_jsDataClass = RefPtr<IBaseInterface>(scriptClass);

  RefPtr<TCondition> condition = New<TCondition>();
  condition->Assign(fRule.get());
  // A rule with conditions shuts out the search fields. Without one, fields flagged inSearch are
  // joined with Or, strings by containing and the rest by equality: a text field NAME and a number
  // field CODE give NAME containing blank or CODE equal blank. The empty Variants are the blanks
  // that ProcesRuleParams fills.
  if (condition->Count() > 0) {
    ProcesRule(condition.get());
  } else if (TClassFields* fields = lookupClass->GetNormalizedFields()) {
    for (std::int32_t i = 0; i < fields->Count(); ++i) {
      TClassField* field = fields->Get(i);
      if (!field->GetVisibilityFlags().Contains(TDataClassField::inSearch)) continue;
      const auto type = field->GetDataType();
      const bool text = type == TDataClassField::dtFixString || type == TDataClassField::dtVarString;
      if (condition->Count() > 0) condition->Or();
      condition->Where(field->FullName(), text ? coContaining : coEqual, Variant());
    }
  }
  // Runs before the condition goes to the query, so the query receives one whose blanks already
  // hold their parameters.
  ProcesRuleParams(*query, condition.get());
  query->Where(condition.get());
  if (made->Where()->Count() == 0) {
    report(Format("Search lookup field %s must have either defined condition or data class %s "
                  "itself must have at least one field with 'Search' visibility flag.",
                  {fLookupField->GetName(), lookupClass->GetName()}));
    return {};
  }
  return query;
}

// Walks the condition and puts query parameters in place of blank values, so that they can be
// supplied later through the query. Nested lists are handled by recursion with the same query, so
// their parameters join the same flat list.
void TDataRecordLookupRelation::ProcesRuleParams(IQuery& AQuery, ICondition* ACondition) {
  TClassFields* fields = fDataClass->GetNormalizedFields();
  for (std::int32_t i = 0; i < ACondition->Count(); ++i) {
    RefPtr<IConditionItem> item = ACondition->Get(i);
    if (item->IsItemList()) {
      ProcesRuleParams(AQuery, item->GetSubCondition().get());
      continue;
    }
    if (item->GetReference() || !item->ConditionHasValue() || !fields) continue;
    TClassField* field = fields->ByName(RuleOwnerFieldName(item->GetFieldName()));
    if (!field) continue;
    RefPtr<IParameters> params = item->GetParams();
    const std::int32_t count = params->Count();
    for (std::int32_t j = 0; j < count; ++j) {
      RefPtr<IParameter> param = params->Get(j);
      // A value the rule already fixes stays a constant; the empty ones become parameters.
      if (!VarIsNullOrEmptyOrClear(param->GetValue())) continue;
      std::string label = field->GetLabel();
      // Several values need labels that tell them apart. For a field labelled Price, coBetween
      // gives "Price From" and "Price To"; another operator with two values gives "Price0" and
      // "Price1"; a single value keeps "Price".
      if (count > 1)
        label += item->GetOperator() == coBetween ? (j == 0 ? " From" : " To")
                                                   : std::to_string(j);
      RefPtr<TQueryParameter> parameter = New<TQueryParameter>(
          label, item->GetOperator(), Variant(),
          RefPtr<IDataClass>(static_cast<IDataClass*>(fDataClass.get())), field);
      AQuery.Parameters()->Add(parameter.get());
      // The condition's value becomes the parameter object itself, the same one just added to the
      // query, so both sides share it.
      param->SetValue(Variant::FromInterface(RefPtr<IInterface>(
          static_cast<IInterface*>(static_cast<IQueryParameter*>(parameter.get())))));
    }
  }
}

// Tries the nearest source first: the kept record, then the loaded list, then a read. A kept
// record is returned without comparing it to the field's present value. An empty or absent field
// gives null, and a read that finds nothing leaves null behind, so the next call reads again.
TDataRecord* TDataRecordLookupRelation::GetLookupRecord() {
  if (fLookupRecord) return fLookupRecord.get();
  const std::int32_t index = fOwnerRecord->IndexOfField(fLookupField->GetName());
  if (index < 0 || fOwnerRecord->IsValueEmpty(index)) return nullptr;
  const Variant key = fOwnerRecord->GetValueByIndex(index);
  TClassFieldLookupDefinition* lookup = LookupOf(fLookupField);
  if (fRecords && lookup) {
    if (auto* found = fRecords->Find<TDataRecord>(lookup->GetKeyField(), key, false)) {
      fLookupRecord = RefPtr<TDataRecord>(found);
      return found;
    }
  }
  fLookupRecord = FetchLookupRecord(key);
  AddToRecords(fLookupRecord.get());
  return fLookupRecord.get();
}

RefPtr<TDataRecord> TDataRecordLookupRelation::FetchLookupRecord(const Variant& AKey) {
  TDataClass* lookupClass = fDataClass.get();
  TClassFieldLookupDefinition* lookup = LookupOf(fLookupField);
  TSession* session = fOwnerRecord->ClientSession();
  if (!lookupClass || !lookup || !session) return {};
  ITransaction* transaction = fOwnerRecord->Transaction();
  // For a data link the stored value is the ID of the target record, which is read straight from
  // the owner's storage; other lookups match the definition's key field through a one-row list.
  // Both use the owner's transaction.
  if (IsDataLink()) {
    const RefPtr<IStorage> storage = fOwnerRecord->Storage();
    RefPtr<IData> table = session->RecordRead(transaction, static_cast<IDataClass*>(lookupClass),
                                              storage.get(), V2Str(AKey));
    if (!table || table->GetRecordsCount() == 0) return {};
    RefPtr<TDataRecord> record =
        session->NewRecordOfClass(static_cast<IDataClass*>(lookupClass), nullptr);
    record->SetTransaction(transaction);
    record->Load(table.get(), 0);
    return record;
  }
  return ReadOneByKey(*session, *lookupClass, TRights(), transaction, lookupClass->GetName(),
                      lookup->GetKeyField(), AKey);
}

void TDataRecordLookupRelation::AddToRecords(TDataRecord* ARecord) {
  // Compared by ID, so a second copy of a listed record is not appended.
  if (!ARecord || !fRecords || fRecords->GetByID(Variant(ARecord->GetID()))) return;
  // A record of another list stays in it; this list only refers to it.
  fRecords->Append(ARecord, false, true, ARecord->Records() == nullptr);
}

// Null clears the kept record; AddToRecords ignores it, so the list stays as it was.
void TDataRecordLookupRelation::SetLookupRecord(TDataRecord* ARecord) {
  if (ARecord == fLookupRecord.get()) return;
  fLookupRecord = RefPtr<TDataRecord>(ARecord);
  AddToRecords(ARecord);
}

// ---------------------------------------------------------------------------
// TDataRecordLookupRelations

TDataRecordLookupRelation* TDataRecordLookupRelations::Get(TClassField* AField) {
  if (!AField || !AField->IsLookup()) return nullptr;
  // Relations are made on first request and kept under the field's address. The overload by name
  // therefore resolves the name to the owner's own field object first, and reaches the same entry.
  auto found = fDict.find(AField);
  return found != fDict.end() ? found->second.get() : Add(AField);
}

TDataRecordLookupRelation* TDataRecordLookupRelations::Get(std::string_view AFieldName) {
  const std::int32_t index = fOwnerRecord->IndexOfField(AFieldName);
  return index < 0 ? nullptr : Get(fOwnerRecord->Fields()->Get(index));
}

TDataRecordLookupRelation* TDataRecordLookupRelations::Add(TClassField* AField) {
  RefPtr<TDataRecordLookupRelation> relation = New<TDataRecordLookupRelation>(fOwnerRecord);
  relation->SetLookupField(AField);
  relation->SetDataClass(LookupClassOf(AField));
  relation->SetName(AField->GetName());
  relation->SetLabel(AField->GetLabel());
  if (TClassFieldLookupDefinition* lookup = LookupOf(AField)) {
    if (RefPtr<ICondition> rule = lookup->GetCondition()) relation->SetRule(rule.get());
    if (!lookup->GetSortField().empty())
      relation->SetSort(lookup->GetSortField(), lookup->GetSortOrder());
  }
  relation->SetDefaultValueRecord(SmartDefaultValue(AField));
  relation->SetIndex(Count());
  fDict[AField] = relation;
  return relation.get();
}

// The default record is kept on the lookup definition, not on the relation, so once read it also
// serves other records that share the definition. A key with no matching record keeps nothing, so
// the read is repeated the next time a relation is added for the field.
TDataRecord* TDataRecordLookupRelations::SmartDefaultValue(TClassField* AField) {
  TClassFieldLookupDefinition* lookup = LookupOf(AField);
  if (!lookup) return nullptr;
  TDataClass* lookupClass = LookupClassOf(AField);
  const TDataRecordsOptions* options = fOwnerRecord->Options();
  const Variant& fallback = AField->GetDefaultValue();
  // DisableLookupInitilization stops the read, not the use: a default record that is already kept
  // is still returned below.
  if (!lookup->DefaultValueRecord() && !options->DisableLookupInitilization && lookupClass &&
      !VarIsNullOrEmptyOrClear(fallback)) {
    if (TSession* session = fOwnerRecord->ClientSession()) {
      RefPtr<TDataRecord> record =
          ReadOneByKey(*session, *lookupClass, fOwnerRecord->DataDenyRights(),
                       fOwnerRecord->Transaction(), lookup->GetDataClass(),
                       lookup->GetKeyField(), fallback);
      if (record) lookup->SetDefaultValueRecord(RefPtr<IBaseInterface>(record.get()));
    }
  }
  const RefPtr<IBaseInterface>& kept = lookup->DefaultValueRecord();
  return kept ? dynamic_cast<TDataRecord*>(kept->_obj()) : nullptr;
}

void TDataRecordLookupRelations::CopyLookupRecords(TDataRecordLookupRelations* ASource) {
  Assert(ASource != this, "CopyLookupRecords can not be called on itself.");
  // Returns before Clear, so a null source leaves this record's relations as they are.
  if (!ASource) return;
  Clear();
  // By field name: the two records' layouts need not be one object.
  for (const auto& [field, relation] : ASource->fDict) Get(field->GetName());
  // A source relation that fails LookupRecordKept is not asked for its record, so theirs stays
  // null and copying starts no read on its behalf.
  for (const auto& [field, relation] : fDict) {
    TDataRecord* theirs = nullptr;
    for (const auto& [sourceField, sourceRelation] : ASource->fDict)
      if (SameText(sourceField->GetName(), field->GetName()) && sourceRelation->LookupRecordKept())
        theirs = sourceRelation->GetLookupRecord();
    relation->SetLookupRecord(theirs);
  }
}

}  // namespace orv
