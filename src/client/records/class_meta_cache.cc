// The metadata of a data class (definition, class script, attribute-layout
// script) in memory and in the class's cache folder.
//
// A cache file holds the plain text, or the marker followed by the text
// enciphered with the document key (outside developer mode). Its last-write
// time is the class's MDAT, compared at whole milliseconds: a file not older
// than MDAT is current. Files are read-only (the owner write bit) once
// written; the hidden attribute has no meaning here.
#include <filesystem>
#include <system_error>

#include "client/records/data_class.h"
#include "client/records/localizations.h"
#include "client/session/session.h"
#include "common/atomic_file.h"
#include "common/cipher_keys.h"
#include "common/crypto.h"
#include "common/file_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/exception.h"
#include "rtl/stream.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEncryptedMarker = "#encrypted.orvandel.class#";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

constexpr const char* kDefinitionFile = "class.xml";
constexpr const char* kLayoutFile = "layout.js";
constexpr const char* kScriptFile = "script.js";

bool FileExists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(PathStatus(path, error));
}

// The file's text as UTF-8 (a byte-order mark is skipped), deciphered when
// it begins with the marker.
std::string ReadCacheFile(const std::string& path) {
  TStringStream file;
  file.LoadFromFile(path);
  std::string text = file.DataString();
  if (text.starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
  if (!text.starts_with(kEncryptedMarker)) return text;
  const TCipherKey key = CipherKey(TCipherKeyKind::ckDocument);
  return Decrypt(std::string_view(text).substr(kEncryptedMarker.size()), key.Key, key.Vector);
}

// Whether the file exists with MDAT as its last-write time (to the
// millisecond) or, with newerCounts, a later one.
bool IsCurrent(const std::string& path, TDateTime mdat, bool newerCounts) {
  TDateTime written{};
  if (!FileExists(path) || !GetPathLastWriteTimeUTC(path, written)) return false;
  const std::int64_t file = DateTimeToUnixMs(written);
  const std::int64_t stored = DateTimeToUnixMs(mdat);
  return newerCounts ? file >= stored : file == stored;
}

// A class may have no definition text yet: that is an empty definition.
void ReadDefinition(TClassDefinition& definition, const std::string& text) {
  if (text.empty())
    definition.Assign(TClassDefinition());
  else
    definition.FromString(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// The definition

TClassDefinition* TDataClass::GetDefinition() {
  if (fDefinition) return fDefinition.get();
  fDefinition = std::make_unique<TClassDefinition>();
  if (IsNew() || IsNewDeleted()) return fDefinition.get();
  const std::string path = CacheDir() + kDefinitionFile;
  try {
    if (IsCurrent(path, ModificationDate(), true)) {
      ReadDefinition(*fDefinition, ReadCacheFile(path));
      InitLookupClassAndLocalize(fDefinition->Fields(), Localization(), 0);
    } else {
      RetrieveClassMeta();
    }
  } catch (...) {
    // Nothing may stay behind that looks loaded: the next call reads the
    // cache or asks the server again.
    fDefinition.reset();
    throw;
  }
  return fDefinition.get();
}

void TDataClass::RetrieveClassMeta() {
  TSession* session = ClientSession();
  if (!session) return;
  RefPtr<IClassMetadatas> items =
      session->DataClassGetMetadata(Transaction(), this, TDateTime{0.0});
  if (items && items->Count() > 0) LoadClassMeta(*items->Get(0));
}

void TDataClass::LoadClassMeta(const TClassMetadata& AItem) {
  if (!fDefinition) fDefinition = std::make_unique<TClassDefinition>();
  ReadDefinition(*fDefinition, AItem.definition);
  fAttributesLayoutCode = AItem.layout;
  fScript = AItem.script;
  InitLookupClassAndLocalize(fDefinition->Fields(), Localization(), 0);
  SaveClassMeta();
}

void TDataClass::InitLookupClassAndLocalize(TClassFields& AFields,
                                            TObjectLocalization* ALocalization,
                                            std::int32_t ADepth) {
  TSession* session = ClientSession();
  for (std::int32_t i = 0; i < AFields.Count(); ++i) {
    TClassField* field = AFields.Get(i);
    if (ALocalization) field->SetLabel(ALocalization->Get(field->GetLabel()));
    if (field->IsLookup()) {
      TClassFieldLookupDefinition* lookup = field->GetLookUp();
      TDataClasses* classes = session ? session->DataClassesCreated() : nullptr;
      TDataClass* target = classes ? classes->GetByName(lookup->GetDataClass()) : nullptr;
      lookup->SetDataClassObject(target ? static_cast<IDataClass*>(target) : nullptr);
      if (TLocalizations* localizations = session ? session->GetLocalizations() : nullptr)
        InitLookupClassAndLocalize(lookup->Fields(), localizations->ForObject(lookup->GetDataClass()),
                                   ADepth + 1);
      InitLookupClassAndLocalize(lookup->Fields(), fLocalization.get(), ADepth + 1);
    } else if (field->IsStaticLookup() && ALocalization) {
      TClassFieldStaticLookupItems& values = field->GetStaticLookUp()->Values();
      for (std::int32_t v = 0; v < values.Count(); ++v)
        values.Get(v)->SetLabel(ALocalization->Get(values.Get(v)->GetLabel()));
    }
  }
}

// ---------------------------------------------------------------------------
// Writing the cache

void TDataClass::SaveClassMeta() {
  TSession* session = ClientSession();
  const bool plain = session && session->IsDeveloperMode();
  const std::string folder = CacheDir();
  std::error_code error;
  MakeFolders(folder, error);
  if (error)
    throw EFCreateError("Cannot create folder \"" + folder + "\". " + error.message());
  const TDateTime mdat = ModificationDate();

  const auto write = [&](const char* name, const std::string& text) {
    const std::string path = folder + name;
    if (IsCurrent(path, mdat, false)) return;
    std::string content = text;
    if (!content.empty() && !plain) {
      const TCipherKey key = CipherKey(TCipherKeyKind::ckDocument);
      content = std::string(kEncryptedMarker) + Encrypt(text, key.Key, key.Vector);
    }
    // Other runs of the user may be reading the file right now.
    WriteFileAtomically(path, content, {.ReadOnly = true, .LastWriteTime = mdat});
    // A class checked out by the user carries the new text to the server
    // with its next save, as a changed file of the class record.
    if (IsCheckedOutByMe())
      if (TDocumentFiles* files = Files())
        if (TDocumentFile* file = files->GetByNameOrAdd(name)) file->SetChanged(true);
  };

  if (fDefinition) write(kDefinitionFile, fDefinition->ToString());
  write(kLayoutFile, GetAttributesLayoutCode());
  write(kScriptFile, fScript);
}

// ---------------------------------------------------------------------------
// Script and layout

std::string TDataClass::GetScript() {
  if (fScript.empty() && !IsNew() && !IsNewDeleted()) {
    const std::string path = CacheDir() + kScriptFile;
    if (FileExists(path)) fScript = ReadCacheFile(path);
  }
  return fScript;
}

std::string TDataClass::GetAttributesLayoutCode() {
  if (fAttributesLayoutCode.empty() && !IsNew() && !IsNewDeleted()) {
    const std::string path = CacheDir() + kLayoutFile;
    if (FileExists(path)) fAttributesLayoutCode = ReadCacheFile(path);
  }
  return fAttributesLayoutCode;
}

void TDataClass::SetScript(const std::string& AValue) {
  if (AValue == fScript) return;
  fScript = AValue;
  SetModified(true);
}

void TDataClass::SetAttributesLayoutCode(const std::string& AValue) {
  if (AValue == fAttributesLayoutCode) return;
  fAttributesLayoutCode = AValue;
  SetModified(true);
}

void TDataClass::SaveScript() {
  if (IsNew() || IsNewDeleted()) return;
  if (TSession* session = ClientSession())
    session->DataClassSaveScript(Transaction(), this, fScript);
}

void TDataClass::ReloadDefinition() {
  if (!fDefinition) return;
  fDefinition.reset();
  fNormalizedFields.reset();
  fScript.clear();
  fAttributesLayoutCode.clear();
  GetDefinition();
  GetNormalizedFields();
  GetScript();
  GetAttributesLayoutCode();
}

}  // namespace orv
