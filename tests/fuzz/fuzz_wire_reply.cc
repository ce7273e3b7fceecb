// The JSON frame of a server's reply, read as the response reads it.
#include "communication/socket_request.h"
#include "fuzz/fuzz_target.h"

ORV_FUZZ_TARGET(wire_reply) {
  orv::TSocketResponse response(nullptr);
  try {
    orv::StringToObject(orv::fuzz::Text(data, size), response, orv::kReadOptions);
    if (auto* results = dynamic_cast<orv::TParameters*>(response.GetResults()))
      orv::TransferToPrettyJSON(0, *results, response.GetData());
  } catch (const orv::Exception&) {
  }
  return 0;
}
