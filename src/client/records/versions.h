#pragma once
// TDataRecordVersions and TDataRecordVersion: the version list of a document
// ("SYS$VERSION" records, one per check-in) and one version of it, which
// carries its own read-only files and can become the document's current
// content again.
#include <string>

#include "client/records/data_record.h"
#include "rtl/date_time.h"

namespace orv {

class TDataRecordVersion : public TDataRecord {
 public:
  TDataRecordVersion(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords,
                     TDataRecord* ADocument);

  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "VERSION"; }
  std::string CacheDir() override;
  // Versions are read-only: editing and deleting end silently.
  void BeforeEdit() override;
  void BeforeDelete(bool& allow, bool& keepInDeletedList) override;
  bool IsDocumentVersion() override { return true; }

  // The document whose version this is (not counted: the document owns its
  // version list).
  TDataRecord* Document() const { return fDocument; }
  // CMNT as text; VERD as a date.
  std::string VersionComment() const;
  TDateTime VersionCompletitionDate() const;
  // Makes this version's files the document's current files.
  void RevertToThisVersion();

 private:
  TDataRecord* fDocument;
};

class TDataRecordVersions : public TDataRecords {
 public:
  TDataRecordVersions(TSessionBase* ASession, TDataRecord* ADocument);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "VERSION"; }
  std::string CacheDir() override;
  void Open() override;
  void BeforeAdd() override;

  TDataRecord* Document() const { return fDocument; }
  TDataRecordVersion* Get(std::int32_t index) const {
    return TRecords::Get<TDataRecordVersion>(index);
  }

 private:
  TDataRecord* fDocument;
};

}  // namespace orv
