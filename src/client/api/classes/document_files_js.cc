#include "client/api/classes/document_files_js.h"

#include <filesystem>
#include <system_error>

#include "client/records/grantees.h"
#include "client/records/script_conversions.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/file_utils.h"
#include "rtl/exception.h"
#include "rtl/guid.h"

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
                                                        content ? AFilePath : std::string())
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
      return AList.Add(made->GetShortName(), made->ContentPath());
    return AList.Add(file);
  }
  if (!AFileOrFilePath.IsString()) throw Tv8Exception(3, kInvalidAdd);
  const std::string text = AFileOrFilePath.ToString();
  if (IsExistingAbsoluteFile(text)) return AList.Add(TDocumentFile::PathFileName(text), text);
  return AList.Add(text, "");
}

TDocumentFile& TDocumentFilesJSHelper::At(TDocumentFiles& AList, std::int32_t AIndex) {
  if (AIndex < 0 || AIndex >= AList.Count()) throw EListError::IndexOutOfBounds(AIndex);
  return *AList.Get(AIndex);
}

}  // namespace orv
