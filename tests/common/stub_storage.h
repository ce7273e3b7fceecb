/*
 * Gives tests an IStorage whose only state is a name. SetName replaces it, GetName and GetLabel
 * both read it, and the other setters drop their argument, so what a test sets through them does
 * not come back.
 */
#pragma once
// A storage for tests that knows its name; everything else answers a fixed
// value.
#include <string>
#include <utility>

#include "common/interfaces.h"

namespace orv::test {

// A storage that knows its name.
class NamedStorage : public TInterfacedObject, public IStorage {
 public:
  explicit NamedStorage(std::string name) : name_(std::move(name)) {}
  std::string GetID() override { return {}; }
  std::string GetName() override { return name_; }
  void SetName(std::string name) override { name_ = std::move(name); }
  // The label mirrors the name: after SetName("B") both getters give "B", while SetLabel changes
  // neither.
  std::string GetLabel() override { return name_; }
  void SetLabel(std::string) override {}
  std::string GetDescripiton() override { return {}; }
  void SetDescripiton(std::string) override {}
  std::string GetType() override { return "W"; }
  void SetType(std::string) override {}
  std::string GetOptions() override { return {}; }
  void SetOptions(std::string) override {}
  TDateTime GetArchivalPeriodStart() override { return {}; }
  void SetArchivalPeriodStart(TDateTime) override {}
  TDateTime GetArchivalPeriodEnd() override { return {}; }
  void SetArchivalPeriodEnd(TDateTime) override {}
  // Stays true even after SetActive(false).
  bool GetActive() override { return true; }
  void SetActive(bool) override {}
  bool GetIsValid() override { return true; }
  bool GetIsOperational() override { return true; }
  // Both inner storages are null, so code under test that asks for one has to cope with a null
  // pointer.
  IDataStorage* GetDataStorage() override { return nullptr; }
  IFileStorage* GetFileStorage() override { return nullptr; }
  bool GetReplicateGrantees() override { return false; }
  void SetReplicateGrantees(bool) override {}
  bool GetReadonly() override { return false; }
  void SetReadonly(bool) override {}
  bool GetIsSystem() override { return false; }

 private:
  std::string name_;
};

}  // namespace orv::test
