// TApplication as a record: fields, the system-application rules, the
// cache folder, the main file, children and base application; and the list
// TApplications.
#include "client/apps/application.h"

#include <chrono>
#include <filesystem>

#include "client/apps/application_texts.h"
#include "client/apps/icons.h"
#include "client/records/data_class.h"
#include "client/records/localizations.h"
#include "client/session/session.h"
#include "client/ui/ui_view.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/safe_path.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/text.h"

namespace orv {

namespace {

constexpr std::string_view kSystemIDPrefix = "00000000000000000000000000";  // 26 zeros

// The steady clock never runs backwards when the system time is changed, but its values are no
// calendar time and serve only for comparison with one another.
std::uint64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A folder that is no link ("x/" would follow one, so the separator goes).
bool IsRealFolder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::error_code error;
  return std::filesystem::is_directory(PathStatus(path, error));
}

// Case-insensitive position of needle in text, at or after `from`.
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from) {
  // A match always has the length of the needle, which MoveCacheFolder relies on when it skips the
  // old part. The position counts from the start of the text, not from `from`.
  if (needle.empty() || text.size() < needle.size()) return std::string::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
    if (SameText(text.substr(i, needle.size()), needle)) return i;
  return std::string::npos;
}

}  // namespace

// The event's number is used directly as the index, so the names must stay in the order of
// TAppEvent and the table must grow with it.
std::string_view AppEventName(TAppEvent event) {
  static constexpr std::string_view kNames[kAppEventCount] = {
      "keyDown", "activate", "close", "click", "doubleClick", "contextMenu"};
  return kNames[static_cast<std::size_t>(event)];
}

// A class given by the caller wins. Otherwise the session's application class is used, or null
// when the session is not a TSession.
IDataClass* AppDataClassOf(TSessionBase* ASession, IDataClass* ADataClass) {
  if (ADataClass) return ADataClass;
  auto* session = dynamic_cast<TSession*>(ASession);
  return session ? session->GetAppDataClass() : nullptr;
}

// Only the exact name "App" receives the default values; for other names the constructor marks the
// object as an instance of an application class.
RefPtr<TApplication> TApplicationScriptNew(TSessionBase* ASession, const std::string& AClassName) {
  RefPtr<TApplication> app = New<TApplication>(ASession, nullptr, AClassName);
  if (AClassName == "App") app->InitDefaultValues();
  return app;
}

// ---------------------------------------------------------------------------
// TApplication

TApplication::TApplication(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords)
    : TDataRecord(ASession, AppDataClassOf(ASession, ADataClass), ARecords) {}

// Delegates to the record-list constructor without a list, then sets the state of an application
// created by script. The record-list constructor itself sets none of these three members.
TApplication::TApplication(TSessionBase* ASession, IDataClass* ADataClass,
                           const std::string& AAppClassName)
    : TApplication(ASession, ADataClass, static_cast<TRecords*>(nullptr)) {
  fIsAppInstance = AAppClassName != "App";
  fInstanceCreationTime = SteadyMilliseconds();
  fEvents = std::make_unique<std::map<std::string, RefPtr<Tv8Callable>>>();
}

// Keeps the session, class and list of this record, so generic record code that asks for a new one
// gets a TApplication.
RefPtr<TRecord> TApplication::CreateRecord() {
  return RefPtr<TRecord>(New<TApplication>(Session(), static_cast<IDataClass*>(DataClass()),
                                           static_cast<TRecords*>(DataRecords())));
}

// A system application is refused by exception before the base class runs, so `allow` is left
// untouched in that case.
void TApplication::BeforeDelete(bool& allow, bool& keepInDeletedList) {
  if (IsSystemApplication())
    throw EClientError(ClassName(), "BeforeDelete", -1, TErrorSeverity::esWarning,
                       "You cannot delete system application %s because it is necessary for the "
                       "proper functioning of the system.",
                       {GetName()});
  TDataRecord::BeforeDelete(allow, keepInDeletedList);
}

// The type is checked before anything is copied, so a refused source leaves this record as it was.
void TApplication::Assign(TRecord& ASource) {
  if (!dynamic_cast<TApplication*>(&ASource))
    throw Exception(ASource.ClassName() + " cannot be assigned to TApplication");
  TDataRecord::Assign(ASource);
}

// Worked out from the current name and type on each call, so the result changes as soon as NAME is
// written.
std::string TApplication::CacheDir() { return AppCacheDir(GetName(), GetType()); }

// After the 26 zeros an '8' normally rules an ID out; only the longer prefix tested first lets
// such an ID through. The size test accepts an ID of exactly 26 zeros and keeps the index from
// running past its end.
bool TApplication::IsSystemID(std::string_view id) {
  if (id.starts_with("0000000000000000000000000080")) return true;
  return id.starts_with(kSystemIDPrefix) &&
         (id.size() == kSystemIDPrefix.size() || id[kSystemIDPrefix.size()] != '8');
}

// --- Fields

std::string TApplication::StringField(std::string_view name) const {
  return V2Str(GetValueByName(name));
}

void TApplication::SetStringField(std::string_view name, const std::string& value) {
  SetValueByName(name, Variant(value));
}

std::string TApplication::GetName() { return StringField("NAME"); }

// Setting the same name again is harmless even for a system application, since that test comes
// first. The folder must move before NAME is stored, because MoveCacheFolder finds the old folder
// through the current name. A first name has no old folder to move.
void TApplication::SetName(const std::string& value) {
  const std::string current = GetName();
  if (value == current) return;
  if (IsSystemApplication())
    throw EClientError(ClassName(), "SetName", -1, TErrorSeverity::esWarning,
                       "You cannot rename system application %s because it is necessary for the "
                       "proper functioning of the system.",
                       {current});
  if (!current.empty()) MoveCacheFolder(value);
  SetStringField("NAME", value);
}

// The cache folder follows the name: the old name's folder form is replaced
// by the new one's inside the folder path, below the apps root only. Another
// folder already at the target goes first (unless the two differ only in
// letter case); links are never followed; a failed move leaves things as
// they are.
void TApplication::MoveCacheFolder(const std::string& value) {
  const std::string folder = CacheDir();
  if (!IsRealFolder(folder)) return;
  const std::string& root = Environment().AppsRootDir();
  const std::string oldPart = AppFolderForm(GetName()) + "/";
  const std::string newPart = AppFolderForm(value) + "/";
  // The search starts behind the root so that a matching folder inside the root path is not taken.
  // With root "/data/apps/", folder "/data/apps/a/apps/" and old part "apps/", a search from 0
  // would hit position 6; starting at 11 it finds 13.
  const std::size_t at = FindText(folder, oldPart, folder.starts_with(root) ? root.size() : 0);
  if (at == std::string::npos) return;
  // Only the matched part is exchanged: in the same example the new part "n/" gives
  // "/data/apps/a/n/".
  const std::string target = folder.substr(0, at) + newPart + folder.substr(at + oldPart.size());
  // This test has to come before the steps below, which delete and rename; up to here nothing on
  // disk has changed.
  if (target == folder || !IsPathUnder(root, target)) return;
  namespace fs = std::filesystem;
  std::error_code error;
  // Where the file system ignores letter case, a target that differs only in case is the folder
  // being moved, and removing it would destroy the contents.
  if (!SameText(target, folder) && IsRealFolder(target)) ForceRemDirectories(target);
  // On a path with a trailing slash, parent_path() only drops the slash: "/r/n/" becomes "/r/n",
  // and a second call gives "/r". So this creates the folder that will hold the target, while the
  // rename below works on the paths without their slash.
  MakeFolders(fs::path(target).parent_path().parent_path(), error);
  RenamePath(fs::path(folder).parent_path(), fs::path(target).parent_path(), error);
}

std::string TApplication::GetAppClassName() { return AppClassNameOf(GetName()); }
std::string TApplication::GetLabel() { return StringField("LABEL"); }
void TApplication::SetLabel(const std::string& value) { SetStringField("LABEL", value); }
std::string TApplication::GetType() { return StringField("TYP"); }
void TApplication::SetType(const std::string& value) { SetStringField("TYP", value); }
std::string TApplication::GetDescription() { return StringField("DESCRIPTION"); }
void TApplication::SetDescription(const std::string& value) {
  SetStringField("DESCRIPTION", value);
}
std::string TApplication::GetUrl() { return StringField("URL"); }
void TApplication::SetUrl(const std::string& value) { SetStringField("URL", value); }
std::string TApplication::GetCategory() { return StringField("CAT"); }
void TApplication::SetCategory(const std::string& value) { SetStringField("CAT", value); }
std::string TApplication::GetIconName() { return StringField("ICON"); }
// The cached icon belongs to the old name and is dropped, so GetIcon looks it up again. An empty
// name is stored as an empty Variant, not as an empty string.
void TApplication::SetIconName(const std::string& value) {
  fIcon.reset();
  SetValueByName("ICON", value.empty() ? Variant() : Variant(value));
}

namespace {

// The icon that stands for an application type when ICON names none.
std::string DefaultIconName(const std::string& type) {
  static const std::map<std::string, std::string, std::less<>> kByType = {
      {"A", "application"}, {"C", "folder"},   {"M", "module"},
      {"W", "web"},         {"U", "control"},  {"T", "control-template"},
      {"D", "dialog"},      {"P", "application-template"}, {"F", "template"}};
  const auto found = kByType.find(type);
  // A new application type needs an entry in the table above. An empty type must not be passed
  // either; GetIcon tests for that first.
  Assert(found != kByType.end(), "Application.GetIcon: Add icon for new application type");
  return found->second;
}

}  // namespace

// Tries the name in ICON, then the default of the application type, then "application", and caches
// what it finds. When nothing is found the cache stays empty and the next call searches again.
RefPtr<IIcon> TApplication::GetIcon() {
  if (fIcon) return fIcon;
  TSession* session = ClientSession();
  TIcons* icons = session ? session->GetIcons() : nullptr;
  if (!icons) return {};
  TIcon* found = icons->GetByName(GetIconName());
  const std::string type = GetType();
  if (!found && !type.empty()) found = icons->GetByName(DefaultIconName(type));
  if (!found) found = icons->GetByName("application");
  fIcon = RefPtr<IIcon>(static_cast<IIcon*>(found));
  return fIcon;
}

void TApplication::SetIcon(RefPtr<IIcon> icon) {
  // The name has to be read before the icon is moved into the call below, which leaves `icon`
  // empty.
  const std::string name = icon ? icon->Name() : std::string();
  SetIcon(std::move(icon), name);
}

// SetIconName clears fIcon, so the icon must be stored after it; the other way round it would be
// lost at once.
void TApplication::SetIcon(RefPtr<IIcon> icon, const std::string& name) {
  SetIconName(name);
  fIcon = std::move(icon);
}
std::int32_t TApplication::GetFlags() { return V2Int(GetValueByName("FLAGS"), 0); }
void TApplication::SetFlags(std::int32_t value) { SetValueByName("FLAGS", Variant(value)); }
std::string TApplication::GetInfo() { return StringField("INFO"); }
void TApplication::SetInfo(const std::string& value) { SetStringField("INFO", value); }
std::string TApplication::GetBase() { return StringField("BASE"); }

// The cached base application belongs to the old name, so it is dropped and GetBaseApp loads the
// new one when next asked.
void TApplication::SetBase(const std::string& value) {
  fBaseApp.reset();
  SetStringField("BASE", value);
}

// Loads the base by name on first use and keeps it until SetBase or SetBaseApp changes it. An
// empty base or "App" starts no query. When no application has the name the result is null, and
// the next call queries again.
RefPtr<IApplication> TApplication::GetBaseApp() {
  const std::string base = GetBase();
  if (!fBaseApp && !base.empty() && base != "App") {
    RefPtr<TApplications> list = New<TApplications>(Session(), nullptr);
    list->GetCondition()->Where("NAME", coEqual, Variant(base));
    list->Open();
    // The list is local to this block, so the reference taken here is what keeps the record for
    // later calls.
    if (TApplication* first = list->First()) fBaseApp = RefPtr<IApplication>(first);
  }
  return fBaseApp;
}

void TApplication::SetBaseApp(RefPtr<IApplication> value) {
  // Clearing always writes: a base set by name leaves no cached application
  // to compare with.
  if (value && value == fBaseApp) return;
  // The cache and the BASE field are set together, so that GetBaseApp and GetBase agree.
  fBaseApp = value;
  SetValueByName("BASE", value ? Variant(value->GetName()) : Variant::Null());
}

// PARENT is a lookup of the parent application; a class that keeps it as a
// plain field holds the parent's ID, which is what the lookup writes too.
RefPtr<IApplication> TApplication::GetParentApp() {
  if (GetLookupInfo("PARENT")) {
    return RefPtr<IApplication>(dynamic_cast<TApplication*>(GetLookupValue("PARENT")));
  }
  const std::string id = StringField("PARENT");
  TSession* session = ClientSession();
  if (id.empty() || !session) return {};
  // Here the field holds only an ID, so the parent is fetched through the session; without a
  // client session or an ID the result is null.
  RefPtr<TApplication> parent = session->Get<TApplication>(DataClass(), false, id);
  return RefPtr<IApplication>(parent.get());
}

void TApplication::SetParentApp(RefPtr<IApplication> value) {
  // An object that is not a TApplication becomes null here and clears PARENT, just as a null value
  // does.
  auto* parent = dynamic_cast<TApplication*>(value.get());
  if (GetLookupInfo("PARENT")) {
    SetLookupValue("PARENT", parent);
  } else {
    SetValueByName("PARENT", parent ? Variant(parent->GetID()) : Variant::Null());
  }
}

// --- Files

TDocumentFile* TApplication::Main() {
  // The files are tried in order, so index.mjs wins over index.js, and package.json serves only
  // when both are absent. The result is null when none exists, which AppScriptName does not
  // accept.
  TDocumentFiles* files = Files();
  if (!files) return nullptr;
  for (const char* name : {"index.mjs", "index.js", "package.json"})
    if (TDocumentFile* file = files->GetByName(name, false)) return file;
  return nullptr;
}

TDocumentFile* TApplication::MainHtml() {
  TDocumentFiles* files = Files();
  return files ? files->GetByName("index.html", false) : nullptr;
}

// Opens the list of children on the first call and returns the same list afterwards. The condition
// is fixed with the ID the application has at that moment. The list belongs to this object, so
// callers get a plain pointer and must not delete it.
TApplications* TApplication::Children() {
  if (!fChildren) {
    fChildren = New<TApplications>(Session(), static_cast<IDataClass*>(DataClass()));
    fChildren->fParent = this;
    fChildren->GetCondition()->Where("PARENT", coEqual, Variant(GetID()));
    fChildren->Open();
  }
  return fChildren.get();
}

// --- Reports

void TApplication::Info_(const std::string& text, std::int32_t callStackSize) {
  Error(text, 0, callStackSize);
}

void TApplication::Warning(const std::string& text, std::int32_t callStackSize) {
  Error(text, 1, callStackSize);
}

void TApplication::Error(const std::string& text, std::int32_t kind, std::int32_t callStackSize) {
  // The session takes the kind before the text, the reverse of this method's own order. Without a
  // client session the message is dropped.
  if (auto* session = ClientSession()) session->Error(kind, text, callStackSize);
}

// ---------------------------------------------------------------------------
// TApplications

TApplications::TApplications(TSessionBase* ASession, IDataClass* ADataClass, bool ASearchArchive)
    : TDataRecords(ASession, AppDataClassOf(ASession, ADataClass), ASearchArchive) {
  Options()->ForceAllFieldsUpdate = true;
}

// The new list shares the session, class and archive setting but does not take over the records or
// the condition.
RefPtr<TRecords> TApplications::CreateRecords() {
  return RefPtr<TRecords>(
      New<TApplications>(Session(), static_cast<IDataClass*>(DataClass()), SearchArchive()));
}

RefPtr<TRecord> TApplications::CreateRecord() {
  return RefPtr<TRecord>(
      New<TApplication>(Session(), static_cast<IDataClass*>(DataClass()), this));
}

void TApplications::Assign(TRecords& Source) {
  if (!dynamic_cast<TApplications*>(&Source))
    throw Exception(Source.ClassName() + " cannot be assigned to TApplications");
  TDataRecords::Assign(Source);
}

std::string TApplications::CacheDir() { return Environment().AppsRootDir(); }

// Loads the records first, then replaces the labels of types A, C and W with their localized text.
// The label from the data is itself the key for that lookup. Without a data class or a
// localization the labels stay as loaded.
void TApplications::Load(IData* AData) {
  TDataRecords::Load(AData);
  TDataClass* cls = DataClass();
  TObjectLocalization* localization = cls ? cls->Localization() : nullptr;
  if (!localization) return;
  for (std::int32_t i = 0; i < Count(); ++i) {
    TApplication* app = Get(i);
    const std::string type = app->GetType();
    if (type != "A" && type != "C" && type != "W") continue;
    const std::int32_t index = app->IndexOfField("LABEL");
    // LABEL may be absent from the loaded fields, and its index is then negative.
    if (index >= 0)
      app->InternalSetValueByIndex(index, Variant(localization->Get(app->GetLabel())), false);
  }
}

TApplication* TApplications::GetByID(const std::string& id) const {
  return Find<TApplication>("ID", Variant(id), false);
}

TApplication* TApplications::GetByName(const std::string& name) const {
  return Find<TApplication>("NAME", Variant(name), false);
}

}  // namespace orv
