// Operations of the server session that this program does not carry out
// yet: each raises EClientError naming itself.
#include "common/exceptions.h"
#include "communication/session_socket.h"

namespace orv {

void TClientSession::NotImplementedYet(const char* method) {
  throw EClientError("TClientSession", method, -1, TErrorSeverity::esError,
                     "TClientSession.%s is not implemented yet", {method});
}

RefPtr<IData> TClientSession::ExecuteSQL(ITransaction*, const IStorageArray&, const std::string&,
                                         IParameters*) {
  NotImplementedYet("ExecuteSQL");
}

RefPtr<IData> TClientSession::ExecuteSQLProcedure(ITransaction*, const IStorageArray&,
                                                  const std::string&, IParameters*) {
  NotImplementedYet("ExecuteSQLProcedure");
}

RefPtr<IData> TClientSession::StoragesRead() { NotImplementedYet("StoragesRead"); }

RefPtr<IData> TClientSession::StoragesRead(const std::string&) {
  NotImplementedYet("StoragesRead");
}

void TClientSession::StorageAdd(const std::string&, const TStorageType&, const std::string&,
                                const std::string&, const std::string&, bool, bool,
                                const std::string&, const std::string&, const std::string&,
                                const std::string&, const std::string&, const std::string&, bool,
                                const std::string&, const std::string&, const std::string&,
                                const std::string&, const std::string&, const std::string&) {
  NotImplementedYet("StorageAdd");
}

void TClientSession::StorageEdit(const std::string&, const TStorageType&, const std::string&,
                                 const std::string&, const std::string&, bool, bool,
                                 const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&, const std::string&, bool,
                                 const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&, const std::string&) {
  NotImplementedYet("StorageEdit");
}

void TClientSession::StorageDelete(const std::string&) { NotImplementedYet("StorageDelete"); }

bool TClientSession::StorageTestFileStorageConnection(const std::string&) {
  NotImplementedYet("StorageTestFileStorageConnection");
}

bool TClientSession::StorageTestDataStorageConnection(const std::string&) {
  NotImplementedYet("StorageTestDataStorageConnection");
}

bool TClientSession::StorageBackupDataStorage(const std::string&, const std::string&) {
  NotImplementedYet("StorageBackupDataStorage");
}

bool TClientSession::StorageBackupFileStorage(const std::string&, const std::string&) {
  NotImplementedYet("StorageBackupFileStorage");
}

RefPtr<ISchemaVerifies> TClientSession::DataClassStorageAttach(IDataClass*, IStorage*, bool, bool,
                                                               std::vector<std::string>*) {
  NotImplementedYet("DataClassStorageAttach");
}

bool TClientSession::DataClassStorageDetach(IDataClass*, IStorage*, bool,
                                            std::vector<std::string>*) {
  NotImplementedYet("DataClassStorageDetach");
}

RefPtr<ISchemaVerifies> TClientSession::DataClassStorageCreate(IDataClass*, IStorage*, TSchemaKinds,
                                                               std::vector<std::string>*) {
  NotImplementedYet("DataClassStorageCreate");
}

std::string TClientSession::DataClassStorageCreateDDL(IDataClass*, IStorage*, TSchemaKinds) {
  NotImplementedYet("DataClassStorageCreateDDL");
}

std::string TClientSession::DataClassStorageAlterDDL(IDataClass*, IStorage*, TSchemaKinds) {
  NotImplementedYet("DataClassStorageAlterDDL");
}

void TClientSession::DataClassStorageUpdate(IDataClass*, IStorage*, bool) {
  NotImplementedYet("DataClassStorageUpdate");
}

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

Variant TClientSession::GeneratorNextValue(const std::string&) {
  NotImplementedYet("GeneratorNextValue");
}

RefPtr<IData> TClientSession::SearchesRead(const std::string&) {
  NotImplementedYet("SearchesRead");
}

void TClientSession::SearchAdd(const std::string&, IParameters*, TStream*) {
  NotImplementedYet("SearchAdd");
}

void TClientSession::SearchEdit(const std::string&, IParameters*, TStream*) {
  NotImplementedYet("SearchEdit");
}

void TClientSession::SearchDelete(const std::string&) { NotImplementedYet("SearchDelete"); }

void TClientSession::SearchGetDefinition(const std::string&, TStream*) {
  NotImplementedYet("SearchGetDefinition");
}

void TClientSession::SearchSetDefinition(const std::string&, TStream*) {
  NotImplementedYet("SearchSetDefinition");
}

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

RefPtr<IData> TClientSession::DataClassDependencysRead(ITransaction*, IDataClass*,
                                                       TDataClassTypes::DependencyRelation) {
  NotImplementedYet("DataClassDependencysRead");
}

void TClientSession::DataClassDependencyEdit(ITransaction*, const std::string&, const std::string&,
                                             IDataClass*, const std::string&, IDataClass*,
                                             const std::string&, TDataClassTypes::DependencyType,
                                             TDataClassTypes::DependencyRelation, std::int32_t) {
  NotImplementedYet("DataClassDependencyEdit");
}

RefPtr<IData> TClientSession::RecordRead(ITransaction*, IStorage*, const std::string&) {
  NotImplementedYet("RecordRead");
}

RefPtr<IData> TClientSession::RecordRead(ITransaction*, IDataClass*, IStorage*,
                                         const std::string&) {
  NotImplementedYet("RecordRead");
}

RefPtr<IData> TClientSession::RecordRead(ITransaction*, IDataClass*, bool, const std::string&) {
  NotImplementedYet("RecordRead");
}

IDataArray TClientSession::RecordsRead(ITransaction*, IDataClass*, IStorage*, bool, ICondition*,
                                       ISorting*, std::int32_t, bool) {
  NotImplementedYet("RecordsRead");
}

void TClientSession::RecordAdd(ITransaction*, IDataClass*, const std::string&, IParameters*,
                               ILogAttributes*) {
  NotImplementedYet("RecordAdd");
}

void TClientSession::RecordEdit(ITransaction*, IDataClass*, const std::string&, IParameters*, bool,
                                ILogAttributes*) {
  NotImplementedYet("RecordEdit");
}

void TClientSession::RecordDelete(ITransaction*, IDataClass*, const std::string&, bool,
                                  ILogAttributes*) {
  NotImplementedYet("RecordDelete");
}

void TClientSession::RecordReplace(ITransaction*, IDataClass*, const std::string&,
                                   const std::string&, bool) {
  NotImplementedYet("RecordReplace");
}

void TClientSession::RecordMarkAsRead(ITransaction*, IDataClass*, const std::string&, TDateTime) {
  NotImplementedYet("RecordMarkAsRead");
}

void TClientSession::RecordFinalize(ITransaction*, IDataClass*, const std::string&) {
  NotImplementedYet("RecordFinalize");
}

bool TClientSession::RecordsLock(IRecordLockInfos*) { NotImplementedYet("RecordsLock"); }

bool TClientSession::RecordsUnlock(bool, IRecordLockInfos*) { NotImplementedYet("RecordsUnlock"); }

void TClientSession::DocumentAdd(ITransaction*, IDataClass*, const std::string&, IParameters*,
                                 IFileTransfer*, bool, ILogAttributes*) {
  NotImplementedYet("DocumentAdd");
}

void TClientSession::DocumentEdit(ITransaction*, IDataClass*, const std::string&,
                                  const std::string&, IParameters*, IFileTransfer*, bool, bool,
                                  ILogAttributes*) {
  NotImplementedYet("DocumentEdit");
}

void TClientSession::DocumentDelete(ITransaction*, IDataClass*, const std::string&, bool,
                                    ILogAttributes*) {
  NotImplementedYet("DocumentDelete");
}

void TClientSession::DocumentCheckIn(ITransaction*, IDataClass*, const std::string&,
                                     const std::string&, std::int32_t, std::int32_t,
                                     const std::string&) {
  NotImplementedYet("DocumentCheckIn");
}

RefPtr<IData> TClientSession::DocumentCheckOut(ITransaction*, IDataClass*, const std::string&,
                                               const std::string&, const std::string&,
                                               const std::string&) {
  NotImplementedYet("DocumentCheckOut");
}

void TClientSession::DocumentUndoCheckOut(ITransaction*, IDataClass*, const std::string&,
                                          const std::string&) {
  NotImplementedYet("DocumentUndoCheckOut");
}

void TClientSession::DocumentFinalize(ITransaction*, IDataClass*, const std::string&,
                                      const TStringList&) {
  NotImplementedYet("DocumentFinalize");
}

void TClientSession::DocumentPack(ITransaction*, IDataClass*, const std::string&,
                                  const TStringList&) {
  NotImplementedYet("DocumentPack");
}

IDataArray TClientSession::DocumentVersionsRead(ITransaction*, IDataClass*, IStorage*,
                                                const std::string&) {
  NotImplementedYet("DocumentVersionsRead");
}

RefPtr<IData> TClientSession::FilesRead(ITransaction*, IDataClass*, IStorage*, const std::string&) {
  NotImplementedYet("FilesRead");
}

RefPtr<IData> TClientSession::FileVersionsRead(ITransaction*, IDataClass*, IStorage*,
                                               const std::string&) {
  NotImplementedYet("FileVersionsRead");
}

void TClientSession::FileRetrieve(ITransaction*, IDataClass*, IStorage*, const std::string&,
                                  std::string&, bool, std::string&, bool, TDocumentFileFlags&) {
  NotImplementedYet("FileRetrieve");
}

void TClientSession::AppRun(const std::string&, const std::string&, const std::string&,
                            const std::string&, bool, std::string*, std::string*) {
  NotImplementedYet("AppRun");
}

void TClientSession::ResetAppRunners() { NotImplementedYet("ResetAppRunners"); }

void TClientSession::RemarkAdd(ITransaction*, IDataClass*, const std::string&, TDateTime,
                               const std::string&) {
  NotImplementedYet("RemarkAdd");
}

void TClientSession::RemarkDelete(ITransaction*, IDataClass*, const std::string&, TDateTime) {
  NotImplementedYet("RemarkDelete");
}

RefPtr<IData> TClientSession::RemarksRead(ITransaction*, IDataClass*, IStorage*,
                                          const std::string&) {
  NotImplementedYet("RemarksRead");
}

void TClientSession::SettingsUpdate(const std::string&, const std::string&) {
  NotImplementedYet("SettingsUpdate");
}

void TClientSession::SettingsDelete(const std::string&) { NotImplementedYet("SettingsDelete"); }

RefPtr<IData> TClientSession::SettingsRead() { NotImplementedYet("SettingsRead"); }
}  // namespace orv
