// Editing a document's files: adding files and folders (copied from disk or
// from another document), linking, moving, renaming, replacing content and
// deleting. Each keeps the working copies on disk in step with the names;
// the changes reach the server with the document's next save. Adding and
// replacing need a new document or one checked out by the user, and the
// right "fc"; the files of a version or of a file's history are read-only.
#include <filesystem>
#include <system_error>

#include "client/documents/files.h"
#include "client/documents/local_names.h"
#include "common/cache.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/variant_utils.h"
#include "rtl/date_time.h"
#include "rtl/guid.h"
#include "rtl/text.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCheckOutFirst =
    "Checkout the document before adding or modifying its files!";

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_directory(fs::symlink_status(path, error));
}

bool IsFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(fs::symlink_status(path, error));
}

void CreateParent(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  std::error_code error;
  if (!parent.empty() && !fs::create_directories(parent, error) && error)
    throw EFileAttributeError("Cannot create the folder \"" + parent.string() +
                              "\": " + error.message());
}

// The bytes below a folder, or a file's size.
std::int64_t SizeOf(const std::string& path) {
  if (!IsDirectory(path)) return GetFileSize(path);
  std::int64_t size = 0;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(path, error))
    if (entry.is_regular_file(error)) size += static_cast<std::int64_t>(entry.file_size(error));
  return size;
}

// The extension of a path's last part with its dot; empty without one.
std::string ExtensionOf(const std::string& path) {
  const std::string name = TDocumentFile::PathFileName(path);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The entry's name relative to its folder: the text after the folder's
// name and its "/", whole (a ":" or "\\" in it stays).
std::string NameInFolder(const TDocumentFile& file) {
  const std::string name = file.GetName();
  if (const TDocumentFile* parent = file.Parent()) {
    const std::string prefix = parent->GetName() + "/";
    if (name.starts_with(prefix)) return name.substr(prefix.size());
  }
  return TDocumentFile::PathFileName(name);
}

// Where the working copies of an entry and its children lie before their
// names or owners change, so that afterwards each copy can move to where
// its entry's name now puts it. Only these entries' places change: a local
// path depends on the entry's own name alone (local_names.h).
class TCopyPlaces {
 public:
  // The entry and everything below it, the entry first.
  void NoteTree(TDocumentFile& file) {
    places_.emplace_back(RefPtr<TDocumentFile>(&file), file.Path());
    if (!file.HasFiles()) return;
    TDocumentFiles& children = *file.Files();
    for (std::int32_t i = 0; i < children.Count(); ++i) NoteTree(*children.Get(i));
  }
  // Moves each copy to its entry's path now, in the order noted; a folder
  // that moves carries the copies below it.
  void Follow() {
    std::vector<std::pair<std::string, std::string>> moved;
    for (const auto& [file, noted] : places_) {
      std::string place = noted;
      for (const auto& [from, to] : moved)
        if (place.starts_with(from + "/")) place = to + place.substr(from.size());
      const std::string now = file->Path();
      if (place.empty() || now.empty() || place == now || file->IsDeleted() ||
          now.starts_with(place + "/"))
        continue;
      if (!IsFile(place) && !IsDirectory(place)) continue;
      file->PathChange(place, now);
      moved.emplace_back(place, now);
    }
  }

 private:
  std::vector<std::pair<RefPtr<TDocumentFile>, std::string>> places_;
};

}  // namespace

void IDocumentFilesOwner::CheckFilesRight(std::string_view ARight) {
  if (!CheckRightSilent(ARight))
    throw EClientError("The right \"" + std::string(ARight) + "\" is not granted");
}

// ===========================================================================
// The list

void TDocumentFiles::BeforeAdd() {
  if (IsLoading()) return;
  if (IsVersionOwnedList()) throw EAbort();
  TRecords::BeforeAdd();
  if (IDocumentFilesOwner* document = OwnerDocument()) document->FilesModified();
}

TDocumentFile* TDocumentFiles::InternalAdd(const std::string& AName, const std::string& ALocalPath,
                                           bool AIsFolder) {
  IDocumentFilesOwner* document = OwnerDocument();
  if (!IsLoading()) {
    if (IsVersionOwnedList())
      throw EClientError(ClassName(), "InternalAdd", -1, TErrorSeverity::esError,
                         "Cannot add file. File version object is read-only!");
    if (!IsDocumentNew() && !IsDocumentCheckedOutByMe())
      throw EClientError(ClassName(), "InternalAdd", -1, TErrorSeverity::esError, kCheckOutFirst);
  }
  if (document) document->CheckFilesRight("fc");

  if (!IsLoading()) CheckOwnLocalPath(AName, nullptr);
  auto* file = static_cast<TDocumentFile*>(TRecords::Add());
  file->InternalSetValueByIndex(file->CheckedIndex("NAME"), Variant::UString(AName), false);
  const std::string version =
      fOwner.File ? fOwner.File->GetVersionID() : (document ? document->FilesVersionID() : "");
  file->InternalSetValueByIndex(file->CheckedIndex("VER"), Variant::UString(version), false);
  file->SetIsFolder(AIsFolder);

  const std::string path = file->Path();
  if (!path.empty()) {
    CreateParent(path);
    const bool samePath = SameText(ALocalPath, path);
    if (IsFile(ALocalPath)) {
      file->InternalSetValueByIndex(file->CheckedIndex("FSIZE"),
                                    Variant(GetFileSize(ALocalPath)), false);
      if (!samePath) TDocumentFile::PathCopy(ALocalPath, path);
    } else if (IsDirectory(ALocalPath)) {
      file->InternalSetValueByIndex(file->CheckedIndex("FSIZE"), Variant(SizeOf(ALocalPath)),
                                    false);
      if (!samePath) TDocumentFile::PathCopy(ALocalPath, path);
    } else if (!AIsFolder && IsFile(path) && RootList()->HasDeletedAt(file->LocalPath())) {
      // The copy of a deleted entry of this name, kept until the save, is
      // not this new entry's content.
      TDocumentFile::PathDelete(path);
    }
    if (file->PathExists()) {
      SetPathReadOnly(path, false);
      SetPathLastWriteTimeUTC(path, NowUTC());
    }
  }
  if (!IsLoading() && fOwner.Record)
    fOwner.Record->FilesChanged(IDocumentFilesOwner::TFilesEvent::Add, this, file);
  return file;
}

TDocumentFile* TDocumentFiles::Add(const std::string& AFileName, const std::string& AFilePath) {
  return InternalAdd(TDocumentFile::PathCombine(FolderPrefix(), UniqueName(AFileName)), AFilePath,
                     false);
}

TDocumentFile* TDocumentFiles::Add(TDocumentFile* AFile) {
  Assert(AFile != nullptr, "Add needs the entry to copy");
  AFile->Retrieve();
  TDocumentFile* file =
      InternalAdd(TDocumentFile::PathCombine(FolderPrefix(), UniqueName(NameInFolder(*AFile))),
                  AFile->Path(), AFile->GetIsFolder());
  if (AFile->HasFiles()) {
    TDocumentFiles* children = AFile->Files();
    for (std::int32_t i = 0; i < children->Count(); ++i) file->Files()->Add(children->Get(i));
  }
  return file;
}

TDocumentFile* TDocumentFiles::AddLink(TDocumentFile* AFile) {
  Assert(AFile != nullptr, "AddLink needs the entry to link");
  TDocumentFile* link = InternalAdd(
      TDocumentFile::PathCombine(FolderPrefix(), UniqueName(NameInFolder(*AFile))), "",
      AFile->GetIsFolder());
  for (const char* field :
       {"ID", "ARCHID", "FLAG", "FSIZE", "FHASH", "SHASH", "SDAT", "LWT", "LINKC", "LINKD"}) {
    const std::int32_t from = AFile->IndexOfField(field);
    const std::int32_t to = link->IndexOfField(field);
    if (from >= 0 && to >= 0) link->InternalSetValueByIndex(to, AFile->GetValueByIndex(from), false);
  }
  if (link->LinkID().empty()) {
    // The source is no link itself: the link names its document.
    IDocumentFilesOwner* source = AFile->OwnerDocument();
    IDataClass* sourceClass = source ? source->FilesDataClass() : nullptr;
    link->InternalSetValueByIndex(
        link->CheckedIndex("LINKC"),
        Variant::UString(sourceClass ? sourceClass->GetName() : std::string()), false);
    link->InternalSetValueByIndex(
        link->CheckedIndex("LINKD"),
        Variant::UString(source ? source->FilesDocumentID() : std::string()), false);
  }
  if (AFile->HasFiles()) {
    TDocumentFiles* children = AFile->Files();
    for (std::int32_t i = 0; i < children->Count(); ++i) link->Files()->AddLink(children->Get(i));
  }
  return link;
}

void TDocumentFiles::TakeOver(TDocumentFile& AFile) {
  AFile.fOwner = fOwner;
  if (!AFile.HasFiles()) return;
  TDocumentFiles& children = *AFile.fFiles;
  children.fOwner = fOwner;
  for (std::int32_t i = 0; i < children.Count(); ++i) children.TakeOver(*children.Get(i));
}

TDocumentFile* TDocumentFiles::Move(TDocumentFile* AFile) {
  Assert(AFile != nullptr, "Move needs the entry to move");
  if (AFile->Records() == this) return AFile;
  if (!AFile->IsEditing()) AFile->Edit();
  TCopyPlaces places;
  places.NoteTree(*AFile);
  const std::string unique = UniqueName(NameInFolder(*AFile));
  const RefPtr<TRecord> hold(AFile);
  if (AFile->Records()) RefPtr<TRecord> detached = AFile->Detach();
  Append(AFile, false, true, true);
  TakeOver(*AFile);
  // The new names are changes of the entries, which the save reports.
  AFile->Rename(TDocumentFile::PathCombine(FolderPrefix(), unique));
  places.Follow();
  if (IDocumentFilesOwner* document = OwnerDocument()) document->FilesModified();
  return AFile;
}

TDocumentFile* TDocumentFiles::GetByNameOrAdd(const std::string& AFileName) {
  if (TDocumentFile* found = GetByName(AFileName, true)) return found;
  return Add(AFileName, "");
}

// ===========================================================================
// The entry

void TDocumentFile::BeforeEdit() {
  if (IsVersionOwned()) throw EAbort();
  TRecord::BeforeEdit();
  if (IDocumentFilesOwner* document = OwnerDocument()) document->FilesModified();
}

void TDocumentFile::SetName(const std::string& Value) {
  if (ReadOnly())
    throw EClientError(ClassName(), "Rename", -1, TErrorSeverity::esError,
                       "Cannot rename read-only file!");
  if (IsLink())
    throw EClientError(ClassName(), "Rename", -1, TErrorSeverity::esError, "Cannot rename a link!");
  // The entry without name holds the document's whole folder, which stays.
  if (GetName().empty()) return Rename(Value);
  if (Value != GetName())
    if (auto* list = dynamic_cast<TDocumentFiles*>(fRecords)) list->CheckOwnLocalPath(Value, this);
  TCopyPlaces places;
  places.NoteTree(*this);
  Rename(Value);
  places.Follow();
}

void TDocumentFile::Rename(const std::string& Value) {
  if (!IsEditing()) Edit();
  const std::string current = GetName();
  // The icon follows the extension.
  const std::size_t cut = Value.find_last_of("/\\:");
  if (LowerCase(ExtensionOf(cut == std::string::npos ? Value : Value.substr(cut + 1))) != GetExt())
    fIcon = nullptr;
  if (Value == current) return;
  SetValueByName("NAME", Variant::UString(Value));
  if (!HasFiles()) return;
  // The children follow: the new name, then each child's text after the
  // old one, whole.
  for (std::int32_t i = 0; i < fFiles->Count(); ++i) {
    TDocumentFile* child = fFiles->Get(i);
    const std::string name = child->GetName();
    child->Rename(name.starts_with(current + "/") ? Value + name.substr(current.size())
                                                  : PathCombine(Value, PathFileName(name)));
  }
}

void TDocumentFile::SetShortName(const std::string& Value) {
  if (Value == GetShortName()) return;
  SetName(PathCombine(PathFolder(GetName()), Value));
}

void TDocumentFile::SetExt(const std::string& Value) {
  SetShortName(GetShortNameWithoutExtension() + Value);
}

void TDocumentFile::PathChange(const std::string& AOldPath, const std::string& ANewPath) {
  if (AOldPath.empty() || ANewPath.empty() || AOldPath == ANewPath) return;
  const bool folder = IsDirectory(AOldPath);
  if (!folder && !IsFile(AOldPath)) return;
  const bool readOnly = GetPathReadOnly(AOldPath);
  CreateParent(ANewPath);
  std::error_code error;
  fs::rename(AOldPath, ANewPath, error);
  if (error) {
    // Another file system: a copy, and the old path is left to the cleaner.
    if (readOnly) SetPathReadOnly(AOldPath, false);
    PathCopy(AOldPath, ANewPath);
    Cache().AddWatch(AOldPath, true, false, 0);
  }
  SetPathReadOnly(ANewPath, readOnly);
}

void TDocumentFile::ReplaceFile(const std::string& AFilePath) {
  if (IsLink())
    throw EClientError(ClassName(), "ReplaceFile", -1, TErrorSeverity::esError,
                       "Cannot replace link to a file!");
  if (IsVersionOwned())
    throw EClientError(ClassName(), "ReplaceFile", -1, TErrorSeverity::esError,
                       "Cannot replace file version!");
  if (!IsDocumentNew() && !IsDocumentCheckedOutByMe())
    throw EClientError(ClassName(), "ReplaceFile", -1, TErrorSeverity::esError,
                       "Checkout the document before replacing a file!");
  if (IDocumentFilesOwner* document = OwnerDocument()) document->CheckFilesRight("fc");

  std::string path = Path();
  if (!SameText(AFilePath, path)) {
    try {
      if (PathExists()) SetPathReadOnly(path, false);
      PathDelete(path);
    } catch (const std::exception&) {
      // The copy below overwrites what could not go.
    }
  }
  if (!SameText(GetExt(), ExtensionOf(AFilePath))) {
    SetExt(ExtensionOf(AFilePath));
    path = Path();
  }
  SetValueByName("FSIZE", Variant(GetFileSize(AFilePath)));
  CreateParent(path);
  if (AFilePath != path) PathCopy(AFilePath, path);
  SetPathReadOnly(path, false);
  // The current time, not LWT: the next save of a stored document sends
  // only copies newer than LWT, and this content must reach the server.
  SetPathLastWriteTimeUTC(path, NowUTC());
  SetModified(true);
}

void TDocumentFile::Copy(TRecord& ASource) {
  auto* source = dynamic_cast<TDocumentFile*>(&ASource);
  if (source == nullptr) throw Exception("Cannot copy " + ASource.ClassName() + " to TDocumentFile");
  TRecord::Copy(ASource);
  if (Path() != source->Path()) {
    source->Retrieve();
    ReplaceFile(source->Path());
  }
}

void TDocumentFile::Delete() {
  if (IsDeleted()) return;
  const RefPtr<TRecord> hold(this);
  if (HasFiles())
    for (std::int32_t i = fFiles->Count() - 1; i >= 0; --i) fFiles->Get(i)->Delete();
  // A stored entry's copy stays until the server took the save that reports
  // the delete (the upload's end removes it), so a failed save loses
  // nothing; a new entry's copy has nobody else to remove it.
  if (IsNew()) {
    try {
      if (PathExists()) SetPathReadOnly(Path(), false);
      PathDelete();
    } catch (const std::exception&) {
      // A copy that cannot go stays; the entry goes all the same.
    }
  }
  TRecord::Delete();
}

void TDocumentFile::BeforeSave(bool& allow) {
  if (IsVersionOwned()) {
    allow = false;
    return;
  }
  if (fOwner.Record && !fOwner.Record->FilesSaveAllowed()) allow = false;
}

void TDocumentFile::BeforeDelete(bool& allow, bool& keepInDeletedList) {
  if (IsVersionOwned()) {
    allow = false;
    return;
  }
  TRecord::BeforeDelete(allow, keepInDeletedList);
  if (!allow) return;
  if (IDocumentFilesOwner* document = OwnerDocument()) document->FilesModified();
  if (fOwner.Record)
    fOwner.Record->FilesChanged(IDocumentFilesOwner::TFilesEvent::Delete,
                                dynamic_cast<TDocumentFiles*>(fRecords), this);
  if (HasFiles())
    for (std::int32_t i = fFiles->Count() - 1; i >= 0; --i) fFiles->Get(i)->Delete();
  // The upload reports a stored entry that is gone (a new one is dropped).
  keepInDeletedList = true;
}

}  // namespace orv
