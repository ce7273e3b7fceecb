#pragma once
// What the export and import of records and their files share: folder
// names and the text files an export wrote (or a user edited since).
#include <string>

namespace orv {

// The path with one trailing "/".
std::string ExportFolderPath(std::string path);

// A text file by its byte-order mark (UTF-8, UTF-16 LE or BE), UTF-8
// without one; EFOpenError when it cannot be read.
std::string ReadExportText(const std::string& path);

}  // namespace orv
