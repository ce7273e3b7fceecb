#pragma once
// Zip archives with a password: entries enciphered with the traditional
// PKWARE cipher that zip -P and unzip -P speak ("ZipCrypto") over raw
// deflate. The archive structure stays with the zip module (rtl/zip_file.h);
// this module makes and reads the enciphered bytes of the deflated entries.
// Stored (method 0) entries stay plain, and an empty password makes a plain
// archive.
//
// ZipCrypto is weak: it keeps casual readers out, not a determined attacker.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/stream.h"
#include "rtl/zip_file.h"

namespace orv {

// A stream used against its direction, or a seek it does not support.
class EZipInvalidOperation : public EZipError {
 public:
  EZipInvalidOperation() : EZipError("Zip: invalid stream operation!") {}
};
class EZipPasswordException : public EZipError {
 public:
  using EZipError::EZipError;
};
class EZipNoPassword : public EZipPasswordException {
 public:
  EZipNoPassword() : EZipPasswordException("Archive requires password!") {}
};
class EZipInvalidPassword : public EZipPasswordException {
 public:
  EZipInvalidPassword() : EZipPasswordException("Invalid archive password!") {}
};

// The three keys of the cipher; the password's bytes are its UTF-8 text.
class TCryptor {
 public:
  explicit TCryptor(std::string_view APassword) { InitKeys(APassword); }
  void InitKeys(std::string_view APassword);
  void UpdateKeys(std::uint8_t AByte);
  std::uint8_t CalcDecryptByte() const;
  std::uint8_t EncryptByte(std::uint8_t APlain);
  std::uint8_t DecryptByte(std::uint8_t ACipher);
  // CRC-32, reflected, polynomial 0xEDB88320; one byte at a time.
  static std::uint32_t UpdateCRC32(std::uint32_t ACrc, std::uint8_t AByte);
  static std::uint32_t CRC32(std::string_view ABytes);

 private:
  std::uint32_t keys_[3] = {};
};

// What the cipher streams need of an entry's header.
struct TZipCipherHeader {
  std::uint32_t Crc = 0;
  std::uint16_t Flags = 0;    // bit 3: the check byte is the DOS time's
  std::uint16_t DosTime = 0;
  std::uint64_t CompressedSize = 0;  // the 12 header bytes included
};

// The base of the cipher streams: neither reads nor writes, and seeks only
// to where it is. An empty password raises EZipNoPassword.
class TCryptStream : public TStream {
 public:
  TCryptStream(TStream& AStream, std::string_view APassword, const TZipCipherHeader& AHeader);
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t size) override;

 protected:
  virtual void InitHeader() = 0;

  std::unique_ptr<TCryptor> fCryptor;
  TStream& fStream;
  std::string fPassword;
  TZipCipherHeader fHeader;
  std::int64_t fStreamStartPos = 0;
  std::int64_t fStreamSize = 0;
};

// Deciphers an entry's stored bytes: the 12-byte header is read and checked
// at once (EZipInvalidPassword when its check byte differs). Positions count
// the entry's data after the header: a seek back starts over from the
// header, a seek forward skips.
class TDecryptStream : public TCryptStream {
 public:
  TDecryptStream(TStream& AStream, std::string_view APassword, const TZipCipherHeader& AHeader);
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

 protected:
  void InitHeader() override;

 private:
  void Skip(std::int64_t count);
  std::int64_t position_ = 0;
};

// Enciphers what is written into the target, after writing the header: 11
// bytes from the system's secure generator and the CRC's high byte.
class TEncryptStream : public TCryptStream {
 public:
  TEncryptStream(TStream& AStream, std::string_view APassword, const TZipCipherHeader& AHeader);
  std::int64_t Write(const void* buffer, std::int64_t count) override;

 protected:
  void InitHeader() override;
};

// Collects an entry's plain bytes; Finish deflates and enciphers them into
// the target and gives the CRC-32 of the plain bytes (the check byte needs it
// before the first enciphered byte, so the entry is buffered whole).
class TEncryptedZCompressionStream : public TMemoryStream {
 public:
  TEncryptedZCompressionStream(TStream& ATarget, std::string_view APassword);
  std::uint32_t Finish();

 private:
  std::string fPassword;
  TStream& fTarget;
};

class TTemporaryFolder;

// An archive with a password, opened for reading or created for writing.
class TEncryptedZipFile {
 public:
  explicit TEncryptedZipFile(std::string APassword);
  // Drops what was added but not written (and its temporary files).
  ~TEncryptedZipFile();
  TEncryptedZipFile(const TEncryptedZipFile&) = delete;
  TEncryptedZipFile& operator=(const TEncryptedZipFile&) = delete;
  const std::string& Password() const { return fPassword; }
  bool HasPassword() const { return !fPassword.empty(); }
  static bool HasPassword(const TEncryptedZipFile* AFile) { return AFile && AFile->HasPassword(); }

  // --- Reading
  void Open(const std::string& APath);
  // The path of the archive open for reading; empty when none is.
  std::string Path() const { return reader_ ? reader_->Path() : std::string(); }
  std::int64_t Count() const;
  TZipFile::TEntry Entry(std::int64_t AIndex) const;
  // The entry's plain bytes into the sink, at most AMaxBytes. An enciphered
  // entry needs the password (EZipNoPassword) and the right one
  // (EZipInvalidPassword).
  std::uint64_t ReadEntry(std::int64_t AIndex, std::uint64_t AMaxBytes,
                          const TZipFile::TSink& ASink) const;

  // --- Writing (a new archive at the path, or the existing one updated)
  void Create(const std::string& APath);
  // Keeps the entries of an archive at the path (created when missing); an
  // entry added under an existing name replaces it.
  void Update(const std::string& APath);
  bool Writing() const { return static_cast<bool>(writer_); }
  // Deflated entries are enciphered when there is a password; stored ones
  // never are.
  void AddBytes(const std::string& AName, std::string ABytes,
                TZipMethod AMethod = TZipMethod::Deflate);
  // A file enciphered is read once, here: it is deflated and enciphered
  // into a temporary file, so that the entry holds the file as it was at
  // this call and memory stays flat whatever its size. A plain or stored
  // one is read when the archive is written.
  void AddFile(const std::string& AName, const std::string& ASourcePath,
               TZipMethod AMethod = TZipMethod::Deflate);
  void AddFolder(const std::string& AName);
  // Writes the archive; the temporary files go whether or not that works.
  void Close();
  // The private folder of the enciphered entries waiting to be written;
  // empty when there is none.
  std::string TemporaryFolder() const;

  // What ZipFolderEntries lists of AFolder (files, and folders without
  // files as folder entries) into a new archive at AArchive, each under its
  // "/"-separated relative path.
  static void ZipDirectoryContents(const std::string& AArchive, const std::string& AFolder,
                                   const std::string& APassword,
                                   TZipMethod AMethod = TZipMethod::Deflate);

 private:
  // Discards the archive being written, then its temporary files (which
  // the writer reads up to its end).
  void DropWriter() noexcept;

  std::string fPassword;
  std::unique_ptr<TZipFile> reader_;
  std::unique_ptr<TTemporaryFolder> temporary_;
  std::unique_ptr<TZipWriter> writer_;
};

}  // namespace orv
