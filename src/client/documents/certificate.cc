/*
 * Reads and writes certificate records and their two attached files, runs a signer's script on a
 * file, and builds the session's lists of certificates and signers. A certificate's plain values
 * go through the record's named fields, while its files go through the record's file list under
 * the fixed names "cert" and "key". Signing wraps the signer's class in a small script function,
 * calls it with the two file names and the certificate record, and reports the end through
 * callbacks. The session makes each list on its first use and hands out the same one afterwards.
 */
#include "client/documents/certificate.h"

#include <vector>

#include "client/apps/app_function_call.h"
#include "client/apps/converter.h"
#include "client/documents/files.h"
#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/cache.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

constexpr const char* kCertificateClassName = "SYS$CERT";
// The system folder application whose children are the signers.
constexpr const char* kSignersParent = "00000000000000000000000000100035";

// The outer braces of {{APPCLASS}} belong to JavaScript, the inner ones to the placeholder: with
// the class name pdf the line becomes const {pdf} = await import(...), and the next one calls
// pdf.sign. The signer's module must therefore export its class by that very name.
constexpr std::string_view kSignTemplate =
    "async(fin, fout, cert)=> {\n"
    "  const {{APPCLASS}} = await import(`orvandel:{APP}`);\n"
    "  return await {APPCLASS}.sign(fin, fout, cert);\n"
    "}";

// "SYS$CERT" of the session's classes; none when the server has no such
// class.
TDataClass* CertificateClassOf(TSessionBase* ASession) {
  // The cast gives null for a null session and for one that is no TSession, so both end as "no
  // class" instead of failing here.
  auto* session = dynamic_cast<TSession*>(ASession);
  return session ? session->GetDataClasses()->GetByName(kCertificateClassName) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// TCertificate

TCertificate::TCertificate(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords)
    : TDataRecord(ASession, ADataClass, ARecords) {}

RefPtr<TRecord> TCertificate::CreateRecord() {
  // Overridden so that a record made from this one is a TCertificate again, in the same session,
  // class and list.
  return New<TCertificate>(Session(), static_cast<IDataClass*>(DataClass()), Records());
}

std::string TCertificate::GetName() const { return V2Str(GetValueByName("NAME")); }

void TCertificate::SetName(const std::string& AValue) {
  SetValueByName("NAME", Variant::UString(AValue));
}

std::string TCertificate::GetPassword() const { return V2Str(GetValueByName("PWD")); }

void TCertificate::SetPassword(const std::string& AValue) {
  SetValueByName("PWD", Variant::UString(AValue));
}

TDateTime TCertificate::GetExpiresOn() const { return V2DateTime(GetValueByName("EDAT")); }

void TCertificate::SetExpiresOn(TDateTime AValue) { SetValueByName("EDAT", Variant(AValue)); }

std::string TCertificate::GetCert() {
  return DownloadFile("cert", "GetCert", "Certificate %s does not exist in the system!");
}

std::string TCertificate::GetCertKey() {
  return DownloadFile("key", "GetCertKey", "Certificate file %s does not exist in the system!");
}

void TCertificate::SetCert(const std::string& APath) { StoreFile("cert", APath); }

void TCertificate::SetCertKey(const std::string& APath) { StoreFile("key", APath); }

// Finds the entry by its fixed name, fetches it and returns its local path. A record without a
// file list and a list without the entry raise the same error; AMethod and AMissing only shape it,
// with the certificate's name as the argument of the text.
std::string TCertificate::DownloadFile(const char* AFileName, const char* AMethod,
                                       const char* AMissing) {
  TDocumentFiles* files = Files();
  TDocumentFile* file = files ? files->GetByName(AFileName, false) : nullptr;
  if (!file)
    throw EClientError(ClassName(), AMethod, -1, TErrorSeverity::esError, AMissing, {GetName()});
  // Retrieve comes before Path, so that the path handed out belongs to a file already fetched;
  // when it raises, no path is returned.
  file->Retrieve();
  return file->Path();
}

void TCertificate::StoreFile(const char* AFileName, const std::string& APath) {
  TDocumentFiles* files = Files();
  if (!files) return;
  TDocumentFile* file = files->GetByName(AFileName, false);
  // A first store adds the entry under the fixed name whatever the local file is called:
  // SetCert("/tmp/new.pem") adds "cert".
  if (!file) {
    files->Add(AFileName, APath);
    return;
  }
  file->ReplaceFile(APath);
  // Replacing takes the local file's extension; the certificate's files are
  // found by their fixed names, so the entry keeps its own.
  if (file->GetName() != AFileName) file->SetName(AFileName);
}

// ---------------------------------------------------------------------------
// TCertificates

TCertificates::TCertificates(TSessionBase* ASession)
    : TDataRecords(ASession, CertificateClassOf(ASession)) {
  Options()->ForceAllFieldsUpdate = true;
}

RefPtr<TRecords> TCertificates::CreateRecords() { return New<TCertificates>(Session()); }

RefPtr<TRecord> TCertificates::CreateRecord() {
  // The record is tied to this list, whereas TCertificate::CreateRecord passes on the list its own
  // record is in.
  return New<TCertificate>(Session(), static_cast<IDataClass*>(DataClass()), this);
}

TCertificate* TCertificates::GetByName(const std::string& AName) const {
  return Find<TCertificate>("NAME", Variant::UString(AName), false);
}

// ---------------------------------------------------------------------------
// TSigner

TSigner::TSigner(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords)
    : TApplication(ASession, ADataClass, ARecords) {}

RefPtr<TRecord> TSigner::CreateRecord() {
  return New<TSigner>(Session(), static_cast<IDataClass*>(DataClass()), Records());
}

void TSigner::Sign(const std::string& FileIn, const std::string& FileOut, TDataRecord* CertObj,
                   TSuccessCallback<void> on_success_, TErrorCallback on_error_) {
  // This failure is thrown to the caller and does not reach on_error_, so callers have to handle
  // both ways.
  if (!Main())
    throw Exception(
        Format("Signer %s either does not have index.mjs file, or user has insufficient rights to "
               "access it.",
               {GetName()}));
  RefPtr<TDataRecord> certificate(CertObj);
  CallAppFunction(
      *this, AppScriptName(*this, "__sign.js"), AppScriptText(kSignTemplate, *this, "Sign"),
      Format("Signer %s did not yield a function", {GetName()}),
      [&](Tv8Callable& function, TSuccessCallback<Variant> done, TErrorCallback failed) {
        // The enclosing lambda refers to Sign's parameters and to certificate by reference, so it
        // has to run before Sign returns. The record goes to the script as a counted script
        // object.
        function.CallAsFunction<Variant>(
            nullptr, std::move(done), std::move(failed), FileIn, FileOut,
            RefPtr<Tv8Object>(static_cast<Tv8Object*>(certificate.get())));
      },
      [on_success_](const Variant&) {
        // The script's return value is dropped, as the caller learns only that signing ended. This
        // callback holds its own copy of on_success_, which may be empty.
        if (on_success_) on_success_();
      },
      std::move(on_error_));
}

// ---------------------------------------------------------------------------
// TSigners

RefPtr<TRecords> TSigners::CreateRecords() { return New<TSigners>(Session(), nullptr); }

RefPtr<TRecord> TSigners::CreateRecord() {
  return New<TSigner>(Session(), static_cast<IDataClass*>(DataClass()), this);
}

TSigner* TSigners::GetByFileType(std::string_view AFileType) const {
  // Goes through the list in order and passes over null records: asked for ".PDF" with the signers
  // "docx" and "pdf", it returns the second.
  for (std::int32_t i = 0; i < Count(); ++i)
    if (TSigner* signer = Get(i); signer && SameFileFormat(signer->FileType(), AFileType))
      return signer;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The session's lists

TCertificates* TSession::GetCertificates() {
  if (!fCertificates) {
    // Tested before the list is made, because a list without class raises when opened. Nothing is
    // stored in this case, so the next call looks for the class again.
    if (!CertificateClassOf(this)) return nullptr;
    RefPtr<TCertificates> made = ::orv::New<TCertificates>(this);
    // The user's own certificates and those of the user's groups.
    std::vector<std::string> owners;
    if (IUser* user = GetLoggedUser()) owners.push_back(user->GetID());
    if (TUser* user = LoggedUserRecord())
      if (TGranteeMembers* groups = user->GetGranteeMemberOf())
        for (std::int32_t i = 0; i < groups->Count(); ++i)
          if (TGrantee* group = groups->Get(i)) owners.push_back(group->GetID());
    // With no owner found the array below would get the bounds 0 to -1; one empty element keeps it
    // a valid list of values.
    if (owners.empty()) owners.emplace_back();
    // The upper bound is inclusive: a user in two groups gives three owners and the bounds 0 to 2.
    Variant ids = Variant::Array(varOleStr, 0, static_cast<std::int32_t>(owners.size()) - 1);
    for (std::size_t i = 0; i < owners.size(); ++i)
      ids.PutElement(static_cast<std::int32_t>(i), Variant::OleStr(owners[i]));
    // The condition must be in place before Open reads the records. The owners are not collected
    // again while the list is kept, so later changes of the groups do not alter this condition.
    made->GetCondition()->Where("OUSR", coIn, ids);
    made->Open();
    Cache().Exclude(made->CacheDir());
    // Stored last: if Open raises, the session keeps no half-made list and the next call starts
    // over.
    fCertificates = made;
  }
  return fCertificates.get();
}

TSigners* TSession::GetSigners() {
  if (!fSigners) {
    RefPtr<TSigners> made = ::orv::New<TSigners>(this, nullptr);
    // Signers are chosen by their parent folder alone, with no condition on the owner as for
    // certificates.
    made->GetCondition()->Where("PARENT", coEqual, Variant(kSignersParent));
    made->Open();
    Cache().Exclude(made->CacheDir());
    fSigners = made;
  }
  return fSigners.get();
}

}  // namespace orv
