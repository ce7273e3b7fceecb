#pragma once
// TDataRecordVersions and TDataRecordVersion: the version list of a document
// ("SYS$VERSION" records, one per check-in) and one version of it, which
// carries its own read-only files and can become the document's current
// content again.
//
// The list and every version it made share one link to their document. The
// document owns the list; when the document goes it clears the link, so a
// version a script still holds answers no document instead of pointing at
// a freed one.
//
// The list holds its versions by counted reference. The version pointers it
// hands out (Get, ...) stay valid until the list is read again (a check-in
// or -out refreshes it) or goes with its document; a caller that keeps a
// version beyond that holds a counted reference. A version's files are its
// own (see client/documents/files.h).
#include <string>

#include "client/records/data_record.h"
#include "rtl/date_time.h"

namespace orv {

// The document of a version list and of its versions; none once the
// document is gone.
class TVersionDocumentLink : public TInterfacedObject {
 public:
  explicit TVersionDocumentLink(TDataRecord* ADocument) : Document(ADocument) {}
  TDataRecord* Document;
};

class TDataRecordVersion : public TDataRecord {
 public:
  // A version of the document; inside a version list it shares the list's
  // link to the document.
  TDataRecordVersion(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords,
                     TDataRecord* ADocument);

  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "VERSION"; }
  // The list's folder, "VER", the major number, ".", the minor number.
  std::string CacheDir() override;
  // Versions are read-only: editing and deleting end silently.
  void BeforeEdit() override;
  void BeforeDelete(bool& allow, bool& keepInDeletedList) override;

  // The document whose version this is; none once the document is gone.
  TDataRecord* Document() const { return fDocument ? fDocument->Document : nullptr; }
  // CMNT as text; VERD as a date.
  std::string VersionComment() const;
  TDateTime VersionCompletitionDate() const;
  // Makes this version's files the document's current files: the document
  // is checked out when it is not, takes the version's files over, is saved
  // and, when checked out here, checked in again with the proposed numbers.
  void RevertToThisVersion();

  // --- The files of a version are read through its document: the
  // document's class, storage and transaction, this version's identifier.
  bool IsDocumentVersion() override { return true; }
  ITransaction* FilesTransaction() override;
  IDataClass* FilesDataClass() override;
  RefPtr<IStorage> FilesStorage() override;
  bool FilesHaveIntegrity() override;
  bool IsDocumentNew() override;
  std::string FilesDocumentID() override;
  // The document's rights: a version shows what its document may show.
  bool CheckRightSilent(std::string_view ARight, bool AIgnoreUnknownRights) override;
  using TDataRecord::CheckRightSilent;

 private:
  friend class TDataRecordVersions;
  RefPtr<TVersionDocumentLink> fDocument;
};

class TDataRecordVersions : public TDataRecords {
 public:
  // The versions of the document, over the session's class "SYS$VERSION",
  // which is marked as a document class first. EClientError when the
  // session has no such class.
  TDataRecordVersions(TSessionBase* ASession, TDataRecord* ADocument);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "VERSION"; }
  // The temporary folder and the document's ID as one safe segment.
  std::string CacheDir() override;
  // Reads the versions of a stored document; a new document's list reads
  // nothing, and a reply without tables leaves the list unopened.
  void Open() override;
  // The list is read-only: appending ends silently.
  void BeforeAdd() override;

  TDataRecord* Document() const { return fDocument->Document; }
  TDataRecordVersion* Get(std::int32_t index) const {
    return TRecords::Get<TDataRecordVersion>(index);
  }
  // The link the list shares with its versions.
  const RefPtr<TVersionDocumentLink>& Link() const { return fDocument; }
  // The document is going: the list and its versions let go of it.
  void ForgetDocument() { fDocument->Document = nullptr; }

 private:
  RefPtr<TVersionDocumentLink> fDocument;
};

}  // namespace orv
