#pragma once
// TOrvandelJS: the native class of the script class Orvandel, the program's
// one global object (also orvandel, ov and __ov). It has static members
// only: the module provisioning that the context's module loader calls
// (applications and packages from the server, data-class modules, cached
// modules read back), logging into the session's error channel, the
// context's high-priority switch and the program-wide safe mode.
//
// Provisioned modules live in the local cache (Environment): an
// application "A.B.C" below AppsRootDir + "A/B/C/", a package (application
// of type "M") below AppsRootDir + "node_modules/", the module of a data
// class in the class's cache folder as "class.mjs". Outside developer mode
// the application modules and class modules are stored enciphered behind
// kEncipheredModuleMarker; LoadModule gives their text back.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;
class Tv8JsObject;
class Tv8Promise;

class TOrvandelJS : public Tv8Object {
 public:
  static constexpr std::string_view kEncipheredModuleMarker = "#encrypted.orvandel.module#";

  // --- Module provisioning (client/api/classes/module_provisioning.cc). The
  // descriptor (may be null) receives __path, __dir, __class, __id, __name,
  // __label and __desc of what was provisioned.

  // An "orvandel:"/"app:" or "module:" specifier (the scheme tells which)
  // whose application is downloaded into the cache, or a relative specifier
  // (beginning with ".") resolved against the importing file `parent`.
  // False when nothing is found; an unknown application is reported to the
  // context as an error with an action that searches the module registry.
  static bool DownloadModule(Tv8Context& context, const std::string& scheme,
                             const std::string& specifier, const std::string& parent,
                             Tv8JsObject* descriptor);
  // Writes the module of the data class whose script name is `specifier`.
  static bool DownloadDataClass(Tv8Context& context, const std::string& specifier,
                                Tv8JsObject* descriptor);
  // The text of a cached ".mjs"/".js" file below the cache root, deciphered
  // when stored enciphered, as `module.__source` (with `__format` "module").
  // In developer mode only enciphered files are read this way. A file that
  // begins with the marker but does not decipher raises EClientError
  // ("Cannot decipher module <path>"). False, touching nothing, in every
  // other case.
  static bool LoadModule(Tv8Context& context, const std::string& path, Tv8JsObject* module);

  // The members the module of the class "SYS$ICON" gets, one line per icon:
  // `  static <name as identifier> = "<name>";` ended by a line feed.
  static std::string IconMembers(std::span<const std::string> icon_names);

  // The text of a module as stored in the cache: behind the marker and
  // enciphered with the content key, or plain in developer mode.
  static std::string CacheFormOfModule(std::string_view text, bool developer_mode);
  // The text of a cache file's contents: a UTF-8 byte-order mark dropped,
  // deciphered when it begins with the marker.
  static std::string ModuleTextOfCacheForm(std::string_view stored);

  // --- Logging: the text (converted to a string) through the session's
  // error channel with the click handler as action and up to 5 script
  // frames for warnings and errors.
  static void Log(Tv8Context& context, std::int32_t kind, const Variant& text,
                  const Variant& click_handler);

  // --- The context's high-priority counter: true while above 0. Setting
  // true raises it, false lowers it but never below 0.
  static bool JsHighPriority(Tv8Context& context);
  static void SetJsHighPriority(Tv8Context& context, bool value);

  // --- The AI chat-completion call: the token and host come from the server
  // settings (client/runtime/ai_call.h); without a token it raises before
  // anything is sent. Otherwise the promise of the request function, which
  // resolves to the parsed answer (whatever the status) or rejects with the
  // error; a failure to start the request rejects it too.
  static RefPtr<Tv8Promise> OpenAI(Tv8Context& context, const std::string& model,
                                   const RefPtr<Tv8JsObject>& messages);

  // --- The program-wide safe mode (false at start). While set, data-class
  // modules are generated without the classes' own scripts, so that a class
  // whose script fails can still be imported.
  static bool SafeMode();
  static void SetSafeMode(bool value);
};

}  // namespace orv
