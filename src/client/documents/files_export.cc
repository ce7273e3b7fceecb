// Exporting a document's files to a folder and importing them back: the
// plain working copies below "files" and their list "files.json" (name,
// hash, size and the folder, encrypted and compressed flags), so that an
// import restores the flags and the next save zips and enciphers again.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "client/documents/export_folder.h"
#include "client/documents/files.h"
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

class TFilesExport {
 public:
  TFilesExport(TJSONDocument& json, std::string cacheDir, std::string filesDir)
      : json_(json), cacheDir_(std::move(cacheDir)), filesDir_(std::move(filesDir)) {}

  void Walk(TDocumentFiles& files, TJSONValue* list) {
    for (std::int32_t i = 0; i < files.Count(); ++i) {
      TDocumentFile* file = files.Get(i);
      if (file->IsLink()) continue;
      TJSONValue* item = json_.NewObject();
      json_.AddMember(item, "name", json_.NewString(file->GetName()));
      json_.AddMember(item, "hash", json_.NewString(file->Hash()));
      json_.AddMember(item, "size", json_.NewNumber(file->GetSize()));
      json_.AddMember(item, "folder", json_.NewBool(file->GetIsFolder()));
      json_.AddMember(item, "encrypted", json_.NewBool(file->GetIsEncrypted() && !file->GetIsFolder()));
      json_.AddMember(item, "compressed",
                      json_.NewBool(file->GetIsCompressed() && !file->GetIsFolder()));
      json_.AddItem(list, item);
      const std::string target = Target(file->Path());
      if (file->GetIsFolder()) {
        CreateFolder(target);
        Walk(*file->Files(), list);
        continue;
      }
      CreateFolder(fs::path(target).parent_path().string());
      file->Retrieve();
      std::error_code error;
      const std::string copy = file->Path();
      if (file->PathIsFolder())
        fs::copy(copy, target,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                     fs::copy_options::copy_symlinks,
                 error);
      else if (file->PathExists())
        fs::copy_file(copy, target, fs::copy_options::overwrite_existing, error);
      if (error)
        throw EFCreateError("Cannot copy \"" + copy + "\" to \"" + target + "\". " +
                            error.message());
    }
  }

 private:
  // The working copy's place below "files": the document's folder replaced.
  std::string Target(const std::string& path) const {
    if (!cacheDir_.empty() && path.starts_with(cacheDir_))
      return filesDir_ + path.substr(cacheDir_.size());
    return filesDir_ + TDocumentFile::PathFileName(path);
  }

  TJSONDocument& json_;
  std::string cacheDir_;
  std::string filesDir_;
};

}  // namespace

void TDocumentFiles::ExportData(const std::string& ADirectory) {
  const std::string folder = ExportFolderPath(ADirectory);
  const std::string filesDir = folder + "files/";
  CreateFolder(filesDir);
  TJSONDocument json;
  TJSONValue* list = json.NewArray();
  json.SetRoot(list);
  TFilesExport(json, ExportFolderPath(CacheDir()), filesDir).Walk(*this, list);
  std::ofstream out(folder + "files.json", std::ios::binary | std::ios::trunc);
  out << JSONText(*list);
  if (!out) throw EFCreateError("Cannot write \"" + folder + "files.json\"");
}

void TDocumentFiles::ImportData(const std::string& ADirectory) {
  IDocumentFilesOwner* document = OwnerDocument();
  if (fOwner.Record) fOwner.Record->FilesChanged(IDocumentFilesOwner::TFilesEvent::Clear, this, nullptr);
  while (Count() > 0) Get(Count() - 1)->Delete();

  const std::string folder = ExportFolderPath(ADirectory);
  const std::string filesDir = folder + "files/";
  TJSONDocument json;
  json.Parse(ReadExportText(folder + "files.json"));
  const TJSONValue* root = json.Root();
  if (root && root->IsArray()) {
    const bool checkedOut = document && document->IsDocumentCheckedOut();
    for (const TJSONValue* item : root->Children()) {
      const TJSONValue& nameValue = Member(*item, "name");
      if (!nameValue.IsString()) throw EJSONError("files.json: \"name\" is no text");
      const std::string name(nameValue.Text());
      const bool isFolder = BoolMember(*item, "folder");
      const bool encrypted = BoolMember(*item, "encrypted");
      const bool compressed = BoolMember(*item, "compressed");
      // The name comes from the folder: it stays below "files".
      const std::string relative = SafeRelativePath(name);
      if (relative.empty()) continue;
      std::string source = filesDir + relative;
      CheckPathUnder(filesDir, source);
      if (name != relative)
        throw EUnsafePath("The file name \"" + name + "\" in files.json leaves its folder");
      std::error_code error;
      const fs::file_status status = fs::symlink_status(source, error);
      if (!(isFolder ? fs::is_directory(status) : fs::is_regular_file(status))) continue;
      if (!checkedOut && document && !IsDocumentNew()) document->FilesCheckOut();
      TDocumentFile* file = InternalAdd(name, isFolder ? std::string() : source, isFolder);
      TDocumentFileFlags flags = file->GetFlags();
      isFolder ? flags.Include(ffFolder) : flags.Exclude(ffFolder);
      encrypted && !isFolder ? flags.Include(ffEncrypted) : flags.Exclude(ffEncrypted);
      compressed && !isFolder ? flags.Include(ffCompressed) : flags.Exclude(ffCompressed);
      file->SetFlags(flags);
    }
    if (!checkedOut && document && !IsDocumentNew()) document->FilesCheckIn();
  }
  BuildFolderStructure();
  if (fOwner.Record) fOwner.Record->FilesChanged(IDocumentFilesOwner::TFilesEvent::Open, this, nullptr);
}

}  // namespace orv
