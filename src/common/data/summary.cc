/*
 * Keeps the list of field aggregates and reports edits to one change handler. Item setters funnel
 * into Change, which stores only differing text and then tells the list through an uncounted back
 * pointer. Add finds or appends an item and fills it through those setters, so one call can run
 * the handler several times.
 */
#include "common/data/summary.h"

namespace orv {

void TSummaryItem::DeclareProperties(TPropertyTableBuilder<TSummaryItem>& p) {
  p.Property("dataClass", &TSummaryItem::fDataClass);
  p.Property("field", &TSummaryItem::fField);
  p.Property("kind", &TSummaryItem::fKind);
  p.Property("position", &TSummaryItem::fPosition);
  p.Property("format", &TSummaryItem::fFormat);
}

// The first argument refers to the member being set, so it is overwritten in place before the list
// is told; the handler therefore sees the new text.
void TSummaryItem::Change(std::string& field, std::string value) {
  if (value == field) return;
  field = std::move(value);
  if (fParent) fParent->IsModified(true);
}

void TSummaryItem::SetDataClass(std::string dataClass) { Change(fDataClass, std::move(dataClass)); }

void TSummaryItem::SetField(std::string field) {
  if (!field.empty()) Change(fField, std::move(field));
}

void TSummaryItem::SetKind(std::string kind) {
  if (!kind.empty()) Change(fKind, std::move(kind));
}

void TSummaryItem::SetPosition(std::string position) {
  if (!position.empty()) Change(fPosition, std::move(position));
}

void TSummaryItem::SetFormat(std::string format) { Change(fFormat, std::move(format)); }

void TSummaryItem::Assign(ISummaryItem* source) {
  if (source == static_cast<ISummaryItem*>(this)) return;
  if (!source) {
    fField.clear();
    fKind.clear();
    fFormat.clear();
    fPosition = DefaultPosition;
    return;
  }
  fField = source->GetField();
  fKind = source->GetKind();
  fPosition = source->GetPosition();
  fFormat = source->GetFormat();
}

TSummary::~TSummary() {
  // Items held elsewhere (scripts hold them) must not reach a freed list.
  for (TSummaryItem* item : fList) item->fParent = nullptr;
}

TSummaryItem* TSummary::Append(TSummaryItem* item) {
  item->fParent = this;
  return fList.AddSelf(item);
}

// The comparison is case-sensitive: "Total" and "total" are two separate items.
TSummaryItem* TSummary::Find(std::string_view field) const {
  for (TSummaryItem* item : fList)
    if (item->fField == field) return item;
  return nullptr;
}

RefPtr<ISummaryItem> TSummary::Add(std::string_view dataClass, std::string_view field,
                                   std::string_view kind, std::string_view position,
                                   std::string_view format) {
  // Empty kind and position leave the item as it was, but an empty format is stored. Adding
  // "Amount" with only the format "0.00" gives "sum" and "footer"; adding it again with only the
  // kind "max" changes the kind, keeps "footer" and empties the format.
  TSummaryItem* item = Find(field);
  if (!item) item = Append(Create<TSummaryItem>());
  const RefPtr<ISummaryItem> hold(item);
  item->SetDataClass(std::string(dataClass));
  item->SetField(std::string(field));
  item->SetKind(std::string(kind));
  item->SetPosition(std::string(position));
  item->SetFormat(std::string(format));
  return hold;
}

// Items that outlive the list's reference lose their parent first, so later edits to them do not
// reach this list.
void TSummary::Clear() {
  for (TSummaryItem* item : fList) item->fParent = nullptr;
  fList.Clear();
}

void TSummary::Assign(ISummary* source) {
  if (source == static_cast<ISummary*>(this)) return;
  Clear();
  if (!source) return;
  for (std::int32_t i = 0, count = source->Count(); i < count; ++i) {
    const RefPtr<ISummaryItem> item = source->Get(i);
    Add(item->GetField(), item->GetKind(), item->GetPosition(), item->GetFormat());
  }
}

void TSummary::IsModified(bool modified) {
  fIsModified = modified;
  if (modified && fOnChange) fOnChange(this);
}

void TSummary::FromString(std::string_view text) {
  // Empty text leaves the present items untouched instead of clearing them.
  if (!text.empty()) StringToObject(text, *this, kReadOptions);
}

std::string TSummary::ToString() { return ObjectToString(*this, kWriteOptions); }

}  // namespace orv
