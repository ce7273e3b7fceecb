/*
 * Keeps number generators in step between their records, the server and the script classes made
 * from their code. The list reads its rows through the session when opened; a save sends the
 * server an add or an edit and then has the session evaluate one script made from the session's
 * whole list. A record can also hold one script object strongly, which it gives up before a save
 * so that no object of an older class stays bound. The session makes its list on first use, and
 * data records find their generators there by name.
 */
#include "client/documents/system_generator.h"

#include <vector>

#include "client/records/data_record.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "client/v8/js_object.h"
#include "common/cache.h"
#include "common/environment.h"
#include "common/identifiers.h"
#include "common/js.h"
#include "common/log.h"
#include "common/variant_utils.h"
#include "rtl/exception.h"

namespace orv {

namespace {

constexpr const char* kGeneratorFieldsFile = "generators.fields";
constexpr const char* kGeneratorClassName = "SYS$GENERATOR";

RefPtr<TClassFields> LoadGeneratorFields() {
  RefPtr<TClassFields> fields(new TClassFields(kGeneratorClassName, true));
  fields->LoadFromFile(Environment().ApplicationDir() + kGeneratorFieldsFile);
  return fields;
}

// The name becomes a class name of the generators script: anything but a
// plain identifier is refused before the server hears of it.
void CheckGeneratorName(const std::string& AName) {
  // All classes are evaluated as one script, so a name such as "ORDER NO", with its space, would
  // break the classes of the other generators too.
  if (!IsJsIdentifier(AName))
    throw EClientError("Generator name \"" + AName + "\" is not a valid script identifier");
}

}  // namespace

// ---------------------------------------------------------------------------
// TSystemGenerator

TSystemGenerator::TSystemGenerator(TSessionBase* ASession, TClassFields* AFields,
                                   TRecords* ARecords)
    : TRecord(ASession, AFields, ARecords) {}

// Not left to the member's own destructor: the object has to be made weak again before its
// reference goes.
TSystemGenerator::~TSystemGenerator() { ReleaseJsObject(); }

// Gives null when the session is not a TSession, so the methods that send requests need a record
// of a client session.
TSession* TSystemGenerator::ClientSession() const { return dynamic_cast<TSession*>(fSession); }

RefPtr<TRecord> TSystemGenerator::CreateRecord() {
  return New<TSystemGenerator>(fSession, Fields(), Records());
}

std::string TSystemGenerator::Text(std::string_view AField) const {
  return V2Str(GetValueByName(AField));
}

std::string TSystemGenerator::GetID() const {
  const Variant& id = GetValueByName("ID");
  return VarIsNullOrEmptyOrClear(id) ? std::string() : V2Guid(id);
}

std::string TSystemGenerator::GetName() { return Text("NAME"); }
void TSystemGenerator::SetName(const std::string& AName) { SetValueByName("NAME", AName); }
std::string TSystemGenerator::GetCode() const { return Text("CODE"); }
void TSystemGenerator::SetCode(const std::string& ACode) { SetValueByName("CODE", ACode); }
std::int32_t TSystemGenerator::GetStart() const { return V2Int(GetValueByName("STARTWITH")); }
void TSystemGenerator::SetStart(std::int32_t AStart) { SetValueByName("STARTWITH", AStart); }
std::int32_t TSystemGenerator::GetIncrement() const {
  return V2Int(GetValueByName("INCREMENTBY"));
}
void TSystemGenerator::SetIncrement(std::int32_t AIncrement) {
  SetValueByName("INCREMENTBY", AIncrement);
}

// The sequence is asked for by the record's current name, so a name set but not yet saved is what
// the server gets.
Variant TSystemGenerator::NextValue() { return ClientSession()->GeneratorNextValue(GetName()); }

void TSystemGenerator::Reset(std::int32_t AToValue) {
  if (IsNew()) return;
  // The value takes the place of the start, and the final true sets this apart from a save's edit.
  // With a start of 1, Reset(100) sends 100 while GetStart still returns 1. Name, code and
  // increment go as the record holds them now, unsaved changes included.
  ClientSession()->GeneratorEdit(GetID(), GetName(), GetCode(), AToValue, GetIncrement(), true);
}

// Null only unbinds. Binding the same object again works because the by-value parameter keeps it
// alive between being made weak and being made strong.
void TSystemGenerator::SetJsObject(RefPtr<Tv8Object> AObject) {
  ReleaseJsObject();
  if (!AObject) return;
  Tv8ObjectHelper::MakeStrong(*AObject);
  fJsObject = std::move(AObject);
}

void TSystemGenerator::ReleaseJsObject() {
  // Moved out first: the object may be this generator itself (a generator
  // object made by its own script class), which the reference keeps alive.
  RefPtr<Tv8Object> bound = std::move(fJsObject);
  // The local reference goes when the method returns and may be the last one to this generator, so
  // no member may be touched after this.
  if (bound) Tv8ObjectHelper::MakeWeak(*bound);
}

void TSystemGenerator::BeforeSave(bool& allow) {
  TRecord::BeforeSave(allow);
  const std::string name = GetName();
  // Throws before the script object is released and before a request is sent, so a refused name
  // leaves both the binding and the server as they were.
  CheckGeneratorName(name);
  // The next value is drawn from an object of the class as saved now.
  ReleaseJsObject();
  TSession* session = ClientSession();
  if (IsNew())
    session->GeneratorAdd(GetID(), name, GetCode(), GetStart(), GetIncrement());
  else if (HasChangedValues())
    session->GeneratorEdit(GetID(), name, GetCode(), GetStart(), GetIncrement(), false);
  // Runs even when nothing was sent. The classes come from the records of the session's list in
  // memory, not from a fresh read of the server.
  session->JSEvaluateGenerators();
}

bool TSystemGenerator::HasChangedValues() const {
  // A save of an unchanged record marks it modified first: the flags of the
  // values tell whether anything was changed.
  for (std::int32_t i = 0; i < FieldCount(); ++i)
    if (GetValueIsChangedByIndex(i)) return true;
  return false;
}

void TSystemGenerator::BeforeDelete(bool& allow, bool& keepInDeletedList) {
  TRecord::BeforeDelete(allow, keepInDeletedList);
  if (!IsNew()) ClientSession()->GeneratorDelete(GetID(), GetName());
}

void TSystemGenerator::Assign(TRecord& ASource) {
  // Checked before anything is copied, so a refused source leaves this record unchanged.
  if (!dynamic_cast<TSystemGenerator*>(&ASource))
    throw Exception(ASource.ClassName() + " cannot be assigned to TSystemGenerator");
  TRecord::Assign(ASource);
}

// ---------------------------------------------------------------------------
// TSystemGenerators

TSystemGenerators::TSystemGenerators(TSessionBase* ASession)
    : TRecords(ASession, LoadGeneratorFields().get()) {}

TSystemGenerators::~TSystemGenerators() {
  // The generators' own destructors cannot do this: one that holds a reference to itself would
  // never be destroyed.
  for (TSystemGenerator* generator : ToArray<TSystemGenerator>())
    if (generator) generator->ReleaseJsObject();
}

RefPtr<TRecords> TSystemGenerators::CreateRecords() { return New<TSystemGenerators>(fSession); }

RefPtr<TRecord> TSystemGenerators::CreateRecord() {
  return New<TSystemGenerator>(fSession, Fields(), this);
}

void TSystemGenerators::Open() {
  if (IsOpened()) return;
  RefPtr<IData> table = dynamic_cast<TSession*>(fSession)->GeneratorsRead();
  Load(table.get());
  TRecords::Open();
}

void TSystemGenerators::AfterAdd(TRecord* ARecord) {
  TRecords::AfterAdd(ARecord);
  // The client makes the identifier, so a new record has one before its first save, which sends it
  // with the add.
  ARecord->SetValueByName("ID", NewGuid());
}

void TSystemGenerators::Assign(TRecords& Source) {
  if (!dynamic_cast<TSystemGenerators*>(&Source))
    throw Exception(Source.ClassName() + " cannot be assigned to TSystemGenerators");
  TRecords::Assign(Source);
}

std::string TSystemGenerators::CacheDir() {
  return Environment().CacheRootDir() + "System generators/";
}

// A linear search in which the first match wins; the pointer returned carries no reference of its
// own.
TSystemGenerator* TSystemGenerators::FindBy(std::string_view AField, std::string_view AText) const {
  for (TSystemGenerator* generator : ToArray<TSystemGenerator>())
    if (generator && V2Str(generator->GetValueByName(AField)) == AText) return generator;
  return nullptr;
}

TSystemGenerator* TSystemGenerators::GetByID(std::string_view AID) const {
  return FindBy("ID", AID);
}

TSystemGenerator* TSystemGenerators::GetByName(std::string_view AName) const {
  return FindBy("NAME", AName);
}

TSystemGenerator* TSystemGenerators::AddGenerator() {
  // The cast relies on CreateRecord above making TSystemGenerator records.
  return static_cast<TSystemGenerator*>(TRecords::Add());
}

// ---------------------------------------------------------------------------
// The session's list and the records' lookup

TSystemGenerators* TSession::GetSystemGenerators() {
  if (!fSystemGenerators) {
    RefPtr<TSystemGenerators> made = ::orv::New<TSystemGenerators>(this);
    made->Open();
    Cache().Exclude(made->CacheDir());
    // Stored only once the list has opened: if the read throws, the member stays empty and the
    // next call tries again.
    fSystemGenerators = made;
  }
  return fSystemGenerators.get();
}

void TSession::JSEvaluateGenerators() {
  if (!_js_context) return;
  const std::string name = Environment().AppsRootDir() + "$generators.js";
  Log().LogInfo("%s", {name});
  // A save has already sent its request by now, so an exception from reading the list or
  // evaluating a generator's code is handed to Error.
  try {
    std::vector<JSGeneratorSource> sources;
    TSystemGenerators* generators = GetSystemGenerators();
    for (std::int32_t i = 0; i < generators->Count(); ++i) {
      TSystemGenerator* generator = generators->Get(i);
      sources.push_back({generator->GetName(), generator->GetCode()});
    }
    JSEval<void>(name, JSGenerate_Generators(sources));
  } catch (const std::exception& e) {
    Error(1, std::string("The generator classes could not be made: ") + e.what());
  }
}

RefPtr<IFieldGenerator> TDataRecord::GetGeneratorByName(const std::string& AGeneratorName) {
  TSession* session = ClientSession();
  TSystemGenerators* generators = session ? session->GetSystemGenerators() : nullptr;
  TSystemGenerator* found = generators ? generators->GetByName(AGeneratorName) : nullptr;
  // Null when there is no session or no generator of that name; otherwise the caller gets a
  // counted reference to the list's own record.
  return RefPtr<IFieldGenerator>(found);
}

}  // namespace orv
