// The serializer's json format read into a class with every property kind.
#include "fuzz/fuzz_persistent.h"
#include "fuzz/fuzz_target.h"

ORV_FUZZ_TARGET(serializer_json) { return orv::fuzz::ReadAndWriteAgain(data, size, orv::kReadOptions); }
