/*
 * Implements a tree of query conditions and the clock arithmetic behind its relative date
 * operators. A condition owns items; a bracket item owns a nested condition, and parent pointers
 * run back up so that changes, levels and value names can be worked out from the whole chain.
 * Choosing a relative date operator computes its bounds at once and stores them as parameters, so
 * they do not move with the clock afterwards. ToParams finally flattens the values of the tree
 * into one parameter list. Parent pointers do not own anything and are cleared before an item or
 * nested condition is let go.
 */
#include "common/data/condition.h"

#include <algorithm>
#include <cmath>

#include "common/variant_utils.h"
#include "rtl/exception.h"
#include "rtl/format.h"
#include "rtl/guid.h"
#include "rtl/text.h"

namespace orv {

// ---------------------------------------------------------------------------
// Clock and date ranges

namespace {

// Null means the real clock. The pointer is per thread, so a fixed time set on one thread does not
// affect date bounds computed on another.
thread_local const TDateTime* tFixedLocalNow = nullptr;

// The first day (Monday) of the ISO week holding the day.
double StartOfWeek(double today) {
  const int dayOfWeek = DayOfWeek(TDateTime(today));  // 1 = Sunday
  // Shifts Sunday from first to last: a Wednesday, 4, gives (4 + 5) % 7 + 1 = 3, so two days are
  // taken off; a Sunday, 1, gives 7, so six are.
  const int isoDay = (dayOfWeek + 5) % 7 + 1;         // 1 = Monday
  return today - (isoDay - 1);
}

double FirstOfMonth(int year, int month) {
  // month may run past either end of the year by a few months.
  while (month < 1) {
    // Month 0 of 2024 becomes month 12 of 2023, and month 13 becomes month 1 of 2025 in the loop
    // below.
    month += 12;
    --year;
  }
  while (month > 12) {
    month -= 12;
    ++year;
  }
  return EncodeDate(year, month, 1);
}

// The earliest and the latest date-time a bound may take, as they are.
constexpr double kFirstDateTime = -328351;  // 1001-01-01

// The local bound of a relative date operator (high false: the low one):
// local midnights of the user's own days; false for an operator without
// such a bound.
bool LocalDateBound(TConditionOperator op, std::int32_t n, bool high, double today,
                    double& result) {
  // The high bounds of closed ranges are the midnight that starts the day after the range, so the
  // last day is covered in full. Week bounds step from this week's Monday, while month and year
  // bounds are built from the decoded parts because their lengths vary.
  const DateTimeParts parts = DecodeDateTime(TDateTime(today));
  const double week = StartOfWeek(today);
  switch (op) {
    case coYesterday:
      result = high ? today : today - 1;
      return true;
    case coToday:
      result = high ? today + 1 : today;
      return true;
    case coTomorrow:
      result = high ? today + 2 : today + 1;
      return true;
    case coLastWeek:
      result = high ? week : week - 7;
      return true;
    case coThisWeek:
      result = high ? week + 7 : week;
      return true;
    case coNextWeek:
      result = high ? week + 14 : week + 7;
      return true;
    case coLastMonth:
      // In January the low bound asks for month 0, which FirstOfMonth turns into December of the
      // year before.
      result = FirstOfMonth(parts.Year, parts.Month + (high ? 0 : -1));
      return true;
    case coThisMonth:
      result = FirstOfMonth(parts.Year, parts.Month + (high ? 1 : 0));
      return true;
    case coNextMonth:
      result = FirstOfMonth(parts.Year, parts.Month + (high ? 2 : 1));
      return true;
    case coLastYear:
      result = EncodeDate(parts.Year + (high ? 0 : -1), 1, 1);
      return true;
    case coThisYear:
      result = EncodeDate(parts.Year + (high ? 1 : 0), 1, 1);
      return true;
    case coNextYear:
      result = EncodeDate(parts.Year + (high ? 2 : 1), 1, 1);
      return true;
    case coLastNDays:
      // Today is included besides the n days: with today at 45000 and n = 7 the range runs from
      // 44993 to 45001, eight days in all. coNextNDays mirrors this, from 45000 to 45008.
      result = high ? today + 1 : today - n;
      return true;
    case coNextNDays:
      result = high ? today + n + 1 : today;
      return true;
    case coUntilToday:
      result = high ? today + 1 : kFirstDateTime;
      return true;
    case coFromToday:
      result = high ? double(EncodeDate(9999, 12, 31)) : today;
      return true;
    default:
      return false;
  }
}

// Low (high false) or high bound of a relative date operator, as the
// universal time that stored date-times are kept in: the days, weeks,
// months and years are the user's local ones, so their local midnights are
// converted (a day in New York begins at 05:00 UTC); "now" is the current
// instant. The open ends stay the earliest and latest date-times. False for
// an operator without such a bound.
bool DateBound(TConditionOperator op, std::int32_t n, bool high, double& result) {
  // Read once here, so the day and the instant used within this call come from the same moment. A
  // separate call for the other bound reads the clock again unless a TConditionClockScope holds it
  // fixed.
  const TDateTime localNow = ConditionLocalNow();
  switch (op) {
    case coUntilNow:
      result = high ? double(LocalToUTC(localNow)) : kFirstDateTime;
      return true;
    case coFromNow:
      result = high ? double(EncodeDateTime({9999, 12, 31, 23, 59, 59, 999}))
                    : double(LocalToUTC(localNow));
      return true;
    default:
      break;
  }
  double local = 0;
  // Dropping the fraction turns the local time into that day's local midnight, the base for the
  // day arithmetic.
  if (!LocalDateBound(op, n, high, std::floor(localNow.fValue), local)) return false;
  const bool openEnd = (op == coUntilToday && !high) || (op == coFromToday && high);
  result = openEnd ? local : double(LocalToUTC(TDateTime(local)));
  return true;
}

bool IsNDaysOperator(TConditionOperator op) { return op == coLastNDays || op == coNextNDays; }

}  // namespace

// Null or empty input counts as 0 days. Anything else must be a whole number from 0 to 3000000: 7
// passes, while -1, 7.5 and NaN raise EConvertError. The upper limit also keeps the cast to 32
// bits within range.
std::int32_t ConditionDayCountOf(const Variant& value) {
  if (VarIsNullOrEmptyOrClear(value)) return 0;
  const double d = value.ToDouble();
  if (!std::isfinite(d) || d < 0 || d != std::floor(d) || d > 3000000)
    throw EConvertError(Format("'%s' is not a valid number of days", {value.ToString()}));
  return static_cast<std::int32_t>(d);
}

TDateTime ConditionLocalNow() { return tFixedLocalNow ? *tFixedLocalNow : Now(); }

// The previous pointer is saved before the new one is set, so scopes can be nested and must end in
// reverse order on the same thread. The thread's pointer refers to this object's own member, so
// the object has to stay in place while it is active.
TConditionClockScope::TConditionClockScope(TDateTime localNow)
    : previous_(tFixedLocalNow), localNow_(localNow) {
  tFixedLocalNow = &localNow_;
}

TConditionClockScope::~TConditionClockScope() { tFixedLocalNow = previous_; }

// Raises for an operator without date bounds, such as coEqual, instead of returning a zero date.
// GetDateTimeHi does the same.
TDateTime GetDateTimeLow(TConditionOperator op, std::int32_t n) {
  double result = 0;
  if (!DateBound(op, n, false, result)) throw Exception("GetDateTimeLo failed on where condition");
  return TDateTime(result);
}

TDateTime GetDateTimeHi(TConditionOperator op, std::int32_t n) {
  double result = 0;
  if (!DateBound(op, n, true, result)) throw Exception("GetDateTimeHi failed on where condition");
  return TDateTime(result);
}

// ---------------------------------------------------------------------------
// TConditionItem

void TConditionItem::DeclareProperties(TPropertyTableBuilder<TConditionItem>& p) {
  // The operator travels as its word.
  RegisterConditionOperatorConverter();
  // Reading stores the fields as they were written: no setter runs, so
  // nothing is marked and no date value is refilled.
  p.Property("bind", &TConditionItem::fBind);
  p.Property("operator", &TConditionItem::fOperator).Stored(&TConditionItem::IsOperatorStored);
  p.Property("dataClass", &TConditionItem::fClassName);
  p.Property("field", &TConditionItem::fFieldName);
  p.Property("label", &TConditionItem::fLabel);
  p.Property("isRef", &TConditionItem::fReference);
  p.Property("subCondition", &TConditionItem::SubCondition);
  p.Property("params", &TConditionItem::Params);
  p.Property("readOnly", &TConditionItem::fReadOnly);
  p.Property("visible", &TConditionItem::fVisible).Default(1);
  p.Property("must", &TConditionItem::fMust);
  p.Property("caseIns", &TConditionItem::fCaseIns);
}

// The new identifier tells items on the same field apart; nested items also use it in their value
// names.
TConditionItem::TConditionItem(TCondition* parent)
    : fParent(parent), fUID(TGUID::NewGuid().ToHexUpper()) {}

TConditionItem::~TConditionItem() {
  // A nested condition held elsewhere must not reach back into this item.
  if (fSubCondition) fSubCondition->fParent = nullptr;
}

TParameters* TConditionItem::Params() {
  if (!fParams) fParams = New<TParameters>();
  return fParams.get();
}

TCondition* TConditionItem::SubCondition() {
  // Created on first use and linked back to this item, which is what lets CloseBracket and
  // IsModified find their way up. The level is fixed at this moment: a bracket item in the root
  // condition, at level 0, gets a nested condition of level 1.
  if (!fSubCondition) {
    fSubCondition = New<TCondition>();
    fSubCondition->fParent = this;
    fSubCondition->fLevel = Level() + 1;
  }
  return fSubCondition.get();
}

RefPtr<IParameters> TConditionItem::GetParams() { return RefPtr<IParameters>(Params()); }

RefPtr<ICondition> TConditionItem::GetSubCondition() {
  return RefPtr<ICondition>(SubCondition());
}

void TConditionItem::MarkModified() {
  // An item without a parent, such as one removed from its condition but still held, has nobody to
  // tell.
  if (fParent) fParent->IsModified(true);
}

void TConditionItem::SetParams(IParameters* params) {
  TParameters* own = Params();
  if (params != static_cast<IParameters*>(own)) {
    // Copy first: the given list may be this item's own values.
    const std::vector<TParameterRec> values = ParametersToArray(params);
    own->Clear();
    for (const TParameterRec& v : values) own->Add(v.Name, v.Value);
  }
  // Reached even when the item was handed its own list, since its values may have been edited in
  // place.
  MarkModified();
}

void TConditionItem::SetBind(std::string bind) {
  // An equal value returns early, so the change callback runs only when something differs. The
  // single-field setters that follow use the same pattern.
  if (bind == fBind) return;
  fBind = std::move(bind);
  MarkModified();
}

void TConditionItem::SetClassName(std::string className) {
  if (className == fClassName) return;
  fClassName = std::move(className);
  MarkModified();
}

void TConditionItem::SetFieldName(std::string fieldName) {
  if (fieldName == fFieldName) return;
  // Values already present keep their names, because names are built from the field name when a
  // value is added.
  fFieldName = std::move(fieldName);
  MarkModified();
}

void TConditionItem::SetLabel(std::string label) {
  if (label == fLabel) return;
  fLabel = std::move(label);
  MarkModified();
}

void TConditionItem::SetCaseIns(bool caseIns) {
  if (caseIns == fCaseIns) return;
  fCaseIns = caseIns;
  MarkModified();
}

void TConditionItem::SetMust(bool must) {
  if (must == fMust) return;
  fMust = must;
  MarkModified();
}

void TConditionItem::SetReadOnly(bool readOnly) {
  if (readOnly == fReadOnly) return;
  fReadOnly = readOnly;
  MarkModified();
}

void TConditionItem::SetVisible(bool visible) {
  if (visible == fVisible) return;
  fVisible = visible;
  MarkModified();
}

// Operators open at one end get a single value under the bare field name; the others get a pair
// ending in _L and _H. For coToday on Created that is Created_L and Created_H. The day count
// matters only to the two N-days operators.
void TConditionItem::FillDateParams(const std::string& field, std::int32_t n) {
  TParameters* params = Params();
  switch (fOperator) {
    case coUntilToday:
    case coUntilNow:
      params->Add(field, Variant(GetDateTimeHi(fOperator, n)));
      return;
    case coFromToday:
    case coFromNow:
      params->Add(field, Variant(GetDateTimeLow(fOperator, n)));
      return;
    default:
      params->Add(field + "_L", Variant(GetDateTimeLow(fOperator, n)));
      params->Add(field + "_H", Variant(GetDateTimeHi(fOperator, n)));
  }
}

void TConditionItem::SetOperator(TConditionOperator op) {
  if (op == fOperator) return;
  fOperator = op;
  // These tests depend on the order in which the operators are declared. An operator placed inside
  // either range must have bounds in DateBound or LocalDateBound, or FillDateParams raises.
  if ((op >= coYesterday && op <= coNextYear) || (op >= coLastNDays && op <= coFromToday) ||
      op == coUntilNow || op == coFromNow) {
    // Values of the former operator are dropped here, while a switch to an operator without date
    // bounds keeps them. The fill uses 0 days, so coLastNDays starts out covering just today;
    // Where fills again once it knows the count.
    Params()->Clear();
    FillDateParams(fFieldName, 0);
  }
  MarkModified();
}

std::string TConditionItem::GetInternalUID() {
  // A root item adds nothing, not even when it is the bracket. With bracket A in the root, an item
  // B inside it gets "_B", and an item C in a bracket B gets "_B_C".
  if (!fParent || !fParent->fParent) return {};
  // Nested items join the bracket item's identifier and their own, so that
  // the value names stay distinct across the whole tree.
  return fParent->fParent->GetInternalUID() + "_" + fUID;
}

bool TConditionItem::IsOperatorStored() { return fParent && fOperator != coEqual; }

std::string TConditionItem::ParamName(std::int32_t index) {
  // At the root, field Name and index 1 give Name_1; inside a bracket the item's identifier stands
  // between the two.
  return Format("%s%s_%d", {fFieldName, GetInternalUID(), index});
}

void TConditionItem::AddParam(const Variant& value) {
  TParameters* params = Params();
  // Numbering starts at 1 here, whereas the Where methods pass the plain count and so start at 0
  // on an empty list.
  params->Add(ParamName(params->Count() + 1), value);
}

void TConditionItem::ClearParams() { fParams.reset(); }

// The parent link is left alone, so the item stays in its own condition. Fields are written
// directly, which means no change is reported and the date bounds are taken over from the source,
// not computed for the current time. A null source resets the item to an empty one.
void TConditionItem::Assign(IConditionItem* source) {
  if (source == static_cast<IConditionItem*>(this)) return;
  if (!source) {
    fUID.clear();
    fBind.clear();
    fFieldName.clear();
    fClassName.clear();
    fLabel.clear();
    fOperator = coEqual;
    fVisible = true;
    fReadOnly = fMust = fReference = fCaseIns = false;
    fParams.reset();
    // The nested condition may still be held elsewhere, so its link to this item is cut before the
    // reference is dropped.
    if (fSubCondition) fSubCondition->fParent = nullptr;
    fSubCondition.reset();
    return;
  }
  // The copy takes over the identifier too, so a lookup by ID in a copied tree finds the matching
  // item.
  fUID = source->UID();
  fBind = source->GetBind();
  fOperator = source->GetOperator();
  fFieldName = source->GetFieldName();
  fClassName = source->GetClassName();
  fVisible = source->GetVisible();
  fReadOnly = source->GetReadOnly();
  fMust = source->GetMust();
  fReference = source->GetReference();
  fLabel = source->GetLabel();
  fCaseIns = source->GetCaseIns();
  Params()->Assign(source->GetParams().get());
  // Copies the whole subtree, as the nested Assign calls this method for its items. An item
  // without nested items ends up with an empty nested condition, which IsItemList does not count
  // as a list.
  SubCondition()->Assign(source->GetSubCondition().get());
}

bool TConditionItem::HasEmptyParam() {
  // Only a value that is present but null or empty counts. An item with no values at all returns
  // false.
  if (!fParams) return false;
  for (std::int32_t i = 0; i < fParams->Count(); ++i)
    if (VarIsNullOrEmptyOrClear(fParams->Parameter(i)->fValue)) return true;
  return false;
}

bool TConditionItem::ConditionHasValue() {
  // For a bracket the answer comes from its contents. For a plain item it depends on the operator
  // alone, whether or not a value has been entered yet.
  if (IsItemList()) return SubCondition()->ConditionHasValue();
  switch (fOperator) {
    case coIsNull:
    case coIsNotNull:
    case coOpenBracket:
    case coCloseBracket:
      return false;
    default:
      return true;
  }
}

bool TConditionItem::ConditionNeedsValue() {
  if (IsItemList()) return SubCondition()->ConditionNeedsValue();
  // Relative dates such as coToday are not in the operator set, since their values are computed
  // and never have to be asked for.
  return TCondition::ConditionOperatorsWithParams().Contains(fOperator) && HasEmptyParam();
}

bool TConditionItem::VisibleConditionNeedsValue() {
  // A hidden bracket hides its contents: the nested items are not asked, even if they are visible
  // themselves.
  if (!fVisible) return false;
  if (IsItemList()) return SubCondition()->VisibleConditionNeedsValue();
  return TCondition::ConditionOperatorsWithParams().Contains(fOperator) && HasEmptyParam();
}

bool TConditionItem::MustConditionNeedsValue() {
  if (!fVisible) return false;
  if (IsItemList()) return SubCondition()->MustConditionNeedsValue();
  return TCondition::ConditionOperatorsWithParams().Contains(fOperator) && fMust &&
         HasEmptyParam();
}

bool TConditionItem::HasVisible() {
  if (IsItemList()) {
    // The bracket's own flag plays no part here; one visible item at any depth is enough.
    // VisibleCount differs, returning 0 as soon as the bracket itself is hidden.
    TCondition* sub = SubCondition();
    for (std::int32_t i = 0; i < sub->Count(); ++i)
      if (sub->Item(i)->HasVisible()) return true;
    return false;
  }
  return fVisible;
}

bool TConditionItem::IsItemList() {
  // A bracket counts as a list even while empty; any other operator does so once nested items
  // exist.
  return fOperator == coOpenBracket || (fSubCondition && fSubCondition->Count() > 0);
}

std::int32_t TConditionItem::Level() { return fParent ? fParent->fLevel : 0; }

Variant TConditionItem::Value() {
  if (!fParams || fParams->Count() == 0) return Variant();
  return fParams->Parameter(0)->fValue;
}

std::int32_t TConditionItem::VisibleCount() {
  if (!fVisible) return 0;
  return IsItemList() ? SubCondition()->VisibleCount() : 1;
}

// ---------------------------------------------------------------------------
// TCondition

TConditionOperators TCondition::ConditionOperatorsWithParams() {
  // These operators take their value from the caller. The two N-days operators belong here because
  // their day count is given, although their bounds are computed.
  return {coEqual,      coNotEqual,     coGreaterThan, coLessThan,  coGreaterThanOrEqual,
          coLessThanOrEqual, coIn,    coBetween,     coContaining, coLike,
          coStartsWith, coEndsWith,     coLastNDays,   coNextNDays};
}

TCondition::~TCondition() {
  // Items held elsewhere (scripts hold them) must not write into a freed
  // condition.
  for (TConditionItem* item : fItems) item->fParent = nullptr;
}

TConditionItem* TCondition::NewItem() { return fItems.AddSelf(Create<TConditionItem>(this)); }

TObject* TCondition::_Add() { return NewItem(); }

void TCondition::DeleteAt(std::int32_t index) {
  // The item may be held elsewhere and outlive its removal, so it must forget this condition
  // first. Clear does the same for its items.
  fItems.GetObject(index)->fParent = nullptr;
  fItems.Delete(index);
}

void TCondition::Clear() {
  for (TConditionItem* item : fItems) item->fParent = nullptr;
  fItems.Clear();
}

RefPtr<IConditionItem> TCondition::Get(std::int32_t index) {
  return RefPtr<IConditionItem>(Item(index));
}

void TCondition::IsModified(bool modified) {
  fIsModified = modified;
  // Goes two steps up, from the nested condition to its bracket item and on to the condition
  // around it, until the root is reached. Clearing the flag travels the same way. The recursion
  // comes before the callback, so outer conditions are notified before inner ones.
  if (fParent && fParent->fParent) fParent->fParent->IsModified(modified);
  if (modified && fOnChange) fOnChange(this);
}

RefPtr<IConditionItem> TCondition::Add() {
  TConditionItem* item = NewItem();
  IsModified(true);
  return RefPtr<IConditionItem>(item);
}

RefPtr<ICondition> TCondition::NextBind(std::string_view bind) {
  // The value stays in force for later Where and OpenBracket calls on this condition until
  // NextBind is called again; a nested condition keeps its own.
  fNextBind = bind;
  return Self();
}

TConditionItem* TCondition::WhereItem(std::string_view field, TConditionOperator op,
                                      bool caseIns) {
  TConditionItem* item = NewItem();
  // The setters can run the change callback while the item still lacks its values. The IsModified
  // call that ends each Where is the one that reports the finished item.
  item->SetOperator(op);
  item->SetFieldName(std::string(field));
  item->fBind = fNextBind;
  item->SetCaseIns(caseIns);
  return item;
}

RefPtr<ICondition> TCondition::Where(std::string_view field, TConditionOperator op,
                                     const Variant& value, bool caseIns) {
  // The count is checked before an item is created, so an invalid one raises and leaves the
  // condition unchanged.
  const std::int32_t days = IsNDaysOperator(op) ? ConditionDayCountOf(value) : 0;
  TConditionItem* item = WhereItem(field, op, caseIns);
  TParameters* params = item->Params();
  // The operator was set before the field name: its bounds are "_L" and
  // "_H"; they are computed again for the day count given.
  if (days != 0) item->FillDateParams({}, days);
  // A root item on Id with coIn and a three-element array gets Id_0, Id_1 and Id_2. A value that
  // is not an array goes to the branch below as a single value, and for operators outside the set,
  // such as coToday, the value is ignored.
  if ((op == coIn || op == coBetween) && value.IsArray()) {
    for (std::int32_t i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i)
      params->Add(item->ParamName(params->Count()), value.GetElement(i));
  } else if (ConditionOperatorsWithParams().Contains(op)) {
    params->Add(item->ParamName(params->Count()), value);
  }
  IsModified(true);
  return Self();
}

RefPtr<ICondition> TCondition::Where(std::string_view field, TConditionOperator op,
                                     IParameters* values, bool caseIns) {
  const std::int32_t days =
      IsNDaysOperator(op) && values && values->Count() > 0 ? ConditionDayCountOf(values->Value(0))
                                                            : 0;
  TConditionItem* item = WhereItem(field, op, caseIns);
  TParameters* params = item->Params();
  if (days != 0) item->FillDateParams({}, days);
  if (ConditionOperatorsWithParams().Contains(op)) {
    // Only the values are taken over; their names are replaced by ones built from this item's
    // field. For an N-days operator the first value was read as the day count above.
    for (const TParameterRec& v : ParametersToArray(values))
      params->Add(item->ParamName(params->Count()), v.Value);
  }
  IsModified(true);
  return Self();
}

RefPtr<ICondition> TCondition::Where(std::string_view field, TConditionOperator op,
                                     TStream& stream, bool caseIns) {
  TConditionItem* item = WhereItem(field, op, caseIns);
  TParameters* params = item->Params();
  if (ConditionOperatorsWithParams().Contains(op))
    params->Add(item->ParamName(params->Count()), TVarUtils::StreamToVariant(&stream));
  IsModified(true);
  return Self();
}

RefPtr<ICondition> TCondition::OpenBracket() {
  TConditionItem* item = NewItem();
  item->SetOperator(coOpenBracket);
  item->fBind = fNextBind;
  // Returning the nested condition makes the next chained calls add inside the bracket, until
  // CloseBracket hands back the outer condition.
  return item->GetSubCondition();
}

RefPtr<ICondition> TCondition::CloseBracket() {
  // The first parent is the bracket item, the second the condition that holds it. A root condition
  // has neither, so an unmatched close raises.
  if (!fParent || !fParent->fParent)
    throw Exception("To CloseBracket in QueryWhere, you must call OpenBracket first");
  return RefPtr<ICondition>(fParent->fParent);
}

void TCondition::Assign(ICondition* source) {
  // Without this test Clear would wipe the source before it is copied.
  if (source == static_cast<ICondition*>(this)) return;
  Clear();
  if (!source) return;
  for (std::int32_t i = 0, count = source->Count(); i < count; ++i)
    NewItem()->Assign(source->Get(i).get());
  // Set directly, so the flag matches the source without reaching outer conditions or the
  // callback.
  fIsModified = source->IsModified();
}

void TCondition::ClearUpEmptyFields() {
  // Runs backwards because a deletion shifts the items after it. Nested conditions are cleaned
  // first: a bracket whose only item lacks its value loses that item and is then removed itself.
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    TConditionItem* item = Item(i);
    if (!item->IsItemList()) {
      if (item->ConditionNeedsValue()) DeleteAt(i);
    } else if (item->fSubCondition) {
      item->fSubCondition->ClearUpEmptyFields();
      if (item->fSubCondition->Count() == 0) DeleteAt(i);
    }
  }
}

TConditionItem* TCondition::FindItem(std::string_view name, std::int32_t start,
                                     bool recursive) const {
  // A negative start counts as 0. In a recursive search a bracket is entered and its own field
  // name is not compared; otherwise it is compared like a plain item.
  for (std::int32_t i = std::max(start, 0); i < Count(); ++i) {
    TConditionItem* item = Item(i);
    if (recursive && item->IsItemList()) {
      if (TConditionItem* hit = item->SubCondition()->FindItem(name, start, true)) return hit;
    } else if (SameText(item->fFieldName, name)) {
      return item;
    }
  }
  return nullptr;
}

RefPtr<IConditionItem> TCondition::FindField(std::string_view name, std::int32_t start,
                                             bool recursive) {
  return RefPtr<IConditionItem>(FindItem(name, start, recursive));
}

RefPtr<IConditionItem> TCondition::GetFieldByName(std::string_view name, std::int32_t start) {
  return FindField(name, start, true);
}

RefPtr<IConditionItem> TCondition::GetFieldByDisplayName(std::string_view label,
                                                         std::int32_t start) {
  // Looks at this level only; unlike GetFieldByName it does not enter brackets.
  for (std::int32_t i = std::max(start, 0); i < Count(); ++i)
    if (SameText(Item(i)->fLabel, label)) return RefPtr<IConditionItem>(Item(i));
  return {};
}

TConditionItem* TCondition::ItemByID(std::string_view uid) const {
  for (TConditionItem* item : fItems) {
    // A bracket's own identifier is not compared, so only plain items can be found, at any depth.
    // The match is exact, including case.
    if (item->IsItemList()) {
      if (TConditionItem* hit = item->SubCondition()->ItemByID(uid)) return hit;
    } else if (item->fUID == uid) {
      return item;
    }
  }
  return nullptr;
}

RefPtr<IConditionItem> TCondition::GetFieldByID(std::string_view uid) {
  return RefPtr<IConditionItem>(ItemByID(uid));
}

namespace {

// Enters the values of every item with a value, in order. Items keep their
// names, but two items can carry the same name (the bounds of two relative
// dates, two root items on one field): a name this call has entered already
// is entered again as name + "_" + n with the smallest free n from 2, so no
// item's value replaces another's. A name the caller's list held before
// takes the value.
void EnterParams(ICondition& condition, IParameters& params, std::vector<std::string>& entered) {
  const auto isEntered = [&](const std::string& name) {
    return std::any_of(entered.begin(), entered.end(),
                       [&](const std::string& other) { return SameText(other, name); });
  };
  for (std::int32_t i = 0; i < condition.Count(); ++i) {
    RefPtr<IConditionItem> item = condition.Get(i);
    if (item->IsItemList()) {
      if (RefPtr<ICondition> sub = item->GetSubCondition()) EnterParams(*sub, params, entered);
      continue;
    }
    RefPtr<IParameters> values = item->GetParams();
    if (!item->ConditionHasValue() || !values) continue;
    for (std::int32_t j = 0; j < values->Count(); ++j) {
      RefPtr<IParameter> value = values->Get(j);
      std::string name = value->GetName();
      if (isEntered(name)) {
        std::int32_t n = 2;
        // Two root items with relative dates built by Where both carry _L and _H; the second pair
        // is entered as _L_2 and _H_2, a third as _L_3 and _H_3. Checking the target list too
        // keeps a made-up name from overwriting a value the caller put there.
        while (isEntered(name + "_" + std::to_string(n)) ||
               params.Exists(name + "_" + std::to_string(n)))
          ++n;
        name += "_" + std::to_string(n);
      }
      params.Add(name, value->GetValue(), false);
      entered.push_back(name);
    }
  }
}

}  // namespace

void TCondition::ToParams(IParameters* params) {
  if (!params) return;
  // One list serves the whole recursion, so a name repeated in different brackets is noticed as
  // well.
  std::vector<std::string> entered;
  EnterParams(*this, *params, entered);
}

bool TCondition::MustConditionNeedsValue() {
  for (TConditionItem* item : fItems)
    if (item->MustConditionNeedsValue()) return true;
  return false;
}

bool TCondition::ConditionHasValue() {
  for (TConditionItem* item : fItems)
    if (item->ConditionHasValue()) return true;
  return false;
}

bool TCondition::ConditionNeedsValue() {
  for (TConditionItem* item : fItems)
    if (item->ConditionNeedsValue()) return true;
  return false;
}

bool TCondition::VisibleConditionNeedsValue() {
  for (TConditionItem* item : fItems)
    if (item->VisibleConditionNeedsValue()) return true;
  return false;
}

std::int32_t TCondition::VisibleCount() {
  std::int32_t count = 0;
  for (TConditionItem* item : fItems) count += item->VisibleCount();
  return count;
}

void TCondition::FromString(std::string_view text) {
  // Empty text leaves the condition as it is; it does not clear it.
  if (!text.empty()) StringToObject(text, *this, kReadOptions);
}

std::string TCondition::ToString() { return ObjectToString(*this, kWriteOptions); }

}  // namespace orv
