#include "common/cipher_keys.h"

#include <mutex>
#include <utility>

namespace orv {

namespace {

// The initialisation vector both ciphers share unless configured otherwise.
constexpr char kDefaultVector[] = "&&&*qx~~d5293174";
// 33 characters; the cipher takes the first 32.
constexpr char kDefaultPasswordKey[] = "qZt7;Lw+Rk0^Pm=Ys8~Hd4]Vn2*Xc6_JE";
constexpr char kDefaultDocumentKey[] = "Fh3$Wq9!Mz5&Tb1-Gk7@Nr4;Jx8=Cv2?";

std::mutex& ProviderLock() {
  static std::mutex lock;
  return lock;
}

TCipherKeyProvider& InstalledProvider() {
  static TCipherKeyProvider provider;
  return provider;
}

}  // namespace

TCipherKey DefaultCipherKey(TCipherKeyKind kind) {
  switch (kind) {
    case TCipherKeyKind::ckPassword:
      return {kDefaultPasswordKey, kDefaultVector};
    case TCipherKeyKind::ckDocument:
      return {kDefaultDocumentKey, kDefaultVector};
  }
  return {};
}

TCipherKey CipherKey(TCipherKeyKind kind) {
  TCipherKeyProvider provider;
  {
    std::lock_guard guard(ProviderLock());
    provider = InstalledProvider();
  }
  // Called outside the lock: the provider may read settings that take locks
  // of their own.
  return provider ? provider(kind) : DefaultCipherKey(kind);
}

TCipherKeyProvider SetCipherKeyProvider(TCipherKeyProvider provider) {
  std::lock_guard guard(ProviderLock());
  return std::exchange(InstalledProvider(), std::move(provider));
}

}  // namespace orv
