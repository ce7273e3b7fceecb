// Record relations: the records of a relation, its rule with the owner's
// values, and the detail relations of a master record.
#include "client/records/relations.h"

#include "client/records/class_dependencies.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/session/session.h"
#include "common/variant_utils.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

std::string RuleOwnerFieldName(std::string_view AValue) {
  const std::size_t dot = AValue.find('.');
  // Only the first dot splits: "Orders.ID" gives "ID", "ID" stays "ID", and "A.B.C" gives "B.C".
  return std::string(dot == std::string_view::npos ? AValue : AValue.substr(dot + 1));
}

RefPtr<TDataRecords> NewRelatedRecords(TSession& ASession, TDataClass* ADataClass,
                                       const TRights& ADenyRights) {
  IDataClass* dataClass = static_cast<IDataClass*>(ADataClass);
  RefPtr<TDataRecords> list = ASession.NewRecordsOfClass(dataClass);
  // Whatever its kind, the list denies the rights given.
  if (!ADenyRights.IsClear()) list->SetDataDenyRights(ADenyRights);
  return list;
}

// ---------------------------------------------------------------------------
// TDataRecordRelation

TDataRecordRelation::TDataRecordRelation(TDataRecord* AOwnerRecord)
    : fOwnerRecord(AOwnerRecord), fRule(New<TCondition>()), fSort(New<TSorting>()) {}

TDataRecordRelation::~TDataRecordRelation() {
  // The list may by now name another relation as its master, so the link is cut only when it still
  // points here.
  if (fRecords && fRecords->MasterRecordRelation() == this)
    fRecords->SetMasterRecordRelation(nullptr);
}

void TDataRecordRelation::SetDataClass(TDataClass* AValue) { fDataClass = RefPtr<TDataClass>(AValue); }

void TDataRecordRelation::SetRule(ICondition* ACondition) {
  Assert(ACondition != nullptr, "Records relation must have relation rule!");
  // Only the stored rule changes. A list that already exists keeps its current condition until
  // CheckRule runs again.
  fRule->Assign(ACondition);
}

void TDataRecordRelation::SetSort(ISorting* ASorting) {
  if (ASorting)
    fSort->Assign(ASorting);
  else
    fSort->Clear();
}

void TDataRecordRelation::SetSort(std::string_view AField, std::string_view AOrder) {
  // Adds one more field to the sorting already there, where the other overload replaces or clears
  // the whole sorting.
  fSort->Add(AField, AOrder);
}

void TDataRecordRelation::SetRecords(RefPtr<TDataRecords> ARecords) {
  // The outgoing list may live on in other hands, so it must stop pointing here before it is let
  // go. Handing in the same list again keeps its link. The new list is not given this relation as
  // its master here.
  if (fRecords && fRecords != ARecords && fRecords->MasterRecordRelation() == this)
    fRecords->SetMasterRecordRelation(nullptr);
  fRecords = std::move(ARecords);
}

TDataRecords* TDataRecordRelation::Records() {
  if (fRecords) return fRecords.get();
  Assert(fDataClass != nullptr, "A record relation without its data class has no records");
  TSession* session = fOwnerRecord->ClientSession();
  Assert(session != nullptr, "A record relation without a session has no records");
  RefPtr<TDataRecords> list =
      NewRelatedRecords(*session, fDataClass.get(), fOwnerRecord->DataDenyRights());
  // A detail list follows its master's transaction as it changes; a lookup
  // list takes the owner's at hand.
  if (!IsMasterDependent()) list->SetTransaction(fOwnerRecord->Transaction());
  list->SetMasterRecordRelation(this);
  // An owner with ID "X1" and a relation "Lines" give "X1_Detail_Lines", or "X1_Lookup_Lines" for
  // a lookup.
  list->SetName(fOwnerRecord->GetID() + (IsLookup() ? "_Lookup_" : "_Detail_") + fName);
  list->SetLabel(fLabel);
  if (TDataRecordsOptions* options = fOwnerRecord->Options()) list->Options()->Assign(*options);
  // Stored only once it is set up in full: if a step above throws, RecordsCreated() stays false
  // and the next call builds a fresh list.
  fRecords = std::move(list);
  return fRecords.get();
}

void TDataRecordRelation::CheckRule() {
  if (!fRecords) return;
  // The owner's values go into a copy, because ProcesRule overwrites parameters and clears
  // reference flags. Done on fRule itself, the next call would find no references left and the
  // list would keep reading with the old values, and InitMasterDependentValues would have nothing
  // to follow.
  RefPtr<TCondition> condition = New<TCondition>();
  condition->Assign(fRule.get());
  if (fOwnerRecord) ProcesRule(condition.get());
  fRecords->SetCondition(condition.get());
  fRecords->SetSorting(fSort.get());
  fRuleCalculated = true;
}

void TDataRecordRelation::ProcesRule(ICondition* ACondition) {
  for (std::int32_t i = 0; i < ACondition->Count(); ++i) {
    RefPtr<IConditionItem> item = ACondition->Get(i);
    // An item list is a nested group of conditions; its references are resolved by the same walk,
    // to whatever depth.
    if (item->IsItemList()) {
      ProcesRule(item->GetSubCondition().get());
      continue;
    }
    if (!item->GetReference()) continue;
    RefPtr<IParameters> params = item->GetParams();
    for (std::int32_t j = 0; j < params->Count(); ++j) {
      RefPtr<IParameter> param = params->Get(j);
      const std::string written = V2Str(param->GetValue());
      // With a parameter written "Orders.ID" and an owner whose ID is 7, the lookup finds the
      // owner's field ID and the parameter becomes 7.
      const std::int32_t field = fOwnerRecord->IndexOfField(RuleOwnerFieldName(written));
      if (field < 0) {
        if (TSession* session = fOwnerRecord->ClientSession())
          session->Error(2,
                         Format("Lookup Query Condition for %s references non-existent field %s "
                                "in %s!",
                                {fName, written, fOwnerRecord->DataClass()->GetName()}),
                         5);
        // The parameter keeps its text and the remaining ones are still resolved. The item loses
        // its reference flag below all the same. Without a session the unknown field goes
        // unreported.
        continue;
      }
      const Variant& value = fOwnerRecord->GetValueByIndex(field);
      param->SetValue(value);
      // The operator belongs to the item, not to the parameter, so a single empty value changes
      // the test of the whole item.
      if (VarIsNullOrEmptyOrClear(value)) item->SetOperator(coIsNull);
    }
    // From here on the parameters count as plain values; the flag is cleared only in the copy that
    // CheckRule made.
    item->SetReference(false);
  }
}

void TDataRecordRelation::ApplyChanges() {
  // Uses the field and not Records(), so that saving a master does not create or open detail lists
  // nobody has asked for.
  if (fRecords) fRecords->ApplyChanges();
}

// ---------------------------------------------------------------------------
// TDataRecordDetailRelation

TDataRecords* TDataRecordDetailRelation::Records() {
  TDataRecords* records = TDataRecordRelation::Records();
  // A new owner has no stored details to read. For other owners the IsOpened test keeps later
  // calls from opening the list again. Code that must not trigger a read calls the base version
  // instead, as AnyDetails does.
  if (!fOwnerRecord->IsNew() && !fOwnerRecord->IsNewDeleted() && !records->IsOpened())
    records->Open();
  return records;
}

void TDataRecordDetailRelation::CopyDetailRecords(TDataRecordDetailRelation* ASource) {
  if (ASource && ASource->RecordsCreated()) {
    // Both sides go through Records(), so for owners that are not new each list is opened before
    // the copy.
    Records()->Assign(*ASource->Records());
  } else if (ASource) {
    // The source's list was never made, and it is not made here either: an existing list of this
    // relation is cleared as it stands, without being opened first.
    if (fRecords) fRecords->Clear();
  } else if (fRecords) {
    // With no source relation at all, Records() first opens the list of an owner that is not new,
    // so the clearing works on an opened list. A relation that has no list yet is left alone.
    Records()->Clear();
  }
}

// ---------------------------------------------------------------------------
// TDataRecordDetailRelations

TDataRecordDetailRelation* TDataRecordDetailRelations::Add(TDataClassTypes::DependencyType AType,
                                                           TDataClass* ADataClass,
                                                           const std::string& AName,
                                                           const std::string& ALabel,
                                                           ICondition* ARule, ISorting* ASort) {
  RefPtr<TDataRecordDetailRelation> relation = New<TDataRecordDetailRelation>(fOwnerRecord);
  relation->SetType(AType);
  relation->SetDataClass(ADataClass);
  relation->SetName(AName);
  relation->SetLabel(ALabel);
  // SetRule asserts on a null condition, so a missing rule keeps the empty one from the
  // constructor. SetSort takes null as "no sorting" and needs no such test.
  if (ARule) relation->SetRule(ARule);
  relation->SetSort(ASort);
  // Must come before the push, while Count() is still the position the relation will get: 0 for
  // the first.
  relation->SetIndex(Count());
  fList.push_back(relation);
  return relation.get();
}

TDataRecordDetailRelation* TDataRecordDetailRelations::Get(std::int32_t AIndex) const {
  // A bad index throws, while the searches by name below return null.
  if (AIndex < 0 || AIndex >= Count()) throw EListError::IndexOutOfBounds(AIndex);
  return fList[static_cast<std::size_t>(AIndex)].get();
}

TDataRecordDetailRelation* TDataRecordDetailRelations::Get(std::string_view AName) const {
  for (const auto& relation : fList)
    if (SameText(relation->Name(), AName)) return relation.get();
  return nullptr;
}

TDataRecordDetailRelation* TDataRecordDetailRelations::GetByDataClassName(
    std::string_view AName) const {
  // When several relations lead to the same class, the first one added is returned; relations
  // without a class are passed over.
  for (const auto& relation : fList)
    if (relation->DataClass() && SameText(relation->DataClass()->GetName(), AName))
      return relation.get();
  return nullptr;
}

void TDataRecordDetailRelations::CopyDetailRecords(TDataRecordDetailRelations* ASource) {
  // Only the counts are compared, and the relations are then paired by position, not by name. A
  // null source is allowed and reaches each relation as null.
  Assert(!ASource || ASource->Count() == Count(),
         "CopyDetailRecords can be called only on the same data class record");
  for (std::int32_t i = 0; i < Count(); ++i)
    fList[static_cast<std::size_t>(i)]->CopyDetailRecords(ASource ? ASource->Get(i) : nullptr);
}

// ---------------------------------------------------------------------------
// TDataRecord: master and details

TDataRecordDetailRelations* TDataRecord::DetailRelations() {
  if (fDetailRelations) return fDetailRelations.get();
  // Made before the class is looked at, so a record without details gets an empty set and callers
  // need no null test.
  fDetailRelations = New<TDataRecordDetailRelations>(this);
  if (!fDataClass || !fDataClass->HasDetails()) return fDetailRelations.get();
  TDataClassDependencys* dependants = fDataClass->ClassesDependOnMe();
  for (std::int32_t i = 0; i < dependants->Count(); ++i) {
    TDataClassDependency* dependency = dependants->GetObject(i);
    if (dependency->GetType() != TDataClassTypes::DependencyType::MasterDetailDependency) continue;
    RefPtr<TCondition> rule = New<TCondition>();
    // The Ref side is the detail, the Src side the master. For a master field Order.ID and a
    // detail field Line.OrderID the rule reads Line.OrderID = "Order.ID", the right side being
    // text that names a field.
    rule->Where(dependency->GetRefDataClass() + "." + dependency->GetRefField(), coEqual,
                Variant(dependency->GetSrcDataClass() + "." + dependency->GetSrcField()));
    // Flags the item just added. Without the flag ProcesRule and InitMasterValues would skip it,
    // and the details would be compared with the text "Order.ID" itself.
    rule->Get(rule->Count() - 1)->SetReference(true);
    fDetailRelations->Add(dependency->GetType(), dependency->GetRefDataClassObject(),
                          dependency->GetName(), dependency->GetLabel(), rule.get(), nullptr);
  }
  return fDetailRelations.get();
}

TDataRecordRelation* TDataRecord::MasterRecordRelation() const {
  TDataRecords* list = DataRecords();
  return list ? list->MasterRecordRelation() : nullptr;
}

TDataRecord* TDataRecord::MasterRecord() const {
  TDataRecords* list = DataRecords();
  return list ? list->MasterRecord() : nullptr;
}

bool TDataRecord::IsMasterDependent() const {
  TDataRecords* list = DataRecords();
  return list && list->IsMasterDependent();
}

namespace {

// The master at the top of the master-detail chain above a list; none for a
// list that is no master's details. It owns the lists and records below it.
RefPtr<TDataRecord> OutermostMaster(const TDataRecords& AList) {
  if (!AList.IsMasterDependent()) return {};
  // Climbs until a master is itself no detail: for parts of a line of an order, the list of parts
  // leads to the order.
  TDataRecord* master = AList.MasterRecord();
  while (master != nullptr && master->IsMasterDependent()) master = master->MasterRecord();
  return RefPtr<TDataRecord>(master);
}

}  // namespace

void TDataRecord::HoldMasterForScript() {
  // The held reference closes a ring, since the master owns the lists that own this record. It is
  // therefore taken only while twin references exist, and the last one returned breaks it.
  if (twins_ == 0) return;
  if (TDataRecords* list = DataRecords())
    if (RefPtr<TDataRecord> master = OutermostMaster(*list)) heldMaster_ = std::move(master);
}

void TDataRecord::TwinReferenceTaken() {
  // Counted first, because HoldMasterForScript does nothing at zero. The master is looked up again
  // with each reference, so a record that has since joined a master's list is covered too.
  ++twins_;
  HoldMasterForScript();
}

// The master may go here, and the lists below it: the record itself still
// has the twin's reference.
void TDataRecord::TwinReferenceReturning() noexcept {
  if (--twins_ == 0) heldMaster_.reset();
}

void TDataRecords::TwinReferenceTaken() {
  // Unlike a record, a list looks for its master only when the first reference is taken.
  if (++twins_ == 1) heldMaster_ = OutermostMaster(*this);
}

void TDataRecords::TwinReferenceReturning() noexcept {
  if (--twins_ == 0) heldMaster_.reset();
}

bool TDataRecord::AnyDetails(bool (TDataRecords::*AState)() const) const {
  // Looks at the field and not at DetailRelations(), so asking about changes builds no relations.
  // Details never loaded count as unchanged.
  if (!fDataClass || !fDetailRelations || !fDataClass->HasDetails()) return false;
  for (std::int32_t i = 0; i < fDetailRelations->Count(); ++i) {
    TDataRecordDetailRelation* relation = fDetailRelations->Get(i);
    if (relation->IsMasterDependent() && relation->RecordsCreated() &&
        (relation->TDataRecordRelation::Records()->*AState)())
      return true;
  }
  return false;
}

bool TDataRecord::IsDetailsChanged() const { return AnyDetails(&TDataRecords::IsChanged); }
bool TDataRecord::IsDetailsModified() const { return AnyDetails(&TDataRecords::IsModified); }
bool TDataRecord::IsDetailsChangedLocally() const {
  return AnyDetails(&TDataRecords::IsChangedLocally);
}
bool TDataRecord::IsDetailsModifiedLocally() const {
  return AnyDetails(&TDataRecords::IsModifiedLocally);
}

void TDataRecord::InitMasterDependentValues() {
  TDataRecordRelation* relation = MasterRecordRelation();
  TDataRecord* master = relation ? relation->OwnerRecord() : nullptr;
  if (!master) return;
  // Passes the relation's own rule, whose references are intact, not the list's condition, where
  // CheckRule has already put values in their place.
  InitMasterValues(relation->Rule(), *master);
}

// Runs the rule the other way round from ProcesRule: instead of selecting details by the master's
// values, it writes those values into the detail. With Line.OrderID = "Order.ID" and a master ID
// of 7, the detail's OrderID becomes 7.
void TDataRecord::InitMasterValues(ICondition* ARule, TDataRecord& AMaster) {
  for (std::int32_t i = 0; i < ARule->Count(); ++i) {
    RefPtr<IConditionItem> item = ARule->Get(i);
    if (item->IsItemList()) {
      InitMasterValues(item->GetSubCondition().get(), AMaster);
      continue;
    }
    // Items that compare with a fixed value say nothing about the master, so nothing is copied for
    // them.
    if (!item->GetReference()) continue;
    const std::int32_t own = IndexOfField(RuleOwnerFieldName(item->GetFieldName()));
    RefPtr<IParameters> params = item->GetParams();
    for (std::int32_t j = 0; j < params->Count(); ++j) {
      const std::int32_t theirs =
          AMaster.IndexOfField(RuleOwnerFieldName(V2Str(params->Get(j)->GetValue())));
      // If either side lacks the field, the pair is skipped without a report.
      if (own >= 0 && theirs >= 0)
        InternalSetValueByIndex(own, AMaster.GetValueByIndex(theirs), true);
    }
  }
}

}  // namespace orv
