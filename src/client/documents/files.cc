#include "client/documents/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "client/documents/copy_owner.h"
#include "client/documents/deleted_copies.h"
#include "client/documents/file_list_saves.h"
#include "client/documents/left_copies.h"
#include "client/documents/local_names.h"
#include "client/documents/name_folders.h"
#include "client/documents/nested_copies.h"
#include "client/documents/read_only_copies.h"
#include "client/documents/script_written_copies.h"
#include "client/documents/working_copies_lock.h"
#include "common/data/data.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/safe_path.h"
#include "common/session_interface.h"
#include "common/variant_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/guid.h"
#include "rtl/text.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using DT = TDataClassField;

bool IsRegularFile(const std::string& APath) {
  std::error_code error;
  return !APath.empty() && fs::is_regular_file(PathStatus(APath, error));
}

// The shared field sets, read once. The version set appends what the file
// set lacks of the version columns.
struct TSharedFileFields {
  RefPtr<TClassFields> files;
  RefPtr<TClassFields> versions;

  TSharedFileFields() {
    const std::string path = Environment().ApplicationDir() + "files.fields";
    files = RefPtr<TClassFields>(new TClassFields("SYS$DATA$F", true));
    files->LoadFromFile(path);
    versions = RefPtr<TClassFields>(new TClassFields("SYS$DATA$F", true));
    versions->Assign(*files);
    struct TExtra {
      const char* name;
      const char* label;
      DT::DataType type;
      Variant defaultValue;
      std::int32_t size;
      bool must;
    };
    for (const TExtra& extra :
         {TExtra{"VERC", "Version Creator", DT::dtFixString, Variant(), 32, true},
          TExtra{"MAJOR", "Version Major", DT::dtInteger, Variant(1), 0, false},
          TExtra{"MINOR", "Version Minor", DT::dtInteger, Variant(0), 0, false},
          TExtra{"BUILD", "Version Build", DT::dtInteger, Variant(0), 0, false}})
      if (versions->IndexOfName(extra.name) < 0)
        versions->Add(extra.name, "", extra.label, DT::Kind::Data, extra.type, extra.defaultValue,
                      extra.size, 0, extra.must, false, -1, {}, "", false, "SYS$DATA$F", false);
  }
};

const TSharedFileFields& SharedFields() {
  static const TSharedFileFields fields;
  return fields;
}

// The entry's ID as a folder name of its own.
std::string VersionFolder(const TDocumentFile& file, std::int32_t major, std::int32_t minor) {
  std::string dir = Environment().TemporaryDir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return SafeJoin(dir, SafePathSegment(file.GetID()) + "/VER" + std::to_string(major) + "." +
                           std::to_string(minor)) +
         "/";
}

}  // namespace

// ===========================================================================
// TDocumentFile

TDocumentFile::TDocumentFile(TSessionBase* ASession, TDocumentFiles* ARecords,
                             TDocumentFilesOwner AOwner, TDocumentFile* AParent)
    : TDocumentFile(ASession, TDocumentFiles::FileFields(), ARecords, AOwner, AParent) {}

TDocumentFile::TDocumentFile(TSessionBase* ASession, TClassFields* AFields,
                             TDocumentFiles* ARecords, TDocumentFilesOwner AOwner,
                             TDocumentFile* AParent)
    : TRecord(ASession, AFields, ARecords), fOwner(AOwner), fParent(AParent) {}

TDocumentFile::~TDocumentFile() {
  // The versions and children a script still holds outlive the entry.
  if (fVersions) fVersions->ForgetFile(this);
  if (fFiles) fFiles->ForgetFile(this);
}

RefPtr<TRecord> TDocumentFile::CreateRecord() {
  return RefPtr<TRecord>(New<TDocumentFile>(
      fSession, fFields.get(), dynamic_cast<TDocumentFiles*>(fRecords), fOwner, fParent));
}

void TDocumentFile::Assign(TRecord& ASource) {
  if (dynamic_cast<TDocumentFile*>(&ASource) == nullptr)
    throw Exception(ASource.ClassName() + " cannot be assigned to TDocumentFile");
  TRecord::Assign(ASource);
}

std::string TDocumentFile::Text(std::string_view AField) const {
  const std::int32_t index = IndexOfField(AField);
  return index < 0 ? std::string() : V2Str(fValues[static_cast<std::size_t>(index)]);
}

TDateTime TDocumentFile::LastWriteTime() const {
  const std::int32_t index = IndexOfField("LWT");
  return index < 0 ? kEmptyDate : V2DateTime(fValues[static_cast<std::size_t>(index)]);
}

TDateTime TDocumentFile::SignTime() const {
  const std::int32_t index = IndexOfField("SDAT");
  return index < 0 ? kEmptyDate : V2DateTime(fValues[static_cast<std::size_t>(index)]);
}

std::int64_t TDocumentFile::GetSize() const {
  const std::int32_t index = IndexOfField("FSIZE");
  return index < 0 ? 0 : V2Int64(fValues[static_cast<std::size_t>(index)]);
}

std::int32_t TDocumentFile::VersionBuild() const {
  const std::int32_t index = IndexOfField("BUILD");
  return index < 0 ? 0 : V2Int(fValues[static_cast<std::size_t>(index)]);
}

TDocumentFileFlags TDocumentFile::GetFlags() const {
  const std::int32_t index = IndexOfField("FLAG");
  if (index < 0) return {};
  return TDocumentFileFlags::FromBits(
      static_cast<std::uint32_t>(V2Int(fValues[static_cast<std::size_t>(index)])) & 0xFF);
}

void TDocumentFile::SetFlags(TDocumentFileFlags AFlags) {
  const std::int32_t index = CheckedIndex("FLAG");
  InternalSetValueByIndex(index, Variant(static_cast<std::int32_t>(AFlags.Bits() & 0xFF)), true);
}

void TDocumentFile::TakeStoredVersion(const std::string& AArchiveID,
                                      const std::string& AVersionID) {
  const auto take = [this](const char* field, const std::string& value) {
    const std::int32_t index = IndexOfField(field);
    if (index < 0) return;
    const auto i = static_cast<std::size_t>(index);
    fOldValues[i] = Variant::UString(value);
    if (!fValueChanged[i]) fValues[i] = fOldValues[i];
  };
  if (!AArchiveID.empty()) take("ARCHID", AArchiveID);
  take("VER", AVersionID);
}

void TDocumentFile::SetIsFolder(bool AValue) {
  TDocumentFileFlags flags = GetFlags();
  AValue ? flags.Include(ffFolder) : flags.Exclude(ffFolder);
  // A folder's icon is not a file's.
  fIcon = nullptr;
  SetFlags(flags);
}

void TDocumentFile::SetIsCompressed(bool AValue) {
  if (AValue && GetIsFolder())
    throw EClientError(ClassName(), "Set Compressed", -1, TErrorSeverity::esError,
                       "Cannot compress a Folder!");
  TDocumentFileFlags flags = GetFlags();
  AValue ? flags.Include(ffCompressed) : flags.Exclude(ffCompressed);
  SetFlags(flags);
}

void TDocumentFile::SetIsEncrypted(bool AValue) {
  if (AValue && GetIsFolder())
    throw EClientError(ClassName(), "Set Encrypted", -1, TErrorSeverity::esError,
                       "Cannot encrypt a Folder!");
  TDocumentFileFlags flags = GetFlags();
  AValue ? flags.Include(ffEncrypted) : flags.Exclude(ffEncrypted);
  SetFlags(flags);
}

// --- Names

std::string TDocumentFile::GetNameWithoutExtension() const {
  const std::string name = GetName();
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || name.find_first_of("\\:", dot) != std::string::npos) return name;
  return name.substr(0, dot);
}

std::string TDocumentFile::GetShortName() const {
  const std::string name = GetName();
  const std::size_t cut = name.find_last_of("/\\:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string TDocumentFile::GetShortNameWithoutExtension() const {
  const std::string shortName = GetShortName();
  const std::size_t dot = shortName.find_last_of('.');
  return dot == std::string::npos ? shortName : shortName.substr(0, dot);
}

std::string TDocumentFile::GetExt() const {
  const std::string shortName = GetShortName();
  const std::size_t dot = shortName.find_last_of('.');
  return dot == std::string::npos ? std::string() : LowerCase(shortName.substr(dot));
}

// --- Owner and the document's state

IDocumentFilesOwner* TDocumentFile::OwnerDocument() const {
  if (fOwner.Record) return fOwner.Record;
  return fOwner.File ? fOwner.File->OwnerDocument() : nullptr;
}

bool TDocumentFile::IsVersionOwned() const {
  return fOwner.File != nullptr || (fOwner.Record && fOwner.Record->IsDocumentVersion());
}

RefPtr<IDataClass> TDocumentFile::LinkClass() const {
  IDocumentFilesOwner* document = OwnerDocument();
  const std::string name = LinkClassName();
  if (document == nullptr || name.empty()) return {};
  return document->FindDataClass(name);
}

// The owner when it is a document (not a version), else null.
#define ORV_DOCUMENT_OWNER(call) \
  (fOwner.Record && !fOwner.Record->IsDocumentVersion() ? fOwner.Record->call : false)

bool TDocumentFile::IsDocumentNew() const { return ORV_DOCUMENT_OWNER(IsDocumentNew()); }
bool TDocumentFile::IsDocumentCheckedOut() const {
  return ORV_DOCUMENT_OWNER(IsDocumentCheckedOut());
}
bool TDocumentFile::IsDocumentCheckedOutByMe() const {
  return ORV_DOCUMENT_OWNER(IsDocumentCheckedOutByMe());
}
bool TDocumentFile::IsDocumentCheckedOutNOTByMe() const {
  return ORV_DOCUMENT_OWNER(IsDocumentCheckedOutNOTByMe());
}
bool TDocumentFile::WasCheckedOutByMe() const { return ORV_DOCUMENT_OWNER(WasCheckedOutByMe()); }
bool TDocumentFile::IsDocumentCheckedOutForChanges() const {
  return IsDocumentCheckedOutByMe() && !fOwner.Record->FilesImportOfAnotherWaits();
}

#undef ORV_DOCUMENT_OWNER

IDataClass* TDocumentFile::DocumentDataClass() const {
  IDocumentFilesOwner* document = OwnerDocument();
  return document ? document->FilesDataClass() : nullptr;
}

std::int32_t TDocumentFile::VersionMajor() const {
  if (fOwner.Record) return fOwner.Record->VersionMajor();
  if (fOwner.File) {
    const std::int32_t index = IndexOfField("MAJOR");
    return index < 0 ? 0 : V2Int(fValues[static_cast<std::size_t>(index)]);
  }
  return 0;
}

std::int32_t TDocumentFile::VersionMinor() const {
  if (fOwner.Record) return fOwner.Record->VersionMinor();
  if (fOwner.File) {
    const std::int32_t index = IndexOfField("MINOR");
    return index < 0 ? 0 : V2Int(fValues[static_cast<std::size_t>(index)]);
  }
  return 0;
}

std::string TDocumentFile::VersionCreatorID() const {
  if (fOwner.Record) return fOwner.Record->VersionCreatorID();
  if (fOwner.File) return Text("VERC");
  return kNoID;
}

TDocumentFiles* TDocumentFile::Versions() {
  if (IsVersionOwned() || fOwner.Record == nullptr) return nullptr;
  if (!fVersions && fOwner.Record->CheckRightSilent("fa")) {
    RefPtr<TDocumentFiles> versions(
        New<TDocumentFiles>(fSession, TDocumentFilesOwner{nullptr, this}, nullptr));
    versions->Open();
    fVersions = versions;
  }
  return fVersions.get();
}

TDocumentFiles* TDocumentFile::Files() {
  if (!fFiles) {
    fFiles = RefPtr<TDocumentFiles>(New<TDocumentFiles>(fSession, fOwner, this));
    // A folder of a file's history reads its children from the version it
    // belongs to: no folder tree filled its list.
    if (fOwner.File && fParent == nullptr && GetIsFolder()) fFiles->Open();
  }
  return fFiles.get();
}

// --- The working copy

std::string TDocumentFile::CacheDir() {
  if (fParent) return fParent->Path() + "/";
  if (IsVersionOwned()) return VersionFolder(*this, VersionMajor(), VersionMinor());
  IDocumentFilesOwner* document = OwnerDocument();
  return document ? document->FilesCacheDir() : std::string();
}

const std::string& TDocumentFile::LocalPath() const {
  const std::string name = GetName();
  if (!localReady_ || localFor_ != name) {
    // An entry of a version or a file's history lies in a folder of its own
    // (or of its folder): only the last level of its name counts there.
    if (IsVersionOwned())
      local_ = name.empty() ? std::string() : LocalLevelOf(PathFileName(name));
    else
      local_ = LocalPathOf(name);
    localFor_ = name;
    localReady_ = true;
  }
  return local_;
}

std::string TDocumentFile::Path() const { return PathOfLocal(LocalPath()); }

std::string TDocumentFile::PathFor(const std::string& AName) const {
  return PathOfLocal(LocalPathOf(AName));
}

std::string TDocumentFile::PathOfLocal(const std::string& ALocal) const {
  std::string base;
  if (IsVersionOwned()) {
    base = const_cast<TDocumentFile*>(this)->CacheDir();
  } else {
    IDocumentFilesOwner* document = OwnerDocument();
    if (document == nullptr) return {};
    base = document->FilesCacheDir();
  }
  if (base.empty()) return {};
  std::string path = SafeJoin(base, ALocal);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool TDocumentFile::PathExists() const {
  const std::string path = Path();
  std::error_code error;
  return !path.empty() && fs::exists(PathStatus(path, error));
}

bool TDocumentFile::PathIsFolder() const {
  const std::string path = Path();
  std::error_code error;
  return !path.empty() && fs::is_directory(PathStatus(path, error));
}

bool TDocumentFile::PathIsReadOnly() const {
  const std::string path = Path();
  return !path.empty() && GetPathReadOnly(path);
}

void TDocumentFile::SetPathIsReadOnly(bool AValue) const {
  const std::string path = Path();
  if (!path.empty() && PathExists()) SetPathReadOnly(path, AValue);
}

TDateTime TDocumentFile::PathLastWriteTime() const {
  TDateTime time = kEmptyDate;
  const std::string path = Path();
  if (path.empty() || !GetPathLastWriteTimeUTC(path, time)) return kEmptyDate;
  return time;
}

void TDocumentFile::SetPathLastWriteTime(TDateTime AValue) const {
  const std::string path = Path();
  // Another entry's copy keeps its time: that entry's LWT would make it
  // pass for this one's current content.
  if (!path.empty() && PathExists() && !ForeignCopyOwner(*this))
    SetPathLastWriteTimeUTC(path, AValue);
}

void TDocumentFile::StampStoredTime() const {
  const TDateTime stored = LastWriteTime();
  if (IsEmptyDate(stored)) return;
  if (DateTimeToUnixMs(PathLastWriteTime()) != DateTimeToUnixMs(stored)) return;
  SetPathLastWriteTime(stored);
}

void TDocumentFile::SetPathCreationTime(TDateTime AValue) const { (void)AValue; }

void TDocumentFile::PathDelete(const std::string& APath) {
  if (APath.empty()) return;
  std::error_code error;
  const fs::file_status status = PathStatus(APath, error);
  if (!fs::exists(status)) return;
  if (fs::is_directory(status)) {
    SetPathReadOnly(APath, false);
    if (!ForceRemDirectories(APath))
      throw EFileAttributeError("Cannot delete the folder \"" + APath + "\"");
    return;
  }
  if (!RemovePath(APath, error) && error)
    throw EFileAttributeError("Cannot delete \"" + APath + "\": " + error.message());
}

void TDocumentFile::PathCopy(const std::string& ASource, const std::string& ADest) {
  if (ASource == ADest) return;
  PathDelete(ADest);
  std::error_code error;
  if (fs::is_directory(PathStatus(ASource, error))) {
    MakeFolders(ADest, error);
    if (!error)
      CopyTree(ASource, ADest, false, error);
  } else {
    CopyFilePath(ASource, ADest, false, error);
  }
  if (error)
    throw EFileAttributeError("Cannot copy \"" + ASource + "\" to \"" + ADest +
                              "\": " + error.message());
}

std::string TDocumentFile::PathCombine(std::string_view APath1, std::string_view APath2) {
  if (APath1.empty()) return std::string(APath2);
  std::string result(APath1);
  if (result.back() != '/') result += '/';
  result += APath2;
  return result;
}

std::string TDocumentFile::PathFolder(std::string_view APath) {
  const std::size_t slash = APath.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(APath.substr(0, slash));
}

std::string TDocumentFile::PathFileName(std::string_view APath) {
  const std::size_t slash = APath.find_last_of('/');
  return std::string(slash == std::string_view::npos ? APath : APath.substr(slash + 1));
}

std::vector<std::string> TDocumentFile::PathSplit(std::string_view APath) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = APath.find('/', start);
    parts.emplace_back(APath.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// --- Change state

bool TDocumentFile::CopyIsNewer() const {
  // A file of the empty name lies at the document's folder, whose contents
  // are the other entries' copies, never its own.
  if (GetIsFolder() || GetName().empty()) return false;
  std::string path = Path();
  if (path.empty()) return false;
  if (PlaceHoldsOthers(*this)) {
    path = OwnCopyOfSharedPlace();
    if (path.empty()) return false;
  } else if (ForeignCopyOwner(*this)) {
    return false;
  }
  // The copy's mode tells nothing: a read-only copy is written all the same
  // by a user who may (root), after a chmod, or replaced whole by an editor
  // that writes a new file and renames it over the copy.
  TDateTime copy;
  if (!GetPathLastWriteTimeUTC(path, copy)) return false;
  // Whole milliseconds: the copy's time is what the download set from LWT.
  const std::int64_t stored = DateTimeToUnixMs(LastWriteTime());
  const std::int64_t copied = DateTimeToUnixMs(copy);
  if (stored < copied) return true;
  return CopyBytesDifferFromStored(path, stored, copied);
}

bool TDocumentFile::CopyBytesDifferFromStored(const std::string& APath, std::int64_t AStoredMs,
                                              std::int64_t /*ACopyMs*/) const {
  // Only a copy marked as made from what the entry stores now tells an edit
  // by its bytes: any other may be an earlier state's, whose bytes differ
  // without an edit, and an unmarked one counts by its time alone.
  const std::optional<TCopyOwner> owner = CopyOwnerOf(APath);
  return owner && owner->EntryID == GetID() && owner->StoredMs == AStoredMs &&
         CopyBytesChanged(APath, *owner);
}

std::string TDocumentFile::OwnCopyOfSharedPlace() const {
  // A place that is the folder of other names holds no copy of its own.
  if (EntryBelowFile(*this) != nullptr) return {};
  // Of a file a rollback brought back beside a new file of its name, one
  // has its copy waiting beside the place (the new file, or the file coming
  // back when its place could not be given back), the other's copy at the
  // place is marked for it. Any other copy there is neither one's.
  if (const std::string aside = DeletedCopyAside(*this); IsRegularFile(aside)) return aside;
  const std::string path = Path();
  if (!IsRegularFile(path)) return {};
  const std::optional<TCopyOwner> owner = CopyOwnerOf(path);
  return owner && owner->EntryID == GetID() ? path : std::string();
}

bool TDocumentFile::IsModified() const {
  if (!IsDocumentCheckedOutByMe() && !WasCheckedOutByMe()) return false;
  return TRecord::IsModified() || CopyIsNewer();
}

bool TDocumentFile::IsModifiedLocally() const { return TRecord::IsModified() || CopyIsNewer(); }

bool TDocumentFile::IsChanged() const {
  if (IsDocumentNew()) return true;
  if (!IsDocumentCheckedOutByMe() && !WasCheckedOutByMe()) return false;
  return TRecord::IsChanged() || CopyIsNewer();
}

bool TDocumentFile::IsChangedLocally() const {
  if (IsDocumentNew()) return true;
  return TRecord::IsChanged() || CopyIsNewer();
}

void TDocumentFile::SetChanged(bool AValue) {
  if (!IsDocumentNew() && !IsDocumentCheckedOutByMe()) return;
  if (!PathExists()) return;
  SetPathIsReadOnly(false);
  SetPathLastWriteTime(AValue ? NowUTC() : LastWriteTime());
}

// ===========================================================================
// TDocumentFiles

TDocumentFiles::TDocumentFiles(TSessionBase* ASession, TDocumentFilesOwner AOwner,
                               TDocumentFile* AParent)
    : TRecords(ASession, AOwner.File ? VersionFields() : FileFields()),
      fOwner(AOwner),
      fParent(AParent) {}

TDocumentFiles::~TDocumentFiles() { ForgetLiveList(this); }

void TDocumentFiles::ForgetFile(const TDocumentFile* AFile) {
  const auto forget = [AFile](TDocumentFilesOwner& owner, TDocumentFile*& parent) {
    if (owner.File == AFile) owner.File = nullptr;
    if (parent == AFile) parent = nullptr;
  };
  forget(fOwner, fParent);
  for (const TRecordList* list : {&fList, &fDeletedList})
    for (const RefPtr<TRecord>& record : *list)
      if (auto* entry = dynamic_cast<TDocumentFile*>(record.get()))
        forget(entry->fOwner, entry->fParent);
}

TClassFields* TDocumentFiles::FileFields() { return SharedFields().files.get(); }
TClassFields* TDocumentFiles::VersionFields() { return SharedFields().versions.get(); }

RefPtr<TDocumentFiles> TDocumentFiles::ForDocument(TSessionBase* ASession,
                                                   IDocumentFilesOwner* ADocument) {
  if (ADocument == nullptr || !ADocument->CheckRightSilent("fa")) return {};
  RefPtr<TDocumentFiles> files(
      New<TDocumentFiles>(ASession, TDocumentFilesOwner{ADocument}, nullptr));
  files->Open();
  return files;
}

RefPtr<TRecords> TDocumentFiles::CreateRecords() {
  return RefPtr<TRecords>(New<TDocumentFiles>(fSession, fOwner, fParent));
}

RefPtr<TRecord> TDocumentFiles::CreateRecord() {
  return RefPtr<TRecord>(New<TDocumentFile>(fSession, fFields.get(), this, fOwner, fParent));
}

IDocumentFilesOwner* TDocumentFiles::OwnerDocument() const {
  if (fOwner.Record) return fOwner.Record;
  return fOwner.File ? fOwner.File->OwnerDocument() : nullptr;
}

void TDocumentFiles::Open() {
  if (IsOpened()) return;
  SetLoading(true);
  struct TLoadingEnd {
    TDocumentFiles& files;
    ~TLoadingEnd() { files.SetLoading(false); }
  } loadingEnd{*this};

  IDocumentFilesOwner* document = OwnerDocument();
  if (fOwner.File) {
    // The version history of one file.
    SetReadOnly(true);
    if (fParent == nullptr && document) {
      RefPtr<IData> rows = document->FilesSession()->FileVersionsRead(
          document->FilesTransaction(), document->FilesDataClass(), document->FilesStorage().get(),
          fOwner.File->GetID());
      Load(rows.get());
    } else if (fParent != nullptr && fParent->Parent() == nullptr && document) {
      // A folder of the history; the folders below it were filled with it.
      LoadFolderOfVersion(*document);
    }
  } else if (fOwner.Record && fParent == nullptr && !fOwner.Record->IsDocumentNew()) {
    if (fOwner.Record->IsDocumentVersion()) SetReadOnly(true);
    HoldWorkingCopies(*fOwner.Record);
    savesAtRead_ = FileListSavesOf(*fOwner.Record);
    RefPtr<IData> rows = fOwner.Record->FilesSession()->FilesRead(
        fOwner.Record->FilesTransaction(), fOwner.Record->FilesDataClass(),
        fOwner.Record->FilesStorage().get(), fOwner.Record->FilesVersionID());
    Load(rows.get());
    BuildFolderStructure();
    TakeOverEarlierCopies();
    leftCopies_.reset();
    if (!fOwner.Record->IsDocumentVersion()) {
      BringBackLeftCopies(*this, fOwner.Record->FilesCacheDir());
      ReleaseCheckedOutCopies(*this);
    }
  } else if (fOwner.Record && fOwner.Record->IsDocumentVersion()) {
    SetReadOnly(true);
  }
  TRecords::Open();
  SetOpened(true);
  if (fOwner.Record)
    fOwner.Record->FilesChanged(IDocumentFilesOwner::TFilesEvent::Open, this, nullptr);
}

void TDocumentFiles::LoadFolderOfVersion(IDocumentFilesOwner& ADocument) {
  // The whole version, arranged into its folders; the folder of the
  // parent's name gives its children.
  RefPtr<IData> rows = ADocument.FilesSession()->FilesRead(
      ADocument.FilesTransaction(), ADocument.FilesDataClass(), ADocument.FilesStorage().get(),
      fParent->GetVersionID());
  Load(rows.get());
  BuildFolderStructure();
  const RefPtr<TDocumentFile> folder(GetByName(fParent->GetName(), true));
  RefPtr<TDocumentFiles> children = folder && folder->HasFiles() ? folder->fFiles : nullptr;
  Clear();
  while (children && children->Count() > 0) {
    const RefPtr<TRecord> child = children->Get(0)->Detach();
    Append(child.get(), false, true, true);
  }
}

void TDocumentFiles::AfterAdd(TRecord* ARecord) {
  auto* file = dynamic_cast<TDocumentFile*>(ARecord);
  if (file == nullptr) return;
  file->fParent = fParent;
  file->InternalSetValueByIndex(file->CheckedIndex("ID"),
                                Variant::UString(TGUID::NewGuid().ToHexUpper()), false);
  file->InternalSetValueByIndex(file->CheckedIndex("FLAG"), Variant(std::int32_t{0}), false);
  const std::int32_t build = file->IndexOfField("BUILD");
  if (build >= 0) file->InternalSetValueByIndex(build, Variant(std::int32_t{0}), false);
}

TRecord* TDocumentFiles::Append(TRecord* ARecord, bool AMakeCopy, bool ALockEvents, bool Attach) {
  // The server keeps a name as a text that ends at a NUL: a new entry whose
  // name holds one would be stored under another name.
  if (auto* added = dynamic_cast<TDocumentFile*>(ARecord);
      added != nullptr && !IsLoading() && added->IsNew() &&
      added->GetName().find('\0') != std::string::npos)
    throw EClientError(ClassName(), "Append", -1, TErrorSeverity::esError,
                       "Cannot append " + QuotedName(added->GetName()) +
                           ": a file name cannot hold the character NUL.");
  TRecord* record = TRecords::Append(ARecord, AMakeCopy, ALockEvents, Attach);
  if (auto* file = dynamic_cast<TDocumentFile*>(record)) file->fParent = fParent;
  return record;
}

void TDocumentFiles::Assign(TRecords& Source) {
  if (dynamic_cast<TDocumentFiles*>(&Source) == nullptr)
    throw Exception(Source.ClassName() + " cannot be assigned to TDocumentFiles");
  TRecords::Assign(Source);
}

void TDocumentFiles::Refresh(bool AClearCache) {
  // A renamed entry's copy lies at its new name's place: read again under
  // its stored name, the entry would lose the rename and the edit with it.
  std::vector<std::pair<std::string, std::string>> renamed;
  if (fParent == nullptr && fOwner.Record && !IsVersionOwnedList())
    for (TDocumentFile* file : AllFiles())
      if (!file->IsNew() && !file->GetID().empty() && file->GetValueIsChangedByName("NAME"))
        renamed.emplace_back(file->GetID(), file->GetName());
  if (!renamed.empty() && IsDocumentCheckedOutByMe()) {
    RequireRenamesOntoFreeNames(renamed);
    // A copy the script wrote at a renamed file's new place (it had none
    // of its own) carries no mark: marked as the file's edit, it goes along
    // when the rename is put back, never taken for nobody's.
    for (TDocumentFile* file : AllFiles())
      if (!file->IsNew() && !file->GetIsFolder() && file->GetValueIsChangedByName("NAME") &&
          IsRegularFile(file->Path()) && !CopyOwnerOf(file->Path()))
        MarkCopyOwner(file->Path(), *file, kEmptyDate);
  }
  // The copies of new entries (an import's, an add's) at their places: the
  // list read again drops those entries. One without a mark is what the
  // script wrote for a file added without content (whatever lay at the
  // place stepped aside or went when the name came there).
  std::vector<std::pair<std::string, std::string>> newCopies;
  if (fParent == nullptr && fOwner.Record && !IsVersionOwnedList())
    for (TDocumentFile* file : AllFiles())
      if (file->IsNew() && !file->GetIsFolder() && !file->GetID().empty()) {
        const std::string place = file->Path();
        if (!IsRegularFile(place)) continue;
        const std::optional<TCopyOwner> owner = CopyOwnerOf(place);
        if (!owner || owner->EntryID == file->GetID()) newCopies.emplace_back(place, file->GetID());
      }
  for (const auto& [place, entryID] : newCopies) script_written_copies::Forget(entryID);
  // Unsaved deletes are not kept: the entries read again are stored ones,
  // which a delete left behind would have the next save remove.
  if (fParent == nullptr) ClearDeleted();
  TRecords::Refresh(AClearCache);
  StepNewCopiesAsideFromStoredPlaces(newCopies);
  if (renamed.empty() || !IsDocumentCheckedOutByMe()) return;
  std::exception_ptr error;
  const std::vector<TDocumentFile*> all = AllFiles();
  for (const auto& [entryID, name] : renamed) {
    const std::string& id = entryID;
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&id](const TDocumentFile* file) { return file->GetID() == id; });
    if (found == all.end() || (*found)->GetName() == name) continue;
    try {
      (*found)->SetName(name);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

void TDocumentFiles::StepNewCopiesAsideFromStoredPlaces(
    const std::vector<std::pair<std::string, std::string>>& ACopies) {
  if (ACopies.empty()) return;
  const std::vector<TDocumentFile*> all = AllFiles();
  for (const auto& [place, entryID] : ACopies) {
    // A copy left at a place an entry read again holds would pass for that
    // entry's content: it steps aside, as a gone entry's, and the stored
    // entry's copy waiting aside comes back.
    const std::string& at = place;
    if (std::none_of(all.begin(), all.end(),
                     [&at](const TDocumentFile* file) { return file->Path() == at; }))
      continue;
    if (SetAsideCopyOfGoneEntry(place, entryID)) PutBackCopyAsideAt(*this, place, nullptr);
  }
}

// The names the list holds again once read: each stored entry's name as
// stored, the deleted entries' too.
void TDocumentFiles::CollectStoredNames(std::unordered_set<std::string>& ANames) const {
  const auto storedName = [](TDocumentFile* file) {
    return file->GetValueIsChangedByName("NAME") ? V2Str(file->GetOldValueByName("NAME"))
                                                 : file->GetName();
  };
  for (std::int32_t i = 0; i < DeletedCount(); ++i) {
    TDocumentFile* file = GetDeleted(i);
    if (!file->IsNew()) ANames.insert(storedName(file));
    if (file->HasFiles()) file->fFiles->CollectStoredNames(ANames);
  }
  for (std::int32_t i = 0; i < Count(); ++i) {
    TDocumentFile* file = Get(i);
    if (!file->IsNew()) ANames.insert(storedName(file));
    if (file->HasFiles()) file->fFiles->CollectStoredNames(ANames);
  }
}

void TDocumentFiles::RequireRenamesOntoFreeNames(
    const std::vector<std::pair<std::string, std::string>>& ARenamed) const {
  // Renames are put back one by one after the list is read again: a rename
  // onto a name another entry is stored under (a swap, a deleted entry's
  // name) would meet that entry half way, with the list read again already.
  std::unordered_set<std::string> stored;
  CollectStoredNames(stored);
  for (const auto& [entryID, name] : ARenamed)
    if (stored.contains(name))
      throw EClientError(
          ClassName(), "Refresh", -1, TErrorSeverity::esError,
          "Cannot read the files again: \"%s\" is the new name of a file not yet saved and the "
          "stored name of another file. Save the document first.",
          {name});
  // A rename whose copy would lie below another stored file's place, or
  // whose file's place another stored name needs as a folder ("c.txt"
  // stored, another file renamed to "c.txt/in.txt"), would meet that file
  // half way too. (An entry's own stored name is no other's.)
  std::unordered_map<std::string, std::vector<std::string>> storedFiles;
  std::unordered_map<std::string, std::vector<std::string>> storedFolders;
  const auto noteStored = [&](const TDocumentFile* file) {
    if (file->IsNew()) return;
    const std::string name = file->GetValueIsChangedByName("NAME")
                                 ? V2Str(file->GetOldValueByName("NAME"))
                                 : file->GetName();
    const std::string local = LocalPathOf(name);
    if (local.empty()) return;
    if (!file->GetIsFolder()) storedFiles[local].push_back(file->GetID());
    for (std::size_t at = local.find('/'); at != std::string::npos; at = local.find('/', at + 1))
      storedFolders[local.substr(0, at)].push_back(file->GetID());
  };
  for (const TDocumentFile* file : AllFiles()) noteStored(file);
  for (const TDocumentFile* file : AllDeleted(*this)) noteStored(file);
  const auto another = [](const std::unordered_map<std::string, std::vector<std::string>>& AMap,
                          const std::string& AKey, const std::string& AOwn) {
    const auto found = AMap.find(AKey);
    return found != AMap.end() &&
           std::any_of(found->second.begin(), found->second.end(),
                       [&AOwn](const std::string& id) { return id != AOwn; });
  };
  // A file renamed below its own stored name (or above it) would have its
  // copy, lying below (or above) the place it is read at again, taken along
  // as a folder.
  std::unordered_map<std::string, std::string> ownStored;
  for (const TDocumentFile* file : AllFiles())
    if (!file->IsNew() && !file->GetIsFolder() && file->GetValueIsChangedByName("NAME"))
      ownStored[file->GetID()] = LocalPathOf(V2Str(file->GetOldValueByName("NAME")));
  for (const auto& [entryID, name] : ARenamed) {
    const std::string local = LocalPathOf(name);
    bool meets = another(storedFolders, local, entryID);
    if (const auto own = ownStored.find(entryID); own != ownStored.end() && !own->second.empty())
      meets = meets || local.starts_with(own->second + "/") || own->second.starts_with(local + "/");
    for (std::size_t at = local.find('/'); at != std::string::npos && !meets;
         at = local.find('/', at + 1))
      meets = another(storedFiles, local.substr(0, at), entryID);
    if (meets)
      throw EClientError(
          ClassName(), "Refresh", -1, TErrorSeverity::esError,
          "Cannot read the files again: the working copy of \"%s\", the new name of a file not "
          "yet saved, would lie in the way of the stored name of another file. Save the "
          "document first.",
          {name});
  }
  // A new file under a renamed file's stored name: read again, that file
  // would take the new file's copy at its place back with its name.
  std::unordered_set<std::string> renamedFrom;
  const std::vector<TDocumentFile*> all = AllFiles();
  for (TDocumentFile* file : all)
    if (!file->IsNew() && file->GetValueIsChangedByName("NAME"))
      renamedFrom.insert(V2Str(file->GetOldValueByName("NAME")));
  for (const TDocumentFile* file : all)
    if (file->IsNew() && !file->GetIsFolder() && renamedFrom.contains(file->GetName()))
      throw EClientError(
          ClassName(), "Refresh", -1, TErrorSeverity::esError,
          "Cannot read the files again: \"%s\" is the name of a file not yet saved and the "
          "stored name of a file renamed since. Save the document first.",
          {file->GetName()});
}

void TDocumentFiles::Clear() {
  if (fOwner.Record)
    fOwner.Record->FilesChanged(IDocumentFilesOwner::TFilesEvent::Clear, this, nullptr);
  TRecords::Clear();
}

void TDocumentFiles::DeleteAll() {
  // A version's files are read-only: the view alone empties, as before.
  if (IsVersionOwnedList()) return Clear();
  if (Count() == 0) return;
  Get(0)->RequireCheckOutToChange("Clear");
  TRecords::DeleteAll();
}

std::string TDocumentFiles::CacheDir() {
  if (fParent) return fParent->Path() + "/";
  if (IsVersionOwnedList()) {
    std::string dir = Environment().TemporaryDir();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
  }
  IDocumentFilesOwner* document = OwnerDocument();
  return document ? document->FilesCacheDir() : std::string();
}

bool TDocumentFiles::IsVersionOwnedList() const {
  return fOwner.File != nullptr || (fOwner.Record && fOwner.Record->IsDocumentVersion());
}

// --- Lookups

TDocumentFile* TDocumentFiles::Find(const std::function<bool(TDocumentFile*)>& AIs,
                                    bool ARecursive) const {
  for (std::int32_t i = 0; i < Count(); ++i) {
    TDocumentFile* file = Get(i);
    if (file == nullptr) continue;
    if (AIs(file)) return file;
    if (ARecursive && file->HasFiles())
      if (TDocumentFile* found = file->fFiles->Find(AIs, true)) return found;
  }
  return nullptr;
}

TDocumentFile* TDocumentFiles::GetByID(const std::string& AID, bool ARecursive) const {
  return Find([&](TDocumentFile* f) { return f->GetID() == AID; }, ARecursive);
}

TDocumentFile* TDocumentFiles::GetByName(const std::string& AFileName, bool ARecursive) const {
  return Find([&](TDocumentFile* f) { return f->GetName() == AFileName; }, ARecursive);
}

TDocumentFile* TDocumentFiles::GetByShortName(const std::string& AShortFileName,
                                              bool ARecursive) const {
  return Find([&](TDocumentFile* f) { return f->GetShortName() == AShortFileName; }, ARecursive);
}

TDocumentFile* TDocumentFiles::Find(const std::string& AFileName, bool ARecursive,
                                    bool exactMatch) const {
  if (exactMatch) return GetByName(AFileName, ARecursive);
  return Find([&](TDocumentFile* f) { return SameText(f->GetName(), AFileName); }, ARecursive);
}

std::vector<TDocumentFile*> TDocumentFiles::AllFiles() const {
  std::vector<TDocumentFile*> all = ToArray<TDocumentFile>();
  for (std::int32_t i = 0; i < Count(); ++i) {
    TDocumentFile* file = Get(i);
    if (file && file->GetIsFolder() && file->HasFiles()) {
      const std::vector<TDocumentFile*> inner = file->fFiles->AllFiles();
      all.insert(all.end(), inner.begin(), inner.end());
    }
  }
  return all;
}

// --- State

bool TDocumentFiles::AnyEntry(bool (TDocumentFile::*ATest)() const) const {
  for (std::int32_t i = 0; i < Count(); ++i) {
    TDocumentFile* file = Get(i);
    if ((file->*ATest)()) return true;
    if (file->GetIsFolder() && file->HasFiles() && file->fFiles->AnyEntry(ATest)) return true;
  }
  return false;
}

const TDocumentFiles* TDocumentFiles::RootList() const {
  const TDocumentFiles* list = this;
  while (list->fParent != nullptr) {
    auto* above = dynamic_cast<const TDocumentFiles*>(list->fParent->Records());
    if (above == nullptr) break;
    list = above;
  }
  return list;
}

void TDocumentFiles::CollectNames(std::vector<std::string>& ANames) const {
  const auto collect = [&ANames](TDocumentFile* file) {
    ANames.push_back(file->GetName());
    if (file->HasFiles()) file->fFiles->CollectNames(ANames);
  };
  for (std::int32_t i = 0; i < Count(); ++i) collect(Get(i));
  for (std::int32_t i = 0; i < DeletedCount(); ++i) collect(GetDeleted(i));
}

bool TDocumentFiles::HasDeletedBelow() const {
  if (HasDeletedFiles()) return true;
  for (std::int32_t i = 0; i < Count(); ++i) {
    TDocumentFile* file = Get(i);
    if (file->GetIsFolder() && file->HasFiles() && file->fFiles->HasDeletedBelow()) return true;
  }
  return false;
}

bool TDocumentFiles::HasDeletedAt(const std::string& ALocalPath) const {
  for (std::int32_t i = 0; i < DeletedCount(); ++i) {
    TDocumentFile* file = GetDeleted(i);
    if (file->LocalPath() == ALocalPath) return true;
    if (file->HasFiles() && file->fFiles->HasDeletedAt(ALocalPath)) return true;
  }
  for (std::int32_t i = 0; i < Count(); ++i) {
    TDocumentFile* file = Get(i);
    if (file->HasFiles() && file->fFiles->HasDeletedAt(ALocalPath)) return true;
  }
  return false;
}

bool TDocumentFiles::HasChanges() const { return AnyEntry(&TDocumentFile::IsChanged); }

bool TDocumentFiles::IsChanged() const { return HasDeletedBelow() || HasChanges(); }

bool TDocumentFiles::IsModified() const {
  return HasDeletedBelow() || AnyEntry(&TDocumentFile::IsModified);
}

bool TDocumentFiles::IsChangedLocally() const {
  return AnyEntry(&TDocumentFile::IsChangedLocally);
}

bool TDocumentFiles::IsModifiedLocally() const {
  return AnyEntry(&TDocumentFile::IsModifiedLocally);
}

bool TDocumentFiles::IsDocumentNew() const {
  return fOwner.Record && !fOwner.Record->IsDocumentVersion() && fOwner.Record->IsDocumentNew();
}

bool TDocumentFiles::IsDocumentCheckedOutByMe() const {
  return fOwner.Record && !fOwner.Record->IsDocumentVersion() &&
         fOwner.Record->IsDocumentCheckedOutByMe();
}

bool TDocumentFiles::IsDocumentCheckedOutForChanges() const {
  return IsDocumentCheckedOutByMe() && !fOwner.Record->FilesImportOfAnotherWaits();
}

// --- Names

std::string TDocumentFiles::FolderPrefix() const { return fParent ? fParent->GetName() : ""; }

void TDocumentFiles::CheckOwnLocalPath(const std::string& AName, const TDocumentFile* AFile) const {
  if (IsVersionOwnedList()) return;
  const std::string local = LocalPathOf(AName);
  const TDocumentFiles* root = RootList();
  for (TDocumentFile* other : root->AllFiles())
    if (other != AFile && other->LocalPath() == local)
      RaiseSharedLocalPath(AFile ? AFile->GetName() : AName, other->GetName(), local);
}

TLeftCopies& TDocumentFiles::LeftCopies() const {
  if (!leftCopies_) {
    IDocumentFilesOwner* document = OwnerDocument();
    leftCopies_ = std::make_unique<TLeftCopies>(
        document && !IsVersionOwnedList() ? document->FilesCacheDir() : std::string());
  }
  return *leftCopies_;
}

void TDocumentFiles::TakeOverEarlierCopies() {
  IDocumentFilesOwner* document = OwnerDocument();
  const std::string base = document ? document->FilesCacheDir() : std::string();
  if (base.empty() || IsVersionOwnedList()) return;
  const std::vector<TDocumentFile*> all = AllFiles();
  std::vector<TDocumentFile*> missing;
  for (TDocumentFile* file : all)
    if (!file->GetName().empty() && !file->GetIsFolder() && !IsLocalAsIs(file->GetName()) &&
        !file->PathExists())
      missing.push_back(file);
  if (missing.empty()) return;
  const auto exists = [](const std::string& path) {
    std::error_code error;
    return fs::exists(PathStatus(path, error));
  };
  std::unordered_set<std::string> taken;
  for (TDocumentFile* file : all) taken.insert(file->Path());
  std::vector<std::string> names;
  CollectNames(names);
  for (TDocumentFile* file : missing) {
    const std::string name = file->GetName();
    // A copy placed before levels starting with ".~" took a suffix lies at
    // the name as it is, where this program's own temporary copies lie too:
    // only one marked for this very entry is its copy.
    const std::string unguarded = SafeJoin(base, UnguardedLocalPathOf(name));
    if (unguarded != file->Path() && !taken.contains(unguarded)) {
      std::error_code error;
      const std::optional<TCopyOwner> owner =
          fs::is_regular_file(PathStatus(unguarded, error)) ? CopyOwnerOf(unguarded)
                                                                    : std::nullopt;
      if (owner && !file->GetID().empty() && owner->EntryID == file->GetID()) {
        file->PathChange(unguarded, file->Path());
        taken.insert(unguarded);
        continue;
      }
    }
    const std::vector<std::string> forms = EarlierLocalPathsOf(name);
    if (std::none_of(forms.begin(), forms.end(), [&](const std::string& relative) {
          return exists(SafeJoin(base, relative));
        }))
      continue;
    // Only where the earlier form put this very name among these names, with
    // a suffix of its own, and only a file no entry's name places there now.
    const std::string relative = EarlierLocalPathOf(name, names);
    if (std::find(forms.begin(), forms.end(), relative) == forms.end()) continue;
    const std::string earlier = SafeJoin(base, relative);
    std::error_code error;
    if (taken.contains(earlier) || !fs::is_regular_file(PathStatus(earlier, error)))
      continue;
    file->PathChange(earlier, file->Path());
    taken.insert(earlier);
  }
}

std::string TDocumentFiles::UniqueName(const std::string& AShortName) const {
  const std::string prefix = FolderPrefix();
  const std::size_t dot = AShortName.find_last_of('.');
  const std::string stem = dot == std::string::npos ? AShortName : AShortName.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : AShortName.substr(dot);
  std::string candidate = AShortName;
  for (std::int32_t n = 1; GetByName(TDocumentFile::PathCombine(prefix, candidate), true); ++n)
    candidate = stem + " (" + std::to_string(n) + ")" + ext;
  return candidate;
}

// --- Enumerating

TDocumentFilesEnumerator::TDocumentFilesEnumerator(TDocumentFiles* AFiles) : fFiles(AFiles) {}

bool TDocumentFilesEnumerator::MoveNext() {
  if (!fFiles || fIndex >= fFiles->Count() - 1) return false;
  ++fIndex;
  return true;
}

TDocumentFile* TDocumentFilesEnumerator::Current() const {
  return fFiles && fIndex >= 0 && fIndex < fFiles->Count() ? fFiles->Get(fIndex) : nullptr;
}

// --- The folder tree

void TDocumentFiles::BuildFolderStructure() {
  SetLoading(true);
  struct TLoadingEnd {
    TDocumentFiles& files;
    ~TLoadingEnd() { files.SetLoading(false); }
  } loadingEnd{*this};

  std::map<std::string, TDocumentFile*> byName;
  const std::vector<TDocumentFile*> flat = ToArray<TDocumentFile>();
  for (TDocumentFile* file : flat) byName[file->GetName()] = file;

  for (TDocumentFile* file : flat) {
    const std::string name = file->GetName();
    TDocumentFiles* current = this;
    // The children of "a/" lie in the folder "a/", never in "a"; an empty
    // first level makes no folder (the entry without name is the document's
    // folder).
    for (const std::string& accumulated : FolderNamesOf(name)) {
      auto found = byName.find(accumulated);
      TDocumentFile* folder = found == byName.end() ? nullptr : found->second;
      // A file of the folder's name (a document stored by another program
      // may hold "g" beside "g/s.txt") holds no entries: the entry stays in
      // the list above it, where every walk over the folders finds it.
      if (folder != nullptr && !folder->GetIsFolder()) break;
      if (folder == nullptr) {
        folder = current->AddNameFolder(accumulated);
        byName[accumulated] = folder;
      }
      current = folder->Files();
    }
    if (current == file->Records()) continue;
    RefPtr<TRecord> moved = file->Detach();
    current->SetLoading(true);
    current->Append(moved.get(), false, true, true);
    current->SetLoading(false);
  }
}

TDocumentFile* TDocumentFiles::AddNameFolder(const std::string& AName) {
  RefPtr<TRecord> created = CreateRecord();
  auto* folder = static_cast<TDocumentFile*>(created.get());
  folder->InternalSetValueByIndex(folder->CheckedIndex("ID"),
                                  Variant::UString(TGUID::NewGuid().ToHexUpper()), false);
  folder->InternalSetValueByIndex(folder->CheckedIndex("NAME"), Variant::UString(AName), false);
  folder->InternalSetValueByIndex(
      folder->CheckedIndex("FLAG"),
      Variant(static_cast<std::int32_t>(TDocumentFileFlags{ffFolder}.Bits())), false);
  // Made here, not by the server: unmodified, so the upload leaves it.
  folder->fStatus = usUnmodified;
  NoteFolderMadeForNames(*folder);
  SetLoading(true);
  Append(folder, false, true, true);
  SetLoading(false);
  return folder;
}

}  // namespace orv
