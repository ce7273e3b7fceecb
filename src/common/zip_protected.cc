// The traditional PKWARE cipher (APPNOTE 6.1) over raw deflate, and the
// password archives made with it.
#include "common/zip_protected.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <tuple>
#include <utility>

#include "common/crypto.h"
#include "common/environment.h"
#include "common/stream_utils.h"
#include "common/temporary_folder.h"

namespace orv {
namespace {

// Bytes of the enciphered header before an entry's data: 11 random ones and the check byte. An
// entry's compressed size includes them.
constexpr std::size_t kHeaderSize = 12;
// Upper limit of the buffers that hold enciphered pieces, so memory use does not grow with the
// length of the data.
constexpr std::int64_t kWriteChunk = 65536;
constexpr std::int64_t kSkipChunk = 61440;

// Built on the first call and then shared; initialization of a local static runs once even when
// several threads arrive together.
const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      // One step per bit of the index, low bit first. For n = 128 seven shifts bring c to 1, and
      // the eighth step turns it into 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  return table;
}

// The byte the header's last byte must equal: the CRC's high byte, or the
// DOS time's high byte for an entry whose CRC follows its data.
std::uint8_t CheckByte(const TZipCipherHeader& header) {
  // A CRC of 0xA1B2C3D4 gives 0xA1. With flag 0x8 set, a DOS time of 0x6C20 gives 0x6C instead.
  if (header.Flags & 0x8) return static_cast<std::uint8_t>(header.DosTime >> 8);
  return static_cast<std::uint8_t>(header.Crc >> 24);
}

// Passes a source's bytes on, keeping the CRC-32 of what went through.
class TCrcReader : public TStream {
 public:
  explicit TCrcReader(TStream& source) : source_(source) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    const std::int64_t read = source_.Read(buffer, count);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    for (std::int64_t i = 0; i < read; ++i) crc_ = TCryptor::UpdateCRC32(crc_, bytes[i]);
    // A negative result from the source adds nothing to the size, just as the loop above does not
    // run for it.
    size_ += std::max<std::int64_t>(read, 0);
    return read;
  }
  std::int64_t Write(const void*, std::int64_t) override { throw EZipInvalidOperation(); }
  // Seeking is refused because the CRC is right only if each byte passes exactly once and in
  // order.
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { throw EZipInvalidOperation(); }
  void SetSize(std::int64_t) override { throw EZipInvalidOperation(); }

  // The final inversion is applied to a copy, so asking does not disturb a CRC that is still
  // running.
  std::uint32_t Crc() const { return crc_ ^ 0xFFFFFFFFu; }
  std::uint64_t Size() const { return static_cast<std::uint64_t>(size_); }

 private:
  TStream& source_;
  std::uint32_t crc_ = 0xFFFFFFFFu;
  std::int64_t size_ = 0;
};

// Deflates the rest of source into stored, from its start, and enciphers it
// there in place: the header needs the CRC of all the data before the first
// enciphered byte, and the cipher keeps the length, so the deflated bytes go
// after room for the header and each piece is enciphered where it lies. The
// source is read once. Returns the CRC and size of the plain data.
std::pair<std::uint32_t, std::uint64_t> DeflateEnciphered(TStream& source, TStream& stored,
                                                          std::string_view password) {
  // Only holds the place; the constructor of TEncryptStream below writes the real header over it.
  const std::uint8_t room[kHeaderSize] = {};
  stored.SetPosition(0);
  stored.WriteBuffer(room, kHeaderSize);
  TCrcReader plain(source);
  RawDeflate(plain, stored);
  stored.SetPosition(0);
  // Must come after RawDeflate, when the CRC is complete, and with stored at 0, since the
  // constructor writes the header at the current position.
  TEncryptStream cipher(stored, password, {plain.Crc(), 0, 0, 0});
  std::vector<std::uint8_t> piece(kWriteChunk);
  // Reading and writing share one position, so it is set back to at before each write. With 70000
  // deflated bytes and full reads, at goes 12, 65548, 70012, and the next read returns 0 and ends
  // the loop.
  for (std::int64_t at = kHeaderSize;;) {
    stored.SetPosition(at);
    const std::int64_t read = stored.Read(piece.data(), kWriteChunk);
    if (read <= 0) break;
    stored.SetPosition(at);
    cipher.WriteBuffer(piece.data(), read);
    at += read;
  }
  return {plain.Crc(), plain.Size()};
}

}  // namespace

// ---------------------------------------------------------------------------
// TCryptor

std::uint32_t TCryptor::UpdateCRC32(std::uint32_t ACrc, std::uint8_t AByte) {
  // The bare table step, without the inversion at start and end: CRC32 adds both around it, while
  // UpdateKeys uses the step alone.
  return CrcTable()[(ACrc ^ AByte) & 0xFF] ^ (ACrc >> 8);
}

std::uint32_t TCryptor::CRC32(std::string_view ABytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : ABytes) crc = UpdateCRC32(crc, static_cast<std::uint8_t>(c));
  // For empty input this undoes the starting value, giving 0.
  return crc ^ 0xFFFFFFFFu;
}

// Starts the key state afresh, so it can be called again to rerun the cipher from the beginning.
void TCryptor::InitKeys(std::string_view APassword) {
  keys_[0] = 0x12345678;
  keys_[1] = 0x23456789;
  keys_[2] = 0x34567890;
  for (const char c : APassword) UpdateKeys(static_cast<std::uint8_t>(c));
}

// The order matters: the second key takes the low byte of the first one just updated, and the
// third takes the high byte of the second. The products wrap modulo 2^32, which the cipher relies
// on.
void TCryptor::UpdateKeys(std::uint8_t AByte) {
  keys_[0] = UpdateCRC32(keys_[0], AByte);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = UpdateCRC32(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
}

std::uint8_t TCryptor::CalcDecryptByte() const {
  // In 32-bit unsigned arithmetic: promoted to int, the 16-bit product
  // overflows for large keys.
  const std::uint32_t temp = (keys_[2] | 2u) & 0xFFFFu;
  // With 0x1000 in the low half of the third key, temp is 0x1002, the product with 0x1003 is
  // 0x1005006, and the byte is 0x50. The keys are left as they are; UpdateKeys must follow for
  // each byte.
  return static_cast<std::uint8_t>((temp * (temp ^ 1u)) >> 8);
}

std::uint8_t TCryptor::EncryptByte(std::uint8_t APlain) {
  const std::uint8_t cipher = APlain ^ CalcDecryptByte();
  // The keys advance by the plain byte, not the enciphered one. DecryptByte does the same, which
  // keeps both directions in step.
  UpdateKeys(APlain);
  return cipher;
}

std::uint8_t TCryptor::DecryptByte(std::uint8_t ACipher) {
  const std::uint8_t plain = ACipher ^ CalcDecryptByte();
  // Possible only after the line above: the plain byte has to be recovered before the keys can
  // move on.
  UpdateKeys(plain);
  return plain;
}

// ---------------------------------------------------------------------------
// TCryptStream

TCryptStream::TCryptStream(TStream& AStream, std::string_view APassword,
                           const TZipCipherHeader& AHeader)
    : fStream(AStream), fPassword(APassword), fHeader(AHeader) {
  if (fPassword.empty()) throw EZipNoPassword();
  fCryptor = std::make_unique<TCryptor>(fPassword);
  // Points at the header, not the data, so that a restart can read and check the header again.
  fStreamStartPos = fStream.Position();
  // Signed before the subtraction, so a compressed size of 0 gives -12 rather than a huge number;
  // TDecryptStream::Read takes a negative size as no known length. A compressed size of 112 leaves
  // 100 data bytes.
  fStreamSize = static_cast<std::int64_t>(AHeader.CompressedSize) -
                static_cast<std::int64_t>(kHeaderSize);
}

std::int64_t TCryptStream::Read(void*, std::int64_t) { throw EZipInvalidOperation(); }
std::int64_t TCryptStream::Write(const void*, std::int64_t) { throw EZipInvalidOperation(); }
void TCryptStream::SetSize(std::int64_t) { throw EZipInvalidOperation(); }

std::int64_t TCryptStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  // Lets a caller ask for the position and nothing more. The answer is the underlying stream's
  // position, header included.
  if (offset != 0 || origin != TSeekOrigin::soCurrent) throw EZipInvalidOperation();
  return fStream.Position();
}

// ---------------------------------------------------------------------------
// TDecryptStream

TDecryptStream::TDecryptStream(TStream& AStream, std::string_view APassword,
                               const TZipCipherHeader& AHeader)
    : TCryptStream(AStream, APassword, AHeader) {
  // Most wrong passwords are refused here already, before any data is read.
  InitHeader();
}

void TDecryptStream::InitHeader() {
  fCryptor->InitKeys(fPassword);
  std::uint8_t header[kHeaderSize];
  fStream.ReadBuffer(header, kHeaderSize);
  // The header bytes have to run through the cipher even though only the last is looked at: the
  // data was enciphered with the keys as they stand after all 12.
  for (std::uint8_t& byte : header) byte = fCryptor->DecryptByte(byte);
  if (header[kHeaderSize - 1] != CheckByte(fHeader)) throw EZipInvalidPassword();
  position_ = 0;
}

std::int64_t TDecryptStream::Read(void* buffer, std::int64_t count) {
  // With a size of 100 and position 90, a request for 50 is cut to 10, and at 100 the result is 0.
  // Bytes that follow the entry in the stream are thus never deciphered.
  if (fStreamSize >= 0) count = std::min(count, fStreamSize - position_);
  if (count <= 0) return 0;
  const std::int64_t read = fStream.Read(buffer, count);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::int64_t i = 0; i < read; ++i) bytes[i] = fCryptor->DecryptByte(bytes[i]);
  position_ += std::max<std::int64_t>(read, 0);
  return read;
}

// Bytes cannot be jumped over, since each one changes the keys; they are read, deciphered and
// dropped. Ends early when the data does.
void TDecryptStream::Skip(std::int64_t count) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(count, kSkipChunk)));
  while (count > 0) {
    const std::int64_t read = Read(buffer.data(), std::min<std::int64_t>(count, kSkipChunk));
    if (read <= 0) break;
    count -= read;
  }
}

std::int64_t TDecryptStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) target = position_ + offset;
  if (origin == TSeekOrigin::soEnd) target = fStreamSize + offset;
  // Also catches soEnd when the length is unknown: a size of -12 with offset 0 gives a target of
  // -12.
  if (target < 0) throw EZipInvalidOperation();
  if (target < position_) {
    // The cipher runs forward only: start over and skip to the target.
    fStream.SetPosition(fStreamStartPos);
    // Sets the keys and position_ back to the start, so going from 5000 to 2000 deciphers the
    // first 2000 bytes again.
    InitHeader();
  }
  Skip(target - position_);
  // The position reached, which is short of the target when the data ended first.
  return position_;
}

// ---------------------------------------------------------------------------
// TEncryptStream

TEncryptStream::TEncryptStream(TStream& AStream, std::string_view APassword,
                               const TZipCipherHeader& AHeader)
    : TCryptStream(AStream, APassword, AHeader) {
  InitHeader();
}

void TEncryptStream::InitHeader() {
  fCryptor->InitKeys(fPassword);
  std::vector<std::uint8_t> header = RandomBytes(kHeaderSize - 1);
  // Taken from the CRC whatever the flags say, so the CRC of the plain data must be known before
  // this stream is constructed.
  header.push_back(static_cast<std::uint8_t>(fHeader.Crc >> 24));
  for (std::uint8_t& byte : header) byte = fCryptor->EncryptByte(byte);
  fStream.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
}

std::int64_t TEncryptStream::Write(const void* buffer, std::int64_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // The caller's buffer is const, so the enciphered bytes go into a work buffer. A count of 150000
  // passes through it as 65536, 65536 and 18928.
  std::vector<std::uint8_t> work(static_cast<std::size_t>(std::min(count, kWriteChunk)));
  std::int64_t written = 0;
  while (written < count) {
    const std::int64_t chunk = std::min(count - written, kWriteChunk);
    for (std::int64_t i = 0; i < chunk; ++i)
      work[static_cast<std::size_t>(i)] = fCryptor->EncryptByte(bytes[written + i]);
    fStream.WriteBuffer(work.data(), chunk);
    written += chunk;
  }
  return written;
}

// ---------------------------------------------------------------------------
// TEncryptedZCompressionStream

TEncryptedZCompressionStream::TEncryptedZCompressionStream(TStream& ATarget,
                                                           std::string_view APassword)
    : fPassword(APassword), fTarget(ATarget) {}

// Works on everything written so far: the header needs the CRC of the whole text, so nothing can
// go to the target before this call. Deflating comes before enciphering, because enciphered bytes
// hardly compress.
std::uint32_t TEncryptedZCompressionStream::Finish() {
  SetPosition(0);
  const std::string plain = ReadToEnd();
  TZipCipherHeader header;
  header.Crc = TCryptor::CRC32(plain);
  TEncryptStream cipher(fTarget, fPassword, header);
  TMemoryStream source(plain);
  RawDeflate(source, cipher);
  return header.Crc;
}

// ---------------------------------------------------------------------------
// TEncryptedZipFile

TEncryptedZipFile::TEncryptedZipFile(std::string APassword) : fPassword(std::move(APassword)) {}

// Does not call Close; whoever writes an archive must do so to have it finished.
TEncryptedZipFile::~TEncryptedZipFile() { DropWriter(); }

void TEncryptedZipFile::DropWriter() noexcept {
  // The writer goes first, since entries handed to it name files inside the temporary folder.
  writer_.reset();
  temporary_.reset();
}

std::string TEncryptedZipFile::TemporaryFolder() const {
  return temporary_ ? temporary_->Path() : std::string();
}

void TEncryptedZipFile::Open(const std::string& APath) {
  // An object either reads or writes: Open drops a writer, and Create and Update drop the reader.
  DropWriter();
  reader_ = std::make_unique<TZipFile>(APath);
}

std::int64_t TEncryptedZipFile::Count() const { return reader_ ? reader_->Count() : 0; }

TZipFile::TEntry TEncryptedZipFile::Entry(std::int64_t AIndex) const {
  if (!reader_) throw EZipInvalidOperation();
  return reader_->Entry(AIndex);
}

std::uint64_t TEncryptedZipFile::ReadEntry(std::int64_t AIndex, std::uint64_t AMaxBytes,
                                           const TZipFile::TSink& ASink) const {
  if (!reader_) throw EZipInvalidOperation();
  const TZipFile::TEntry entry = reader_->Entry(AIndex);
  // An entry that is not enciphered is read directly, so an archive can hold both sorts and a
  // password is needed only for the enciphered ones.
  if (!entry.IsEnciphered()) return reader_->ReadEntry(AIndex, AMaxBytes, ASink);
  if (!HasPassword()) throw EZipNoPassword();
  if (entry.Method != 0 && entry.Method != 8)
    throw EZipError("The entry \"" + entry.Name + "\" uses an unknown compression method");
  TMemoryStream stored(reader_->ReadStored(AIndex));
  TDecryptStream plain(stored, fPassword,
                       {entry.Crc, entry.Flags, entry.DosTime, entry.CompressedSize});
  std::uint32_t crc = 0xFFFFFFFFu;
  const auto sink = [&](const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
      crc = TCryptor::UpdateCRC32(crc, static_cast<std::uint8_t>(data[i]));
    // The data is passed on before the CRC at the end is compared, so a caller must discard what
    // it received when this method throws.
    ASink(data, size);
  };
  std::uint64_t total = 0;
  try {
    if (entry.Method == 8) {
      total = RawInflate(plain, AMaxBytes, sink);
    } else {
      std::vector<char> buffer(0x10000);
      for (std::int64_t read; (read = plain.Read(buffer.data(), 0x10000)) > 0;) {
        total += static_cast<std::uint64_t>(read);
        // Tested before the piece is passed on, so the sink never gets more than AMaxBytes of a
        // stored entry.
        if (total > AMaxBytes)
          throw EZipError("The entry \"" + entry.Name + "\" is larger than " +
                          std::to_string(AMaxBytes) + " bytes");
        sink(buffer.data(), static_cast<std::size_t>(read));
      }
    }
  } catch (const EZDecompressionError&) {
    // A wrong password passes the check byte once in 256 times; what it
    // deciphers then is noise, which inflate refuses.
    throw EZipInvalidPassword();
  }
  // Noise that happens to inflate still fails the CRC.
  if ((crc ^ 0xFFFFFFFFu) != entry.Crc) throw EZipInvalidPassword();
  return total;
}

void TEncryptedZipFile::Create(const std::string& APath) {
  // The reader is released before the writer opens the path, which may be the same archive.
  reader_.reset();
  DropWriter();
  writer_ = std::make_unique<TZipWriter>(APath);
}

void TEncryptedZipFile::Update(const std::string& APath) {
  reader_.reset();
  DropWriter();
  writer_ = std::make_unique<TZipWriter>(APath, TZipWriteMode::Update);
}

void TEncryptedZipFile::AddBytes(const std::string& AName, std::string ABytes,
                                 TZipMethod AMethod) {
  if (!writer_) throw EZipInvalidOperation();
  // Only a deflated entry is enciphered: without a password, or with Store, the writer gets the
  // bytes as they are.
  if (!HasPassword() || AMethod == TZipMethod::Store) {
    writer_->AddBytes(AName, std::move(ABytes), AMethod);
    return;
  }
  TMemoryStream stored;
  TEncryptedZCompressionStream compression(stored, fPassword);
  compression.WriteBuffer(ABytes);
  TZipPreparedEntry entry;
  entry.Crc = compression.Finish();
  // The size of the plain data; the length of Stored differs from it by the deflating and the 12
  // header bytes.
  entry.Size = ABytes.size();
  stored.SetPosition(0);
  entry.Stored = stored.ReadToEnd();
  entry.Enciphered = true;
  writer_->AddPrepared(AName, std::move(entry));
}

void TEncryptedZipFile::AddFile(const std::string& AName, const std::string& ASourcePath,
                                TZipMethod AMethod) {
  if (!writer_) throw EZipInvalidOperation();
  if (!HasPassword() || AMethod == TZipMethod::Store) {
    writer_->AddFile(AName, ASourcePath, AMethod);
    return;
  }
  std::error_code error;
  // The overload with an error code does not throw, so a missing path or a folder ends in the
  // EZipError below.
  if (!std::filesystem::is_regular_file(ASourcePath, error))
    throw EZipError("Cannot add \"" + ASourcePath + "\" to a zip archive: it is not a file");
  TFileStream source(ASourcePath, fmOpenRead);
  // Made for the first enciphered file and then shared by later ones until DropWriter removes it.
  if (!temporary_)
    temporary_ = std::make_unique<TTemporaryFolder>(Environment().TemporaryDir(), "zip");
  TZipPreparedEntry entry;
  entry.StoredFile = temporary_->NewFile(".~tmp");
  entry.Enciphered = true;
  try {
    TFileStream stored(entry.StoredFile, fmOpenReadWrite);
    std::tie(entry.Crc, entry.Size) = DeflateEnciphered(source, stored, fPassword);
    // Passed without a move, because the handler below still needs the entry's file name.
    writer_->AddPrepared(AName, entry);
  } catch (...) {
    temporary_->Remove(entry.StoredFile);
    throw;
  }
}

void TEncryptedZipFile::AddFolder(const std::string& AName) {
  if (!writer_) throw EZipInvalidOperation();
  writer_->AddFolder(AName);
}

void TEncryptedZipFile::Close() {
  // Makes a second Close, or one without an archive being written, do nothing.
  if (!writer_) return;
  try {
    writer_->Close();
  } catch (...) {
    // The writer is dropped on failure too, so the object can be used for another archive; the
    // caller still gets the error.
    DropWriter();
    throw;
  }
  DropWriter();
}

void TEncryptedZipFile::ZipDirectoryContents(const std::string& AArchive,
                                             const std::string& AFolder,
                                             const std::string& APassword, TZipMethod AMethod) {
  std::error_code ignored;
  // An absent archive is no error here; whether the path can be written shows in Create.
  std::filesystem::remove(AArchive, ignored);
  TEncryptedZipFile zip(APassword);
  zip.Create(AArchive);
  for (const std::string& name : ZipFolderEntries(AFolder)) {
    // A trailing slash marks a folder among the names, and those are relative to AFolder.
    if (name.back() == '/')
      zip.AddFolder(name);
    else
      zip.AddFile(name, (std::filesystem::path(AFolder) / name).string(), AMethod);
  }
  zip.Close();
}

}  // namespace orv
