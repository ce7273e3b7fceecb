#pragma once
// Localized texts: translations stored on the server as records of the
// localization class (text object, text identifier, language, text). The
// session loads one language's rows once; each text object gets a dictionary
// from identifier to text, and a missing identifier reads as itself.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "client/records/data_record.h"

namespace orv {

class TLocalizations;
class TSession;

// The texts of one text object.
class TObjectLocalization : public TInterfacedObject {
 public:
  TObjectLocalization(TSession* ASession, std::string ATextObject)
      : fSession(ASession), fTextObject(std::move(ATextObject)) {}

  const std::string& TextObject() const { return fTextObject; }
  // The text; the identifier itself when there is none. With the session's
  // localization logging on and a script context, a missing identifier is
  // reported once to the context's error callback (localizations_report.cc).
  std::string Get(const std::string& ATextId);
  bool Exists(const std::string& ATextId) const { return fData.count(ATextId) > 0; }
  // Only when the identifier is not there yet.
  void Add(const std::string& ATextId, const std::string& AText) { fData.emplace(ATextId, AText); }
  void Set(const std::string& ATextId, const std::string& AText) { fData[ATextId] = AText; }
  void Remove(const std::string& ATextId) { fData.erase(ATextId); }
  std::size_t Count() const { return fData.size(); }

 private:
  void ReportMissing(const std::string& ATextId);

  TSession* fSession;
  std::string fTextObject;
  std::unordered_map<std::string, std::string> fData;
  std::set<std::string> fAlreadyReported;
};

class TLocalization : public TDataRecord {
 public:
  using TDataRecord::TDataRecord;

  RefPtr<TRecord> CreateRecord() override;
  // MUSR and MDAT untracked, then VALID "F" as a change.
  void InitDefaultValues() override;

  TLocalizations* Localizations() const;
  std::string GetTextLanguage() const;
  void SetTextLanguage(const std::string& AValue);
  std::string GetTextObject() const;
  void SetTextObject(const std::string& AValue);
  bool GetTextIsValid() const;
  void SetTextIsValid(bool AValue);
  std::string GetTextId() const;
  void SetTextId(const std::string& AValue);
  std::string GetText() const;
  void SetText(const std::string& AValue);
  std::string GetTextModifierID() const;
  // The user of MUSR in the session's user list, found once and kept; none
  // when there is no such user.
  IUser* GetTextModifier();
  TDateTime GetTextModificationDate() const;

 private:
  RefPtr<IUser> fModifier;

  std::string Column(std::string_view name) const;
  void WriteColumn(std::string_view name, const Variant& value);
};

class TLocalizations : public TDataRecords {
 public:
  // Without a class: the bootstrap localization class.
  TLocalizations(TSession* ASession, IDataClass* ADataClass = nullptr, bool ASearchArchive = false);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  // The rows, then the dictionaries made afresh: text objects grouped
  // without regard to letter case, the first text of an identifier kept.
  void Load(IData* AData) override;
  void Clear() override;

  // The dictionary of the text object (exact letter case); an unknown one
  // is made empty and kept.
  TObjectLocalization* ForObject(const std::string& ATextObject);
  TLocalization* Get(std::int32_t index) const { return TRecords::Get<TLocalization>(index); }
  TLocalization* Get(const std::string& ATextObject, const std::string& ATextId) const;

  std::int32_t fidx_TextLanguage, fidx_TextObject, fidx_TextIsValid, fidx_TextId, fidx_Text,
      fidx_TextModifierID, fidx_TextModificationDate;

 private:
  std::map<std::string, RefPtr<TObjectLocalization>> fClasses;
};

}  // namespace orv
