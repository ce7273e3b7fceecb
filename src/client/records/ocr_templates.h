#pragma once
// TOCRTemplates: the OCR templates of a data class, records of the system
// class "SYS$OCR" whose DCLS holds the target class's ID. A class's list
// reads only its own templates, sorted by NAME; templates added to it belong
// to the class. A list without a target class reads every template.
#include <string>

#include "client/records/data_record.h"

namespace orv {

class TDataClass;

class TOCRTemplates : public TDataRecords {
 public:
  // The list of "SYS$OCR", found by NAME in the session's class list;
  // EClientError "Data class SYS$OCR does not exist" without it.
  TOCRTemplates(TSession* ASession, TDataClass* ATargetDataClass);

  RefPtr<TRecords> CreateRecords() override;
  // A new template of a bound list carries the target class's ID in DCLS.
  void AfterAdd(TRecord* ARecord) override;
  // Narrows a bound list to DCLS = the target's ID; sorts by NAME.
  void BeforeOpen(ICondition* ACondition, ISorting* ASorting) override;

  TDataClass* TargetDataClass() const { return fTargetDataClass; }

 private:
  TDataClass* fTargetDataClass;  // the class owns its list; none for an unbound list
};

}  // namespace orv
