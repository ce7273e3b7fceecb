// Exporting a document's files to a folder and importing them back: the
// plain working copies below "files" and their list "files.json" (name,
// hash, size and the folder, encrypted and compressed flags), so that an
// import restores the flags and the next save zips and enciphers again.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/documents/export_folder.h"
#include "client/documents/files.h"
#include "client/documents/import_check_out.h"
#include "client/documents/local_names.h"
#include "common/atomic_file.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/json.h"
#include "common/log.h"
#include "common/safe_path.h"
#include "rtl/beneath_folder.h"
#include "rtl/stream.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

void CreateFolder(const std::string& path) {
  std::error_code error;
  if (!MakeFolders(path, error) && error)
    throw EFCreateError("Cannot create folder \"" + path + "\". " + error.message());
}

// A member the import needs; its absence fails the import.
const TJSONValue& Member(const TJSONValue& item, std::string_view name) {
  const TJSONValue* value = item.Find(name);
  if (value == nullptr)
    throw EJSONError("files.json: an entry lacks \"" + std::string(name) + "\"");
  return *value;
}

// What a JSON value is, as a refusal of files.json names it.
std::string KindOf(const TJSONValue& value) {
  switch (value.Kind()) {
    case TJSONKind::jkNull:
      return "null";
    case TJSONKind::jkTrue:
    case TJSONKind::jkFalse:
      return "a boolean";
    case TJSONKind::jkNumber:
      return "a number";
    case TJSONKind::jkString:
      return "a text";
    case TJSONKind::jkArray:
      return "a list";
    case TJSONKind::jkObject:
      return "an object";
  }
  return "a value of no known kind";
}

// The list of files.json, in the shape an export writes it: a JSON list
// (empty for a document without files) of file entries. Anything else is
// refused naming the file before the import changes anything: taken as
// "nothing listed" it would import nothing, or empty the list, and pass.
const TJSONValue& ExportedList(TJSONDocument& json, const std::string& folder) {
  const std::string path = folder + "files.json";
  try {
    json.Parse(ReadExportText(path));
  } catch (const EJSONError& e) {
    throw EJSONError("Cannot import \"" + path + "\": it is not JSON. " + e.Message());
  }
  const TJSONValue* root = json.Root();
  if (root == nullptr || !root->IsArray())
    throw EJSONError("Cannot import \"" + path + "\": it is not a list of files but " +
                     (root ? KindOf(*root) : std::string("empty")) + ".");
  return *root;
}

bool BoolMember(const TJSONValue& item, std::string_view name) {
  const TJSONValue& value = Member(item, name);
  if (!value.IsBool()) throw EJSONError("files.json: \"" + std::string(name) + "\" is no boolean");
  return value.IsTrue();
}

// The entries an export lists, in tree order: an entry, then for a folder
// its children; links are left out.
void Exported(TDocumentFiles& files, std::vector<TDocumentFile*>& out) {
  for (std::int32_t i = 0; i < files.Count(); ++i) {
    TDocumentFile* file = files.Get(i);
    if (file->IsLink()) continue;
    out.push_back(file);
    if (file->GetIsFolder()) Exported(*file->Files(), out);
  }
}

// Copies the entry's content to the target; false when it has none (it
// was never stored and has no copy).
bool CopyOut(TDocumentFile& file, const std::string& target) {
  CreateFolder(fs::path(target).parent_path().string());
  file.Retrieve();
  if (!file.PathExists()) return false;
  std::error_code error;
  const std::string copy = file.Path();
  if (file.PathIsFolder())
    CopyTree(copy, target, true, error);
  else if (file.PathExists())
    CopyFilePath(copy, target, true, error);
  if (error)
    throw EFCreateError("Cannot copy \"" + copy + "\" to \"" + target + "\". " + error.message());
  return true;
}

// One element of files.json as the import reads it. An entry that never
// had content is listed with "content": false and has no copy.
struct TImported {
  std::string name;
  bool folder = false;
  bool encrypted = false;
  bool compressed = false;
  bool content = true;
  std::string source;
};

// The list and the folder of copies an import reads lie in the export
// folder itself: a link in place of either would hand the import another
// folder's files (the folder named may be a link of the user's own).
void CheckNoLinkInExport(const std::string& folder) {
  CheckNoLinkBelow(folder, folder + "files.json");
  CheckNoLinkBelow(folder, folder + "files");
}

// Every element of files.json, each checked and found below "files" before
// the import touches the document.
std::vector<TImported> ReadImported(const TJSONValue& root, const std::string& filesDir) {
  std::vector<TImported> elements;
  std::vector<std::string> names;
  std::vector<bool> folders;
  std::size_t position = 0;
  for (const TJSONValue* item : root.Children()) {
    ++position;
    if (!item->IsObject())
      throw EJSONError("files.json: element " + std::to_string(position) +
                       " is not a file entry but " + KindOf(*item) +
                       " (an entry is an object with \"name\", \"folder\", \"encrypted\" and "
                       "\"compressed\").");
    const TJSONValue& nameValue = Member(*item, "name");
    if (!nameValue.IsString()) throw EJSONError("files.json: \"name\" is no text");
    TImported element{std::string(nameValue.Text()),
                      BoolMember(*item, "folder"),
                      BoolMember(*item, "encrypted"),
                      BoolMember(*item, "compressed"),
                      true,
                      {}};
    if (const TJSONValue* content = item->Find("content")) {
      if (!content->IsBool()) throw EJSONError("files.json: \"content\" is no boolean");
      element.content = content->IsTrue() || element.folder;
    }
    // The empty name is the document's own folder: only its folder entry,
    // which export lists, comes back.
    if (element.name.empty() && !element.folder) continue;
    names.push_back(element.name);
    folders.push_back(element.folder);
    elements.push_back(std::move(element));
  }
  CheckDistinctLocalPaths(names, folders);
  // The copies lie where the export put them: at the local paths of the
  // listed names (local_names.h), whose levels are never "." or "..", so a
  // name is never a path step ("." and "a/./b.txt" are names like others).
  // Each stays below "files", with no link on the way out of it.
  for (TImported& element : elements) {
    element.source = filesDir + LocalPathOf(element.name);
    CheckNoLinkBelow(filesDir, element.source);
    if (!element.content) {
      element.source.clear();
      continue;
    }
    std::error_code error;
    fs::file_status status = PathStatus(element.source, error);
    // An export made before levels starting with ".~" took a suffix wrote
    // such a name's copy as it is; no other name's copy lies there.
    if (!fs::exists(status)) {
      const std::string unguarded = filesDir + UnguardedLocalPathOf(element.name);
      CheckNoLinkBelow(filesDir, unguarded);
      const fs::file_status earlier = PathStatus(unguarded, error);
      if (unguarded != element.source && fs::exists(earlier)) {
        element.source = unguarded;
        status = earlier;
      }
    }
    if (!(element.folder ? fs::is_directory(status) : fs::is_regular_file(status)))
      throw EFOpenError("files.json lists the " + std::string(element.folder ? "folder" : "file") +
                        " " + QuotedName(element.name) + ", which is not in \"" + filesDir + "\"");
  }
  return elements;
}

// The document's notifications stay off while the import adds its entries,
// and are put back as they were, also after a failure.
class TEventsOff {
 public:
  explicit TEventsOff(IDocumentFilesOwner* document)
      : document_(document),
        previous_(document ? document->SwapFilesEvents({false, false})
                           : IDocumentFilesOwner::TEventsState{}) {}
  ~TEventsOff() {
    if (document_) document_->SwapFilesEvents(previous_);
  }
  TEventsOff(const TEventsOff&) = delete;
  TEventsOff& operator=(const TEventsOff&) = delete;

 private:
  IDocumentFilesOwner* document_;
  IDocumentFilesOwner::TEventsState previous_;
};

// The list as an import found it: each list of the tree with its entries
// and deleted entries, and every entry's state. An import that fails on
// the way (after all checks passed: a copy that cannot be written) drops the
// entries it added, whose copies go and give back the places they took,
// and puts this back.
class TListBefore {
 public:
  explicit TListBefore(TDocumentFiles& ARoot) { Take(ARoot); }

  // AStoredPlaces: the places of the stored files the list held before.
  void Restore(const std::vector<RefPtr<TDocumentFile>>& AAdded,
               const std::vector<std::string>& AStoredPlaces) noexcept {
    for (auto added = AAdded.rbegin(); added != AAdded.rend(); ++added) {
      try {
        if ((*added)->Records() != nullptr) (*added)->DropImportedKeepingEdit(AStoredPlaces);
      } catch (const std::exception& e) {
        Log().LogError("A file a failed import added could not be dropped", e.what());
      }
    }
    for (const TList& entry : lists_) {
      try {
        entry.list->RestoreDeleted(entry.deleted);
        entry.list->PutBackMembers(entry.members);
      } catch (const std::exception& e) {
        Log().LogError("A file list could not be put back after a failed import", e.what());
      }
    }
    for (const auto& [record, state] : states_) {
      try {
        record->RestoreState(state);
      } catch (const std::exception& e) {
        Log().LogError("A file entry could not be put back after a failed import", e.what());
      }
    }
  }

 private:
  struct TList {
    RefPtr<TRecords> list;
    std::vector<RefPtr<TRecord>> members;
    std::vector<RefPtr<TRecord>> deleted;
  };

  void Take(TDocumentFiles& AList) {
    lists_.push_back({RefPtr<TRecords>(&AList), AList.Members(), AList.DeletedRecords()});
    for (const RefPtr<TRecord>& record : lists_.back().deleted)
      states_.emplace_back(record, record->TakeState());
    for (std::int32_t i = 0; i < AList.Count(); ++i) {
      TDocumentFile& file = *AList.Get(i);
      states_.emplace_back(RefPtr<TRecord>(&file), file.TakeState());
      if (file.HasFiles()) Take(*file.Files());
    }
  }

  std::vector<TList> lists_;
  std::vector<std::pair<RefPtr<TRecord>, TRecordState>> states_;
};

// The way back of an import that took the document's check-out: the list
// as the import found it and the entries it added, put back once, when the
// import fails or when the transaction its check-out was taken in rolls
// back.
struct TImportWayBack {
  explicit TImportWayBack(TDocumentFiles& ARoot) : before(ARoot) {
    for (const TDocumentFile* file : ARoot.AllFiles())
      if (!file->IsNew() && !file->GetIsFolder()) entries.storedPlaces.push_back(file->Path());
  }
  bool Undo() noexcept {
    if (std::exchange(used, true)) return false;
    // A check-in in the same transaction stored the entries, and went with
    // its rollback: they are the import's new entries again, whose copies
    // go unless the script edited them.
    for (std::size_t i = 0; i < entries.added.size() && i < addedStates.size(); ++i) {
      TDocumentFile& file = *entries.added[i];
      if (file.Records() == nullptr || file.IsNew()) continue;
      try {
        file.RestoreState(addedStates[i]);
      } catch (const std::exception& e) {
        Log().LogError("A file an import added could not be made new again", e.what());
      }
    }
    before.Restore(entries.added, entries.storedPlaces);
    return true;
  }

  TListBefore before;
  TImportedEntries entries;
  // Each added entry's state as the import left it, new.
  std::vector<TRecordState> addedStates;
  bool used = false;
};

}  // namespace

void TDocumentFiles::CheckExport() {
  std::vector<TDocumentFile*> files;
  Exported(*this, files);
  std::vector<std::string> names;
  std::vector<bool> folders;
  for (TDocumentFile* file : files) {
    names.push_back(file->GetName());
    folders.push_back(file->GetIsFolder());
  }
  CheckDistinctLocalPaths(names, folders);
}

void TDocumentFiles::ExportData(const std::string& ADirectory) {
  CheckExport();
  const std::string folder = ExportFolderPath(ADirectory);
  const std::string filesDir = folder + "files/";
  CreateFolder(filesDir);
  std::vector<TDocumentFile*> files;
  Exported(*this, files);

  TJSONDocument json;
  TJSONValue* list = json.NewArray();
  json.SetRoot(list);
  for (TDocumentFile* file : files) {
    const bool isFolder = file->GetIsFolder();
    TJSONValue* item = json.NewObject();
    json.AddMember(item, "name", json.NewString(file->GetName()));
    json.AddMember(item, "hash", json.NewString(file->Hash()));
    json.AddMember(item, "size", json.NewNumber(file->GetSize()));
    json.AddMember(item, "folder", json.NewBool(isFolder));
    json.AddMember(item, "encrypted", json.NewBool(file->GetIsEncrypted() && !isFolder));
    json.AddMember(item, "compressed", json.NewBool(file->GetIsCompressed() && !isFolder));
    json.AddItem(list, item);
    // files.json keeps NAME; the copy lies at its local path, which the
    // import finds again from the name alone.
    const std::string target = SafeJoin(filesDir, LocalPathOf(file->GetName()));
    if (isFolder)
      CreateFolder(target);
    else if (!CopyOut(*file, target))
      json.AddMember(item, "content", json.NewBool(false));
  }
  WriteFileAtomically(folder + "files.json", JSONText(*list), {.SkipUnchanged = false});
}

void TDocumentFiles::CheckImport(const std::string& ADirectory) {
  const std::string folder = ExportFolderPath(ADirectory);
  CheckNoLinkInExport(folder);
  TJSONDocument json;
  ReadImported(ExportedList(json, folder), folder + "files/");
  IDocumentFilesOwner* document = OwnerDocument();
  if (document == nullptr) return;
  document->CheckFilesRight("fc");
  if (!document->IsDocumentNew() && document->IsDocumentCheckedOutNOTByMe())
    throw EClientError(ClassName(), "ImportData", -1, TErrorSeverity::esWarning,
                       document->CheckedOutByAnotherText());
}

void TDocumentFiles::ImportData(const std::string& ADirectory) {
  IDocumentFilesOwner* document = OwnerDocument();
  const std::string folder = ExportFolderPath(ADirectory);
  const std::string filesDir = folder + "files/";
  CheckNoLinkInExport(folder);
  TJSONDocument json;
  const TJSONValue& root = ExportedList(json, folder);
  const auto signal = [this](IDocumentFilesOwner::TFilesEvent event) {
    if (fOwner.Record) fOwner.Record->FilesChanged(event, this, nullptr);
  };
  // All of files.json is checked before the first entry goes, and so is
  // every name against the copies it would meet: the new list is taken
  // whole or not at all.
  const std::vector<TImported> elements = ReadImported(root, filesDir);
  std::vector<std::string> names;
  std::vector<bool> folders;
  for (const TImported& element : elements) {
    names.push_back(element.name);
    folders.push_back(element.folder);
  }
  CheckReplacingNames(names, folders);
  // The right and the check-out come before the first entry goes, so a
  // refusal leaves the list as it was.
  if (document) document->CheckFilesRight("fc");
  // A stored document that is not checked out is taken for the entries,
  // and given back by the import: one that raises (a refused entry, a
  // failed check-in) drops the check-out again, so the server, the list
  // and its copies are as before it.
  const bool checkOut = document && !IsDocumentCheckedOutByMe() && !IsDocumentNew();
  if (checkOut) document->FilesCheckOut();
  signal(IDocumentFilesOwner::TFilesEvent::Clear);
  const auto wayBack = std::make_shared<TImportWayBack>(*this);
  std::vector<RefPtr<TDocumentFile>>& added = wayBack->entries.added;
  // Rolled back with its scope, the check-out leaves the server holding
  // none of the import: the list comes back as the import found it.
  if (checkOut) {
    document->FilesUndoImportOnRollBack([wayBack] { return wayBack->Undo(); });
    // Held by the scope's way back alone once the import returns: a
    // process that ends with the scope open takes the copies too.
    NoteImportInOpenScope(std::shared_ptr<const TImportedEntries>(wayBack, &wayBack->entries));
  }
  try {
    {
      while (Count() > 0) Get(Count() - 1)->Delete();
      const TEventsOff eventsOff(document);
      // Gathered once for all the adds: the entries the import adds never
      // share a place (checked above), so only the deleted ones count.
      const std::unordered_set<std::string> places = FilePlaces();
      for (const TImported& element : elements) {
        TDocumentFile* file =
            InternalAdd(element.name, element.folder ? std::string() : element.source,
                        element.folder, {.EntryPlaces = &places});
        added.emplace_back(file);
        TDocumentFileFlags flags = file->GetFlags();
        element.folder ? flags.Include(ffFolder) : flags.Exclude(ffFolder);
        element.encrypted && !element.folder ? flags.Include(ffEncrypted)
                                             : flags.Exclude(ffEncrypted);
        element.compressed && !element.folder ? flags.Include(ffCompressed)
                                              : flags.Exclude(ffCompressed);
        file->SetFlags(flags);
      }
    }
    for (const RefPtr<TDocumentFile>& file : added) wayBack->addedStates.push_back(file->TakeState());
    if (checkOut) document->FilesCheckIn();
  } catch (...) {
    wayBack->Undo();
    if (checkOut) document->FilesDropCheckOut();
    signal(IDocumentFilesOwner::TFilesEvent::Open);
    throw;
  }
  BuildFolderStructure();
  signal(IDocumentFilesOwner::TFilesEvent::Open);
}

}  // namespace orv
