// The OCR templates of a data class.
#include "client/records/ocr_templates.h"

#include "client/records/data_class.h"
#include "client/session/session.h"
#include "common/exceptions.h"

namespace orv {

namespace {

// Ties a record list to the system class and, when a target class is given, uses that target both
// to narrow what opening reads and to stamp records added. TDataClass holds one such list per
// instance, filled either by opening it on first request or by copying another class's list.
constexpr const char* kOCRClassName = "SYS$OCR";

// Runs in the constructor's initializer list, so a missing session, class list or class throws
// before the base list is built.
IDataClass* OCRDataClass(TSession* ASession) {
  TDataClasses* classes = ASession ? ASession->GetDataClasses() : nullptr;
  TDataClass* dataClass = classes ? classes->GetByName(kOCRClassName) : nullptr;
  if (!dataClass)
    throw EClientError("TOCRTemplates", "Create", -1, TErrorSeverity::esError,
                       std::string("Data class ") + kOCRClassName + " does not exist");
  return static_cast<IDataClass*>(dataClass);
}

}  // namespace

TOCRTemplates::TOCRTemplates(TSession* ASession, TDataClass* ATargetDataClass)
    : TDataRecords(ASession, OCRDataClass(ASession), false),
      fTargetDataClass(ATargetDataClass) {}

// Passes the target on, so the new list keeps the same restriction and stamping.
RefPtr<TRecords> TOCRTemplates::CreateRecords() {
  return New<TOCRTemplates>(ClientSession(), fTargetDataClass);
}

void TOCRTemplates::BeforeOpen(ICondition* ACondition, ISorting* ASorting) {
  TDataRecords::BeforeOpen(ACondition, ASorting);
  if (fTargetDataClass) {
    // Joins with conditions already present, so the target narrows them; an empty condition needs
    // no joiner.
    if (ACondition->Count() > 0) ACondition->And();
    ACondition->Where("DCLS", coEqual, Variant(fTargetDataClass->GetID()));
  }
  ASorting->Add("NAME", "asc");
}

void TOCRTemplates::AfterAdd(TRecord* ARecord) {
  TDataRecords::AfterAdd(ARecord);
  if (!fTargetDataClass) return;
  const std::int32_t index = ARecord->IndexOfField("DCLS");
  // A negative index means the record has no such field, and it stays unstamped.
  if (index >= 0) ARecord->InternalSetValueByIndex(index, Variant(fTargetDataClass->GetID()), false);
}

// ---------------------------------------------------------------------------
// TDataClass

TOCRTemplates* TDataClass::GetOCRTemplates() {
  if (!fOCRTemplates) {
    RefPtr<TOCRTemplates> list = New<TOCRTemplates>(ClientSession(), this);
    list->Open();
    // Stored only after opening succeeds: if Open throws, the member stays empty and the next call
    // tries again.
    fOCRTemplates = std::move(list);
  }
  return fOCRTemplates.get();
}

void TDataClass::AssignOCRTemplates(TDataClass& ASource) {
  if (!ASource.fOCRTemplates) {
    // With no source list, the own one is dropped, so the next GetOCRTemplates reads afresh.
    fOCRTemplates.reset();
    return;
  }
  if (!fOCRTemplates) fOCRTemplates = New<TOCRTemplates>(ClientSession(), this);
  fOCRTemplates->Assign(*ASource.fOCRTemplates);
  // The records came through Assign, and GetOCRTemplates returns an existing list without opening
  // it.
  fOCRTemplates->SetOpened(true);
}

}  // namespace orv
