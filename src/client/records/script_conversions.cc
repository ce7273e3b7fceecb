/*
 * Finds the document behind a document file and turns script values into sorting, grouping and
 * summary items. The three converters take the same path: Begin accepts a value that already wraps
 * a native item, else it looks for a plain object and reads its "field" member through
 * FieldTextsOf. A new item is built only when that yields texts, and the remaining members are
 * then read from the same object. Nothing is kept between calls.
 */
#include "client/records/script_conversions.h"

#include <optional>

#include "client/records/data_record.h"
#include "client/records/versions.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"

namespace orv {

namespace {

// The data class and field texts of an item, from the value of a plain
// object's "field": a text, or a field object.
struct TFieldTexts {
  std::string dataClass;
  std::string field;
};

std::optional<TFieldTexts> FieldTextsOf(const Variant& field) {
  // A text names the field alone, so the data class stays empty: "NAME" gives {"", "NAME"}.
  if (field.IsString()) return TFieldTexts{{}, field.ToString()};
  if (const auto* names = TTypeHelper::VariantAsObject<IScriptFieldNames>(field))
    return TFieldTexts{names->ScriptRootDataClassName(), names->ScriptAliasOrName()};
  return std::nullopt;
}

// The plain script object a value holds; null for anything else (native
// objects, arrays, functions, texts and numbers).
Tv8JsObject* PlainObject(const Variant& value) {
  if (value.VarType() != varJsObject) return nullptr;
  return TTypeHelper::VariantAsObject<Tv8JsObject>(value);
}

// A member's value when it is a text.
std::optional<std::string> TextMember(Tv8JsObject& object, std::string_view name) {
  const Variant member = object.Get<Variant>(name);
  if (!member.IsString()) return std::nullopt;
  return member.ToString();
}

// The plain object and its field texts, when the value converts.
template <class Item>
bool Begin(const Variant& value, RefPtr<Item>& item, Tv8JsObject*& object,
           std::optional<TFieldTexts>& texts) {
  // The caller's item is dropped first, so a failed conversion leaves null whatever was passed in.
  item = nullptr;
  if (Item* native = TTypeHelper::VariantAsObject<Item>(value)) {
    item = RefPtr<Item>(native);
    return true;
  }
  object = PlainObject(value);
  if (object == nullptr) return false;
  texts = FieldTextsOf(object->Get<Variant>("field"));
  // False here does not yet mean failure: the caller goes on when texts is set, and object is then
  // non-null as well.
  return false;
}

}  // namespace

TDataRecord* TDocumentFileHelper::Document(const TDocumentFile& AFile) {
  const TDocumentFilesOwner& owner = AFile.Owner();
  if (auto* version = dynamic_cast<TDataRecordVersion*>(owner.Record.get())) return version->Document();
  if (auto* record = dynamic_cast<TDataRecord*>(owner.Record.get())) return record;
  // A file owned by another file has that file's document, so the search climbs one owner per call
  // until it meets a record or a file without an owner.
  if (owner.File) return Document(*owner.File);
  return nullptr;
}

Tv8Object* TDocumentFileHelper::Container(const TDocumentFile& AFile) {
  if (AFile.Parent()) return AFile.Parent();
  const TDocumentFilesOwner& owner = AFile.Owner();
  if (auto* record = dynamic_cast<TDataRecord*>(owner.Record.get())) return record;
  return owner.File;
}

bool TDocumentFileHelper::IsLatestVersion(const TDocumentFile& AFile) {
  TDataRecord* document = Document(AFile);
  // A file without a document answers false.
  return document && AFile.GetVersionID() == document->VersionID();
}

bool TSortingItemHelper::IsSortingItem(const Variant& value, RefPtr<TSortingItem>& item) {
  Tv8JsObject* object = nullptr;
  std::optional<TFieldTexts> texts;
  if (Begin(value, item, object, texts)) return true;
  if (!texts) return false;
  item = New<TSortingItem>();
  item->SetDataClass(texts->dataClass);
  item->SetField(texts->field);
  // A missing or non-text member gives "asc", while a text is passed on as it stands: { field:
  // "NAME", sorting: "desc" } gives field NAME and sort desc.
  item->SetSort(TextMember(*object, "sorting").value_or("asc"));
  return true;
}

bool TGroupingItemHelper::IsGroupingItem(const Variant& value, RefPtr<TGroupingItem>& item) {
  Tv8JsObject* object = nullptr;
  std::optional<TFieldTexts> texts;
  if (Begin(value, item, object, texts)) return true;
  if (!texts) return false;
  item = New<TGroupingItem>();
  item->SetDataClass(texts->dataClass);
  item->SetFieldName(texts->field);
  return true;
}

bool TSummaryItemHelper::IsSummaryItem(const Variant& value, RefPtr<TSummaryItem>& item) {
  Tv8JsObject* object = nullptr;
  std::optional<TFieldTexts> texts;
  if (Begin(value, item, object, texts)) return true;
  if (!texts) return false;
  item = New<TSummaryItem>();
  item->SetDataClass(texts->dataClass);
  item->SetField(texts->field);
  item->SetKind(TextMember(*object, "kind").value_or(std::string(TSummaryItem::DefaultKind)));
  item->SetPosition(
      TextMember(*object, "position").value_or(std::string(TSummaryItem::DefaultPosition)));
  // No default is passed here: without a text the new item keeps the format it was constructed
  // with.
  if (auto format = TextMember(*object, "format")) item->SetFormat(*format);
  return true;
}

}  // namespace orv
