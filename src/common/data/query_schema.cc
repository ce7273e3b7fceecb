#include "common/data/query_schema.h"

#include "common/exceptions.h"

namespace orv {

// ---------------------------------------------------------------------------
// TSchemaVerify

void TSchemaVerify::DeclareProperties(TPropertyTableBuilder<TSchemaVerify>& p) {
  p.Property("__name", &TSchemaVerify::fName);
  p.Property("__kind", &TSchemaVerify::fKind);
  p.Property("__description", &TSchemaVerify::fDescription);
}

// ---------------------------------------------------------------------------
// TSchemaVerifies

RefPtr<ISchemaVerify> TSchemaVerifies::Add(const std::string& AName, TSchemaVerifyError AKind,
                                           const std::string& ADescription,
                                           IBaseInterface* AObject) {
  TSchemaVerify* finding = fList.AddSelf(Create<TSchemaVerify>(this));
  finding->fName = AName;
  finding->fKind = AKind;
  finding->fDescription = ADescription;
  if (auto* field = dynamic_cast<ISchemaField*>(AObject))
    finding->fField = RefPtr<ISchemaField>(field);
  else if (auto* index = dynamic_cast<ISchemaIndex*>(AObject))
    finding->fIndex = RefPtr<ISchemaIndex>(index);
  else if (auto* constraint = dynamic_cast<ISchemaConstraint*>(AObject))
    finding->fConstraint = RefPtr<ISchemaConstraint>(constraint);
  return RefPtr<ISchemaVerify>(finding);
}

RefPtr<ISchemaVerify> TSchemaVerifies::ByIndex(std::int32_t index) {
  return RefPtr<ISchemaVerify>(fList.GetObject(index));
}

bool TSchemaVerifies::IsOperational() {
  for (TSchemaVerify* finding : fList) {
    switch (finding->fKind) {
      case mdvMissingTable:
      case mdvMissingVersionTable:
      case mdvMissingAccessTable:
      case mdvMissingField:
      case mdvMismatchedFieldType:
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string TSchemaVerifies::Description() {
  std::string text;
  for (TSchemaVerify* finding : fList) text.append(finding->fDescription).append("\r\n");
  return text;
}

void TSchemaVerifies::Difference(ISchema*, TSchemaKinds, bool) {
  throw EClientError("TSchemaVerifies", "Difference", -1, TErrorSeverity::esError,
                     "TSchemaVerifies.Difference is not implemented yet");
}

void TSchemaVerifies::LoadFromString(std::string_view AValue) {
  Clear();
  StringToObject(AValue, *this, kReadOptions);
}

std::string TSchemaVerifies::SaveToString() { return ObjectToString(*this, kWriteOptions); }

}  // namespace orv
