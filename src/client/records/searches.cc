// TSearch and TSearches: saved searches and their definitions.
#include "client/records/searches.h"

#include "client/records/data_class.h"
#include "client/records/data_record_save.h"
#include "client/session/session.h"
#include "client/session/session_searches.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/stream.h"

namespace orv {

namespace {

// The bytes the collection saves now: taken on the record's thread, so that
// the request may go out on any thread.
std::string DefinitionBytes(TSearchQueries* queries) {
  // A null collection gives no bytes, and SearchWrite's request then sends an empty stream.
  if (!queries) return {};
  TMemoryStream stream;
  queries->SaveToStream(stream);
  std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
  // Saving leaves the position at the end of what was written, so the stream is rewound before its
  // bytes are read back.
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), stream.Size());
  return bytes;
}

}  // namespace

// No part is padded: 5 March 2024, 14:07:09 UTC gives "5-3-24:14:7:9". The finest part is the
// second, so two searches added within the same second get equal names.
std::string NewSearchName(TDateTime AUtc) { return FormatDateTime("d-m-yy:h:n:s", AUtc); }

// The TSearches constructor calls this while it initializes its base, so a missing class raises
// before the list exists.
IDataClass* SearchClassOf(TSession* ASession) {
  Assert(ASession != nullptr, "Saved searches need a session");
  TDataClass* found = ASession->GetDataClasses()->GetByName("SYS$SEARCH");
  if (!found)
    throw EClientError("TSearches", "Create", -1, TErrorSeverity::esError,
                       "The system class SYS$SEARCH is missing");
  return found;
}

// ---------------------------------------------------------------------------
// TSearch

TSearch::TSearch(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords)
    : TDataRecord(ASession, ADataClass, ARecords),
      fidx_Name(IndexOfField("NAME")),
      fidx_Label(IndexOfField("LABEL")),
      fidx_Description(IndexOfField("DESCRIPTION")),
      fidx_Category(IndexOfField("CAT")),
      fidx_Icon(IndexOfField("ICON")),
      fidx_Monitor(IndexOfField("MON")),
      fidx_Flags(IndexOfField("FLAGS")) {}

TSearch::~TSearch() = default;

RefPtr<TRecord> TSearch::CreateRecord() {
  return New<TSearch>(fSession, static_cast<IDataClass*>(fDataClass), fRecords);
}

// A negative index means the record's layout lacks the column; it then reads as an empty string,
// and Write skips such a column without an error.
std::string TSearch::Text(std::int32_t AIndex) const {
  return AIndex >= 0 ? V2Str(GetValueByIndex(AIndex)) : std::string();
}

void TSearch::Write(std::int32_t AIndex, const Variant& AValue) {
  if (AIndex >= 0) SetValueByIndex(AIndex, AValue);
}

void TSearch::SetUntracked(std::int32_t AIndex, const Variant& AValue) {
  if (AIndex >= 0) SetValueByIndex(AIndex, AValue, false, true, true, true);
}

std::string TSearch::GetName() const { return Text(fidx_Name); }
void TSearch::SetName(const std::string& AValue) { Write(fidx_Name, Variant(AValue)); }
std::string TSearch::GetLabel() const { return Text(fidx_Label); }
void TSearch::SetLabel(const std::string& AValue) { Write(fidx_Label, Variant(AValue)); }
std::string TSearch::GetDescription() const { return Text(fidx_Description); }
void TSearch::SetDescription(const std::string& AValue) { Write(fidx_Description, Variant(AValue)); }
std::string TSearch::GetCategory() const { return Text(fidx_Category); }
void TSearch::SetCategory(const std::string& AValue) { Write(fidx_Category, Variant(AValue)); }

// A missing column and an empty value both read as 0, so the integer conversion is never given an
// empty value.
std::int32_t TSearch::GetMonitorTime() const {
  if (fidx_Monitor < 0 || IsValueEmpty(fidx_Monitor)) return 0;
  return V2Int(GetValueByIndex(fidx_Monitor));
}

void TSearch::SetMonitorTime(std::int32_t AValue) { Write(fidx_Monitor, Variant(AValue)); }

std::int32_t TSearch::GetFlags() const {
  if (fidx_Flags < 0 || IsValueEmpty(fidx_Flags)) return 0;
  return V2Int(GetValueByIndex(fidx_Flags));
}

// The icon is kept together with the mark that it was looked up, while the column stores just its
// name. A null icon empties the column.
void TSearch::SetIcon(IIcon* AIcon) {
  fIcon = RefPtr<IIcon>(AIcon);
  fIconLooked = true;
  Write(fidx_Icon, AIcon ? Variant(AIcon->Name()) : Variant());
}

// --- The queries

TSearchQueries* TSearch::Queries() {
  // The collection must exist before the fetch, because FetchDefinition reads into it. A new
  // search has nothing stored, so it starts with an empty collection and no request.
  if (!fQueries) {
    fQueries = std::make_unique<TSearchQueries>(ClientSession(), this);
    if (!IsNew() && !IsNewDeleted()) {
      try {
        FetchDefinition();
      } catch (...) {
        fQueries.reset();  // the next use asks again
        throw;
      }
    }
  }
  return fQueries.get();
}

// Needs fQueries to be set already, as it is dereferenced here. Both callers, Queries and
// AfterCancel, see to that.
void TSearch::FetchDefinition() {
  TSession* session = ClientSession();
  Assert(session != nullptr, "A saved search needs a session");
  session->SearchGetDefinition(GetID(), *fQueries);
  // What was just read equals the stored state, so any mark left by filling or clearing the
  // collection is dropped; otherwise IsModified would report a change nobody made.
  fQueries->SetModified(false);
}

// Going through Queries() means that this check can send a request for a stored search and can
// raise. It stops at the first query that lacks a value; without queries the answer is false.
bool TSearch::ConditionNeedsValue() {
  TSearchQueries* queries = Queries();
  for (std::int32_t i = 0; i < queries->Count(); ++i)
    if (queries->Get(i)->ConditionNeedsValue()) return true;
  return false;
}

bool TSearch::VisibleConditionNeedsValue() {
  TSearchQueries* queries = Queries();
  for (std::int32_t i = 0; i < queries->Count(); ++i)
    if (queries->Get(i)->VisibleConditionNeedsValue()) return true;
  return false;
}

bool TSearch::MustConditionNeedsValue() {
  TSearchQueries* queries = Queries();
  for (std::int32_t i = 0; i < queries->Count(); ++i)
    if (queries->Get(i)->MustConditionNeedsValue()) return true;
  return false;
}

// --- State

bool TSearch::IsModified() const {
  // fQueries is tested directly rather than through Queries(), so asking for the state never
  // starts a fetch. Queries that were not loaded cannot have been changed.
  return TDataRecord::IsModified() || (fQueries && fQueries->IsModified());
}

bool TSearch::IsChanged() const {
  return TDataRecord::IsChanged() || (fQueries && fQueries->IsModified());
}

// --- Saving

void TSearch::BeforeSave(bool& allow) {
  if (allow && fidx_Flags >= 0) {
    // A stored search's queries are read first: its definition is sent
    // whole, so one never loaded must not go out empty.
    const std::int32_t count = Queries()->Count();
    // Just the one bit changes and the others are kept: flags 0x001 with three queries become
    // 0x801, and 0x801 with a single query goes back to 0x001.
    std::int32_t flags = GetFlags();
    if (count > 1)
      flags |= kManyQueriesFlag;
    else
      flags &= ~kManyQueriesFlag;
    // A stored search's edit sends changed values only: there the new bits
    // are tracked, or the server would keep the old ones.
    if (IsNew())
      SetUntracked(fidx_Flags, Variant(flags));
    else
      SetValueByIndex(fidx_Flags, Variant(flags));
  }
  // The base runs last, so it already finds the new flags in the record.
  TDataRecord::BeforeSave(allow);
}

// Shared by add and edit. Queries() may fetch here, so a failed fetch raises before there is a
// request to send.
std::unique_ptr<TDataRecordWrite> TSearch::SearchWrite(TDataRecordWriteKind AKind,
                                                       RefPtr<TParameters> AParams) {
  auto write = NewServerWrite(AKind);
  write->Params = std::move(AParams);
  const std::string definition = DefinitionBytes(Queries());
  // The lambda captures the bytes by value and not the record, so later edits of the queries
  // cannot alter a request that is under way.
  write->Request = [definition](const TDataRecordWrite& w) {
    RefPtr<ISession> session(w.Session->op());
    TMemoryStream stream;
    if (!definition.empty())
      stream.WriteBuffer(definition.data(), static_cast<std::int64_t>(definition.size()));
    // Writing moved the position to the end; without this the session would start reading after
    // the definition.
    stream.SetPosition(0);
    if (w.Kind == TDataRecordWriteKind::Add)
      session->SearchAdd(w.ID, w.Params.get(), &stream);
    else
      session->SearchEdit(w.ID, w.Params.get(), &stream);
  };
  return write;
}

std::unique_ptr<TDataRecordWrite> TSearch::ServerRecordAdd(RefPtr<TParameters> AParams,
                                                           RefPtr<TLogAttributes>) {
  return SearchWrite(TDataRecordWriteKind::Add, std::move(AParams));
}

std::unique_ptr<TDataRecordWrite> TSearch::ServerRecordEdit(RefPtr<TParameters> AParams, bool,
                                                            bool, RefPtr<TLogAttributes>) {
  return SearchWrite(TDataRecordWriteKind::Edit, std::move(AParams));
}

// A delete needs the ID alone, so the queries are neither loaded nor sent.
std::unique_ptr<TDataRecordWrite> TSearch::ServerRecordDelete(RefPtr<TLogAttributes>) {
  auto write = NewServerWrite(TDataRecordWriteKind::Delete);
  write->Request = [](const TDataRecordWrite& w) { w.Session->SearchDelete(w.ID); };
  return write;
}

// After an add or edit the server holds the queries that were sent, so their mark is cleared.
// IsModified would otherwise stay true, since it also looks at the collection.
void TSearch::AfterServerRequest(const TDataRecordWrite& AWrite) {
  if (AWrite.Kind != TDataRecordWriteKind::Delete && fQueries) fQueries->SetModified(false);
}

// --- Cancelling

void TSearch::Cancel() {
  // The record's own values are unchanged, so the base Cancel is bypassed. The edit lock is
  // therefore lowered here, never below zero, and AfterCancel is called directly to restore the
  // queries.
  if (Status() == usUnmodified && fQueries && fQueries->IsModified()) {
    // Only the queries changed: they are read again.
    if (fEditLock > 0) --fEditLock;
    AfterCancel();
    return;
  }
  TDataRecord::Cancel();
}

void TSearch::AfterCancel() {
  TDataRecord::AfterCancel();
  // A new search has no stored definition to go back to, and queries that were never loaded are
  // fetched on their next use anyway.
  if (IsNew() || IsNewDeleted() || !fQueries) return;
  fQueries->Clear();
  FetchDefinition();
}

// --- Copying

void TSearch::Assign(TRecord& ASource) {
  // The type is checked before anything is copied, so a refused source leaves this search as it
  // was.
  auto* source = dynamic_cast<TSearch*>(&ASource);
  if (!source) throw EClientError(ASource.ClassName() + " cannot be assigned to TSearch");
  fDataRecordsClass = source->fDataRecordsClass;
  TDataRecord::Assign(ASource);
  if (source->fQueries) {
    // A new collection is made with this search as its owner, and the queries are copied into it,
    // so the two searches share no query.
    fQueries = std::make_unique<TSearchQueries>(ClientSession(), this);
    fQueries->Assign(*source->fQueries);
  } else {
    fQueries.reset();
  }
}

// ---------------------------------------------------------------------------
// TSearches

TSearches::TSearches(TSession* ASession)
    : TDataRecords(ASession, SearchClassOf(ASession), false) {}

TSearches::TSearches(TSessionBase* ASession, IDataClass* ADataClass, bool ASearchArchive)
    : TDataRecords(ASession, ADataClass, ASearchArchive) {}

RefPtr<TRecords> TSearches::CreateRecords() {
  return New<TSearches>(fSession, static_cast<IDataClass*>(DataClass()), false);
}

// Every record made here is a TSearch, which is what the static casts in AfterAdd and Add rely on.
RefPtr<TRecord> TSearches::CreateRecord() {
  return New<TSearch>(fSession, static_cast<IDataClass*>(DataClass()), this);
}

// The base runs first, then both values are replaced without tracking. A label "Orders" becomes
// "Orders (copy)", and an empty one becomes " (copy)".
void TSearches::AfterAdd(TRecord* ARecord) {
  TDataRecords::AfterAdd(ARecord);
  auto* search = static_cast<TSearch*>(ARecord);
  search->SetUntracked(search->IndexOfName(), Variant(NewSearchName(NowUTC())));
  search->SetUntracked(search->IndexOfLabel(), Variant(search->GetLabel() + " (copy)"));
}

TSearch* TSearches::Add() { return static_cast<TSearch*>(TRecords::Add()); }

TSearch* TSearches::GetByID(std::string_view AID) const {
  return Find<TSearch>("ID", Variant(AID), false);
}

TSearch* TSearches::GetByName(std::string_view AName) const {
  return Find<TSearch>("NAME", Variant(AName), false);
}

// Another kind of list is refused before the base copies any record, because its records need not
// be searches.
void TSearches::Assign(TRecords& Source) {
  if (!dynamic_cast<TSearches*>(&Source))
    throw EClientError(Source.ClassName() + " cannot be assigned to TSearches");
  TDataRecords::Assign(Source);
}

}  // namespace orv
