#pragma once
// Reads the JSON form of a result table straight from its text, without
// building the document first: the shared JSON scanner reports the text
// piece by piece and the reader files each value where the table wants it.
// Values that are objects or arrays (rare in tables) are read by the
// serializer's rules from a document of that value alone.
//
// It reads what the document reader reads, in the same way: the first member
// "meta" (its "source" and "fields"), the first member "records", each
// record's members by field name. Text that is no JSON, and every other
// error, raises the same error as the document reader would; errors are
// raised once the whole text has been scanned, so that a malformed text
// reports its fault first, as it does there. The table changes only when the
// whole text was read without error.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/data.h"
#include "common/data/field_lookup.h"
#include "common/json.h"
#include "rtl/text_block.h"

namespace orv {

class TJSONSerializationContext;

class TData::TJSONReader {
 public:
  explicit TJSONReader(TData& data);
  ~TJSONReader();
  TJSONReader(const TJSONReader&) = delete;
  TJSONReader& operator=(const TJSONReader&) = delete;

  // arrayIsItems: a text that is a bare array is taken as the table's item
  // list (a table has none to fill) rather than refused.
  void Load(std::string_view text, bool arrayIsItems);

  // The scanner's events (json_scanner.h).
  void Open(TJSONKind kind, const char* at);
  void Close(const char* after);
  void Name(std::string_view raw, bool escaped);
  void String(std::string_view raw, bool escaped);
  void Number(std::string_view digits);
  void Literal(TJSONKind kind);

 private:
  // What the member being read at the root, in "meta" or in a record is.
  enum class TRole : std::uint8_t { None, Meta, Records, Source, Fields, Value };

  // The scalar the scanner reported last, as a variant.
  template <class Make>
  void Scalar(Make&& make, std::string_view text);
  void Keep(std::exception_ptr& slot);
  void BeginRecord(const char* at, bool isObject);
  void FinishMeta();
  void FinishCapture(const char* after);
  void Commit();

  TData& data_;
  std::string_view text_;
  bool arrayIsItems_ = false;

  // Where the scanner stands: open containers, and what is being read.
  std::int32_t depth_ = 0;
  bool rootIsObject_ = false;
  bool rootRefused_ = false;
  std::int32_t topMembers_ = 0;
  TRole top_ = TRole::None;     // the root member being read
  TRole member_ = TRole::None;  // the member of meta or of a record being read
  bool metaIsObject_ = false;
  bool recordsAreArray_ = false;
  bool inRecord_ = false;
  std::int32_t field_ = -1;  // the field of the record member being read

  // An object or array value being read whole: where it starts, its depth.
  const char* captureStart_ = nullptr;
  std::int32_t captureDepth_ = -1;

  // What the text says; the table takes it over at the end.
  bool metaRead_ = false;
  std::string source_;
  bool fieldsRead_ = false;
  Variant fieldsValue_;
  // The field names records are read by: the table's, or newFields_ when
  // the stream supplies them.
  const TStringList* fields_;
  TStringList newFields_;
  bool recordsRead_ = false;
  const char* recordsStart_ = nullptr;
  std::int32_t records_ = 0;   // records (array items) seen
  std::int64_t storable_ = 0;  // values the limits allow to be stored
  std::vector<Variant> values_;
  Variant* row_ = nullptr;
  std::unique_ptr<TFieldLookup> lookup_;

  // The first error of the meta block and the first of a record value: each
  // is raised, in the document reader's order, once the text has been
  // scanned.
  std::exception_ptr metaError_;
  std::exception_ptr recordError_;

  std::string scratch_;  // names and strings with escapes, decoded
  TTextBlock texts_;     // the texts of the records
  // Reads object and array values by the serializer's rules (made when the
  // first one comes).
  std::unique_ptr<TJSONSerializationContext> context_;
  std::unique_ptr<TJSONDocument> valueDoc_;
};

}  // namespace orv
