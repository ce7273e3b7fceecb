/*
 * Maps a server message to and from JSON text through one property table whose stored test depends
 * on whether a read is running.
 */
#include "common/server_message.h"

#include "common/serializer.h"

namespace orv {

void TServerMessage::DeclareProperties(TPropertyTableBuilder<TServerMessage>& p) {
  p.Property("_type", &TServerMessage::fType).Stored(&TServerMessage::IsKeyStored);
  p.Property("_message", &TServerMessage::fMessage).Stored(&TServerMessage::IsKeyStored);
  p.Property("_params", &TServerMessage::ParamsForSerializer).Stored(&TServerMessage::IsKeyStored);
}

void TServerMessage::FromString(std::string_view text) {
  fReading = true;
  // Clears the flag even when parsing throws; left set, it would make IsKeyStored answer false in
  // a later ToString.
  struct TEndReading {
    bool& flag;
    ~TEndReading() { flag = false; }
  } endReading{fReading};
  StringToObject(text, *this, kReadOptions);
}

std::string TServerMessage::ToString() { return ObjectToString(*this, kWriteOptions); }

}  // namespace orv
