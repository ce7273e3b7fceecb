#pragma once
// TDataClass: a data class of the server, itself a record of the system
// class "SYS$CLASS". Its values are the columns of that class (NAME, LABEL,
// FLAGS, ...), read through the positions of its own data class; its own
// positions (fidx_*) describe the records of the class. It owns the class
// definition and the normalized field list its records are laid out by.
//
// The bootstrap class "SYS$CLASS" is built from the install folder's
// "$class.def" and is its own data class.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/records/data_record.h"
#include "client/v8/call_context.h"
#include "common/data/class_definition.h"
#include "common/interfaces.h"

namespace orv {

class TClassTemplate;
class TDataClasses;
class TDataClassDependencys;
class TDataClassStorages;
class TOCRTemplates;
class TObjectLocalization;
class IQuery;
class IUIAttributes;

// The FLAGS bits of a data class.
enum TDataClassFlag : std::int32_t {
  dcfHasFiles = 0x200,
  dcfHasSecurity = 0x400,
  dcfHasRecordIntegrity = 0x800,
  dcfMonitorUserAccess = 0x1000,
  dcfCustomClass = 0x2000,
  dcfMemoryClass = 0x4000,
  dcfHasDetails = 0x8000,
  dcfCompressFiles = 0x10000,
  dcfEncryptFiles = 0x20000,
  dcfHasFileIntegrity = 0x40000,
  dcfLogChanges = 0x80000,
  dcfForDeletition = 0x100000,
  dcfDontCheckSQL = 0x200000,
  dcfUseRecycleBin = 0x400000,
  dcfInValid = 0x800000,
  dcfQuestionable = 0x1000000,
  dcfToDo = 0x2000000,
};

// The ID of the bootstrap class and of the two bootstrap class records.
inline constexpr std::string_view kChickenEggClassID = "00000000000000000000000000000000";
inline constexpr std::string_view kChickenEggRecordID = "00000000000000000000000000000004";
// System data classes have IDs that begin with 26 zeros.
inline constexpr std::string_view kSystemClassIDPrefix = "00000000000000000000000000";

class TDataClass : public TDataRecord, public IDataClass {
 public:
  // A new class record of the class of class records: FLAGS starts as
  // HasSecurity | HasRecordIntegrity | LogChanges (0x80C00).
  TDataClass(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);
  ~TDataClass() override;

  // --- Bootstrap
  // "SYS$CLASS" from "$class.def" in the install folder.
  static RefPtr<TDataClass> CreateChickenEggDataClass(TSession* ASession);
  // Class records of the grantee and localization classes, from "$grantee.def"
  // and "$local.def"; a new object on every call.
  static RefPtr<TDataClass> CreateChickenEggGrantee(TSession* ASession);
  static RefPtr<TDataClass> CreateChickenEggLocalization(TSession* ASession);
  bool IsChickenEggClass() const { return fChickenEggClass; }

  // --- TRecord / TDataRecord
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "CLASS"; }
  void BeforeDelete(bool& allow, bool& keepInDeletedList) override;
  // Data classes are written through their own requests, which carry the
  // definition, layout and script and the class record's files
  // (data_class_save.cc).
  std::unique_ptr<TDataRecordWrite> ServerRecordAdd(RefPtr<TParameters> AParams,
                                                    RefPtr<TLogAttributes> AChangeLog) override;
  std::unique_ptr<TDataRecordWrite> ServerRecordEdit(RefPtr<TParameters> AParams,
                                                     bool AUnlockRecord, bool ACheckIn,
                                                     RefPtr<TLogAttributes> AChangeLog) override;
  std::unique_ptr<TDataRecordWrite> ServerRecordDelete(RefPtr<TLogAttributes> AChangeLog) override;
  void AfterServerRequest(const TDataRecordWrite& AWrite) override;
  bool IsModified() const override;
  TSecurity* Security() override;
  void ResetSecurity() override;
  // The class record, its definition, field list, layout and script (the
  // storage and dependency lists come with their own modules).
  void Assign(TRecord& ASource) override;
  void Copy(TRecord& ASource) override;
  std::string CacheDir() override;

  // --- Columns of the class record
  void SetName(const std::string& AValue);
  void SetJSName(const std::string& AValue);
  void SetLabel(const std::string& AValue);
  void SetDescription(const std::string& AValue);
  void SetCategory(const std::string& AValue);
  void SetIconName(const std::string& AValue);
  void SetFlags(std::int32_t AValue);
  // Adds HasFiles to FLAGS, untracked and without notification, and lays
  // the records out again; once per class, also when lists open on several
  // threads.
  void MarkAsDocumentClass();
  std::string GetBase() const { return Column(ClassColumn(&TDataClass::fidx_Base)); }
  void SetBase(const std::string& AValue);
  void SetBaseClass(IDataClass* AClass);

  // --- The class metadata and its cache folder (class_meta_cache.cc)
  // The definition, the class script and the attribute-layout script live in
  // memory and in "class.xml", "script.js" and "layout.js" of CacheDir. The
  // files carry the class's MDAT as their last-write time, which tells the
  // next session whether they are current; outside developer mode they are
  // enciphered and read-only.
  bool IsDefinitionCreated() const { return static_cast<bool>(fDefinition); }
  // Fetches this class's metadata and loads it; an empty reply changes
  // nothing.
  void RetrieveClassMeta();
  // Takes definition, layout and script of the item and writes the cache.
  void LoadClassMeta(const TClassMetadata& AItem);
  // Writes the cache files that are not current already.
  void SaveClassMeta();
  // Change the in-memory texts and mark the class modified; the cache is
  // written by the next SaveClassMeta.
  void SetScript(const std::string& AValue);
  void SetAttributesLayoutCode(const std::string& AValue);
  // Stores the class script on the server (not for a new class).
  void SaveScript();
  // Drops definition, normalized fields, script and layout, and reads them
  // again from the cache or the server.
  void ReloadDefinition();
  // Localizes the fields' labels and binds lookup fields to their classes.
  void InitLookupClassAndLocalize(TClassFields& AFields, TObjectLocalization* ALocalization,
                                  std::int32_t ADepth);
  // The script context goes: the class's script object lets go of its
  // localization and attribute layout (client/records/data_class_script.cc).
  void UninitClass();
  // Unloads the script module of this class (and of its dependants); the
  // errors it meets are logged and end the walk.
  void UnloadClass(bool AUnloadDependants);
  // The attribute layout of the class's records: the class script object's
  // "attributesLayout" when it is an attribute list, else nil.
  RefPtr<IUIAttributes> AttributesLayout();
  // Runs the class script's search with the query (client/records/
  // data_class_script.cc): the record its promise delivers reaches
  // AOnSuccess, a rejection AOnError. A JSNAME that is no script
  // identifier, or a failed evaluation, raises.
  using TSearchMaskSuccess = std::function<void(TDataRecord* ARecord)>;
  void ShowSearchMask(IQuery* AQuery, TSearchMaskSuccess AOnSuccess, TErrorCallback AOnError);
  // Copies the definition; CAT, NAME and JSNAME follow its non-empty values.
  void SetDefinition(const TClassDefinition& ADefinition);
  void ReloadNormalizedFields() { fNormalizedFields.reset(); }
  // The localized texts of the class (text object NAME); none while the
  // session has no localizations.
  TObjectLocalization* Localization();

  // --- Packages
  std::unique_ptr<TDataClassPersistence> ExportMetadata();
  void ImportMetadata(const TDataClassPersistence& APersistence);

  // --- IDataClass
  std::int32_t GetIndex() override { return GetRecordIndex(); }
  std::string GetBaseClassName() override { return GetBase(); }
  RefPtr<IDataClass> GetBaseClass() override;
  RefPtr<IDataClass> GetRootClass() override;
  RefPtr<IDataClass> GetLogClass() override;
  std::string GetID() override { return TDataRecord::GetID(); }
  std::string GetName() override { return Column(ClassColumn(&TDataClass::fidx_Name)); }
  std::string GetJSName() override { return Column(ClassColumn(&TDataClass::fidx_JSName)); }
  std::string GetLabel() override { return Column(ClassColumn(&TDataClass::fidx_Label)); }
  std::string GetDescription() override {
    return Column(ClassColumn(&TDataClass::fidx_Description));
  }
  std::int32_t GetFlags() override;
  std::string GetCategory() override { return Column(ClassColumn(&TDataClass::fidx_Category)); }
  std::string GetIconName() override { return Column(ClassColumn(&TDataClass::fidx_Icon)); }
  // The icon of the session's list named by ICON, else the one named
  // "class"; kept until ICON changes (client/apps/icons.cc).
  RefPtr<IIcon> GetIcon() override;
  TClassDefinition* GetDefinition() override;
  std::string GetAttributesLayoutCode() override;
  std::string GetScript() override;
  TClassFields* GetFields() override { return &GetDefinition()->Fields(); }
  TClassFields* GetNormalizedFields() override;
  // The class's dependency lists, made and opened on first use.
  RefPtr<IDataClassDependencies> GetClassesDependOnMe() override;
  RefPtr<IDataClassDependencies> GetIDependOnClasses() override;
  TDataClassDependencys* ClassesDependOnMe();
  TDataClassDependencys* IDependOnClasses();
  // The OCR templates of the class ("SYS$OCR" records whose DCLS is the
  // class's ID), made and opened on first use; EClientError when the
  // session has no class "SYS$OCR".
  TOCRTemplates* GetOCRTemplates();
  bool OCRTemplatesCreated() const { return static_cast<bool>(fOCRTemplates); }
  // The class's storages come from the session's class-storage list: its
  // active assignments of this class, working ("W") or archive ("A"), in
  // list order. The primary storage is the first working one.
  RefPtr<IStorage> GetPrimaryStorage() override;
  RefPtr<IStorages> GetWorkingStorages() override;
  RefPtr<IStorages> GetArchiveStorages() override;
  // A new working-type list of the storages of the names that exist, in
  // the order of the names.
  RefPtr<IStorages> GetStoragesByNames(const std::vector<std::string>& names) override;
  // The working storage of the name, else the archive storage of the name.
  RefPtr<IStorage> GetStorageByName(std::string_view name) override;
  bool HasFiles() override { return HasFlag(dcfHasFiles); }
  bool IsDocumentClass() override { return HasFlag(dcfHasFiles); }
  bool IsDataClass() { return !HasFlag(dcfHasFiles); }
  bool HasSecurity() override { return HasFlag(dcfHasSecurity); }
  bool HasRecordIntegrity() override { return HasFlag(dcfHasRecordIntegrity); }
  bool HasFileIntegrity() override { return HasFlag(dcfHasFileIntegrity); }
  bool IsMemoryClass() override { return HasFlag(dcfMemoryClass); }
  bool IsCustomClass() override { return HasFlag(dcfCustomClass); }
  bool IsLoggingChanges() override { return HasFlag(dcfLogChanges); }
  bool IsMonitoredUserAccess() override { return HasFlag(dcfMonitorUserAccess); }
  bool DontCheckSQL() override { return HasFlag(dcfDontCheckSQL); }
  bool HasDetails() override { return HasFlag(dcfHasDetails); }
  bool IsFilesCompressed() override { return HasFlag(dcfCompressFiles); }
  bool IsFilesEncrypted() override { return HasFlag(dcfEncryptFiles); }
  bool UseRecycleBin() { return HasFlag(dcfUseRecycleBin); }
  bool IsSystemClass() override;
  void Save() override;
  bool CheckRightSilent(std::string_view ARight, bool AIgnoreUnknownRights) override {
    return TDataRecord::CheckRightSilent(ARight, AIgnoreUnknownRights);
  }
  bool CheckRight(std::string_view ARight, bool AIgnoreUnknownRights) override {
    return TDataRecord::CheckRight(ARight, AIgnoreUnknownRights);
  }
  bool CheckAnyRight(const std::vector<std::string>& ARights, bool AIgnoreUnknownRights) override {
    return TDataRecord::CheckAnyRight(ARights, AIgnoreUnknownRights);
  }
  using TDataRecord::CheckAnyRight;
  using TDataRecord::CheckRight;
  using TDataRecord::CheckRightSilent;
  TRightInfos* AvailableRights() override;
  std::string EditorApp() override { return GetDefinition()->GetEditorApp(); }
  std::string EffectiveEditorApp() override;
  std::string SearchApp() override { return GetDefinition()->GetSearchApp(); }
  std::string EffectiveSearchApp() override;

  // --- Positions of the system columns in this class's records; -1 when
  // the column is absent. Valid once the normalized fields are built.
  std::int32_t fidx_Caption = -1;
  std::int32_t fidx_ID = -1;
  std::int32_t fidx_ClassName = -1;
  std::int32_t fidx_Status = -1;
  std::int32_t fidx_CreatorID = -1;
  std::int32_t fidx_OwnerID = -1;
  std::int32_t fidx_ModifierID = -1;
  std::int32_t fidx_CreationDate = -1;
  std::int32_t fidx_ModificationDate = -1;
  std::int32_t fidx_Hash = -1;
  std::int32_t fidx_WorkingVersionID = -1;
  std::int32_t fidx_WorkingVersionCreatorID = -1;
  std::int32_t fidx_WorkingVersionDate = -1;
  std::int32_t fidx_VersionMajor = -1;
  std::int32_t fidx_VersionMinor = -1;
  std::int32_t fidx_VersionID = -1;
  std::int32_t fidx_VersionCreatorID = -1;
  std::int32_t fidx_VersionDate = -1;
  std::int32_t fidx_AccessStatus = -1;
  std::int32_t fidx_AccessDate = -1;
  std::int32_t fidx_JSName = -1;
  std::int32_t fidx_Name = -1;
  std::int32_t fidx_Base = -1;
  std::int32_t fidx_Label = -1;
  std::int32_t fidx_Description = -1;
  std::int32_t fidx_Category = -1;
  std::int32_t fidx_Icon = -1;
  std::int32_t fidx_Flags = -1;

  // The class's own script handle (made without a parent class); not
  // owned: the handle clears it when it goes.
  Tv8Object* _js_class_instance = nullptr;
  // The script classes of the class's records and record lists, looked up
  // once per script context; the engine owns them.
  TClassTemplate* _js_record_class_template = nullptr;
  TClassTemplate* _js_records_class_template = nullptr;

 protected:
  // What the bootstrap constructor is built from: the definition read from
  // the install folder's file and its normalized fields under a list name.
  struct TChickenEggLayout {
    std::unique_ptr<TClassDefinition> definition;
    RefPtr<TClassFields> fields;
  };
  static TChickenEggLayout LoadChickenEggLayout(const std::string& AFileName,
                                                const std::string& AFieldListName);
  // The bootstrap constructor: the record is laid out by the layout, made its
  // own data class, and given the ID, NAME, LABEL, JSNAME and FLAGS.
  TDataClass(TSessionBase* ASession, TChickenEggLayout ALayout, const std::string& AName,
             const std::string& ALabel, const std::string& AID);

 private:
  friend class TDataClasses;

  // Looks the positions of the system columns up in a layout.
  void InitFieldsAccessors(TClassFields& fields);
  // The position of a column of the class record: its data class's.
  std::int32_t ClassColumn(std::int32_t TDataClass::*position) const;
  std::string Column(std::int32_t index) const;
  // Writes a column of the class record with change tracking.
  void SetColumn(std::int32_t TDataClass::*position, const Variant& value);
  // Writes a column found by name, untracked and without notification.
  void SetColumnByName(std::string_view name, const Variant& value);
  bool HasFlag(std::int32_t bit) { return (GetFlags() & bit) != 0; }
  static RefPtr<TDataClass> CreateChickenEggRecord(TSession* ASession, const std::string& AFile);
  // The class's storage list of a type, filled from the session's
  // class-storage list on first use; none without a client session.
  TDataClassStorages* StoragesOfType(RefPtr<TDataClassStorages>& AList, const char* AType);
  // The records of the list that belong to this class let go of it (they
  // stay in the session's list, which may outlive the class).
  void DetachStorages(TDataClassStorages* AList);
  // The server add and edit of the class record (data_class_save.cc): a
  // custom class keeps neither security nor access monitoring, the cache
  // files are written, then the request with the class's metadata and files.
  std::unique_ptr<TDataRecordWrite> NewClassWrite(TDataRecordWriteKind AKind,
                                                  RefPtr<TParameters> AParams,
                                                  RefPtr<TLogAttributes> AChangeLog);
  // The class record joins the session's class list and the logged-in
  // user's, resp. leaves both.
  void JoinClassLists();
  void LeaveClassLists();
  // The source's dependency lists and OCR templates, as far as it has them.
  void AssignDependencies(TDataClass& ASource);
  void AssignOCRTemplates(TDataClass& ASource);

  RefPtr<IDataClass> fBaseClass;
  RefPtr<IDataClass> fLogClass;
  std::unique_ptr<TClassDefinition> fDefinition;
  std::string fAttributesLayoutCode;
  RefPtr<TClassFields> fNormalizedFields;
  RefPtr<IIcon> fIcon;
  bool fChickenEggClass = false;
  std::string fScript;
  RefPtr<TRightInfos> fRightInfos;
  RefPtr<TObjectLocalization> fLocalization;
  RefPtr<TDataClassStorages> fWorkingStorages;
  RefPtr<TDataClassStorages> fArchiveStorages;
  RefPtr<TDataClassDependencys> fIDependOnClasses;
  RefPtr<TDataClassDependencys> fClassesDependOnMe;
  RefPtr<TOCRTemplates> fOCRTemplates;
};

// The list of data classes: the session's list of all classes (read with
// security off), or the classes one grantee may see, which shares the
// session list's class objects. Its data class is the bootstrap class.
class TDataClasses : public TDataRecords {
 public:
  TDataClasses(TSession* ASession, bool AAllClasses, bool ATopologicalSort);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "CLASS"; }
  std::string CacheDir() override;
  void AfterAdd(TRecord* ARecord) override;
  void Assign(TRecords& Source) override;
  void Refresh(bool AClearCache) override;
  // The session's list makes one class per row; a grantee's list takes the
  // session list's classes (a new one for a class the session does not
  // know), with the row's access list and the localized label. Sorted after
  // the base classes when asked for; a BASE cycle raises and keeps the
  // loaded order.
  void Load(IData* AData) override;

  // A new class: NAME "CLS" and a tick count, LABEL "New Class", FLAGS 0. A
  // grantee's list adds it to the session's list and holds it too.
  TDataClass* Add() override;
  TDataClass* First() const { return TRecords::First<TDataClass>(); }
  TDataClass* Get(std::int32_t index) const { return TRecords::Get<TDataClass>(index); }
  // The first class whose column equals the text exactly; none otherwise.
  TDataClass* GetByID(std::string_view AID) const;
  TDataClass* GetByName(std::string_view AName) const;
  TDataClass* GetByJSName(std::string_view AJSName) const;

  // Loads the metadata of every class changed since the last retrieval into
  // the classes and their cache folders. The retrieval time (taken before
  // the request) is kept in the ini file "$cache" of CacheDir; a reply
  // without metadata keeps the old time, items of unknown classes are
  // skipped.
  void RetrieveClassMetas();

  bool AllClasses() const { return fAllClasses; }
  bool TopologicalSort() const { return fTopologicalSort; }

 private:
  TDataClass* FindBy(std::int32_t TDataClass::*position, std::string_view text) const;
  // Whether this is the session's list of all classes.
  bool IsSessionList() const;
  void SortAfterBases();

  bool fAllClasses;
  bool fTopologicalSort;
};

}  // namespace orv
