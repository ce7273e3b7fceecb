// Reverting a document's files to a version: the whole file list at once
// (a version record's revert), or one entry of a version's file list or of a
// file's history. The document's entries take the version's fields over;
// entries the version had and the document lost come back under their old
// IDs, entries the version did not have are deleted. Nothing is sent here:
// the document's save uploads the changes.
#include <array>

#include "client/documents/files.h"
#include "client/documents/local_names.h"
#include "client/documents/nested_copies.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/versions.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/date_time.h"
#include "rtl/text.h"

namespace orv {

namespace {

// The fields an entry takes over from a version entry (its ID stays).
constexpr std::array<const char*, 10> kTakenOver = {
    "NAME", "ARCHID", "FLAG", "FSIZE", "FHASH", "SHASH", "SDAT", "LWT", "LINKC", "LINKD"};

// The files of a class record that make its definition.
constexpr std::array<const char*, 3> kDefinitionFiles = {"class.xml", "script.js", "layout.js"};

[[noreturn]] void Refuse(const TDocumentFile& file, TErrorSeverity severity, const char* text) {
  throw EClientError(file.ClassName(), "RevertToVersion", -1, severity, text);
}

// A working copy (a file or a folder) whose time is not the version's, or
// whose bytes were edited under the time, no longer holds the version's
// content. A folder entry has no content of its own: its children answer
// for themselves.
bool IsStale(const TDocumentFile& current, const TDocumentFile& version) {
  if (current.GetIsFolder() || !current.PathExists() || PlaceHoldsOthers(current)) return false;
  return DateTimeToUnixMs(current.PathLastWriteTime()) !=
             DateTimeToUnixMs(version.LastWriteTime()) ||
         current.CopyIsNewer();
}

// The version's fields as tracked changes of the entry, so that the save
// reports them.
void TakeOverTracked(TDocumentFile& current, const TDocumentFile& version) {
  for (const char* field : kTakenOver) {
    const std::int32_t from = version.IndexOfField(field);
    const std::int32_t to = current.IndexOfField(field);
    if (from < 0 || to < 0) continue;
    const Variant& value = version.GetValueByIndex(from);
    if (current.GetValueByIndex(to) == value) continue;
    if (!current.IsEditing()) current.Edit();
    current.SetValueByIndex(to, value);
  }
}

// An entry the document has: a stale working copy goes, the fields are
// taken over, and the stale copy is fetched again with the version's
// content. A copy that is current but lies under another name moves along.
void RevertExisting(TDocumentFile& current, const TDocumentFile& version) {
  const bool stale = IsStale(current, version);
  if (stale) {
    current.SetPathIsReadOnly(false);
    current.PathDelete();
  }
  // A place holding other entries' copies is no copy of this one's.
  const std::string oldPath = PlaceHoldsOthers(current) ? std::string() : current.Path();
  TakeOverTracked(current, version);
  const std::string newPath = current.Path();
  if (!stale && oldPath != newPath && !oldPath.empty() && !newPath.empty())
    current.PathChange(oldPath, newPath);
  if (stale) current.Retrieve();
}

// The document whose current files a class record's definition files are
// part of: a class record reloads its definition after a revert.
void ReloadClassDefinition(IDocumentFilesOwner* owner) {
  if (auto* dataClass = dynamic_cast<TDataClass*>(owner)) {
    dataClass->ReloadDefinition();
    dataClass->SetModified(true);
  }
}

bool IsDefinitionFile(const std::string& name) {
  for (const char* file : kDefinitionFiles)
    if (name == file) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The whole list

TDocumentFile* TDocumentFiles::AddVersionEntry(const TDocumentFile& AVersion) {
  TDocumentFile* file = InternalAdd(AVersion.GetName(), "", AVersion.GetIsFolder());
  file->InternalSetValueByIndex(file->CheckedIndex("ID"), Variant::UString(AVersion.GetID()),
                                false);
  for (const char* field : kTakenOver) {
    const std::int32_t from = AVersion.IndexOfField(field);
    const std::int32_t to = file->IndexOfField(field);
    if (from >= 0 && to >= 0)
      file->InternalSetValueByIndex(to, AVersion.GetValueByIndex(from), false);
  }
  // Fetched on demand, with the version's content.
  if (file->PathExists()) {
    file->SetPathIsReadOnly(false);
    file->PathDelete();
  }
  return file;
}

void TDocumentFiles::RevertToThisVersion(TDocumentFiles* AVerFiles) {
  Assert(AVerFiles != nullptr, "RevertToThisVersion needs the files of a version");
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    TDocumentFile* current = Get(i);
    if (AVerFiles->GetByID(current->GetID(), false) == nullptr) current->Delete();
  }
  for (std::int32_t i = 0; i < AVerFiles->Count(); ++i) {
    TDocumentFile& version = *AVerFiles->Get(i);
    if (TDocumentFile* current = GetByID(version.GetID(), false))
      RevertExisting(*current, version);
    else
      AddVersionEntry(version);
  }
  for (std::int32_t i = 0; i < AVerFiles->Count(); ++i) {
    TDocumentFile& version = *AVerFiles->Get(i);
    if (!version.GetIsFolder()) continue;
    if (TDocumentFile* current = GetByID(version.GetID(), false))
      current->Files()->RevertToThisVersion(version.Files());
  }
  if (fParent == nullptr) ReloadClassDefinition(fOwner.Record);
}

// ---------------------------------------------------------------------------
// One entry

void TDocumentFiles::RevertEntry(TDocumentFile& AVersion) {
  TDocumentFile* current = GetByID(AVersion.GetID(), true);
  if (current) {
    RevertExisting(*current, AVersion);
  } else {
    // The folders of the name, from the root, each the name up to one of
    // its "/" ("a", then "a/b"), as the folder tree of a read list has them.
    TDocumentFiles* list = this;
    for (const std::string& folder : FolderNamesOf(AVersion.GetName())) {
      TDocumentFile* entry = list->GetByName(folder, false);
      if (entry == nullptr) entry = list->InternalAdd(folder, "", true);
      list = entry->Files();
    }
    current = list->AddVersionEntry(AVersion);
  }
  if (IsDefinitionFile(AVersion.GetName())) ReloadClassDefinition(fOwner.Record);
  if (!AVersion.GetIsFolder()) return;

  TDocumentFiles* children = AVersion.Files();
  children->Open();
  TDocumentFiles* currentChildren = current->Files();
  for (std::int32_t i = currentChildren->Count() - 1; i >= 0; --i) {
    TDocumentFile* child = currentChildren->Get(i);
    if (children->GetByID(child->GetID(), false) == nullptr) child->Delete();
  }
  for (std::int32_t i = 0; i < children->Count(); ++i) RevertEntry(*children->Get(i));
}

void TDocumentFile::RevertToThisVersion() {
  // The document: a version's, or that of the file whose history holds the
  // entry.
  const bool versionEntry = fOwner.Record && fOwner.Record->IsDocumentVersion();
  TDataRecord* document = nullptr;
  if (versionEntry) {
    if (auto* version = dynamic_cast<TDataRecordVersion*>(fOwner.Record.get()))
      document = version->Document();
  } else if (fOwner.File) {
    document = dynamic_cast<TDataRecord*>(fOwner.File->OwnerDocument());
  }
  if (document == nullptr)
    Refuse(*this, TErrorSeverity::esError,
           "revertToVersion() can be called only on a Version object.");
  // The document's check-out and check-in read its version list again,
  // which lets go of the version (or file) that owns this entry.
  const RefPtr<TDataRecord> holdDocument(document);
  const RefPtr<TDocumentFile> holdSelf(this);
  const RefPtr<TDataRecord> holdOwner(dynamic_cast<TDataRecord*>(fOwner.Record.get()));
  const RefPtr<TDocumentFile> holdOwnerFile(fOwner.File);
  if (document->IsFinalized())
    Refuse(*this, TErrorSeverity::esWarning, "Cannot revert version on a finalized document.");
  if (document->IsCheckedOutNOTByMe())
    Refuse(*this, TErrorSeverity::esWarning,
           "Cannot revert version on a document checked out by another user.");
  if (versionEntry && SameText(fOwner.Record->FilesVersionID(), document->VersionID()))
    Refuse(*this, TErrorSeverity::esError, "Cannot revert to the last version.");

  TDocumentFiles* files = document->Files();
  if (files == nullptr) return;
  const bool checkedOutHere = !document->IsCheckedOut();
  if (checkedOutHere) document->CheckOut();
  files->RevertEntry(*this);
  if (document->IsModified()) document->Save();
  if (checkedOutHere) document->CheckIn(-1, -1, "");
}

}  // namespace orv
