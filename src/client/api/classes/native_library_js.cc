/*
 * Loads shared libraries for scripts and turns their exports into script functions. `Load`
 * resolves the path, `LoadResolved` tries its candidates, and the resulting object enters a shared
 * list that `UnloadAll` walks. `_get_method` then looks up an export, parses the C type names
 * through a table built on first use, and wraps the bound method in a script closure. Unloading
 * clears only the handle, so code that uses a library has to test `Handle()` first.
 */
#include "client/api/classes/native_library_js.h"

#include <algorithm>
#include <map>
#include <utility>

#include "client/api/classes/native_call_js.h"
#include "client/api/classes/path_js.h"
#include "client/v8/eval.h"
#include "common/exceptions.h"
#include "rtl/exception.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

namespace {

// Every live library object, in the order they were made. It owns none of
// them; scripts and their methods do. Engine thread only. It is never
// freed, so a library object that outlives the program's static objects
// still finds it.
std::vector<TLibraryJS*>& Libraries() {
  static auto* libraries = new std::vector<TLibraryJS*>();
  return *libraries;
}

using TTypeInfo = TLibraryMethodJS::TTypeInfo;
using TTypeTable = std::map<std::string, TTypeInfo, std::less<>>;

// The native scalar is taken from the base kind alone, so "int[]" records the type of its
// elements. The script's spelling is left blank here and filled in by `FindType`. `emplace` keeps
// the first entry when a name is added twice.
void AddType(TTypeTable& table, std::string name, TVarType code) {
  table.emplace(std::move(name),
                TTypeInfo{TLibraryMethodJSHelper::NativeTypeOf(code & varTypeMask), code, {}});
}

// A scalar name in its four forms: T, T[], T*, T*[].
void AddScalar(TTypeTable& table, const std::string& name, TVarType code) {
  AddType(table, name, code);
  AddType(table, name + "[]", code | varArray);
  AddType(table, name + "*", code | varByRef);
  AddType(table, name + "*[]", code | varArray | varByRef);
}

// A character name: the character, its array, its text pointer and an
// array of text pointers.
void AddCharacter(TTypeTable& table, const std::string& name, TVarType code, TVarType text) {
  // The "*" form is a text, not a reference to one character. "char*" therefore takes a string,
  // while "unsigned char*", added as a scalar, takes a pointer to one converted byte.
  AddType(table, name, code);
  AddType(table, name + "[]", code | varArray);
  AddType(table, name + "*", text);
  AddType(table, name + "*[]", text | varArray);
}

// Keys in lower case: names are matched without regard to letter case.
const TTypeTable& TypeTable() {
  static const TTypeTable table = [] {
    TTypeTable t;
    AddScalar(t, "bool", varBoolean);
    AddScalar(t, "signed char", varShortInt);
    AddScalar(t, "unsigned char", varByte);
    AddScalar(t, "short", varSmallint);
    AddScalar(t, "unsigned short", varWord);
    AddScalar(t, "int", varInteger);
    AddScalar(t, "unsigned int", varUInt32);
    AddScalar(t, "int64", varInt64);
    AddScalar(t, "unsigned int64", varUInt64);
    // LP64: long is as wide as a pointer.
    AddScalar(t, "long", varInt64);
    AddScalar(t, "unsigned long", varUInt64);
    AddScalar(t, "float", varSingle);
    AddScalar(t, "double", varDouble);
    AddScalar(t, "long double", varDouble);
    AddCharacter(t, "char", varByte, varString);
    // wchar_t is 32-bit on Linux; the UTF-16 names stay UTF-16.
    AddCharacter(t, "wchar", varUInt32, varUtf32Text);
    AddCharacter(t, "wchar_t", varUInt32, varUtf32Text);
    AddCharacter(t, "char16", varWord, varUString);
    AddCharacter(t, "char16_t", varWord, varUString);
    // As a result type this means nothing is returned; among the arguments `_get_method` drops it.
    AddType(t, "void", varEmpty);
    AddType(t, "void*", varPointer);
    AddType(t, "void*[]", varPointer | varArray);
    AddType(t, "void**", varPointer | varByRef);
    AddType(t, "void**[]", varPointer | varArray | varByRef);
    AddScalar(t, "variant", varVariant);
    // Interfaces have no bare form: "iunknown*" is already the interface itself, so the reference
    // flag starts at the second star. These names parse and bind, and are refused only when the
    // method is called.
    for (const auto& [name, code] :
         {std::pair<std::string, TVarType>{"iunknown", varUnknown}, {"idispatch", varDispatch}}) {
      AddType(t, name + "*", code);
      AddType(t, name + "*[]", code | varArray);
      AddType(t, name + "**", code | varByRef);
      AddType(t, name + "**[]", code | varArray | varByRef);
    }
    return t;
  }();
  return table;
}

// Every occurrence of `word` taken out, exactly as written.
std::string RemoveAll(std::string text, std::string_view word) {
  // The search goes on from the place of the last removal, because the text has closed up there.
  // "const const char*" loses the first word at 0, finds the second at 0 again and ends as
  // "char*".
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at))
    text.erase(at, word.size());
  return text;
}

// dir + "/lib" + name + ".so" for dir + "/" + name; "lib" + name + ".so" for
// a bare name.
std::string LibForm(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(path.substr(0, start)) + "lib" + std::string(path.substr(start)) + ".so";
}

}  // namespace

// ---- TLibraryJS ---------------------------------------------------------------------------

TLibraryJS::TLibraryJS(TLibraryHandle lib, std::string path) : _lib(lib), path_(std::move(path)) {
  Libraries().push_back(this);
}

// The list holds plain pointers, so the object has to leave it before it is gone, or the next
// `UnloadAll` would call into freed memory.
TLibraryJS::~TLibraryJS() {
  auto& libraries = Libraries();
  libraries.erase(std::remove(libraries.begin(), libraries.end(), this), libraries.end());
  Unload();
}

// The order decides which file wins: "/opt/x/foo" is tried as "/opt/x/foo", "/opt/x/foo.so" and
// "/opt/x/libfoo.so".
std::vector<std::string> TLibraryJS::Candidates(std::string_view path) {
  return {std::string(path), std::string(path) + ".so", LibForm(path)};
}

RefPtr<TLibraryJS> TLibraryJS::LoadResolved(const std::string& path) {
  // Stops at the first candidate that gives a handle, and the object remembers that candidate, not
  // the path asked for. A failed candidate is passed over silently; the error names the whole
  // search only when none has loaded.
  for (const std::string& candidate : Candidates(path)) {
    if (TLibraryHandle handle = LoadDynamicLibrary(candidate))
      return New<TLibraryJS>(handle, candidate);
  }
  throw Exception(Format(kNotFound, {path, LibForm(path)}));
}

RefPtr<TLibraryJS> TLibraryJS::Load(Tv8Context& context, std::string_view libpath) {
  return LoadResolved(TPathJS::ScriptRelative(context, libpath));
}

void TLibraryJS::Unload() noexcept {
  // The null handle marks an unloaded library both here and for callers of `Handle()`. It makes a
  // second call harmless, such as the destructor's after `UnloadAll`.
  if (_lib == nullptr) return;
  FreeDynamicLibrary(_lib);
  _lib = nullptr;
}

void TLibraryJS::UnloadAll() noexcept {
  // `Unload` leaves the list as it is, so the loop's iterators stay valid. The objects remain
  // listed until they are destroyed.
  for (TLibraryJS* library : Libraries()) library->Unload();
}

// ---- TLibraryMethodJS ---------------------------------------------------------------------

TLibraryMethodJS::TLibraryMethodJS(RefPtr<TLibraryJS> lib, void* method, std::string call_conv,
                                   TTypeInfo result_type, std::vector<TTypeInfo> args_types)
    : _lib(std::move(lib)),
      _method(method),
      _call_conv(std::move(call_conv)),
      _result_type(std::move(result_type)),
      _args_types(std::move(args_types)) {}

std::optional<TLibraryMethodJS::TTypeInfo> TLibraryMethodJS::FindType(std::string_view name) {
  // Both spellings are needed: "const char*" loses "const ", while "char const*" and "char* const"
  // lose " const", and all three end as "char*". This happens before the change to lower case, so
  // the word itself must be in lower case. Other spaces stay, and "char *" is not found.
  const std::string bare = RemoveAll(RemoveAll(std::string(name), "const "), " const");
  const auto& table = TypeTable();
  const auto found = table.find(LowerCase(bare));
  if (found == table.end()) return std::nullopt;
  // A copy, so that setting the name does not touch the shared table.
  TTypeInfo info = found->second;
  info.name_ = std::string(name);
  return info;
}

TLibraryMethodJS::TTypeInfo TLibraryMethodJS::get_type(std::string_view name) {
  std::optional<TTypeInfo> info = FindType(name);
  // The value is read right after this, so the assertion has to leave the function by an exception
  // when nothing was found.
  Assert(info.has_value(), kUnsupportedType + std::string(name));
  return *info;
}

// ---- TLibraryJSHelper ---------------------------------------------------------------------

Variant TLibraryJSHelper::_get_method(Tv8Context& context, TLibraryJS& library,
                                      const std::vector<Variant>& rest) {
  // `rest` holds the export name, the convention, the result type and then the argument types. A
  // missing entry reads as an empty text: as a convention that means a plain C call, but as a
  // result type it is not in the table and fails.
  auto text = [&](std::size_t index) {
    return index < rest.size() ? rest[index].ToString() : std::string();
  };
  const std::string name = text(0);
  if (library.Handle() == nullptr) throw EClientError("Library %s is unloaded", {library.Path()});
  void* method = DynamicLibrarySymbol(library.Handle(), name);
  // Returns before any type name is parsed, so a wrong type name goes unreported when the export
  // does not exist.
  if (method == nullptr) return Variant();
  std::vector<TLibraryMethodJS::TTypeInfo> args;
  for (std::size_t i = 3; i < rest.size(); ++i) {
    TLibraryMethodJS::TTypeInfo type = TLibraryMethodJS::get_type(rest[i].ToString());
    // C's f(void): no argument at all.
    if (type.VarType != varEmpty) args.push_back(std::move(type));
  }
  TLibraryMethodJS::TTypeInfo result = TLibraryMethodJS::get_type(text(2));
  // The new reference to the library keeps its object alive for as long as the method exists, even
  // if the script drops its own.
  RefPtr<TLibraryMethodJS> bound = New<TLibraryMethodJS>(
      RefPtr<TLibraryJS>(&library), method, text(1), std::move(result), std::move(args));
  // The evaluated text is a factory: called once with the bound method, it returns an arrow
  // function that closes over it and hands its arguments on to `__call`. The script thus gets
  // something it can call directly, and the closure is what holds the method once `bound` goes.
  RefPtr<Tv8Function> forward = context.Eval<RefPtr<Tv8Function>>(
      "library.js", "( method )=> ( (...args) => method.__call(...args) )");
  return forward->CallAsFunction<Variant>(nullptr, {}, {}, static_cast<Tv8Object*>(bound.get()));
}

}  // namespace orv
