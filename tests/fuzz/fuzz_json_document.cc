// The JSON parser and both writers over what it parsed.
#include "common/json.h"
#include "fuzz/fuzz_target.h"

ORV_FUZZ_TARGET(json_document) {
  orv::TJSONDocument document;
  try {
    document.Parse(orv::fuzz::Text(data, size));
  } catch (const orv::Exception&) {
    return 0;
  }
  if (document.Root()) {
    orv::JSONText(*document.Root(), false);
    orv::JSONText(*document.Root(), true);
  }
  return 0;
}
