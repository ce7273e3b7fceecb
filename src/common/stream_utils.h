#pragma once
// Streams as bytes, and their compression: zlib streams (RFC 1950: a
// two-byte header, deflate data and an Adler-32 trailer) at level 1, the
// fastest, as documents and caches store them.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "common/smart_pointer.h"
#include "rtl/exception.h"
#include "rtl/stream.h"

namespace orv {

class EZLibError : public Exception {
 public:
  using Exception::Exception;
};
class EZCompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};
// Data that is not zlib, ends too early, or inflates beyond the limit.
class EZDecompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};

// Caps on what compressed data from outside can make the program do.
struct TCompressionLimits {
  // Bytes that one decompression may produce.
  std::uint64_t MaxInflatedSize = std::uint64_t{4} << 30;
  // Bytes that one decompression for a script may hold in memory at once;
  // larger work goes through files.
  std::uint64_t MaxInflatedInMemory = std::uint64_t{256} << 20;
};

// The process-wide limits. Set them at start-up, before other threads
// decompress.
TCompressionLimits& CompressionLimits();

// All bytes of the stream, read from position 0.
std::vector<std::uint8_t> StreamToBytes(TStream& stream);

// Appends the zlib compression of the whole of source (read from position 0)
// at destination's position, which ends after the written data. Nothing
// happens for a null or empty source.
void CompressStream(TStream* source, TStream& destination);
// The compressed data in a new memory stream, positioned at its end.
TSmartPointer<TMemoryStream> CompressStream(TStream* source);

// Inflates the zlib data at source's position (which ends right after it)
// and appends the result to destination, which is then positioned at 0.
// Nothing happens for a null or empty source. Raises EZDecompressionError for
// data that is not zlib or ends early, and when the result would exceed
// CompressionLimits().MaxInflatedSize.
void DecompressStream(TStream* source, TStream& destination);
// As above with another cap, named by the setting that holds it in the error.
void DecompressStream(TStream* source, TStream& destination, std::uint64_t limit,
                      std::string_view limitName);
// The inflated data in a new memory stream, positioned at 0.
TSmartPointer<TMemoryStream> DecompressStream(TStream* source);

// Raw deflate data (no header, no trailer), as zip archives keep entries.
// Deflates the rest of source at the default level onto destination.
void RawDeflate(TStream& source, TStream& destination);
// Inflates raw deflate data from source's position into sink in pieces and
// returns how many bytes it produced. Raises EZDecompressionError for damaged
// data, data that ends early, and as soon as the result passes maxBytes.
std::uint64_t RawInflate(TStream& source, std::uint64_t maxBytes,
                         const std::function<void(const char* data, std::size_t size)>& sink);

}  // namespace orv
