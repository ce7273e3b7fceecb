/*
 * Loads, queries and frees shared libraries through the dl calls. A load and a symbol lookup both
 * clear the thread's pending loader error, make their call, and fetch the new text only when the
 * result is null and the caller gave somewhere to put it. The loader counts loads, so each
 * successful load needs its own FreeDynamicLibrary.
 */
#include "rtl/dynamic_library.h"

#include <dlfcn.h>

#include <cfenv>

namespace orv {

namespace {

// dlerror's text belongs to the thread, but it is cleared by every dl call:
// read it at once.
std::string LastLoaderError() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string();
}

// Restores the floating-point environment it found when it goes.
class TFloatingPointGuard {
 public:
  TFloatingPointGuard() { fegetenv(&saved_); }
  ~TFloatingPointGuard() { fesetenv(&saved_); }
  TFloatingPointGuard(const TFloatingPointGuard&) = delete;
  TFloatingPointGuard& operator=(const TFloatingPointGuard&) = delete;

 private:
  std::fenv_t saved_{};
};

}  // namespace

TLibraryHandle LoadDynamicLibrary(std::string_view path, std::string* error) {
  const std::string name(path);
  // Declared before dlopen so that its destructor runs after the library's initialisers on every
  // way out, even when storing the error text throws.
  TFloatingPointGuard guard;
  dlerror();
  TLibraryHandle handle = name.empty() ? nullptr : dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && error != nullptr) {
    *error = name.empty() ? std::string("The library name is empty") : LastLoaderError();
  }
  return handle;
}

void* DynamicLibrarySymbol(TLibraryHandle library, std::string_view name, std::string* error) {
  if (library == nullptr) {
    if (error != nullptr) *error = "No library is loaded";
    return nullptr;
  }
  const std::string symbol(name);
  // A null address alone is ambiguous, so the old error goes first: text afterwards means the
  // lookup failed, no text means the export exists with a null address.
  dlerror();
  void* address = dlsym(library, symbol.c_str());
  if (address == nullptr && error != nullptr) {
    *error = LastLoaderError();
    if (error->empty()) *error = "The export " + symbol + " is empty";
  }
  return address;
}

void FreeDynamicLibrary(TLibraryHandle library) noexcept {
  if (library != nullptr) dlclose(library);
}

bool IsDynamicLibraryLoaded(std::string_view path) {
  const std::string name(path);
  TLibraryHandle handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  // RTLD_NOLOAD still counts one load.
  dlclose(handle);
  return true;
}

}  // namespace orv
