// Stream compression over zlib. Only this file knows the library.
#include "common/stream_utils.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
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

// Compression reads its source in pieces of up to 1 MiB; decompression reads
// a source that is not in memory in pieces of 64 KiB.
constexpr std::size_t kCompressPiece = std::size_t{1} << 20;
constexpr std::size_t kInflateIn = 64 * 1024;
// Output gathers in chunks of this size before it reaches the destination.
// Inflating into a whole chunk at a time, rather than in small reads, keeps
// back-references inside the output, where zlib copies them fastest (small
// reads cost about a third of the speed on text that compresses well).
constexpr std::size_t kChunk = std::size_t{1} << 20;
// The guess of inflated bytes per compressed byte for a memory destination:
// text and JSON at level 1 inflate to 2.5-4 times their size. A guess that
// falls short costs one copy of what is written so far; one far too large is
// not free either: a block beyond the allocator's mapping threshold comes
// in fresh pages that fault on first touch, while one of the result's own
// size often reuses memory the process already has.
constexpr std::uint64_t kInflateGuess = 3;

std::string ZMessage(const z_stream& z, int code) {
  if (z.msg) return z.msg;
  const char* text = zError(code);
  return text ? text : "error " + std::to_string(code);
}

// Where zlib writes. Three ways, by destination:
// - a memory stream positioned at its end, when the caller can estimate the
//   result's size: zlib writes straight into the stream's memory, reserved
//   once for the estimate and doubled if the data inflates beyond it. Nothing
//   is copied and no second buffer of the result's size is touched, which
//   for results of many megabytes costs as much as the inflation itself;
// - any other memory stream: chunks that reach it at the end in one piece,
//   so that it grows once to its final size, and that leave it untouched
//   when the data turns out to be bad;
// - any other stream: chunks that reach it as soon as they are full, so
//   nothing large is held.
class TOutput {
 public:
  // expected: a guess of the bytes to come, or 0 when there is none.
  TOutput(TStream& destination, std::uint64_t expected)
      : destination_(destination), memory_(dynamic_cast<TMemoryStream*>(&destination)) {
    if (memory_ && expected > 0 && memory_->Position() == memory_->Size()) {
      direct_ = true;
      base_ = memory_->Size();
      const std::int64_t wanted = base_ + static_cast<std::int64_t>(expected);
      if (wanted > memory_->Capacity()) memory_->SetCapacity(wanted);
    }
  }
  // A direct output that did not finish (bad data, the limit) takes back
  // what it wrote: the stream is as it was before.
  ~TOutput() {
    if (direct_ && !finished_) memory_->SetSize(base_);
  }
  TOutput(const TOutput&) = delete;
  TOutput& operator=(const TOutput&) = delete;

  // Room for the next bytes (at least one).
  std::uint8_t* Room(std::size_t& room) {
    if (direct_) return DirectRoom(room);
    if (chunks_.empty() || used_ == kChunk) {
      if (!chunks_.empty() && !memory_) Flush();
      if (chunks_.empty() || memory_) {
        chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunk));
        used_ = 0;
      }
    }
    room = kChunk - used_;
    return chunks_.back().get() + used_;
  }
  void Commit(std::size_t count) {
    used_ += count;
    total_ += count;
  }
  std::uint64_t Total() const { return total_; }

  // Everything to the destination, which ends after it.
  void Finish() {
    if (direct_) {
      const std::int64_t end = base_ + static_cast<std::int64_t>(total_);
      memory_->SetSize(end);
      memory_->SetPosition(end);
      finished_ = true;
      return;
    }
    if (!memory_) {
      Flush();
      return;
    }
    const std::int64_t start = memory_->Position();
    const std::int64_t end = start + static_cast<std::int64_t>(total_);
    if (end > memory_->Size()) memory_->SetSize(end);
    std::uint8_t* out = memory_->Memory() + start;
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
      const std::size_t size = i + 1 < chunks_.size() ? kChunk : used_;
      std::memcpy(out, chunks_[i].get(), size);
      out += size;
    }
    chunks_.clear();
    memory_->SetPosition(end);
  }

 private:
  // The stream's size runs ahead of the written bytes by up to a chunk: the
  // zero-filling of a chunk that zlib overwrites at once stays in the cache.
  std::uint8_t* DirectRoom(std::size_t& room) {
    const std::int64_t written = base_ + static_cast<std::int64_t>(total_);
    if (written == memory_->Size()) {
      const std::int64_t size = written + static_cast<std::int64_t>(kChunk);
      if (size > memory_->Capacity()) memory_->SetCapacity(std::max(size, 2 * memory_->Capacity()));
      memory_->SetSize(size);
    }
    room = static_cast<std::size_t>(memory_->Size() - written);
    return memory_->Memory() + written;
  }

  void Flush() {
    if (used_) destination_.WriteBuffer(chunks_.back().get(), static_cast<std::int64_t>(used_));
    used_ = 0;
  }

  TStream& destination_;
  TMemoryStream* memory_;
  bool direct_ = false;
  bool finished_ = false;
  std::int64_t base_ = 0;  // direct: the stream's size before the first byte
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::size_t used_ = 0;  // bytes in the last chunk
  std::uint64_t total_ = 0;
};

class TDeflater {
 public:
  explicit TDeflater(TOutput& out) : out_(out) {
    const int r = deflateInit(&z_, Z_BEST_SPEED);
    if (r != Z_OK) throw EZCompressionError("Compression: " + ZMessage(z_, r));
  }
  ~TDeflater() { deflateEnd(&z_); }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  // Compresses one piece of the source; the last one finishes the stream.
  void Put(const std::uint8_t* data, std::size_t size, bool last) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    int r;
    do {
      std::size_t room;
      z_.next_out = out_.Room(room);
      z_.avail_out = static_cast<uInt>(room);
      r = deflate(&z_, flush);
      if (r == Z_STREAM_ERROR) throw EZCompressionError("Compression: " + ZMessage(z_, r));
      out_.Commit(room - z_.avail_out);
    } while (z_.avail_out == 0 || (last && r != Z_STREAM_END));
  }

 private:
  TOutput& out_;
  z_stream z_{};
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
  TOutput out(destination, 0);
  TDeflater deflater(out);
  if (auto* memory = dynamic_cast<TMemoryStream*>(source)) {
    // Compressed straight from the stream's memory.
    const std::uint8_t* data = memory->Memory();
    const auto total = static_cast<std::size_t>(size);
    for (std::size_t done = 0; done < total;) {
      const std::size_t piece = std::min(kCompressPiece, total - done);
      deflater.Put(data + done, piece, done + piece == total);
      done += piece;
    }
    memory->SetPosition(size);
  } else {
    source->SetPosition(0);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(
        std::min<std::int64_t>(size, static_cast<std::int64_t>(kCompressPiece))));
    std::int64_t done = 0;
    while (true) {
      const std::int64_t read =
          source->Read(buffer.data(), std::min<std::int64_t>(std::ssize(buffer), size - done));
      done += read;
      const bool last = read <= 0 || done >= size;
      deflater.Put(buffer.data(), static_cast<std::size_t>(std::max<std::int64_t>(read, 0)), last);
      if (last) break;
    }
  }
  out.Finish();
}

TSmartPointer<TMemoryStream> CompressStream(TStream* source) {
  auto destination = TSmartPointer<TMemoryStream>::Make();
  CompressStream(source, *destination);
  return destination;
}

void DecompressStream(TStream* source, TStream& destination) {
  DecompressStream(source, destination, CompressionLimits().MaxInflatedSize, "MaxInflatedSize");
}

void DecompressStream(TStream* source, TStream& destination, std::uint64_t limit,
                      std::string_view limitName) {
  if (!source) return;
  const std::int64_t size = source->Size();
  if (size <= 0) return;
  const std::int64_t start = std::min(source->Position(), size);
  if (start == size) {
    // Nothing left to read (a stream just written is positioned at its end):
    // nothing comes out.
    destination.SetPosition(0);
    return;
  }

  TInflater inflater;
  z_stream& z = inflater.Z();
  // Documents and caches inflate to a few times their compressed size; the
  // guess only reserves address space, so a generous one costs little. A
  // stream inflated onto itself gets no guess: its memory must not move
  // while zlib reads it.
  const std::uint64_t packed = static_cast<std::uint64_t>(size - start);
  const std::uint64_t guess =
      &destination == source
          ? 0
          : std::min(limit, std::max<std::uint64_t>(packed * kInflateGuess, kChunk));
  TOutput out(destination, guess);
  auto* memory = dynamic_cast<TMemoryStream*>(source);
  std::vector<std::uint8_t> in(memory ? 0 : kInflateIn);
  std::int64_t fed = start;  // source offset of the next input byte to hand to zlib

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
    std::size_t room;
    z.next_out = out.Room(room);
    z.avail_out = static_cast<uInt>(room);
    const uInt offered = z.avail_out;
    const int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_NEED_DICT || r == Z_DATA_ERROR || r == Z_MEM_ERROR || r == Z_STREAM_ERROR)
      throw EZDecompressionError("Decompression: " +
                                 ZMessage(z, r == Z_NEED_DICT ? Z_DATA_ERROR : r));
    const std::size_t produced = offered - z.avail_out;
    if (out.Total() + produced > limit)
      throw EZDecompressionError("Decompression: the data inflates beyond the limit of " +
                                 std::to_string(limit) + " bytes (" + std::string(limitName) +
                                 ")");
    out.Commit(produced);
    if (r == Z_STREAM_END) break;
    if (produced == 0 && z.avail_in == 0 && fed >= size)
      throw EZDecompressionError("Decompression: the compressed data ends early");
  }
  out.Finish();
  // The source stays right after the compressed data, whatever was read ahead.
  source->SetPosition(start + static_cast<std::int64_t>(z.total_in));
  destination.SetPosition(0);
}

TSmartPointer<TMemoryStream> DecompressStream(TStream* source) {
  auto destination = TSmartPointer<TMemoryStream>::Make();
  DecompressStream(source, *destination);
  return destination;
}

// ---------------------------------------------------------------------------
// Raw deflate

void RawDeflate(TStream& source, TStream& destination) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EZCompressionError("deflate could not start");
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, deflateEnd);
  std::vector<unsigned char> in(0x100000), out(0x10000);
  for (bool last = false; !last;) {
    const std::int64_t count = source.Read(in.data(), static_cast<std::int64_t>(in.size()));
    last = count <= 0;
    z.next_in = in.data();
    z.avail_in = last ? 0 : static_cast<uInt>(count);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      if (deflate(&z, last ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR)
        throw EZCompressionError("deflate failed");
      destination.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
}

std::uint64_t RawInflate(TStream& source, std::uint64_t maxBytes,
                         const std::function<void(const char* data, std::size_t size)>& sink) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw EZDecompressionError("inflate could not start");
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
  std::vector<unsigned char> in(0x10000), out(0x10000);
  std::uint64_t total = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    const std::int64_t count = source.Read(in.data(), static_cast<std::int64_t>(in.size()));
    if (count <= 0) throw EZDecompressionError("The deflate data ends early");
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(count);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      result = inflate(&z, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
        throw EZDecompressionError("The deflate data is damaged");
      const std::size_t produced = out.size() - z.avail_out;
      total += produced;
      if (total > maxBytes)
        throw EZDecompressionError("The deflate data inflates to more than " +
                                   std::to_string(maxBytes) + " bytes");
      if (produced > 0) sink(reinterpret_cast<const char*>(out.data()), produced);
      if (result == Z_BUF_ERROR && produced == 0) break;  // needs more input
    } while (result != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
  }
  return total;
}

}  // namespace orv
