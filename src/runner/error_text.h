#pragma once
// The text of a script error as the log, the error file and the parent see
// it: the message on one line, then one tab-indented line starting with ">"
// for the module (with line and column) and one per stack frame:
//
//   Cannot read properties of undefined (reading 'x')
//   \t>Apps/x/index.mjs(12:5)
//   \t>Apps/x/index.mjs(12:5):   return this.args.x.y;
//
// Lines are separated by CR LF. Paths inside the local cache are shown
// relative to the cache root.
#include <span>
#include <string>
#include <string_view>

#include "orvandel_v8.h"

namespace orv::runner {

struct TErrorFrame {
  std::string SourceUrl;
  int Line = -1;
  int Column = -1;
  std::string SourceLine;
};

// In the message every CR LF, then every remaining LF, becomes one blank (a
// lone CR stays). The module line is left out when the module is empty; its
// "(line:column)" when either is -1.
std::string FormatErrorMessage(std::string_view message, std::string_view module, int line,
                               int column, std::span<const TErrorFrame> frames);
// The same for an error record of the script engine.
std::string FormatErrorMessage(const TErrorData& error);

// The path (a "file:" URL read as its local path) with every occurrence of
// cacheRoot removed: file:///home/u/Orvandel/Sys/Apps/x/index.mjs gives
// Apps/x/index.mjs when the cache root is /home/u/Orvandel/Sys/.
std::string CorrectModulePath(std::string_view path, std::string_view cacheRoot);
// The same with the environment's CacheRootDir.
std::string CorrectModulePath(std::string_view path);

}  // namespace orv::runner
