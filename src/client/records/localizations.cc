/*
 * Holds translated texts twice: as editable records, and as dictionaries that answer lookups
 * without walking the records. Load takes the rows in and then builds the dictionaries from their
 * TEXTOBJ, TEXTID and TEXT columns; ForObject hands one out, and its Get gives the text or handles
 * the miss. The record setters write columns and leave the dictionaries alone, so a changed text
 * shows up there after the next Load or a direct Set. fClasses owns the dictionaries, and both
 * Load and Clear release them, so a plain pointer from ForObject must not be kept across either.
 */
#include "client/records/localizations.h"

#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "common/variant_utils.h"
#include "rtl/text.h"

namespace orv {

namespace {

// A class that is given but is not a TDataClass yields null here; the bootstrap class stands in
// for a null argument alone.
RefPtr<TDataClass> LocalizationClassOf(TSession* session, IDataClass* given) {
  if (given) return RefPtr<TDataClass>(dynamic_cast<TDataClass*>(given));
  return TDataClass::CreateChickenEggLocalization(session);
}

}  // namespace

// ---------------------------------------------------------------------------
// TObjectLocalization

std::string TObjectLocalization::Get(const std::string& ATextId) {
  const auto it = fData.find(ATextId);
  if (it != fData.end()) return it->second;
  // The insert comes last in the chain, so an identifier is marked when logging and a script
  // context are both there. A miss on "Save" while logging is off leaves no mark, and the first
  // miss after it is switched on still gets its report; the second finds the mark and stays quiet.
  if (fSession && fSession->EnableLocalizationLogging() && fSession->_js_context &&
      fAlreadyReported.insert(ATextId).second)
    ReportMissing(ATextId);
  return ATextId;
}

// ---------------------------------------------------------------------------
// TLocalization

RefPtr<TRecord> TLocalization::CreateRecord() {
  return New<TLocalization>(fSession, static_cast<IDataClass*>(fDataClass), fRecords);
}

void TLocalization::InitDefaultValues() {
  TDataRecord::InitDefaultValues();
  TSession* session = ClientSession();
  const std::int32_t modifier = IndexOfField("MUSR");
  const std::int32_t modified = IndexOfField("MDAT");
  if (modifier >= 0)
    InternalSetValueByIndex(modifier, session ? session->LoggedUserID() : std::string(), false);
  if (modified >= 0) InternalSetValueByIndex(modified, NowUTC(), false);
  WriteColumn("VALID", "F");
}

TLocalizations* TLocalization::Localizations() const {
  return dynamic_cast<TLocalizations*>(fRecords);
}

// A column the class lacks reads as an empty string, the same as an empty value, and WriteColumn
// skips it, so the accessors also work on a class with fewer columns.
std::string TLocalization::Column(std::string_view name) const {
  const std::int32_t index = IndexOfField(name);
  return index >= 0 ? V2Str(GetValueByIndex(index)) : std::string();
}

void TLocalization::WriteColumn(std::string_view name, const Variant& value) {
  const std::int32_t index = IndexOfField(name);
  if (index >= 0) SetValueByIndex(index, value);
}

std::string TLocalization::GetTextLanguage() const { return Column("LANG"); }
void TLocalization::SetTextLanguage(const std::string& AValue) { WriteColumn("LANG", AValue); }
std::string TLocalization::GetTextObject() const { return Column("TEXTOBJ"); }
void TLocalization::SetTextObject(const std::string& AValue) { WriteColumn("TEXTOBJ", AValue); }
bool TLocalization::GetTextIsValid() const {
  const std::int32_t index = IndexOfField("VALID");
  return index >= 0 && V2Bool(GetValueByIndex(index));
}
void TLocalization::SetTextIsValid(bool AValue) { WriteColumn("VALID", AValue ? "T" : "F"); }
std::string TLocalization::GetTextId() const { return Column("TEXTID"); }
void TLocalization::SetTextId(const std::string& AValue) { WriteColumn("TEXTID", AValue); }
std::string TLocalization::GetText() const { return Column("TEXT"); }
void TLocalization::SetText(const std::string& AValue) { WriteColumn("TEXT", AValue); }
std::string TLocalization::GetTextModifierID() const { return Column("MUSR"); }

IUser* TLocalization::GetTextModifier() {
  // A failed search is not remembered and runs again on the next call. Once found, the user stays
  // with this record object.
  if (!fModifier)
    if (TSession* session = ClientSession())
      fModifier =
          RefPtr<IUser>(dynamic_cast<TUser*>(session->GetUsers()->GetByID(GetTextModifierID())));
  return fModifier.get();
}
TDateTime TLocalization::GetTextModificationDate() const {
  const std::int32_t index = IndexOfField("MDAT");
  return index >= 0 ? V2DateTime(GetValueByIndex(index)) : kEmptyDate;
}

// ---------------------------------------------------------------------------
// TLocalizations

TLocalizations::TLocalizations(TSession* ASession, IDataClass* ADataClass, bool ASearchArchive)
    : TDataRecords(ASession, LocalizationClassOf(ASession, ADataClass).get(), ASearchArchive),
      fidx_TextLanguage(Fields()->IndexOfName("LANG")),
      fidx_TextObject(Fields()->IndexOfName("TEXTOBJ")),
      fidx_TextIsValid(Fields()->IndexOfName("VALID")),
      fidx_TextId(Fields()->IndexOfName("TEXTID")),
      fidx_Text(Fields()->IndexOfName("TEXT")),
      fidx_TextModifierID(Fields()->IndexOfName("MUSR")),
      fidx_TextModificationDate(Fields()->IndexOfName("MDAT")) {}

RefPtr<TRecords> TLocalizations::CreateRecords() {
  return New<TLocalizations>(ClientSession(), static_cast<IDataClass*>(DataClass()),
                             SearchArchive());
}

RefPtr<TRecord> TLocalizations::CreateRecord() {
  return New<TLocalization>(fSession, static_cast<IDataClass*>(DataClass()), this);
}

void TLocalizations::Clear() {
  TDataRecords::Clear();
  fClasses.clear();
}

void TLocalizations::Load(IData* AData) {
  TDataRecords::Load(AData);
  // A reload starts the dictionaries afresh, so they hold what the list
  // holds now.
  fClasses.clear();
  TObjectLocalization* current = nullptr;
  const auto text = [](TRecord* record, std::int32_t index) {
    return index >= 0 ? V2Str(record->GetValueByIndex(index)) : std::string();
  };
  for (std::int32_t i = 0; i < Count(); ++i) {
    TRecord* record = TRecords::Get(i);
    const std::string textObject = text(record, fidx_TextObject);
    // Rows are compared with the dictionary of the row before, so the rows of one text object need
    // to come in sequence. With adjacent rows "Form" and "FORM", both texts land in the dictionary
    // kept under "Form", and ForObject("FORM") makes a separate empty one.
    if (!current || !SameText(current->TextObject(), textObject)) {
      RefPtr<TObjectLocalization> made = New<TObjectLocalization>(ClientSession(), textObject);
      current = made.get();
      fClasses[textObject] = std::move(made);
    }
    current->Add(text(record, fidx_TextId), text(record, fidx_Text));
  }
}

TObjectLocalization* TLocalizations::ForObject(const std::string& ATextObject) {
  // For an unknown name operator[] inserts a null entry, which the reference then fills in place,
  // so later calls get the same dictionary.
  RefPtr<TObjectLocalization>& entry = fClasses[ATextObject];
  if (!entry) entry = New<TObjectLocalization>(ClientSession(), ATextObject);
  return entry.get();
}

// Walks the records rather than the dictionaries. Language plays no part, so the first match in
// list order wins.
TLocalization* TLocalizations::Get(const std::string& ATextObject,
                                   const std::string& ATextId) const {
  for (std::int32_t i = 0; i < Count(); ++i) {
    TLocalization* record = Get(i);
    if (record->GetTextObject() == ATextObject && record->GetTextId() == ATextId) return record;
  }
  return nullptr;
}

}  // namespace orv
