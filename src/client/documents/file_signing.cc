// Signing a document file's working copy in place through the session's
// signer for its type, and converting the working copy into another format
// through the session's converters.
#include <filesystem>
#include <system_error>

#include "client/apps/converter.h"
#include "client/documents/certificate.h"
#include "client/documents/files.h"
#include "client/records/data_record.h"
#include "client/session/session.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/format.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

TSession* ClientSessionOf(TSessionBase* ASession) { return dynamic_cast<TSession*>(ASession); }

// Copies a working copy (a file or a folder tree) to a path deleted first;
// links are copied as links, and the copy is the user's to change.
void CopyWorkingCopy(const std::string& AFrom, const std::string& ATo) {
  TDocumentFile::PathDelete(ATo);
  std::error_code error;
  if (fs::is_directory(PathStatus(AFrom, error))) {
    CopyTree(AFrom, ATo, false, error);
  } else {
    CopyFilePath(AFrom, ATo, false, error);
    if (!error) fs::permissions(ATo, fs::perms::owner_write, fs::perm_options::add, error);
  }
  if (error)
    throw EFileAttributeError("Cannot copy \"" + AFrom + "\" to \"" + ATo +
                              "\": " + error.message());
}

}  // namespace

TSigner* TDocumentFile::GetSigner() {
  TSession* session = ClientSessionOf(Session());
  TSigners* signers = session ? session->GetSigners() : nullptr;
  return signers ? signers->GetByFileType(GetExt()) : nullptr;
}

bool TDocumentFile::CanSign() {
  if (ReadOnly() || IsVersionOwned() || IsLink()) return false;
  return GetSigner() != nullptr;
}

void TDocumentFile::Sign(TDataRecord* ACertObj, TSuccessCallback<void> AOnSuccess,
                         TErrorCallback AOnError) {
  if (IsLink())
    throw EClientError(ClassName(), "Sign", -1, TErrorSeverity::esError,
                       "Cannot sign link to a file!");
  if (IsVersionOwned() || (!IsDocumentNew() && !IsDocumentCheckedOutForChanges()))
    throw EClientError(ClassName(), "Sign", -1, TErrorSeverity::esError,
                       "Check out the document before signing!");
  TSigner* signer = GetSigner();
  if (!signer)
    throw EClientError(ClassName(), "Sign", -1, TErrorSeverity::esError,
                       "Signing module %s does not exist in the system", {GetExt()});
  Retrieve();
  RefPtr<TDocumentFile> self(this);
  signer->Sign(
      Path(), Path(), ACertObj,
      [self, AOnSuccess, AOnError] {
        // A signer that took the working copy away signed nothing the save
        // could send: the entry stays as it was.
        std::error_code missing;
        if (!fs::exists(fs::symlink_status(self->Path(), missing))) {
          const std::string text = "The signer left no working copy at \"" + self->Path() +
                                   "\": the file was not signed";
          if (AOnError) ReportErrorRecord(2, text, Variant(), {}, AOnError);
          return;
        }
        // The signature holds for the copy as the signer left it: the next save
        // keeps the flag only while the copy still has this time.
        if (!self->IsEditing()) self->Edit();
        TDocumentFileFlags flags = self->GetFlags();
        flags.Include(ffSigned);
        self->SetFlags(flags);
        const std::int32_t signTime = self->IndexOfField("SDAT");
        if (signTime >= 0)
          self->InternalSetValueByIndex(signTime, Variant(self->PathLastWriteTime()), true);
        self->SetModified(true);
        if (AOnSuccess) AOnSuccess();
      },
      AOnError);
}

std::vector<TConverter*> TDocumentFile::GetConvereters() {
  TSession* session = ClientSessionOf(Session());
  TConverters* converters = session ? session->GetConverters() : nullptr;
  return converters ? converters->GetByInFormat(GetExt()) : std::vector<TConverter*>();
}

bool TDocumentFile::CanConvert(const std::string& AFormat) {
  for (TConverter* converter : GetConvereters())
    for (const TConverter::TFormat& format : converter->OutFormats())
      if (SameFileFormat(format.Format, AFormat)) return true;
  return false;
}

void TDocumentFile::Convert(const std::string& AFormat, const std::string& AFileOut,
                            TSuccessCallback<void> AOnSuccess, TErrorCallback AOnError) {
  const std::string ext(FormatWithoutDots(GetExt()));
  const std::string format(FormatWithoutDots(AFormat));
  const auto noConverter = [&] {
    return Exception(Format("No matching converter found to convert %s to %s.", {ext, format}));
  };
  TSession* session = ClientSessionOf(Session());
  if (!session || !session->GetConverters()) throw noConverter();
  if (SameText(ext, format)) {
    // Nothing to convert: the copy itself is the result. Paths on this
    // system tell letter case apart.
    if (AFileOut != Path()) {
      Retrieve();
      CopyWorkingCopy(Path(), AFileOut);
    }
    if (AOnSuccess) AOnSuccess();
    return;
  }
  for (TConverter* converter : GetConvereters()) {
    for (const TConverter::TFormat& offered : converter->OutFormats()) {
      if (!SameFileFormat(offered.Format, format)) continue;
      Retrieve();
      converter->Convert(
          Path(), AFileOut, format,
          [AOnSuccess](const Variant&) {
            if (AOnSuccess) AOnSuccess();
          },
          std::move(AOnError));
      return;
    }
  }
  throw noConverter();
}

}  // namespace orv
