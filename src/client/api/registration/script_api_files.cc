// The members of "__path" and "__file": script values become native paths,
// options and data here, on the engine thread; the file work itself is
// TPathJS's and TFileJS's. The asynchronous members that take paths or
// options prepare them on the engine thread (the running script's folder,
// the options object) and hand only the file work to the pool.
#include "client/api/registration/script_api_files.h"

#include <cmath>
#include <limits>

#include "client/api/classes/enum_arguments.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Thrown by chmod before it converts an attribute or calls TPathJS::Chmod, so a call with a wrong
// second argument leaves the file as it was.
constexpr std::string_view kChmodNotArray =
    "The attributes are not an array of FileAttribute members (argument 2 of chmod)";

// A position or length from a script number: 0 for none or a negative one.
std::int64_t Offset(double value) {
  // The negated test also catches NaN, because a comparison with NaN is false; "value <= 0" would
  // let NaN through to the cast below.
  if (!(value > 0)) return 0;
  // Casting a double beyond the int64 range is undefined, and the largest int64 is about 9.223e18.
  // The limit sits a little below that, so 9.2e18, 1e300 and infinity all become the maximum.
  if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  // The cast drops the fraction: 10.9 becomes 10 and 0.5 becomes 0.
  return static_cast<std::int64_t>(value);
}

// The open options of a script value; the defaults without an object, and
// for an object only the keys it has.
TFileOptions OptionsFrom(const Variant& value) {
  // A value that yields no Tv8JsObject, such as a number, raises no error here; it is treated like
  // missing options.
  auto* object = TTypeHelper::VariantAsObject<Tv8JsObject>(value);
  if (object == nullptr) return TFileOptions::Defaults();
  // This starts from an empty TFileOptions, not from Defaults(). The two sets are not merged: with
  // {encoding: ...} alone, the overwrite and share flags are false and the position is 0, whatever
  // Defaults() holds.
  TFileOptions options;
  options.flags = V2Str(object->Get<Variant>("flags"));
  options.overwrite = V2Bool(object->Get<Variant>("overwrite"), false);
  options.shareExclusive = V2Bool(object->Get<Variant>("shareExclusive"), false);
  options.shareRead = V2Bool(object->Get<Variant>("shareRead"), false);
  options.shareWrite = V2Bool(object->Get<Variant>("shareWrite"), false);
  options.shareAll = V2Bool(object->Get<Variant>("shareAll"), false);
  options.encoding = V2Str(object->Get<Variant>("encoding"));
  options.position = V2Int64(object->Get<Variant>("position"), 0);
  return options;
}

// The options of a whole-file write: its own defaults when none are given.
TFileOptions WriteOptionsFrom(const Variant& value) {
  // Only an empty or null value selects the write defaults. An object replaces them as a whole, so
  // a caller that passes one key has to pass the others it relies on too.
  return value.IsEmpty() || value.IsNull() ? TFileOptions::WriteDefaults() : OptionsFrom(value);
}

// Data to write: a text, or the bytes of an array (a plain array's elements
// taken as byte values); nothing for no value. Checked before any file is
// touched.
TFileData DataFrom(const Variant& value) {
  // This comes first so that a missing value gives empty TFileData instead of reaching the throw
  // at the end; a file can thus be constructed without data.
  if (VarIsNullOrEmptyOrClear(value)) return {};
  if (value.IsString()) return TFileData::Text(V2Str(value));
  // ScriptArrayBytes both tests the value and fills the vector, which lives only for this
  // statement and is moved into the result. TFileData::Bytes is a factory function, not the vector
  // alias Bytes declared above.
  if (Bytes bytes; ScriptArrayBytes(value, bytes)) return TFileData::Bytes(std::move(bytes));
  // The constructor, the whole-file writes and the writes on an open file all convert their data
  // here, so a script can meet this text from each of them.
  throw EClientError("File.write(data, pos, length) data is of invalid type.");
}

// Bytes for a script: a Uint8Array, or undefined for none.
Variant BytesOf(const Bytes& bytes) { return TVarUtils::BytesToVariantArray(bytes); }

// A path of a static member, taken relative to the running script.
std::string ScriptPath(Tv8Context& context, const std::string& path) {
  // The check sees the path as the script wrote it, before ScriptRelative changes it.
  CheckScriptPath(path);
  return TPathJS::ScriptRelative(context, path);
}

}  // namespace

// Enters the static members of the path class into the chain. Most bodies only convert arguments
// and forward them to TPathJS. Only resolve uses the script context; the others pass a path on
// exactly as the script gave it, so a relative one is not tied here to the running script's
// folder.
void AddPathBodies(TScriptChain<TPathJS>& chain) {
  using S = std::string;
  // The first type argument is the result and the rest are the script's arguments in order:
  // fileName returns a string and takes a string and a bool.
  chain.StaticMethod<S, S>("dir", [](Tv8Context&, const S& path) { return TPathJS::Dir(path); })
      .StaticMethod<S, S, bool>("fileName",
                                [](Tv8Context&, const S& path, const bool& noext) {
                                  return TPathJS::FileName(path, noext);
                                })
      .StaticMethod<S, S>("root", [](Tv8Context&, const S& path) { return TPathJS::Root(path); })
      .StaticMethod<S, S>("ext", [](Tv8Context&, const S& path) { return TPathJS::Ext(path); })
      .StaticMethod<S, S, S>("changeext",
                             [](Tv8Context&, const S& path, const S& ext) {
                               return TPathJS::ChangeExt(path, ext);
                             })
      .StaticMethod<S, S>("resolve",
                          [](Tv8Context& context, const S& path) {
                            CheckScriptPath(path);
                            return TPathJS::Resolve(context, path);
                          })
      .StaticMethodOpenArray<S, Variant>("join",
                                         [](Tv8Context&, const std::vector<Variant>& args) {
                                           // Each argument is turned into text on its own, in call
                                           // order. A call without arguments hands Join an empty
                                           // list.
                                           std::vector<S> parts;
                                           for (const Variant& arg : args)
                                             parts.push_back(V2Str(arg));
                                           return TPathJS::Join(parts);
                                         });
  // Both spellings get the same body, so a change here reaches scripts that use either one.
  for (const char* name : {"readdir", "readDir"}) {
    chain.StaticMethod<std::vector<S>, S, Variant>(
        name, [](Tv8Context&, const S& folder, const Variant& pattern) {
          // The pattern is taken as a Variant so that it can be left out; V2Str then supplies "*"
          // as the fallback.
          return TPathJS::ReadDir(folder, V2Str(pattern, "*"));
        });
  }
  // isRelative is defined as the negation of isAbsolute, so a path is always exactly one of the
  // two.
  chain
      .StaticMethod<bool, S>("isAbsolute",
                             [](Tv8Context&, const S& path) { return TPathJS::IsAbsolute(path); })
      .StaticMethod<bool, S>("isRelative",
                             [](Tv8Context&, const S& path) { return !TPathJS::IsAbsolute(path); })
      .StaticMethod<bool, S>("isFile",
                             [](Tv8Context&, const S& path) { return TPathJS::IsFile(path); })
      .StaticMethod<bool, S>("isDir", [](Tv8Context&, const S& path) { return TPathJS::IsDir(path); })
      .StaticMethod<bool, S>("exists",
                             [](Tv8Context&, const S& path) { return TPathJS::Exists(path); })
      .StaticMethod<void, S, Variant>("chmod",
                                      [](Tv8Context&, const S& path, const Variant& attrs) {
                                        // A lone member or nothing would clear
                                        // every attribute.
                                        if (!attrs.Deref().IsArray())
                                          throw Tv8Exception(3, std::string(kChmodNotArray));
                                        // The numbers are collected completely before Chmod runs,
                                        // so an exception on the third member leaves the
                                        // attributes untouched even though two were already
                                        // converted. An empty array passes the check above and
                                        // reaches Chmod as an empty list.
                                        std::vector<std::int32_t> numbers;
                                        std::int32_t item = 0;
                                        // The counter is raised before use, so positions in error
                                        // details start at 1: the second element is described as
                                        // {"chmod", 2, 2}, meaning argument 2, item 2.
                                        for (const Variant& attr :
                                             TVarUtils::VariantToVariantArray(attrs))
                                          numbers.push_back(WholeNumberEnumArgument(
                                              attr, "FileAttribute", {"chmod", 2, ++item}));
                                        TPathJS::Chmod(path, numbers);
                                      })
      .StaticMethod<TDateTime, S>("atime",
                                  [](Tv8Context&, const S& path) { return TPathJS::ATime(path); })
      .StaticMethod<TDateTime, S>("mtime",
                                  [](Tv8Context&, const S& path) { return TPathJS::MTime(path); })
      .StaticMethod<TDateTime, S>("ctime",
                                  [](Tv8Context&, const S& path) { return TPathJS::CTime(path); })
      .StaticProperty<S>("tmpdir", [](Tv8Context&) { return TPathJS::TmpDir(); })
      .StaticProperty<S>("tempDirectory", [](Tv8Context&) { return TPathJS::TmpDir(); });
  // Three names for one body; the argument is a Variant turned into text by V2Str, not a string
  // the script must supply.
  for (const char* name : {"tmpfile", "getTmpFile", "getTempFile"}) {
    chain.StaticMethod<S, Variant>(
        name, [](Tv8Context&, const Variant& ext) { return TPathJS::TmpFile(V2Str(ext)); });
  }
  // These folders have a getter and no setter, and TPathJS is asked again on each read because
  // nothing is kept here.
  chain.StaticProperty<S>("picturesDirectory", [](Tv8Context&) { return TPathJS::PicturesDir(); })
      .StaticProperty<S>("musicDirectory", [](Tv8Context&) { return TPathJS::MusicDir(); })
      .StaticProperty<S>("videosDirectory", [](Tv8Context&) { return TPathJS::VideosDir(); })
      .StaticProperty<S>("documentsDirectory", [](Tv8Context&) { return TPathJS::DocumentsDir(); })
      .StaticProperty<S>("downloadsDirectory", [](Tv8Context&) { return TPathJS::DownloadsDir(); });
}

// Enters the constructor, the static members that work on files by name, and the members of an
// open file. Reads and writes of whole files are built as TAsyncWork: the outer lambda converts
// the script values, and the work inside uses only native copies. The synchronous forms build the
// same work and run it at once, so both forms convert their arguments alike.
void AddFileBodies(TScriptChain<TFileJS>& chain) {
  using S = std::string;
  using File = TFileJS;
  // The script's arguments are data, name and options, in that order: the data comes before the
  // name, unlike in the static write.
  chain.New<Variant, S, Variant>([](Tv8Context& context, const S&, V8Persistent,
                                    const Variant& bytes, const S& name, const Variant& options) {
    // A separate statement makes this conversion finish before Open is called, so data of an
    // unsupported type throws while no file has been opened.
    TFileData data = DataFrom(bytes);
    return File::Open(ScriptPath(context, name), data, OptionsFrom(options));
  });

  // ---- Files by name --------------------------------------------------------------------
  auto move = [](Tv8Context&, const S& from, const S& to) { File::Move(from, to); };
  auto copy = [](Tv8Context&, const S& from, const S& to) { File::Copy(from, to); };
  // These shared bodies hand names over as the script gave them; ScriptPath is applied by the
  // constructor and the whole-file members.
  auto erase = [](Tv8Context&, const S& path) { File::Delete(path); };
  chain
      .StaticMethod<void, S, S>(
          "rename", [](Tv8Context&, const S& from, const S& to) { File::Rename(from, to); })
      .StaticMethod<void, S, S>("move", move)
      .StaticMethod<void, S, S>("moveAsync", move)
      .StaticMethod<void, S, S>("copy", copy)
      .StaticMethod<void, S, S>("copyAsync", copy)
      .StaticMethod<void, S>("delete", erase)
      .StaticMethod<void, S>("deleteAsync", erase)
      .StaticMethod<bool, S>("exists", [](Tv8Context&, const S& path) { return File::Exists(path); })
      .StaticMethod<double, S>("size", [](Tv8Context&, const S& path) {
        // Script numbers are doubles, which hold whole numbers exactly up to 2^53, so sizes up to
        // that many bytes arrive unchanged.
        return static_cast<double>(File::FileSize(path));
      });

  // Whole files: the path and the options are read on the engine thread.
  auto read_all = [](Tv8Context& context, const S& name, const Variant& options) {
    // The captures are evaluated when the lambda is created, still on the engine thread. The body
    // must not use context, name or options, which are references that may be gone, or belong to
    // the engine, by the time it runs.
    return TAsyncWork<Variant>{[path = ScriptPath(context, name), opened = OptionsFrom(options)] {
      return BytesOf(File::ReadAll(path, opened));
    }};
  };
  auto read_all_text = [](Tv8Context& context, const S& name, const Variant& options) {
    return TAsyncWork<S>{[path = ScriptPath(context, name), opened = OptionsFrom(options)] {
      return File::ReadAllText(path, opened);
    }};
  };
  auto write_all = [](Tv8Context& context, const S& name, const Variant& data,
                      const Variant& options) {
    // Data of an invalid type throws while the captures are built, so no work exists yet and the
    // file is not touched. The options come from WriteOptionsFrom, not OptionsFrom, because a
    // write has its own defaults.
    return TAsyncWork<void>{[path = ScriptPath(context, name), content = DataFrom(data),
                             opened = WriteOptionsFrom(options)] {
      File::WriteAll(path, content, opened);
    }};
  };
  chain
      .StaticMethod<Variant, S, Variant>("read",
                                         [read_all](Tv8Context& context, const S& name,
                                                    const Variant& options) {
                                           // Calling work() directly runs the read on the calling
                                           // thread and returns its result; nothing goes to the
                                           // pool.
                                           return read_all(context, name, options).work();
                                         })
      .StaticMethod<TAsyncWork<Variant>, S, Variant>("readAsync", read_all)
      .StaticMethod<S, S, Variant>("readText",
                                   [read_all_text](Tv8Context& context, const S& name,
                                                   const Variant& options) {
                                     return read_all_text(context, name, options).work();
                                   })
      .StaticMethod<TAsyncWork<S>, S, Variant>("readTextAsync", read_all_text)
      .StaticMethod<void, S, Variant, Variant>(
          "write",
          [write_all](Tv8Context& context, const S& name, const Variant& data,
                      const Variant& options) { write_all(context, name, data, options).work(); })
      .StaticMethod<TAsyncWork<void>, S, Variant, Variant>("writeAsync", write_all);

  // ---- An open file ---------------------------------------------------------------------
  auto read = [](Tv8Context&, File& file, const double& position, const double& length) {
    // Both numbers pass through Offset, so read(-5, 10.7) becomes file.Read(0, 10).
    return BytesOf(file.Read(Offset(position), Offset(length)));
  };
  auto read_text = [](Tv8Context&, File& file, const double& position, const double& length) {
    return file.ReadText(Offset(position), Offset(length));
  };
  // The data is checked and kept on the engine thread; the object, which the
  // call holds, is written on the pool thread.
  auto write = [](Tv8Context&, File& file, const Variant& data, const double& position,
                  const double& length) {
    // Only the file is captured by reference, so it must outlive the work. The data and both
    // numbers are the closure's own, so a script that changes its array after calling writeAsync
    // does not change what is written.
    return TAsyncWork<void>{[&file, content = DataFrom(data), at = Offset(position),
                             count = Offset(length)] { file.Write(content, at, count); }};
  };
  // The chain receives one plain body for both names; unlike the body of writeAsync, it returns
  // its value directly and not a TAsyncWork.
  chain.Method<Variant, double, double>("read", read)
      .Method<Variant, double, double>("readAsync", read)
      .Method<S, double, double>("readText", read_text)
      .Method<S, double, double>("readTextAsync", read_text)
      .Method<S, double>("readLine",
                         [](Tv8Context&, File& file, const double& position) {
                           return file.ReadLine(Offset(position));
                         })
      .Method<void, Variant, double, double>(
          "write",
          [write](Tv8Context& context, File& file, const Variant& data, const double& position,
                  const double& length) { write(context, file, data, position, length).work(); })
      .Method<TAsyncWork<void>, Variant, double, double>("writeAsync", write)
      .Method<void, Variant, double>(
          "writeLine",
          [](Tv8Context&, File& file, const Variant& data, const double& position) {
            // The data goes through V2Str and not DataFrom, so an array is turned into text here
            // and its elements are not taken as bytes.
            file.WriteLine(V2Str(data), Offset(position));
          })
      .Property<S>("name", [](Tv8Context&, File& file) { return file.Name(); })
      .Property<S>("path", [](Tv8Context&, File& file) { return file.Path(); })
      .Property<double>("size",
                        [](Tv8Context&, File& file) { return static_cast<double>(file.Size()); })
      .Method<void>("close", [](Tv8Context&, File& file) { file.Close(); });
}

}  // namespace orv
