// zlib data, inflated within the fuzzing cap.
#include "common/stream_utils.h"
#include "fuzz/fuzz_target.h"
#include "rtl/stream.h"

ORV_FUZZ_TARGET(inflate) {
  orv::TStringStream source(std::string(orv::fuzz::Text(data, size)));
  orv::TMemoryStream target;
  try {
    orv::DecompressStream(&source, target);
  } catch (const orv::Exception&) {
  }
  return 0;
}
