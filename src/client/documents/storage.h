#pragma once
// Storages: the places on the server where data classes keep their records
// (a database) and their document files (a file store). The management list
// holds every storage of the server; class-storage lists hold the
// assignments of data classes to storages, each an extra four columns (CLS,
// STATE, VERIFY, ACTV) on the storage's own.
//
// Every change of a storage needs the logged-in user's right "s" (manage
// storages); without a logged-in user record nothing is changed. Passwords
// are kept as the password cipher's text and never decrypted for sending.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/records/data.h"
#include "common/data/query_schema.h"
#include "common/data/types.h"
#include "common/interfaces.h"

namespace orv {

class TDataClass;
class TDataClassStorage;
class TSession;

inline constexpr std::string_view kSystemStorageID = "00000000000000000000000000000000";

// The database settings of a storage.
class IDataStorage : public virtual IBaseInterface {
 public:
  virtual std::string GetDriver() = 0;
  virtual void SetDriver(std::string value) = 0;
  virtual void SetName(std::string value) = 0;
  virtual std::string GetName() = 0;
  virtual void SetPassword(std::string value) = 0;
  virtual std::string GetPassword() = 0;
  virtual void SetUserName(std::string value) = 0;
  virtual std::string GetUserName() = 0;
  virtual void SetHostName(std::string value) = 0;
  virtual std::string GetHostName() = 0;
  virtual void SetCharset(std::string value) = 0;
  virtual std::string GetCharset() = 0;
  virtual bool GetUTC() = 0;
  virtual void SetUTC(bool value) = 0;
  virtual bool TestConnection() = 0;
  virtual bool Backup(const std::string& APath) = 0;

 protected:
  ~IDataStorage() = default;
};

// The file-store settings of a storage.
class IFileStorage : public virtual IBaseInterface {
 public:
  virtual std::string GetName() = 0;
  virtual void SetName(std::string value) = 0;
  virtual std::string GetDriver() = 0;
  virtual void SetDriver(std::string value) = 0;
  virtual std::string GetHostName() = 0;
  virtual void SetHostName(std::string value) = 0;
  virtual std::string GetUserName() = 0;
  virtual void SetUserName(std::string value) = 0;
  virtual std::string GetPassword() = 0;
  virtual void SetPassword(std::string value) = 0;
  virtual void FileArchive(const std::string& AName, std::string& APath) = 0;
  virtual void FileRetrieve(const std::string& AName, std::string& APath) = 0;
  virtual void FileDelete(const std::string& AName) = 0;
  virtual bool TestConnection() = 0;
  virtual bool Backup(const std::string& APath) = 0;

 protected:
  ~IFileStorage() = default;
};

// A view of a storage record's database columns ("DS*"). On a class
// storage the getters read empty (except the name, and UTC true) and the
// setters do nothing.
class TDataStorage : public Tv8Object, public IDataStorage {
 public:
  explicit TDataStorage(TDataClassStorage* AStorage) : fDataClassStorage(AStorage) {}

  std::string GetDriver() override { return Text("DSDRIVER"); }
  void SetDriver(std::string value) override { Write("DSDRIVER", value); }
  void SetName(std::string value) override { Write("DSNAME", value); }
  std::string GetName() override;
  void SetPassword(std::string value) override;
  std::string GetPassword() override;
  void SetUserName(std::string value) override { Write("DSUSER", value); }
  std::string GetUserName() override { return Text("DSUSER"); }
  void SetHostName(std::string value) override { Write("DSHOST", value); }
  std::string GetHostName() override { return Text("DSHOST"); }
  void SetCharset(std::string value) override { Write("DSCHARSET", value); }
  std::string GetCharset() override { return Text("DSCHARSET"); }
  bool GetUTC() override;
  void SetUTC(bool value) override;
  bool TestConnection() override;
  bool Backup(const std::string& APath) override;
  void Save();

 private:
  std::string Text(std::string_view column) const;
  void Write(std::string_view column, const Variant& value);
  TDataClassStorage* fDataClassStorage;  // the record owns this view
};

// A view of a storage record's file-store columns ("FS*"), with the class
// storage rules of TDataStorage.
class TFileStorage : public Tv8Object, public IFileStorage {
 public:
  explicit TFileStorage(TDataClassStorage* AStorage) : fDataClassStorage(AStorage) {}

  std::string GetName() override;
  void SetName(std::string value) override { Write("FSNAME", value); }
  std::string GetDriver() override { return Text("FSDRIVER"); }
  void SetDriver(std::string value) override { Write("FSDRIVER", value); }
  std::string GetHostName() override { return Text("FSHOST"); }
  void SetHostName(std::string value) override { Write("FSHOST", value); }
  std::string GetUserName() override { return Text("FSUSER"); }
  void SetUserName(std::string value) override { Write("FSUSER", value); }
  std::string GetPassword() override;
  void SetPassword(std::string value) override;
  // Only the server moves files in and out of a file store.
  void FileArchive(const std::string& AName, std::string& APath) override;
  void FileRetrieve(const std::string& AName, std::string& APath) override;
  void FileDelete(const std::string& AName) override;
  bool TestConnection() override;
  bool Backup(const std::string& APath) override;
  void Save();

 private:
  std::string Text(std::string_view column) const;
  void Write(std::string_view column, const Variant& value);
  TDataClassStorage* fDataClassStorage;
};

// A storage, or a data class's assignment to one (a class storage).
class TDataClassStorage : public TRecord, public IStorage {
 public:
  TDataClassStorage(TSessionBase* ASession, TClassFields* AFields, TRecords* ARecords,
                    TDataClass* ADataClass);
  ~TDataClassStorage() override;

  // --- TRecord
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "STORAGE"; }
  std::string KeyField() const override { return "ID"; }
  void BeforeSave(bool& allow) override;
  void BeforeDelete(bool& allow, bool& keepInDeletedList) override;
  void Assign(TRecord& ASource) override;
  void Edit() override;
  void Delete() override;
  std::string CacheDir() override;

  // --- IStorage
  std::string GetID() override;
  std::string GetName() override { return Text("NAME"); }
  void SetName(std::string name) override { Write("NAME", name); }
  std::string GetLabel() override { return Text("LABEL"); }
  void SetLabel(std::string label) override { Write("LABEL", label); }
  std::string GetDescripiton() override;
  void SetDescripiton(std::string description) override { Write("DESCRIPTION", description); }
  std::string GetType() override;
  void SetType(std::string type) override;
  std::string GetOptions() override;
  void SetOptions(std::string options) override { Write("OPT", options); }
  TDateTime GetArchivalPeriodStart() override { return DateOf("APS"); }
  void SetArchivalPeriodStart(TDateTime date) override;
  TDateTime GetArchivalPeriodEnd() override { return DateOf("APE"); }
  void SetArchivalPeriodEnd(TDateTime date) override;
  bool GetActive() override;
  void SetActive(bool active) override;
  bool GetIsValid() override { return GetStructureVerifyState() == "V"; }
  bool GetIsOperational() override;
  IDataStorage* GetDataStorage() override;
  IFileStorage* GetFileStorage() override;
  bool GetReplicateGrantees() override;
  void SetReplicateGrantees(bool replicate) override;
  bool GetReadonly() override;
  void SetReadonly(bool readonly) override;
  bool GetIsSystem() override { return GetID() == kSystemStorageID; }

  // --- Class storages
  bool IsClassStorage() const { return fIsClassStorage; }
  TDataClass* DataClass() const { return fDataClass; }
  void SetDataClass(TDataClass* ADataClass) { fDataClass = ADataClass; }
  std::string GetDataClassID();
  std::string GetStructureVerifyState();
  std::string GetStructureVerifyDescription();

  // --- Structure operations, for class storages of a data class only
  RefPtr<ISchemaVerifies> StructureVerify();
  void StructureDocumentSupport();
  void StructureAccessSupport();
  std::string StructureCreateDDL();
  std::string StructureAlterDDL();
  RefPtr<ISchemaVerifies> StructureCreate(TSchemaKinds AKinds, std::vector<std::string>* AMessages);
  RefPtr<ISchemaVerifies> StructureAlter(const std::vector<std::string>& AFields,
                                         const std::vector<std::string>& AIndices,
                                         std::vector<std::string>* AMessages);
  RefPtr<ISchemaVerifies> StructureDrop(const std::vector<std::string>& AFields,
                                        const std::vector<std::string>& AIndices,
                                        std::vector<std::string>* AMessages);
  RefPtr<ISchemaVerifies> StructureRebuild(const std::vector<std::string>& AFields,
                                           const std::vector<std::string>& AIndices,
                                           std::vector<std::string>* AMessages);

  // Column access for the views.
  std::string Text(std::string_view column) const;
  void Write(std::string_view column, const Variant& value);
  // The record's session as the client session.
  TSession* ClientSession() const;

 private:
  TDateTime DateOf(std::string_view column) const;
  bool BoolOf(std::string_view column) const { return Text(column) == "T"; }
  // Asks the logged-in user's record for the right "s"; raises when it is
  // refused or there is no such record.
  void CheckManageStorages() const;
  // The data class for a structure operation; the assertion names the call.
  TDataClass* StructureClass(std::string_view AMessage) const;

  TDataClass* fDataClass;  // the list's class; none for plain storages
  RefPtr<TDataStorage> fDataStorage;
  RefPtr<TFileStorage> fFileStorage;
  bool fIsClassStorage;
};

// A list of storages: the management list (every storage) or a class-storage
// list (assignments of one class, or of every class for the session).
class TDataClassStorages : public TRecords, public IStorages {
 public:
  // AStorageType is the type letter of storages added to the list.
  TDataClassStorages(TSessionBase* ASession, bool AIsClassStorages, TDataClass* ADataClass,
                     std::string AStorageType);
  ~TDataClassStorages() override;

  // --- TRecords
  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "STORAGE"; }
  std::string KeyField() const override { return "ID"; }
  void Open() override;
  void AfterAdd(TRecord* ARecord) override;
  void Assign(TRecords& Source) override;
  std::string CacheDir() override;

  // --- IStorages
  std::int32_t Count() override { return TRecords::Count(); }
  RefPtr<IStorage> Get(std::int32_t index) override;
  RefPtr<IStorage> GetByID(std::string_view id) override;
  RefPtr<IStorage> GetByName(std::string_view name) override;
  RefPtr<IStorages> GetByType(std::string_view type) override;
  std::vector<RefPtr<IStorage>> ToArray() override;

  // A new storage of the management list.
  RefPtr<IStorage> AddStorage();
  // Appends a storage to a data class's list: a class storage itself,
  // otherwise a new copy assigned to the class.
  RefPtr<IStorage> Append(TDataClassStorage* AStorage);
  using TRecords::Append;
  // Deletes the storage (its own Delete); none does nothing.
  void Delete(TDataClassStorage* AStorage);
  using TRecords::Delete;
  TDataClassStorage* GetObject(std::int32_t index) const {
    return TRecords::Get<TDataClassStorage>(index);
  }
  std::vector<TDataClassStorage*> Filter(
      const std::function<bool(TDataClassStorage*)>& APredicate) const;

  bool IsClassStorages() const { return fIsClassStorages; }
  TDataClass* DataClass() const { return fDataClass; }
  const std::string& StorageType() const { return fDataClassStoragesType; }

 private:
  bool fIsClassStorages;
  TDataClass* fDataClass;
  std::string fDataClassStoragesType;
};

}  // namespace orv
