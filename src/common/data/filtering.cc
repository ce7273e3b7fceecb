#include "common/data/filtering.h"

namespace orv {

void TFiltering::DeclareProperties(TPropertyTableBuilder<TFiltering>& p) {
  // The operator travels as its word wherever it is written; the table is
  // built before the first filter is serialized, so the words are in place.
  RegisterConditionOperatorConverter();
  p.Property("field", &TFiltering::fField);
  // Without a declared default the operator is always written, its zero
  // value (coEqual) included.
  p.Property("operator", &TFiltering::fOperator).AlwaysWritten();
  p.Property("value", &TFiltering::fValue);
}

}  // namespace orv
