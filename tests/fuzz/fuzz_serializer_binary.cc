// The serializer's binary format read into a class with every property kind.
#include "fuzz/fuzz_persistent.h"
#include "fuzz/fuzz_target.h"

ORV_FUZZ_TARGET(serializer_binary) { return orv::fuzz::ReadAndWriteAgain(data, size, orv::soBinary); }
