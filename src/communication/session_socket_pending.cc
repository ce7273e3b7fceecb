// Operations of the server session that this program does not carry out
// yet: each raises EClientError naming itself.
#include "common/exceptions.h"
#include "communication/session_socket.h"

namespace orv {

// Answers a wide group of session operations by raising an error instead of contacting the server.
// Each method body is a single call to NotImplementedYet, which builds an EClientError from the
// name it is handed, so control never gets past that call and no request is sent. Arguments are
// neither read nor changed and no session state is touched, so the order of calls doesn't matter.
// The methods that return a value have no return statement: they depend on NotImplementedYet
// throwing on every path, since running off their end would be undefined behaviour.
void TClientSession::NotImplementedYet(const char* method) {
  // The name is passed twice, once as the method field of the error and once to fill the %s in the
  // text. "StorageAdd" thus reads "TClientSession.StorageAdd is not implemented yet". Since the
  // name is a plain literal at each call, a renamed method needs its literal changed by hand.
  throw EClientError("TClientSession", method, -1, TErrorSeverity::esError,
                     "TClientSession.%s is not implemented yet", {method});
}

// The caller gets an exception, not an empty RefPtr, so a null table can't be mistaken for "no
// storages".
RefPtr<IData> TClientSession::StoragesRead() { NotImplementedYet("StoragesRead"); }

// Both overloads report the same name, so the error text alone doesn't tell which one was called.
RefPtr<IData> TClientSession::StoragesRead(const std::string&) {
  NotImplementedYet("StoragesRead");
}

// Twenty parameters, most of them strings side by side. Two swapped string arguments still
// compile, so check the order against the declaration when a call is changed.
void TClientSession::StorageAdd(const std::string&, const TStorageType&, const std::string&,
                                const std::string&, const std::string&, bool, bool,
                                const std::string&, const std::string&, const std::string&,
                                const std::string&, const std::string&, const std::string&, bool,
                                const std::string&, const std::string&, const std::string&,
                                const std::string&, const std::string&, const std::string&) {
  NotImplementedYet("StorageAdd");
}

// The parameter types match StorageAdd one for one, so a call meant for the other method would
// compile as well. Only the name in the error tells the two apart.
void TClientSession::StorageEdit(const std::string&, const TStorageType&, const std::string&,
                                 const std::string&, const std::string&, bool, bool,
                                 const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&, const std::string&, bool,
                                 const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&, const std::string&) {
  NotImplementedYet("StorageEdit");
}

void TClientSession::StorageDelete(const std::string&) { NotImplementedYet("StorageDelete"); }

// Raising keeps "not tested" apart from "test failed": a caller never receives false from here and
// must handle the exception instead.
bool TClientSession::StorageTestFileStorageConnection(const std::string&) {
  NotImplementedYet("StorageTestFileStorageConnection");
}

bool TClientSession::StorageTestDataStorageConnection(const std::string&) {
  NotImplementedYet("StorageTestDataStorageConnection");
}

// No backup is started and no result comes back, so a caller can't take the outcome for a finished
// backup.
bool TClientSession::StorageBackupDataStorage(const std::string&, const std::string&) {
  NotImplementedYet("StorageBackupDataStorage");
}

bool TClientSession::StorageBackupFileStorage(const std::string&, const std::string&) {
  NotImplementedYet("StorageBackupFileStorage");
}

// The string list behind the last pointer is neither cleared nor filled. What the caller had in it
// before the call is still there when the exception arrives.
RefPtr<ISchemaVerifies> TClientSession::DataClassStorageAttach(IDataClass*, IStorage*, bool, bool,
                                                               std::vector<std::string>*) {
  NotImplementedYet("DataClassStorageAttach");
}

// Nothing is detached before the error is raised, so class and storage stay as they were and there
// is nothing to undo.
bool TClientSession::DataClassStorageDetach(IDataClass*, IStorage*, bool,
                                            std::vector<std::string>*) {
  NotImplementedYet("DataClassStorageDetach");
}

RefPtr<ISchemaVerifies> TClientSession::DataClassStorageCreate(IDataClass*, IStorage*, TSchemaKinds,
                                                               std::vector<std::string>*) {
  NotImplementedYet("DataClassStorageCreate");
}

// Raises instead of returning an empty string, which a caller could otherwise run or show as valid
// DDL.
std::string TClientSession::DataClassStorageCreateDDL(IDataClass*, IStorage*, TSchemaKinds) {
  NotImplementedYet("DataClassStorageCreateDDL");
}

std::string TClientSession::DataClassStorageAlterDDL(IDataClass*, IStorage*, TSchemaKinds) {
  NotImplementedYet("DataClassStorageAlterDDL");
}

void TClientSession::DataClassStorageUpdate(IDataClass*, IStorage*, bool) {
  NotImplementedYet("DataClassStorageUpdate");
}

// Two read-only string lists stand next to each other here, as in the drop and rebuild methods.
// Their types are the same, so the compiler won't notice if they are exchanged.
RefPtr<ISchemaVerifies> TClientSession::DataClassSchemaAlter(IDataClass*, IStorage*,
                                                             const std::vector<std::string>&,
                                                             const std::vector<std::string>&,
                                                             std::vector<std::string>*) {
  NotImplementedYet("DataClassSchemaAlter");
}

RefPtr<ISchemaVerifies> TClientSession::DataClassSchemaDrop(IDataClass*, IStorage*,
                                                            const std::vector<std::string>&,
                                                            const std::vector<std::string>&,
                                                            std::vector<std::string>*) {
  NotImplementedYet("DataClassSchemaDrop");
}

RefPtr<ISchemaVerifies> TClientSession::DataClassSchemaRebuild(IDataClass*, IStorage*,
                                                               const std::vector<std::string>&,
                                                               const std::vector<std::string>&,
                                                               std::vector<std::string>*) {
  NotImplementedYet("DataClassSchemaRebuild");
}

// No ISchemaVerifies object is created, so there is no result to inspect. The exception must not
// be read as a failed verification.
RefPtr<ISchemaVerifies> TClientSession::DataClassStorageVerify(IDataClass*, IStorage*) {
  NotImplementedYet("DataClassStorageVerify");
}

void TClientSession::DataClassDocumentSchema(IDataClass*, IStorage*) {
  NotImplementedYet("DataClassDocumentSchema");
}

void TClientSession::DataClassAccessSchema(IDataClass*, IStorage*) {
  NotImplementedYet("DataClassAccessSchema");
}

RefPtr<IData> TClientSession::GeneratorsRead() { NotImplementedYet("GeneratorsRead"); }

// The two integers are adjacent and of one type; GeneratorEdit takes the same list with a bool
// added at the end.
void TClientSession::GeneratorAdd(const std::string&, const std::string&, const std::string&,
                                  std::int32_t, std::int32_t) {
  NotImplementedYet("GeneratorAdd");
}

void TClientSession::GeneratorEdit(const std::string&, const std::string&, const std::string&,
                                   std::int32_t, std::int32_t, bool) {
  NotImplementedYet("GeneratorEdit");
}

void TClientSession::GeneratorDelete(const std::string&, const std::string&) {
  NotImplementedYet("GeneratorDelete");
}

// Raises before any number is drawn, so no value is used up and the caller never sees an empty
// Variant in its place.
Variant TClientSession::GeneratorNextValue(const std::string&) {
  NotImplementedYet("GeneratorNextValue");
}

RefPtr<IData> TClientSession::SearchesRead(const std::string&) {
  NotImplementedYet("SearchesRead");
}

// The stream is not read and its position does not move, so the caller can still use it after
// catching the error.
void TClientSession::SearchAdd(const std::string&, IParameters*, TStream*) {
  NotImplementedYet("SearchAdd");
}

void TClientSession::SearchEdit(const std::string&, IParameters*, TStream*) {
  NotImplementedYet("SearchEdit");
}

void TClientSession::SearchDelete(const std::string&) { NotImplementedYet("SearchDelete"); }

// Nothing is written to the stream, so content from an earlier use remains in it.
void TClientSession::SearchGetDefinition(const std::string&, TStream*) {
  NotImplementedYet("SearchGetDefinition");
}

void TClientSession::SearchSetDefinition(const std::string&, TStream*) {
  NotImplementedYet("SearchSetDefinition");
}

// The transaction is neither used nor ended here. A caller that opened one for this call still has
// to commit or roll it back after the exception.
void TClientSession::DataClassAdd(ITransaction*, const std::string&, IParameters*, TStream*,
                                  TStream*, TStream*, IFileTransfer*, ILogAttributes*) {
  NotImplementedYet("DataClassAdd");
}

void TClientSession::DataClassEdit(ITransaction*, const std::string&, const std::string&,
                                   IParameters*, TStream*, TStream*, TStream*, IFileTransfer*, bool,
                                   ILogAttributes*) {
  NotImplementedYet("DataClassEdit");
}

void TClientSession::DataClassDelete(ITransaction*, const std::string&, const std::string&,
                                     ILogAttributes*) {
  NotImplementedYet("DataClassDelete");
}

// The transaction, class and date are ignored, so passing a different date can't change the
// outcome.
RefPtr<IClassMetadatas> TClientSession::DataClassGetMetadata(ITransaction*, IDataClass*,
                                                             TDateTime) {
  NotImplementedYet("DataClassGetMetadata");
}

void TClientSession::DataClassSetMetadata(ITransaction*, IDataClass*, const std::string&,
                                          const std::string&, const std::string&) {
  NotImplementedYet("DataClassSetMetadata");
}

void TClientSession::DataClassSaveScript(ITransaction*, IDataClass*, TStream*) {
  NotImplementedYet("DataClassSaveScript");
}

// The literal repeats the method's own spelling, "DependencysRead", so that a search for the
// reported name finds this method.
RefPtr<IData> TClientSession::DataClassDependencysRead(ITransaction*, IDataClass*,
                                                       TDataClassTypes::DependencyRelation) {
  NotImplementedYet("DataClassDependencysRead");
}

// Two class pointers and several strings alternate in this list, which makes it easy to exchange
// the two sides of a dependency without a compile error.
void TClientSession::DataClassDependencyEdit(ITransaction*, const std::string&, const std::string&,
                                             IDataClass*, const std::string&, IDataClass*,
                                             const std::string&, TDataClassTypes::DependencyType,
                                             TDataClassTypes::DependencyRelation, std::int32_t) {
  NotImplementedYet("DataClassDependencyEdit");
}

void TClientSession::RemarkAdd(ITransaction*, IDataClass*, const std::string&, TDateTime,
                               const std::string&) {
  NotImplementedYet("RemarkAdd");
}

void TClientSession::RemarkDelete(ITransaction*, IDataClass*, const std::string&, TDateTime) {
  NotImplementedYet("RemarkDelete");
}

// As with the other reads here, failure is an exception and never an empty table, so "no remarks"
// is not reported by mistake.
RefPtr<IData> TClientSession::RemarksRead(ITransaction*, IDataClass*, IStorage*,
                                          const std::string&) {
  NotImplementedYet("RemarksRead");
}

// Both parameters are strings, name and value alike to the compiler. Nothing is stored before the
// error is raised.
void TClientSession::SettingsUpdate(const std::string&, const std::string&) {
  NotImplementedYet("SettingsUpdate");
}

void TClientSession::SettingsDelete(const std::string&) { NotImplementedYet("SettingsDelete"); }

RefPtr<IData> TClientSession::SettingsRead() { NotImplementedYet("SettingsRead"); }

}  // namespace orv
