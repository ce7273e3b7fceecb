#pragma once
// TLibraryJS and TLibraryMethodJS: the native objects of the script classes
// `Library` and `LibraryMethod`, through which scripts load a shared
// library and bind the C functions it exports.
//
// A library is loaded by the path a script names (taken relative to the
// script's own folder) or by the candidates made from it: the path, the
// path with ".so", and "lib" + its file name + ".so" in its folder. Every
// library object is listed class-wide so that the session can unload them
// all when its script context goes; the objects stay, with their handle
// gone, until their script objects are collected.
//
// A bound function is a LibraryMethod behind a plain script function. It
// keeps its library object alive, and describes its signature with C type
// names parsed into TTypeInfo: a variant kind code (base kind in the low 12
// bits, 0x2000 array, 0x4000 reference) and the native scalar behind it.
// Calls follow the Linux C ABI: "long" is 64-bit, "wchar_t" 32-bit with
// UTF-32 texts. The call itself is TLibraryMethodJSHelper's
// (native_call_js.h).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/v8_object.h"
#include "rtl/dynamic_library.h"
#include "rtl/native_invoke.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;

// The zero-terminated UTF-32 text kind, beside the 8-bit (0x100) and UTF-16
// (0x102) text kinds of variants: the "*" forms of "wchar_t".
inline constexpr TVarType varUtf32Text = 0x103;
// Untyped pointers ("void*").
inline constexpr TVarType varPointer = 0x101;

class TLibraryJS : public Tv8Object {
 public:
  // "Library %s.so or %s) does not exists!": the resolved path and its
  // "lib" form.
  static constexpr const char* kNotFound = "Library %s.so or %s) does not exists!";

  // Takes over a loaded library and lists the object.
  TLibraryJS(TLibraryHandle lib, std::string path);
  ~TLibraryJS() override;

  // Loads the library `libpath` names for the script running in `context`.
  static RefPtr<TLibraryJS> Load(Tv8Context& context, std::string_view libpath);
  // The same for a path already resolved (relative only when the script
  // has no path of its own): the first candidate that loads wins.
  static RefPtr<TLibraryJS> LoadResolved(const std::string& path);
  // What a resolved path is tried as, in order.
  static std::vector<std::string> Candidates(std::string_view path);

  // Frees the module once; later calls do nothing.
  void Unload() noexcept;
  // Unloads every listed library, in the order they were made.
  static void UnloadAll() noexcept;

  TLibraryHandle Handle() const { return _lib; }
  // The path the library was loaded by.
  const std::string& Path() const { return path_; }

 private:
  TLibraryHandle _lib = nullptr;
  std::string path_;
};

class TLibraryMethodJS : public Tv8Object {
 public:
  struct TTypeInfo {
    // The native scalar of the base kind (kPointer for texts and untyped
    // pointers, kVoid for "void"); arrays and references pass a pointer.
    TNativeType TypeInfo = TNativeType::kVoid;
    TVarType VarType = 0;
    // The name as the script wrote it, for messages.
    std::string name_;

    bool IsArray() const { return (VarType & varArray) != 0; }
    bool IsByRef() const { return (VarType & varByRef) != 0; }
    TVarType Base() const { return VarType & varTypeMask; }
  };

  static constexpr const char* kUnsupportedType =
      "Not supported Library.getMethod() argument type ";

  TLibraryMethodJS(RefPtr<TLibraryJS> lib, void* method, std::string call_conv,
                   TTypeInfo result_type, std::vector<TTypeInfo> args_types);

  // The entry of the C type-name table for `name`; none when it is not
  // there.
  static std::optional<TTypeInfo> FindType(std::string_view name);
  // The same, failing as an assertion with kUnsupportedType + name.
  static TTypeInfo get_type(std::string_view name);

  const RefPtr<TLibraryJS> _lib;
  void* const _method;
  const std::string _call_conv;
  const TTypeInfo _result_type;
  const std::vector<TTypeInfo> _args_types;
};

// The body of Library.getMethod.
class TLibraryJSHelper {
 public:
  // Binds the export `name` with the convention, the result type and the
  // argument types of `rest` (the script's arguments after the library):
  // a script function, or undefined when the library has no such export.
  static Variant _get_method(Tv8Context& context, TLibraryJS& library,
                             const std::vector<Variant>& rest);
};

}  // namespace orv
