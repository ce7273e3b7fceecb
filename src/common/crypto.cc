#include "common/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/mman.h>

#include <algorithm>
#include <memory>

#include "common/base64.h"
#include "common/log.h"
#include "rtl/stream.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

// The library takes int lengths; longer inputs go through in slices.
constexpr std::size_t kMaxSlice = std::size_t{1} << 30;
// Stream pieces: large enough that the per-call cost of the cipher vanishes
// beside the work, small enough to keep memory flat for large documents.
constexpr std::size_t kStreamPiece = 64 * 1024;

struct CipherFree {
  void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
};
struct MdFree {
  void operator()(EVP_MD* p) const { EVP_MD_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Fetched once: an explicit fetch spares every call the library's lookup of
// the algorithm by name.
const EVP_CIPHER* Aes256Cbc() {
  static const std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
      EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
  return cipher.get();
}

const EVP_MD* Sha256() {
  static const std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  return md.get();
}

// The library's queued reasons, oldest first; the queue is left empty so
// that a later call on this thread does not see stale entries.
std::string LibraryReasons() {
  std::string reasons;
  while (unsigned long code = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    if (!reasons.empty()) reasons += "; ";
    reasons += text;
  }
  return reasons;
}

[[noreturn]] void RaiseCryptoError(const std::string& message) {
  const std::string reasons = LibraryReasons();
  throw ECryptoError(reasons.empty() ? message : message + " (" + reasons + ")");
}

const std::uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// A cipher context set up for one direction; the key and vector are checked
// here, so no call ever reads beyond the texts it was given.
CipherCtx NewCipher(std::string_view key, std::string_view iv, bool encrypting) {
  if (key.size() < kCipherKeySize) throw ECryptoError("The cipher key must have 32 bytes");
  if (iv.size() < kCipherBlockSize)
    throw ECryptoError("The cipher initialisation vector must have 16 bytes");
  const EVP_CIPHER* cipher = Aes256Cbc();
  if (cipher == nullptr) RaiseCryptoError("AES-256-CBC is missing.");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, Bytes(key), Bytes(iv), encrypting ? 1 : 0,
                                 nullptr) != 1)
    RaiseCryptoError("The cipher could not be initialised");
  return ctx;
}

// Runs `size` bytes through the cipher into out; returns the bytes produced.
std::size_t Update(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t size,
                   std::uint8_t* out) {
  std::size_t produced = 0;
  while (size > 0) {
    const std::size_t slice = std::min(size, kMaxSlice);
    int written = 0;
    if (EVP_CipherUpdate(ctx, out + produced, &written, in, static_cast<int>(slice)) != 1)
      RaiseCryptoError("The cipher failed");
    produced += static_cast<std::size_t>(written);
    in += slice;
    size -= slice;
  }
  return produced;
}

// A zeroed buffer of `size` bytes. A large one is asked to live in huge
// pages before its first touch: fresh memory costs one page fault per 4 KiB
// page otherwise, which for a result of many megabytes takes longer than the
// cipher itself. Its pages are then mapped in one call rather than fault by
// fault: each fault is a trap, dear in a virtual machine (64 MiB: 8 ms in
// place of 11.5 with huge pages, 111 in place of 190 without).
std::vector<std::uint8_t> NewBuffer(std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  constexpr std::uintptr_t kPage = 4096;
  std::vector<std::uint8_t> buffer;
  if (size >= 2 * kHugePage) {
    buffer.reserve(size);  // large blocks come untouched from the system
    const auto first = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (first + size) & ~(kHugePage - 1);
    // Advice only: where the system declines (huge pages off, a kernel
    // before 5.14 for the mapping in one call), the buffer works all the same.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    const std::uintptr_t pagesBegin = (first + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t pagesEnd = (first + size) & ~(kPage - 1);
    if (pagesEnd > pagesBegin)
      ::madvise(reinterpret_cast<void*>(pagesBegin), pagesEnd - pagesBegin, MADV_POPULATE_WRITE);
  }
  buffer.resize(size);
  return buffer;
}

[[noreturn]] void RaiseNotWholeBlocks() {
  throw ECryptoError("Decryption failed: the data is not a whole number of 16-byte blocks");
}

std::size_t Final(EVP_CIPHER_CTX* ctx, std::uint8_t* out, bool encrypting) {
  int written = 0;
  if (EVP_CipherFinal_ex(ctx, out, &written) != 1) {
    if (encrypting) RaiseCryptoError("Encryption failed");
    // A last block whose padding does not check: a wrong key or vector, or
    // damaged data. The library's reason ("bad decrypt") adds nothing.
    ERR_clear_error();
    throw ECryptoError("Decryption failed: the key does not match or the data is damaged");
  }
  return static_cast<std::size_t>(written);
}

// Where a stream's cipher output goes. A destination in memory receives it
// in its own memory, grown just ahead of the writing into room reserved once:
// copying every piece over from a scratch buffer cost half as much again as
// the cipher (64 MiB deciphered: 15 ms in place of 10). Any other destination
// gets each piece written through. Either way the destination ends, and is
// positioned, right after what was written, also when the cipher fails.
class TCipherOutput {
 public:
  // expected: the most bytes to come; direct: whether a memory stream may
  // be written in its own memory.
  TCipherOutput(TStream& dest, std::int64_t expected, bool direct)
      : dest_(dest), memory_(direct ? dynamic_cast<TMemoryStream*>(&dest) : nullptr) {
    if (memory_) {
      at_ = memory_->Position();
      oldSize_ = memory_->Size();
      if (at_ + expected > memory_->Capacity()) memory_->SetCapacity(at_ + expected);
    } else {
      scratch_.resize(kStreamPiece + kCipherBlockSize);
    }
  }
  ~TCipherOutput() {
    if (!memory_) return;
    memory_->SetSize(std::max(oldSize_, at_));
    memory_->SetPosition(at_);
  }
  TCipherOutput(const TCipherOutput&) = delete;
  TCipherOutput& operator=(const TCipherOutput&) = delete;

  // Room for up to `count` bytes (at most a piece and a block).
  std::uint8_t* Room(std::size_t count) {
    if (!memory_) return scratch_.data();
    const std::int64_t end = at_ + static_cast<std::int64_t>(count);
    if (end > memory_->Size()) memory_->SetSize(end);
    return memory_->Memory() + at_;
  }
  // The first `count` bytes of the room are written.
  void Commit(std::size_t count) {
    if (memory_)
      at_ += static_cast<std::int64_t>(count);
    else
      dest_.WriteBuffer(scratch_.data(), static_cast<std::int64_t>(count));
  }

 private:
  TStream& dest_;
  TMemoryStream* memory_;
  std::int64_t at_ = 0;       // memory: where the next byte goes
  std::int64_t oldSize_ = 0;  // memory: the size before the first byte
  std::vector<std::uint8_t> scratch_;
};

std::vector<std::uint8_t> Cipher(std::span<const std::uint8_t> bytes, std::string_view key,
                                 std::string_view iv, bool encrypting) {
  CipherCtx ctx = NewCipher(key, iv, encrypting);
  // Encryption adds 1 to 16 bytes of padding; decryption gives back at most
  // what it got, but the library asks for a spare block of room.
  std::vector<std::uint8_t> out = NewBuffer(bytes.size() + kCipherBlockSize);
  std::size_t produced = Update(ctx.get(), bytes.data(), bytes.size(), out.data());
  produced += Final(ctx.get(), out.data() + produced, encrypting);
  out.resize(produced);
  return out;
}

}  // namespace

std::vector<std::string> MissingCryptoAlgorithms() {
  std::vector<std::string> missing;
  if (Aes256Cbc() == nullptr) missing.emplace_back("AES-256-CBC");
  if (Sha256() == nullptr) missing.emplace_back("SHA256");
  LibraryReasons();  // a failed fetch queues reasons that nobody else wants
  return missing;
}

bool CheckCryptoLibrary(ILog& log) {
  const std::vector<std::string> missing = MissingCryptoAlgorithms();
  if (missing.empty()) return true;
  std::string lines;
  for (const std::string& name : missing) {
    if (!lines.empty()) lines += "\r\n";
    lines += name;
  }
  log.LogError("OpenSSL failed to load", lines);
  return false;
}

std::vector<std::uint8_t> Encrypt(std::span<const std::uint8_t> bytes, std::string_view key,
                                  std::string_view iv) {
  return Cipher(bytes, key, iv, true);
}

std::vector<std::uint8_t> Decrypt(std::span<const std::uint8_t> bytes, std::string_view key,
                                  std::string_view iv) {
  if (bytes.empty()) return {};
  if (bytes.size() % kCipherBlockSize != 0) RaiseNotWholeBlocks();
  return Cipher(bytes, key, iv, false);
}

std::string Encrypt(std::string_view text, std::string_view key, std::string_view iv) {
  return Base64Encode(Encrypt(std::span(Bytes(text), text.size()), key, iv));
}

std::string Decrypt(std::string_view base64, std::string_view key, std::string_view iv) {
  const std::vector<std::uint8_t> plain = Decrypt(Base64Decode(base64), key, iv);
  std::string text(plain.begin(), plain.end());
  if (!IsValidUtf8(text)) text = Utf16ToUtf8(Utf8ToUtf16(text));
  return text;
}

void Encrypt(TStream& source, std::string_view key, std::string_view iv, TStream& dest) {
  EncryptDecrypt(source, key, iv, dest, true);
}

void Decrypt(TStream& source, std::string_view key, std::string_view iv, TStream& dest) {
  EncryptDecrypt(source, key, iv, dest, false);
}

void EncryptDecrypt(TStream& source, std::string_view key, std::string_view iv, TStream& dest,
                    bool encrypting) {
  const std::int64_t size = source.Size();
  if (size <= 0) return;
  // Refuse a cut-off cipher text before anything reaches the destination.
  if (!encrypting && (size - source.Position()) % std::int64_t{kCipherBlockSize} != 0)
    RaiseNotWholeBlocks();
  CipherCtx ctx = NewCipher(key, iv, encrypting);
  auto* memory = dynamic_cast<TMemoryStream*>(&source);
  // A stream enciphered onto itself goes through the scratch piece: its
  // memory must not move while the cipher reads it.
  TCipherOutput out(dest, size - source.Position() + std::int64_t{kCipherBlockSize},
                    &source != &dest);
  std::int64_t total = 0;
  auto process = [&](const std::uint8_t* piece, std::size_t count) {
    total += static_cast<std::int64_t>(count);
    out.Commit(Update(ctx.get(), piece, count, out.Room(count + kCipherBlockSize)));
  };
  if (memory != nullptr && memory != &dest) {
    // Bytes already in memory go to the cipher where they lie; copying them
    // out first would cost as much as the cipher itself.
    const std::int64_t start = memory->Position();
    for (std::int64_t at = start; at < size; at += std::int64_t{kStreamPiece})
      process(memory->Memory() + at,
              static_cast<std::size_t>(std::min(size - at, std::int64_t{kStreamPiece})));
    memory->Seek(0, TSeekOrigin::soEnd);
  } else {
    std::vector<std::uint8_t> in(kStreamPiece);
    for (;;) {
      const std::int64_t got = source.Read(in.data(), kStreamPiece);
      if (got <= 0) break;
      process(in.data(), static_cast<std::size_t>(got));
    }
  }
  if (!encrypting && total % std::int64_t{kCipherBlockSize} != 0) RaiseNotWholeBlocks();
  out.Commit(Final(ctx.get(), out.Room(kCipherBlockSize), encrypting));
}

std::vector<std::uint8_t> GetHashBytes(std::span<const std::uint8_t> bytes, std::int64_t length) {
  const EVP_MD* md = Sha256();
  if (md == nullptr) {
    LibraryReasons();
    RaiseAssertionFailed("SHA256 is missing.");
  }
  if (length == -1) length = static_cast<std::int64_t>(bytes.size());
  if (length <= 0) return {};
  if (static_cast<std::uint64_t>(length) > bytes.size())
    throw ECryptoError("The length to hash exceeds the bytes given");
  std::vector<std::uint8_t> digest(kSha256Size);
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), static_cast<std::size_t>(length), digest.data(), &size, md,
                 nullptr) != 1)
    RaiseCryptoError("SHA-256 failed");
  digest.resize(size);
  return digest;
}

std::vector<std::uint8_t> GetStreamHashBytes(TStream& stream) {
  const EVP_MD* md = Sha256();
  if (md == nullptr) {
    LibraryReasons();
    RaiseAssertionFailed("SHA256 is missing.");
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1)
    RaiseCryptoError("SHA-256 failed");
  std::vector<std::uint8_t> buffer(0x10000);
  for (;;) {
    const std::int64_t count = stream.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
    if (count <= 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(count)) != 1)
      RaiseCryptoError("SHA-256 failed");
  }
  std::vector<std::uint8_t> digest(kSha256Size);
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1)
    RaiseCryptoError("SHA-256 failed");
  digest.resize(size);
  return digest;
}

std::vector<std::uint8_t> Sha1Digest(std::string_view bytes) {
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1)
    RaiseCryptoError("SHA-1 failed");
  digest.resize(size);
  return digest;
}

std::vector<std::uint8_t> RandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
    RaiseCryptoError("The random generator failed");
  return bytes;
}

}  // namespace orv
