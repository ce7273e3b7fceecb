#pragma once
// Lookup relations: for each lookup field in use, the records the field may
// point to, the query a search for them starts from, the record it points to
// now, and the record it takes by default. A record's script object may hand
// its own candidate records ("lookupData") and search query ("lookupQuery"),
// each called with the field's name; both are looked for once per relation.
#include <cstdint>
#include <map>
#include <string_view>

#include "client/records/relations.h"
#include "common/data/query.h"

namespace orv {

class TClassField;
class Tv8Function;

class TDataRecordLookupRelation : public TDataRecordRelation {
 public:
  // Lookup type, no lookup record, neither hook looked for.
  explicit TDataRecordLookupRelation(TDataRecord* AOwnerRecord);
  ~TDataRecordLookupRelation() override;

  TClassField* LookupField() const { return fLookupField; }
  void SetLookupField(TClassField* AField) { fLookupField = AField; }
  bool IsListLookup() const;
  bool IsSearchLookup() const;
  bool IsMasterLookup() const;
  bool IsDataLink() const;

  // The candidate records of a list lookup: the "lookupData" hook's (which
  // become the relation's), else the relation's, not opened here; none for
  // any other lookup.
  TDataRecords* LookupRecords();
  // The query a search for a search or master lookup starts from: the
  // "lookupQuery" hook's, else one built from the rule or from the looked-up
  // class's search fields; none for any other lookup, and none (reported)
  // when no query can be built.
  RefPtr<IQuery> LookupQuery();
  // The record the field points to: kept, found among the relation's
  // records, else fetched from the server; none for an empty value.
  TDataRecord* GetLookupRecord();
  TDataRecord* LookupRecord() { return GetLookupRecord(); }
  // Keeps the record (none: forgets the kept one) and adds it to the
  // relation's records when they exist; the field's value is the caller's.
  void SetLookupRecord(TDataRecord* ARecord);
  bool LookupRecordKept() const { return static_cast<bool>(fLookupRecord); }

 private:
  RefPtr<TDataRecord> FetchLookupRecord(const Variant& AKey);
  // The owner's script function of that name, looked for once.
  Tv8Function* Hook(std::string_view AName, RefPtr<Tv8Function>& AFunc, bool& AChecked);
  RefPtr<IQuery> BuildLookupQuery();
  // Empty values of the condition's items become query parameters.
  void ProcesRuleParams(IQuery& AQuery, ICondition* ACondition);
  void AddToRecords(TDataRecord* ARecord);

  TClassField* fLookupField = nullptr;  // a field of the owner's layout
  RefPtr<TDataRecord> fLookupRecord;
  RefPtr<Tv8Function> fLookupRecordsFunc;
  bool fLookupRecordsFuncCheck = false;
  RefPtr<Tv8Function> fLookupQueryFunc;
  bool fLookupQueryFuncCheck = false;
};

class TDataRecordLookupRelations : public TInterfacedObject {
 public:
  explicit TDataRecordLookupRelations(TDataRecord* AOwnerRecord) : fOwnerRecord(AOwnerRecord) {}

  // The field's relation, made on first use; none for no field or a field
  // that is not a lookup.
  TDataRecordLookupRelation* Get(TClassField* AField);
  TDataRecordLookupRelation* Get(std::string_view AFieldName);
  TDataRecordLookupRelation* Add(TClassField* AField);
  std::int32_t Count() const { return static_cast<std::int32_t>(fDict.size()); }
  void Clear() { fDict.clear(); }
  // This list's relations follow the source's: the same fields, pointing at
  // the same lookup records.
  void CopyLookupRecords(TDataRecordLookupRelations* ASource);
  // Each relation once.
  template <class Visit>
  void ForEach(Visit&& visit) {
    for (auto& [field, relation] : fDict) visit(*relation);
  }

 private:
  // The lookup's shared default record: the record of the field's default
  // value, read at most once per lookup definition.
  TDataRecord* SmartDefaultValue(TClassField* AField);

  TDataRecord* fOwnerRecord;
  std::map<TClassField*, RefPtr<TDataRecordLookupRelation>> fDict;
};

}  // namespace orv
