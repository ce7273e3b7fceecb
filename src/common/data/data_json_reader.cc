/*
 * Turns the scanner's events into table values. Load runs the scanner over the whole text; the
 * events follow the position through depth_, top_, member_ and field_, and Scalar or FinishCapture
 * puts a value where that position points. Inside the root depth_ is 1, inside "meta" or "records"
 * 2, inside a record 3. Results gather in source_, fieldsValue_ and values_, content errors in
 * metaError_ and recordError_. Only after the scan does Load raise those errors or let Commit
 * change the table.
 */
#include "common/data/data_json_reader.h"

#include <algorithm>

#include "common/json_scanner.h"
#include "common/serializer_json.h"

namespace orv {

namespace {

// Used only for values that are objects or arrays, which FinishCapture reads through the
// serializer.
constexpr TSerializationOptions kTableReadOptions =
    soPreferText | soIgnoreDefaults | soIgnoreEmptyValues;

// Records read before the reader guesses how many the text holds from the
// bytes they took, to make room for all values at once.
constexpr std::int32_t kSampleRecords = 16;

}  // namespace

// Commit splits the supplied names again into the table's own list. Both lists need the same
// settings, so that the positions the values were stored by still fit.
TData::TJSONReader::TJSONReader(TData& data) : data_(data), fields_(&data.fFields) {
  // Names the stream supplies are split and kept as the table's own list
  // would do it.
  const TStringList& own = data.fFields;
  newFields_.Delimiter = own.Delimiter;
  newFields_.QuoteChar = own.QuoteChar;
  newFields_.StrictDelimiter = own.StrictDelimiter;
  newFields_.Duplicates = own.Duplicates;
  newFields_.SetCaseSensitive(own.CaseSensitive());
  newFields_.SetSorted(own.Sorted());
}

// Defined here because the header only forward-declares TJSONSerializationContext, and unique_ptr
// needs the complete type to delete it.
TData::TJSONReader::~TJSONReader() = default;

void TData::TJSONReader::Load(std::string_view text, bool arrayIsItems) {
  const TJSONParseLimits& limits = JSONParseLimits();
  text_ = PrepareJSONText(text, limits);
  arrayIsItems_ = arrayIsItems;
  TJSONScanner<TJSONReader>(*this, text_, limits.MaxDepth).Run();

  // The text is JSON: now the errors of its content, in the order the
  // document reader meets them.
  if (rootRefused_) throw EJSONError("The JSON text is not an object");
  if (metaError_) std::rethrow_exception(metaError_);
  // Without supplied names fields_ still points at the table's own list, so a text without "meta"
  // loads into a table that already has fields.
  if (fields_->IsEmpty())
    throw Exception("Data.Fields can not be empty. Initialize Fields or send Metadata.");
  if (recordsRead_) {
    const auto fields = static_cast<std::int32_t>(fields_->Count());
    CheckLoadCount(records_, fields);
    if (records_ != data_.fRecordsCount) CheckRecordsCount(records_, fields);
  }
  if (recordError_) std::rethrow_exception(recordError_);
  Commit();
}

// Runs after the last check in Load. The names go in before the resize, which takes its field
// count from them. The resize also gives room to trailing items that stored nothing and cuts off
// old values beyond the last record.
void TData::TJSONReader::Commit() {
  if (metaRead_) data_.fSource = std::move(source_);
  if (fields_ == &newFields_) SetFieldsFrom(data_.fFields, fieldsValue_);
  if (!recordsRead_) return;
  values_.resize(static_cast<std::size_t>(records_) * data_.fFields.Count());
  data_.fValues = std::move(values_);
  data_.fRecordsCount = records_;
}

// Must be called from a catch block, where current_exception is set. The first error stays; later
// ones are dropped.
void TData::TJSONReader::Keep(std::exception_ptr& slot) {
  if (!slot) slot = std::current_exception();
}

// ---------------------------------------------------------------------------
// Events

void TData::TJSONReader::Open(TJSONKind kind, const char* at) {
  const bool isObject = kind == TJSONKind::jkObject;
  // Inside a captured value only the depth is counted, to find its closing bracket.
  if (captureStart_) {
    ++depth_;
    return;
  }
  switch (depth_) {
    case 0:
      rootIsObject_ = isObject;
      rootRefused_ = !isObject && !arrayIsItems_;
      break;
    case 1:
      if (top_ == TRole::Meta) {
        metaIsObject_ = isObject;
      } else if (top_ == TRole::Records) {
        recordsAreArray_ = !isObject;
        recordsStart_ = at;
      }
      break;
    case 2:
      if (top_ == TRole::Meta && metaIsObject_) {
        if (member_ == TRole::Source) {
          source_.clear();  // the text of an object or array is empty
        } else if (member_ == TRole::Fields) {
          fieldsRead_ = true;
          captureStart_ = at;
          captureDepth_ = depth_;
        }
      } else if (top_ == TRole::Records && recordsAreArray_) {
        BeginRecord(at, isObject);
      }
      break;
    case 3:
      // A nested value under an unknown name is not captured. Its contents lie at depth 4 and
      // deeper, where no event stores anything.
      if (inRecord_ && field_ >= 0) {
        captureStart_ = at;
        captureDepth_ = depth_;
      }
      break;
    default:
      break;
  }
  ++depth_;
}

void TData::TJSONReader::Close(const char* after) {
  --depth_;
  if (captureStart_) {
    // captureDepth_ is the depth before the value opened. A record value [[1]] opens at 3, goes to
    // 5 and is complete when the depth is back at 3.
    if (depth_ == captureDepth_) FinishCapture(after);
    return;
  }
  if (depth_ == 1) {
    if (top_ == TRole::Meta) FinishMeta();
    top_ = TRole::None;
  } else if (depth_ == 2 && top_ == TRole::Records) {
    inRecord_ = false;
    row_ = nullptr;
  }
}

void TData::TJSONReader::Name(std::string_view raw, bool escaped) {
  if (captureStart_) return;
  if (depth_ == 1) {
    if (!rootIsObject_) return;
    const std::string_view name = JSONStringText(raw, escaped, scratch_);
    // "meta" counts only as the very first member, so the field names are settled before "records"
    // builds its lookup from them.
    const bool first = topMembers_++ == 0;
    if (first && name == "meta") {
      top_ = TRole::Meta;
      metaRead_ = true;
      source_.clear();
    } else if (!recordsRead_ && name == "records") {
      top_ = TRole::Records;
      // Set by the name alone: "records":null counts as read with no records, and Commit then
      // empties the table's values.
      recordsRead_ = true;
      // The lookup keeps views of the names, so the list behind fields_ must stay unchanged until
      // the scan ends.
      lookup_ = std::make_unique<TFieldLookup>(*fields_);
      // Starts from a copy of the table's values: a field that a record does not mention keeps
      // what is stored at its position, and a failed load leaves the table untouched.
      values_.assign(data_.fValues.begin(), data_.fValues.end());
      storable_ = std::min<std::int64_t>(DataLoadLimits().MaxValues, INT32_MAX);
    } else {
      top_ = TRole::None;
    }
    member_ = TRole::None;
  } else if (depth_ == 2 && top_ == TRole::Meta && metaIsObject_) {
    const std::string_view name = JSONStringText(raw, escaped, scratch_);
    member_ = name == "source" ? TRole::Source : name == "fields" ? TRole::Fields : TRole::None;
  } else if (depth_ == 3 && inRecord_) {
    // Member names count up to 255 bytes, as the serializer reports them.
    field_ = lookup_->Field(JSONStringText(raw, escaped, scratch_).substr(0, 255));
  }
}

// make is called only when the value has a place to go, so values under unknown names are neither
// converted nor able to raise an error. "source" takes the plain text instead, so a number there
// is kept as its digits.
template <class Make>
void TData::TJSONReader::Scalar(Make&& make, std::string_view text) {
  if (captureStart_) return;
  switch (depth_) {
    case 0:
      rootRefused_ = true;
      break;
    case 2:
      if (top_ == TRole::Meta && metaIsObject_) {
        if (member_ == TRole::Source) {
          source_.assign(text);
        } else if (member_ == TRole::Fields) {
          fieldsRead_ = true;
          try {
            fieldsValue_ = make();
          } catch (...) {
            Keep(metaError_);
          }
        }
      } else if (top_ == TRole::Records && recordsAreArray_) {
        // A scalar in the records array still counts as a record; it just stores no values.
        BeginRecord(nullptr, false);
      }
      break;
    case 3:
      if (inRecord_ && field_ >= 0 && row_) {
        try {
          row_[field_] = make();
        } catch (...) {
          Keep(recordError_);
        }
      }
      break;
    default:
      break;
  }
}

void TData::TJSONReader::String(std::string_view raw, bool escaped) {
  if (captureStart_ || depth_ == 1) return;
  // The text may lie in scratch_, which the next name or string overwrites, so it has to be used
  // within this event.
  const std::string_view text = JSONStringText(raw, escaped, scratch_);
  if (depth_ == 3) {
    // A record's value: its text goes into the table's block.
    Scalar([this, text] { return texts_.Add(text); }, text);
    return;
  }
  Scalar([text] { return Variant::UString(std::string(text)); }, text);
}

void TData::TJSONReader::Number(std::string_view digits) {
  if (captureStart_ || depth_ == 1) return;
  Scalar([digits] { return JSONNumberVariant(digits); }, digits);
}

void TData::TJSONReader::Literal(TJSONKind kind) {
  if (captureStart_ || depth_ == 1) return;
  // Indexed by the kind, so the order of the words must match the values of TJSONKind.
  static constexpr std::string_view kWords[] = {"null", "false", "true"};
  Scalar(
      [kind] {
        return kind == TJSONKind::jkNull ? Variant::Null() : Variant(kind == TJSONKind::jkTrue);
      },
      kWords[static_cast<int>(kind)]);
}

// ---------------------------------------------------------------------------
// Parts

// An item of the records array starts; only objects are records with values.
void TData::TJSONReader::BeginRecord(const char* at, bool isObject) {
  const auto fields = static_cast<std::int64_t>(fields_->Count());
  const std::int32_t r = records_++;
  if (!isObject || fields == 0) return;
  inRecord_ = true;
  field_ = -1;
  lookup_->NextRecord();
  // One past the record's last value: with 3 fields, record 2 ends at 9 and its row starts at 6.
  const std::int64_t end = (static_cast<std::int64_t>(r) + 1) * fields;
  // Beyond the limits nothing is stored: the load fails once the records are
  // counted.
  if (end > storable_) return;
  if (r == kSampleRecords && at > recordsStart_) {
    // Room for the records the rest of the text holds at the rate of the
    // first ones, so that the values are not moved again and again.
    const double perRecord = static_cast<double>(at - recordsStart_) / r;
    const double left = static_cast<double>(text_.data() + text_.size() - at);
    // With 16 records in 1600 bytes and 8400 bytes left, this gives 16 + 84 * 1.02 + 1, so 102
    // records. The guess only reserves memory; records_ decides the final size.
    const auto expected = static_cast<std::int64_t>(r + left / perRecord * 1.02 + 1);
    values_.reserve(static_cast<std::size_t>(std::min(expected * fields, storable_)));
  }
  if (static_cast<std::int64_t>(values_.size()) < end)
    values_.resize(static_cast<std::size_t>(end));
  // Taken after the reserve and resize, since both can move the values. It stays valid until the
  // next record starts.
  row_ = values_.data() + (end - fields);
}

void TData::TJSONReader::FinishMeta() {
  // Without a "fields" member the table's own names remain in use.
  if (!fieldsRead_ || metaError_) return;
  try {
    SetFieldsFrom(newFields_, fieldsValue_);
    fields_ = &newFields_;
  } catch (...) {
    Keep(metaError_);
  }
}

// An object or array value ends: it is read by the serializer's rules.
void TData::TJSONReader::FinishCapture(const char* after) {
  const std::string_view text(captureStart_, static_cast<std::size_t>(after - captureStart_));
  // Cleared before the early returns below; otherwise the events that follow would still be taken
  // for parts of this value.
  captureStart_ = nullptr;
  captureDepth_ = -1;
  // Close has already lowered the depth: 2 means the "fields" member of meta, 3 a record's value.
  const bool isField = depth_ == 2;
  if (!isField && (!row_ || recordError_)) return;
  if (isField && metaError_) return;
  try {
    if (!context_) {
      context_ = std::make_unique<TJSONSerializationContext>(kTableReadOptions);
      valueDoc_ = std::make_unique<TJSONDocument>();
    }
    valueDoc_->Parse(text);
    context_->ReadVariantValue(*valueDoc_->Root(), isField ? fieldsValue_ : row_[field_]);
  } catch (...) {
    Keep(isField ? metaError_ : recordError_);
  }
}

}  // namespace orv
