/*
 * Serves the read-only version history of a document and restores an old version's files into it.
 * Opening a list asks the server for the document's versions and loads each table that comes back.
 * A version answers questions about rights, storage and transaction by asking its document through
 * the link it shares with the list, so after ForgetDocument it falls back to null, empty or
 * refusing answers. Reverting runs check-out, file takeover, save and check-in on the document, in
 * that order.
 */
#include "client/records/versions.h"

#include "client/records/data_class.h"
#include "client/session/session.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/safe_path.h"
#include "common/variant_utils.h"
#include "rtl/text.h"

namespace orv {

namespace {

constexpr const char* kVersionClass = "SYS$VERSION";

// The session's class of versions, marked as a document class so that
// every version has files, version columns and a folder of its own.
IDataClass* VersionClass(TSessionBase* ASession) {
  auto* session = dynamic_cast<TSession*>(ASession);
  TDataClasses* classes = session ? session->GetDataClasses() : nullptr;
  TDataClass* found = classes ? classes->GetByName(kVersionClass) : nullptr;
  if (found == nullptr)
    throw EClientError("TDataRecordVersions", "Create", -1, TErrorSeverity::esError,
                       "The session has no data class \"%s\".", {kVersionClass});
  found->MarkAsDocumentClass();
  return found;
}

// Sharing applies when the list belongs to this very document. A version under another list, or
// under none, gets a link of its own.
RefPtr<TVersionDocumentLink> LinkOf(TRecords* ARecords, TDataRecord* ADocument) {
  if (auto* list = dynamic_cast<TDataRecordVersions*>(ARecords))
    if (list->Document() == ADocument) return list->Link();
  return New<TVersionDocumentLink>(ADocument);
}

// The folder below the temporary folder that holds the versions of the
// document.
std::string VersionsFolder(TDataRecord* ADocument) {
  const std::string id = ADocument ? ADocument->GetID() : std::string();
  // A document without an ID has no folder; the empty result passes through both CacheDir methods,
  // so no "VER" folder is made up from an empty base.
  if (id.empty()) return {};
  return SafeJoin(Environment().TemporaryDir(), SafePathSegment(id)) + "/";
}

}  // namespace

// ---------------------------------------------------------------------------
// TDataRecordVersion

TDataRecordVersion::TDataRecordVersion(TSessionBase* ASession, IDataClass* ADataClass,
                                       TRecords* ARecords, TDataRecord* ADocument)
    : TDataRecord(ASession, ADataClass, ARecords), fDocument(LinkOf(ARecords, ADocument)) {}

RefPtr<TRecord> TDataRecordVersion::CreateRecord() {
  RefPtr<TDataRecordVersion> version = New<TDataRecordVersion>(
      fSession, static_cast<IDataClass*>(fDataClass), fRecords, Document());
  // Replaces the link the constructor chose, so that the new version follows the same link even
  // when fRecords is no version list.
  version->fDocument = fDocument;
  return version;
}

std::string TDataRecordVersion::CacheDir() {
  std::string base;
  if (auto* list = dynamic_cast<TDataRecordVersions*>(fRecords))
    base = list->CacheDir();
  else
    base = VersionsFolder(Document());
  if (base.empty()) return {};
  // Version 2.1 gives the base plus "VER2.1/"; the base already ends in a slash.
  return base + "VER" + std::to_string(VersionMajor()) + "." + std::to_string(VersionMinor()) +
         "/";
}

void TDataRecordVersion::BeforeEdit() { throw EAbort(); }

void TDataRecordVersion::BeforeDelete(bool& allow, bool& keepInDeletedList) {
  (void)allow, (void)keepInDeletedList;
  throw EAbort();
}

std::string TDataRecordVersion::VersionComment() const {
  const std::int32_t index = IndexOfField("CMNT");
  return index < 0 ? std::string() : V2Str(GetValueByIndex(index));
}

TDateTime TDataRecordVersion::VersionCompletitionDate() const {
  const std::int32_t index = IndexOfField("VERD");
  return index < 0 ? kEmptyDate : V2Date(GetValueByIndex(index));
}

ITransaction* TDataRecordVersion::FilesTransaction() {
  TDataRecord* document = Document();
  return document ? document->Transaction() : nullptr;
}

IDataClass* TDataRecordVersion::FilesDataClass() {
  TDataRecord* document = Document();
  return document ? document->FilesDataClass() : nullptr;
}

RefPtr<IStorage> TDataRecordVersion::FilesStorage() {
  TDataRecord* document = Document();
  return document ? document->Storage() : RefPtr<IStorage>();
}

bool TDataRecordVersion::FilesHaveIntegrity() {
  TDataRecord* document = Document();
  return document && document->FilesHaveIntegrity();
}

bool TDataRecordVersion::IsDocumentNew() {
  TDataRecord* document = Document();
  // Without a document the version counts as new, whereas the rights and integrity checks answer
  // false.
  return document == nullptr || document->IsDocumentNew();
}

std::string TDataRecordVersion::FilesDocumentID() {
  TDataRecord* document = Document();
  return document ? document->GetID() : std::string();
}

bool TDataRecordVersion::CheckRightSilent(std::string_view ARight, bool AIgnoreUnknownRights) {
  TDataRecord* document = Document();
  return document && document->CheckRightSilent(ARight, AIgnoreUnknownRights);
}

void TDataRecordVersion::RevertToThisVersion() {
  TDataRecord* document = Document();
  auto refuse = [this](const char* text) {
    throw EClientError(ClassName(), "RevertToVersion", -1, TErrorSeverity::esWarning, text);
  };
  if (document == nullptr)
    throw EClientError(ClassName(), "RevertToVersion", -1, TErrorSeverity::esError,
                       "The version belongs to no document.");
  // The document's check-out and check-in read its version list again,
  // which lets go of this version and its files.
  const RefPtr<TDataRecord> holdDocument(document);
  const RefPtr<TDataRecordVersion> holdSelf(this);
  // The three refusals come before any change, so a refused call leaves the document's check-out
  // state as it was.
  if (SameText(document->VersionID(), VersionID())) refuse("Cannot revert to the last version!");
  if (document->IsFinalized()) refuse("Cannot revert to a version on a finalized document!");
  if (document->IsCheckedOutNOTByMe())
    refuse("Cannot revert version on a document checked out by another user.");

  const RefPtr<TDocumentFiles> versionFiles(Files());
  // Without files on either side the call ends quietly, before a check-out that would then have
  // nothing to take over.
  if (versionFiles == nullptr || document->Files() == nullptr) return;
  versionFiles->Open();
  // Remembered before CheckOut changes the answer: a document the user had checked out already is
  // saved but stays checked out.
  const bool checkedOutHere = !document->IsCheckedOut();
  if (checkedOutHere) document->CheckOut();
  // A failure from here on leaves the document checked out with what its
  // list took over so far; the error rises.
  document->Files()->RevertToThisVersion(versionFiles.get());
  document->Save();
  if (checkedOutHere) document->CheckIn(-1, -1, "");
}

// ---------------------------------------------------------------------------
// TDataRecordVersions

TDataRecordVersions::TDataRecordVersions(TSessionBase* ASession, TDataRecord* ADocument)
    : TDataRecords(ASession, VersionClass(ASession), false),
      fDocument(New<TVersionDocumentLink>(ADocument)) {}

RefPtr<TRecords> TDataRecordVersions::CreateRecords() {
  RefPtr<TDataRecordVersions> list = New<TDataRecordVersions>(fSession, Document());
  // The constructor made a fresh link; taking this list's instead lets one ForgetDocument reach
  // both lists and their versions.
  list->fDocument = fDocument;
  return list;
}

RefPtr<TRecord> TDataRecordVersions::CreateRecord() {
  return New<TDataRecordVersion>(fSession, static_cast<IDataClass*>(DataClass()), this,
                                 Document());
}

std::string TDataRecordVersions::CacheDir() { return VersionsFolder(Document()); }

void TDataRecordVersions::Open() {
  TDataRecord* document = Document();
  // A missing or new document ends here without an error, and nothing marks the list as opened.
  if (IsOpened() || document == nullptr || document->IsNew() || document->IsNewDeleted()) return;
  TSession* session = document->ClientSession();
  if (session == nullptr) return;
  const RefPtr<IStorage> storage = document->Storage();
  const IDataArray tables = session->DocumentVersionsRead(
      document->Transaction(), document->DataClass(), storage.get(), document->GetID());
  bool loaded = false;
  for (const RefPtr<IData>& table : tables)
    if (table) {
      // Null tables are skipped and the others loaded one after another; a single loaded table is
      // enough to count as a reply.
      Load(table.get());
      loaded = true;
    }
  if (!loaded) {
    // Marked unopened, so that the next Open passes the IsOpened test and asks the server again.
    SetOpened(false);
    return;
  }
  SetReadOnly(true);
  TRecords::Open();
}

void TDataRecordVersions::BeforeAdd() { throw EAbort(); }

}  // namespace orv
