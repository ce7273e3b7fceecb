/*
 * Carries the client's calls to the server session held in fOp and keeps the lists that are read
 * once. Forwards get the server session through op(), which raises when there is none, and hand
 * arguments and answers on; on the way user passwords are enciphered and a class script is wrapped
 * in a stream. The list getters fill their slot on first use and return a plain pointer to what
 * the session owns. The localized texts depend on the language, the logged-in user and the
 * switches, so these must be set before the first call that reads that list.
 */
#include "client/session/session.h"

#include "client/api/registration/script_api.h"
#include "client/apps/application_arguments.h"
#include "client/apps/application_cache.h"
#include "client/documents/storage.h"
#include "client/documents/system_generator.h"
#include "client/apps/icons.h"
#include "client/documents/file_viewer.h"
#include "client/documents/link_destination.h"
#include "client/documents/new_file_template.h"
#include "client/apps/converter.h"
#include "client/documents/certificate.h"
#include "client/records/data_class.h"
#include "client/records/event_dispatcher.h"
#include "client/records/grantees.h"
#include "client/records/localizations.h"
#include "client/session/server_settings.h"
#include "client/ui/ui_manager.h"
#include "client/v8/context.h"
#include "client/v8/engine.h"
#include "common/cache.h"
#include "common/command_line.h"
#include "common/exceptions.h"
#include "common/login_token.h"
#include "communication/session_socket.h"
#include "rtl/stream.h"
#include "rtl/text.h"

namespace orv {

// A null server session is accepted: nothing is subscribed then, and the calls that need the
// server raise later, from op(). Switches are copied in command-line order, so of two with the
// same name the later value stays.
TSession::TSession(RefPtr<ISession> op, TErrorCallback AErrorCallback)
    : fErrorCallback_(std::move(AErrorCallback)), fOp(std::move(op)) {
  // The program's switches that the session reads (-langs) come with it.
  for (const TCmdLineSwitch& option : CmdLineSwitches()) SetSwitch(option.Key, option.Value);
  if (fOp) Subscribe();
  // Lets the scope stack shorten the connection's response wait for a piece of work. The returned
  // object is a guard: the old wait comes back when its last holder lets it go. A null result
  // means that nothing was changed and nothing has to be restored.
  fScopes_->SetBoundWait([this](std::chrono::milliseconds most) -> std::shared_ptr<void> {
    // Looked up at each call rather than once, so the server session held at that moment is the
    // one bounded. Without one, or with one that is no TClientSession, the cast gives null and the
    // wait is left alone.
    auto* socket = dynamic_cast<TClientSession*>(fOp.get());
    if (socket == nullptr) return nullptr;
    TSocketClientConnection& connection = socket->Connection();
    const int was = connection.GetResponseTimeout();
    const int bound = static_cast<int>(most.count());
    // A positive wait that is already as short is kept: with a bound of 5000 ms, a wait of 3000
    // stays, while 30000 is lowered to 5000 and later put back. A wait of 0 or less does not count
    // as short, so it is replaced by the bound too.
    if (was > 0 && was <= bound) return nullptr;
    // Gives the connection its own wait back when the bounded work is over.
    struct TBounded {
      TBounded(TClientSession* client, int wait) : socket(client), was(wait) {}
      // Not copyable, because each copy would put the old wait back at its own end, the first of
      // them while the bounded work still runs.
      TBounded(const TBounded&) = delete;
      TBounded& operator=(const TBounded&) = delete;
      ~TBounded() { socket->Connection().SetResponseTimeout(was); }
      // A plain pointer that keeps nothing alive: the client session must outlast the guard, whose
      // destructor still calls it.
      TClientSession* socket;
      int was;
    };
    connection.SetResponseTimeout(bound);
    return std::make_shared<TBounded>(socket, was);
  });
}

// Destroy() runs while the members still exist, so it can use them; they are released only after
// this body, in reverse order of declaration. It is noexcept, so nothing is thrown out of the
// destructor.
TSession::~TSession() { Destroy(); }

// The pointer is borrowed from fOp. A forward that wraps it in a RefPtr of its own holds the
// server session for the length of its call; the others use the pointer for one expression only.
ISession* TSession::op() const {
  if (!fOp) throw EClientError("The session has no server session");
  return fOp.get();
}

std::string TSession::LoggedUserID() const {
  return fLoggedUser ? fLoggedUser->GetID() : std::string();
}

// False when nobody is logged in, so GranteeResetPassword refuses in that case as well.
bool TSession::IsLoggedUserAdministrator() const {
  return fLoggedUser && fLoggedUser->IsAdministrator();
}

bool TSession::HasSwitch(std::string_view name) const {
  return fSwitches.find(std::string(name)) != fSwitches.end();
}

// A missing switch and one given without a value both answer the empty text; HasSwitch tells them
// apart.
std::string TSession::Switch(std::string_view name) const {
  const auto it = fSwitches.find(std::string(name));
  return it == fSwitches.end() ? std::string() : it->second;
}

// Replaces the value of a switch that is already there. GetLocalizations reads "langs" only until
// its list is kept, so a later change of that switch has no effect on the kept list.
void TSession::SetSwitch(std::string name, std::string value) {
  fSwitches[std::move(name)] = std::move(value);
}

IDataArray TSession::RecordsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                 IStorage* AStorage, bool ASearchArchive, ICondition* ACondition,
                                 ISorting* ASorting, std::int32_t AMaxRecordCount,
                                 bool ACheckSecurity) {
  RefPtr<ISession> session(op());
  return session->RecordsRead(ATransaction, ADataClass, AStorage, ASearchArchive, ACondition,
                              ASorting, AMaxRecordCount, ACheckSecurity);
}

RefPtr<IData> TSession::RecordRead(ITransaction* ATransaction, IStorage* AStorage,
                                   const std::string& AID) {
  RefPtr<ISession> session(op());
  return session->RecordRead(ATransaction, AStorage, AID);
}

RefPtr<IData> TSession::RecordRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                   IStorage* AStorage, const std::string& AID) {
  RefPtr<ISession> session(op());
  return session->RecordRead(ATransaction, ADataClass, AStorage, AID);
}

RefPtr<IData> TSession::RecordRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                   bool ASearchArchive, const std::string& AID) {
  RefPtr<ISession> session(op());
  return session->RecordRead(ATransaction, ADataClass, ASearchArchive, AID);
}

// Nothing is kept here: the caller holds the transaction. AcquireScopeTransaction is the call that
// keeps one for the session.
RefPtr<ITransaction> TSession::AcquireTransaction() {
  RefPtr<ISession> session(op());
  return session->AcquireTransaction();
}

RefPtr<IClassMetadatas> TSession::DataClassGetMetadata(ITransaction* ATransaction,
                                                       IDataClass* ADataClass,
                                                       TDateTime AModifiedAfter) {
  return op()->DataClassGetMetadata(ATransaction, ADataClass, AModifiedAfter);
}

void TSession::DataClassSaveScript(ITransaction* ATransaction, IDataClass* ADataClass,
                                   const std::string& AScript) {
  // The stream lives on this stack frame and is gone when the call returns, so the server session
  // must be done with it by then.
  TMemoryStream script(AScript);
  op()->DataClassSaveScript(ATransaction, ADataClass, &script);
}

// ---------------------------------------------------------------------------
// Storages (the lists are made in client/documents/storage.cc)

RefPtr<IData> TSession::StoragesRead() { return op()->StoragesRead(); }

RefPtr<IData> TSession::StoragesRead(const std::string& ADataClassID) {
  return op()->StoragesRead(ADataClassID);
}

// Passwords are handed on as they come, so the caller must already have enciphered them, unlike in
// GranteeChangePassword. Nearly all arguments are strings, so the compiler does not notice two
// that are swapped: keep the order the same in the declaration, here and in the call below.
void TSession::StorageAdd(const std::string& AID, const std::string& AType,
                          const std::string& AName, const std::string& ALabel,
                          const std::string& ADescription, bool AReplicateGrantees,
                          bool AReadonly, const std::string& AOptions,
                          const std::string& ADataStorageName,
                          const std::string& ADataStorageHostName,
                          const std::string& ADataStorageUserName,
                          const std::string& ADataStoragePassword,
                          const std::string& ADataStorageCharset, bool ADataStorageUTC,
                          const std::string& ADataStorageDriver,
                          const std::string& AFileStorageName,
                          const std::string& AFileStorageHostName,
                          const std::string& AFileStorageUserName,
                          const std::string& AFileStoragePassword,
                          const std::string& AFileStorageDriver) {
  op()->StorageAdd(AID, AType, AName, ALabel, ADescription, AReplicateGrantees, AReadonly,
                   AOptions, ADataStorageName, ADataStorageHostName, ADataStorageUserName,
                   ADataStoragePassword, ADataStorageCharset, ADataStorageUTC, ADataStorageDriver,
                   AFileStorageName, AFileStorageHostName, AFileStorageUserName,
                   AFileStoragePassword, AFileStorageDriver);
}

// Takes the arguments in the same order as StorageAdd, and the passwords likewise already
// enciphered.
void TSession::StorageEdit(const std::string& AID, const std::string& AType,
                           const std::string& AName, const std::string& ALabel,
                           const std::string& ADescription, bool AReplicateGrantees,
                           bool AReadonly, const std::string& AOptions,
                           const std::string& ADataStorageName,
                           const std::string& ADataStorageHostName,
                           const std::string& ADataStorageUserName,
                           const std::string& ADataStoragePassword,
                           const std::string& ADataStorageCharset, bool ADataStorageUTC,
                           const std::string& ADataStorageDriver,
                           const std::string& AFileStorageName,
                           const std::string& AFileStorageHostName,
                           const std::string& AFileStorageUserName,
                           const std::string& AFileStoragePassword,
                           const std::string& AFileStorageDriver) {
  op()->StorageEdit(AID, AType, AName, ALabel, ADescription, AReplicateGrantees, AReadonly,
                    AOptions, ADataStorageName, ADataStorageHostName, ADataStorageUserName,
                    ADataStoragePassword, ADataStorageCharset, ADataStorageUTC,
                    ADataStorageDriver, AFileStorageName, AFileStorageHostName,
                    AFileStorageUserName, AFileStoragePassword, AFileStorageDriver);
}

void TSession::StorageDelete(const std::string& AID) { op()->StorageDelete(AID); }

// AMessages goes through as the caller's own pointer; it is neither checked nor emptied here, nor
// in the other schema forwards that take one.
RefPtr<ISchemaVerifies> TSession::DataClassStorageAttach(IDataClass* ADataClass,
                                                         IStorage* AStorage, bool ACreateSchema,
                                                         bool AActive,
                                                         std::vector<std::string>* AMessages) {
  return op()->DataClassStorageAttach(ADataClass, AStorage, ACreateSchema, AActive, AMessages);
}

void TSession::DataClassStorageUpdate(IDataClass* ADataClass, IStorage* AStorage, bool AActive) {
  op()->DataClassStorageUpdate(ADataClass, AStorage, AActive);
}

bool TSession::DataClassStorageDetach(IDataClass* ADataClass, IStorage* AStorage,
                                      bool ADeleteSchema, std::vector<std::string>* AMessages) {
  return op()->DataClassStorageDetach(ADataClass, AStorage, ADeleteSchema, AMessages);
}

RefPtr<ISchemaVerifies> TSession::DataClassStorageCreate(IDataClass* ADataClass,
                                                         IStorage* AStorage,
                                                         TSchemaKinds ACreateKinds,
                                                         std::vector<std::string>* AMessages) {
  return op()->DataClassStorageCreate(ADataClass, AStorage, ACreateKinds, AMessages);
}

std::string TSession::DataClassStorageCreateDDL(IDataClass* ADataClass, IStorage* AStorage,
                                                TSchemaKinds ACreateKinds) {
  return op()->DataClassStorageCreateDDL(ADataClass, AStorage, ACreateKinds);
}

std::string TSession::DataClassStorageAlterDDL(IDataClass* ADataClass, IStorage* AStorage,
                                               TSchemaKinds AAlterKinds) {
  return op()->DataClassStorageAlterDDL(ADataClass, AStorage, AAlterKinds);
}

RefPtr<ISchemaVerifies> TSession::DataClassSchemaAlter(IDataClass* ADataClass, IStorage* AStorage,
                                                       const std::vector<std::string>& AFields,
                                                       const std::vector<std::string>& AIndices,
                                                       std::vector<std::string>* AMessages) {
  return op()->DataClassSchemaAlter(ADataClass, AStorage, AFields, AIndices, AMessages);
}

RefPtr<ISchemaVerifies> TSession::DataClassSchemaDrop(IDataClass* ADataClass, IStorage* AStorage,
                                                      const std::vector<std::string>& AFields,
                                                      const std::vector<std::string>& AIndices,
                                                      std::vector<std::string>* AMessages) {
  return op()->DataClassSchemaDrop(ADataClass, AStorage, AFields, AIndices, AMessages);
}

RefPtr<ISchemaVerifies> TSession::DataClassSchemaRebuild(IDataClass* ADataClass,
                                                         IStorage* AStorage,
                                                         const std::vector<std::string>& AFields,
                                                         const std::vector<std::string>& AIndices,
                                                         std::vector<std::string>* AMessages) {
  return op()->DataClassSchemaRebuild(ADataClass, AStorage, AFields, AIndices, AMessages);
}

RefPtr<ISchemaVerifies> TSession::DataClassStorageVerify(IDataClass* ADataClass,
                                                         IStorage* AStorage) {
  return op()->DataClassStorageVerify(ADataClass, AStorage);
}

void TSession::DataClassDocumentSchema(IDataClass* ADataClass, IStorage* AStorage) {
  op()->DataClassDocumentSchema(ADataClass, AStorage);
}

void TSession::DataClassAccessSchema(IDataClass* ADataClass, IStorage* AStorage) {
  op()->DataClassAccessSchema(ADataClass, AStorage);
}

// False is the server session's own answer. A missing server session raises from op() instead, so
// the two cases stay distinct; the file storage test and the backups behave the same way.
bool TSession::StorageTestDataStorageConnection(const std::string& AStorageID) {
  return op()->StorageTestDataStorageConnection(AStorageID);
}

bool TSession::StorageTestFileStorageConnection(const std::string& AStorageID) {
  return op()->StorageTestFileStorageConnection(AStorageID);
}

bool TSession::StorageBackupDataStorage(const std::string& AID, const std::string& APath) {
  return op()->StorageBackupDataStorage(AID, APath);
}

bool TSession::StorageBackupFileStorage(const std::string& AID, const std::string& APath) {
  return op()->StorageBackupFileStorage(AID, APath);
}

TDataClass* TSession::GetChickenEggDataClass() {
  // The slot is assigned only after the class has been made, so an exception leaves it empty.
  if (!fChickenEggDataClass) fChickenEggDataClass = TDataClass::CreateChickenEggDataClass(this);
  return fChickenEggDataClass.get();
}

TDataClasses* TSession::GetDataClasses() {
  if (!fDataClasses) {
    // The slot is filled before the list is read. A nested call during Open or RetrieveClassMetas
    // therefore gets this same, still incomplete list instead of starting a second read, and
    // DataClassesCreated can show it too.
    fDataClasses = ::orv::New<TDataClasses>(this, true, true);
    try {
      fDataClasses->Open();
      fDataClasses->RetrieveClassMetas();
    } catch (...) {
      // Needed because the slot is already set: without the reset, later calls would take the
      // half-read list for a finished one.
      fDataClasses.reset();
      throw;
    }
    // Reached only after a complete read, and once per list made, since later calls skip this
    // block.
    Cache().Exclude(fDataClasses->CacheDir());
  }
  return fDataClasses.get();
}

IDataClass* TSession::GetAppDataClass() {
  // The first call may read the whole class list through GetDataClasses. If the lookup gives null,
  // the slot stays empty and the next call looks again. A class set with SetAppDataClass is
  // returned without touching the list.
  if (!fAppDataClass)
    fAppDataClass =
        RefPtr<IDataClass>(static_cast<IDataClass*>(GetDataClasses()->GetByName("SYS$APP")));
  return fAppDataClass.get();
}

// Null both when nobody is logged in and when the user is of another class, so callers must test
// the result even after a login.
TUser* TSession::LoggedUserRecord() const { return dynamic_cast<TUser*>(fLoggedUser.get()); }

// ---------------------------------------------------------------------------
// Grantees

RefPtr<IData> TSession::GranteesRead() {
  RefPtr<ISession> session(op());
  return session->GranteesRead();
}

RefPtr<IData> TSession::GranteesRead(std::uint16_t AType) {
  RefPtr<ISession> session(op());
  return session->GranteesRead(AType);
}

void TSession::GranteeAdd(const std::string& AID, const std::string& AName,
                          const std::string& ALabel, const std::string& ADistinguishedName,
                          bool AEnabled, std::uint16_t AGranteeType,
                          const std::string& ADescription, const std::string& AOccupation,
                          const std::string& ATitle, const std::string& AEmail,
                          std::int32_t ALockingPeriod) {
  RefPtr<ISession> session(op());
  session->GranteeAdd(AID, AName, ALabel, ADistinguishedName, AEnabled, AGranteeType, ADescription,
                      AOccupation, ATitle, AEmail, ALockingPeriod);
}

void TSession::GranteeEdit(const std::string& AID, const std::string& AName,
                           const std::string& ALabel, const std::string& ADistinguishedName,
                           bool AEnabled, std::uint16_t AGranteeType,
                           const std::string& ADescription, const std::string& AOccupation,
                           const std::string& ATitle, const std::string& AEmail,
                           std::int32_t ALockingPeriod) {
  RefPtr<ISession> session(op());
  session->GranteeEdit(AID, AName, ALabel, ADistinguishedName, AEnabled, AGranteeType, ADescription,
                       AOccupation, ATitle, AEmail, ALockingPeriod);
}

void TSession::GranteeDelete(const std::string& AID) {
  RefPtr<ISession> session(op());
  session->GranteeDelete(AID);
}

// Sends both the ID and the distinguished name, taken from the object at the time of the call.
// AGrantee must not be null, as it is used without a test.
RefPtr<IData> TSession::GranteeMembersRead(IGrantee* AGrantee) {
  RefPtr<ISession> session(op());
  return session->GranteeMembersRead(AGrantee->GetID(), AGrantee->GetDistinguishedName());
}

RefPtr<IData> TSession::GranteeMemberOfRead(IGrantee* AGrantee) {
  RefPtr<ISession> session(op());
  return session->GranteeMemberOfRead(AGrantee->GetID(), AGrantee->GetDistinguishedName());
}

void TSession::GranteeRelationAdd(const std::string& AGranteeID,
                                  const std::string& AGranteeParentID) {
  RefPtr<ISession> session(op());
  session->GranteeRelationAdd(AGranteeID, AGranteeParentID);
}

void TSession::GranteeRelationDelete(const std::string& AGranteeID,
                                     const std::string& AGranteeParentID) {
  RefPtr<ISession> session(op());
  session->GranteeRelationDelete(AGranteeID, AGranteeParentID);
}

// Both passwords must arrive as plain text, for they are enciphered here; text that is already
// enciphered would be enciphered a second time. No rights are checked on this side, unlike in
// GranteeResetPassword.
void TSession::GranteeChangePassword(const std::string& AID, const std::string& APassword,
                                     const std::string& AOldPassword) {
  RefPtr<ISession> session(op());
  session->GranteeChangePassword(AID, CryptPassword(APassword), CryptPassword(AOldPassword));
}

void TSession::GranteeResetPassword(const std::string& AID, const std::string& APassword) {
  // Tested before op(), so a user who is no administrator gets this error even when there is no
  // server session.
  if (!IsLoggedUserAdministrator())
    throw EClientError("TSession", "ResetPassword", -1, TErrorSeverity::esWarning,
                       "Only administrators can resset user passwords!");
  RefPtr<ISession> session(op());
  session->GranteeResetPassword(AID, CryptPassword(APassword));
}

void TSession::GranteeChangeLanguage(const std::string& AID, const std::string& ALanguage) {
  RefPtr<ISession> session(op());
  session->GranteeChangeLanguage(AID, ALanguage);
}

namespace {

// Makes the list once, opens it and keeps it and its records strong for
// scripts. A failed open keeps nothing.
template <class TList>
TList* OpenedGranteeList(TSession* session, RefPtr<TList>& slot) {
  if (!slot) {
    // Held in a local until it is open and strong, so an exception from either step leaves the
    // slot empty. Unlike in GetDataClasses, a nested call during Open would find the slot empty
    // and make a list of its own.
    RefPtr<TList> list = ::orv::New<TList>(session);
    list->Open();
    list->JSMakeStrong(true);
    slot = std::move(list);
  }
  return slot.get();
}

}  // namespace

// Each of the three lists has its own slot and is opened by itself; asking for the users does not
// read the groups.
TGrantees* TSession::GetGrantees() { return OpenedGranteeList(this, fGrantees); }
TUsers* TSession::GetUsers() { return OpenedGranteeList(this, fUsers); }
TGroups* TSession::GetGroups() { return OpenedGranteeList(this, fGroups); }

// ---------------------------------------------------------------------------
// Localizations

void TSession::SetEnableLocalizationLogging(bool on) {
  // Worked out once, at this call: with a user logged in and developer mode off, asking for true
  // stores false. A later login or change of developer mode does not alter the stored flag, so the
  // setter has to be called again after either.
  fLocalizationLogging = on && (!fLoggedUser || fDeveloperMode);
}

namespace {

// Reads the list afresh with the rows of one language tag: equal to a tag
// with a region, every regional variant of a bare language.
void ReadLanguage(TLocalizations& list, const std::string& language) {
  // The condition belongs to the list and GetLocalizations tries several languages on one list, so
  // the terms of the previous language must be cleared first.
  ICondition* condition = list.GetCondition();
  condition->Clear();
  // A hyphen marks a tag with a region: "de-AT" asks for rows equal to "de-AT", while "de" asks
  // for rows like "de-%", which takes in "de-DE" and "de-AT" but not a row tagged just "de".
  if (language.find('-') != std::string::npos)
    condition->Where("LANG", coEqual, Variant(language));
  else
    condition->Where("LANG", coLike, Variant(language + "-%"));
  // Closed first so that Open reads again under the new condition instead of leaving the rows of
  // the language before.
  list.Close();
  list.Open();
}

}  // namespace

// Null without a session language, even when the "langs" switch is given. A kept list is returned
// whatever the language has become since. Otherwise a user's own language rules out the switch;
// without one, the first entry of "langs" that has rows wins, and fLanguage is the last resort.
// The list stays local until a choice is made, so a failed read keeps nothing.
TLocalizations* TSession::GetLocalizations() {
  if (fLanguage.empty()) return nullptr;
  if (fLocalizations) return fLocalizations.get();
  RefPtr<TLocalizations> list = ::orv::New<TLocalizations>(this);
  // Set once, before the first read; ReadLanguage changes only the condition, so the order holds
  // for each language tried.
  list->GetSorting()->Add("TEXTOBJ", "asc");
  const bool userHasLanguage = fLoggedUser && !fLoggedUser->GetLanguage().empty();
  if (!userHasLanguage && HasSwitch("langs")) {
    const std::string langs = Switch("langs");
    std::size_t start = 0;
    // Splits at commas. For "fr,,de-AT" (size 9) start goes 0, 3, 4, 10 and the entries are "fr",
    // an empty one that is skipped, and "de-AT". When no comma is left, find gives npos and min
    // cuts it to the size, so start ends one past it and the loop stops. Entries are not trimmed:
    // a blank after a comma becomes part of the tag.
    while (start <= langs.size()) {
      const std::size_t end = std::min(langs.find(',', start), langs.size());
      const std::string entry = langs.substr(start, end - start);
      start = end + 1;
      if (entry.empty()) continue;
      ReadLanguage(*list, entry);
      if (list->Count() > 0) {
        // The session takes over the entry as written, so Language() answers "de" for a bare "de",
        // not the regional variant whose rows were found.
        fLanguage = entry;
        fLocalizations = std::move(list);
        return fLocalizations.get();
      }
    }
  }
  // Reached when the switch did not apply or none of its entries had rows. This result is kept
  // even when it is empty, so a language without texts is not read again at each call.
  ReadLanguage(*list, fLanguage);
  fLocalizations = std::move(list);
  return fLocalizations.get();
}

}  // namespace orv
