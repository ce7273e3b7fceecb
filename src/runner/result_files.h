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

// Replaces the file with the text, UTF-8 with a byte-order mark. Raises when
// the file cannot be written.
void WriteTextWithBom(const std::string& fileName, std::string_view text);

// Deletes the result file and its error twin left by an earlier run; a
// missing file is fine. Raises EFileDeleteError when one stays.
void DeleteStaleResults(const std::string& resultFile);

// Whether "/" begins the path.
bool IsAbsolutePath(std::string_view path);

// The whole text of an arguments file: a byte-order mark selects UTF-8,
// UTF-16LE or UTF-16BE; without one the file is UTF-8. Raises when the file
// cannot be read or is not valid text in its encoding.
std::string ReadArgumentsText(const std::string& fileName);

// The check of the -in path: an empty text when the path is absolute and
// names a file that holds valid JSON, else the message that refuses it.
std::string CheckArgumentsFile(const std::string& path);

}  // namespace orv::runner
