// TDataClass: the classes around a class (base, root, log class), renaming
// and its cache folder, the package header, localization and storages by
// name.
#include <filesystem>

#include "client/records/data_class.h"
#include "client/records/localizations.h"
#include "client/session/session.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/text_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/text.h"

namespace orv {

namespace {


// The class of that name in the session's list of all classes, or none.
RefPtr<IDataClass> SessionClassByName(TSession* session, const std::string& name) {
  // An empty name, as a class without a base has, ends here as no match and never reaches the
  // list.
  if (!session || name.empty()) return {};
  TDataClass* found = session->GetDataClasses()->GetByName(name);
  return RefPtr<IDataClass>(static_cast<IDataClass*>(found));
}

// Moves a class folder after a rename. A rename that only changes letter case
// keeps the contents; another folder already at the new place goes first.
void MoveClassFolder(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  // A class that has no folder yet has nothing to move, so the rename then ends here without an
  // error.
  std::error_code error;
  if (from == to || !fs::is_directory(PathStatus(from, error))) return;
  // Where the file system ignores letter case, "Orders" and "orders" are one folder, and clearing
  // the target would delete the very contents that are to be kept.
  if (!SameText(from, to) && fs::exists(PathStatus(to, error))) ForceRemDirectories(to);
  RenamePath(from, to, error);
  if (error)
    throw EClientError("Cannot move the class folder %s to %s: %s", {from, to, error.message()});
}

}  // namespace

// The base is looked up by name on first use and then kept. A miss is not kept, so a base that
// joins the session's list later is still found by a later call.
RefPtr<IDataClass> TDataClass::GetBaseClass() {
  if (!fBaseClass) fBaseClass = SessionClassByName(ClientSession(), GetBase());
  return fBaseClass;
}

RefPtr<IDataClass> TDataClass::GetRootClass() {
  // Climbs until a class has no base that can be found, so a class without one is its own root.
  // The base chain must be free of cycles, or the climb would not end.
  RefPtr<IDataClass> current(static_cast<IDataClass*>(this));
  while (RefPtr<IDataClass> base = current->GetBaseClass()) current = base;
  return current;
}

RefPtr<IDataClass> TDataClass::GetLogClass() {
  if (!fLogClass && IsLoggingChanges()) {
    // The class named in the definition goes first. LOG$DEFAULT stands in when that name is empty
    // or unknown to the session, and the result stays null when neither is found.
    fLogClass = SessionClassByName(ClientSession(), GetDefinition()->GetLogClass());
    if (!fLogClass) fLogClass = SessionClassByName(ClientSession(), "LOG$DEFAULT");
  }
  return fLogClass;
}

// The call passes up the base chain and is answered by SYS$APP or, failing that, by the topmost
// class. With A based on B and B based on SYS$APP, A returns the EditorApp() of SYS$APP, and the
// values of A and B are not consulted.
std::string TDataClass::EffectiveEditorApp() {
  RefPtr<IDataClass> base = GetBaseClass();
  if (GetName() != "SYS$APP" && base) return base->EffectiveEditorApp();
  return EditorApp();
}

// Climbs in the same way as EffectiveEditorApp, so the two must stop at the same class.
std::string TDataClass::EffectiveSearchApp() {
  RefPtr<IDataClass> base = GetBaseClass();
  if (GetName() != "SYS$APP" && base) return base->EffectiveSearchApp();
  return SearchApp();
}

// Fetched by class name on first use and then held by the class. Without a session or its
// localizations the result is null, and the next call tries again.
TObjectLocalization* TDataClass::Localization() {
  if (!fLocalization)
    if (TSession* session = ClientSession())
      if (TLocalizations* localizations = session->GetLocalizations())
        fLocalization = RefPtr<TObjectLocalization>(localizations->ForObject(GetName()));
  return fLocalization.get();
}

// ---------------------------------------------------------------------------
// Renaming

void TDataClass::SetName(const std::string& AValue) {
  const std::string current = GetName();
  // A new record is exempt, so a class with a system ID can still be given its first name, and
  // setting the unchanged name is allowed too.
  if (GetID().starts_with(kSystemClassIDPrefix) && !IsNew() && AValue != current)
    throw EClientError(ClassName(), "SetName", -1, TErrorSeverity::esWarning,
                       "You cannot rename system data class %s because it is necessary for the "
                       "proper functioning of the system.",
                       {current});
  // CacheDir() follows the name, so the old folder has to be read before the column changes. A
  // class without a name yet has no folder to move.
  const std::string oldFolder = current.empty() ? std::string() : CacheDir();
  SetColumn(&TDataClass::fidx_Name, AValue);
  // Only a definition that is already loaded is renamed along with the record. A missing script
  // name is then derived by lowering the first letter alone, so "SalesOrder" gives "salesOrder",
  // while a script name that is already set survives the rename.
  if (fDefinition) {
    fDefinition->SetName(AValue);
    if (GetJSName().empty()) {
      std::string jsName = AValue;
      if (!jsName.empty()) jsName[0] = AsciiLower(jsName[0]);
      SetJSName(jsName);
    }
  }
  // Comes last because CacheDir() gives the new folder only once the name column is written. A
  // failed move throws with the new name already set.
  if (!oldFolder.empty()) MoveClassFolder(oldFolder, CacheDir());
}

void TDataClass::SetLabel(const std::string& AValue) {
  // The class folder is named after NAME, so a new label moves nothing.
  if (AValue == GetLabel()) return;
  SetColumn(&TDataClass::fidx_Label, AValue);
}

// ---------------------------------------------------------------------------
// The package header

namespace {

// Pairs a bool of the package header with its bit in the record's flags column.
struct TFlagProperty {
  bool TDataClassPersistence::*property;
  std::int32_t bit;
};

// Export and import both walk this table, so a flag added here travels in both directions.
// dcfInValid is left out because the header stores its opposite, isValid, and both methods handle
// it by hand.
constexpr TFlagProperty kFlagProperties[] = {
    {&TDataClassPersistence::hasFiles, dcfHasFiles},
    {&TDataClassPersistence::hasSecurity, dcfHasSecurity},
    {&TDataClassPersistence::hasRecordIntegrity, dcfHasRecordIntegrity},
    {&TDataClassPersistence::hasFileIntegrity, dcfHasFileIntegrity},
    {&TDataClassPersistence::hasDetails, dcfHasDetails},
    {&TDataClassPersistence::isMonitorUserAccess, dcfMonitorUserAccess},
    {&TDataClassPersistence::isCustomClass, dcfCustomClass},
    {&TDataClassPersistence::isMemoryClass, dcfMemoryClass},
    {&TDataClassPersistence::isCompressFiles, dcfCompressFiles},
    {&TDataClassPersistence::isEncryptFiles, dcfEncryptFiles},
    {&TDataClassPersistence::isLogChanges, dcfLogChanges},
    {&TDataClassPersistence::isForDeletition, dcfForDeletition},
    {&TDataClassPersistence::isDontCheckSQL, dcfDontCheckSQL},
    {&TDataClassPersistence::isUseRecycleBin, dcfUseRecycleBin},
};

}  // namespace

// Builds a separate header object that the caller owns. The single flags column is spread over the
// header's bools, and ImportMetadata packs them together again.
std::unique_ptr<TDataClassPersistence> TDataClass::ExportMetadata() {
  auto persistence = std::make_unique<TDataClassPersistence>();
  persistence->Definition().Assign(*GetDefinition());
  persistence->category = GetCategory();
  persistence->base = GetBase();
  persistence->name = GetName();
  persistence->jsName = GetJSName();
  persistence->label = GetLabel();
  persistence->description = GetDescription();
  persistence->icon = GetIconName();
  const std::int32_t flags = GetFlags();
  for (const TFlagProperty& flag : kFlagProperties)
    (*persistence).*flag.property = (flags & flag.bit) != 0;
  persistence->isValid = (flags & dcfInValid) == 0;
  return persistence;
}

void TDataClass::ImportMetadata(const TDataClassPersistence& APersistence) {
  // The package's definition replaces the class's: nothing is read first.
  if (!fDefinition) fDefinition = std::make_unique<TClassDefinition>();
  TClassDefinition* definition = fDefinition.get();
  // The definition is marked as loading for the whole import. The guard below clears the mark on
  // every way out, including an exception from one of the column writes.
  definition->SetIsLoading(true);
  struct Loaded {
    TClassDefinition* definition;
    ~Loaded() { definition->SetIsLoading(false); }
  } loaded{definition};

  // Both were resolved through the old base and log class names. Without the reset, GetBaseClass
  // and GetLogClass would go on returning the previous classes.
  fBaseClass.reset();
  fLogClass.reset();
  SetColumn(&TDataClass::fidx_Base, APersistence.base);
  // Written straight to the column and not through SetName, so the system class check, the folder
  // move and the derived script name do not apply to an import.
  SetColumn(&TDataClass::fidx_Name, APersistence.name);
  SetColumn(&TDataClass::fidx_JSName, APersistence.jsName);
  SetColumn(&TDataClass::fidx_Label, APersistence.label);
  SetColumn(&TDataClass::fidx_Description, APersistence.description);
  // The category is read from the package's definition, and "System" takes the place of an empty
  // one.
  const std::string& category = APersistence.Definition().GetCategory();
  SetColumn(&TDataClass::fidx_Category, category.empty() ? std::string("System") : category);
  SetColumn(&TDataClass::fidx_Icon, APersistence.icon);
  // Starts from zero, so bits the class had before do not survive unless the package sets them. A
  // header with only hasFiles true and isValid false gives dcfHasFiles | dcfInValid.
  std::int32_t flags = 0;
  for (const TFlagProperty& flag : kFlagProperties)
    if (APersistence.*flag.property) flags |= flag.bit;
  if (!APersistence.isValid) flags |= dcfInValid;
  SetColumn(&TDataClass::fidx_Flags, flags);
  definition->Assign(APersistence.Definition());
  // Dropped after the new definition is in place, so that fields prepared from the old one are not
  // handed out again.
  fNormalizedFields.reset();
}

}  // namespace orv
