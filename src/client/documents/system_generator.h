#pragma once
// Sequence generators: named number sequences the server keeps (a start
// value, an increment, and optionally the code of a script class that
// computes values). The session's list reads them all through the server's
// generator requests; its fields come from the install file
// "generators.fields". Scripts reach every generator as the class
// `generators.<NAME>` that "$generators.js" declares; the generated fields
// of data records draw their values from an object of that class.
#include <cstdint>
#include <string>
#include <string_view>

#include "client/records/data.h"
#include "client/records/generator_infos.h"

namespace orv {

class TSession;
class TSystemGenerators;

class TSystemGenerator : public TRecord, public IFieldGenerator {
 public:
  TSystemGenerator(TSessionBase* ASession, TClassFields* AFields, TRecords* ARecords);
  // Lets go of a bound script object.
  ~TSystemGenerator() override;

  // --- TRecord
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "SYSTEMGENERATOR"; }
  std::string KeyField() const override { return "ID"; }
  // Unbinds the script object, sends the add or the edit (nothing when
  // unchanged) and evaluates the regenerated generators script.
  void BeforeSave(bool& allow) override;
  // A generator saved before is deleted on the server.
  void BeforeDelete(bool& allow, bool& keepInDeletedList) override;
  void Assign(TRecord& ASource) override;

  // --- The generator's fields
  // Empty when the record has none.
  std::string GetID() const;
  std::string GetName() override;
  void SetName(const std::string& AName);
  std::string GetCode() const;
  void SetCode(const std::string& ACode);
  std::int32_t GetStart() const;
  void SetStart(std::int32_t AStart);
  std::int32_t GetIncrement() const;
  void SetIncrement(std::int32_t AIncrement);

  // --- The sequence on the server
  // The next value of the sequence.
  Variant NextValue();
  // Restarts a saved sequence at the value; the record keeps its own start.
  // A new generator sends nothing.
  void Reset(std::int32_t AToValue);

  // --- The bound script object: one counted reference, held strongly.
  RefPtr<Tv8Object> GetJsObject() override { return fJsObject; }
  void SetJsObject(RefPtr<Tv8Object> AObject) override;
  void ReleaseJsObject();

 private:
  TSession* ClientSession() const;
  bool HasChangedValues() const;
  std::string Text(std::string_view AField) const;

  RefPtr<Tv8Object> fJsObject;
};

class TSystemGenerators : public TRecords {
 public:
  // Over the fields of the install folder's "generators.fields"; raises the
  // reader's error when the file is missing or unreadable.
  explicit TSystemGenerators(TSessionBase* ASession);
  // Unbinds every generator's script object (a generator may hold its own
  // script twin, which would keep it alive).
  ~TSystemGenerators() override;

  // --- TRecords
  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "SYSTEMGENERATOR"; }
  std::string KeyField() const override { return "ID"; }
  // Reads every generator of the server once.
  void Open() override;
  // A new generator gets a fresh identifier (lower case).
  void AfterAdd(TRecord* ARecord) override;
  void Assign(TRecords& Source) override;
  std::string CacheDir() override;

  // --- The generators; names and identifiers compare exactly.
  std::int32_t Count() const { return TRecords::Count(); }
  TSystemGenerator* Get(std::int32_t AIndex) const { return TRecords::Get<TSystemGenerator>(AIndex); }
  TSystemGenerator* GetByID(std::string_view AID) const;
  TSystemGenerator* GetByName(std::string_view AName) const;
  TSystemGenerator* AddGenerator();

 private:
  TSystemGenerator* FindBy(std::string_view AField, std::string_view AText) const;
};

}  // namespace orv
