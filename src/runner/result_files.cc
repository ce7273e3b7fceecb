/*
 * Clears, checks and writes the files around one run. The runner first calls DeleteStaleResults,
 * then CheckArgumentsFile, and writes a result or error text through WriteTextWithBom once there
 * is an outcome. Both argument checks share JsonFailure and answer with a message rather than an
 * exception for bad JSON, an empty string meaning accepted. Nothing is kept between calls.
 */
#include "runner/result_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

#include "common/arguments_file.h"
#include "common/atomic_file_writer.h"
#include "common/exceptions.h"
#include "common/json.h"
#include "common/process_communication.h"
#include "common/settings.h"
#include "rtl/format.h"
#include "rtl/unicode.h"

namespace orv::runner {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

std::string ErrorFileName(const std::string& resultFile) {
  // Only the last extension is replaced: /tmp/a.b.json gives /tmp/a.b.error.
  return std::filesystem::path(resultFile).replace_extension(".error").string();
}

void WriteTextWithBom(const std::string& fileName, std::string_view text) {
  TAtomicFileWriter file(fileName);
  file.Write(kUtf8Bom);
  file.Write(text);
  // Must come last: an exception from either write leaves before it, so the name never receives
  // half a text.
  file.Commit();
}

void DeleteStaleResults(const std::string& resultFile) {
  for (const std::string& name : {resultFile, ErrorFileName(resultFile)}) {
    // A file that is already gone counts as deleted. The first other failure ends the loop, so the
    // error twin may then still be there.
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
      throw EFileDeleteError("Cannot delete the earlier run's file %s: %s",
                             {name, std::strerror(errno)});
    }
  }
}

namespace {

// Why the text is not valid JSON; nothing when it is.
std::optional<std::string> JsonFailure(const std::string& text) {
  try {
    TJSONDocument document;
    // The parsed document is dropped; only whether Parse throws matters here.
    document.Parse(text);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

}  // namespace

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string CheckArgumentsFile(const std::string& path) {
  if (!IsAbsolutePath(path)) {
    return Format("'in: %s' parameter must be an absolute file path.", {path});
  }
  // The caps are settings: read them before the first capped read.
  Settings();
  std::string text;
  try {
    text = ReadArgumentsFile(path, {.FollowLink = false});
  } catch (const EArgumentsFileError& e) {
    switch (e.Problem()) {
      case TArgumentsFileProblem::Missing:
        return Format("'in: %s' file does not exist.", {path});
      case TArgumentsFileProblem::NotRegular:
        return Format("'in: %s' must be a regular file, not a link, folder, pipe or device.",
                      {path});
      case TArgumentsFileProblem::TooLarge:
        return Format(
            "'in: %s' file is larger than the limit of %d bytes (Limits/MaxJsonTextSize).",
            {path, std::int64_t(MaxArgumentsFileSize())});
      case TArgumentsFileProblem::NotText:
        return Format("'in: %s' file must contain a valid JSON. %s.", {path, e.what()});
      default:
        return e.what();
    }
  }
  // The parser's own words name the cause (where the text breaks off, or
  // which cap it exceeds).
  if (std::optional<std::string> failure = JsonFailure(text)) {
    return Format("'in: %s' file must contain a valid JSON. %s", {path, *failure});
  }
  return {};
}

std::string CheckCommandArguments(const std::string& text, bool inBlock) {
  if (text.empty()) return {};
  // Tested before the parse, so that a cut text is reported as cut and not as a syntax error. With
  // a kArgsLength of 8, a text of 7 UTF-16 units is refused even if it fitted exactly, and one of
  // 6 goes on to the parser.
  if (inBlock && Utf16Length(text) >= TSharedData::kArgsLength - 1) {
    return Format(
        "The command's arguments must contain a valid JSON: they fill the channel's %d "
        "characters, so the parent's text was cut.",
        {std::int64_t(TSharedData::kArgsLength - 1)});
  }
  if (std::optional<std::string> failure = JsonFailure(text)) {
    return Format("The command's arguments must contain a valid JSON. %s", {*failure});
  }
  return {};
}

}  // namespace orv::runner
