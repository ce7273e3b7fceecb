#pragma once
// Icons: records of the system data class "SYS$ICON" (a name, an image
// format and the image bytes). The session keeps one list, sorted by name;
// applications, commands and new-file templates name their icon by text and
// find it here.
#include <cstdint>
#include <string>
#include <string_view>

#include "client/records/data_record.h"
#include "common/interfaces.h"

namespace orv {

class TSession;
class TStream;

class TIcon : public TDataRecord, public IIcon {
 public:
  TIcon(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);

  RefPtr<TRecord> CreateRecord() override;

  // --- IIcon
  std::string Name() override;
  std::string Format() override;
  Variant IconData() override;
  std::int32_t IconIndex() override { return fIconIndex; }

  // Writes EXT without marking the record changed; a layout without EXT
  // leaves it alone.
  void Format(const std::string& AExt);
  void SetIconIndex(std::int32_t AValue) { fIconIndex = AValue; }
  // DATA's bytes.
  void SaveToStream(TStream& AStream);

 private:
  // A position a user interface may assign; not stored on the server.
  std::int32_t fIconIndex = -1;
};

class TIcons : public TDataRecords {
 public:
  // The records of the class "SYS$ICON", sorted by NAME.
  TIcons(TSessionBase* ASession, IDataClass* AIconClass);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  void BeforeOpen(ICondition* ACondition, ISorting* ASorting) override;

  // Each opens the list first. By name: letter case ignored.
  TIcon* GetByName(std::string_view AName);
  TIcon* GetByIconID(std::string_view AID);
  // The first icon whose index is AIndex (-1 until a host assigns them).
  TIcon* GetByIconIndex(std::int32_t AIndex);
  TIcon* Get(std::int32_t AIndex) const { return TRecords::Get<TIcon>(AIndex); }
};

// What a script gives where an icon is expected: a text names an icon of
// the session's list (none when the name is unknown or there is no list);
// an icon record stands for itself (a record of "SYS$ICON" read by a query
// is taken from the session's list by its ID). Answers false, leaving
// AIcon alone, for any other value; AName receives the name to store.
bool IconFromScriptValue(TSession* ASession, const Variant& AValue, RefPtr<IIcon>& AIcon,
                         std::string& AName);

}  // namespace orv
