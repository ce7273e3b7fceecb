// Stream compression over zlib. Only this file knows the library.
#include "common/stream_utils.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>

namespace orv {

TCompressionLimits& CompressionLimits() {
  static TCompressionLimits limits;
  return limits;
}

std::vector<std::uint8_t> StreamToBytes(TStream& stream) {
  stream.SetPosition(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.Size()));
  stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

namespace {

// Source pieces of compression, and the output of one inflate step.
constexpr std::size_t kCompressPiece = std::size_t{1} << 20;
constexpr std::size_t kInflateRead = 16 * 1024;
// Output of one deflate step, and input read from a stream that is not in
// memory.
constexpr std::size_t kDeflateOut = 256 * 1024;
constexpr std::size_t kInflateIn = 64 * 1024;

std::string ZMessage(const z_stream& z, int code) {
  if (z.msg) return z.msg;
  const char* text = zError(code);
  return text ? text : "error " + std::to_string(code);
}

class TDeflater {
 public:
  TDeflater() {
    const int r = deflateInit(&z_, Z_BEST_SPEED);
    if (r != Z_OK) throw EZCompressionError("Compression: " + ZMessage(z_, r));
  }
  ~TDeflater() { deflateEnd(&z_); }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  // Compresses one piece of input and writes what comes out.
  void Put(const std::uint8_t* data, std::size_t size, bool last, TStream& destination) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    int r;
    do {
      z_.next_out = out_.data();
      z_.avail_out = static_cast<uInt>(out_.size());
      r = deflate(&z_, flush);
      if (r == Z_STREAM_ERROR) throw EZCompressionError("Compression: " + ZMessage(z_, r));
      const std::size_t produced = out_.size() - z_.avail_out;
      if (produced) destination.WriteBuffer(out_.data(), static_cast<std::int64_t>(produced));
    } while (z_.avail_out == 0 || (last && r != Z_STREAM_END));
  }

 private:
  z_stream z_{};
  std::vector<std::uint8_t> out_ = std::vector<std::uint8_t>(kDeflateOut);
};

class TInflater {
 public:
  TInflater() {
    const int r = inflateInit(&z_);
    if (r != Z_OK) throw EZDecompressionError("Decompression: " + ZMessage(z_, r));
  }
  ~TInflater() { inflateEnd(&z_); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  z_stream& Z() { return z_; }

 private:
  z_stream z_{};
};

}  // namespace

void CompressStream(TStream* source, TStream& destination) {
  if (!source) return;
  const std::int64_t size = source->Size();
  if (size <= 0) return;
  TDeflater deflater;
  if (auto* memory = dynamic_cast<TMemoryStream*>(source)) {
    // Compressed straight from the stream's memory.
    const std::uint8_t* data = memory->Memory();
    const auto total = static_cast<std::size_t>(size);
    for (std::size_t done = 0; done < total;) {
      const std::size_t piece = std::min(kCompressPiece, total - done);
      deflater.Put(data + done, piece, done + piece == total, destination);
      done += piece;
    }
    memory->SetPosition(size);
    return;
  }
  source->SetPosition(0);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(kCompressPiece))));
  std::int64_t done = 0;
  while (true) {
    const std::int64_t read =
        source->Read(buffer.data(), std::min<std::int64_t>(std::ssize(buffer), size - done));
    done += read;
    const bool last = read <= 0 || done >= size;
    deflater.Put(buffer.data(), static_cast<std::size_t>(std::max<std::int64_t>(read, 0)), last,
                 destination);
    if (last) break;
  }
}

TSmartPointer<TMemoryStream> CompressStream(TStream* source) {
  auto destination = TSmartPointer<TMemoryStream>::Make();
  CompressStream(source, *destination);
  return destination;
}

void DecompressStream(TStream* source, TStream& destination) {
  if (!source) return;
  const std::int64_t size = source->Size();
  if (size <= 0) return;
  const std::int64_t start = std::min(source->Position(), size);
  const std::uint64_t limit = CompressionLimits().MaxInflatedSize;
  if (start == size) {
    // Nothing left to read (a stream just written is positioned at its end):
    // nothing comes out.
    destination.SetPosition(0);
    return;
  }

  TInflater inflater;
  z_stream& z = inflater.Z();
  auto* memory = dynamic_cast<TMemoryStream*>(source);
  std::vector<std::uint8_t> in(memory ? 0 : kInflateIn);
  std::int64_t fed = start;  // source offset of the next input byte to hand to zlib
  std::vector<std::uint8_t> out(kInflateRead);
  std::uint64_t total = 0;

  while (true) {
    if (z.avail_in == 0 && fed < size) {
      if (memory) {
        const std::int64_t piece =
            std::min<std::int64_t>(size - fed, std::numeric_limits<uInt>::max());
        z.next_in = memory->Memory() + fed;
        z.avail_in = static_cast<uInt>(piece);
        fed += piece;
      } else {
        source->SetPosition(fed);
        const std::int64_t read = source->Read(in.data(), std::ssize(in));
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(std::max<std::int64_t>(read, 0));
        fed = read > 0 ? fed + read : size;
      }
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_NEED_DICT || r == Z_DATA_ERROR || r == Z_MEM_ERROR || r == Z_STREAM_ERROR)
      throw EZDecompressionError("Decompression: " + ZMessage(z, r == Z_NEED_DICT ? Z_DATA_ERROR : r));
    const std::size_t produced = out.size() - z.avail_out;
    total += produced;
    if (total > limit)
      throw EZDecompressionError("Decompression: the data inflates beyond the limit of " +
                                 std::to_string(limit) + " bytes");
    if (produced) destination.WriteBuffer(out.data(), static_cast<std::int64_t>(produced));
    if (r == Z_STREAM_END) break;
    if (produced == 0 && z.avail_in == 0 && fed >= size)
      throw EZDecompressionError("Decompression: the compressed data ends early");
  }
  // The source stays right after the compressed data, whatever was read ahead.
  source->SetPosition(start + static_cast<std::int64_t>(z.total_in));
  destination.SetPosition(0);
}

TSmartPointer<TMemoryStream> DecompressStream(TStream* source) {
  auto destination = TSmartPointer<TMemoryStream>::Make();
  DecompressStream(source, *destination);
  return destination;
}

}  // namespace orv
