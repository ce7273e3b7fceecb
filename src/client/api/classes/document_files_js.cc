#include "client/api/classes/document_files_js.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "client/records/grantees.h"
#include "client/records/script_conversions.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/file_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/exception.h"
#include "rtl/guid.h"
#include "rtl/stream.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kInvalidAdd =
    "Invalid parameter! DocumentFiles.Add(fileOrFilePath) method accepts only file path or other "
    "file object as parameter.";

// The absolute path of an existing file, links followed.
bool IsExistingAbsoluteFile(const std::string& path) {
  std::error_code error;
  return fs::path(path).is_absolute() && fs::is_regular_file(fs::path(path), error);
}

// The file an existing path names, links followed: the copy of an added
// file is made from the file itself (a link there would be taken as no
// file, and the entry stored without content).
std::string LinkedFile(const std::string& path) {
  std::error_code error;
  const fs::path resolved = fs::canonical(fs::path(path), error);
  return error ? path : resolved.string();
}

// The absolute path of an existing folder, links followed.
bool IsExistingAbsoluteFolder(const std::string& path) {
  std::error_code error;
  return fs::path(path).is_absolute() && fs::is_directory(fs::path(path), error);
}

// What a local folder to add holds, read whole before the first entry is
// added: its files (name and the file that gives the content) and its
// folders, each sorted by name.
struct TLocalFolder {
  fs::path path;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<TLocalFolder> folders;
};

// Reads the folder below the added folder `AWithin` (its real path). A link
// is taken as Zip.zipDir takes it: one to a file inside the added folder is
// that file under the link's name, one to a folder (or to nothing) is left
// out, and one that leads outside the added folder refuses the add, naming
// it, before anything is added.
TLocalFolder ReadLocalFolder(const fs::path& AWithin, const fs::path& AAdded,
                             const fs::path& AFolder) {
  TLocalFolder folder{AFolder, {}, {}};
  std::error_code error;
  std::vector<fs::path> inner;
  for (const fs::directory_entry& item : fs::directory_iterator(AFolder, error)) {
    const fs::file_status status = item.symlink_status(error);
    if (fs::is_directory(status)) {
      inner.push_back(item.path());
    } else if (fs::is_regular_file(status)) {
      folder.files.emplace_back(item.path().filename().string(), item.path().string());
    } else if (fs::is_symlink(status)) {
      std::error_code followed;
      if (!fs::is_regular_file(fs::status(item.path(), followed))) continue;
      const fs::path target = fs::canonical(item.path(), followed);
      const fs::path relative = followed ? fs::path() : target.lexically_relative(AWithin);
      if (relative.empty() || *relative.begin() == "..")
        throw EFOpenError("Cannot add the folder \"" + AAdded.string() + "\": the link \"" +
                          item.path().string() + "\" leads to \"" +
                          (followed ? item.path().string() : target.string()) +
                          "\", outside it (a link is followed only to a file inside the folder)");
      folder.files.emplace_back(item.path().filename().string(), target.string());
    }
  }
  if (error)
    throw EFOpenError("Cannot read the folder \"" + AFolder.string() + "\": " + error.message());
  std::sort(folder.files.begin(), folder.files.end());
  std::sort(inner.begin(), inner.end());
  for (const fs::path& path : inner)
    folder.folders.push_back(ReadLocalFolder(AWithin, AAdded, path));
  return folder;
}

// A folder entry named after the local folder, with an entry for each file
// and folder below it, each holding a copy of its file.
TDocumentFile* AddFolderTree(TDocumentFiles& AList, const TLocalFolder& AFolder) {
  TDocumentFile* folder = AList.Add(AFolder.path.filename().string(), "");
  folder->SetIsFolder(true);
  std::error_code error;
  MakeFolders(folder->Path(), error);
  for (const auto& [name, content] : AFolder.files) folder->Files()->Add(name, content);
  for (const TLocalFolder& inner : AFolder.folders) AddFolderTree(*folder->Files(), inner);
  return folder;
}

TDocumentFile* AddFolderTree(TDocumentFiles& AList, const fs::path& AFolder) {
  std::error_code error;
  const fs::path within = fs::canonical(AFolder, error);
  if (error)
    throw EFOpenError("Cannot read the folder \"" + AFolder.string() + "\": " + error.message());
  return AddFolderTree(AList, ReadLocalFolder(within, AFolder, AFolder));
}

}  // namespace

// ---------------------------------------------------------------------------
// TScriptDocumentFile

TScriptDocumentFile::TScriptDocumentFile(TSessionBase* ASession, const std::string& AName,
                                         std::string AContentPath)
    : TDocumentFile(ASession, nullptr, TDocumentFilesOwner{}, nullptr),
      fContentPath(std::move(AContentPath)) {
  InternalSetValueByIndex(CheckedIndex("ID"), Variant::UString(TGUID::NewGuid().ToHexUpper()),
                          false);
  InternalSetValueByIndex(CheckedIndex("NAME"), Variant::UString(AName), false);
  InternalSetValueByIndex(CheckedIndex("FLAG"), Variant(std::int32_t{0}), false);
  if (!fContentPath.empty())
    InternalSetValueByIndex(CheckedIndex("FSIZE"), Variant(GetFileSize(fContentPath)), false);
}

// ---------------------------------------------------------------------------
// TDocumentFileJSHelper

RefPtr<TDocumentFile> TDocumentFileJSHelper::Create(Tv8Context& AContext,
                                                    const std::string& AFilePath) {
  const bool content = IsExistingAbsoluteFile(AFilePath);
  return RefPtr<TDocumentFile>(New<TScriptDocumentFile>(AContext.Session(),
                                                        TDocumentFile::PathFileName(AFilePath),
                                                        content ? LinkedFile(AFilePath)
                                                                : std::string())
                                   .get());
}

std::string TDocumentFileJSHelper::Icon(const TDocumentFile& AFile) {
  if (AFile.GetIsFolder()) return "folder";
  return "file" + AFile.GetExt();
}

RefPtr<TGrantee> TDocumentFileJSHelper::VersionCreator(const TDocumentFile& AFile) {
  auto* session = dynamic_cast<TSession*>(AFile.Session());
  TUsers* users = session ? session->GetUsers() : nullptr;
  return RefPtr<TGrantee>(users ? users->GetByID(AFile.VersionCreatorID()) : nullptr);
}

Variant TDocumentFileJSHelper::Container(const TDocumentFile& AFile) {
  Tv8Object* container = TDocumentFileHelper::Container(AFile);
  return container ? container->AsVariant() : Variant();
}

// ---------------------------------------------------------------------------
// TDocumentFilesJSHelper

RefPtr<TDocumentFiles> TDocumentFilesJSHelper::Create(Tv8Context& AContext) {
  return New<TDocumentFiles>(AContext.Session(), TDocumentFilesOwner{}, nullptr);
}

RefPtr<TDocumentFiles> TDocumentFilesJSHelper::Clone(TDocumentFiles& AList) {
  return RefPtr<TDocumentFiles>(dynamic_cast<TDocumentFiles*>(AList.CreateRecords().get()));
}

TDocumentFile* TDocumentFilesJSHelper::Add(TDocumentFiles& AList, const Variant& AFileOrFilePath) {
  if (auto* file = TTypeHelper::VariantAsObject<TDocumentFile>(AFileOrFilePath)) {
    auto* made = dynamic_cast<TScriptDocumentFile*>(file);
    if (made && !made->ContentPath().empty() && IsExistingAbsoluteFile(made->ContentPath()))
      return AList.Add(TDocumentFile::PathFileName(made->GetName()), made->ContentPath());
    return AList.Add(file);
  }
  if (!AFileOrFilePath.IsString()) throw Tv8Exception(3, kInvalidAdd);
  const std::string text = AFileOrFilePath.ToString();
  if (IsExistingAbsoluteFile(text))
    return AList.Add(TDocumentFile::PathFileName(text), LinkedFile(text));
  if (IsExistingAbsoluteFolder(text)) {
    fs::path folder = fs::path(text).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    if (!folder.filename().empty()) return AddFolderTree(AList, folder);
  }
  // A path into an existing local folder names a file to add: one that is
  // not there is an error, not a new name.
  std::error_code error;
  const fs::path parent = fs::path(text).parent_path();
  if (fs::path(text).is_absolute() && parent != parent.root_path() &&
      fs::is_directory(parent, error))
    throw EFOpenError("Cannot add \"" + text + "\": there is no such file or folder.");
  return AList.Add(text, "");
}

TDocumentFile& TDocumentFilesJSHelper::At(TDocumentFiles& AList, std::int32_t AIndex) {
  if (AIndex < 0 || AIndex >= AList.Count()) throw EListError::IndexOutOfBounds(AIndex);
  return *AList.Get(AIndex);
}

}  // namespace orv
