// Exporting a data record to a folder and importing it back: its values as
// "attributes.json", a document's files (files_export.cc), and the records
// of its details, each in a sub-folder named by its ID inside the folder
// named by the detail class. The lists of records export and import each
// record into and from its own sub-folder.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "client/documents/export_folder.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/record_tree_state.h"
#include "client/records/relations.h"
#include "common/atomic_file.h"
#include "common/data/attributes.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/json.h"
#include "common/json_scanner.h"
#include "common/safe_path.h"
#include "rtl/beneath_folder.h"
#include "rtl/date_range.h"
#include "rtl/date_time.h"
#include "rtl/format.h"
#include "rtl/number_text.h"
#include "rtl/stream.h"
#include "rtl/text.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kAttributesFile = "attributes.json";

// An existing export folder is emptied; a folder holding anything but an
// earlier export is refused, so that a wrong path wipes nothing.
void PrepareExportFolder(const std::string& folder, const std::string& className) {
  std::error_code error;
  const fs::file_status status = PathStatus(folder, error);
  if (fs::exists(status)) {
    const bool empty = fs::is_directory(status) && ListFolder(folder, error).empty();
    const bool earlier =
        fs::is_directory(status) && fs::is_regular_file(PathStatus(folder + kAttributesFile, error));
    if (!empty && !earlier)
      throw EClientError(className, "ExportData", -1, TErrorSeverity::esError,
                         "The folder \"%s\" is not empty and holds no earlier export; nothing was "
                         "deleted.",
                         {folder});
    for (const TFolderEntry& entry : ListFolder(folder, error)) {
      const std::string path = (fs::path(folder) / entry.Name).string();
      if (entry.Type == fs::file_type::directory) {
        SetPathReadOnly(path, false);
        if (!ForceRemDirectories(path))
          throw EFCreateError("Cannot delete the folder \"" + path + "\"");
      } else {
        RemovePath(path, error);
        if (error) throw EFCreateError("Cannot delete \"" + path + "\". " + error.message());
      }
    }
  }
  MakeFolders(folder, error);
  if (error) throw EFCreateError("Cannot create folder \"" + folder + "\". " + error.message());
}

// The folder of a detail class's records inside a record's folder.
std::string DetailFolder(const std::string& folder, TDataRecordRelation& relation) {
  const std::string name = relation.DataClass() ? relation.DataClass()->GetName() : std::string();
  return folder + SafePathSegment(name);
}

// Right "fi": each sub-folder, in name order, becomes a new record of the
// list; saved, each in a transaction of its own, or left new with its
// details. With ignoreAll a failing folder is noted and the next one
// follows; the notes are raised at the end.
void ImportFolders(TDataRecords& list, const std::string& directory, bool ignoreAll,
                   bool overwriteSystemFields, bool save,
                   const TDataRecords::TImportEvent& onImport) {
  list.CheckRight("fi", true);
  const std::string folder = ExportFolderPath(directory);
  std::vector<std::string> names;
  std::error_code error;
  for (const TFolderEntry& entry : ListFolder(folder, error))
    if (entry.Type == fs::file_type::directory) names.push_back(entry.Name);
  std::sort(names.begin(), names.end());

  std::string errors;
  for (const std::string& name : names) {
    TDataRecord* record = nullptr;
    // What the record and its details were before the save, for a rollback.
    std::unique_ptr<TRecordTreeState> before;
    try {
      if (save) list.StartTransaction();
      record = static_cast<TDataRecord*>(list.Add());
      record->ImportData(folder + name, overwriteSystemFields, ignoreAll, save);
      // The exported link to the former master gives way to this list's
      // master, so that the imported details belong to the importing record.
      record->InitMasterDependentValues();
      if (save) {
        before = std::make_unique<TRecordTreeState>(*record);
        record->Save();
        list.CommitTransaction();
      }
      if (onImport) onImport(&list, record);
    } catch (const std::exception& e) {
      if (save) list.RollbackTransaction();
      // The server holds nothing of the record: it stays new, with its
      // details, to be saved again.
      if (before) before->Restore();
      if (!ignoreAll) throw;
      errors += Format("Error importing %s (%s)\r\n",
                       {record ? record->GetID() : name, std::string(e.what())});
    }
  }
  if (!errors.empty())
    throw EClientError(list.ClassName(), save ? "ImportData" : "ReadData", -1,
                       TErrorSeverity::esError, errors);
}

// The values of an attributes file as written, by attribute name. The
// reader turns a date text that names no date into no value and reads byte
// texts only up to their first fault; the written value tells those apart
// from a value the export left empty.
std::map<std::string, const TJSONValue*, std::less<>> WrittenValues(const TJSONDocument& document) {
  std::map<std::string, const TJSONValue*, std::less<>> values;
  const TJSONValue* root = document.Root();
  if (root == nullptr || !root->IsArray()) return values;
  for (const TJSONValue* item : root->Children()) {
    const TJSONValue* name = item->Find("name");
    const TJSONValue* value = item->Find("value");
    if (name != nullptr && name->IsString() && value != nullptr)
      values[std::string(name->Text())] = value;
  }
  return values;
}

bool IsWholeNumberField(TDataClassField::DataType type) {
  return type == TDataClassField::dtInteger || type == TDataClassField::dtLargeint;
}

bool IsNumberField(TDataClassField::DataType type) {
  return IsWholeNumberField(type) || type == TDataClassField::dtNumeric ||
         type == TDataClassField::dtCurrency || type == TDataClassField::dtFloat ||
         type == TDataClassField::dtDouble;
}

bool IsDateField(TDataClassField::DataType type) {
  return type == TDataClassField::dtDate || type == TDataClassField::dtTime ||
         type == TDataClassField::dtDateTime;
}

bool IsBytesField(TDataClassField::DataType type) {
  return type == TDataClassField::dtBlob || type == TDataClassField::dtImage;
}

bool IsSizedTextField(TDataClassField::DataType type) {
  return type == TDataClassField::dtFixString || type == TDataClassField::dtVarString ||
         type == TDataClassField::dtPassword || type == TDataClassField::dtHyperLink;
}

// Whether a written date names a date: the export's {"type":"date","value":
// ISO 8601 text}, or the ISO 8601 text alone.
bool NamesADate(const TJSONValue& written) {
  const TJSONValue* text = &written;
  if (written.IsObject()) {
    const TJSONValue* type = written.Find("type");
    text = written.Find("value");
    if (type == nullptr || type->Text() != "date" || text == nullptr) return false;
  }
  TDateTime date;
  return text->IsString() && TryISO8601ToDate(text->Text(), date);
}

// Whether written bytes are the export's {"kind":"array","value":hex text}
// with every digit in its pair.
bool AreWrittenBytes(const TJSONValue& written) {
  const TJSONValue* kind = written.Find("kind");
  const TJSONValue* hex = written.Find("value");
  if (!written.IsObject() || kind == nullptr || kind->Text() != "array" || hex == nullptr ||
      !hex->IsString() || hex->Text().size() % 2 != 0)
    return false;
  for (const char c : hex->Text())
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      return false;
  return true;
}

// Whether a number, or the text of one, has a fractional part.
bool HasFraction(const Variant& value) {
  double number = 0;
  if (value.VarType() == varDouble || value.VarType() == varSingle ||
      value.VarType() == varCurrency)
    number = value.ToDouble();
  else if (!value.IsString() || !TryStrToFloat(value.StrRef(), number))
    return false;
  return std::isfinite(number) && std::trunc(number) != number;
}

// Whether a text is the decimal text of a number beyond the doubles
// ("1E400"), which the type conversion takes as no number at all.
bool IsNumberTextBeyondDoubles(std::string_view text) {
  std::int64_t whole = 0;
  double number = 0;
  return DecimalTextToInt64(Trim(text), whole) != TDecimalWhole::dwNoNumber &&
         !TryStrToFloat(text, number);
}

// The characters of a text, as the field's size counts them.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

// Refuses an exported value, naming the class, the field and the value as
// the file holds it.
[[noreturn]] void RefuseImport(const std::string& className, const TClassField& field,
                               std::string shown, const std::string& why) {
  if (shown.size() > 60) shown = shown.substr(0, 60) + "...";
  const std::string name = field.GetJsName().empty() ? field.GetName() : field.GetJsName();
  throw EClientError(Format("The exported value %s of the field %s.%s (%s field) cannot be "
                            "imported: %s",
                            {shown, className, name,
                             TDataClassField::DataTypeToStr(field.GetDataType()), why}));
}

[[noreturn]] void RefuseImport(const std::string& className, const TClassField& field,
                               const TJSONValue* written, const std::string& why) {
  RefuseImport(className, field, written ? JSONText(*written) : std::string("null"), why);
}

// A written number that the reader cannot take as it is: one beyond the
// doubles fails the whole file naming no field, and a whole number beyond
// 64 bits would be read as the nearest double, which the field would take as
// its least or greatest value. A whole-number field's text is read on its
// digits for the same reason, and so that a fraction the nearest double hides
// ("2147483647.00000000001") is no whole number.
void CheckWrittenNumber(const std::string& className, const TClassField& field,
                        const TJSONValue& written) {
  const TJSONValue* number = &written;
  if (written.IsObject()) number = written.Find("value");
  if (number == nullptr) return;
  const bool large = field.GetDataType() == TDataClassField::dtLargeint;
  if (IsWholeNumberField(field.GetDataType()) && (number->IsNumber() || number->IsString())) {
    std::int64_t whole = 0;
    const TDecimalWhole read = DecimalTextToInt64(Trim(number->Text()), whole);
    if (read == TDecimalWhole::dwBeyond && large)
      RefuseImport(className, field, &written, "it does not fit 64 bits");
    if (read == TDecimalWhole::dwFraction && number->IsString())
      RefuseImport(className, field, &written, "the field holds whole numbers only");
  }
  if (!number->IsNumber()) return;
  const std::string_view text = number->Text();
  double value = 0;
  if (!TryStrToFloat(text, value))
    RefuseImport(className, field, &written, "the number lies beyond the range of a double");
  std::int64_t whole = 0;
  std::uint64_t positive = 0;
  if (IsWholeNumberField(field.GetDataType()) && text.find_first_of(".eE") == std::string::npos &&
      !TryStrToInt64(text, whole) && !TryStrToUInt64(text, positive))
    RefuseImport(className, field, &written, "it does not fit 64 bits");
}

// The first escaped lone surrogate of a JSON string as written (between its
// quotes): the unit and its place in the text's UTF-16 units. The parser
// reads such an escape as U+FFFD, so only the written text shows it.
bool FindLoneSurrogate(std::string_view raw, char32_t& unit, std::size_t& at) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (c != '\\') {
      // A lead byte of four bytes stands for two UTF-16 units.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
        units += static_cast<unsigned char>(c) >= 0xF0 ? 2 : 1;
      ++i;
      continue;
    }
    char32_t cp = 0;
    if (i + 1 >= raw.size() || raw[i + 1] != 'u' || i + 6 > raw.size() ||
        !json_scan::Hex4(raw.data() + i + 2, cp)) {
      units += 1;
      i += 2;
      continue;
    }
    i += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      char32_t low = 0;
      if (i + 6 <= raw.size() && raw[i] == '\\' && raw[i + 1] == 'u' &&
          json_scan::Hex4(raw.data() + i + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
        units += 2;
        i += 6;
        continue;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      unit = cp;
      at = units;
      return true;
    }
    units += 1;
  }
  return false;
}

// The attributes of an export whose written value holds a text with an
// escaped lone surrogate, by attribute name: why the value cannot be kept
// and the text as written. The file is an array of {"name", "value"}
// objects; a value may be an object or array of its own.
class TLoneSurrogateFinder {
 public:
  struct TFound {
    std::string shown;
    std::string why;
  };

  std::map<std::string, TFound, std::less<>> Found() const { return found_; }

  void Open(TJSONKind, const char*) { ++depth_; }
  void Close(const char*) {
    if (depth_ == 2) {
      if (item_.has_value() && !name_.empty()) found_.emplace(name_, *item_);
      item_.reset();
      name_.clear();
      member_.clear();
    }
    --depth_;
  }
  void Name(std::string_view raw, bool escaped) {
    if (depth_ == 2) member_ = JSONStringText(raw, escaped, scratch_);
  }
  void String(std::string_view raw, bool escaped) {
    if (depth_ == 2 && member_ == "name") {
      name_ = JSONStringText(raw, escaped, scratch_);
      return;
    }
    if (depth_ < 2 || member_ != "value" || !escaped || item_.has_value()) return;
    char32_t unit = 0;
    std::size_t at = 0;
    if (!FindLoneSurrogate(raw, unit, at)) return;
    item_ = TFound{"\"" + std::string(raw) + "\"",
                   Format("it holds the lone surrogate U+%s at %d, which no stored text can carry",
                          {IntToHex(unit, 4), std::int64_t(at)})};
  }
  void Number(std::string_view) {}
  void Literal(TJSONKind) {}

 private:
  std::size_t depth_ = 0;
  std::string member_;
  std::string name_;
  std::optional<TFound> item_;
  std::map<std::string, TFound, std::less<>> found_;
  std::string scratch_;
};

// The texts of an attributes file that hold an escaped lone surrogate in the
// value of an attribute, by attribute name: the parser has read each as
// U+FFFD, which a field would keep in its place, as no assignment lets it.
std::map<std::string, TLoneSurrogateFinder::TFound, std::less<>> LoneSurrogateValues(
    std::string_view text) {
  if (text.find("\\u") == std::string_view::npos) return {};
  TLoneSurrogateFinder finder;
  const std::string_view json = PrepareJSONText(text, JSONParseLimits());
  TJSONScanner<TLoneSurrogateFinder>(finder, json, JSONParseLimits().MaxDepth).Run();
  return finder.Found();
}

// An exported value as the field's own type: the export's JSON keeps whole
// numbers as 64-bit integers and decimals as texts, which the field's type
// turns back into what the class declares. A value that an assignment to the
// field refuses is refused here too, naming the class, the field and the
// value as written, rather than stored changed.
Variant ImportedValue(const std::string& className, const TClassField& field,
                      const Variant& exported, const TJSONValue* written) {
  const TDataClassField::DataType type = field.GetDataType();
  const auto refuse = [&](const std::string& why) {
    RefuseImport(className, field, written, why);
  };
  const bool empty = written == nullptr || written->IsNull();
  if (!empty && IsDateField(type) && !NamesADate(*written))
    refuse("it names no date (an ISO 8601 text of the years 1 to 9999)");
  if (!empty && IsBytesField(type) && !AreWrittenBytes(*written))
    refuse("it is no byte array as the export writes one (hexadecimal digits in pairs)");
  Variant value = exported;
  if (value.IsNull() || value.IsEmpty()) return value;
  // A field of another type would keep a date as a day count or as a text
  // in the program's own date format, which no assignment lets it take.
  if (value.VarType() == varDate && !IsDateField(type))
    refuse("it is a date, which the field does not keep");
  // A Boolean counts as the number JavaScript gives it (true is 1), not as
  // the variant conversion's -1.
  if (value.VarType() == varBoolean && IsNumberField(type)) value = Variant(value.ToBool() ? 1 : 0);
  // A whole-number field's text is taken on its digits, as an assignment
  // takes it, not through the nearest double; the field's type below refuses
  // a number beyond its range.
  if (IsWholeNumberField(type) && value.IsString()) {
    std::int64_t whole = 0;
    if (DecimalTextToInt64(Trim(value.StrRef()), whole) == TDecimalWhole::dwWhole)
      value = Variant(whole);
  }
  if (IsWholeNumberField(type) && HasFraction(value)) refuse("the field holds whole numbers only");
  // An amount is rounded to its four decimals as an assignment rounds it:
  // half away from zero on the decimal digits, not on the nearest double.
  if (type == TDataClassField::dtCurrency && written != nullptr &&
      (written->IsNumber() || written->IsString())) {
    double number = 0;
    const bool isNumber = written->IsNumber() && TryStrToFloat(written->Text(), number);
    Currency amount;
    if (TryDecimalTextToCurrency(isNumber ? FloatToShortestStr(number)
                                          : std::string(Trim(written->Text())),
                                 amount)) {
      // The amount travels to the server as a double, as an assigned one.
      if (!amount.SurvivesDouble())
        refuse(Format("a Currency value travels as a double, which cannot hold this amount's "
                      "four decimals (it would read back as %s)",
                      {FloatToShortestStr(amount.ToDouble())}));
      return Variant(amount);
    }
    if (isNumber) refuse("it does not fit a Currency field");
    if (written->IsString() && TryStrToFloat(written->Text(), number) && std::isfinite(number) &&
        std::fabs(number) >= 922337203685477.0)
      refuse("it does not fit a Currency field");
  }
  if (IsNumberField(type) && value.IsString() && IsNumberTextBeyondDoubles(value.StrRef()))
    refuse("the number lies beyond the range of a double");
  try {
    TRecord::EnsureValueType(value, type, false);
  } catch (const Exception& error) {
    refuse(error.Message());
  }
  // A text reads "NaN" as the number, which the server cannot store: refused
  // here, as an assignment refuses it, rather than at the save.
  if ((value.VarType() == varDouble || value.VarType() == varSingle) &&
      std::isnan(value.ToDouble()))
    refuse("the server cannot store NaN");
  if (IsSizedTextField(type) && value.IsString() && field.GetSize() > 0) {
    const std::size_t count = CharacterCount(value.StrRef());
    if (count > std::size_t(field.GetSize()))
      refuse(Format("the field holds at most %d characters, the text has %d",
                    {field.GetSize(), std::int64_t(count)}));
  }
  if (IsDateField(type) && value.VarType() == varDate) {
    const TDateTime date = value.ToDateTime();
    // The server keeps 1899-12-30 00:00 (the date-time 0) as no date; the
    // export writes no date as null.
    if (IsEmptyDate(date)) refuse("the server keeps that instant as no date");
    if (!IsDateOfYears1To9999(date)) refuse("dates run from the year 1 to 9999");
  }
  return value;
}

}  // namespace

void TDataRecord::ExportData(const std::string& ADirectory, TDataRecordExportOptions AOptions) {
  const std::string folder = ExportFolderPath(ADirectory);
  // A refused export writes nothing.
  ReadUnreadDocumentState();
  // A field a select of some fields did not read has no value here: written
  // without one, an import of the export would store it empty.
  for (std::int32_t i = 0; i < FieldCount(); ++i) {
    const TClassField* field = fFields->Get(i);
    if (field->GetLevel() != 0 || field->IsCalculated() || WasRead(i) ||
        fValueChanged[static_cast<std::size_t>(i)])
      continue;
    throw EClientError(ClassName(), "ExportData", -1, TErrorSeverity::esError,
                       "Record '%s' (%s) was read without its field %s and cannot be exported: "
                       "the export would write the field without its stored value. Read the "
                       "whole record to export it.",
                       {Caption(), fDataClass->GetLabel(), NameOfField(i)});
  }
  const bool withFiles = (AOptions & dreoExportFiles) && fDataClass->IsDocumentClass();
  if (withFiles)
    if (TDocumentFiles* files = Files()) files->CheckExport();
  PrepareExportFolder(folder, ClassName());

  RefPtr<TAttributes> attributes = New<TAttributes>();
  for (std::int32_t i = 0; i < FieldCount(); ++i)
    attributes->Add(NameOfField(i), fValues[static_cast<std::size_t>(i)]);
  WriteFileAtomically(folder + kAttributesFile, attributes->ToString(), {.SkipUnchanged = false});

  if (withFiles)
    if (TDocumentFiles* files = Files()) files->ExportData(folder);

  if (AOptions & dreoExportDetails) {
    TDataRecordDetailRelations* relations = DetailRelations();
    for (std::int32_t i = 0; relations && i < relations->Count(); ++i) {
      TDataRecordDetailRelation* relation = relations->Get(i);
      relation->Records()->ExportData(DetailFolder(folder, *relation), AOptions);
    }
  }
}

void TDataRecord::ImportData(const std::string& ADirectory, bool AOverwriteSystemFields,
                             bool AIgnoreAllExceptions, bool ASaveDetails) {
  const std::string folder = ExportFolderPath(ADirectory);
  std::error_code missing;
  // A folder that is not there holds no export: importing nothing from it
  // would pass for an import that succeeded.
  if (!fs::is_directory(FollowedStatus(folder, missing)))
    throw EClientError(ClassName(), "ImportData", -1, TErrorSeverity::esError,
                       "Cannot import from \"%s\": there is no such folder.", {ADirectory});
  // The folder named may be a link of the user's own; what the import reads
  // in it is not taken through one.
  CheckNoLinkBelow(folder, folder + kAttributesFile);
  if (!fs::is_regular_file(FollowedStatus(folder + kAttributesFile, missing))) {
    // A folder of a files export is no record's export: taking nothing from
    // it would pass for an import that succeeded.
    if (fs::exists(PathStatus(folder + "files.json", missing)))
      throw EClientError(ClassName(), "ImportData", -1, TErrorSeverity::esError,
                         "The folder \"%s\" holds \"files.json\" but no \"%s\": it is an "
                         "export of files, not of a record. Import it into the file list.",
                         {folder, std::string(kAttributesFile)});
    return;
  }

  const std::string text = ReadExportText(folder + kAttributesFile);
  TJSONDocument document;
  document.Parse(text);
  const auto written = WrittenValues(document);
  std::string className = fDataClass->GetJSName();
  if (className.empty()) className = ClassName();
  for (const auto& [name, found] : LoneSurrogateValues(text))
    if (const std::int32_t field = IndexOfField(name); field >= 0)
      RefuseImport(className, *fFields->Get(field), found.shown, found.why);
  for (const auto& [name, value] : written)
    if (const std::int32_t field = IndexOfField(name); field >= 0)
      CheckWrittenNumber(className, *fFields->Get(field), *value);
  RefPtr<TAttributes> attributes = New<TAttributes>();
  attributes->FromString(text);
  // A refused import leaves the record as it was: what refuses the files is
  // checked before the first value changes, and a refusal after that (the
  // server's, to check the document out) gives the values back.
  TDocumentFiles* files = fDataClass->IsDocumentClass() ? Files() : nullptr;
  if (files) {
    CheckNoImportCheckInWaits();
    files->CheckImport(folder);
  }
  const TRecordState before = TakeState();
  const std::string idBefore = GetID();
  const bool fromElsewhereBefore = idFromElsewhere_;
  // An edit the import begins in the document the user holds is the
  // import's: its check-in stores it (CheckIn), as it stores the files.
  const bool ownEdit = files && !IsNew() && !IsEditing() && IsCheckedOutByMe();
  importEditValues_.reset();
  try {
    for (std::int32_t i = 0; i < attributes->Count(); ++i) {
      TAttribute* attribute = attributes->Attribute(i);
      const std::int32_t field = IndexOfField(attribute->GetName());
      if (field < 0) continue;
      if (!AOverwriteSystemFields &&
          fFields->Get(field)->GetAttributesFlags().Contains(faSystem))
        continue;
      const auto at = written.find(attribute->GetName());
      SetValueByIndex(field, ImportedValue(className, *fFields->Get(field), attribute->GetValue(),
                                           at == written.end() ? nullptr : at->second));
    }
    if (IsNew() && GetID() != idBefore) idFromElsewhere_ = true;
    if (files) {
      importBefore_ = &before;
      struct TForget {
        const TRecordState*& state;
        ~TForget() { state = nullptr; }
      } forget{importBefore_};
      files->ImportData(folder);
    }
  } catch (...) {
    RestoreState(before);
    idFromElsewhere_ = fromElsewhereBefore;
    throw;
  }
  if (ownEdit && IsEditing() && IsCheckedOutByMe() && !ImportCheckInWaits())
    importEditValues_.emplace(fValues.begin(), fValues.end());

  TDataRecordDetailRelations* relations = DetailRelations();
  for (std::int32_t i = 0; relations && i < relations->Count(); ++i) {
    TDataRecordDetailRelation* relation = relations->Get(i);
    TDataRecords* details = relation->Records();
    details->DeleteAll();
    if (ASaveDetails)
      details->ImportData(DetailFolder(folder, *relation), AIgnoreAllExceptions,
                          AOverwriteSystemFields);
    else
      details->ReadData(DetailFolder(folder, *relation), AIgnoreAllExceptions,
                        AOverwriteSystemFields);
  }
}

// ---------------------------------------------------------------------------
// Lists

void TDataRecords::ExportData(const std::string& ADirectory, TDataRecordExportOptions AOptions,
                              const TExportEvent& AOnExport) {
  CheckRight("fe", true);
  const std::string folder = ExportFolderPath(ADirectory);
  std::error_code error;
  MakeFolders(folder, error);
  if (error) throw EFCreateError("Cannot create folder \"" + folder + "\". " + error.message());
  const std::int32_t count = Count();
  for (std::int32_t i = 0; i < count; ++i) {
    TDataRecord* record = Get(i);
    record->ExportData(folder + SafePathSegment(record->GetID()), AOptions);
    if (AOnExport) AOnExport(this, record, i, count);
  }
}

void TDataRecords::ImportData(const std::string& ADirectory, bool AIgnoreAllExceptions,
                              bool AOverwriteSystemFields, const TImportEvent& AOnImport) {
  ImportFolders(*this, ADirectory, AIgnoreAllExceptions, AOverwriteSystemFields, true, AOnImport);
}

void TDataRecords::ReadData(const std::string& ADirectory, bool AIgnoreAllExceptions,
                            bool AOverwriteSystemFields) {
  ImportFolders(*this, ADirectory, AIgnoreAllExceptions, AOverwriteSystemFields, false, {});
}

}  // namespace orv
