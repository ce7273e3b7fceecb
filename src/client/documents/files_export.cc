// Exporting a document's files to a folder and importing them back: the
// plain working copies below "files" and their list "files.json" (name,
// hash, size and the folder, encrypted and compressed flags), so that an
// import restores the flags and the next save zips and enciphers again.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "client/documents/export_folder.h"
#include "client/documents/files.h"
#include "client/documents/local_names.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/json.h"
#include "common/safe_path.h"
#include "rtl/stream.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

void CreateFolder(const std::string& path) {
  std::error_code error;
  if (!fs::create_directories(path, error) && error)
    throw EFCreateError("Cannot create folder \"" + path + "\". " + error.message());
}

// A member the import needs; its absence fails the import.
const TJSONValue& Member(const TJSONValue& item, std::string_view name) {
  const TJSONValue* value = item.IsObject() ? item.Find(name) : nullptr;
  if (value == nullptr)
    throw EJSONError("files.json: an entry lacks \"" + std::string(name) + "\"");
  return *value;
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

void CopyOut(TDocumentFile& file, const std::string& target) {
  CreateFolder(fs::path(target).parent_path().string());
  file.Retrieve();
  std::error_code error;
  const std::string copy = file.Path();
  if (file.PathIsFolder())
    fs::copy(copy, target,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                 fs::copy_options::copy_symlinks,
             error);
  else if (file.PathExists())
    fs::copy_file(copy, target, fs::copy_options::overwrite_existing, error);
  if (error)
    throw EFCreateError("Cannot copy \"" + copy + "\" to \"" + target + "\". " + error.message());
}

// One element of files.json as the import reads it.
struct TImported {
  std::string name;
  bool folder = false;
  bool encrypted = false;
  bool compressed = false;
  std::string source;
};

// Every element of files.json, each checked and found below "files" before
// the import touches the document. An element without name is left out.
std::vector<TImported> ReadImported(const TJSONValue& root, const std::string& filesDir) {
  std::vector<TImported> elements;
  std::vector<std::string> names;
  for (const TJSONValue* item : root.Children()) {
    const TJSONValue& nameValue = Member(*item, "name");
    if (!nameValue.IsString()) throw EJSONError("files.json: \"name\" is no text");
    TImported element{std::string(nameValue.Text()), BoolMember(*item, "folder"),
                      BoolMember(*item, "encrypted"), BoolMember(*item, "compressed"), {}};
    // The name comes from the folder: it stays below "files".
    const std::string relative = SafeRelativePath(element.name);
    if (relative.empty()) continue;
    if (element.name != relative)
      throw EUnsafePath("The file name \"" + element.name + "\" in files.json leaves its folder");
    names.push_back(element.name);
    elements.push_back(std::move(element));
  }
  // The copies lie where the export put them: at the local names of the
  // listed names (local_names.h).
  for (TImported& element : elements) {
    element.source = filesDir + LocalPathOf(element.name, names);
    CheckPathUnder(filesDir, element.source);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(element.source, error);
    if (!(element.folder ? fs::is_directory(status) : fs::is_regular_file(status)))
      throw EFOpenError("files.json lists the " + std::string(element.folder ? "folder" : "file") +
                        " \"" + element.name + "\", which is not in \"" + filesDir + "\"");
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

}  // namespace

void TDocumentFiles::ExportData(const std::string& ADirectory) {
  const std::string folder = ExportFolderPath(ADirectory);
  const std::string filesDir = folder + "files/";
  CreateFolder(filesDir);
  std::vector<TDocumentFile*> files;
  Exported(*this, files);
  std::vector<std::string> names;
  for (TDocumentFile* file : files) names.push_back(file->GetName());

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
    // files.json keeps NAME; the copy lies at its local name, which the
    // import finds again from the same list of names.
    const std::string target = SafeJoin(filesDir, LocalPathOf(file->GetName(), names));
    if (isFolder)
      CreateFolder(target);
    else
      CopyOut(*file, target);
  }
  std::ofstream out(folder + "files.json", std::ios::binary | std::ios::trunc);
  out << JSONText(*list);
  if (!out) throw EFCreateError("Cannot write \"" + folder + "files.json\"");
}

void TDocumentFiles::ImportData(const std::string& ADirectory) {
  IDocumentFilesOwner* document = OwnerDocument();
  const std::string folder = ExportFolderPath(ADirectory);
  const std::string filesDir = folder + "files/";
  TJSONDocument json;
  json.Parse(ReadExportText(folder + "files.json"));
  const TJSONValue* root = json.Root();
  const auto signal = [this](IDocumentFilesOwner::TFilesEvent event) {
    if (fOwner.Record) fOwner.Record->FilesChanged(event, this, nullptr);
  };
  // Nothing listed, nothing replaced.
  if (root && root->IsArray()) {
    // All of files.json is checked before the first entry goes.
    const std::vector<TImported> elements = ReadImported(*root, filesDir);
    signal(IDocumentFilesOwner::TFilesEvent::Clear);
    while (Count() > 0) Get(Count() - 1)->Delete();
    const TEventsOff eventsOff(document);
    // A stored document that is not checked out is taken for the entries.
    const bool checkOut = document && !document->IsDocumentCheckedOut() && !IsDocumentNew();
    for (const TImported& element : elements) {
      if (checkOut) document->FilesCheckOut();
      TDocumentFile* file =
          InternalAdd(element.name, element.folder ? std::string() : element.source, element.folder);
      TDocumentFileFlags flags = file->GetFlags();
      element.folder ? flags.Include(ffFolder) : flags.Exclude(ffFolder);
      element.encrypted && !element.folder ? flags.Include(ffEncrypted) : flags.Exclude(ffEncrypted);
      element.compressed && !element.folder ? flags.Include(ffCompressed)
                                            : flags.Exclude(ffCompressed);
      file->SetFlags(flags);
    }
    if (checkOut && !elements.empty()) document->FilesCheckIn();
  }
  BuildFolderStructure();
  signal(IDocumentFilesOwner::TFilesEvent::Open);
}

}  // namespace orv
