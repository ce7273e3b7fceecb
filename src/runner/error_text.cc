/*
 * Turns a script error into the CR LF separated text shown to people. The engine's record is first
 * converted from UTF-16 to UTF-8 and its stack copied into frames, then passed to the overload
 * that assembles the lines. Module and frame paths go through the path correction on the way; the
 * message and the source lines do not.
 */
#include "runner/error_text.h"

#include <vector>

#include "common/environment.h"
#include "common/file_utils.h"
#include "rtl/format.h"
#include "rtl/unicode.h"

namespace orv::runner {

namespace {

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement is never scanned again. The
  // searched text must not be empty.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void RemoveAll(std::string& text, std::string_view part) {
  // An empty part matches everywhere and erases nothing, so the loop below would never end.
  if (part.empty()) return;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
}

std::string FromEngine(const char16_t* text) {
  return text == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(text));
}

constexpr std::string_view kNextLine = "\r\n\t>";

}  // namespace

std::string FormatErrorMessage(std::string_view message, std::string_view module, int line,
                               int column, std::span<const TErrorFrame> frames) {
  // CR LF goes first: replacing LF first would turn "a\r\nb" into "a\r b" and leave the CR behind.
  std::string text = ReplaceAll(ReplaceAll(std::string(message), "\r\n", " "), "\n", " ");
  if (!module.empty()) {
    text += kNextLine;
    text += CorrectModulePath(module);
  }
  if (line != -1 && column != -1) text += Format("(%d:%d)", {line, column});
  for (const TErrorFrame& frame : frames) {
    text += kNextLine;
    // Unlike the module's, a frame's position is printed even when unset, as "(-1:-1)".
    text += Format("%s(%d:%d): %s", {CorrectModulePath(frame.SourceUrl), frame.Line, frame.Column,
                                    frame.SourceLine});
  }
  return text;
}

std::string FormatErrorMessage(const TErrorData& error) {
  std::vector<TErrorFrame> frames;
  // This also keeps a negative size from becoming a huge reserve.
  if (error._call_stack != nullptr && error._call_stack_size > 0) {
    frames.reserve(std::size_t(error._call_stack_size));
    for (int i = 0; i < error._call_stack_size; ++i) {
      const TStackFrameInfo& frame = error._call_stack[i];
      frames.push_back({FromEngine(frame._source_url), frame._line, frame._column,
                        FromEngine(frame._source_line)});
    }
  }
  return FormatErrorMessage(FromEngine(error._error), FromEngine(error._source_url), error._line,
                            error._column, frames);
}

std::string CorrectModulePath(std::string_view path, std::string_view cacheRoot) {
  // A "file:" URL is read as its path first: with "/" in both, the cache
  // root also occurs inside the URL, and removing it there would leave
  // "file://" in front of the relative path.
  std::string text = SmartUrlToFilePath(path);
  RemoveAll(text, cacheRoot);
  return text;
}

std::string CorrectModulePath(std::string_view path) {
  return CorrectModulePath(path, Environment().CacheRootDir());
}

}  // namespace orv::runner
