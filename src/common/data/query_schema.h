#pragma once
// Database schemas of data classes and the findings of their verification.
//
// A findings list (TSchemaVerifies) is what comparing the structure that a
// data class expects in one storage with the structure there yields: one
// TSchemaVerify per difference, with the name of the object concerned, the
// kind of difference and a readable message. The server answers the
// class-storage operations with such a list as JSON text:
//
//   RefPtr<TSchemaVerifies> findings = New<TSchemaVerifies>(session, storage, dataClass);
//   findings->LoadFromString(R"([{"__name":"NOTE","__kind":"mdvMissingField",
//                                 "__description":"Field NOTE is missing"}])");
//   if (!findings->IsOperational()) Log(findings->Description());
#include <cstdint>
#include <string>
#include <string_view>

#include "common/interfaced_object.h"
#include "common/interfaces.h"
#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"
#include "communication/session_interface.h"

namespace orv {

class ISchema;
class TSchemaVerifies;

// ---------------------------------------------------------------------------
// The objects a finding can be about

class ISchemaField : public virtual IBaseInterface {
 public:
  virtual std::string Name() = 0;

 protected:
  ~ISchemaField() = default;
};

class ISchemaIndex : public virtual IBaseInterface {
 public:
  virtual std::string Name() = 0;

 protected:
  ~ISchemaIndex() = default;
};

class ISchemaConstraint : public virtual IBaseInterface {
 public:
  virtual std::string Name() = 0;

 protected:
  ~ISchemaConstraint() = default;
};

// ---------------------------------------------------------------------------
// Findings

// The kind of a finding; stored in one byte, written as its member name.
enum TSchemaVerifyError : std::uint8_t {
  mdvNone,                  // no finding (never produced by the client)
  mdvMissingTable,          // the class's table does not exist
  mdvMissingVersionTable,   // a version or file table of a document class does not exist
  mdvMissingAccessTable,    // the access table does not exist
  mdvMissingField,          // an expected column does not exist
  mdvRedundantField,        // a column exists that the class does not expect
  mdvCompatibleFieldType,   // a column's type differs but can hold the values
  mdvMismatchedFieldType,   // a column's type, size or scale does not match
  mdvMismatchedFieldMust,   // a column's nullability does not match
  mdvMissingIndex,          // an expected index does not exist
  mdvRedundantIndex,        // an index exists that the class does not expect
  mdvMismatchedIndex,       // an index differs in uniqueness
  mdvMissingConstraint,     // an expected constraint does not exist
  mdvRedundantConstraint,   // a constraint exists that the class does not expect
  mdvMismatchedConstraint,  // a constraint differs in kind or referential rules
};
ORV_ENUM_NAMES(TSchemaVerifyError, mdvNone, mdvMissingTable, mdvMissingVersionTable,
               mdvMissingAccessTable, mdvMissingField, mdvRedundantField, mdvCompatibleFieldType,
               mdvMismatchedFieldType, mdvMismatchedFieldMust, mdvMissingIndex, mdvRedundantIndex,
               mdvMismatchedIndex, mdvMissingConstraint, mdvRedundantConstraint,
               mdvMismatchedConstraint)

// One finding.
class ISchemaVerify : public virtual IBaseInterface {
 public:
  // The table, column, index or constraint concerned.
  virtual std::string Name() = 0;
  virtual TSchemaVerifyError Kind() = 0;
  // The readable message.
  virtual std::string Description() = 0;
  // The object the finding is about: at most one of the three is set.
  virtual RefPtr<ISchemaField> Field() = 0;
  virtual RefPtr<ISchemaIndex> Index() = 0;
  virtual RefPtr<ISchemaConstraint> Constraint() = 0;

 protected:
  ~ISchemaVerify() = default;
};

// The findings for one data class in one storage.
class ISchemaVerifies : public virtual IBaseInterface {
 public:
  // Appends a finding; the object (may be null) is kept as the finding's
  // field, index or constraint according to what it is.
  virtual RefPtr<ISchemaVerify> Add(const std::string& AName, TSchemaVerifyError AKind,
                                    const std::string& ADescription, IBaseInterface* AObject) = 0;
  virtual std::int32_t Count() const = 0;
  // Positions 0 to Count - 1; EListError outside.
  virtual RefPtr<ISchemaVerify> ByIndex(std::int32_t index) = 0;
  virtual RefPtr<IStorage> Storage() = 0;
  virtual RefPtr<IDataClass> DataClass() = 0;
  // No findings at all.
  virtual bool IsValid() = 0;
  // No finding that makes the storage unusable for the class: a missing
  // table, version table, access table or column, or a mismatched column
  // type. Redundant objects, compatible types, nullability, indices and
  // constraints leave it usable.
  virtual bool IsOperational() = 0;
  // The findings' descriptions in order, each followed by CR LF.
  virtual std::string Description() = 0;
  // Fills the change lists of ADifference with the changes for these
  // findings.
  virtual void Difference(ISchema* ADifference, TSchemaKinds AKindsToVerify,
                          bool AIgnoreCompatibleMismatch) = 0;
  // Reading replaces the findings: a JSON array of findings, or an object
  // whose "items" holds it. Serializer errors pass to the caller.
  virtual void LoadFromString(std::string_view AValue) = 0;
  // A JSON array of the findings; "{}" when there are none.
  virtual std::string SaveToString() = 0;

 protected:
  ~ISchemaVerifies() = default;
};

class TSchemaVerify : public TInterfacedObject, public ISchemaVerify, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TSchemaVerify, TObject)

  // The owner is a back link that keeps nothing alive (may be null).
  explicit TSchemaVerify(TSchemaVerifies* ASchemaVerifies) : fSchemaVerifies(ASchemaVerifies) {}

  std::string Name() override { return fName; }
  TSchemaVerifyError Kind() override { return fKind; }
  std::string Description() override { return fDescription; }
  RefPtr<ISchemaField> Field() override { return fField; }
  RefPtr<ISchemaIndex> Index() override { return fIndex; }
  RefPtr<ISchemaConstraint> Constraint() override { return fConstraint; }
  TSchemaVerifies* Owner() const { return fSchemaVerifies; }

 private:
  friend class TSchemaVerifies;

  TSchemaVerifies* fSchemaVerifies;
  std::string fName;
  TSchemaVerifyError fKind = mdvNone;
  std::string fDescription;
  RefPtr<ISchemaField> fField;
  RefPtr<ISchemaIndex> fIndex;
  RefPtr<ISchemaConstraint> fConstraint;
};

class TSchemaVerifies : public TInterfacedObject,
                        public ISchemaVerifies,
                        public IListSerialization {
 public:
  // Findings for the data class in the storage, reached through the session
  // (each may be null).
  TSchemaVerifies(ISession* ASession, IStorage* AStorage, IDataClass* ADataClass)
      : fSession(ASession), fStorage(AStorage), fDataClass(ADataClass) {}

  RefPtr<ISchemaVerify> Add(const std::string& AName, TSchemaVerifyError AKind,
                            const std::string& ADescription, IBaseInterface* AObject) override;
  std::int32_t Count() const override { return fList.Count(); }
  RefPtr<ISchemaVerify> ByIndex(std::int32_t index) override;
  RefPtr<IStorage> Storage() override { return fStorage; }
  RefPtr<IDataClass> DataClass() override { return fDataClass; }
  RefPtr<ISession> Session() { return fSession; }
  bool IsValid() override { return fList.Count() == 0; }
  bool IsOperational() override;
  std::string Description() override;
  // Raises EClientError: schemas are not built yet.
  void Difference(ISchema* ADifference, TSchemaKinds AKindsToVerify,
                  bool AIgnoreCompatibleMismatch) override;
  void LoadFromString(std::string_view AValue) override;
  std::string SaveToString() override;

  // The serializer's list protocol: a simple list of findings.
  TObject* _Add() override { return fList.AddSelf(Create<TSchemaVerify>(this)); }
  TObject* _Items(std::int32_t index) override { return fList.GetObject(index); }
  void Clear() override { fList.Clear(); }
  bool _IsSimpleList() override { return true; }

 private:
  RefPtr<ISession> fSession;
  RefPtr<IStorage> fStorage;
  RefPtr<IDataClass> fDataClass;
  TInterfacedObjectList<TSchemaVerify> fList;
};

}  // namespace orv
