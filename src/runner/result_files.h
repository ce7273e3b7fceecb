#pragma once
// The files a run leaves: the result file at the -out path and its ".error"
// twin (result.json gives result.error), both UTF-8 with a byte-order mark;
// and the check of the -in arguments file.
#include <string>
#include <string_view>

#include "common/exceptions.h"

namespace orv::runner {

// A file of an earlier run could not be deleted.
class EFileDeleteError : public EBaseError {
 public:
  using EBaseError::EBaseError;
};

// The -out path with its extension replaced by ".error" (added when it has
// none).
std::string ErrorFileName(const std::string& resultFile);

// Replaces the file with the text, UTF-8 with a byte-order mark, through a
// new file renamed over the name (common/atomic_file_writer.h): a link
// planted at the name is replaced, never followed. Raises when the file
// cannot be written.
void WriteTextWithBom(const std::string& fileName, std::string_view text);

// Deletes the result file and its error twin left by an earlier run; a
// missing file is fine. Raises EFileDeleteError when one stays.
void DeleteStaleResults(const std::string& resultFile);

// Whether "/" begins the path.
bool IsAbsolutePath(std::string_view path);

// The check of the -in path: an empty text when the path is absolute and
// names a regular file (not through a link in its last part, no larger than
// the JSON text cap) that holds valid JSON, else the message that refuses it.
// A pipe or device is refused without waiting on it.
std::string CheckArgumentsFile(const std::string& path);

// The check of an apprunner command's arguments text: an empty text when it
// is empty (no arguments) or valid JSON, else the message that refuses it.
// A text read from the block (inBlock) that fills the channel's whole
// arguments area was cut by the parent and is refused as such.
std::string CheckCommandArguments(const std::string& text, bool inBlock);

}  // namespace orv::runner
