#pragma once
// Link destinations: records of the system data class "SYS$LINKDEST" that
// tell, for records of one source data class (SCLS), where links lead: a
// destination class (TCLS), optionally a detail class of it (TDCLS), a field
// (TFIELD) and a search (TSRC). The session keeps one list of all of them;
// a list can also hold only the destinations of one source class.
#include <cstdint>
#include <string>
#include <string_view>

#include "client/records/data_record.h"

namespace orv {

class TLinkDestination : public TDataRecord {
 public:
  TLinkDestination(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);

  RefPtr<TRecord> CreateRecord() override;

  // The record's fields as text (empty when unassigned).
  std::string Name() const;
  std::string SourceClassName() const;
  std::string DestinationClassName() const;
  std::string DestinationDetailClassName() const;
  std::string DestinationFieldName() const;
  std::string DestinationSearch() const;
};

class TLinkDestinations : public TDataRecords {
 public:
  // The records of "SYS$LINKDEST" from the session's class list (EClientError
  // "Data class SYS$LINKDEST does not exist" without it). With a source class
  // the list reads only that class's destinations; without one, all.
  TLinkDestinations(TSessionBase* ASession, IDataClass* AOfDataClass);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  // SCLS equal to the source class's NAME when the list has one; NAME
  // ascending always.
  void BeforeOpen(ICondition* ACondition, ISorting* ASorting) override;

  // The first destination whose NAME is exactly AName; none otherwise.
  TLinkDestination* GetByName(std::string_view AName) const;
  // The first destination whose SCLS is exactly AClassName; an empty text
  // finds a destination without a source class.
  TLinkDestination* GetBySourceClassName(std::string_view AClassName) const;
  TLinkDestination* Get(std::int32_t AIndex) const {
    return TRecords::Get<TLinkDestination>(AIndex);
  }
  // The source class of the list; none for all.
  IDataClass* SourceDataClass() const { return fDataClass.get(); }

 private:
  RefPtr<IDataClass> fDataClass;
};

}  // namespace orv
