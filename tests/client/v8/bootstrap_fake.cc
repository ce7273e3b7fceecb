// The registration of the stand-ins Orvandel and Environment and the fake
// server behind their downloads.
#include "client/v8/bootstrap_fake.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/v8/class_template_of.h"
#include "common/cipher_keys.h"
#include "common/crypto.h"
#include "common/environment.h"
#include "common/exceptions.h"

namespace orv::engine_test {

namespace {

// Answers module downloads and loads from in-memory maps, so scripts can import without a real
// server. The static functions on the script side first record the call, then require a
// descriptor, then do the work. A download looks the request up in TBootstrapServer, writes the
// text to disk and fills the descriptor with the path; loadModule reads a file back from its path
// and deciphers it when it starts with the marker. The maps and the call list are static state
// shared by all tests in the process, so Reset has to run between tests that must not see each
// other's entries.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// An empty argument still gets its separator, because the line already holds the function's name.
// The parts "loadModule" and "" give "loadModule|".
void Record(std::initializer_list<std::string_view> parts) {
  std::string line;
  for (std::string_view part : parts) {
    if (!line.empty()) line += "|";
    line += part;
  }
  TBootstrapServer::calls.push_back(std::move(line));
}

bool EndsWith(std::string_view text, std::string_view end) {
  // The length test must come first: with a text shorter than the ending, the subtraction would
  // wrap around and substr would throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

void Describe(Tv8JsObject& descriptor, const std::string& path, const std::string& class_name,
              const std::string& name) {
  descriptor.Set<std::string>("__path", path);
  // parent_path drops the file name and the slash before it, so "/c/shop/index.mjs" gives
  // "/c/shop".
  descriptor.Set<std::string>("__dir", std::filesystem::path(path).parent_path().string());
  descriptor.Set<std::string>("__class", class_name);
  // Every described module gets this same id, so tests cannot tell modules apart by it.
  descriptor.Set<std::string>("__id", "0000000000000000000000000000002A");
  descriptor.Set<std::string>("__name", name);
  descriptor.Set<std::string>("__label", name + " label");
  descriptor.Set<std::string>("__desc", name + " description");
}

// The descriptor a script handed over; every function here needs one.
Tv8JsObject& Given(const RefPtr<Tv8JsObject>& descriptor) {
  if (!descriptor) throw EClientError("a descriptor object is required");
  return *descriptor;
}

bool DownloadModule(const std::string& scheme, const std::string& request,
                    Tv8JsObject& descriptor) {
  // Names are appended directly to this folder, so it has to end with a delimiter.
  const std::string apps = Environment().AppsRootDir();
  // Any scheme other than "module:" is treated as an application name. In both branches an unknown
  // name returns false and leaves the disk and the descriptor untouched.
  if (scheme == "module:") {
    auto found = TBootstrapServer::packages.find(request);
    if (found == TBootstrapServer::packages.end()) return false;
    // Packages are loaded by node itself, so they are stored as they are.
    const std::string folder = apps + "node_modules/" + request + "/";
    // The "type" entry makes node treat index.js as an ES module; without it a ".js" file would by
    // default be taken as CommonJS and its import and export statements would fail.
    WriteTextFile(folder + "package.json",
                  R"({ "name": ")" + request + R"(", "type": "module", "main": "index.js" })");
    WriteTextFile(folder + "index.js", found->second);
    Describe(descriptor, folder + "index.js", "Module", request);
    return true;
  }
  auto found = TBootstrapServer::apps.find(request);
  if (found == TBootstrapServer::apps.end()) return false;
  const std::string path = apps + request + "/index.mjs";
  WriteEncipheredModule(path, found->second);
  Describe(descriptor, path, "App", request);
  return true;
}

bool DownloadDataClass(const std::string& request, Tv8JsObject& descriptor) {
  auto found = TBootstrapServer::classes.find(request);
  // Unlike DownloadModule, a missing entry throws here instead of returning false, so the script
  // sees a message naming the class. The function therefore returns nothing but true.
  if (found == TBootstrapServer::classes.end()) {
    throw EClientError(
        Format("Cannot import %s. Data class %s does not exist in the system", {request, request}));
  }
  // The delimiter is added here, whereas AppsRootDir is used as already ending with one.
  const std::string path = Environment().ClassRootDir() + "/" + request + "/class.mjs";
  WriteEncipheredModule(path, found->second);
  Describe(descriptor, path, request, request);
  return true;
}

// Developer mode, another extension or a path that is not a regular file gives false before
// anything is set on `loaded`. An empty text also gives false, but by then both fields have been
// set.
bool LoadModule(Tv8Context& context, const std::string& path, Tv8JsObject& loaded) {
  if (context.developer_mode()) return false;
  if (!EndsWith(path, ".mjs") && !EndsWith(path, ".js")) return false;
  if (!std::filesystem::is_regular_file(path)) return false;
  std::string text = ReadTextFile(path);
  // Files without the marker, such as the packages DownloadModule writes, are passed on unchanged.
  // The marker itself is plain text and must be cut off before deciphering. The key kind has to
  // match the one in WriteEncipheredModule.
  if (text.starts_with(kEncipheredModuleMarker)) {
    const TCipherKey key = CipherKey(TCipherKeyKind::ckDocument);
    text =
        Decrypt(std::string_view(text).substr(kEncipheredModuleMarker.size()), key.Key, key.Vector);
  }
  loaded.Set<std::string>("__format", "module");
  loaded.Set<std::string>("__source", text);
  return !text.empty();
}

}  // namespace

void TBootstrapServer::Reset() {
  apps.clear();
  packages.clear();
  classes.clear();
  calls.clear();
}

std::vector<std::string> TBootstrapServer::CallsOf(std::string_view function) {
  std::vector<std::string> found;
  for (const std::string& call : calls) {
    // The added "|" makes the whole name match: "load" does not find "loadModule|...". A line
    // holding just a name would not be found, but the functions here all record at least one
    // argument.
    if (call.starts_with(std::string(function) + "|")) found.push_back(call);
  }
  return found;
}

void WriteTextFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Binary mode keeps enciphered bytes and line ends exactly as given, and trunc replaces a file
  // left by an earlier download.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Tested after the write, so a file that could not be opened is reported here as well.
  if (!file) throw EClientError("the test file " + path + " could not be written");
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EClientError("the test file " + path + " could not be read");
  std::ostringstream text;
  // An empty file inserts nothing and sets the fail bit of `text`, which does no harm since str()
  // still returns an empty string.
  text << file.rdbuf();
  std::string read = text.str();
  // The mark is dropped here so that LoadModule finds the encipherment marker at the very start of
  // the text.
  if (read.starts_with(kUtf8ByteOrderMark)) read.erase(0, kUtf8ByteOrderMark.size());
  return read;
}

void WriteEncipheredModule(const std::string& path, const std::string& text) {
  const TCipherKey key = CipherKey(TCipherKeyKind::ckDocument);
  WriteTextFile(path, std::string(kEncipheredModuleMarker) + Encrypt(text, key.Key, key.Vector));
}

void RegisterBootstrapClasses(Tv8Engine& engine) {
  auto& orvandel = engine.AddClass<TOrvandelFake>("Orvandel");
  auto& environment = engine.AddClass<TEnvironmentFake>("Environment");

  using Descriptor = RefPtr<Tv8JsObject>;
  orvandel
      .New(
          [](Tv8Context&, const std::string&, V8Persistent) -> RefPtr<TOrvandelFake> {
            // The lambda needs its explicit return type, since a body that only throws would be
            // deduced as void.
            throw EClientError("Orvandel has static members only: use them on Orvandel itself");
          },
          "")
      .StaticFunction<bool, std::string, std::string, Descriptor>(
          "downloadDataClass",
          [](Tv8Context&, const std::string& request, const std::string& parent,
             const Descriptor& descriptor) {
            // Recorded before Given can throw, so a call without a descriptor still shows up in
            // the list.
            Record({"downloadDataClass", request, parent});
            return DownloadDataClass(request, Given(descriptor));
          },
          "static downloadDataClass(request: string, parent: string, desc: object): boolean")
      .StaticFunction<bool, std::string, std::string, std::string, std::string, Descriptor>(
          "downloadModule",
          [](Tv8Context&, const std::string& kind, const std::string& scheme,
             const std::string& request, const std::string& parent, const Descriptor& descriptor) {
            Record({"downloadModule", kind, scheme, request, parent});
            return DownloadModule(scheme, request, Given(descriptor));
          },
          "static downloadModule(kind: string, scheme: string, request: string, parent: string, "
          "desc: object): boolean")
      .StaticFunction<bool, std::string, Descriptor>(
          "loadModule",
          [](Tv8Context& context, const std::string& path, const Descriptor& loaded) {
            // Calls that LoadModule turns down, for instance in developer mode, are recorded too.
            Record({"loadModule", path});
            return LoadModule(context, path, Given(loaded));
          },
          "static loadModule(path: string, module: object): boolean")
      .StaticProperty<std::string>(
          "rootDir", [](Tv8Context&) { return Environment().AppsRootDirNoTrailingDelimiter(); },
          nullptr, "static readonly rootDir: string");

  environment
      .New(
          [](Tv8Context&, const std::string&, V8Persistent) -> RefPtr<TEnvironmentFake> {
            throw EClientError("Environment has static members only: use them on Environment");
          },
          "")
      .StaticProperty<std::string>(
          "rootDir", [](Tv8Context&) { return Environment().CacheRootDir(); }, nullptr,
          "static readonly rootDir: string");
}

}  // namespace orv::engine_test
