/*
 * Gives export folder paths their closing slash and reads text files, dropping the byte-order mark
 * and decoding UTF-16.
 */
#include "client/documents/export_folder.h"

#include <cstdint>
#include <optional>

#include "rtl/stream.h"
#include "rtl/text_encoding.h"

namespace orv {

std::string ExportFolderPath(std::string path) {
  // An empty path stays empty, since a slash alone would name the root folder.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string ReadExportText(const std::string& path) {
  TStringStream bytes;
  bytes.LoadFromFile(path);
  const std::string text = bytes.DataString();
  std::optional<TTextEncoding> encoding;
  std::size_t skip = 0;
  if (text.starts_with("\xEF\xBB\xBF")) {
    skip = 3;
  } else if (text.starts_with("\xFF\xFE")) {
    encoding = TTextEncoding::Find("UTF-16LE");
    skip = 2;
  } else if (text.starts_with("\xFE\xFF")) {
    encoding = TTextEncoding::Find("UTF-16BE");
    skip = 2;
  }
  // Without an encoding the bytes are returned as they are, less any UTF-8 mark: 5 bytes with the
  // mark give 2.
  if (!encoding) return text.substr(skip);
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data()) + skip;
  return encoding->Decode({data, text.size() - skip});
}

}  // namespace orv
