#pragma once
// Condition trees: the filters that record lists hand to the server. A
// condition is an ordered list of items; each item compares one field of a
// data class with values through a condition operator and is joined to the
// item before it by a bind ("and", "or not", ...). A bracket item (operator
// "(") holds a nested condition.
//
// The values of an item travel in its own parameter list, so that the
// server can bind them. Their names are the field name, the item's internal
// identifier and "_<n>"; the relative date operators fill the list
// themselves with "<field>_L" (inclusive low bound) and "<field>_H"
// (exclusive high bound), taken from the condition clock.
//
// Serialized, a condition is a bare array of item objects with the keys
// bind, operator, dataClass, field, label, isRef, subCondition, params,
// readOnly, visible, must and caseIns; "operator" is left out for "equal".
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/data/parameters.h"
#include "common/data/types.h"
#include "common/interfaced_object.h"
#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"
#include "rtl/date_time.h"
#include "rtl/stream.h"
#include "rtl/variant.h"

namespace orv {

class ICondition;
class TCondition;

// ---------------------------------------------------------------------------
// The clock of the relative date operators

// The local date and time that "today" and "now" are taken from.
TDateTime ConditionLocalNow();

// Replaces the condition clock of the calling thread with a fixed local
// date-time while the object lives.
class TConditionClockScope {
 public:
  explicit TConditionClockScope(TDateTime localNow);
  ~TConditionClockScope();
  TConditionClockScope(const TConditionClockScope&) = delete;
  TConditionClockScope& operator=(const TConditionClockScope&) = delete;

 private:
  const TDateTime* previous_;
  TDateTime localNow_;
};

// The inclusive low and the exclusive high bound of a relative date operator
// (n counts the days of coLastNDays and coNextNDays). Raise "GetDateTimeLo
// failed on where condition" / "GetDateTimeHi failed on where condition"
// for an operator that is no relative date operator.
TDateTime GetDateTimeLow(TConditionOperator op, std::int32_t n);
TDateTime GetDateTimeHi(TConditionOperator op, std::int32_t n);

// The day count that coLastNDays and coNextNDays take from a value: none
// (unassigned or null) gives 0; otherwise a whole number 0 or more, else
// EConvertError.
std::int32_t ConditionDayCountOf(const Variant& value);

// ---------------------------------------------------------------------------
// Interfaces

class IConditionItem : public virtual IBaseInterface {
 public:
  virtual std::string GetBind() = 0;
  virtual bool GetCaseIns() = 0;
  virtual std::string GetClassName() = 0;
  virtual std::string GetFieldName() = 0;
  virtual std::string GetLabel() = 0;
  virtual bool GetMust() = 0;
  virtual TConditionOperator GetOperator() = 0;
  virtual bool GetReadOnly() = 0;
  virtual bool GetReference() = 0;
  virtual bool GetVisible() = 0;
  // Created empty on first use.
  virtual RefPtr<IParameters> GetParams() = 0;
  // Replaces the values with copies of the given parameters.
  virtual void SetParams(IParameters* params) = 0;
  // The nested condition, created empty on first use.
  virtual RefPtr<ICondition> GetSubCondition() = 0;
  virtual void SetBind(std::string bind) = 0;
  virtual void SetClassName(std::string className) = 0;
  // Also refills the values of a relative date operator.
  virtual void SetOperator(TConditionOperator op) = 0;
  virtual void SetFieldName(std::string fieldName) = 0;
  virtual void SetLabel(std::string label) = 0;
  // Empty for an item of a root condition.
  virtual std::string GetInternalUID() = 0;
  virtual bool IsOperatorStored() = 0;
  virtual void SetReference(bool reference) = 0;
  virtual void SetCaseIns(bool caseIns) = 0;
  virtual void SetMust(bool must) = 0;
  virtual void SetReadOnly(bool readOnly) = 0;
  virtual void SetVisible(bool visible) = 0;
  // Adds a value named "<field><internal id>_<count + 1>".
  virtual void AddParam(const Variant& value) = 0;
  virtual void ClearParams() = 0;
  virtual void Assign(IConditionItem* source) = 0;
  virtual bool ConditionHasValue() = 0;
  virtual bool ConditionNeedsValue() = 0;
  virtual bool VisibleConditionNeedsValue() = 0;
  virtual bool MustConditionNeedsValue() = 0;
  virtual bool HasVisible() = 0;
  // A bracket: operator "(" or a non-empty nested condition.
  virtual bool IsItemList() = 0;
  virtual std::int32_t Level() = 0;
  // 32 upper-case hexadecimal digits.
  virtual std::string UID() = 0;
  // The first value, or unassigned.
  virtual Variant Value() = 0;

 protected:
  ~IConditionItem() = default;
};

class ICondition : public virtual IBaseInterface {
 public:
  virtual RefPtr<IConditionItem> GetFieldByDisplayName(std::string_view label,
                                                       std::int32_t start = 0) = 0;
  virtual RefPtr<IConditionItem> GetFieldByID(std::string_view uid) = 0;
  virtual RefPtr<IConditionItem> GetFieldByName(std::string_view name, std::int32_t start = 0) = 0;
  // Raises EListError for a position outside the list.
  virtual RefPtr<IConditionItem> Get(std::int32_t index) = 0;
  virtual void Assign(ICondition* source) = 0;
  virtual bool IsModified() = 0;
  virtual void IsModified(bool modified) = 0;
  // Adds the values of the whole tree to params.
  virtual void ToParams(IParameters* params) = 0;
  virtual void FromString(std::string_view text) = 0;
  virtual std::string ToString() = 0;
  virtual RefPtr<ICondition> Where(std::string_view field, TConditionOperator op,
                                   IParameters* params, bool caseIns = false) = 0;
  virtual RefPtr<ICondition> Where(std::string_view field, TConditionOperator op,
                                   const Variant& value, bool caseIns = false) = 0;
  virtual RefPtr<ICondition> Where(std::string_view field, TConditionOperator op, TStream& stream,
                                   bool caseIns = false) = 0;
  virtual RefPtr<IConditionItem> Add() = 0;
  virtual void Clear() = 0;
  virtual void ClearUpEmptyFields() = 0;
  virtual RefPtr<ICondition> OpenBracket() = 0;
  virtual RefPtr<ICondition> CloseBracket() = 0;
  virtual RefPtr<ICondition> And() = 0;
  virtual RefPtr<ICondition> AndNot() = 0;
  virtual RefPtr<ICondition> Or() = 0;
  virtual RefPtr<ICondition> OrNot() = 0;
  virtual bool MustConditionNeedsValue() = 0;
  virtual bool ConditionHasValue() = 0;
  virtual bool ConditionNeedsValue() = 0;
  virtual bool VisibleConditionNeedsValue() = 0;
  virtual std::int32_t VisibleCount() = 0;
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<IConditionItem> FindField(std::string_view name, std::int32_t start,
                                           bool recursive) = 0;

 protected:
  ~ICondition() = default;
};

// ---------------------------------------------------------------------------
// Classes

class TConditionItem : public TInterfacedObject,
                       public IConditionItem,
                       public IPersistentProperties {
 public:
  ORV_PERSISTENT(TConditionItem, TInterfacedObject)

  explicit TConditionItem(TCondition* parent = nullptr);
  ~TConditionItem() override;

  std::string GetBind() override { return fBind; }
  bool GetCaseIns() override { return fCaseIns; }
  std::string GetClassName() override { return fClassName; }
  std::string GetFieldName() override { return fFieldName; }
  std::string GetLabel() override { return fLabel; }
  bool GetMust() override { return fMust; }
  TConditionOperator GetOperator() override { return fOperator; }
  bool GetReadOnly() override { return fReadOnly; }
  bool GetReference() override { return fReference; }
  bool GetVisible() override { return fVisible; }
  RefPtr<IParameters> GetParams() override;
  void SetParams(IParameters* params) override;
  RefPtr<ICondition> GetSubCondition() override;
  void SetBind(std::string bind) override;
  void SetClassName(std::string className) override;
  void SetOperator(TConditionOperator op) override;
  void SetFieldName(std::string fieldName) override;
  void SetLabel(std::string label) override;
  std::string GetInternalUID() override;
  bool IsOperatorStored() override;
  void SetReference(bool reference) override { fReference = reference; }
  void SetCaseIns(bool caseIns) override;
  void SetMust(bool must) override;
  void SetReadOnly(bool readOnly) override;
  void SetVisible(bool visible) override;
  void AddParam(const Variant& value) override;
  void ClearParams() override;
  void Assign(IConditionItem* source) override;
  bool ConditionHasValue() override;
  bool ConditionNeedsValue() override;
  bool VisibleConditionNeedsValue() override;
  bool MustConditionNeedsValue() override;
  bool HasVisible() override;
  bool IsItemList() override;
  std::int32_t Level() override;
  std::string UID() override { return fUID; }
  Variant Value() override;

  std::int32_t VisibleCount();
  // The condition that holds the item; null once that condition has let go
  // of it.
  TCondition* Parent() const { return fParent; }
  // The objects behind GetParams and GetSubCondition (created on first use).
  TParameters* Params();
  TCondition* SubCondition();

 private:
  friend class TCondition;

  void MarkModified();
  // "<field><internal id>_<index>".
  std::string ParamName(std::int32_t index);
  // Sets the values of the relative date operator, named after field, for
  // n days.
  void FillDateParams(const std::string& field, std::int32_t n);
  // Whether any value is empty (null, unassigned, an empty date or text).
  bool HasEmptyParam();

  TCondition* fParent;  // not counted
  std::string fBind;
  std::string fClassName;
  TConditionOperator fOperator = coEqual;
  std::string fFieldName;
  RefPtr<TCondition> fSubCondition;
  std::string fLabel;
  RefPtr<TParameters> fParams;
  bool fReadOnly = false;
  bool fReference = false;
  std::string fUID;
  bool fVisible = true;
  bool fMust = false;
  bool fCaseIns = false;
};

class TCondition : public TInterfacedObject, public ICondition, public IListSerialization {
 public:
  using TNotifyEvent = std::function<void(TCondition* sender)>;

  static constexpr std::string_view PercentWildcard = "%";
  static constexpr std::string_view UnderscoreWildcard = "_";
  // The operators that take values.
  static TConditionOperators ConditionOperatorsWithParams();

  TCondition() = default;
  ~TCondition() override;

  RefPtr<IConditionItem> GetFieldByDisplayName(std::string_view label,
                                               std::int32_t start = 0) override;
  RefPtr<IConditionItem> GetFieldByID(std::string_view uid) override;
  RefPtr<IConditionItem> GetFieldByName(std::string_view name, std::int32_t start = 0) override;
  RefPtr<IConditionItem> Get(std::int32_t index) override;
  void Assign(ICondition* source) override;
  bool IsModified() override { return fIsModified; }
  void IsModified(bool modified) override;
  void ToParams(IParameters* params) override;
  void FromString(std::string_view text) override;
  std::string ToString() override;
  RefPtr<ICondition> Where(std::string_view field, TConditionOperator op, IParameters* params,
                           bool caseIns = false) override;
  RefPtr<ICondition> Where(std::string_view field, TConditionOperator op, const Variant& value,
                           bool caseIns = false) override;
  RefPtr<ICondition> Where(std::string_view field, TConditionOperator op, TStream& stream,
                           bool caseIns = false) override;
  RefPtr<IConditionItem> Add() override;
  void Clear() override;
  void ClearUpEmptyFields() override;
  RefPtr<ICondition> OpenBracket() override;
  RefPtr<ICondition> CloseBracket() override;
  RefPtr<ICondition> And() override { return NextBind("and"); }
  RefPtr<ICondition> AndNot() override { return NextBind("and not"); }
  RefPtr<ICondition> Or() override { return NextBind("or"); }
  RefPtr<ICondition> OrNot() override { return NextBind("or not"); }
  bool MustConditionNeedsValue() override;
  bool ConditionHasValue() override;
  bool ConditionNeedsValue() override;
  bool VisibleConditionNeedsValue() override;
  std::int32_t VisibleCount() override;
  std::int32_t Count() const override { return fItems.Count(); }
  RefPtr<IConditionItem> FindField(std::string_view name, std::int32_t start,
                                   bool recursive) override;

  // The item objects; Item raises EListError for a position outside the list.
  TConditionItem* Item(std::int32_t index) const { return fItems.GetObject(index); }
  TConditionItem* FindItem(std::string_view name, std::int32_t start, bool recursive) const;
  TConditionItem* ItemByID(std::string_view uid) const;
  // The bracket item that holds the condition; null for a root condition.
  TConditionItem* Parent() const { return fParent; }
  std::int32_t Level() const { return fLevel; }
  void SetOnChange(TNotifyEvent onChange) { fOnChange = std::move(onChange); }

  // The serializer's list protocol: a simple list of items.
  TObject* _Add() override;
  TObject* _Items(std::int32_t index) override { return Item(index); }
  bool _IsSimpleList() override { return true; }

 private:
  friend class TConditionItem;

  TConditionItem* NewItem();
  // Lets go of the item at the position.
  void DeleteAt(std::int32_t index);
  RefPtr<ICondition> NextBind(std::string_view bind);
  // What every Where starts with: a new item with operator, field, bind and
  // case flag.
  TConditionItem* WhereItem(std::string_view field, TConditionOperator op, bool caseIns);
  RefPtr<ICondition> Self() { return RefPtr<ICondition>(this); }

  TInterfacedObjectList<TConditionItem> fItems;
  TConditionItem* fParent = nullptr;  // not counted
  bool fIsModified = false;
  TNotifyEvent fOnChange;
  std::int32_t fLevel = 0;
  std::string fNextBind;
};

}  // namespace orv
