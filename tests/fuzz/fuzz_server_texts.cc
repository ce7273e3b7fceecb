// What a server sends without length prefixes: the handshake answer and the
// messages it pushes, cut into objects by the reader and read as the
// connection reads them. The first byte says where the input is cut; how
// it is cut must not change what the reader makes of it.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/server_message.h"
#include "communication/connection_info.h"
#include "communication/json_object_reader.h"
#include "fuzz/fuzz_target.h"

namespace {

// The objects the reader cuts from the text arriving in pieces, and how it
// stands at the end.
struct Cut {
  std::vector<std::string> objects;
  orv::TJsonObjectReader::TState last = orv::TJsonObjectReader::TState::Blank;
  bool operator==(const Cut&) const = default;
};

Cut CutInto(std::string_view text, std::size_t piece, std::size_t cap) {
  orv::TJsonObjectReader reader(cap);
  Cut cut;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    reader.Append(text.substr(at, piece));
    while ((cut.last = reader.Scan()) == orv::TJsonObjectReader::TState::Complete)
      cut.objects.push_back(reader.TakeObject());
  }
  return cut;
}

}  // namespace

ORV_FUZZ_TARGET(server_texts) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 16 + 1;
  std::string_view text = orv::fuzz::Text(data + 1, size - 1);
  // A small cap, so that short inputs reach it too.
  if (!text.empty() && !(CutInto(text, piece, 64) == CutInto(text, text.size(), 64)))
    std::abort();
  orv::TJsonObjectReader reader(4096);
  bool handshake = true;
  while (!text.empty()) {
    reader.Append(text.substr(0, piece));
    text.remove_prefix(std::min(piece, text.size()));
    for (;;) {
      const orv::TJsonObjectReader::TState state = reader.Scan();
      if (state != orv::TJsonObjectReader::TState::Complete) {
        if (state == orv::TJsonObjectReader::TState::NotAnObject ||
            state == orv::TJsonObjectReader::TState::TooLong)
          return 0;
        break;
      }
      const std::string object = reader.TakeObject();
      try {
        if (handshake) {
          orv::TConnectionInfo info;
          info.FromString(object);
          handshake = false;
        } else {
          orv::RefPtr<orv::TServerMessage> message = orv::New<orv::TServerMessage>();
          message->FromString(object);
        }
      } catch (const orv::Exception&) {
      }
    }
  }
  return 0;
}
