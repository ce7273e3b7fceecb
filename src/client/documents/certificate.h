#pragma once
// Certificates and signers. A certificate is a record of the system class
// "SYS$CERT", a document class: its file "cert" is the certificate, its file
// "key" the key, and the record keeps the password and the expiry date. A
// signer is an application whose script class signs files of one type (the
// class name, as "pdf") through its static `sign(fin, fout, cert)`. The
// session keeps one list of each; document files sign their working copies
// with them (file_signing.cc).
#include <cstdint>
#include <string>
#include <string_view>

#include "client/apps/application.h"
#include "client/records/data_record.h"
#include "rtl/date_time.h"

namespace orv {

class TCertificate : public TDataRecord {
 public:
  TCertificate(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);

  RefPtr<TRecord> CreateRecord() override;

  std::string GetName() const;
  void SetName(const std::string& AValue);
  // The password is a secret: never logged.
  std::string GetPassword() const;
  void SetPassword(const std::string& AValue);
  TDateTime GetExpiresOn() const;
  void SetExpiresOn(TDateTime AValue);

  // The local path of the downloaded file "cert", resp. "key"; EClientError
  // when the record has no such file (or no file list).
  std::string GetCert();
  std::string GetCertKey();
  // Puts the local file in place of the file "cert", resp. "key" (added
  // under that name when missing); nothing without a file list. The change
  // reaches the server with the record's next save.
  void SetCert(const std::string& APath);
  void SetCertKey(const std::string& APath);

 private:
  std::string DownloadFile(const char* AFileName, const char* AMethod, const char* AMissing);
  void StoreFile(const char* AFileName, const std::string& APath);
};

class TCertificates : public TDataRecords {
 public:
  // The records of "SYS$CERT" of the session's classes, every field sent
  // with an update; not opened. A session without that class gives a list
  // without class, which raises when opened.
  explicit TCertificates(TSessionBase* ASession);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;

  TCertificate* Get(std::int32_t AIndex) const { return TRecords::Get<TCertificate>(AIndex); }
  // The certificate whose NAME is AName (letter case counting); none when
  // there is none.
  TCertificate* GetByName(const std::string& AName) const;
};

class TSigner : public TApplication {
 public:
  TSigner(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);

  RefPtr<TRecord> CreateRecord() override;

  // The type of file it signs: the application's class name.
  std::string FileType() { return GetAppClassName(); }
  // Starts the signer's script: `sign(FileIn, FileOut, CertObj)` of its
  // class; fulfilment runs on_success_, a failure on_error_. Without main
  // file it raises.
  void Sign(const std::string& FileIn, const std::string& FileOut, TDataRecord* CertObj,
            TSuccessCallback<void> on_success_, TErrorCallback on_error_);
};

class TSigners : public TApplications {
 public:
  using TApplications::TApplications;

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;

  TSigner* Get(std::int32_t AIndex) const { return TRecords::Get<TSigner>(AIndex); }
  // The first signer whose file type is AFileType (leading dots removed
  // from both, letter case ignored); none when there is none.
  TSigner* GetByFileType(std::string_view AFileType) const;
};

}  // namespace orv
