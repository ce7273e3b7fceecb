// Stream compression, checked against Python's zlib module.
#include "common/stream_utils.h"

#include <gtest/gtest.h>

#include "common/python_json.h"
#include "common/serializer.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

// Copies the whole buffer whatever the position, and by length, so zero bytes survive.
std::string Text(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<std::size_t>(stream.Size()));
}

// Text, JSON-like text and bytes that do not compress, as Python builds them
// in the script below.
std::string SampleData() {
  std::string data;
  for (int i = 0; i < 500; ++i) data += "Orvandel compression ";
  for (int r = 0; r < 10; ++r)
    for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
  // Unsigned arithmetic wraps at 32 bits, which the Python script imitates with its mask. The
  // first step gives x = 3554416254, whose top byte is 211. A sample holds 10500 + 2560 + 70000 =
  // 83060 bytes.
  std::uint32_t x = 12345;
  for (int i = 0; i < 70000; ++i) {
    x = x * 1103515245u + 12345u;
    data += static_cast<char>(x >> 24);
  }
  return data;
}

TEST(StreamUtils, RoundTripAndHeader) {
  for (const std::string& data : {std::string("a"), std::string(100000, 'z'), SampleData()}) {
    TStringStream source(data);
    // The remainder keeps the position inside the data: 0 for the one-byte string, 7 for the
    // longer ones.
    source.SetPosition(7 % static_cast<std::int64_t>(data.size()));  // read from 0 anyway
    TSmartPointer<TMemoryStream> packed = CompressStream(&source);
    ASSERT_GE(packed->Size(), 2);
    EXPECT_EQ(packed->Position(), packed->Size()) << "positioned at its end";
    EXPECT_EQ(static_cast<unsigned>(packed->Memory()[0]), 0x78u);
    EXPECT_EQ(static_cast<unsigned>(packed->Memory()[1]), 0x01u) << "level 1";

    // At its end the stream gives nothing; from 0 it gives the data back.
    EXPECT_EQ(DecompressStream(packed.get())->Size(), 0);
    packed->SetPosition(0);
    TSmartPointer<TMemoryStream> unpacked = DecompressStream(packed.get());
    // Unlike a compressed result, an inflated one comes back rewound, ready to be read.
    EXPECT_EQ(unpacked->Position(), 0);
    EXPECT_EQ(Text(*unpacked), data);
    EXPECT_EQ(packed->Position(), packed->Size());
  }
}

TEST(StreamUtils, EmptyAndNullStreamsDoNothing) {
  TMemoryStream empty, destination;
  // Leaves the position at 4, so both the content and the position can reveal an unwanted write.
  destination.WriteBuffer("kept");
  CompressStream(&empty, destination);
  CompressStream(nullptr, destination);
  DecompressStream(&empty, destination);
  DecompressStream(nullptr, destination);
  EXPECT_EQ(Text(destination), "kept");
  EXPECT_EQ(destination.Position(), 4);
}

TEST(StreamUtils, AppendsAndStopsAfterTheCompressedData) {
  const std::string data = SampleData();
  TStringStream source(data);
  TMemoryStream packed;
  packed.WriteBuffer("head");
  CompressStream(&source, packed);
  // The end of the compressed part, counted from the start of the stream and so including the four
  // bytes of "head".
  const std::int64_t end = packed.Position();
  packed.WriteBuffer("tail");

  TMemoryStream out;
  out.WriteBuffer("0123");
  // Inflation starts at the current position, so "head" has to be skipped by hand.
  packed.SetPosition(4);
  DecompressStream(&packed, out);
  // The output was appended after "0123", yet the position goes back to the very start, not to the
  // first new byte.
  EXPECT_EQ(out.Position(), 0);
  EXPECT_EQ(Text(out), "0123" + data);
  EXPECT_EQ(packed.Position(), end) << "the tail is left for the next reader";
}

TEST(StreamUtils, FileStreamsInPieces) {
  ScratchDir dir;
  // Whole samples are added until 3 MiB (3145728 bytes) is reached: 38 of them, 3156280 bytes.
  std::string data;
  while (data.size() < 3u << 20) data += SampleData();
  {
    // The inner blocks close each file stream before the same file is opened again for reading.
    TFileStream file(dir / "plain", fmCreate);
    file.WriteBuffer(data);
  }
  {
    TFileStream source(dir / "plain", fmOpenRead);
    TFileStream packed(dir / "packed", fmCreate);
    CompressStream(&source, packed);
  }
  TFileStream packed(dir / "packed", fmOpenRead);
  TMemoryStream out;
  DecompressStream(&packed, out);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(Text(out) == data);
  EXPECT_EQ(packed.Position(), packed.Size());
  EXPECT_EQ(StreamToBytes(out).size(), data.size());
}

TEST(StreamUtils, PythonZlibReadsOursAndWeReadItsLevelOne) {
  // Has to build the same bytes as SampleData. The two compressed forms are not compared with each
  // other; each side only has to read what the other wrote. The result is printed as hex because
  // binary data could be altered on its way through text output.
  static const char* kScript = R"(import sys, zlib
data = b"Orvandel compression " * 500 + bytes(range(256)) * 10
x = 12345
tail = bytearray()
for i in range(70000):
    x = (x * 1103515245 + 12345) & 0xFFFFFFFF
    tail.append(x >> 24)
data += bytes(tail)
ours = open(sys.argv[1], 'rb').read()
assert zlib.decompress(ours) == data, 'python cannot read our stream'
print(zlib.compress(data, 1).hex())
)";
  const std::string data = SampleData();
  TStringStream source(data);
  TSmartPointer<TMemoryStream> packed = CompressStream(&source);
  bool ok = false;
  // The script opens its first argument as a file, so RunPython is relied on to pass the packed
  // bytes as a file path.
  std::string output = RunPython(kScript, {Text(*packed)}, ok);
  ASSERT_TRUE(ok) << output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  const std::vector<std::uint8_t> theirs = HexToBytes(output);
  ASSERT_GE(theirs.size(), 2u);
  EXPECT_EQ(theirs[0], 0x78);
  EXPECT_EQ(theirs[1], 0x01);
  TBytesStream in(theirs);
  EXPECT_TRUE(Text(*DecompressStream(&in)) == data);
}

TEST(StreamUtils, BadDataIsRefused) {
  const std::string data = SampleData();
  TStringStream source(data);
  TSmartPointer<TMemoryStream> packed = CompressStream(&source);
  const std::string bytes = Text(*packed);

  // The first byte, 't', is 0x74; its low four bits are 4, while a zlib header needs 8 there for
  // deflate.
  TStringStream notZlib("this is not zlib data");
  TMemoryStream out;
  EXPECT_THROW(DecompressStream(&notZlib, out), EZDecompressionError);

  // Cuts inside the header, right after it, in the middle of the data and inside the four-byte
  // checksum. In the last case all the data can be inflated, but it must still be refused.
  for (const std::size_t length : {std::size_t{1}, std::size_t{2}, bytes.size() / 2, bytes.size() - 1}) {
    TStringStream cut(bytes.substr(0, length));
    TMemoryStream part;
    part.WriteBuffer("kept");
    EXPECT_THROW(DecompressStream(&cut, part), EZDecompressionError) << length;
    EXPECT_EQ(Text(part), "kept") << "a failed inflation leaves its destination as it was";
    EXPECT_EQ(part.Position(), 4);
  }

  std::string damaged = bytes;
  // XOR with a nonzero value changes the byte whatever it held.
  damaged[damaged.size() - 1] ^= 0x55;  // the checksum
  TStringStream bad(damaged);
  EXPECT_THROW(DecompressStream(&bad, out), EZDecompressionError);
}

TEST(StreamUtils, InflatedSizeIsCapped) {
  // 1048576 equal bytes pack very small, so it is the size of the output that meets the cap, not
  // that of the input.
  const std::string zeros(1 << 20, '\0');
  TStringStream source(zeros);
  TSmartPointer<TMemoryStream> packed = CompressStream(&source);
  // The limits are shared state reached by reference, so a copy is kept and put back at the end.
  // The checks in between are non-fatal, so a failed one still reaches that line.
  const TCompressionLimits saved = CompressionLimits();
  CompressionLimits().MaxInflatedSize = 100000;
  packed->SetPosition(0);
  TMemoryStream out;
  out.WriteBuffer("kept");
  try {
    DecompressStream(packed.get(), out);
    ADD_FAILURE() << "a million bytes passed a cap of 100000";
  } catch (const EZDecompressionError& e) {
    // The message has to name the limit that was exceeded.
    EXPECT_NE(std::string(e.what()).find("100000"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Text(out), "kept");
  CompressionLimits() = saved;
}

}  // namespace
}  // namespace orv::test
