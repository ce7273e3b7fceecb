#pragma once
// TSearch and TSearches: the saved searches of a user, records of
// "SYS$SEARCH".
//
// The queries of a search are no columns of its record: they travel as its
// definition with requests of their own. A stored search fetches them on
// first use; its save sends the record's values and the definition together
// ("/search/add" or "/search/edit") and no record request. The columns are
// found by name in each search's own layout.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/records/data_record.h"
#include "client/records/search_queries.h"
#include "rtl/date_time.h"

namespace orv {

class TSearches;

// The name a new search gets: the UTC time as "d-m-yy:h:n:s".
std::string NewSearchName(TDateTime AUtc);

class TSearch : public TDataRecord {
 public:
  TSearch(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);
  ~TSearch() override;

  // --- TRecord
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "SEARCH"; }
  // FLAGS bit 0x800 tells whether the search has more than one query; then
  // the record's save sends the search request.
  void BeforeSave(bool& allow) override;
  // A stored search whose queries were loaded reads them again.
  void AfterCancel() override;
  // A change of the queries alone is cancelled too.
  void Cancel() override;
  bool IsModified() const override;
  bool IsChanged() const override;
  // Another search only (EClientError otherwise); takes its queries.
  void Assign(TRecord& ASource) override;

  // --- The columns
  std::string GetName() const;
  void SetName(const std::string& AValue);
  std::string GetLabel() const;
  void SetLabel(const std::string& AValue);
  std::string GetDescription() const;
  void SetDescription(const std::string& AValue);
  std::string GetCategory() const;
  void SetCategory(const std::string& AValue);
  // The "ICON" name looked up in the session's icon list once
  // (client/apps/icons.cc); none when the list has no such icon.
  RefPtr<IIcon> GetIcon();
  std::string GetIconName() const { return Text(fidx_Icon); }
  void SetIcon(IIcon* AIcon);
  std::int32_t GetMonitorTime() const;
  void SetMonitorTime(std::int32_t AValue);
  std::int32_t GetFlags() const;

  // --- The queries
  // Made on first use; a stored search fetches its definition then.
  TSearchQueries* Queries();
  bool QueriesLoaded() const { return static_cast<bool>(fQueries); }
  const std::string& DataRecordsClass() const { return fDataRecordsClass; }
  void SetDataRecordsClass(std::string AName) { fDataRecordsClass = std::move(AName); }
  bool ConditionNeedsValue();
  bool VisibleConditionNeedsValue();
  bool MustConditionNeedsValue();

  // Writes a column without change tracking, with the after-change events.
  void SetUntracked(std::int32_t AIndex, const Variant& AValue);
  std::int32_t IndexOfLabel() const { return fidx_Label; }
  std::int32_t IndexOfName() const { return fidx_Name; }

  static constexpr std::int32_t kManyQueriesFlag = 0x800;

 protected:
  std::unique_ptr<TDataRecordWrite> ServerRecordAdd(RefPtr<TParameters> AParams,
                                                    RefPtr<TLogAttributes> AChangeLog) override;
  std::unique_ptr<TDataRecordWrite> ServerRecordEdit(RefPtr<TParameters> AParams,
                                                     bool AUnlockRecord, bool ACheckIn,
                                                     RefPtr<TLogAttributes> AChangeLog) override;
  std::unique_ptr<TDataRecordWrite> ServerRecordDelete(RefPtr<TLogAttributes> AChangeLog) override;
  void AfterServerRequest(const TDataRecordWrite& AWrite) override;

 private:
  std::string Text(std::int32_t AIndex) const;
  void Write(std::int32_t AIndex, const Variant& AValue);
  // The search request of an add or edit with the definition as it is now.
  std::unique_ptr<TDataRecordWrite> SearchWrite(TDataRecordWriteKind AKind,
                                                RefPtr<TParameters> AParams);
  void FetchDefinition();

  std::int32_t fidx_Name, fidx_Label, fidx_Description, fidx_Category, fidx_Icon, fidx_Monitor,
      fidx_Flags;
  std::unique_ptr<TSearchQueries> fQueries;
  std::string fDataRecordsClass;
  RefPtr<IIcon> fIcon;
  bool fIconLooked = false;
};

class TSearches : public TDataRecords {
 public:
  // Over the class "SYS$SEARCH" of the session's class list.
  explicit TSearches(TSession* ASession);
  TSearches(TSessionBase* ASession, IDataClass* ADataClass, bool ASearchArchive = false);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "SEARCH"; }
  // A new search: NAME the time, LABEL its label and " (copy)".
  void AfterAdd(TRecord* ARecord) override;
  void Assign(TRecords& Source) override;

  TSearch* Add() override;
  TSearch* Get(std::int32_t AIndex) const { return TRecords::Get<TSearch>(AIndex); }
  TSearch* GetByID(std::string_view AID) const;
  TSearch* GetByName(std::string_view AName) const;
};

// The class "SYS$SEARCH" of the session's class list (EClientError without).
IDataClass* SearchClassOf(TSession* ASession);

}  // namespace orv
