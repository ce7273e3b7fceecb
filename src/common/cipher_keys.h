#pragma once
// The key material of the program's two ciphers, read through one provider.
//
// Passwords and login tokens use the password key; document files, cached
// class definitions and cached script modules use the document key. Both
// share one initialisation vector by default. The values are settings: the
// settings tree installs a provider that reads them and falls back to the
// defaults below; until it does, the defaults are used.
//
// Key material is secret: it is never logged, shown or written anywhere.
#include <functional>
#include <string>

namespace orv {

struct TCipherKey {
  std::string Key;     // its first 32 bytes are the AES-256 key
  std::string Vector;  // its first 16 bytes are the initialisation vector
};

enum class TCipherKeyKind { ckPassword, ckDocument };

// The built-in values of each kind.
TCipherKey DefaultCipherKey(TCipherKeyKind kind);

// Answers for a kind; must be callable from any thread.
using TCipherKeyProvider = std::function<TCipherKey(TCipherKeyKind)>;

// The key of a kind as the installed provider gives it.
TCipherKey CipherKey(TCipherKeyKind kind);

// Installs the provider and returns the one it replaces; an empty provider
// restores the defaults.
TCipherKeyProvider SetCipherKeyProvider(TCipherKeyProvider provider);

}  // namespace orv
