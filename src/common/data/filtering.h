#pragma once
// A quick filter: one field, a condition operator and a value. Scripts make
// them as the class "Filter". Serialized as {"field", "operator", "value"},
// the operator as its condition word ("equal", "starts with", ...).
#include <string>

#include "common/property_table.h"
#include "common/data/types.h"
#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

class IFiltering : public virtual IBaseInterface {
 public:
  virtual void SetField(std::string field) = 0;
  virtual void SetOperator(TConditionOperator op) = 0;
  virtual void SetValue(const Variant& value) = 0;
  virtual std::string GetField() = 0;
  virtual TConditionOperator GetOperator() = 0;
  virtual Variant GetValue() = 0;

 protected:
  ~IFiltering() = default;
};

class TFiltering : public Tv8Object, public IFiltering, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TFiltering, Tv8Object)

  void SetField(std::string field) override { fField = std::move(field); }
  void SetOperator(TConditionOperator op) override { fOperator = op; }
  void SetValue(const Variant& value) override { fValue = value; }
  std::string GetField() override { return fField; }
  TConditionOperator GetOperator() override { return fOperator; }
  Variant GetValue() override { return fValue; }

  std::string fField;
  TConditionOperator fOperator = coEqual;
  Variant fValue;
};

}  // namespace orv
