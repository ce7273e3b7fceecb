#pragma once
// A persistent class with a property of every kind the serializer reads, for
// the three serializer format targets.
#include <memory>
#include <string>
#include <vector>

#include "common/property_table.h"
#include "common/serializer.h"
#include "rtl/string_list.h"

namespace orv::fuzz {

enum TFuzzColor { fcRed, fcGreen, fcBlue };
ORV_ENUM_NAMES(TFuzzColor, fcRed, fcGreen, fcBlue)

class TFuzzChild : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TFuzzChild, TObject)
  bool fFlag = false;
  std::string fCaption;
};

class TFuzzAll : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TFuzzAll, TObject)
  std::int32_t fInt = 0;
  std::uint32_t fCard = 0;
  char16_t fChar = 0;
  bool fBool = false;
  TFuzzColor fColor = fcRed;
  TEnumSet<TFuzzColor> fColors;
  TDateTime fDate = kEmptyDate;
  double fFloat = 0;
  std::string fText;
  Variant fVar;
  std::int64_t fBig = 0;
  std::uint64_t fUBig = 0;
  std::vector<std::int32_t> fInts;
  TFuzzChild fChild;
  TStringList fLines;
};

inline void TFuzzChild::DeclareProperties(TPropertyTableBuilder<TFuzzChild>& p) {
  p.Property("Flag", &TFuzzChild::fFlag);
  p.Property("Caption", &TFuzzChild::fCaption);
}

inline void TFuzzAll::DeclareProperties(TPropertyTableBuilder<TFuzzAll>& p) {
  p.Property("Int", &TFuzzAll::fInt);
  p.Property("Card", &TFuzzAll::fCard);
  p.Property("Char", &TFuzzAll::fChar);
  p.Property("Bool", &TFuzzAll::fBool);
  p.Property("Color", &TFuzzAll::fColor);
  p.Property("Colors", &TFuzzAll::fColors);
  p.Property("Date", &TFuzzAll::fDate);
  p.Property("Float", &TFuzzAll::fFloat);
  p.Property("Text", &TFuzzAll::fText);
  p.Property("Var", &TFuzzAll::fVar);
  p.Property("Big", &TFuzzAll::fBig);
  p.Property("UBig", &TFuzzAll::fUBig);
  p.Property("Ints", &TFuzzAll::fInts);
  p.Property("Child", &TFuzzAll::fChild);
  p.Property("Lines", &TFuzzAll::fLines);
}

// Reads the input into the class in a format and writes what was read
// again; errors of the project's family are what bad input should give.
inline int ReadAndWriteAgain(const std::uint8_t* data, std::size_t size,
                             TSerializationOptions options) {
  TFuzzAll object;
  try {
    StringToObject(std::string_view(reinterpret_cast<const char*>(data), size), object, options);
    ObjectToString(object, options);
  } catch (const Exception&) {
  }
  return 0;
}

}  // namespace orv::fuzz
