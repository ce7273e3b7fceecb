/*
 * Holds the stream classes to one contract. Each TEST_P scenario runs once for every entry of
 * kKinds: the fixture calls the entry's factory on a path in its own scratch folder, and the
 * scenario sees only the TStream interface. The plain tests after them cover what belongs to
 * single classes, such as when buffered bytes reach the disk and which exception an open failure
 * raises. FileBytes reads results back without the classes under test.
 */
#include "rtl/stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>

#include "rtl/debug_output.h"
#include "rtl/scratch_dir.h"

namespace orv {
namespace {

using test::ScratchDir;

// Goes through the standard library, so it shows only what has reached the file, not what a stream
// still buffers. A file that cannot be opened also gives an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every kind of stream must behave the same; the buffered ones are tried with
// buffers small enough that each scenario crosses their edges.
struct StreamKind {
  // Also the suffix of the generated test names, so it must be unique and made of letters and
  // digits.
  const char* name;
  std::function<std::unique_ptr<TStream>(const std::string& path)> make;
};

const StreamKind kKinds[] = {
    {"memory", [](const std::string&) { return std::make_unique<TMemoryStream>(); }},
    {"file", [](const std::string& p) { return std::make_unique<TFileStream>(p, fmCreate); }},
    {"buffered1",
     [](const std::string& p) { return std::make_unique<TBufferedFileStream>(p, fmCreate, 1); }},
    {"buffered4",
     [](const std::string& p) { return std::make_unique<TBufferedFileStream>(p, fmCreate, 4); }},
    {"buffered32k",
     [](const std::string& p) { return std::make_unique<TBufferedFileStream>(p, fmCreate); }},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes of the struct.
void PrintTo(const StreamKind& kind, std::ostream* os) { *os << kind.name; }

class StreamTest : public testing::TestWithParam<StreamKind> {
 protected:
  // Declared before stream_, whose initializer needs the path; the stream is also destroyed, and
  // its file closed, before the folder is removed.
  ScratchDir dir_;
  std::unique_ptr<TStream> stream_ = GetParam().make(dir_ / "stream.bin");

  // Moves the stream: the position it had before the call is lost.
  std::string ReadAll() {
    stream_->SetPosition(0);
    return stream_->ReadToEnd();
  }
};

TEST_P(StreamTest, SeekSizeAndShortReadTable) {
  TStream& s = *stream_;
  s.WriteBuffer("0123456789");
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Position(), 10);

  struct Step {
    std::int64_t offset;
    TSeekOrigin origin;
    std::int64_t position;  // after the seek
    std::int64_t ask;
    std::string got;  // what Read delivers: never past the end
  };
  // The rows run in order on one stream, and those with soCurrent build on the row before. The
  // first reads three bytes and stops at 3, so the second seeks 2 further to 5, reads "56" and
  // stops at 7.
  const Step steps[] = {
      {0, TSeekOrigin::soBeginning, 0, 3, "012"}, {2, TSeekOrigin::soCurrent, 5, 2, "56"},
      {-3, TSeekOrigin::soEnd, 7, 10, "789"},  // short read at the end
      {0, TSeekOrigin::soEnd, 10, 4, ""},         {-4, TSeekOrigin::soCurrent, 6, 1, "6"},
      {25, TSeekOrigin::soBeginning, 25, 5, ""},  // past the end: nothing to read
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.position);
    EXPECT_EQ(s.Seek(step.offset, step.origin), step.position);
    std::string buffer(static_cast<std::size_t>(step.ask), '\0');
    const std::int64_t n = s.Read(buffer.data(), step.ask);
    EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(n)), step.got);
    // The position advances by what was delivered, not by what was asked: at 7, asking for 10
    // gives 3 bytes and ends at 10; at 25 nothing is read and it stays 25.
    EXPECT_EQ(s.Position(), step.position + n);
  }
  EXPECT_EQ(s.Size(), 10);  // seeking and reading past the end changed nothing
}

TEST_P(StreamTest, ReadBufferRaisesOnShortRead) {
  stream_->WriteBuffer("abc");
  stream_->SetPosition(1);
  char buffer[4];
  // Two bytes are left after position 1, so four cannot be had. The position is set again below,
  // which leaves open where a failed read stops.
  EXPECT_THROW(stream_->ReadBuffer(buffer, 4), EReadError);
  stream_->SetPosition(1);
  stream_->ReadBuffer(buffer, 2);
  EXPECT_EQ(std::string(buffer, 2), "bc");
}

TEST_P(StreamTest, SeekBeforeStartRaises) {
  stream_->WriteBuffer("abc");
  EXPECT_THROW(stream_->Seek(-1, TSeekOrigin::soBeginning), EStreamError);
  // Four back from the end of three bytes would be -1. A refused seek must leave the position
  // where the write put it.
  EXPECT_THROW(stream_->Seek(-4, TSeekOrigin::soEnd), EStreamError);
  EXPECT_EQ(stream_->Position(), 3);
}

TEST_P(StreamTest, WritePastEndFillsTheGapWithZeros) {
  stream_->WriteBuffer("ab");
  // Three past the end of two bytes is position 5, so bytes 2 to 4 become the gap and the size
  // ends at 5 + 2 = 7.
  stream_->Seek(3, TSeekOrigin::soEnd);
  stream_->WriteBuffer("cd");
  EXPECT_EQ(stream_->Size(), 7);
  EXPECT_EQ(ReadAll(), std::string("ab\0\0\0cd", 7));
}

TEST_P(StreamTest, OverwriteInTheMiddle) {
  stream_->WriteBuffer("hello world");
  stream_->SetPosition(6);
  stream_->WriteBuffer("W");
  // Writing "W" at 6 moved the position to 7; three back is 4, the last letter of "hello".
  stream_->Seek(-3, TSeekOrigin::soCurrent);
  stream_->WriteBuffer("O");
  EXPECT_EQ(ReadAll(), "hellO World");
}

TEST_P(StreamTest, SetSizeTruncatesExtendsAndKeepsPositionInside) {
  stream_->WriteBuffer("0123456789");
  stream_->SetPosition(4);
  stream_->SetSize(6);
  EXPECT_EQ(stream_->Size(), 6);
  EXPECT_EQ(stream_->Position(), 4);
  stream_->SetSize(2);
  EXPECT_EQ(stream_->Position(), 2);  // was past the new end
  // The bytes cut off by the shrink to 2 must not come back: growing to 5 gives zeros, not the old
  // "234".
  stream_->SetSize(5);
  EXPECT_EQ(ReadAll(), std::string("01\0\0\0", 5));
  stream_->SetSize(0);
  EXPECT_EQ(stream_->Size(), 0);
  EXPECT_EQ(stream_->Position(), 0);
}

TEST_P(StreamTest, CopyFromWholeAndPart) {
  TMemoryStream source("abcdef");
  source.SetPosition(4);
  EXPECT_EQ(stream_->CopyFrom(source), 6);  // 0: the whole source from its start
  source.SetPosition(1);
  EXPECT_EQ(stream_->CopyFrom(source, 2), 2);
  EXPECT_EQ(ReadAll(), "abcdefbc");
  // One byte is left after position 5, and an explicit count has to be met in full.
  source.SetPosition(5);
  EXPECT_THROW(stream_->CopyFrom(source, 2), EReadError);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<StreamKind>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Random reads, writes, seeks and resizes on a buffered file and on a memory
// stream must give the same results and leave the same bytes.
TEST(BufferedFileStream, MatchesMemoryStreamUnderRandomOperations) {
  ScratchDir dir;
  // Writes go up to 39 bytes and reads up to 49, so the small buffers overflow within single
  // operations, while 100 bytes can hold several before they do.
  for (std::int64_t buffer_size : {1, 3, 16, 100}) {
    SCOPED_TRACE(buffer_size);
    const std::string path = dir / ("random" + std::to_string(buffer_size));
    // A fixed seed for each size makes a failure repeatable.
    std::mt19937 random(static_cast<unsigned>(buffer_size));
    TMemoryStream model;
    {
      TBufferedFileStream file(path, fmCreate, buffer_size);
      for (int step = 0; step < 3000; ++step) {
        // 0 to 3 write, 4 to 6 read, 7 and 8 seek, and 9 resizes.
        const int op = static_cast<int>(random() % 10);
        if (op < 4) {
          std::string bytes(random() % 40, '\0');
          for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
          model.WriteBuffer(bytes);
          file.WriteBuffer(bytes);
        } else if (op < 7) {
          const auto n = static_cast<std::int64_t>(random() % 50);
          // Both buffers start as equal zeros and are compared whole, so a short read must also
          // leave the rest of its buffer alone.
          std::string a(static_cast<std::size_t>(n), '\0'), b = a;
          ASSERT_EQ(model.Read(a.data(), n), file.Read(b.data(), n));
          ASSERT_EQ(a, b);
        } else if (op < 9) {
          // Reaches up to 19 bytes past the end, so that a later write has a gap to fill; the
          // added 20 also keeps the divisor above zero while the stream is empty.
          const auto to = static_cast<std::int64_t>(random() % (model.Size() + 20));
          model.SetPosition(to);
          file.SetPosition(to);
        } else {
          const auto size = static_cast<std::int64_t>(random() % (model.Size() + 10));
          model.SetSize(size);
          file.SetSize(size);
        }
        // Checked after every step, and fatal, so that the test stops at the first operation where
        // the two differ.
        ASSERT_EQ(model.Size(), file.Size());
        ASSERT_EQ(model.Position(), file.Position());
      }
    }
    // The file stream has left its scope by now and written out what it still held, so the file
    // can be compared as a whole.
    const std::string expected(reinterpret_cast<const char*>(model.Memory()),
                               static_cast<std::size_t>(model.Size()));
    EXPECT_EQ(FileBytes(path), expected);
  }
}

TEST(BufferedFileStream, BuffersUntilFlushed) {
  ScratchDir dir;
  const std::string path = dir / "late.bin";
  TBufferedFileStream file(path, fmCreate);
  file.WriteBuffer("pending");
  EXPECT_EQ(FileBytes(path), "");  // still in the 32 KiB buffer
  file.FlushBuffer();
  EXPECT_EQ(FileBytes(path), "pending");
}

TEST(BufferedFileStream, ReportsBytesLostAtDestruction) {
  ScratchDir dir;
  std::string reported;
  // The handler has to stay installed until the inner block ends, because the report comes from
  // the stream's destructor, which has no caller to throw to. It refers to the local string, so it
  // is replaced before that goes away.
  TDebugOutputHandler previous =
      SetDebugOutputHandler([&](std::string_view text) { reported = text; });
  {
    // A file opened read-only cannot take the buffered bytes.
    std::ofstream(dir / "ro.bin") << "x";
    TBufferedFileStream file(dir / "ro.bin", fmOpenRead);
    file.WriteBuffer("lost");
    EXPECT_THROW(file.FlushBuffer(), EWriteError);
  }
  SetDebugOutputHandler(previous);
  EXPECT_NE(reported.find("ro.bin"), std::string::npos);
}

TEST(FileStream, ModesAndOpenErrors) {
  ScratchDir dir;
  const std::string path = dir / "modes.txt";
  try {
    TFileStream missing(path, fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
  }
  EXPECT_THROW(TFileStream(dir / "no/such/folder.txt", fmCreate), EFCreateError);
  // On POSIX systems open() accepts a folder for reading, so the refusal has to come from the
  // stream class.
  EXPECT_THROW(TFileStream(dir.path(), fmOpenRead), EFOpenError);  // a folder

  { TFileStream(path, fmCreate).WriteBuffer("first contents"); }
  {
    TFileStream rw(path, fmOpenReadWrite | fmShareDenyNone);
    // Opening for read and write keeps the contents; the seek makes the write append.
    rw.Seek(0, TSeekOrigin::soEnd);
    rw.WriteBuffer("!");
  }
  EXPECT_EQ(FileBytes(path), "first contents!");
  {
    TFileStream reader(path, fmOpenRead);
    EXPECT_THROW(reader.WriteBuffer("x"), EWriteError);
  }
  { TFileStream truncating(path, fmCreate); }
  // fmCreate empties a file that exists already, even when nothing is written.
  EXPECT_EQ(FileBytes(path), "");
}

TEST(MemoryStream, LoadAndSaveFiles) {
  ScratchDir dir;
  TStringStream text("line\nnext");
  EXPECT_EQ(text.ReadString(4), "line");
  EXPECT_EQ(text.ReadString(100), "\nnext");
  text.SetPosition(0);
  TMemoryStream memory;
  memory.LoadFromStream(text);
  memory.SaveToFile(dir / "saved.txt");
  TMemoryStream loaded;
  loaded.LoadFromFile(dir / "saved.txt");
  EXPECT_EQ(loaded.Position(), 0);
  EXPECT_EQ(loaded.ReadToEnd(), "line\nnext");

  TBytesStream bytes({1, 2, 3});
  bytes.Seek(0, TSeekOrigin::soEnd);
  const std::uint8_t four = 4;
  // Bytes() has to show later writes as well, not just the initial contents.
  bytes.WriteBuffer(&four, 1);
  EXPECT_EQ(bytes.Bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace orv
