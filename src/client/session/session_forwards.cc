// TSession: the operations that pass straight to the server session. Each
// holds the server session for the length of the call; what the server
// answers comes back unchanged, and its errors pass through.
#include "client/session/session.h"
#include "common/lock_infos.h"

namespace orv {

// ---------------------------------------------------------------------------
// Records and applications

void TSession::RecordAdd(ITransaction* ATransaction, IDataClass* ADataClass,
                         const std::string& AID, IParameters* AAttributes,
                         ILogAttributes* AChangeLog) {
  // The transaction is passed on as given, also when null; unlike DataClassAdd, no new one takes
  // its place. The raw pointers are borrowed, so the caller keeps their objects alive during the
  // call.
  RefPtr<ISession> session(op());
  session->RecordAdd(ATransaction, ADataClass, AID, AAttributes, AChangeLog);
}

// AUnlockRecord leaves the choice about the record's lock to the caller: with false, this method
// does nothing else to release it, and a separate RecordsUnlock is up to the caller.
void TSession::RecordEdit(ITransaction* ATransaction, IDataClass* ADataClass,
                          const std::string& AID, IParameters* AAttributes, bool AUnlockRecord,
                          ILogAttributes* AChangeLog) {
  RefPtr<ISession> session(op());
  session->RecordEdit(ATransaction, ADataClass, AID, AAttributes, AUnlockRecord, AChangeLog);
}

// Takes the same unlock choice as RecordEdit but no attributes; the record is named by data class
// and ID only.
void TSession::RecordDelete(ITransaction* ATransaction, IDataClass* ADataClass,
                            const std::string& AID, bool AUnlockRecord,
                            ILogAttributes* AChangeLog) {
  RefPtr<ISession> session(op());
  session->RecordDelete(ATransaction, ADataClass, AID, AUnlockRecord, AChangeLog);
}

// The existing ID comes first and the new one second. Both are strings, so swapped arguments still
// compile and would reverse the replacement.
void TSession::RecordReplace(ITransaction* ATransaction, IDataClass* ADataClass,
                             const std::string& AID, const std::string& ANewID,
                             bool ATakeOverDetails) {
  RefPtr<ISession> session(op());
  session->RecordReplace(ATransaction, ADataClass, AID, ANewID, ATakeOverDetails);
}

// The access date comes from the caller; no clock is read here.
void TSession::RecordMarkAsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                const std::string& AID, const TDateTime& AAccessDate) {
  RefPtr<ISession> session(op());
  session->RecordMarkAsRead(ATransaction, ADataClass, AID, AAccessDate);
}

void TSession::RecordFinalize(ITransaction* ATransaction, IDataClass* ADataClass,
                              const std::string& AID) {
  RefPtr<ISession> session(op());
  session->RecordFinalize(ATransaction, ADataClass, AID);
}

// The server's verdict is the return value, not an exception raised here, so callers have to test
// it before they treat the records as locked.
bool TSession::RecordsLock(IRecordLockInfos* ALockInfos) {
  RefPtr<ISession> session(op());
  return session->RecordsLock(ALockInfos);
}

// AForce comes before the lock infos, and as in RecordsLock the result has to be tested by the
// caller. The lock infos are borrowed for the call.
bool TSession::RecordsUnlock(bool AForce, IRecordLockInfos* ALockInfos) {
  RefPtr<ISession> session(op());
  return session->RecordsUnlock(AForce, ALockInfos);
}

// AResult and AMeta are output pointers handed on without a null test. Four strings precede them
// in the order ID, name, arguments, languages, which the compiler cannot check.
void TSession::AppRun(const std::string& AAppID, const std::string& AAppName,
                      const std::string& AArgs, const std::string& ALangs, bool AWait,
                      std::string* AResult, std::string* AMeta) {
  RefPtr<ISession> session(op());
  session->AppRun(AAppID, AAppName, AArgs, ALangs, AWait, AResult, AMeta);
}

void TSession::ResetAppRunners() {
  RefPtr<ISession> session(op());
  session->ResetAppRunners();
}

// ---------------------------------------------------------------------------
// Documents and files

void TSession::DocumentAdd(ITransaction* ATransaction, IDataClass* ADataClass,
                           const std::string& AID, IParameters* AAttributes,
                           IFileTransfer* AFileTransfer, bool ACheckIn,
                           ILogAttributes* AChangeLog) {
  // ACheckIn travels with the add, so adding a document and checking it in can be asked for in one
  // call, without a following DocumentCheckIn.
  RefPtr<ISession> session(op());
  session->DocumentAdd(ATransaction, ADataClass, AID, AAttributes, AFileTransfer, ACheckIn,
                       AChangeLog);
}

// The document ID is followed by the ID of the version to edit. ACheckIn and AUnlockRecord are
// adjacent flags, so swapping them compiles but asks the server for something else.
void TSession::DocumentEdit(ITransaction* ATransaction, IDataClass* ADataClass,
                            const std::string& AID, const std::string& AVersionID,
                            IParameters* AAttributes, IFileTransfer* AFileTransfer,
                            bool ACheckIn, bool AUnlockRecord, ILogAttributes* AChangeLog) {
  RefPtr<ISession> session(op());
  session->DocumentEdit(ATransaction, ADataClass, AID, AVersionID, AAttributes, AFileTransfer,
                        ACheckIn, AUnlockRecord, AChangeLog);
}

// Takes no version ID, unlike DocumentEdit: the request names the document as a whole.
void TSession::DocumentDelete(ITransaction* ATransaction, IDataClass* ADataClass,
                              const std::string& AID, bool AUnlockRecord,
                              ILogAttributes* AChangeLog) {
  RefPtr<ISession> session(op());
  session->DocumentDelete(ATransaction, ADataClass, AID, AUnlockRecord, AChangeLog);
}

// The major number precedes the minor one, so version 2.1 is passed as 2, 1. Both have the same
// integer type, and no range is checked here.
void TSession::DocumentCheckIn(ITransaction* ATransaction, IDataClass* ADataClass,
                               const std::string& AID, const std::string& AWorkingVersionID,
                               std::int32_t AVersionMajor, std::int32_t AVersionMinor,
                               const std::string& AVersionComment) {
  RefPtr<ISession> session(op());
  session->DocumentCheckIn(ATransaction, ADataClass, AID, AWorkingVersionID, AVersionMajor,
                           AVersionMinor, AVersionComment);
}

// Of the four strings, the second names the version to check out and the third the working
// version. A caller that wants to undo the step later needs that third value for
// DocumentUndoCheckOut.
RefPtr<IData> TSession::DocumentCheckOut(ITransaction* ATransaction, IDataClass* ADataClass,
                                         const std::string& AID, const std::string& AVersionID,
                                         const std::string& AWorkingVersionID,
                                         const std::string& ADisplayLabel) {
  RefPtr<ISession> session(op());
  return session->DocumentCheckOut(ATransaction, ADataClass, AID, AVersionID, AWorkingVersionID,
                                   ADisplayLabel);
}

// Expects the working version's ID, not the ID of the version that was checked out; the two are
// separate arguments of DocumentCheckOut.
void TSession::DocumentUndoCheckOut(ITransaction* ATransaction, IDataClass* ADataClass,
                                    const std::string& AID,
                                    const std::string& AWorkingVersionID) {
  RefPtr<ISession> session(op());
  session->DocumentUndoCheckOut(ATransaction, ADataClass, AID, AWorkingVersionID);
}

// Takes a list of versions, so several can be finalized in one server call. The list is passed on
// as it is, also when it is empty.
void TSession::DocumentFinalize(ITransaction* ATransaction, IDataClass* ADataClass,
                                const std::string& AID, const TStringList& AVersionIDs) {
  RefPtr<ISession> session(op());
  session->DocumentFinalize(ATransaction, ADataClass, AID, AVersionIDs);
}

// Has the same shape as DocumentFinalize, with the versions as a list. The two signatures are
// identical, so calling one for the other compiles.
void TSession::DocumentPack(ITransaction* ATransaction, IDataClass* ADataClass,
                            const std::string& AID, const TStringList& AVersionIDs) {
  RefPtr<ISession> session(op());
  session->DocumentPack(ATransaction, ADataClass, AID, AVersionIDs);
}

// Returns an array of tables, whereas FilesRead and FileVersionsRead return a single one; callers
// have to check its size before they index it.
IDataArray TSession::DocumentVersionsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                          IStorage* AStorage, const std::string& AID) {
  RefPtr<ISession> session(op());
  return session->DocumentVersionsRead(ATransaction, ADataClass, AStorage, AID);
}

// The last argument is a version ID, not the document ID that DocumentVersionsRead takes; both are
// plain strings.
RefPtr<IData> TSession::FilesRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                  IStorage* AStorage, const std::string& AVersionID) {
  RefPtr<ISession> session(op());
  return session->FilesRead(ATransaction, ADataClass, AStorage, AVersionID);
}

// Goes by file ID and so follows one file through its versions, where FilesRead starts from one
// document version.
RefPtr<IData> TSession::FileVersionsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                         IStorage* AStorage, const std::string& AFileID) {
  RefPtr<ISession> session(op());
  return session->FileVersionsRead(ATransaction, ADataClass, AStorage, AFileID);
}

// AFilePath, AFileExt and AFileFlags are non-const references, so the server session can write to
// the caller's variables. The two ARetrieve flags say whether extension and flags are wanted; with
// false, a caller should not count on the matching variable being set.
void TSession::FileRetrieve(ITransaction* ATransaction, IDataClass* ADataClass,
                            IStorage* AStorage, const std::string& ArchiveID,
                            std::string& AFilePath, bool ARetrieveFileExt, std::string& AFileExt,
                            bool ARetrieveFileFlags, TDocumentFileFlags& AFileFlags) {
  RefPtr<ISession> session(op());
  session->FileRetrieve(ATransaction, ADataClass, AStorage, ArchiveID, AFilePath,
                        ARetrieveFileExt, AFileExt, ARetrieveFileFlags, AFileFlags);
}

// ---------------------------------------------------------------------------
// Storage assignments, generators, notes, server-stored settings, searches

RefPtr<IData> TSession::StoragesRead(IDataClass* ADataClass) {
  // The string argument selects the overload that takes an ID, so this does not call itself. A
  // null data class becomes an empty ID instead of being dereferenced.
  return StoragesRead(ADataClass ? ADataClass->GetID() : std::string());
}

RefPtr<IData> TSession::GeneratorsRead() {
  RefPtr<ISession> session(op());
  return session->GeneratorsRead();
}

// The start value comes before the increment: start 100 with increment 10 is passed as 100, 10.
// Neither is checked here, so a zero or negative increment reaches the server as given.
void TSession::GeneratorAdd(const std::string& AID, const std::string& AName,
                            const std::string& ACode, std::int32_t AStart,
                            std::int32_t AIncrement) {
  RefPtr<ISession> session(op());
  session->GeneratorAdd(AID, AName, ACode, AStart, AIncrement);
}

// Takes the values of GeneratorAdd plus AForceUpdate, which is handed on without being interpreted
// here.
void TSession::GeneratorEdit(const std::string& AID, const std::string& AName,
                             const std::string& ACode, std::int32_t AStart,
                             std::int32_t AIncrement, bool AForceUpdate) {
  RefPtr<ISession> session(op());
  session->GeneratorEdit(AID, AName, ACode, AStart, AIncrement, AForceUpdate);
}

// Both ID and name go to the server; this method does not check that they belong to the same
// generator.
void TSession::GeneratorDelete(const std::string& AID, const std::string& AName) {
  RefPtr<ISession> session(op());
  session->GeneratorDelete(AID, AName);
}

// Goes by name, not by ID. Each call is a new request and nothing is cached here, so a caller that
// needs the value twice has to keep it.
Variant TSession::GeneratorNextValue(const std::string& AName) {
  RefPtr<ISession> session(op());
  return session->GeneratorNextValue(AName);
}

RefPtr<IData> TSession::RemarksRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                    IStorage* AStorage, const std::string& ARecordID) {
  RefPtr<ISession> session(op());
  return session->RemarksRead(ATransaction, ADataClass, AStorage, ARecordID);
}

// No ID for the remark is passed or returned. The caller chooses the date, which RemarkDelete
// later needs to name the remark.
void TSession::RemarkAdd(ITransaction* ATransaction, IDataClass* ADataClass,
                         const std::string& ARecordID, TDateTime ADate,
                         const std::string& ARemarkText) {
  RefPtr<ISession> session(op());
  session->RemarkAdd(ATransaction, ADataClass, ARecordID, ADate, ARemarkText);
}

// Record ID and date are what picks out the remark, so the date has to be the stored one and not a
// newly taken time.
void TSession::RemarkDelete(ITransaction* ATransaction, IDataClass* ADataClass,
                            const std::string& ARecordID, TDateTime ADate) {
  RefPtr<ISession> session(op());
  session->RemarkDelete(ATransaction, ADataClass, ARecordID, ADate);
}

// Writes straight to the server session and does not touch the fServerSettings_ object that
// ServerSettings() hands out.
void TSession::SettingsUpdate(const std::string& AName, const std::string& AValue) {
  RefPtr<ISession> session(op());
  session->SettingsUpdate(AName, AValue);
}

void TSession::SettingsDelete(const std::string& AName) {
  RefPtr<ISession> session(op());
  session->SettingsDelete(AName);
}

RefPtr<IData> TSession::SettingsRead() {
  RefPtr<ISession> session(op());
  return session->SettingsRead();
}

RefPtr<IData> TSession::SearchesRead(const std::string& AGranteeID) {
  RefPtr<ISession> session(op());
  return session->SearchesRead(AGranteeID);
}

void TSession::SearchDelete(const std::string& ASearchID) {
  RefPtr<ISession> session(op());
  session->SearchDelete(ASearchID);
}

// ---------------------------------------------------------------------------
// Rights, sessions, the server and its administration

std::string TSession::RightsOnObjectRead(IDataClass* ADataClass, const std::string& AObjectID) {
  RefPtr<ISession> session(op());
  return session->RightsOnObjectRead(ADataClass, AObjectID);
}

// The session ID, grantee name and computer together describe the addressee; they are forwarded
// without a check that they agree. The message is borrowed for the call.
void TSession::PostServerMessage(std::int64_t ASessionID, const std::string& AGranteeName,
                                 const std::string& AComputer, IServerMessage* AMessage,
                                 bool APropagated) {
  RefPtr<ISession> session(op());
  session->PostServerMessage(ASessionID, AGranteeName, AComputer, AMessage, APropagated);
}

// Ends the session with the given number, which need not be this one. Nothing local is torn down
// here; that is the work of Logout.
void TSession::EndSession(std::int64_t ASessionID) {
  RefPtr<ISession> session(op());
  session->EndSession(ASessionID);
}

std::string TSession::CheckForOpenedSessions() {
  RefPtr<ISession> session(op());
  return session->CheckForOpenedSessions();
}

void TSession::ServerRestart() {
  RefPtr<ISession> session(op());
  session->ServerRestart();
}

void TSession::SchedulerRecheck() {
  RefPtr<ISession> session(op());
  session->SchedulerRecheck();
}

RefPtr<IRecordLockInfos> TSession::GetLockedRecords() {
  // Anyone but an administrator gets a null reference without a server call. Callers have to test
  // for null, which is not the same as an empty list.
  if (!IsLoggedUserAdministrator()) return {};
  RefPtr<ISession> session(op());
  return session->GetLockedRecords();
}

RefPtr<ILoggedUsers> TSession::GetLoggedUsers() {
  // Follows the same rule as GetLockedRecords: null means that the user is no administrator, and
  // the server is not asked.
  if (!IsLoggedUserAdministrator()) return {};
  RefPtr<ISession> session(op());
  return session->GetLoggedUsers();
}

}  // namespace orv
