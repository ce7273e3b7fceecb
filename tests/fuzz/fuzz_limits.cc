/*
 * Sets process-wide caps on inflated size (16 MiB), loaded values (1,048,576), JSON frames (1 MiB)
 * and attachments (100), which the fuzz targets share.
 */
#include "common/data/data.h"
#include "common/json.h"
#include "common/serializer_xml.h"
#include "common/stream_utils.h"
#include "communication/socket_request.h"
#include "fuzz/fuzz_target.h"

namespace orv::fuzz {

void UseFuzzingLimits() {
  CompressionLimits().MaxInflatedSize = std::uint64_t{16} << 20;
  DataLoadLimits().MaxValues = std::int64_t{1} << 20;
  TransferLimits().MaxJsonFrameBytes = std::int64_t{1} << 20;
  TransferLimits().MaxAttachments = 100;
}

}  // namespace orv::fuzz
