#pragma once
// Shared libraries loaded by name at run time: dlopen, dlsym and dlclose
// behind one small interface, so that no other module includes <dlfcn.h>.
//
// A library's own initialisers may change the floating-point environment
// (rounding mode, exception masks) of the loading thread; the engine and
// the number formatting rely on the default one, so a load saves the
// environment before and restores it afterwards, whether the load worked
// or not.
#include <string>
#include <string_view>

namespace orv {

// The handle of a loaded library; null for none.
using TLibraryHandle = void*;

// Loads the library at `path` with every symbol resolved at once and kept
// private to it (RTLD_NOW | RTLD_LOCAL). A name without "/" goes to the
// system's search. Null when it cannot be loaded; `error`, when given,
// receives the loader's text then.
TLibraryHandle LoadDynamicLibrary(std::string_view path, std::string* error = nullptr);

// The address of the export `name` (UTF-8) of the library; null when the
// library has no such export (`error`, when given, receives the loader's
// text then).
void* DynamicLibrarySymbol(TLibraryHandle library, std::string_view name,
                           std::string* error = nullptr);

// Gives back one load of the library. A null handle does nothing.
void FreeDynamicLibrary(TLibraryHandle library) noexcept;

// Whether the library at `path` is loaded in the process now; loads
// nothing.
bool IsDynamicLibraryLoaded(std::string_view path);

}  // namespace orv
