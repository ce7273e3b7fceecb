/*
 * Answers the IDataClass interface from values held in memory, so code written against it can be
 * tested with small hand-made classes. Yes/no questions are mostly read from one flag word, while
 * fields, rights and application names come from the stub's own definition. A test fills that
 * definition first, because the flat field list is built on first request and then kept. Base
 * classes are held by counted pointers, which keeps a whole chain alive through its last class.
 */
#pragma once
// A data class for tests of the layers below the record model: a name, flags,
// an optional base class and an own definition; the flat field list is built
// through CreateNormalizedFields like the record model's. What these tests
// do not need answers empty.
#include <memory>
#include <string>
#include <utility>

#include "common/data/class_definition.h"
#include "common/data/class_utils.h"
#include "common/interfaces.h"

namespace orv::test {

class StubDataClass : public TInterfacedObject, public IDataClass {
 public:
  // Each constant is a single bit, so they combine with |: kHasFiles | kHasSecurity is 0x600,
  // which makes HasFiles and HasSecurity true and IsMemoryClass false.
  static constexpr std::int32_t kHasFiles = 0x200;
  static constexpr std::int32_t kHasSecurity = 0x400;
  static constexpr std::int32_t kMonitorUserAccess = 0x1000;
  static constexpr std::int32_t kCustomClass = 0x2000;
  static constexpr std::int32_t kMemoryClass = 0x4000;

  explicit StubDataClass(std::string name, std::int32_t flags = 0,
                         RefPtr<IDataClass> base = nullptr)
      : name_(std::move(name)), flags_(flags), base_(std::move(base)) {
    // Reads the member, since the parameter has already been moved from.
    definition_.SetName(name_);
  }

  // Gives tests write access; finish the changes before the first GetNormalizedFields call.
  TClassDefinition& Definition() { return definition_; }
  void SetID(std::string id) { id_ = std::move(id); }

  std::int32_t GetIndex() override { return -1; }
  std::string GetBaseClassName() override { return base_ ? base_->GetName() : std::string(); }
  RefPtr<IDataClass> GetBaseClass() override { return base_; }
  RefPtr<IDataClass> GetRootClass() override {
    // Walks up the chain: with C based on B and B based on A, C asks B, B asks A, and A, having no
    // base, returns itself.
    return base_ ? base_->GetRootClass() : RefPtr<IDataClass>(this);
  }
  RefPtr<IDataClass> GetLogClass() override { return {}; }
  std::string GetID() override { return id_; }
  std::string GetName() override { return name_; }
  std::string GetJSName() override { return name_; }
  std::string GetLabel() override { return name_; }
  std::string GetDescription() override { return {}; }
  std::int32_t GetFlags() override { return flags_; }
  std::string GetCategory() override { return {}; }
  std::string GetIconName() override { return {}; }
  RefPtr<IIcon> GetIcon() override { return {}; }
  // The pointer refers to a member, so it is valid only while the stub lives; the caller must not
  // delete it.
  TClassDefinition* GetDefinition() override { return &definition_; }
  std::string GetAttributesLayoutCode() override { return {}; }
  std::string GetScript() override { return {}; }
  TClassFields* GetFields() override { return &definition_.Fields(); }
  TClassFields* GetNormalizedFields() override {
    // Built once and never reset here, so repeated calls return the same object and the stub keeps
    // ownership of it.
    if (!normalized_) normalized_ = CreateNormalizedFields(this);
    return normalized_.get();
  }
  RefPtr<IDataClassDependencies> GetClassesDependOnMe() override { return {}; }
  RefPtr<IDataClassDependencies> GetIDependOnClasses() override { return {}; }
  RefPtr<IStorage> GetPrimaryStorage() override { return {}; }
  RefPtr<IStorages> GetWorkingStorages() override { return {}; }
  RefPtr<IStorages> GetArchiveStorages() override { return {}; }
  RefPtr<IStorages> GetStoragesByNames(const std::vector<std::string>&) override { return {}; }
  RefPtr<IStorage> GetStorageByName(std::string_view) override { return {}; }
  bool HasFiles() override { return Has(kHasFiles); }
  // Shares its bit with HasFiles, so a stub cannot be one without the other.
  bool IsDocumentClass() override { return Has(kHasFiles); }
  bool HasSecurity() override { return Has(kHasSecurity); }
  // This bit has no named constant above, so a test that needs it passes the number itself in the
  // flags.
  bool HasRecordIntegrity() override { return Has(0x800); }
  bool HasFileIntegrity() override { return Has(0x40000); }
  bool IsMemoryClass() override { return Has(kMemoryClass); }
  bool IsCustomClass() override { return Has(kCustomClass); }
  bool IsLoggingChanges() override { return Has(0x80000); }
  bool IsMonitoredUserAccess() override { return Has(kMonitorUserAccess); }
  bool DontCheckSQL() override { return Has(0x200000); }
  bool HasDetails() override { return Has(0x8000); }
  bool IsFilesCompressed() override { return Has(0x10000); }
  bool IsFilesEncrypted() override { return Has(0x20000); }
  // Decided by the name, not by a flag, and case matters: "SYS$X" counts, "sys$x" does not.
  bool IsSystemClass() override { return name_.starts_with("SYS$") || name_.starts_with("LOG$"); }
  void Save() override {}
  // Every right is granted, whatever is asked, so refusals cannot be tested with this stub.
  bool CheckRightSilent(std::string_view, bool) override { return true; }
  bool CheckRight(std::string_view, bool) override { return true; }
  bool CheckAnyRight(const std::vector<std::string>&, bool) override { return true; }
  TRightInfos* AvailableRights() override { return definition_.Rights().get(); }
  std::string EditorApp() override { return definition_.GetEditorApp(); }
  // Gives the class's own value only; an empty one is not looked up in the base class.
  std::string EffectiveEditorApp() override { return EditorApp(); }
  std::string SearchApp() override { return definition_.GetSearchApp(); }
  std::string EffectiveSearchApp() override { return SearchApp(); }

 private:
  // True when at least one of the given bits is set: flags 0x1200 with bit 0x200 leave 0x200,
  // which is not zero.
  bool Has(std::int32_t bit) const { return (flags_ & bit) != 0; }

  std::string name_;
  std::string id_;
  std::int32_t flags_;
  RefPtr<IDataClass> base_;
  TClassDefinition definition_;
  // Null until GetNormalizedFields is first called.
  RefPtr<TClassFields> normalized_;
};

}  // namespace orv::test
