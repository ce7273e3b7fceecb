#pragma once
// Record relations: an owner record tied to a list of records of another
// class, selected by a rule whose items may refer to the owner's fields.
// Detail relations tie a master record to its detail records (from the
// master-detail dependencies of its class); they read through the rule with
// the master's current values and are saved with the master. Lookup
// relations (lookup_relations.h) build on the same base.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/condition.h"
#include "common/data/security.h"
#include "common/data/sorting.h"
#include "common/data/types.h"
#include "common/interfaced_object.h"

namespace orv {

class TDataClass;
class TDataRecord;
class TDataRecords;
class TSession;

class TDataRecordRelation : public TInterfacedObject {
 public:
  // Master-detail type, empty rule and sorting, no records.
  explicit TDataRecordRelation(TDataRecord* AOwnerRecord);
  // The records' list forgets the relation: a script may keep the list
  // longer than the owner keeps its relations.
  ~TDataRecordRelation() override;

  TDataRecord* OwnerRecord() const { return fOwnerRecord; }
  std::int32_t Index() const { return fIndex; }
  void SetIndex(std::int32_t AValue) { fIndex = AValue; }
  TDataClassTypes::DependencyType Type() const { return fType; }
  void SetType(TDataClassTypes::DependencyType AValue) { fType = AValue; }
  bool IsMasterDependent() const {
    return fType == TDataClassTypes::DependencyType::MasterDetailDependency;
  }
  bool IsLookup() const { return fType == TDataClassTypes::DependencyType::LookupDependency; }
  TDataClass* DataClass() const { return fDataClass.get(); }
  void SetDataClass(TDataClass* AValue);
  const std::string& Name() const { return fName; }
  void SetName(std::string AValue) { fName = std::move(AValue); }
  const std::string& Label() const { return fLabel; }
  void SetLabel(std::string AValue) { fLabel = std::move(AValue); }
  ICondition* Rule() const { return fRule.get(); }
  // A copy of the condition; none fails an assertion.
  void SetRule(ICondition* ACondition);
  ISorting* Sort() const { return fSort.get(); }
  void SetSort(ISorting* ASorting);
  void SetSort(std::string_view AField, std::string_view AOrder);
  bool RuleCalculated() const { return fRuleCalculated; }
  void SetRuleCalculated(bool AValue) { fRuleCalculated = AValue; }
  TDataRecord* DefaultValueRecord() const { return fDefaultValueRecord; }
  void SetDefaultValueRecord(TDataRecord* AValue) { fDefaultValueRecord = AValue; }

  // The related records, made on first use with the related class's list
  // class, the owner's transaction and options, this relation as their
  // master relation; not opened here.
  virtual TDataRecords* Records();
  bool RecordsCreated() const { return static_cast<bool>(fRecords); }
  // The list's condition becomes the rule with the owner's current values,
  // its sorting the relation's (called by the list before it reads).
  void CheckRule();
  // Saves and deletes the changes of the related records.
  void ApplyChanges();

 protected:
  // Owner references become the owner's current values; a Null value turns
  // the item into an is-null test. A reference to a field the owner lacks is
  // reported and left as written.
  void ProcesRule(ICondition* ACondition);
  // Replaces the related records (a lookup hook hands its own list).
  void SetRecords(RefPtr<TDataRecords> ARecords);

  TDataRecord* fOwnerRecord;  // the owner holds its relations
  std::int32_t fIndex = 0;
  TDataClassTypes::DependencyType fType = TDataClassTypes::DependencyType::MasterDetailDependency;
  RefPtr<TDataClass> fDataClass;
  std::string fName;
  std::string fLabel;
  bool fRuleCalculated = false;
  RefPtr<TCondition> fRule;
  RefPtr<TSorting> fSort;
  RefPtr<TDataRecords> fRecords;
  TDataRecord* fDefaultValueRecord = nullptr;  // kept by the lookup definition
};

// The field name a rule value refers to in the owner: the part after the
// first ".", else the whole text.
std::string RuleOwnerFieldName(std::string_view AValue);

// A new list of the class with its record-list class, for the session, with
// the deny rights given (none: the list's default).
RefPtr<TDataRecords> NewRelatedRecords(TSession& ASession, TDataClass* ADataClass,
                                       const TRights& ADenyRights);

class TDataRecordDetailRelation : public TDataRecordRelation {
 public:
  using TDataRecordRelation::TDataRecordRelation;

  // The base records, opened at once unless the owner is new.
  TDataRecords* Records() override;
  // This relation's records take a copy of the source's (none: cleared).
  void CopyDetailRecords(TDataRecordDetailRelation* ASource);
};

class TDataRecordDetailRelations : public TInterfacedObject {
 public:
  explicit TDataRecordDetailRelations(TDataRecord* AOwnerRecord) : fOwnerRecord(AOwnerRecord) {}

  TDataRecordDetailRelation* Add(TDataClassTypes::DependencyType AType, TDataClass* ADataClass,
                                 const std::string& AName, const std::string& ALabel,
                                 ICondition* ARule, ISorting* ASort);
  std::int32_t Count() const { return static_cast<std::int32_t>(fList.size()); }
  TDataRecordDetailRelation* Get(std::int32_t AIndex) const;
  // Letter case ignored; none when absent.
  TDataRecordDetailRelation* Get(std::string_view AName) const;
  TDataRecordDetailRelation* GetByDataClassName(std::string_view AName) const;
  void Clear() { fList.clear(); }
  // Relation by relation; the source must be a record of the same class.
  void CopyDetailRecords(TDataRecordDetailRelations* ASource);

 private:
  TDataRecord* fOwnerRecord;
  std::vector<RefPtr<TDataRecordDetailRelation>> fList;
};

}  // namespace orv
