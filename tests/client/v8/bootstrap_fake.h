// Stand-ins for the script API's classes that the context bootstrap calls,
// for the bootstrap tests:
//
//   Orvandel     static downloadDataClass, downloadModule and loadModule, and
//                static rootDir (the applications' folder without its
//                trailing "/"); refuses construction
//   Environment  static rootDir (the cache root, with its trailing "/")
//
// The downloads are served from a small fake server: each puts the module's
// file into the cache as the real download does (application and class
// modules enciphered behind the marker, packages in the applications'
// "node_modules" folder) and fills the descriptor. loadModule reads and
// deciphers files as the real one does outside developer mode. Every call
// is recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client/v8/v8_engine.h"

namespace orv::engine_test {

class TOrvandelFake : public Tv8Object {};
class TEnvironmentFake : public Tv8Object {};

// The marker in front of an enciphered module file.
inline constexpr std::string_view kEncipheredModuleMarker = "#encrypted.orvandel.module#";

struct TBootstrapServer {
  // Application name -> text of its "index.mjs".
  static inline std::map<std::string, std::string> apps;
  // Package name -> text of its "index.js" (an ES module package).
  static inline std::map<std::string, std::string> packages;
  // Data class script name -> text of its "class.mjs".
  static inline std::map<std::string, std::string> classes;
  // One line per call: the function's name and its text arguments, "|"
  // between them.
  static inline std::vector<std::string> calls;

  static void Reset();
  // The recorded calls of one function.
  static std::vector<std::string> CallsOf(std::string_view function);
};

// Writes `text` the way the cache keeps modules outside developer mode: the
// marker followed by the text enciphered with the document key.
void WriteEncipheredModule(const std::string& path, const std::string& text);
void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);

// Registers Orvandel and Environment on the engine.
void RegisterBootstrapClasses(Tv8Engine& engine);

}  // namespace orv::engine_test
