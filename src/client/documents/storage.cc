/*
 * Implements the client's storage records, their lists and the session's two cached lists. Column
 * reads and writes go through Text() and Write() of the record, and the database and file-store
 * views are thin windows on that same record, so an edit made in a view is saved with the record.
 * Saving or deleting turns into a call on the client session: a record with a data class is
 * attached, updated or detached as an assignment, while one without is added, edited or deleted as
 * a storage. Lists read their rows through the session when opened, and changes are guarded by the
 * logged-in user's right "s".
 */
#include "client/documents/storage.h"

#include <mutex>

#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/records/security.h"
#include "client/session/session.h"
#include "common/environment.h"
#include "common/identifiers.h"
#include "common/login_token.h"
#include "common/safe_path.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"
#include "common/session_interface.h"
#include "rtl/exception.h"
#include "rtl/text.h"

namespace orv {

namespace {

constexpr const char* kStorageFieldsFile = "storages.fields";
constexpr const char* kStorageClassName = "SYS$STORAGE";

// Adds one column to the layout and returns it, so that the caller can go on configuring it, as is
// done for STATE. The data type is a fixed string whatever the kind, so flags and states are kept
// as short texts.
TClassField* AppendField(TClassFields& fields, const char* name, const char* label,
                         TClassField::Kind kind, std::int32_t size, bool must,
                         TDataClassField::Visibility visibility, const Variant& defaultValue) {
  TClassField* field = fields.Add();
  field->SetName(name);
  field->SetLabel(label);
  field->SetKind(kind);
  field->SetDataType(TClassField::DataType::dtFixString);
  field->SetSize(size);
  field->SetIsMust(must);
  field->SetVisibilityFlags(visibility);
  field->SetDefaultValue(defaultValue);
  return field;
}

// Reads the layout file anew on each call, so the caller gets a layout of its own.
// ClassStorageFields() relies on this: the four columns it appends do not show up in the layout of
// the management list.
RefPtr<TClassFields> LoadStorageFields() {
  RefPtr<TClassFields> fields(new TClassFields(kStorageClassName, true));
  fields->LoadFromFile(Environment().ApplicationDir() + kStorageFieldsFile);
  return fields;
}

// The layout of every class-storage list: the storage's columns and the four
// columns of the assignment. Built once and kept for the process.
TClassFields* ClassStorageFields() {
  static RefPtr<TClassFields> shared;
  static std::mutex guard;
  // The lock is held through the whole build, so two threads asking at once cannot both load the
  // file and append the columns.
  std::lock_guard lock(guard);
  if (!shared) {
    RefPtr<TClassFields> fields = LoadStorageFields();
    const TDataClassField::Visibility none{};
    const TDataClassField::Visibility attribute{TDataClassField::inAttribute};
    AppendField(*fields, "CLS", "", TClassField::Kind::Data, 32, true, none, Variant());
    // A new assignment starts as "-", unverified. GetIsOperational() accepts "V" and "O",
    // GetIsValid() only "V", so a change to these letters must be made there too.
    TClassField* state = AppendField(*fields, "STATE", "Status", TClassField::Kind::StaticLookUp,
                                     1, true, attribute, Variant("-"));
    TClassFieldStaticLookupItems& values = state->GetStaticLookUp()->Values();
    for (const auto& [value, label] :
         {std::pair{"-", "Structure is unverified"}, std::pair{"V", "Structure is valid"},
          std::pair{"O", "Structure is mismatched, but operational"},
          std::pair{"I", "Structure is invalid"}}) {
      auto* item = values.Add();
      item->SetValue(std::string(value));
      item->SetLabel(label);
    }
    AppendField(*fields, "VERIFY", "Verify", TClassField::Kind::Data, 512, false, attribute,
                Variant());
    AppendField(*fields, "ACTV", "", TClassField::Kind::Data, 1, true, none, Variant("T"));
    // The finished layout is stored last. If loading or appending raises, shared stays empty and
    // the next call builds it again instead of using half a layout.
    shared = fields;
  }
  // The static reference keeps ownership; callers get a plain pointer to a layout that other lists
  // use as well, so changing it would change them all.
  return shared.get();
}

// Gives an empty text for an empty one, since substr(0, 1) is valid at position 0 of an empty
// string.
std::string FirstLetter(const std::string& text) { return text.substr(0, 1); }

// Every change of a storage needs the right "s" of the logged-in user's
// record; a session without one changes nothing.
void CheckManageStoragesRight(TSession* session) {
  // A null session is treated like a session without a user record. This matters because
  // ClientSession() gives null when the session is of another type.
  TUser* user = session ? session->LoggedUserRecord() : nullptr;
  if (!user)
    throw EAccessDenied("Managing storages needs a logged-in user.");
  user->CheckRight("s", true);
}

}  // namespace

// ---------------------------------------------------------------------------
// TDataClassStorage

TDataClassStorage::TDataClassStorage(TSessionBase* ASession, TClassFields* AFields,
                                     TRecords* ARecords, TDataClass* ADataClass)
    : TRecord(ASession, AFields, ARecords),
      fDataClass(ADataClass),
      fIsClassStorage(ARecords && static_cast<TDataClassStorages*>(ARecords)->IsClassStorages()) {
}

TDataClassStorage::~TDataClassStorage() = default;

TSession* TDataClassStorage::ClientSession() const { return dynamic_cast<TSession*>(fSession); }

// The new record gets the same list as its parent, and the constructor takes the class-storage
// flag from that list, so both records are of the same kind.
RefPtr<TRecord> TDataClassStorage::CreateRecord() {
  return New<TDataClassStorage>(fSession, fFields.get(), fRecords, fDataClass);
}

// A column that the layout lacks reads as empty instead of raising. Write() differs: it looks the
// column up through CheckedIndex().
std::string TDataClassStorage::Text(std::string_view column) const {
  const std::int32_t index = IndexOfField(column);
  return index < 0 ? std::string() : V2Str(GetValueByIndex(index));
}

void TDataClassStorage::Write(std::string_view column, const Variant& value) {
  SetValueByIndex(CheckedIndex(column), value);
}

// Gives the date without its time of day by cutting the fraction: a stored 45000.75 comes back as
// 45000.0. A missing column or an empty value gives 0.0, so callers cannot tell "not set" from day
// zero.
TDateTime TDataClassStorage::DateOf(std::string_view column) const {
  const std::int32_t index = IndexOfField(column);
  if (index < 0 || IsValueEmpty(index)) return TDateTime(0.0);
  return TDateTime(static_cast<double>(static_cast<std::int64_t>(V2Float(GetValueByIndex(index)))));
}

std::string TDataClassStorage::GetID() { return Text("ID"); }

std::string TDataClassStorage::GetDescripiton() {
  return fIsClassStorage ? std::string() : Text("DESCRIPTION");
}

std::string TDataClassStorage::GetType() { return FirstLetter(Text("TYP")); }

// The type can be chosen only while the record is new. Just the first letter is stored, so
// "Archive" becomes "A", the letter the archive period setters test for.
void TDataClassStorage::SetType(std::string type) {
  if (!IsNew()) throw Exception("It is not allowed to change existing Storage's type!");
  Write("TYP", FirstLetter(type));
}

// Ends a non-empty list with a comma, so that each option is followed by one: "a,b" reads as
// "a,b,", while "a," and an empty text stay as they are. BeforeSave() sends this form, not the raw
// column.
std::string TDataClassStorage::GetOptions() {
  std::string options = Text("OPT");
  if (!options.empty() && options.back() != ',') options += ',';
  return options;
}

// On a new storage the type must be set to "A" before the period, or this raises. The value is
// stored with its time of day, which DateOf() drops on reading.
void TDataClassStorage::SetArchivalPeriodStart(TDateTime date) {
  if (GetType() != "A") throw Exception("Archive Period is valid only for 'Archive' storage type!");
  Write("APS", date.fValue);
}

void TDataClassStorage::SetArchivalPeriodEnd(TDateTime date) {
  if (GetType() != "A") throw Exception("Archive Period is valid only for 'Archive' storage type!");
  Write("APE", date.fValue);
}

// Being active is a property of the assignment. A plain storage always reads as active and
// SetActive() leaves it unchanged, which lets AfterAdd() call the setter for either kind.
bool TDataClassStorage::GetActive() { return fIsClassStorage ? BoolOf("ACTV") : true; }

void TDataClassStorage::SetActive(bool active) {
  if (fIsClassStorage) Write("ACTV", active ? "T" : "F");
}

// Mismatched but working structures count as operational, though not as valid. "-" and "I" do not,
// and neither does a plain storage, whose state reads as empty.
bool TDataClassStorage::GetIsOperational() {
  const std::string state = GetStructureVerifyState();
  return state == "V" || state == "O";
}

// The view is made on first use and then reused. The record holds the counted reference and the
// view points back with a plain pointer, so neither the returned pointer nor the view may be used
// once the record is gone.
IDataStorage* TDataClassStorage::GetDataStorage() {
  if (!fDataStorage) fDataStorage = New<TDataStorage>(this);
  return fDataStorage.get();
}

IFileStorage* TDataClassStorage::GetFileStorage() {
  if (!fFileStorage) fFileStorage = New<TFileStorage>(this);
  return fFileStorage.get();
}

// Read-only wins over the stored flag. The system storage replicates whatever REPLG holds, because
// GetReadonly() is false for it.
bool TDataClassStorage::GetReplicateGrantees() {
  if (GetReadonly()) return false;
  return GetIsSystem() || BoolOf("REPLG");
}

// Both checks come before the write, so a refused change leaves REPLG as it was. To turn
// replication on for a read-only storage, read-only must be switched off first.
void TDataClassStorage::SetReplicateGrantees(bool replicate) {
  if (!replicate && GetIsSystem())
    throw Exception(
        "It is not allowed to disable grantees replication (record's security support) on the "
        "system storage!");
  if (replicate && GetReadonly())
    throw Exception("We cannot replicate grantees on a read-only storage!");
  Write("REPLG", replicate ? "T" : "F");
}

// The READONLY column is ignored for the system storage, so a stored "T" there has no effect.
bool TDataClassStorage::GetReadonly() { return !GetIsSystem() && BoolOf("READONLY"); }

void TDataClassStorage::SetReadonly(bool readonly) {
  if (readonly && GetIsSystem()) throw Exception("System storage cannot be read-only!");
  Write("READONLY", readonly ? "T" : "F");
  // Keeps the stored flags consistent, as a read-only storage cannot replicate grantees. The old
  // choice is not remembered: after SetReadonly(true) and then SetReadonly(false), REPLG is still
  // "F" and has to be set again.
  if (readonly) Write("REPLG", "F");
}

// A plain storage belongs to no data class and answers with the system storage's ID instead of an
// empty text.
std::string TDataClassStorage::GetDataClassID() {
  return fIsClassStorage ? Text("CLS") : std::string(kSystemStorageID);
}

std::string TDataClassStorage::GetStructureVerifyState() {
  return fIsClassStorage ? Text("STATE") : std::string();
}

std::string TDataClassStorage::GetStructureVerifyDescription() {
  return fIsClassStorage ? Text("VERIFY") : std::string();
}

// The folder is derived from the storage's name, not its ID, so a renamed storage gets another
// cache folder. The result ends with a slash, ready for a file name to be added.
std::string TDataClassStorage::CacheDir() {
  return SafeJoin(SessionCacheRoot(ClientSession()) + "Storages",
                  SafePathSegment(AdjustForFileSystem(GetName()))) +
         "/";
}

void TDataClassStorage::CheckManageStorages() const {
  CheckManageStoragesRight(ClientSession());
}

// The right is checked before the base class acts, so a refusal leaves the record's state
// untouched.
void TDataClassStorage::Edit() {
  CheckManageStorages();
  TRecord::Edit();
}

void TDataClassStorage::Delete() {
  CheckManageStorages();
  TRecord::Delete();
}

// Sends the record to the server. The right is asked for again here because a new record can reach
// this point without passing through Edit().
void TDataClassStorage::BeforeSave(bool& allow) {
  CheckManageStorages();
  TRecord::BeforeSave(allow);
  TSession* session = ClientSession();
  // The data class, not the class-storage flag, decides the route. Append() therefore has to set
  // it on the records it takes in.
  if (fDataClass) {
    if (IsNew())
      session->DataClassStorageAttach(fDataClass, this, false, GetActive(), nullptr);
    else if (IsModified())
      session->DataClassStorageUpdate(fDataClass, this, GetActive());
    // Stops here so that an assignment never sends the storage's own settings. Its views read as
    // empty, and the calls below would pass those empty values on.
    return;
  }
  if (!IsNew() && !IsModified()) return;
  IDataStorage* db = GetDataStorage();
  IFileStorage* fs = GetFileStorage();
  // Adding and editing take the same arguments, so one call serves both through a member pointer.
  // The two passwords are read with the record's Text(), which gives the stored cipher text;
  // GetPassword() of the views would decrypt it.
  const auto send = IsNew() ? &TSession::StorageAdd : &TSession::StorageEdit;
  (session->*send)(GetID(), GetType(), GetName(), GetLabel(), GetDescripiton(),
                   GetReplicateGrantees(), GetReadonly(), GetOptions(), db->GetName(),
                   db->GetHostName(), db->GetUserName(), Text("DSPWD"), db->GetCharset(),
                   db->GetUTC(), db->GetDriver(), fs->GetName(), fs->GetHostName(),
                   fs->GetUserName(), Text("FSPWD"), fs->GetDriver());
}

void TDataClassStorage::BeforeDelete(bool& allow, bool& keepInDeletedList) {
  CheckManageStorages();
  TRecord::BeforeDelete(allow, keepInDeletedList);
  // A new record has not been sent to the server, so there is nothing to remove there.
  if (IsNew()) return;
  // For an assignment only the link between class and storage is detached. Without a data class
  // the storage itself is deleted by its ID.
  if (fDataClass)
    ClientSession()->DataClassStorageDetach(fDataClass, this, true, nullptr);
  else
    ClientSession()->StorageDelete(GetID());
}

void TDataClassStorage::Assign(TRecord& ASource) {
  if (!dynamic_cast<TDataClassStorage*>(&ASource))
    throw Exception(ASource.ClassName() + " cannot be assigned to TDataClassStorage");
  TRecord::Assign(ASource);
}

// Guards the structure operations, which need a class whose structure is to be compared or built.
// The message names the public call, so that the failure points at the caller's mistake.
TDataClass* TDataClassStorage::StructureClass(std::string_view AMessage) const {
  Assert(fDataClass != nullptr, AMessage);
  return fDataClass;
}

RefPtr<ISchemaVerifies> TDataClassStorage::StructureVerify() {
  TDataClass* cls = StructureClass(
      "StructureVerify() is available only via DataClass.WorkingStorages/ArchiveStorages!");
  return ClientSession()->DataClassStorageVerify(cls, this);
}

void TDataClassStorage::StructureDocumentSupport() {
  TDataClass* cls = StructureClass(
      "StructureDocumentSupport() is available only via "
      "DataClass.WorkingStorages/ArchiveStorages!");
  ClientSession()->DataClassDocumentSchema(cls, this);
}

void TDataClassStorage::StructureAccessSupport() {
  TDataClass* cls = StructureClass(
      "StructureAccessSupport() is available only via DataClass.WorkingStorages/ArchiveStorages!");
  ClientSession()->DataClassAccessSchema(cls, this);
}

namespace {
// The DDL texts are asked for with all six kinds, while StructureCreate() leaves the choice to its
// caller.
TSchemaKinds AllSchemaKinds() {
  return TSchemaKinds{sdkTable,       sdkPrimaryKeys,  sdkForeignKeys,
                      sdkUniqueKeys,  sdkConstraints,  sdkIndices};
}
}  // namespace

std::string TDataClassStorage::StructureCreateDDL() {
  TDataClass* cls =
      StructureClass("CreateDDL() is available only via DataClass.WorkingStorages/ArchiveStorages!");
  return ClientSession()->DataClassStorageCreateDDL(cls, this, AllSchemaKinds());
}

std::string TDataClassStorage::StructureAlterDDL() {
  TDataClass* cls =
      StructureClass("AlterDDL() is available only via DataClass.WorkingStorages/ArchiveStorages!");
  return ClientSession()->DataClassStorageAlterDDL(cls, this, AllSchemaKinds());
}

// A missing data class is reported before the right is checked, and both come before the session
// is called. The alter, drop and rebuild operations below keep the same order. AMessages is handed
// on as it is.
RefPtr<ISchemaVerifies> TDataClassStorage::StructureCreate(TSchemaKinds AKinds,
                                                           std::vector<std::string>* AMessages) {
  TDataClass* cls = StructureClass(
      "StructureCreate() is available only via DataClass.WorkingStorages/ArchiveStorages!");
  CheckManageStorages();
  return ClientSession()->DataClassStorageCreate(cls, this, AKinds, AMessages);
}

RefPtr<ISchemaVerifies> TDataClassStorage::StructureAlter(const std::vector<std::string>& AFields,
                                                          const std::vector<std::string>& AIndices,
                                                          std::vector<std::string>* AMessages) {
  TDataClass* cls = StructureClass(
      "StructureAlter() is available only via DataClass.WorkingStorages/ArchiveStorages!");
  CheckManageStorages();
  return ClientSession()->DataClassSchemaAlter(cls, this, AFields, AIndices, AMessages);
}

RefPtr<ISchemaVerifies> TDataClassStorage::StructureDrop(const std::vector<std::string>& AFields,
                                                         const std::vector<std::string>& AIndices,
                                                         std::vector<std::string>* AMessages) {
  TDataClass* cls = StructureClass(
      "StructureDrop() is available only via DataClass.WorkingStorages/ArchiveStorages!");
  CheckManageStorages();
  return ClientSession()->DataClassSchemaDrop(cls, this, AFields, AIndices, AMessages);
}

RefPtr<ISchemaVerifies> TDataClassStorage::StructureRebuild(
    const std::vector<std::string>& AFields, const std::vector<std::string>& AIndices,
    std::vector<std::string>* AMessages) {
  TDataClass* cls = StructureClass(
      "StructureRebuild() is available only via DataClass.WorkingStorages/ArchiveStorages!");
  CheckManageStorages();
  return ClientSession()->DataClassSchemaRebuild(cls, this, AFields, AIndices, AMessages);
}

// ---------------------------------------------------------------------------
// The database and file-store views

std::string TDataStorage::Text(std::string_view column) const {
  // All getters but GetName() and GetUTC() come through here, so this one test hides the
  // connection settings of a class storage.
  return fDataClassStorage->IsClassStorage() ? std::string() : fDataClassStorage->Text(column);
}

void TDataStorage::Write(std::string_view column, const Variant& value) {
  if (!fDataClassStorage->IsClassStorage()) fDataClassStorage->Write(column, value);
}

// Asks the record directly and so bypasses the test in the view's own Text(); this is what keeps
// the name readable on a class storage. SetName() still goes through Write() and is ignored there.
std::string TDataStorage::GetName() { return fDataClassStorage->Text("DSNAME"); }

// An empty column means that no password is stored and is returned as it is, without calling the
// cipher.
std::string TDataStorage::GetPassword() {
  const std::string stored = Text("DSPWD");
  return stored.empty() ? std::string() : DecryptPassword(stored);
}

// The value is encrypted before it reaches the record, so the column holds cipher text from the
// moment of the edit, not only after saving.
void TDataStorage::SetPassword(std::string value) { Write("DSPWD", CryptPassword(value)); }

// A class storage answers true without looking at the column. On a plain storage a missing column
// counts as false.
bool TDataStorage::GetUTC() {
  if (fDataClassStorage->IsClassStorage()) return true;
  const std::int32_t index = fDataClassStorage->IndexOfField("DSUTC");
  return index >= 0 && V2Bool(fDataClassStorage->GetValueByIndex(index));
}

// Stores a boolean, not the "T" or "F" of the record's other flags, which is why GetUTC() reads it
// with V2Bool() and not by comparing with "T".
void TDataStorage::SetUTC(bool value) { Write("DSUTC", value); }

// Only the storage's ID is passed, so edits that have not been saved yet are not part of the test.
bool TDataStorage::TestConnection() {
  return fDataClassStorage->ClientSession()->StorageTestDataStorageConnection(
      fDataClassStorage->GetID());
}

bool TDataStorage::Backup(const std::string& APath) {
  return fDataClassStorage->ClientSession()->StorageBackupDataStorage(
      fDataClassStorage->GetID(), APath);
}

// Saves the whole record, including pending changes made outside this view.
void TDataStorage::Save() { fDataClassStorage->Save(); }

std::string TFileStorage::Text(std::string_view column) const {
  return fDataClassStorage->IsClassStorage() ? std::string() : fDataClassStorage->Text(column);
}

void TFileStorage::Write(std::string_view column, const Variant& value) {
  if (!fDataClassStorage->IsClassStorage()) fDataClassStorage->Write(column, value);
}

// Read past the class-storage test, as in TDataStorage::GetName().
std::string TFileStorage::GetName() { return fDataClassStorage->Text("FSNAME"); }

std::string TFileStorage::GetPassword() {
  const std::string stored = Text("FSPWD");
  return stored.empty() ? std::string() : DecryptPassword(stored);
}

void TFileStorage::SetPassword(std::string value) { Write("FSPWD", CryptPassword(value)); }

void TFileStorage::FileArchive(const std::string&, std::string&) {
  throw Exception("FileStorage.FileArchive cannot be used on the client side!");
}

void TFileStorage::FileRetrieve(const std::string&, std::string&) {
  throw Exception("FileStorage.FileRetrieve cannot be used on the client side!");
}

void TFileStorage::FileDelete(const std::string&) {
  throw Exception("FileStorage.FileDelete cannot be used on the client side!");
}

bool TFileStorage::TestConnection() {
  return fDataClassStorage->ClientSession()->StorageTestFileStorageConnection(
      fDataClassStorage->GetID());
}

bool TFileStorage::Backup(const std::string& APath) {
  return fDataClassStorage->ClientSession()->StorageBackupFileStorage(
      fDataClassStorage->GetID(), APath);
}

void TFileStorage::Save() { fDataClassStorage->Save(); }

// ---------------------------------------------------------------------------
// TDataClassStorages

namespace {
// The management list owns a layout read afresh; class-storage lists share
// one. The base list holds a counted reference either way.
RefPtr<TClassFields> ListFields(bool isClassStorages) {
  // Returned as a counted reference because a freshly loaded layout has no other owner; the
  // temporary keeps it alive until the base list's constructor has taken its own reference.
  return isClassStorages ? RefPtr<TClassFields>(ClassStorageFields()) : LoadStorageFields();
}
}  // namespace

TDataClassStorages::TDataClassStorages(TSessionBase* ASession, bool AIsClassStorages,
                                       TDataClass* ADataClass, std::string AStorageType)
    : TRecords(ASession, ListFields(AIsClassStorages).get()),
      fIsClassStorages(AIsClassStorages),
      fDataClass(ADataClass),
      fDataClassStoragesType(std::move(AStorageType)) {}

TDataClassStorages::~TDataClassStorages() = default;

RefPtr<TRecords> TDataClassStorages::CreateRecords() {
  return New<TDataClassStorages>(fSession, fIsClassStorages, fDataClass, fDataClassStoragesType);
}

// Passes this list to the record, whose constructor reads IsClassStorages() from it, and hands on
// the data class that later decides how the record is saved.
RefPtr<TRecord> TDataClassStorages::CreateRecord() {
  return New<TDataClassStorage>(fSession, Fields(), this, fDataClass);
}

// Opening an open list does nothing, so callers need not check first. A class-storage list asks
// for the assignments of its class, or passes an empty ID when it has none; the management list
// uses the call without an argument. The base Open() comes last and is not reached if reading or
// loading raises.
void TDataClassStorages::Open() {
  if (IsOpened()) return;
  TSession* session = dynamic_cast<TSession*>(fSession);
  RefPtr<IData> table =
      fIsClassStorages
          ? session->StoragesRead(fDataClass ? fDataClass->GetID() : std::string())
          : session->StoragesRead();
  Load(table.get());
  TRecords::Open();
}

RefPtr<IStorage> TDataClassStorages::AddStorage() {
  if (fDataClass)
    throw Exception(
        "Cannot call DataClass.Storages.Add(). Use DataClass.Storages.Append( storage ) intead! "
        "To add storage use management.Storages.Add(). ");
  // Checked before the record is added, so a refusal leaves no stray entry in the list.
  CheckManageStoragesRight(dynamic_cast<TSession*>(fSession));
  auto* added = static_cast<TDataClassStorage*>(TRecords::Add());
  return RefPtr<IStorage>(static_cast<IStorage*>(added));
}

// Gives an added record its ID and a starting value for its main settings. On a class-storage list
// the view setters further down have no effect, as the views do not write to class storages.
void TDataClassStorages::AfterAdd(TRecord* ARecord) {
  TRecords::AfterAdd(ARecord);
  auto* storage = static_cast<TDataClassStorage*>(ARecord);
  storage->Write("ID", UpperCase(NewGuid()));  // client-made IDs are upper case
  storage->SetName("STORAGE");
  storage->SetLabel("Storage");
  // Written directly, so the letter comes from the list and neither the test for a new record nor
  // the cut to one letter in SetType() applies.
  storage->Write("TYP", fDataClassStoragesType);
  storage->SetDescripiton("");
  storage->SetActive(true);
  IDataStorage* db = storage->GetDataStorage();
  db->SetName("");
  db->SetHostName("");
  db->SetUserName("");
  db->SetPassword("");
  db->SetCharset("");
  db->SetDriver("");
  IFileStorage* fs = storage->GetFileStorage();
  fs->SetName("");
  fs->SetHostName("");
  fs->SetUserName("");
  fs->SetPassword("");
  fs->SetDriver("");
}

// Puts a storage into the list of a data class. Nothing is sent to the server here; that happens
// when the appended record is saved.
RefPtr<IStorage> TDataClassStorages::Append(TDataClassStorage* AStorage) {
  if (!fDataClass)
    throw Exception(
        "TDataClassStorages.Append(const AStorage: TDataClassStorage) is only available on "
        "DataClass.Storages collection");
  TDataClassStorage* appended = nullptr;
  if (AStorage->IsClassStorage()) {
    appended = static_cast<TDataClassStorage*>(TRecords::Append(AStorage, false, false, false));
  } else {
    appended = static_cast<TDataClassStorage*>(TRecords::Append(AStorage, true, false, true));
    // Marks the copy as new although its source may be long saved, so that BeforeSave() attaches
    // it to the class instead of updating an assignment that does not exist yet.
    appended->SetStatus(usNew);
    appended->Write("CLS", fDataClass->GetID());
    appended->Write("ACTV", "T");
    // The copy's structure has not been checked for this class: it is active at once, but with "-"
    // GetIsOperational() stays false until the state becomes "V" or "O".
    appended->Write("STATE", "-");
    appended->Write("VERIFY", "");
  }
  // Needed in both branches. A record from the session-wide list carries no data class, and
  // without one StructureClass() would fail and BeforeSave() would treat the record as a plain
  // storage.
  appended->SetDataClass(fDataClass);
  return RefPtr<IStorage>(static_cast<IStorage*>(appended));
}

void TDataClassStorages::Delete(TDataClassStorage* AStorage) {
  if (AStorage) AStorage->Delete();
}

void TDataClassStorages::Assign(TRecords& Source) {
  if (!dynamic_cast<TDataClassStorages*>(&Source))
    throw Exception(Source.ClassName() + " cannot be assigned to TDataClassStorages");
  TRecords::Assign(Source);
}

std::string TDataClassStorages::CacheDir() { return Environment().CacheRootDir() + "Storages/"; }

RefPtr<IStorage> TDataClassStorages::Get(std::int32_t index) {
  return RefPtr<IStorage>(static_cast<IStorage*>(GetObject(index)));
}

// Gives a null reference when no storage matches, so callers must test the result; GetByName()
// does the same.
RefPtr<IStorage> TDataClassStorages::GetByID(std::string_view id) {
  auto* found = Find<TDataClassStorage>("ID", std::string(id), false);
  return RefPtr<IStorage>(found ? static_cast<IStorage*>(found) : nullptr);
}

RefPtr<IStorage> TDataClassStorages::GetByName(std::string_view name) {
  auto* found = Find<TDataClassStorage>("NAME", std::string(name), false);
  return RefPtr<IStorage>(found ? static_cast<IStorage*>(found) : nullptr);
}

// Collects the matching records into a new list of the same kind. Types are compared as single
// letters, so "A" finds archive storages while "Archive" finds none.
RefPtr<IStorages> TDataClassStorages::GetByType(std::string_view type) {
  RefPtr<TDataClassStorages> list =
      New<TDataClassStorages>(fSession, fIsClassStorages, fDataClass, fDataClassStoragesType);
  // The base Append() is named on purpose: this class's own raises on a list without a data class
  // and would turn plain storages into new assignments.
  for (TDataClassStorage* storage : TRecords::ToArray<TDataClassStorage>())
    if (storage->GetType() == type) list->TRecords::Append(storage, false, false, false);
  return RefPtr<IStorages>(static_cast<IStorages*>(list.get()));
}

// The array holds counted references, unlike Filter(), whose plain pointers do not keep the
// records alive.
std::vector<RefPtr<IStorage>> TDataClassStorages::ToArray() {
  std::vector<RefPtr<IStorage>> result;
  for (TDataClassStorage* storage : TRecords::ToArray<TDataClassStorage>())
    result.emplace_back(static_cast<IStorage*>(storage));
  return result;
}

std::vector<TDataClassStorage*> TDataClassStorages::Filter(
    const std::function<bool(TDataClassStorage*)>& APredicate) const {
  // An empty std::function would raise std::bad_function_call when called, so it is stopped here,
  // even for an empty list.
  Assert(static_cast<bool>(APredicate));
  std::vector<TDataClassStorage*> result;
  for (TDataClassStorage* storage : TRecords::ToArray<TDataClassStorage>())
    if (APredicate(storage)) result.push_back(storage);
  return result;
}

// ---------------------------------------------------------------------------
// The session's lists

namespace {
// Makes and opens the list on first use, then returns the same one. It has no data class, so the
// class-storage variant covers all classes, and storages added to it get the type "W".
TDataClassStorages* OpenedStorages(TSession* session, RefPtr<TDataClassStorages>& list,
                                   bool classStorages) {
  if (!list) {
    RefPtr<TDataClassStorages> made =
        New<TDataClassStorages>(session, classStorages, nullptr, std::string("W"));
    made->Open();
    // Stored only after Open() has succeeded. If reading raises, the session keeps no list and the
    // next call tries again.
    list = made;
  }
  return list.get();
}
}  // namespace

TDataClassStorages* TSession::GetStorages() { return OpenedStorages(this, fStorages, false); }

// Kept apart from the list of GetStorages(), since its records are assignments with the four extra
// columns.
TDataClassStorages* TSession::GetDataClassStorages() {
  return OpenedStorages(this, fDataClassStorages, true);
}

}  // namespace orv
