#pragma once
// New-file templates: records of the system data class "SYS$NEWFILE", each
// a named starting document for one file type (TYP, the type's label) with
// an icon (ICON, an icon's name); the template's document files are its
// content. The session keeps one list, sorted by file type.
#include <cstdint>
#include <string>
#include <string_view>

#include "client/records/data_record.h"
#include "common/interfaces.h"

namespace orv {

class TNewFileTemplate : public TDataRecord {
 public:
  TNewFileTemplate(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);

  RefPtr<TRecord> CreateRecord() override;

  std::string GetName() const;
  void SetName(const std::string& AValue);
  // The label of the file type the template creates.
  std::string GetFileTypeLabel() const;
  void SetFileTypeLabel(const std::string& AValue);
  // The kept icon; without one, the icon ICON names in the session's icon
  // list (letter case ignored), kept once found. None when there is no such
  // icon: the next call looks again.
  RefPtr<IIcon> GetIcon();
  // Keeps the icon and writes its name into ICON; no icon leaves ICON
  // unassigned.
  void SetIcon(RefPtr<IIcon> AIcon);

 private:
  RefPtr<IIcon> _icon;
};

class TNewFileTemplates : public TDataRecords {
 public:
  // The records of "SYS$NEWFILE" from the session's class list (EClientError
  // "Data class SYS$NEWFILE does not exist" without it), with the record
  // rights checks off and every field sent on each update.
  explicit TNewFileTemplates(TSessionBase* ASession);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  // Sorted by TYP ascending.
  void BeforeOpen(ICondition* ACondition, ISorting* ASorting) override;

  // The first template whose TYP, resp. NAME, is exactly the text; none
  // otherwise.
  TNewFileTemplate* GetByFileTypeLabel(std::string_view ATypeLabel) const;
  TNewFileTemplate* GetByName(std::string_view AName) const;
  TNewFileTemplate* Get(std::int32_t AIndex) const {
    return TRecords::Get<TNewFileTemplate>(AIndex);
  }
};

}  // namespace orv
